// The device-configuration back end and the rules that turn the printer's
// answers into the installed options of the P7410: the process's library
// path, the texts taken from the library, and the option each answer gives.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "AdcInterface.h"
#include "AdcRetrieval.h"
#include "HostFlag.h"
#include "installed_p7410.h"

namespace {

using namespace Kzpf;

// The library path is fixed by the first retrieval of the process; a path
// that does not fit, or names no absolute place, is never stored (a cut
// path would load another file).
TEST(AdcLibraryPath, OnlyAWholeAbsolutePathIsStoredAndItStays) {
  EXPECT_FALSE(SetAdcDllPath(""));
  EXPECT_FALSE(SetAdcDllPath("kzzadc.dll")) << "found by search, from wherever";
  EXPECT_FALSE(SetAdcDllPath("C:\\" + std::string(300, 'a') + "\\kzzadc.dll")) << "would be cut";
  EXPECT_EQ(AdcDllPath(), "");
  const std::string path = "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\kzzadc.dll";
  EXPECT_TRUE(SetAdcDllPath(path));
  EXPECT_TRUE(SetAdcDllPath(path)) << "the same library again";
  EXPECT_FALSE(SetAdcDllPath("C:\\Other\\kzzadc.dll")) << "a second library in the same process";
  EXPECT_EQ(AdcDllPath(), path);
  CADCIFNet back;
  EXPECT_EQ(back.OpenLibrary("C:\\Other\\kzzadc.dll"), 0u);
  char text[8] = "kept";
  EXPECT_EQ(back.GetValueString(nullptr, "_KZZADC_NetworkAddress", 0, text, sizeof text), kAdcFailed)
      << "no device open";
  EXPECT_EQ(back.OpenDevice("", "", 0), nullptr) << "the library is not there";
}

// A printer that answers from a table: flags and integers by name, a
// missing name fails.
class ScriptedDevice final : public CADCInterface {
 public:
  std::map<std::string, WORD> flags;
  std::map<std::string, LONG> integers;
  WORD trays = 0;

  DWORD OpenLibrary(const std::string&) override { return 1; }
  void* OpenDevice(const std::string&, const std::string&, DWORD) override { return this; }
  DWORD CloseDevice(void*) override { return kAdcOk; }
  DWORD SelectDevice(void*, HWND, const std::string&, const std::string&, const std::string&) override { return kAdcOk; }
  DWORD SetAttribute(void*, const char*, const void*) override { return kAdcOk; }
  DWORD GetValueBoolean(void*, const char* name, WORD, WORD* flag) override {
    auto found = flags.find(name);
    if (found == flags.end()) return kAdcFailed;
    *flag = found->second;
    return kAdcOk;
  }
  DWORD GetValueInteger(void*, const char* name, WORD, LONG* value) override {
    auto found = integers.find(name);
    if (found == integers.end()) return kAdcFailed;
    *value = found->second;
    return kAdcOk;
  }
  DWORD GetValueUInteger(void*, const char*, WORD, DWORD*) override { return kAdcFailed; }
  DWORD GetValueString(void*, const char*, WORD, char*, DWORD) override { return kAdcFailed; }
  DWORD GetNumberOfInputTrayInfo(void*, WORD* count) override {
    *count = trays;
    return kAdcOk;
  }
  DWORD GetNumberOfInputTrayInfoEx(void*, WORD*) override { return kAdcFailed; }
  DWORD GetInputTrayInfo(void*, WORD, InputTrayInfo*) override { return kAdcFailed; }
  DWORD GetInputTrayInfoEx(void*, WORD, InputTrayInfo*) override { return kAdcFailed; }
};

class AdcMapping : public kzfwtest::InstalledP7410 {
 protected:
  void SetUp() override {
    kzfwtest::InstalledP7410::SetUp();
    if (HasFatalFailure()) return;
    SetPscriptHostFlag(kHostUnidrv);
    ASSERT_NO_FATAL_FAILURE(core_.Start(printer(), description(), "P7410.gpd", u"P7410", 0));
  }
  void TearDown() override {
    core_.Reset();
    kzfwtest::InstalledP7410::TearDown();
  }
  kzfwtest::InstalledManager core_;
};

TEST_F(AdcMapping, EachAnswerGivesItsOption) {
  const std::vector<std::string> keywords = {"TrayComposition", "InstalledMemory", "DuplexOption", "HardDisk",
                                             "EnvelopeTraySetting", "SelectAccountingID", "NoSuchKeyword"};
  struct Case {
    const char* what;
    std::map<std::string, WORD> flags;
    std::map<std::string, LONG> integers;
    AdcResultMap expected;
  };
  const Case cases[] = {
      {"the third tray and the largest memory",
       {{"InTrayEx1", 1}, {"InTrayEx2", 1}, {"DuplexModule", 1}, {"HardDisk", 0}},
       {{"MemorySizeInMByte", 1024}, {"EnvelopeTraySetting", 1}, {"UserPromptSetting", 7}},
       {{"TrayComposition", "3Tray"}, {"InstalledMemory", "1024MB"}, {"DuplexOption", "True"},
        {"HardDisk", "False"}, {"EnvelopeTraySetting", "True"}, {"SelectAccountingID", "Both"}}},
      {"the standard trays, no duplex unit, a memory no option has",
       {{"InTrayEx1", 1}, {"InTrayEx2", 0}, {"DuplexModule", 0}},
       {{"MemorySizeInMByte", 768}, {"EnvelopeTraySetting", 2}, {"UserPromptSetting", 1}},
       {{"TrayComposition", "2Tray"}, {"DuplexOption", "False"}, {"EnvelopeTraySetting", "False"},
        {"SelectAccountingID", "UserID"}}},
      {"a fourth tray is more than the P7410 offers options for", {{"InTrayEx3", 1}}, {},
       {{"TrayComposition", "4Tray"}}},
      {"nothing answered: the trays take the description's default, nothing else is written", {}, {},
       {{"TrayComposition", "2Tray"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedDevice device;
    device.flags = c.flags;
    device.integers = c.integers;
    AdcResultMap result;
    MapInstallableOptions(device, &device, *core_.manager, keywords, &result);
    EXPECT_EQ(result, c.expected);
  }
}

}  // namespace
