/*
 * Turns command text into values the console can act on. ArgumentsOf cuts the program's own name
 * off a command line; the rest can go to ParseStartOption, which compares it whole, or to
 * ParseCommand, which reads a letter and an argument. They share no state, and text that fits no
 * command gives kNothing instead of an error.
 */
#include "Commands.h"

#include <algorithm>

#include "qvplat/text.h"
#include "win/shlwapi.h"

namespace qvstatprov {

StartOption ParseStartOption(std::u16string_view commandLine) {
  if (commandLine.empty()) return StartOption::kNone;
  if (qvplat::EqualNoCase(commandLine, u"/RegStartUp")) return StartOption::kRegStartUp;
  if (qvplat::EqualNoCase(commandLine, u"/UnregStartUp")) return StartOption::kUnregStartUp;
  if (qvplat::EqualNoCase(commandLine, u"/RegStartUpOnly")) return StartOption::kRegStartUpOnly;
  if (qvplat::EqualNoCase(commandLine, u"/UnregStartUpOnly")) return StartOption::kUnregStartUpOnly;
  return StartOption::kRun;
}

Command ParseCommand(std::u16string_view text) {
  Command c;
  if (text.size() < 2 || text.size() > kMaxCommand || text[0] != u'/') return c;
  char16_t letter = qvplat::UpperChar(text[1]);
  std::u16string_view rest = text.substr(2);
  // "/l", "/p" and "/r" take ":" or nothing after the letter.
  bool colon = !rest.empty() && rest[0] == u':';
  // "/lx" is refused here, while "/hx" still means help, because what follows "h" or "v" is not
  // looked at.
  if ((letter == u'L' || letter == u'P' || letter == u'R') && !rest.empty() && !colon) return c;
  std::u16string_view argument = colon ? rest.substr(1) : std::u16string_view();
  switch (letter) {
    case u'H':
      c.kind = CommandKind::kHelp;
      break;
    case u'V':
      c.kind = CommandKind::kAbout;
      break;
    case u'R':
      if (qvplat::EqualNoCase(argument, u"PSW")) c.kind = CommandKind::kSettings;
      break;
    case u'L':
    case u'P':
      if (argument.empty()) {
        c.kind = CommandKind::kSelectionList;
      } else {
        c.kind = CommandKind::kShowPrinter;
        c.printer = std::u16string(argument);
        c.displayMode = letter == u'L' ? 2 : 1;
      }
      break;
    default:
      break;
  }
  return c;
}

std::u16string ArgumentsOf(std::u16string_view line) {
  // PathGetArgsW needs a closing zero, which a view does not promise. The result points into this
  // copy, so it is copied again before returning.
  const std::u16string whole(line);
  std::u16string_view rest = reinterpret_cast<const char16_t*>(PathGetArgsW(whole.c_str()));
  // When only blanks or nothing is left, the search gives npos; min turns that into the whole
  // length, the most that remove_prefix may take.
  rest.remove_prefix(std::min(rest.find_first_not_of(u" \t"), rest.size()));
  return std::u16string(rest);
}

}  // namespace qvstatprov
