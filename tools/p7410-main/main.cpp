// p7410-main: lists the features and options of the P7410 driver
// description on stdout.
//
// By default it installs the P7410 driver (the shipped data/P7410 files and
// the resource libraries of the build) and a printer queue into a fresh
// simulated machine, as the installer does, and lists what the driver's own
// description loader gives for that queue. Given a description file, it
// parses and compiles that file instead, on a fresh machine on which the
// file's folder is linked below the printer-driver folder, so the framework
// reads the files under Windows paths as it reads a driver's dependent files.
// With "--set FEATURE=OPTION" it first changes the queue's default settings
// through the driver's data manager and stores them; with "--machine FOLDER"
// the machine is kept, so that a later run shows them.

#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <windows.h>

#include "DescriptionFiles.h"
#include "DescriptionListing.h"
#include "qvdrvinst/DriverInstall.h"
#include "DxdImage.h"
#include "DxdSingleton.h"
#include "SettingsListing.h"
#include "qvplat/machine.h"
#include "win/winspool.h"

namespace fs = std::filesystem;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitLoadError = 1;
constexpr int kExitUsage = 2;

void PrintUsage(std::ostream& out) {
  out << "usage: p7410-main [--help] [--machine FOLDER] [--set FEATURE=OPTION]... [DESCRIPTION-FILE]\n"
         "\n"
         "Lists the features and options of a P7410 driver description with their\n"
         "display names.\n"
         "\n"
         "Without a file, installs the P7410 driver and the printer queue \"P7410\" into a\n"
         "fresh simulated machine and lists the description that the driver's loader\n"
         "reads for that queue. The description files come from P7410 in $QV_DATA_DIR,\n"
         "else from the source tree's data folder (<program folder>/../../data), else\n"
         "from the copy next to the build (<program folder>/../data); the resource\n"
         "libraries from the program's folder.\n"
         "\n"
         "  DESCRIPTION-FILE  parse and compile this main description file (text or\n"
         "                    compiled image) instead; an included file is looked for\n"
         "                    beside the file that includes it.\n"
         "  --machine FOLDER  uses (and keeps) the simulated machine in FOLDER, made when\n"
         "                    missing, in place of a fresh one; installing again keeps the\n"
         "                    queue and its settings.\n"
         "  --set FEATURE=OPTION\n"
         "                    changes the queue's default settings through the driver's data\n"
         "                    manager and stores them, before they are listed; may be given\n"
         "                    more than once. An unknown feature or option changes nothing.\n"
         "  --help            shows this text.\n"
         "\n"
         "Exit status: 0 when the description was listed, 1 when it is missing or cannot\n"
         "be installed or parsed, 2 for wrong arguments.\n";
}

// A fresh machine for this run, removed when the run ends; or the machine
// the user named, kept.
class ScopedMachine {
 public:
  explicit ScopedMachine(const fs::path& kept = {}) {
    if (!kept.empty()) {
      std::error_code ec;
      fs::create_directories(kept, ec);
      if (!fs::is_directory(kept, ec)) throw std::runtime_error("cannot use the machine folder " + kept.string());
      qvplat::UseMachine(fs::absolute(kept));
      return;
    }
    root_ = qvplat::CreateFreshMachine("p7410-main");
    if (root_.empty()) throw std::runtime_error("cannot create a machine folder in the temporary folder");
  }
  ~ScopedMachine() {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);  // removes the link to the description folder, never what it points to
  }
  ScopedMachine(const ScopedMachine&) = delete;
  ScopedMachine& operator=(const ScopedMachine&) = delete;

 private:
  fs::path root_;
};

// The parser names files by their Windows paths; show the user's folder.
std::string ToUserPaths(std::string message, const std::string& windowsFolder, const std::string& hostFolder) {
  for (size_t at = message.find(windowsFolder); at != std::string::npos;
       at = message.find(windowsFolder, at + hostFolder.size())) {
    message.replace(at, windowsFolder.size(), hostFolder);
  }
  return message;
}

// The modules installed with the driver: the plug-ins and the resource
// libraries, where the build put them.
constexpr const char* kDriverModules[] = {"kzrender.so", "kzdrvui.so", "kzp7410s.so", "kzp7410l.so", "kzp7410b.so"};

// Closes a printer handle when it goes.
class PrinterHandle {
 public:
  explicit PrinterHandle(std::u16string name) {
    // As the administrator who installed it: the printer's identity and the
    // per-user settings keyed by it need printer-data writes.
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(name.data(), &handle_, &access)) {
      throw std::runtime_error("cannot open the printer " + qvplat::ToUtf8(name) + " (error " +
                               std::to_string(GetLastError()) + ")");
    }
  }
  ~PrinterHandle() { ClosePrinter(handle_); }
  PrinterHandle(const PrinterHandle&) = delete;
  PrinterHandle& operator=(const PrinterHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

std::string DescribeLoad(const Kzpf::DescriptionLoadInfo& load) {
  const std::string cache = qvplat::ToUtf8(load.cacheFile);
  if (load.origin == Kzpf::DescriptionOrigin::kCache) return "the driver's loader, from the cache file " + cache;
  if (cache.empty()) return "the driver's loader, parsed (no cache file could be written)";
  return "the driver's loader, parsed; cache file written to " + cache;
}

// The default job: the driver installed into a fresh machine, its queue's
// description read through the driver's loader.
int RunInstalled(const fs::path& machineFolder, const std::vector<p7410main::SettingChange>& changes) {
  ScopedMachine machine(machineFolder);
  qvdrvinst::InstallOptions options;
  options.dataDir = p7410main::FindShippedDescription(p7410main::ProgramDir()).parent_path();
  std::error_code ec;
  for (const char* module : kDriverModules) {
    const fs::path file = qvplat::ModuleOutputDir() / module;
    if (fs::is_regular_file(file, ec)) options.modules.push_back(file);
  }
  const qvdrvinst::InstallResult installed = qvdrvinst::InstallP7410(options);

  PrinterHandle printer(installed.printerName);
  Kzpf::CDXDSingleton* loader = Kzpf::CDXDSingleton::GetInstance();
  Kzpf::CDeviceDescription_PlugIn_bin* description = loader->GetDeviceDescription(printer.get());
  if (description == nullptr) throw std::runtime_error("the queue's description cannot be loaded");
  if (p7410main::ReadDescription(*description).features.empty())
    throw std::runtime_error("the installed description holds no features");

  if (!changes.empty()) {
    try {
      p7410main::ChangeQueueSettings(printer.get(), description, changes);
    } catch (const std::invalid_argument& e) {
      std::cerr << "p7410-main: --set: " << e.what() << "; nothing was changed\n";
      return kExitUsage;
    }
  }

  p7410main::SettingsSource source;
  source.printer = qvplat::ToUtf8(installed.printerName);
  source.driver = qvplat::ToUtf8(installed.driverName);
  source.description = DescribeLoad(loader->LastLoadInfo());
  p7410main::ListQueueSettings(printer.get(), description, source, std::cout);
  std::cout.flush();
  return std::cout ? kExitOk : kExitLoadError;
}

int Run(const fs::path& descriptionFile, const fs::path& machineFolder) {
  ScopedMachine machine(machineFolder);
  const std::u16string loadedAs = p7410main::MountDescriptionFolder(descriptionFile);
  const std::string loadedAsText = qvplat::ToUtf8(loadedAs);
  const std::string windowsFolder = loadedAsText.substr(0, loadedAsText.rfind('\\') + 1);
  const std::string hostFolder = fs::canonical(descriptionFile).parent_path().string() + "/";

  std::unique_ptr<Kzpf::DxdBinaryImage> image;
  try {
    image = Kzpf::CompileDescriptionFiles({loadedAs});
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error(ToUserPaths(e.what(), windowsFolder, hostFolder));
  }

  p7410main::ListingSource source;
  source.file = descriptionFile.string();
  source.loadedAs = loadedAsText;
  source.imageEntries = image->EntryCount();
  source.imageTexts = image->StringCount() > 0 ? image->StringCount() - 1 : 0;
  source.imageBytes = image->TotalSize();

  Kzpf::CDeviceDescription_PlugIn_bin description(std::move(image));
  description.SetSourcePath(loadedAs);
  const p7410main::DescriptionInfo info = p7410main::ReadDescription(description);
  if (info.features.empty()) throw std::runtime_error(descriptionFile.string() + ": the description holds no features");

  p7410main::PrintDescription(info, source, std::cout);
  std::cout.flush();
  return std::cout ? kExitOk : kExitLoadError;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  fs::path descriptionFile;
  fs::path machineFolder;
  std::vector<p7410main::SettingChange> changes;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      PrintUsage(std::cout);
      return kExitOk;
    }
    if (arg == "--set" || arg == "--machine") {
      if (i + 1 == args.size()) {
        std::cerr << "p7410-main: " << arg << " needs a value\n";
        PrintUsage(std::cerr);
        return kExitUsage;
      }
      const std::string_view value = args[++i];
      if (arg == "--machine") {
        machineFolder = fs::path(value);
        continue;
      }
      const size_t equal = value.find('=');
      if (equal == 0 || equal == std::string_view::npos || equal + 1 == value.size()) {
        std::cerr << "p7410-main: --set takes FEATURE=OPTION, not " << value << "\n";
        return kExitUsage;
      }
      changes.push_back({std::string(value.substr(0, equal)), std::string(value.substr(equal + 1))});
      continue;
    }
    if (arg.size() > 1 && arg[0] == '-') {
      std::cerr << "p7410-main: unknown option " << arg << "\n";
      PrintUsage(std::cerr);
      return kExitUsage;
    }
    if (!descriptionFile.empty()) {
      std::cerr << "p7410-main: only one description file may be named\n";
      PrintUsage(std::cerr);
      return kExitUsage;
    }
    descriptionFile = fs::path(arg);
  }
  if (!changes.empty() && !descriptionFile.empty()) {
    std::cerr << "p7410-main: --set changes the installed queue and takes no description file\n";
    return kExitUsage;
  }
  try {
    return descriptionFile.empty() ? RunInstalled(machineFolder, changes) : Run(descriptionFile, machineFolder);
  } catch (const std::exception& e) {
    std::cerr << "p7410-main: " << e.what() << "\n";
    return kExitLoadError;
  }
}
