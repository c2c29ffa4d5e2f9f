// A command line as a program is started with (by the shell, a service's
// image path, another program of the suite): split by CommandLineToArgvW
// into one block that holds the array and every argument, and, quoted again
// the way a starter quotes its arguments, split back into the same ones.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_machine.h"

namespace {

// The starter's quoting: an argument without blanks or quotes as it is, any
// other in quotes, backslashes doubled before a quote and at the end.
std::u16string Quote(const std::u16string& arg) {
  if (!arg.empty() && arg.find_first_of(u" \t\"") == std::u16string::npos) return arg;
  std::u16string out = u"\"";
  size_t backslashes = 0;
  for (char16_t ch : arg) {
    if (ch == u'\\') {
      ++backslashes;
      continue;
    }
    out.append(ch == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
    backslashes = 0;
    out += ch;
  }
  out.append(backslashes * 2, u'\\');
  return out + u"\"";
}

// The arguments of `line`, each checked to lie inside the call's one block.
std::vector<std::u16string> Split(const std::u16string& line) {
  int count = -1;
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
  if (!argv || count < 1) __builtin_trap();
  const BYTE* begin = reinterpret_cast<const BYTE*>(argv);
  const BYTE* end = begin + LocalSize(argv);
  if (argv[count] != nullptr) __builtin_trap();
  std::vector<std::u16string> args;
  for (int i = 0; i < count; ++i) {
    const BYTE* at = reinterpret_cast<const BYTE*>(argv[i]);
    if (at < begin + (count + 1) * sizeof(LPWSTR) || at >= end) __builtin_trap();
    args.emplace_back(argv[i]);
    if (at + (args.back().size() + 1) * sizeof(WCHAR) > end) __builtin_trap();
  }
  LocalFree(argv);
  return args;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::Machine();
  // Each byte one character: the quotes, backslashes and blanks the rules
  // turn on are all within reach, and a zero ends the line as it would.
  std::u16string line;
  for (size_t i = 0; i < size && data[i]; ++i) line += static_cast<char16_t>(data[i]);
  const std::vector<std::u16string> args = Split(line);
  if (line.empty()) return 0;  // the program's own path stands in for an empty line

  // The program name knows no escapes: quotes around it, when it needs them
  // and holds none itself.
  const std::u16string& program = args[0];
  std::u16string again;
  if (!program.empty() && program[0] != u'"' && program.find_first_of(u" \t") == std::u16string::npos)
    again = program;
  else if (program.find(u'"') == std::u16string::npos)
    again = u"\"" + program + u"\"";
  else
    return 0;
  for (size_t i = 1; i < args.size(); ++i) again += u" " + Quote(args[i]);
  if (Split(again) != args) __builtin_trap();
  return 0;
}
