// The debug log's dump of the private settings: protected values masked,
// failures reported, the PostScript rule, and the same lines through a real
// device-model manager and a real description-data model over the installed
// P7410 queue.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>

#include <windows.h>

#include "DebugLog.h"
#include "DeviceModel.h"
#include "DeviceModelMgr.h"
#include "DeviceModelPlugIn.h"
#include "ProcessState.h"
#include "SettingsDump.h"
#include "installed_p7410.h"
#include "qvplat/machine.h"

namespace Kzpf {
namespace {

namespace fs = std::filesystem;

// The customisation-file path is recorded once per process; every test's
// machine has its own file behind the same Windows path.
constexpr char16_t kConfigPath[] = u"C:\\Drivers\\P7410\\P7410.cfg";

// The log switched on with mask 4 (the private dump) for one test.
struct DumpLog {
  DumpLog() {
    SetCustomizationFilePath(kConfigPath);
    const fs::path cfg = qvplat::ToHostPath(kConfigPath);
    fs::create_directories(cfg.parent_path());
    std::ofstream(cfg, std::ios::binary) << "[Log]\r\nLog=0x4\r\n";
    CLog::ResetSwitch();
  }
  ~DumpLog() { CLog::ResetSwitch(); }
  static std::string Text() {
    std::ifstream in(qvplat::ToHostPath(u"C:\\DEBUG_LOG\\DEBUG_LOG.txt"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void Clear() {
    std::error_code ec;
    fs::remove(qvplat::ToHostPath(u"C:\\DEBUG_LOG\\DEBUG_LOG.txt"), ec);
  }
};

class SettingsDumpTest : public qvtest::FreshMachine {};

// A device model with a few settings and attributes of its own.
class FakeModel : public CDeviceModel {
 public:
  std::map<std::string, std::string> values;
  std::map<std::string, std::string> attributes;  // "feature/key" -> text

  HRESULT GetValue(const char* feature, const char** value) override {
    auto it = values.find(feature);
    if (it == values.end()) return E_FAIL;
    *value = it->second.c_str();
    return S_OK;
  }
  HRESULT GetFeatureAttribute(const char* feature, const char* attribute, DWORD* type, const BYTE** data,
                              DWORD* size) override {
    auto it = attributes.find(std::string(feature) + "/" + attribute);
    if (it == attributes.end()) return E_FAIL;
    *type = kAttrTypeString;
    *data = reinterpret_cast<const BYTE*>(it->second.c_str());
    *size = static_cast<DWORD>(it->second.size() + 1);
    return S_OK;
  }
};

TEST_F(SettingsDumpTest, MasksProtectedValuesAndReportsFailures) {
  DumpLog on;
  FakeModel model;
  model.values = {{"OutputBin", "Tray1"}, {"OutputMethod", "Secret-PIN-1234"}, {"BypassPaperType", "Plain\nx"}};
  model.attributes = {{"OutputMethod/*Security:", "Encrypt"}, {"OutputBin/*Security:", "None"}};
  {
    CLog log;
    DumpPrivateDevmode(log, &model);
  }
  EXPECT_EQ(DumpLog::Text(),
            "<PrivateDevmode>\r\n"
            "OutputBin                =  Tray1\r\n"
            "OutputMethod             =  ********\r\n"
            "Failed to get the setting of OutputColor\r\n"
            "BypassPaperType          =  Plain?x\r\n");
  EXPECT_EQ(DumpLog::Text().find("Secret"), std::string::npos);
}

TEST_F(SettingsDumpTest, LeavesOutBypassPaperTypeForPostScript) {
  DumpLog on;
  struct Case {
    const char* pdl;  // null: the attribute cannot be read
    bool bypassWritten;
  } cases[] = {{"PS", false}, {"PCLXL", true}, {nullptr, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pdl ? c.pdl : "(none)");
    DumpLog::Clear();
    FakeModel model;
    model.values = {{"OutputBin", "A"}, {"OutputMethod", "B"}, {"OutputColor", "C"}, {"BypassPaperType", "D"}};
    if (c.pdl) model.attributes = {{"PDLKind/DefaultOption", c.pdl}};
    {
      CLog log;
      DumpPrivateDevmode(log, &model);
    }
    EXPECT_EQ(DumpLog::Text().find("BypassPaperType") != std::string::npos, c.bypassWritten) << DumpLog::Text();
  }
}

class SettingsDumpInstalled : public kzfwtest::InstalledP7410 {};

TEST_F(SettingsDumpInstalled, ThroughTheManagerAndTheModelAlike) {
  DumpLog on;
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
    DumpPrivateDevmode(log, &mgr);
  }
  const std::string fromManager = DumpLog::Text();
  // PCL printer: all four lines; what the manager cannot read is reported.
  EXPECT_EQ(fromManager.rfind("<PrivateDevmode>\r\n", 0), 0u) << fromManager;
  EXPECT_NE(fromManager.find("OutputColor              =  " + std::string(outputColor) + "\r\n"), std::string::npos)
      << fromManager;
  for (const char* feature : {"OutputBin", "OutputMethod", "BypassPaperType"}) {
    EXPECT_NE(fromManager.find(feature), std::string::npos) << feature << "\n" << fromManager;
  }

  // The description-data model answers the same lines for its features.
  DumpLog::Clear();
  CDeviceModel_PlugIn model(description(), nullptr, printer());
  {
    CLog log;
    DumpPrivateDevmode(log, &model);
  }
  const std::string fromModel = DumpLog::Text();
  EXPECT_EQ(fromModel.rfind("<PrivateDevmode>\r\n", 0), 0u) << fromModel;
  EXPECT_NE(fromModel.find("OutputBin"), std::string::npos) << fromModel;
  EXPECT_NE(fromModel.find("BypassPaperType"), std::string::npos) << fromModel;
}

}  // namespace
}  // namespace Kzpf
