// The tool's start: the command line as a table of lines, the system and
// language choices, what the options make of the wizard, and the start-up
// run's refusals with the message each shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Installer.h"
#include "StartOptions.h"
#include "ToolStartUp.h"
#include "fresh_machine.h"
#include "qvplat/accounts.h"
#include "qvplat/machine.h"
#include "win/ini.h"

namespace {

using namespace qvactool;

ToolSettings AllSupported() {
  ToolSettings s;
  s.supportedFunctions = kFunctionIp | kFunctionWireless | kFunctionFax | kFunctionPanel;
  s.connectionTypes = kConnectUsb | kConnectNet;
  return s;
}

TEST(CommandLine, OptionsAreFoundAnywhereAndRefusedAsTheSettingsAsk) {
  ToolSettings usbOnly = AllSupported();
  usbOnly.connectionTypes = kConnectUsb;
  ToolSettings netOnly = AllSupported();
  netOnly.connectionTypes = kConnectNet;
  ToolSettings noFax = AllSupported();
  noFax.supportedFunctions &= ~kFunctionFax;
  struct Case {
    const char* name;
    const char16_t* line;
    const ToolSettings* settings;
    bool accepted;
    int optionsGiven;
    unsigned setFeature;
  } cases[] = {
      {"empty", u"", nullptr, true, 0, 0},
      {"search mode reads nothing else", u"/search_ethernet /langid:1041 /ip /wireless", nullptr, true, 0, 0},
      {"ip with wireless", u"/ip /wireless", nullptr, false, 0, 0},
      {"select hides the function flags", u"/select /ip /wireless", nullptr, true, 1, kFeatureSelect},
      {"a function the settings lack", u"/fax", &noFax, false, 0, 0},
      {"upper case and options run together", u"/IP/No_BackBtn", nullptr, true, 1, kFeatureIp},
      {"usb without USB in the settings", u"/mode:usb", &netOnly, false, 0, 0},
      {"network without NET", u"/mode:network", &usbOnly, false, 0, 0},
      {"nocd needs usb", u"/nocd /mode:network /port:wired /prtname:P7410", nullptr, false, 0, 0},
      {"nocd with port net", u"/nocd /mode:usb /port:net /prtname:P7410", nullptr, false, 0, 0},
      {"nocd without a queue name", u"/nocd /mode:usb /port:wired /prtname:", nullptr, false, 0, 0},
      {"nocd complete", u"/nocd /mode:usb /port:wired /prtname:\"My P7410\" /ip", nullptr, true, 1, kFeatureIp},
      {"file mode alone is no driven start", u"/filemode /ocec", nullptr, true, 0, 0},
      {"an unknown run value", u"/run:later", nullptr, true, 0, 0},
      {"an ssid of 33 characters", u"ssid:41#41#41#41#41#41#41#41#41#41#41#41#41#41#41#41#41#41#41#41#41#41#41#41#41#41#41#41#41#41#41#41#41",
       nullptr, true, 0, 0},
      {"an ssid with a line end", u"ssid:41#0d#0a#40#50#4a#4c", nullptr, true, 0, 0},
      {"an ssid with a double quote", u"ssid:41#22#42", nullptr, true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartOptions o;
    EXPECT_EQ(ParseCommandLine(c.line, c.settings ? *c.settings : AllSupported(), &o), c.accepted);
    EXPECT_EQ(o.optionsGiven, c.optionsGiven);
    if (c.accepted) {
      EXPECT_EQ(o.setFeature, c.setFeature);
    }
  }
}

TEST(CommandLine, ValuesKeepTheirFormAndTheInstallModeNeedsAPlaceAfterTheStart) {
  StartOptions o;
  ASSERT_TRUE(ParseCommandLine(u"/nocd /mode:usb /port:wireless /prtname:\"Office P7410\" /langid:1041 /run:flow "
                               u"ssid:48#6f#6d#65 /inst_mode\"lot4_on\"",
                               AllSupported(), &o));
  EXPECT_EQ(o.prtName, u"Office P7410") << "the queue's name as written, inside its quotes";
  EXPECT_EQ(o.port, 2);
  EXPECT_EQ(o.langId, 1041);
  EXPECT_EQ(o.run, 1);
  EXPECT_EQ(o.ssid, u"Home");
  EXPECT_EQ(o.instMode, 1);
  StartOptions first;
  ASSERT_TRUE(ParseCommandLine(u"/inst_mode\"lot4_on\" /ip", AllSupported(), &first));
  EXPECT_EQ(first.instMode, 0) << "not recognised at the very start";
  StartOptions off;
  ASSERT_TRUE(ParseCommandLine(u"/ip /inst_mode\"lot4_on\" /inst_mode\"lot4_off\"", AllSupported(), &off));
  EXPECT_EQ(off.instMode, 0) << "the off form wins";
}

TEST(StartChoices, SystemCodesAndLanguages) {
  struct Os {
    DWORD platform, major, minor, build;
    WORD suite;
    BYTE product;
    int code;
  } systems[] = {
      {1, 4, 0, 0, 0, 1, 1},         {1, 4, 10, 1114u << 16, 0, 1, 3}, {1, 4, 10, 2222, 0, 1, 2},
      {1, 4, 90, 0, 0, 1, 3},        {2, 3, 51, 0, 0, 1, 17},          {2, 4, 0, 0, 0, 1, 18},
      {2, 5, 0, 0, 0, 3, 34},        {2, 5, 1, 0, 0x200, 1, 35},       {2, 5, 2, 0, 0, 1, 36},
      {2, 5, 2, 0, 0, 3, 37},        {2, 6, 1, 0, 0, 1, 51},           {2, 6, 2, 0, 0, 3, 54},
      {2, 6, 3, 0, 0, 1, 255},       {2, 10, 0, 0, 0, 1, 0},
  };
  for (const auto& s : systems) {
    OSVERSIONINFOEXW v{};
    v.dwOSVersionInfoSize = sizeof v;
    v.dwPlatformId = s.platform;
    v.dwMajorVersion = s.major;
    v.dwMinorVersion = s.minor;
    v.dwBuildNumber = s.build;
    v.wSuiteMask = s.suite;
    v.wProductType = s.product;
    EXPECT_EQ(OsCodeOf(&v), s.code) << s.platform << " " << s.major << "." << s.minor;
  }
  const struct {
    LANGID in, out;
  } languages[] = {{0x0804, 0x0804}, {0x1004, 0x0804}, {0x0404, 0x0404}, {0x0C04, 0x0404}, {0x1404, 0x0404},
                   {0x0407, 1031},   {0x0809, 1033},   {0x2C0A, 3082},   {0x0816, 0x0816}, {0x0414, 1044}};
  for (const auto& l : languages) EXPECT_EQ(MapLanguage(l.in), l.out) << std::hex << l.in;

  ToolSettings s = AllSupported();
  s.utilityLanguages = {1033, 1041};
  auto frames = [](LANGID l) { return l == 1033 || l == 1041 || l == 1031; };
  StartOptions o;
  o.langId = 1031;  // a frame but not a utility language
  EXPECT_EQ(ChooseUiLanguage(o, s, 0x0411, 0x0409, frames), 1041) << "falls back to the user default";
  o.langId = 1041;
  EXPECT_EQ(ChooseUiLanguage(o, s, 0x0409, 0x0409, frames), 1041);
  o.langId = 0;
  EXPECT_EQ(ChooseUiLanguage(o, s, 0x040C, 0x040C, frames), 1033) << "none taken";
  EXPECT_EQ(ChooseDefaultLanguage(0x0C07, 0x0409, frames), 1031);
}

TEST(StartChoices, WhatTheOptionsMakeOfTheWizard) {
  ToolSettings ipOnly = AllSupported();
  ipOnly.supportedFunctions = kFunctionIp | kFunctionPanel;
  ipOnly.connectionTypes = kConnectUsb;
  ToolSettings all = AllSupported();
  all.checkWlStick = true;  // the adapter is checked unless the settings say not
  ToolSettings noStick = AllSupported();
  struct Case {
    const char* name;
    const char16_t* line;
    const ToolSettings* settings;
    int connectKind;
    unsigned features;
    int backButton, checkWlan;
  } cases[] = {
      {"no options, everything offered", u"", &all, kConnectChoose, kFeatureSelect | kFeaturePanel, 1, 1},
      {"no options, IP and the panel only", u"", &ipOnly, kConnectKindUsb, kFeatureIp | kFeaturePanel, 0, 0},
      {"a driven start with functions", u"/mode:network /wireless", &all, kConnectKindNetwork, kFeatureWireless, 1, 1},
      {"a driven start naming none", u"/no_backbtn /check:wlan", &all, kConnectChoose, kFeatureSelect | kFeaturePanel, 0, 1},
      {"the settings' check off wins over the option", u"/check:wlan", &noStick, kConnectChoose,
       kFeatureSelect | kFeaturePanel, 1, 0},
      {"nocd takes every supported function", u"/nocd /mode:usb /port:wired /prtname:Q", &all, kConnectKindUsb,
       kFeatureIp | kFeatureWireless | kFeatureFax | kFeaturePanel, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartOptions o;
    ASSERT_TRUE(ParseCommandLine(c.line, *c.settings, &o));
    const StartChoice choice = ApplyStartOptions(o, *c.settings);
    EXPECT_EQ(choice.connectKind, c.connectKind);
    EXPECT_EQ(choice.features, c.features);
    EXPECT_EQ(choice.backButton, c.backButton);
    EXPECT_EQ(choice.checkWlan, c.checkWlan);
  }
  ToolSettings s = AllSupported();
  RestrictFeaturesByPort(1, &s);
  EXPECT_EQ(s.supportedFunctions, kFunctionIp | kFunctionFax | kFunctionPanel);
  RestrictFeaturesByPort(0, &s);
  EXPECT_EQ(s.supportedFunctions, kFunctionFax | kFunctionPanel);
  EXPECT_EQ(ExpandInstallerCommand(u"setup /mac:$MACAddress$ /lang:$InstallerLang$ /$inst_mode$ $MACAddress$", u"",
                                   u"0009", 1),
            u"setup /mac:000000000000 /lang:0x0009 /lot4_on 000000000000");
}

// The start run with what it shows recorded; its settings file beside a
// program path of the machine.
class RecordingStart : public CToolStartUp {
 public:
  std::vector<UINT> shown;
  int os = 51;
  bool admin = true;
  int wizards = 0, searches = 0;

 protected:
  void ShowMessage(UINT id) override { shown.push_back(id); }
  int QueryOsCode() override { return os; }
  bool QueryAdministrator() override { return admin; }
  LANGID UserDefaultLanguage() override { return 0x0411; }
  LANGID SystemDefaultLanguage() override { return 0x0409; }
  int SearchNetworkPrinters() override { return ++searches, 2; }
  bool RunWizard() override {
    ++wizards;
    completed = 1;
    return true;
  }
};

class StartRun : public qvtest::FreshMachine {
 protected:
  static constexpr const char16_t* kProgram = u"C:\\Tools\\qvactool.exe";
  static constexpr const char16_t* kIni = u"C:\\Tools\\qvactool.ini";
  void SetUp() override {
    FreshMachine::SetUp();
    ::CreateDirectoryW(u"C:\\Tools", nullptr);
    const struct {
      const char16_t *section, *key, *value;
    } entries[] = {
        {u"General Setting", u"MUTEX_NAME", u"QvAcToolTest"},
        {u"General Setting", u"SUPPORT_FEATURE", u"IP,FAX"},
        {u"General Setting", u"SUPPORT_CONNECTIONTYPE", u"USB"},
        {u"USB Prn Search", u"LOCATION_INFO_NUM", u"1"},
        {u"USB Prn Search", u"LOCATION_INFO_0", u"USB"},
        {u"USB Prn Search", u"USB_ID_NUM", u"1"},
        {u"USB Prn Search", u"USB_ID_0", u"QUORVELP7410"},
        {u"Check IP Setting", u"SUPPORT_IP_COMPARE", u"NONE"},
        {u"Check IP Setting", u"SUPPORT_CONNECT_TEST", u"NONE"},
        {u"Finaly", u"CHANGETO_NEWPORT", u"OFF"},
        {u"Finaly", u"EXECUTE_INSTALLER", u"OFF"},
        {u"Utility Language Setting", u"SUPPORT_UTIL_LANG_NUM", u"2"},
        {u"Utility Language Setting", u"UTIL_LANG_0", u"1033"},
        {u"Utility Language Setting", u"UTIL_LANG_1", u"1041"},
        {u"Fax Setting", u"FAX_COUNTRY_NUM", u"1"},
        {u"Fax Setting", u"COUNTRY_0", u"244"},
        {u"Fax Setting", u"FAX_LINE_TYPE", u"1"},
        {u"Fax Setting", u"FAX_TONE_PULSE", u"1"},
        {u"Fax Setting", u"FAX_RECIEVE_MODE", u"2"},
        {u"Fax Setting", u"FAX_DRPD_PATTERN", u"4"},
    };
    for (const auto& e : entries) ASSERT_TRUE(::WritePrivateProfileStringW(e.section, e.key, e.value, kIni));
  }
};

TEST_F(StartRun, EachRefusalShowsItsMessageAndNoWizard) {
  struct Case {
    const char* name;
    int os;
    bool admin;
    const char16_t* mutexName;  // null: as written
    const char16_t* line;
    std::vector<UINT> shown;
  } cases[] = {
      {"an old system", 14, true, nullptr, u"", {kMsgUnsupportedSystem}},
      {"no mutex name", 51, true, u"", u"", {kMsgSettingsIncorrect}},
      {"not an administrator", 51, false, nullptr, u"", {kMsgNotAdministrator}},
      {"a refused command line", 51, true, nullptr, u"/ip /wireless", {kMsgArgumentIncorrect}},
      {"a plain start", 51, true, nullptr, u"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.mutexName) ::WritePrivateProfileStringW(u"General Setting", u"MUTEX_NAME", nullptr, kIni);
    RecordingStart start;
    start.os = c.os;
    start.admin = c.admin;
    start.Run(kProgram, c.line);
    EXPECT_EQ(start.shown, c.shown);
    EXPECT_EQ(start.wizards, c.shown.empty() ? 1 : 0);
    EXPECT_EQ(start.Exit(), 0);
    if (c.mutexName) ::WritePrivateProfileStringW(u"General Setting", u"MUTEX_NAME", u"QvAcToolTest", kIni);
  }
}

TEST_F(StartRun, ASecondInstanceIsRefusedAndOthersMayOnlyWaitOnTheMutex) {
  HANDLE held = CreateSingleInstanceMutex(51, u"QvAcToolTest");
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(CreateSingleInstanceMutex(51, u"QvAcToolTest"), nullptr) << "it existed";
  RecordingStart start;
  start.Run(kProgram, u"");
  EXPECT_EQ(start.shown, std::vector<UINT>{kMsgAlreadyRunning});
  EXPECT_EQ(start.wizards, 0);
  {
    qvplat::RunAs other(u"Guest");
    HANDLE wait = ::OpenMutexW(SYNCHRONIZE, FALSE, u"Global\\QvAcToolTest");
    EXPECT_NE(wait, nullptr) << "waiting is open to everybody";
    if (wait) ::CloseHandle(wait);
    EXPECT_EQ(::OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"Global\\QvAcToolTest"), nullptr) << "owning it is not";
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  ::CloseHandle(held);
  EXPECT_EQ(CreateSingleInstanceMutex(0, u"QvAcToolTest"), nullptr) << "no system code, no mutex";
}

TEST_F(StartRun, TheUiLanguageAndTheExitCodeOfAStartByAnotherProgram) {
  RecordingStart start;
  start.Run(kProgram, u"/nocd /mode:usb /port:wired /prtname:P7410 /langid:1031");
  ASSERT_TRUE(start.shown.empty());
  EXPECT_EQ(start.uiLanguage, 1041) << "German has no frame: the user's Japanese";
  EXPECT_EQ(start.choice.features, kFeatureIp | kFeatureFax) << "the wired port keeps IP";
  EXPECT_EQ(start.Exit(), 0) << "completed";
  start.completed = 0;
  EXPECT_EQ(start.Exit(), 1);
  RecordingStart refused;
  refused.Run(kProgram, u"/nocd /mode:usb /port:net /prtname:P7410");
  EXPECT_EQ(refused.shown, std::vector<UINT>{kMsgArgumentIncorrect});
  EXPECT_EQ(refused.Exit(), 1) << "a refusal is no success for the program that started it";
}

TEST_F(StartRun, TheAdministratorsGroupDecidesTheRights) {
  qvplat::SetMachineSetting("administrators", "Admin");
  qvplat::SetMachineSetting("user", "Admin");
  EXPECT_TRUE(IsAdministrator());
  qvplat::RunAs guest(u"Guest");
  EXPECT_FALSE(IsAdministrator());
}

}  // namespace
