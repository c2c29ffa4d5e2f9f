// The P7410 driver with the rendering plug-in, installed into a machine once
// per test program (every test then works on a copy of it), for the tests of
// the renderer and of the programs that print through it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "qvdrvinst/DriverInstall.h"
#include "qvplat/machine.h"

namespace kzrtest {

inline std::filesystem::path ProgramDir() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
}

// The installed machine, made once per program.
class InstalledRenderer {
 public:
  static const InstalledRenderer& Get() {
    static const InstalledRenderer made;
    return made;
  }
  ~InstalledRenderer() {
    std::error_code ec;
    if (!root.empty() && !std::getenv("QV_KEEP_MACHINE")) std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path root;
  qvdrvinst::InstallResult installed;
  std::string error;

 private:
  InstalledRenderer() {
    root = qvplat::CreateFreshMachine("kzrender");
    if (root.empty()) {
      error = "no folder for the installed machine";
      return;
    }
    qvdrvinst::InstallOptions options;
    options.dataDir = qvdrvinst::FindShippedData(ProgramDir());
    options.modules.push_back(qvplat::ModuleOutputDir() / "kzrender.so");
    for (const char* module : qvdrvinst::kResourceModules) options.modules.push_back(qvplat::ModuleOutputDir() / module);
    try {
      installed = qvdrvinst::InstallP7410(options);
    } catch (const std::exception& e) {
      error = std::string("installing the P7410 driver: ") + e.what();
      return;
    }
    if (!installed.skippedModules.empty()) error = "module not built: " + installed.skippedModules.front().string();
  }
};

}  // namespace kzrtest
