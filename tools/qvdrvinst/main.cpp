// qvdrvinst: installs the P7410 printer driver and one printer queue into a
// simulated machine, as the Windows installer would, and prints what it made.

#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "qvdrvinst/DriverInstall.h"
#include "qvdrvinst/Media.h"
#include "qvplat/machine.h"

namespace fs = std::filesystem;

namespace {

// Turns the command line into options for the driver install library and prints what the library
// reports, one "label: value" line each. Arguments are parsed in full first, then named modules
// are checked, and only then does the run split: with a media folder it lays out installation
// media and returns, otherwise it selects the machine and installs driver and queue. Defaults for
// the data folder and the modules are filled in separately on each path. Exceptions from the
// library's layout and install calls end as a message on stderr and exit status 1.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The modules looked for in the build's output folder when none are named.

fs::path ProgramDir() {
  std::error_code ec;
  // The link names the running executable whatever the current folder or argv[0] is. If it cannot
  // be read, the current folder stands in.
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path(ec) : self.parent_path();
}

// Takes the stream so that requested help goes to stdout and help after an unknown argument to
// stderr. The defaults are spelled out in the text by hand, so a changed default has to be changed
// here too.
void PrintUsage(std::ostream& out) {
  out << "usage: qvdrvinst [--help] [--machine DIR] [--data DIR] [--printer NAME] [--port PORT]\n"
         "                 [--driver NAME] [--monitor NAME] [--module FILE]...\n"
         "       qvdrvinst --media DIR [--compressed] [--ddm FILE] [--data DIR] [--module FILE]...\n"
         "\n"
         "Installs the P7410 printer driver (its description files and plug-in modules)\n"
         "into a simulated Windows machine and makes one printer queue for it, through\n"
         "the driver install library as the installation package does. With --media it\n"
         "lays out the installation media in a host folder instead and installs nothing.\n"
         "\n"
         "  --machine DIR   the machine's folder (default: $QV_MACHINE, else ~/.p7410-machine)\n"
         "  --data DIR      the description files (default: P7410 in $QV_DATA_DIR, else the\n"
         "                  source tree's data folder, else the copy next to the build)\n"
         "  --printer NAME  the queue's name (default: P7410)\n"
         "  --port PORT     IP_<address> for a TCP/IP port to <address>:9100, or a port the\n"
         "                  machine has, such as LPT1: (default: IP_127.0.0.1)\n"
         "  --driver NAME   the driver's name (default: Quorvel Printer P7410 PCL6)\n"
         "  --monitor NAME  the driver's language monitor (default: none)\n"
         "  --module FILE   a module to install as <name>.dll, which must exist (repeatable;\n"
         "                  default: the plug-ins and resource libraries found in the build's\n"
         "                  output folder)\n"
         "  --media DIR     lays out the installation media in DIR (made anew): the model\n"
         "                  and update INIs, the device-data library, and x643 and x863\n"
         "                  with the INF and every file it names\n"
         "  --compressed    with --media: each file of a variant folder but the INF\n"
         "                  compressed by mscompress, named x.dl_ for x.dll\n"
         "  --ddm FILE      with --media: the device-data library (default: qvddm.so of\n"
         "                  the build's output folder, when there)\n"
         "  --help          shows this text.\n"
         "\n"
         "Exit status: 0 when the driver and the queue were installed, 1 when a step failed\n"
         "(an unknown port, a missing module or file, a Windows error, printed with its\n"
         "text), 2 for wrong arguments.\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  qvdrvinst::InstallOptions options;
  fs::path machine;
  // Set by the first --module. Named modules replace the built ones instead of adding to them.
  bool modulesNamed = false;
  fs::path media, deviceData;
  bool compressed = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // Help ends the run at once, so arguments after it are not looked at.
    if (arg == "--help" || arg == "-h") {
      PrintUsage(std::cout);
      return kExitOk;
    }
    if (arg == "--compressed") {
      compressed = true;
      continue;
    }
    // An option with a value has to be listed here and also have its own branch in the chain
    // below; one that is only listed here would be taken as --module.
    const bool takesValue = arg == "--machine" || arg == "--data" || arg == "--printer" || arg == "--port" ||
                            arg == "--driver" || arg == "--monitor" || arg == "--module" ||
                            arg == "--media" || arg == "--ddm";
    if (!takesValue) {
      std::cerr << "qvdrvinst: unknown argument " << arg << "\n";
      PrintUsage(std::cerr);
      return kExitUsage;
    }
    // An empty value counts as a missing one: --port "" ends with status 2, as does --port at the
    // end of the line.
    if (i + 1 >= args.size() || args[i + 1].empty()) {
      std::cerr << "qvdrvinst: " << arg << " needs a value\n";
      return kExitUsage;
    }
    // Steps onto the value, so that the loop's own increment goes on to the next option: for
    // --port LPT1: --data X, i moves from 0 to 1 here and the loop goes on at 2.
    std::string value(args[++i]);
    std::u16string wide = qvplat::FromUtf8(value);
    // A repeated option overwrites its earlier value; only --module collects.
    if (arg == "--machine") machine = value;
    else if (arg == "--data") options.dataDir = value;
    else if (arg == "--printer") options.printerName = wide;
    else if (arg == "--port") options.portName = wide;
    else if (arg == "--driver") options.driverName = wide;
    else if (arg == "--monitor") options.monitorName = wide;
    else if (arg == "--media") media = value;
    else if (arg == "--ddm") deviceData = value;
    else {
      options.modules.emplace_back(value);
      modulesNamed = true;
    }
  }
  // A module named on the command line must be there: a driver installed
  // without it would fail only later, when a queue loads it.
  for (auto& module : options.modules) {
    // With an error code the check does not throw, and a path that cannot be examined counts as
    // missing. Both modes pass through here, and the status is 1, not the 2 of a wrong argument.
    std::error_code ec;
    if (!fs::is_regular_file(module, ec)) {
      std::cerr << "qvdrvinst: " << module.string() << ": no such module\n";
      return kExitFailed;
    }
  }
  if (media.empty() && (compressed || !deviceData.empty())) {
    std::cerr << "qvdrvinst: --compressed and --ddm go with --media\n";
    return kExitUsage;
  }
  // Both ways out of this block return, so the machine is never selected and the printer, port,
  // driver and monitor options have no effect with --media.
  if (!media.empty()) {
    qvdrvinst::MediaOptions layout;
    layout.dataDir = options.dataDir.empty() ? qvdrvinst::FindShippedData(ProgramDir()) : options.dataDir;
    layout.modules = modulesNamed ? options.modules : qvdrvinst::BuiltDriverModules();
    layout.compressed = compressed;
    std::error_code ec;
    // The built library is taken only if it exists; otherwise the path stays empty. A file named
    // with --ddm is passed on without a check here.
    if (deviceData.empty() && fs::is_regular_file(qvplat::ModuleOutputDir() / "qvddm.so", ec))
      deviceData = qvplat::ModuleOutputDir() / "qvddm.so";
    layout.deviceDataLibrary = deviceData;
    try {
      const qvdrvinst::Media made = qvdrvinst::LayOutMedia(layout, media);
      std::cout << "media: " << made.root.string() << "\n";
      for (auto& folder : made.variantFolders) std::cout << "variant: " << folder.string() << "\n";
      for (auto& file : made.files) std::cout << "file: " << file << "\n";
      return kExitOk;
    } catch (const std::exception& e) {
      std::cerr << "qvdrvinst: " << e.what() << "\n";
      return kExitFailed;
    }
  }
  // Has to come before the install, which works on the machine selected at that time. Without
  // --machine the platform library's own choice stands.
  if (!machine.empty()) qvplat::UseMachine(machine);
  if (options.dataDir.empty()) options.dataDir = qvdrvinst::FindShippedData(ProgramDir());
  if (!modulesNamed) options.modules = qvdrvinst::BuiltDriverModules();

  try {
    qvdrvinst::InstallResult result = qvdrvinst::InstallP7410(options);
    // The program's test searches the output for whole lines such as "printer: P7410 Office", so
    // the labels are part of what callers rely on.
    std::cout << "machine: " << qvplat::MachineRoot().string() << "\n"
              << "driver: " << qvplat::ToUtf8(result.driverName) << "\n"
              << "printer: " << qvplat::ToUtf8(result.printerName) << "\n"
              << "port: " << qvplat::ToUtf8(result.portName) << "\n";
    for (auto& file : result.dependentFiles) std::cout << "dependent file: " << qvplat::ToUtf8(file) << "\n";
    // A skipped module is only reported; the exit status stays 0.
    for (auto& module : result.skippedModules) std::cout << "skipped (not found): " << module.string() << "\n";
    return kExitOk;
  } catch (const std::exception& e) {
    // The exception's text is the user's only explanation, for example "unknown port LTP1:" for a
    // mistyped port.
    std::cerr << "qvdrvinst: " << e.what() << "\n";
    return kExitFailed;
  }
}
