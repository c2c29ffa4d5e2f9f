// Installs the P7410 printer driver into the current simulated machine as the
// Windows installer does: the driver's files go to the spooler's driver
// folder, the driver is added with its dependent files, and one printer queue
// is made on a port.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qvdrvinst {

// The name under which the driver is installed.
inline constexpr const char16_t* kDriverName = u"Quorvel Printer P7410 PCL6";
// The file names of the two plug-ins: the rendering plug-in is the driver
// file, the UI plug-in the configuration file.
inline constexpr const char16_t* kRenderPlugin = u"kzrender.dll";
inline constexpr const char16_t* kUiPlugin = u"kzdrvui.dll";
// The main description file; the driver's data file when there is no core
// driver data file.
inline constexpr const char* kMainDescription = "P7410.dxd";
// The core printer driver's own feature data (GPD), the driver's data file
// when the data folder has it.
inline constexpr const char* kCoreDataFile = "P7410.gpd";
// The driver's language monitor: the name it is installed under and its
// file, which the media carry beside the driver's; a queue of the driver
// then reads its printer's status back for the status programs.
inline constexpr const char16_t* kMonitorName = u"Status Monitor Language Monitor for Quorvel Printer P7410 PCL6";
inline constexpr const char* kMonitorFile = "qvlangmon.dll";

struct InstallOptions {
  // Host folder with the description files: the main file P7410.dxd, the
  // included files (".dxi") and the customisation file (".cfg"); and the core
  // driver's data file P7410.gpd.
  std::filesystem::path dataDir;
  // Host paths of modules to install beside them (the plug-ins, resource
  // libraries); each is installed as its stem + ".dll" ("kzrender.so" as
  // "kzrender.dll"). A module that does not exist is skipped.
  std::vector<std::filesystem::path> modules;
  std::u16string driverName = kDriverName;
  std::u16string printerName = u"P7410";
  // "IP_<address>" makes a standard TCP/IP port to <address> (an IPv4 or
  // IPv6 address), port 9100; another name must be a port the machine has
  // ("LPT1:", "FILE:", ...).
  std::u16string portName = u"IP_127.0.0.1";
  // The driver's language monitor; none by default.
  std::u16string monitorName;
};

struct InstallResult {
  std::u16string driverName;
  std::u16string printerName;
  std::u16string portName;
  std::vector<std::u16string> dependentFiles;         // full Windows paths, as the driver lists them
  std::vector<std::filesystem::path> skippedModules;  // named but not there
};

// A Windows error as "error <n>: <its text>", with the registry's own
// problem when it has one.
std::string ErrorText(uint32_t error);

// Installs into the current machine (qvplat::MachineRoot()). Installing
// again updates the driver and moves the existing queue to the driver and
// port given. Either way the driver's files end as its package has them (a
// file changed on the machine is brought back, one installed as it is is not
// copied again). Throws std::runtime_error naming the step that failed.
InstallResult InstallP7410(const InstallOptions& options);

// The shipped description folder: $QV_DATA_DIR/P7410 when set, else the
// first that exists of <program dir>/../../data/P7410 and
// <program dir>/../data/P7410.
std::filesystem::path FindShippedData(const std::filesystem::path& programDir);

// The driver's modules (the two plug-ins, the resource libraries and the
// language monitor) where the build put them (qvplat::ModuleOutputDir()),
// those that are there.
std::vector<std::filesystem::path> BuiltDriverModules();

// The resource libraries the description's RESDLL feature names, as the
// build writes them: strings, layouts, pictures, and the layouts of the job
// dialogs, the favorites, the special pages and the tree-view tabs. Whatever
// installs the driver installs them all, or a layout finds no template.
inline constexpr const char* kResourceModules[] = {"kzp7410s.so", "kzp7410l.so", "kzp7410b.so", "kzjobdlgl.so",
                                                    "kzfavl.so",   "kzspdlgl.so", "kztreetabl.so"};

}  // namespace qvdrvinst
