// The debug log and the process-wide watermark store over the installed
// P7410 queue: the settings dump read through a real device-model manager
// and a real description-data model, and the user store's key path worked
// out through a real data manager.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <windows.h>

#include "DataMgr.h"
#include "DebugLog.h"
#include "DeviceModelMgr.h"
#include "DeviceModelPlugIn.h"
#include "ProcessState.h"
#include "UserRegistry.h"
#include "WaterMark.h"
#include "installed_p7410.h"
#include "qvplat/machine.h"
#include "win/printcore.h"

namespace Kzpf {
namespace {

constexpr char16_t kConfigPath[] = u"C:\\Drivers\\P7410\\P7410.cfg";

class DebugLogInstalled : public kzfwtest::InstalledP7410 {
 protected:
  void SetUp() override {
    kzfwtest::InstalledP7410::SetUp();
    if (HasFatalFailure()) return;
    SetCustomizationFilePath(kConfigPath);
    const std::filesystem::path cfg = qvplat::ToHostPath(kConfigPath);
    std::filesystem::create_directories(cfg.parent_path());
    std::ofstream(cfg, std::ios::binary) << "[Log]\r\nLog=0x4\r\n";
    CLog::ResetSwitch();
  }
  void TearDown() override {
    CLog::ResetSwitch();
    kzfwtest::InstalledP7410::TearDown();
  }
  static std::string LogText() {
    std::ifstream in(qvplat::ToHostPath(u"C:\\DEBUG_LOG\\DEBUG_LOG.txt"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(DebugLogInstalled, PrivateDumpThroughTheManagerAndTheModelAgree) {
  // The stand-in Unidrv core over its own default DEVMODE.
  kzfwtest::InstalledManager made;
  ASSERT_NO_FATAL_FAILURE(made.Start(printer(), description(), "P7410.gpd", u"P7410", 0));
  CDeviceModelMgr& mgr = *made.manager;
  DWORD result = 0;
  ASSERT_EQ(mgr.SetValue("OutputColor", "Gray", &result), S_OK);  // its only option
  const char* outputColor = nullptr;
  ASSERT_EQ(mgr.GetValue("OutputColor", &outputColor), S_OK);
  {
    CLog log;
    log.DumpPrivateDevmode(&mgr);
  }
  const std::string fromManager = LogText();
  // PCL printer: all four lines; what the manager cannot read is reported.
  EXPECT_EQ(fromManager.rfind("<PrivateDevmode>\r\n", 0), 0u) << fromManager;
  EXPECT_NE(fromManager.find("OutputColor              =  " + std::string(outputColor) + "\r\n"), std::string::npos)
      << fromManager;
  for (const char* feature : {"OutputBin", "OutputMethod", "BypassPaperType"}) {
    EXPECT_NE(fromManager.find(feature), std::string::npos) << feature << "\n" << fromManager;
  }

  // The description-data model answers the same lines for its features.
  std::error_code ec;
  std::filesystem::remove(qvplat::ToHostPath(u"C:\\DEBUG_LOG\\DEBUG_LOG.txt"), ec);
  CDeviceModel_PlugIn model(description(), nullptr, printer());
  {
    CLog log;
    log.DumpPrivateDevmode(&model);
  }
  const std::string fromModel = LogText();
  EXPECT_EQ(fromModel.rfind("<PrivateDevmode>\r\n", 0), 0u) << fromModel;
  EXPECT_NE(fromModel.find("OutputBin"), std::string::npos) << fromModel;
  EXPECT_NE(fromModel.find("BypassPaperType"), std::string::npos) << fromModel;
}

TEST_F(DebugLogInstalled, UserWatermarkStoreLiesUnderTheDriversKey) {
  // The stand-in Unidrv core over its own default DEVMODE, a data manager on top.
  kzfwtest::InstalledManager made;
  ASSERT_NO_FATAL_FAILURE(made.Start(printer(), description(), "P7410.gpd", u"P7410", 0, /*withDataMgr=*/true));
  const std::u16string driverKey = GetDriverRegKeyPath(printer());
  ASSERT_FALSE(driverKey.empty());
  CWaterMarkUserDef store(made.data.get(), u"WaterMark");
  EXPECT_EQ(store.GetKeyPath(), driverKey + u"\\WaterMark");
  EXPECT_TRUE(CWaterMarkUserDef(nullptr, u"WaterMark").GetKeyPath().empty());
}

}  // namespace
}  // namespace Kzpf
