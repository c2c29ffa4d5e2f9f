// The status console's command line and the command texts that it, a
// second instance and the other status programs hand to the console.
#pragma once

#include <string>
#include <string_view>

namespace qvstatprov {

// What the whole command line asks of the start.
enum class StartOption {
  kNone,              // empty: start only when run at start-up is on
  kRegStartUp,        // "/RegStartUp": machine-wide on, then run as "/s"
  kUnregStartUp,      // "/UnregStartUp": machine-wide off, then run as "/s"
  kRegStartUpOnly,    // machine-wide on and end
  kUnregStartUpOnly,  // machine-wide off and end
  kRun,               // anything else: start and process it as a command
};
StartOption ParseStartOption(std::u16string_view commandLine);

enum class CommandKind {
  kNothing,
  kHelp,              // "/h"
  kAbout,             // "/v"
  kSettings,          // "/r:PSW"
  kSelectionList,     // "/l", "/l:", "/p", "/p:"
  kShowPrinter,       // "/l:<name>" (display mode 2) or "/p:<name>" (mode 1)
};

struct Command {
  CommandKind kind = CommandKind::kNothing;
  std::u16string printer;
  unsigned displayMode = 0;
};

// The longest command that can be handed over: a global atom holds 255
// characters.
inline constexpr size_t kMaxCommand = 255;

// A command text: at least two characters, "/" and a letter (any case);
// after "l", "p" and "r" comes ":" or the end. No spaces are skipped.
Command ParseCommand(std::u16string_view text);

// The program's arguments as the command text: the command line after the
// program's own name (quoted or not), without the blanks that separate it.
std::u16string ArgumentsOf(std::u16string_view commandLine);

}  // namespace qvstatprov
