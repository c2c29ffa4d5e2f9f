// p7410-main: parses and compiles the P7410 driver description (by default
// the shipped data/P7410/P7410.dxd) through the driver framework's parser and
// compiled image, and lists its features and options on stdout.
//
// It runs on a fresh simulated machine, on which the description's folder is
// linked below the printer-driver folder, so the framework reads the files
// under Windows paths as it reads a driver's dependent files.

#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "DescriptionFiles.h"
#include "DescriptionListing.h"
#include "DxdImage.h"
#include "qvplat/machine.h"

namespace fs = std::filesystem;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitLoadError = 1;
constexpr int kExitUsage = 2;

void PrintUsage(std::ostream& out) {
  out << "usage: p7410-main [--help] [DESCRIPTION-FILE]\n"
         "\n"
         "Parses and compiles a P7410 driver description and lists its features and\n"
         "options with their display names.\n"
         "\n"
         "  DESCRIPTION-FILE  the main description file, as text or compiled image; an\n"
         "                    included file is looked for beside the file that includes it.\n"
         "                    Default: P7410/P7410.dxd in $QV_DATA_DIR, else in the source\n"
         "                    tree's data folder (<program folder>/../../data), else in the\n"
         "                    copy next to the build (<program folder>/../data).\n"
         "  --help            shows this text.\n"
         "\n"
         "Exit status: 0 when the description was listed, 1 when it is missing or cannot\n"
         "be parsed, 2 for wrong arguments.\n";
}

// A fresh machine for this run, removed when the run ends.
class ScopedMachine {
 public:
  ScopedMachine() : root_(qvplat::CreateFreshMachine("p7410-main")) {
    if (root_.empty()) throw std::runtime_error("cannot create a machine folder in the temporary folder");
  }
  ~ScopedMachine() {
    std::error_code ec;
    fs::remove_all(root_, ec);  // removes the link to the description folder, never what it points to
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

int Run(const fs::path& descriptionFile) {
  ScopedMachine machine;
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
  for (std::string_view arg : args) {
    if (arg == "--help" || arg == "-h") {
      PrintUsage(std::cout);
      return kExitOk;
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
  if (descriptionFile.empty()) descriptionFile = p7410main::FindShippedDescription(p7410main::ProgramDir());

  try {
    return Run(descriptionFile);
  } catch (const std::exception& e) {
    std::cerr << "p7410-main: " << e.what() << "\n";
    return kExitLoadError;
  }
}
