// Test fixture of the controls' test program: the test model with the
// controls' own file and the special pages model (whose add dialogs the
// special pages summary opens), the rendering and UI plug-ins installed so
// that a document prints through them, and the document monitor's
// stand-in libraries (current and older release) and the device-configuration
// library's beside them. One driver
// for the whole program.
#pragma once

#include <filesystem>

#include "installed_p7410.h"
#include "qvplat/machine.h"

namespace kzctltest {

inline const kzfwtest::InstalledTemplate& ControlsTemplate() {
  static const kzfwtest::InstalledTemplate made(
      {},
      {std::filesystem::path(KZJOBTEST_MODEL_DIR) / "P7410_JobDialogs.dxdt",
       std::filesystem::path(KZJOBTEST_MODEL_DIR) / "P7410_JobPages.dxdt",
       std::filesystem::path(KZSPTEST_MODEL_DIR) / "P7410_SPDialogs.dxdt",
       std::filesystem::path(KZJOBTEST_MODEL_DIR) / "P7410_JobControls.dxdt"},
      {qvplat::ModuleOutputDir() / "kzjobdlgl.so", qvplat::ModuleOutputDir() / "kzjobowner.so",
       qvplat::ModuleOutputDir() / "kzspdlgl.so", qvplat::ModuleOutputDir() / "kzrender.so",
       qvplat::ModuleOutputDir() / "kzdrvui.so", qvplat::ModuleOutputDir() / "kzdocmon.so",
       qvplat::ModuleOutputDir() / "kzdocmonl.so", qvplat::ModuleOutputDir() / "kzzadc.so"});
  return made;
}

}  // namespace kzctltest
