// Where p7410-main finds the model's description files, and how it puts them
// on the simulated machine so that the driver framework reads them under a
// Windows path, as it reads a driver's dependent files.
#pragma once

#include <filesystem>
#include <string>

namespace p7410main {

// File name of the model's main description file.
inline constexpr const char* kMainDescriptionName = "P7410.dxd";

// The folder of the running program.
std::filesystem::path ProgramDir();

// The shipped main description file: $QV_DATA_DIR/P7410/P7410.dxd when that
// variable is set (whether or not the file is there, so that a wrong setting
// shows as an error); otherwise the first that exists of the source tree's
// data folder seen from the program (<program dir>/../../data) and the copy
// next to the build (<program dir>/../data). Without either, the source-tree
// path, so that the error names it.
std::filesystem::path FindShippedDescription(const std::filesystem::path& programDir);

// Makes the folder of `hostFile` visible on the current machine as the
// folder "P7410" below the printer-driver folder (a link, nothing is copied)
// and returns the Windows path of the file there. Includes of the file then
// resolve against that Windows folder. Throws std::runtime_error when the
// file is missing or the folder cannot be linked.
std::u16string MountDescriptionFolder(const std::filesystem::path& hostFile);

}  // namespace p7410main
