// The shortcut clean-up the installation package asks for during the
// uninstallation: below a folder it names, the shortcuts whose targets are
// gone (and the folders they leave without a file), or the shortcuts named
// "Quorvel <model> - <suffix>.lnk" for the model words it gives. Texts are
// ANSI of at most 259 bytes; a longer one is passed over, never cut.
#pragma once

#include <string>
#include <vector>

namespace qvshortcuts {

inline constexpr size_t kLongestText = 259;

// The files below `folder` (depth first: a subfolder's files before the
// parent's later entries) whose extension equals `extension` ignoring case;
// every file when it is empty.
std::vector<std::string> FindFilesByExtension(const std::string& folder, const std::string& extension);

enum class Target { kPath, kNone, kUnknown };
// The shortcut's target path (kPath), no file-system target (kNone: a shell
// folder, or a file that is no shortcut), or kUnknown when the link object
// cannot be reached on this thread.
Target ShortcutTarget(const std::string& shortcut, std::string* path);

// Whether a missing target may only be out of reach now: on a network path
// or a removable or optical medium.
bool OutOfReachOnly(const std::string& target);

// The words of the model list with a digit, cut at blanks and backslashes,
// in order; a word longer than 259 bytes is left out.
std::vector<std::string> ModelWords(const std::string& models);

void RemoveInvalidShortcuts(const std::string& folder);
void RemoveModelShortcuts(const std::string& folder, const std::string& suffix, const std::string& models);

}  // namespace qvshortcuts
