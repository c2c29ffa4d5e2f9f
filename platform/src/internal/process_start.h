// What a process started by CreateProcessW is handed by its parent: its
// command line, environment block, current folder, account and Windows
// image path. The parent passes them in QV_* variables of the host
// environment; the layer reads them once at load and removes them, so
// programs the child starts by other means do not inherit them.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qvplat {

struct InheritedStart {
  bool present = false;  // this process was started by CreateProcessW
  std::u16string commandLine;
  std::optional<std::vector<std::pair<std::u16string, std::u16string>>> environment;
  std::u16string currentDir;
  std::u16string account;    // empty: the machine's user
  std::string imageHostPath;  // the program's file in the machine
};

const InheritedStart& Inherited();

// The host environment's names of the hand-over.
inline constexpr const char* kStartCommandLine = "QV_START_COMMAND_LINE";
inline constexpr const char* kStartEnvironment = "QV_START_ENVIRONMENT";
inline constexpr const char* kStartDirectory = "QV_START_DIRECTORY";
inline constexpr const char* kStartAccount = "QV_START_ACCOUNT";
inline constexpr const char* kStartImage = "QV_START_IMAGE";

// An environment block as one line of text and back ('\n' between entries,
// '\\' escapes '\n' and itself).
std::string EncodeEnvironment(const std::vector<std::pair<std::u16string, std::u16string>>& block);
std::vector<std::pair<std::u16string, std::u16string>> DecodeEnvironment(std::string_view text);

// The calling process's environment block, in name order.
std::vector<std::pair<std::u16string, std::u16string>> CurrentEnvironmentBlock();

}  // namespace qvplat
