// What other programs hand the status console: the command line (through a
// second instance, as a global atom's text, and as the start option), and
// the network-port pipe's 4-byte request. The input is UTF-16; its first
// unit is also the pipe's request.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "Commands.h"
#include "Watch.h"
#include "fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::Machine();
  std::u16string text(size / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);

  qvstatprov::ParseStartOption(text);
  const qvstatprov::Command c = qvstatprov::ParseCommand(text);
  // A command is never taken from more than an atom holds, and a printer's
  // name is what stands after the colon, whole.
  if (c.kind != qvstatprov::CommandKind::kNothing && text.size() > qvstatprov::kMaxCommand) __builtin_trap();
  if (c.kind == qvstatprov::CommandKind::kShowPrinter &&
      (text.size() < 3 || std::u16string_view(text).substr(3) != c.printer))
    __builtin_trap();

  // The arguments are the end of the line, never more.
  const std::u16string arguments = qvstatprov::ArgumentsOf(std::u16string_view(text.c_str()));
  const std::u16string_view line(text.c_str());
  if (arguments.size() > line.size() || line.substr(line.size() - arguments.size()) != arguments) __builtin_trap();

  if (!text.empty()) {
    const std::string answer = qvstatprov::NetworkPortAnswer(text[0]);
    if (answer.empty() || answer.size() > 31 || answer.find('\0') != std::string::npos) __builtin_trap();
  }
  return 0;
}
