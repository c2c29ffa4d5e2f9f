// The tool's settings file: a valid file changed one entry at a time, each
// change accepted or refused as the start reads it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ToolSettings.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "fresh_machine.h"
#include "win/ini.h"

namespace {

using namespace qvactool;

// The tests write this file, load it through CAnalysisIni and compare the result with the entries
// written. Its folder lies three levels below the root, which the relative paths in the entries
// depend on: two steps up reach C:\Program Files, four would pass the root.
constexpr const char16_t* kIni = u"C:\\Program Files\\Quorvel\\Setup\\qvactool.ini";

// section -> key -> value; an empty value leaves the key out.
using Entries = std::map<std::u16string, std::map<std::u16string, std::u16string>>;

// The baseline for the tests that change one entry. It is accepted as a whole but holds some
// values that the load drops: panel language 9999, country 5, tone or pulse 9, and a receive mode
// default of 6 where the list ends at 5. Each call returns a new map, so a test's changes do not
// reach the next.
Entries ValidFile() {
  return {
      {u"General Setting",
       {{u"MUTEX_NAME", u"QvAcTool"},
        {u"SUPPORT_FEATURE", u"IP,Wireless,FAX,Panel"},
        {u"SUPPORT_CONNECTIONTYPE", u"USB,NET"},
        {u"WAITING_PRINTER_RESTART_TIME", u"20"}}},
      {u"USB Prn Search",
       {{u"LOCATION_INFO_NUM", u"1"}, {u"LOCATION_INFO_0", u"USB"}, {u"USB_ID_NUM", u"1"}, {u"USB_ID_0", u"QUORVELP7410"}}},
      {u"Net Prn Search", {{u"SYSOBJECTID_NUM", u"1"}, {u"SYSOBJECTID_0", u"1.3.6.1.4.1.7410.1"}}},
      {u"Check IP Setting",
       {{u"SUPPORT_IP_COMPARE", u"MUSBWL,LUSBLANIP"},
        {u"SUPPORT_CONNECT_TEST", u"NONE"},
        {u"CHECK_IP_TIMEOUT", u"30"},
        {u"CHECK_IP_WAITRESTART_TIME", u"45"}}},
      {u"Finaly",
       {{u"CHANGETO_NEWPORT", u"ON"}, {u"EXECUTE_INSTALLER", u"ON"}, {u"INSTALLER_COMMAND", u"..\\..\\setup.exe /mac:$MACAddress$"}}},
      {u"Utility Language Setting", {{u"SUPPORT_UTIL_LANG_NUM", u"3"}, {u"UTIL_LANG_0", u"1033"}, {u"UTIL_LANG_1", u"1041"}, {u"UTIL_LANG_2", u"1031"}}},
      {u"Panel Language Setting", {{u"SUPPORT_PANEL_LANG_NUM", u"3"}, {u"PANEL_LANG_0", u"1033"}, {u"PANEL_LANG_1", u"9999"}, {u"PANEL_LANG_2", u"1041"}}},
      {u"Wireless Setting",
       {{u"AP_USB_DISCOVERY", u"on"}, {u"CHECK_WLSTICK", u"OFF"}, {u"CHECK_WIRELESS_SETTING", u"OFF"},
        {u"3CLICK_COMMAND", u".\\qvinstaller.exe"}}},
      {u"Fax Setting",
       {{u"FAX_COUNTRY_NUM", u"3"}, {u"COUNTRY_0", u"244"}, {u"COUNTRY_1", u"5"}, {u"COUNTRY_2", u"122"},
        {u"FAX_LINE_TYPE", u"1,2"}, {u"FAX_TONE_PULSE", u"3,1,9"}, {u"FAX_RECIEVE_MODE", u"1,2,3,4,5"},
        {u"FAX_DRPD_PATTERN", u"1,7"}, {u"FAX_COUNTRY_DEFAULT", u"122"}, {u"FAX_RECIEVEMODE_DEFAULT", u"6"}}},
  };
}

// Every test has a fresh machine with the settings folder in place but no settings file; the test
// or Load puts that there.
class SettingsFile : public qvtest::FreshMachine {
 protected:
  // CreateDirectoryW makes one level at a time, so the parent folder comes first. Writing a
  // profile entry creates the file but not its folder.
  void SetUp() override {
    FreshMachine::SetUp();
    ::CreateDirectoryW(u"C:\\Program Files\\Quorvel", nullptr);
    ::CreateDirectoryW(u"C:\\Program Files\\Quorvel\\Setup", nullptr);
  }
  // Deletes the old file, writes the entries and returns whether the load accepted them. Without
  // the deletion, keys from an earlier call in the same test would remain, and a key left out of
  // the entries would still be found. The settings object is not reset here, so the caller passes
  // a fresh one.
  static bool Load(const Entries& entries, ToolSettings* s) {
    ::DeleteFileW(kIni);
    for (const auto& [section, keys] : entries)
      for (const auto& [key, value] : keys)
        if (!value.empty()) {
          // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
          // returns a value.
          EXPECT_TRUE(::WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(), kIni));
        }
    CAnalysisIni ini(kIni);
    // The callback tells which languages the tool has a frame for. Only 1033 and 1041 pass, so the
    // file's 1031 is dropped without the load failing.
    return ini.LoadAll(*s, [](LANGID l) { return l == 1033 || l == 1041; });
  }
};

// Checks both the values taken as written and those the load converts, filters or fills in by
// default.
TEST_F(SettingsFile, AValidFileFillsEveryValue) {
  ToolSettings s;
  ASSERT_TRUE(Load(ValidFile(), &s));
  EXPECT_EQ(s.supportedFunctions, kFunctionIp | kFunctionWireless | kFunctionFax | kFunctionPanel);
  EXPECT_EQ(s.connectionTypes, kConnectUsb | kConnectNet);
  EXPECT_EQ(s.usbIds, std::vector<std::u16string>{u"QUORVELP7410"});
  EXPECT_EQ(s.ipCompare, kCompareMusbWl | kCompareLusbLanIp);
  EXPECT_EQ(s.connectTest, 0u);
  // The file gives seconds and the setting holds milliseconds: 30 becomes 30000.
  EXPECT_EQ(s.checkIpTimeout, 30000u);
  EXPECT_EQ(s.connectTestInterval, 5000u) << "not read without a connection test";
  // The settings folder is ...\Quorvel\Setup; the first ".." leads to Quorvel, the second to
  // Program Files. Only the program's path is resolved, and the arguments after it stay as
  // written.
  EXPECT_EQ(s.installerCommand, u"C:\\Program Files\\setup.exe /mac:$MACAddress$") << "two folders up, placeholders kept";
  EXPECT_EQ(s.installerPath, u"C:\\Program Files\\Quorvel\\Setup\\qvinstaller.exe");
  EXPECT_EQ(s.utilityLanguages, (std::vector<LANGID>{1033, 1041})) << "no frame in German";
  EXPECT_EQ(s.panelLanguages, (std::vector<LANGID>{1033, 1041})) << "9999 is no panel language";
  EXPECT_TRUE(s.apUsbDiscovery) << "switches without regard to case";
  // Unlike the check time-out, this wait stays in seconds.
  EXPECT_EQ(s.printerRestartWait, 20);
  EXPECT_EQ(s.faxCountries, (std::vector<int>{244, 122})) << "5 is in no country row";
  // The file has 3,1,9: 9 is dropped and the others keep the file's order, not a sorted one. That
  // order matters below, where the first kept entry serves as the default.
  EXPECT_EQ(s.faxTonePulse, (std::vector<int>{3, 1}));
  EXPECT_TRUE(s.faxDefaults.valid);
  EXPECT_EQ(s.faxDefaults.country, 122);
  EXPECT_EQ(s.faxDefaults.dialType, 3) << "no default key: the first kept entry";
  EXPECT_EQ(s.faxDefaults.receiveMode, 1) << "a default outside the list: the first kept entry";
  EXPECT_EQ(s.snmpCommunity, "public") << "no community set";
}

// The settings the build lays out beside the program load whole, every key
// of them taken.
TEST_F(SettingsFile, TheShippedSampleLoadsWithEveryKey) {
  // The sample is found through QV_SOURCE_DIR, which the test run has to set.
  const std::filesystem::path sample = std::filesystem::path(std::getenv("QV_SOURCE_DIR")) / "programs/qvactool/res/qvactool.ini";
  // Copied as a file and not written entry by entry, so the load meets the sample's own text and
  // layout.
  std::filesystem::copy_file(sample, qvplat::ToHostPath(kIni), std::filesystem::copy_options::overwrite_existing);
  ToolSettings s;
  CAnalysisIni ini(kIni);
  // Every language is accepted here, so the counts below depend on the file and not on the frames
  // the tool has.
  ASSERT_TRUE(ini.LoadAll(s, [](LANGID) { return true; }));
  EXPECT_EQ(s.sysObjectIds.size(), 1u);
  // The double quotes are part of the id that is kept.
  EXPECT_EQ(s.usbIds, std::vector<std::u16string>{u"\"Quorvel Printer P7410\""});
  EXPECT_EQ(s.utilityLanguages.size(), 11u);
  EXPECT_EQ(s.panelLanguages.size(), 4u);
  EXPECT_EQ(s.faxCountries.size(), 6u);
  EXPECT_EQ(s.faxDrpdPatterns.size(), 7u);
  EXPECT_EQ(s.wlTimeoutScanning, 30000u);
  EXPECT_EQ(s.installerPath, u"C:\\Program Files\\Quorvel\\Setup\\qvinstaller.exe")
      << "the sample names the installer as a command does: its program is the name with .exe";
  EXPECT_FALSE(s.executeInstaller) << "no installer beside the build's tool";
}

// The installer is named as a command names a program: without an
// extension its program (the file, and the image its windows' process has,
// which the tool checks before it tells a window anything) is the name with
// ".exe"; a name with its extension stays as it is, a dot in a folder's
// name is none.
TEST_F(SettingsFile, TheInstallerNamedWithoutItsExtensionIsItsExeProgram) {
  // The second row has a dot in the folder's name only, so ".exe" must still be added there. The
  // third keeps its extension in upper case, as the comparison is exact.
  const struct {
    const char16_t* value;
    const char16_t* program;
  } cases[] = {
      {u".\\qvinstaller", u"C:\\Program Files\\Quorvel\\Setup\\qvinstaller.exe"},
      {u"..\\Setup.v2\\qvinstaller", u"C:\\Program Files\\Quorvel\\Setup.v2\\qvinstaller.exe"},
      {u"qvinstaller.EXE", u"C:\\Program Files\\Quorvel\\Setup\\qvinstaller.EXE"},
      {u".\\setup.com", u"C:\\Program Files\\Quorvel\\Setup\\setup.com"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(qvplat::ToUtf8(c.value));
    // A new copy for each row, so that only the installer's name differs from the valid file.
    Entries entries = ValidFile();
    entries[u"Wireless Setting"][u"3CLICK_COMMAND"] = c.value;
    ToolSettings s;
    ASSERT_TRUE(Load(entries, &s));
    EXPECT_EQ(s.installerPath, c.program);
  }
}

// A community with a blank in it does not make the file invalid: the load succeeds and falls back
// to "public", the value used when the key is missing.
TEST_F(SettingsFile, TheSearchCommunityIsASettingWithItsDefault) {
  const struct {
    const char16_t* value;
    const char* community;
  } cases[] = {{u"printers", "printers"}, {u"two words", "public"}};
  for (const auto& c : cases) {
    Entries e = ValidFile();
    e[u"Net Prn Search"][u"SNMP_COMMUNITY"] = c.value;
    ::WritePrivateProfileStringW(u"Net Prn Search", u"SNMP_COMMUNITY", nullptr, kIni);
    ToolSettings s;
    ASSERT_TRUE(Load(e, &s));
    EXPECT_EQ(s.snmpCommunity, c.community) << qvplat::ToAnsi(c.value);
  }
}

TEST_F(SettingsFile, EachEntryIsCheckedAsItsFormAsks) {
  // One change to the valid file per row. Some faults only drop a value: "12s" still passes as a
  // time-out, and a fax list of 0,8 may end up empty. Others refuse the file: USB_ID_NUM of 2 asks
  // for a USB_ID_1 that is not there, and four steps up from a folder three levels deep pass the
  // root.
  struct Case {
    const char* name;
    const char16_t* section;
    const char16_t* key;
    const char16_t* value;  // empty: the key removed
    bool accepted;
  } cases[] = {
      {"the panel language alone", u"General Setting", u"SUPPORT_FEATURE", u"Panel", false},
      {"the panel language with IP", u"General Setting", u"SUPPORT_FEATURE", u"Panel,IP", true},
      {"an unknown function is ignored", u"General Setting", u"SUPPORT_FEATURE", u"IP,Scanner", true},
      {"a connection type other than USB or NET", u"General Setting", u"SUPPORT_CONNECTIONTYPE", u"USB,WIFI", false},
      {"a blank after the comma", u"General Setting", u"SUPPORT_CONNECTIONTYPE", u"USB, NET", false},
      {"a compare set ended by NONE", u"Check IP Setting", u"SUPPORT_IP_COMPARE", u"MUSBWL,NONE", true},
      {"a compare set with an unknown piece", u"Check IP Setting", u"SUPPORT_IP_COMPARE", u"MUSBWL,LAN", false},
      {"LUSBLANIP is no connection test", u"Check IP Setting", u"SUPPORT_CONNECT_TEST", u"LUSBLANIP", false},
      {"a time-out of 0 seconds", u"Check IP Setting", u"CHECK_IP_TIMEOUT", u"0", false},
      {"seconds with junk after the digits", u"Check IP Setting", u"CHECK_IP_TIMEOUT", u"12s", true},
      {"a missing second USB id", u"USB Prn Search", u"USB_ID_NUM", u"2", false},
      {"a switch that is neither ON nor OFF", u"Finaly", u"CHANGETO_NEWPORT", u"YES", false},
      {"an installer command above the root", u"Finaly", u"INSTALLER_COMMAND", u"..\\..\\..\\..\\setup.exe", false},
      {"a restart time below 1", u"General Setting", u"WAITING_PRINTER_RESTART_TIME", u"0", false},
      {"no utility language", u"Utility Language Setting", u"SUPPORT_UTIL_LANG_NUM", u"", false},
      {"a fax list with no valid value is still valid", u"Fax Setting", u"FAX_DRPD_PATTERN", u"0,8", true},
      {"a missing fax list", u"Fax Setting", u"FAX_LINE_TYPE", u"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Entries e = ValidFile();
    // An empty value replaces the valid one and Load then skips the key, which is how a row
    // removes an entry.
    e[c.section][c.key] = c.value;
    ToolSettings s;
    // Not fatal, so one wrong row does not hide the results of the rows after it.
    EXPECT_EQ(Load(e, &s), c.accepted);
  }
}

// Shows that sections and keys of an absent function may be missing or invalid without the file
// being refused. An entry added to the load must keep to this, or files of products without that
// function stop loading.
TEST_F(SettingsFile, WhatAProductWithoutAFunctionNeverReads) {
  Entries e = ValidFile();
  e[u"General Setting"][u"SUPPORT_FEATURE"] = u"IP,Wireless";
  e[u"General Setting"][u"SUPPORT_CONNECTIONTYPE"] = u"NET";
  // A section with no keys is not written at all.
  e[u"USB Prn Search"].clear();  // not read without USB
  e[u"Fax Setting"].clear();      // nor without fax
  e[u"Panel Language Setting"].clear();
  e[u"Check IP Setting"][u"SUPPORT_IP_COMPARE"] = u"NONE";
  // The same 0 is refused in the test above. It passes here because the compare set is now NONE
  // and the valid file's connection test is NONE already, so no time-out is needed.
  e[u"Check IP Setting"][u"CHECK_IP_TIMEOUT"] = u"0";  // nor with both sets empty
  ToolSettings s;
  EXPECT_TRUE(Load(e, &s));
  // The piece " Wireless" keeps its blank and is not recognised, and an unknown function is
  // ignored, which leaves IP alone. The same blank in the connection types refuses the file.
  e[u"General Setting"][u"SUPPORT_FEATURE"] = u"IP, Wireless";  // the blank hides the second function
  e[u"Wireless Setting"].clear();
  // The first load had the wireless function and so an installer path; without this reset the
  // check for an empty path would see the old value.
  s = {};
  EXPECT_TRUE(Load(e, &s));
  EXPECT_EQ(s.supportedFunctions, kFunctionIp);
  EXPECT_TRUE(s.installerPath.empty()) << "the installer's path is read with the wireless settings only";
}

// The path functions work on text alone, so this test needs no machine and none of the named
// folders has to exist.
TEST(SettingPaths, RelativeToTheSettingsFolder) {
  // A leading backslash still means the settings folder, not the drive's root. From C:\a\b\c two
  // steps up give C:\a, and four are one more than there are folders. A settings path without a
  // folder gives nothing to start from. Below a host folder the result has forward slashes, and
  // the missing extension is not added.
  struct Case {
    const char16_t* ini;
    const char16_t* value;
    const char16_t* expected;  // null: refused
  } cases[] = {
      {u"C:\\a\\b\\c\\tool.ini", u"setup.exe", u"C:\\a\\b\\c\\setup.exe"},
      {u"C:\\a\\b\\c\\tool.ini", u"\\setup.exe", u"C:\\a\\b\\c\\setup.exe"},
      {u"C:\\a\\b\\c\\tool.ini", u".\\setup.exe", u"C:\\a\\b\\c\\setup.exe"},
      {u"C:\\a\\b\\c\\tool.ini", u"..\\..\\setup.exe", u"C:\\a\\setup.exe"},
      {u"C:\\a\\b\\c\\tool.ini", u"..\\..\\..\\..\\setup.exe", nullptr},
      {u"tool.ini", u"setup.exe", nullptr},
      // The tool started from a host folder (the build's own).
      {u"/b/bin/qvactool.ini", u".\\qvinstaller", u"/b/bin/qvinstaller"},
      {u"/b/bin/qvactool.ini", u"..\\setup\\qvinstaller", u"/b/setup/qvinstaller"},
  };
  for (const auto& c : cases) {
    std::u16string out;
    const bool ok = ResolveSettingPath(c.ini, c.value, &out);
    EXPECT_EQ(ok, c.expected != nullptr);
    // A refused path is checked by its return value alone; the output is not looked at then.
    if (c.expected) {
      EXPECT_EQ(out, c.expected);
    }
  }
  // The settings file has the program's name with its extension replaced by .ini.
  EXPECT_EQ(SettingsPathOf(u"C:\\Tools\\qvactool.exe"), u"C:\\Tools\\qvactool.ini");
  // Without an extension .ini is appended; the dot in "build.dir" belongs to a folder and must not
  // be taken for one.
  EXPECT_EQ(SettingsPathOf(u"/b/build.dir/bin/qvactool"), u"/b/build.dir/bin/qvactool.ini");
  // Empty pieces are dropped, but blanks are kept, so " FAX" stays different from "FAX". The
  // refused "USB, NET" and the ignored " Wireless" above fit this.
  EXPECT_EQ(SplitCommaList(u",IP,,Wireless, FAX"), (std::vector<std::u16string>{u"IP", u"Wireless", u" FAX"}));
}

}  // namespace
