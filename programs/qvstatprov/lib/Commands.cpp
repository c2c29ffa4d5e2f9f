#include "Commands.h"

#include "qvplat/text.h"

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
  size_t i = 0;
  if (!line.empty() && line[0] == u'"') {
    size_t end = line.find(u'"', 1);
    i = end == std::u16string_view::npos ? line.size() : end + 1;
  } else {
    while (i < line.size() && line[i] != u' ' && line[i] != u'\t') ++i;
  }
  while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
  return std::u16string(line.substr(i));
}

}  // namespace qvstatprov
