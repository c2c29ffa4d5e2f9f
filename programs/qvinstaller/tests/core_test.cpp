// The installer's core: the settings file as a table of entries, the
// language file and its XML layer, the system services, and the program
// launch against a stand-in that writes down the arguments it received.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "InstallerCore.h"
#include "InstallerSettings.h"
#include "ProgramLaunch.h"
#include "stand_in_queue.h"
#include "SystemServices.h"
#include "UiTexts.h"
#include "XmlAccess.h"
#include "fresh_machine.h"
#include "installer_machine.h"
#include "qvplat/accounts.h"
#include "qvplat/machine.h"
#include "win/processes.h"
#include "win/shellapi.h"
#include "win/winspool.h"

namespace {

using namespace qvinst;

// Writes a file of the machine (UTF-8 for the XML, UTF-16 for the INI).
void WriteFile(const char16_t* path, const std::string& bytes) {
  // CREATE_ALWAYS empties an existing file, so a test can write the same path again and the next
  // load sees the new content alone.
  HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  // A failed ASSERT leaves this helper only; the test that called it runs on.
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ::WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(f);
}

std::string Utf16(const std::u16string& text) {
  // The text starts with the little-endian byte order mark, and each unit follows low byte first:
  // U+FF11 becomes 11 FF.
  std::string bytes = "\xff\xfe";
  for (char16_t c : text) bytes += {static_cast<char>(c & 0xff), static_cast<char>(c >> 8)};
  return bytes;
}

// Gives each test a fresh machine with C:\Setup as the installer's folder. The install state and
// the language tables are globals of the process, so they are reset here and do not carry over
// from one test to the next.
class InstallerCoreTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    CoInitialize(nullptr);
    CreateDirectoryW(u"C:\\Setup", nullptr);
    SetInstallerFolder(u"C:\\Setup\\");
    g_InstallState = InstallState();
    g_LanguageTables.clear();
  }
  void TearDown() override {
    // An empty folder name ends the override, and InstallerFolder then answers with the running
    // program's own folder.
    SetInstallerFolder(u"");
    g_LanguageTables.clear();
    // Balances the CoInitialize of SetUp while the test's machine is still there.
    CoUninitialize();
    FreshMachine::TearDown();
  }
};

// ---- Settings

TEST_F(InstallerCoreTest, TheSettingsFileGivesItsValuesAndAMissingNumberKeepsItsDefault) {
  // Long enough that a reader with a buffer of 1024 characters would cut it.
  const std::u16string longValue(1500, u'x');
  WriteFile(u"C:\\Setup\\qvinstaller.ini",
            Utf16(u"[Setting]\r\nModelName=Printer P7410\r\nSupportUSB=off\r\nSupportEthernet=No\r\n"
                  u"SupportWireless=OFF\r\nPinDummy=  12345670  \r\nWebPack=2\r\nDisableUPnP=0\r\n"
                  u"InstallSoftware=" + longValue + u"\r\nTimeCountDown=abc\r\nSetTimeOut=99999999999\r\n"
                  u"[USB Prn Search]\r\nLOCATION_INFO_NUM=2\r\nLOCATION_INFO_0=USB001\r\n"
                  u"USB_ID_NUM=1\r\nUSB_ID_0=\"\"Quorvel Printer P7410\"\"\r\n"
                  u"[IDC_STARTUP_LICENSE]\r\nPath=Licence\\licence.rtf\r\nPath.1031=Licence\\lizenz.rtf\r\n"
                  u"[LANGUAGE]\r\nlan0=1041\r\nlan1=word\r\nlan2=1033\r\n"));
  CInstallerSettings s;
  ASSERT_TRUE(s.Load());
  EXPECT_EQ(s.Path, u"C:\\Setup\\qvinstaller.ini");
  EXPECT_EQ(s.ModelName, u"Printer P7410");
  EXPECT_FALSE(s.SupportUSB) << "off in any case";
  EXPECT_TRUE(s.SupportEthernet) << "only OFF turns it off";
  EXPECT_FALSE(s.SupportWireless);
  EXPECT_EQ(s.PinDummy, "12345670") << "trimmed";
  EXPECT_TRUE(s.WebPack);
  EXPECT_EQ(s.InstallSoftware, longValue) << "read whole";
  EXPECT_EQ(s.SearchTimeOut, 120) << "missing: the default, not -1000";
  // TimeCountDown is present but holds no digits, which gives 0 and not the value of a missing
  // key.
  EXPECT_EQ(s.TimeCountDown, 0) << "no number";
  // 99999999999 is beyond a 32-bit int, whose largest value is 2147483647. The result is neither a
  // wrapped number nor the 0 that text gives.
  EXPECT_EQ(s.SetTimeOut, 50) << "out of range";
  EXPECT_EQ(s.SearchUSBTimeOut, 10);
  // The count says 2 but only entry 0 is in the file. The missing entry is kept as the text NULL,
  // so the list still has as many entries as its count.
  EXPECT_EQ(s.LocationInfo, (std::vector<std::u16string>{u"USB001", u"NULL"}));
  // One pair of surrounding quotes is removed, so the doubled quotes in the file leave a single
  // pair in the value.
  EXPECT_EQ(s.UsbIds, (std::vector<std::u16string>{u"\"Quorvel Printer P7410\""}));
  // The entry "word" is no number and is dropped; the others keep the file's order.
  EXPECT_EQ(s.Languages, (std::vector<int>{1041, 1033}));
  // An ASSERT, because the next line reads element 0.
  ASSERT_EQ(s.StartupLicense.size(), 14u);
  // Language 0 marks the plain Path line, which DocumentFor falls back on when a language has no
  // line of its own.
  EXPECT_EQ(s.StartupLicense[0], (std::pair<LANGID, std::u16string>{0, u"Licence\\licence.rtf"}));
  EXPECT_EQ(DocumentFor(s.StartupLicense, 1031), u"Licence\\lizenz.rtf");
  EXPECT_EQ(DocumentFor(s.StartupLicense, 1041), u"Licence\\licence.rtf") << "the language's own, else Path";
}

TEST_F(InstallerCoreTest, AMissingFileAnEmptyListEntryOrAFaultyReadFailTheLoad) {
  CInstallerSettings missing;
  EXPECT_FALSE(missing.Load());
  // The entry is there but empty, and that fails the load. An entry whose key is missing does not,
  // as the NULL in the test above shows.
  WriteFile(u"C:\\Setup\\qvinstaller.ini", Utf16(u"[USB Prn Search]\r\nUSB_ID_NUM=1\r\nUSB_ID_0=\r\n"));
  CInstallerSettings empty;
  EXPECT_FALSE(empty.Load());
  // A value beyond what any setting holds is a reader error, not a value.
  WriteFile(u"C:\\Setup\\qvinstaller.ini",
            Utf16(u"[Setting]\r\nModelName=" + std::u16string(70000, u'y') + u"\r\n"));
  CInstallerSettings huge;
  EXPECT_FALSE(huge.Load());
  // A list's count beyond the lists a settings file holds is refused at once,
  // not read key by key (a count of 2147483647 ran the installer out of memory).
  for (const char16_t* count : {u"100000", u"2147483647"}) {
    WriteFile(u"C:\\Setup\\qvinstaller.ini",
              Utf16(std::u16string(u"[USB Prn Search]\r\nLOCATION_INFO_NUM=") + count + u"\r\nLOCATION_INFO_0=USB001\r\n"));
    // A new object for each count, so nothing from the earlier load can affect the result.
    CInstallerSettings counted;
    EXPECT_FALSE(counted.Load()) << qvplat::ToUtf8(count);
  }
}

// 24 full-width digits make 48 bytes and 25 make 50. The PIN field of WcnConnectionParams has 50
// bytes with its terminating null, so the second value does not fit. It is dropped whole rather
// than cut, and the load still succeeds.
TEST_F(InstallerCoreTest, ThePinIsBoundedInBytesOfTheAnsiCodePage) {
  // The conversion of the PIN follows the machine's code page, so this must be set before the
  // files are loaded.
  qvplat::SetMachineSetting("acp", "932");
  // Full-width digits take two bytes each in code page 932.
  const std::u16string fits(24, u'\xff11'), tooLong(25, u'\xff11');
  for (const auto& [value, kept] : {std::pair{fits, true}, std::pair{tooLong, false}}) {
    WriteFile(u"C:\\Setup\\qvinstaller.ini", Utf16(u"[Setting]\r\nPinDummy=" + value + u"\r\n"));
    CInstallerSettings s;
    ASSERT_TRUE(s.Load());
    EXPECT_EQ(s.PinDummy.size(), kept ? 48u : 0u) << value.size();
  }
  qvplat::SetMachineSetting("acp", "1252");
}

// ---- Language file and its XML layer

TEST_F(InstallerCoreTest, TheLanguageFileGivesTablesByCodeAndKey) {
  // The element lan is matched in any case, but code only in lower case. That leaves one table for
  // 1033, two for 1036 and the last one for 1031.
  WriteFile(u"C:\\Setup\\qvinstaller.xml",
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<texts>\n"
            " <LAN><code>1033</code>\n"
            "  <item><name>IDS_TITLE_APP</name><localizeString>Printer Setup</localizeString></item>\n"
            "  <item><name>ONLY_EN</name><localizeString>English only</localizeString></item>\n"
            "  <item><name>NAME_ONLY</name></item>\n"
            "  <!-- a comment --> <item><name>EMPTY</name><localizeString></localizeString></item>\n"
            " </LAN>\n"
            " <lan><Code>1031</Code><item><name>IDS_TITLE_APP</name><localizeString>X</localizeString></item></lan>\n"
            " <lan><code>1036</code><item><name>IDS_TITLE_APP</name><localizeString>Premier</localizeString></item></lan>\n"
            " <lan><code>1036</code><item><name>IDS_TITLE_APP</name><localizeString>Second</localizeString></item></lan>\n"
            " <other><code>1041</code></other>\n"
            " <lan><code>1031</code><item><name>IDS_TITLE_APP</name><localizeString>Drucker einrichten</localizeString>"
            "<name>LATER</name></item></lan>\n"
            "</texts>\n");
  LoadLanguageFile(u"C:\\Setup\\qvinstaller.xml");
  // An ASSERT, because the next line reads the first table.
  ASSERT_EQ(g_LanguageTables.size(), 4u) << "the Code table is dropped, the other element ignored";
  EXPECT_EQ(g_LanguageTables[0].items.size(), 2u) << "an item without text and one with only a name are dropped";
  EXPECT_EQ(GetTableText(1036, u"IDS_TITLE_APP"), u"Premier") << "the first table of a code";
  // The last item of the file has a second name after its text, so its text is stored under LATER
  // and not under IDS_TITLE_APP.
  EXPECT_EQ(GetTableText(1031, u"LATER"), u"Drucker einrichten") << "a later name overrides";
  EXPECT_EQ(GetTableText(1033, u"ids_title_app"), u"") << "keys keep their case";
  std::u16string text;
  // Table 1036 lacks this key and 1033 has it, so the English text is given and the call counts as
  // a success.
  EXPECT_EQ(GetLocalizedText(1036, u"ONLY_EN", 0, &text), 1);
  EXPECT_EQ(text, u"English only");
  EXPECT_EQ(GetLocalizedText(1036, u"NOWHERE", 0, &text), 0);
  // The string still held "English only" from the call before, so this shows that a failed lookup
  // empties it.
  EXPECT_EQ(text, u"");
  // The caller may pass null when it only wants to know whether the text exists.
  EXPECT_EQ(GetLocalizedText(1036, u"NOWHERE", 0, nullptr), 0);
}

TEST_F(InstallerCoreTest, ALanguageFileWithADtdOrAnExternalEntityGivesNoTexts) {
  WriteFile(u"C:\\Setup\\secret.txt", "leaked");
  WriteFile(u"C:\\Setup\\qvinstaller.xml", "<texts><lan><code>1033</code><item><name>K</name>"
                                             "<localizeString>ok</localizeString></item></lan></texts>");
  // The control run: it shows that the file's form is right, so the empty tables below come from
  // the DTD and not from some other fault.
  LoadLanguageFile(u"C:\\Setup\\qvinstaller.xml");
  ASSERT_EQ(GetTableText(1033, u"K"), u"ok") << "without a DTD the file loads";
  // The first prolog declares an entity that points at a file which exists, the second names an
  // external DTD. Both must make the loader refuse the whole file, not just leave out the entity
  // and keep "ok".
  for (const char* prolog : {"<!DOCTYPE texts [<!ENTITY x SYSTEM \"file:///C:/Setup/secret.txt\">]>",
                             "<!DOCTYPE texts SYSTEM \"texts.dtd\">"}) {
    // Removes the tables of the run before, which would otherwise hide or imitate a result.
    g_LanguageTables.clear();
    WriteFile(u"C:\\Setup\\qvinstaller.xml",
              std::string("<?xml version=\"1.0\"?>") + prolog +
                  "<texts><lan><code>1033</code><item><name>K</name><localizeString>&x;ok</localizeString></item>"
                  "</lan></texts>");
    LoadLanguageFile(u"C:\\Setup\\qvinstaller.xml");
    EXPECT_TRUE(g_LanguageTables.empty()) << prolog;
  }
}

TEST_F(InstallerCoreTest, TheXmlLayerAnswersEmptyValuesForWhatIsNotThere) {
  // The root also holds text, a comment and a processing instruction, which the child list must
  // pass over.
  WriteFile(u"C:\\Setup\\doc.xml", "<root>text<!--c--><?pi x?><a></a><b>7</b></root>");
  XmlDocument doc;
  EXPECT_EQ(doc.Open(u"C:\\Setup\\missing.xml"), 0);
  ASSERT_EQ(doc.Open(u"C:\\Setup\\doc.xml"), 1);
  EXPECT_EQ(doc.ParserVersion(), 60);
  const XmlNodeListHandle children = doc.GetRoot().GetChildren();
  ASSERT_EQ(children.GetCount(), 2) << "elements only";
  // Index 2 is one past the end. Like a negative index, it gives an empty handle and no error.
  EXPECT_TRUE(children.GetItem(2).Empty());
  EXPECT_TRUE(children.GetItem(-1).Empty());
  const XmlNodeHandle a = children.GetItem(0);
  // Must come before the next call, since GetValueInt writes its default into an empty element and
  // so changes the document.
  EXPECT_EQ(a.GetValue(), u"") << "no default: nothing written";
  EXPECT_EQ(a.GetValueInt(0), 0);
  EXPECT_EQ(a.GetValue(), u"0") << "the default written into the element";
  // The element has a value, so the default of 3 is not used.
  EXPECT_EQ(children.GetItem(1).GetValueInt(3), 7);
  const XmlNodeHandle none;
  EXPECT_EQ(none.GetName(), u"");
  // -1 means there is no node at all, which keeps this apart from a node with 0 children.
  EXPECT_EQ(none.GetChildren().GetCount(), -1);
  // Starts with some text so that the check below can tell an emptied string from an untouched
  // one.
  std::u16string text = u"x";
  EXPECT_EQ(none.GetText(text), 0);
  EXPECT_EQ(text, u"");
}

TEST(UiLanguage, LanguagesNormaliseToTheOnesTheInstallerKnows) {
  // A LANGID holds the language in its low ten bits and the region above them. British English
  // 2057 (0x0809) becomes 1033 (0x0409), and Swiss German 2055 becomes 1031. The Chinese regions
  // split into 1028 and 2052. The made-up Chinese region 9 and the code 1118 come back unchanged.
  const struct {
    LANGID in, out;
  } cases[] = {{2057, 1033}, {1028, 1028}, {3076, 1028}, {4100, 2052}, {2052, 2052}, {2055, 1031},
               {5124, 1028}, {1049, 1049}, {0x0404 | (9 << 10), 0x0404 | (9 << 10)}, {1118, 1118}};
  for (const auto& c : cases) EXPECT_EQ(NormalizeLangID(c.in), c.out) << c.in;
}

// ---- System services

TEST_F(InstallerCoreTest, TheSystemCodeFollowsTheVersion) {
  // From 6.2 on the versions share the code 255; the older ones each have their own.
  const struct {
    const char* version;
    BYTE code;
  } cases[] = {{"6.1.7601", 20}, {"6.0.6002", 18}, {"6.2.9200", 255}, {"6.3.9600", 255},
               {"10.0.19045", 255}, {"5.1.2600", 16}, {"4.0.1381", 12}};
  for (const auto& c : cases) {
    // The version changes within one process, so GetOsCode has to read it at each call; a value
    // kept from the first call would fail the second case.
    qvplat::SetMachineSetting("winver", c.version);
    EXPECT_EQ(GetOsCode(), c.code) << c.version;
  }
}

TEST_F(InstallerCoreTest, OneInstallerRunsAtATimeAndOthersMayOnlyWaitOnItsMutex) {
  // Sets a version that GetOsCode has a code for, since the mutex is refused when the system is
  // unknown.
  qvplat::SetMachineSetting("winver", "6.1.7601");
  EXPECT_EQ(CreateSingleInstanceMutex(0, kMutexName), nullptr) << "an unknown system";
  // The handle stays open to the end of the test, because a named mutex exists only while some
  // handle to it is open.
  HANDLE held = CreateSingleInstanceMutex(GetOsCode(), kMutexName);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(CreateSingleInstanceMutex(GetOsCode(), kMutexName), nullptr) << "a second copy";
  {
    // The other account applies to this block only; the release below runs as the first account
    // again.
    qvplat::RunAs other(u"another-user");
    EXPECT_EQ(CreateSingleInstanceMutex(GetOsCode(), kMutexName), nullptr) << "another account";
    // SYNCHRONIZE lets a program wait on the mutex and no more. Asking for full access from the
    // same account must fail, as the last check of this block shows.
    HANDLE waitOnly = OpenMutexW(SYNCHRONIZE, FALSE, u"Global\\QVINST_WIRELESS_WAKEUP_2012");
    EXPECT_NE(waitOnly, nullptr) << "everyone may see that it runs";
    if (waitOnly) CloseHandle(waitOnly);
    EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, u"Global\\QVINST_WIRELESS_WAKEUP_2012"), nullptr);
  }
  ReleaseMutex(held);
  CloseHandle(held);
}

TEST_F(InstallerCoreTest, APrinterNameTakenAsNameOrShareGetsTheCopyWordAndANumber) {
  // The queues below name this driver, so it is added first.
  qvtest::AddStandInDriver(u"QV P7410");
  auto add = [](const std::u16string& name, const std::u16string& share) {
    qvtest::AddClosedStandInQueue(name, u"LPT1:", u"QV P7410", share);
  };
  // Three names are taken: Office, its first copy, and P7410, which is only the share name of
  // Queue.
  add(u"Office", u"");
  add(u"Office (Copy 1)", u"");
  add(u"Queue", u"P7410");
  std::u16string name;
  EXPECT_TRUE(MakeUniquePrinterName(u"Lab", &name, u"Copy ", false));
  EXPECT_EQ(name, u"Lab");
  // With the last argument false a taken name is simply refused; with true a number is sought.
  EXPECT_FALSE(MakeUniquePrinterName(u"Office", &name, u"Copy ", false));
  EXPECT_TRUE(MakeUniquePrinterName(u"Office", &name, u"Copy ", true));
  // Copy 1 exists already, so the search moves on to 2.
  EXPECT_EQ(name, u"Office (Copy 2)");
  EXPECT_TRUE(MakeUniquePrinterName(u"P7410", &name, u"Copy ", true));
  EXPECT_EQ(name, u"P7410 (Copy 1)") << "a share of that name takes it";
  // An empty name is refused even when numbering is allowed.
  EXPECT_FALSE(MakeUniquePrinterName(u"", &name, u"Copy ", true));
}

// ---- Program launch

class LaunchTest : public InstallerCoreTest {
 protected:
  void SetUp() override {
    // The base comes first: it sets up the machine and creates C:\Setup, in which the next folder
    // is made.
    InstallerCoreTest::SetUp();
    CreateDirectoryW(u"C:\\Setup\\Programs", nullptr);
    // The recorder takes the place of the installation program and writes down the arguments it
    // receives, so the tests check what a started program sees and not just the command line that
    // was built.
    ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Setup\\Programs\\install.exe", "qvinstaller_argv_recorder"));
  }
  static std::vector<std::vector<std::string>> Runs(size_t count) { return qvinst_test::StandInRuns(count); }
  static std::vector<std::string> Args(const std::vector<std::string>& run) { return qvinst_test::ArgsOf(run); }
};

TEST_F(LaunchTest, ThePlaceholdersArriveAsTheArgumentsTheirValuesAre) {
  // The recorder splits its command line by the usual Windows rules, so quotes and a trailing
  // backslash in a printer name must be escaped to arrive whole. An SSID is sent as one # group
  // per character: é is #e9, its character code, not its two UTF-8 bytes. A value that looks like
  // a placeholder is not replaced again, and 3082 (0x0c0a) converts to 0x040a.
  struct Case {
    const char* name;
    int language;
    std::u16string ssid, printer, mac;
    std::u16string parameters;
    std::vector<std::string> args;  // after argument 0
  } cases[] = {
      {"language and converted language", 3082, u"", u"", u"", u"/lang:%LangID% /cvn:%CvnLangID% /mode:%Mode%",
       {"/lang:3082", "/cvn:0x040a", "/mode:Lot4_On"}},
      {"a placeholder twice", 1033, u"", u"", u"", u"%LangID% %LangID%", {"1033", "1033"}},
      {"an empty SSID keeps its placeholder", 1033, u"", u"", u"", u"/ssid:%SSID%", {"/ssid:%SSID%"}},
      {"the SSID as groups", 1033, u"Caf\u00e9 Net", u"", u"", u"/ssid:%SSID%", {"/ssid:#43#61#66#e9#20#4e#65#74"}},
      {"a name with blanks, quotes and backslashes", 1033, u"", u"My \"Office\" P7410\\", u"",
       u"/name %PrinterName% /next", {"/name", "My \"Office\" P7410\\", "/next"}},
      {"a name inside the template's quotes", 1033, u"", u"Say \"hi\" C:\\", u"", u"\"/name=%PrinterName%\" x",
       {"/name=Say \"hi\" C:\\", "x"}},
      {"a MAC address", 1033, u"", u"", u"0080921a2b3c", u"/mac:%MacAddress%", {"/mac:0080921a2b3c"}},
      {"anything else in place of a MAC", 1033, u"", u"", u"00 80 \"x", u"/mac:%MacAddress% /end", {"/mac:", "/end"}},
      {"a value naming a placeholder stays a value", 1033, u"", u"%MacAddress%", u"0080921a2b3c",
       u"%PrinterName%", {"%MacAddress%"}},
  };
  // The recorder appends to one file, so after the nth launch n blocks are expected and the last
  // belongs to the current case.
  size_t runs = 0;
  for (const Case& c : cases) {
    // Each case sets all four values, so none is left over from the case before.
    g_InstallState.LangID = c.language;
    g_InstallState.SSID = c.ssid;
    g_InstallState.PrinterName = c.printer;
    g_InstallState.MacAddress = c.mac;
    LaunchConfiguredProgram(u"Programs\\install.exe", c.parameters);
    const auto all = Runs(++runs);
    ASSERT_EQ(all.size(), runs) << c.name;
    std::vector<std::string> args = Args(all.back());
    ASSERT_FALSE(args.empty()) << c.name;
    EXPECT_EQ(args.front(), "C:\\Setup\\Programs\\install.exe") << c.name;
    // Argument 0 is the program itself, and the expected lists start after it.
    args.erase(args.begin());
    EXPECT_EQ(args, c.args) << c.name;
  }
}

TEST_F(LaunchTest, ProgramsAndDocumentsAreTakenInTheInstallersFolderNeverTheCurrentOne) {
  CreateDirectoryW(u"C:\\Elsewhere", nullptr);
  CreateDirectoryW(u"C:\\Elsewhere\\Programs", nullptr);
  // The same program is placed under the same relative path in the other folder. A launch that
  // followed the current directory would work too, and only argument 0 would give it away.
  ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Elsewhere\\Programs\\install.exe", "qvinstaller_argv_recorder"));
  WriteFile(u"C:\\Elsewhere\\guide.pdf", "%PDF");
  ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\Elsewhere"));
  LaunchConfiguredProgram(u"Programs\\install.exe", u"");
  const auto runs = Runs(1);
  ASSERT_EQ(runs.size(), 1u);
  // Comparing the whole list also shows that empty parameters add no argument.
  EXPECT_EQ(Args(runs[0]), std::vector<std::string>{"C:\\Setup\\Programs\\install.exe"});
  // An empty path must start nothing. The launch after it acts as a marker: two runs in all, with
  // /after as the second, prove that no run came in between.
  LaunchConfiguredProgram(u"", u"/x");
  LaunchConfiguredProgram(u"Programs\\install.exe", u"/after");
  const auto later = Runs(2);
  ASSERT_EQ(later.size(), 2u);
  EXPECT_EQ(Args(later[1]).back(), "/after") << "no path, no start";

  qvplat::ClearRecordedShellCalls();
  // At this point guide.pdf exists only in the current directory, so no recorded call may mention
  // that folder.
  OpenDocument(u"guide.pdf");
  for (const auto& call : qvplat::RecordedShellCalls())
    for (const auto& arg : call.args) EXPECT_EQ(arg.find(u"Elsewhere"), std::u16string::npos);
  // With the document in the installer's folder, the same relative name must now open it by its
  // full path.
  WriteFile(u"C:\\Setup\\guide.pdf", "%PDF");
  OpenDocument(u"guide.pdf");
  bool opened = false;
  for (const auto& call : qvplat::RecordedShellCalls())
    for (const auto& arg : call.args) opened = opened || arg == u"C:\\Setup\\guide.pdf";
  EXPECT_TRUE(opened);
  // Drops the earlier calls so that the search below sees only those of the absolute path.
  qvplat::ClearRecordedShellCalls();
  OpenDocument(u"C:\\Elsewhere\\guide.pdf");
  opened = false;
  for (const auto& call : qvplat::RecordedShellCalls())
    for (const auto& arg : call.args) opened = opened || arg == u"C:\\Elsewhere\\guide.pdf";
  EXPECT_TRUE(opened) << "an absolute path as it is";
  // The current directory belongs to the whole process, so it is moved out of the test's folder.
  SetCurrentDirectoryW(u"C:\\");

  // Run by hand from the build's folder, the program has a host path.
  SetInstallerFolder(u"");
  // The link /proc/self/exe gives the running program's path. parent_path leaves off the final
  // slash, which InstallerFolder includes.
  const std::string own = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/";
  EXPECT_EQ(InstallerFolder(), qvplat::FromUtf8(own));
  EXPECT_EQ(InInstallerFolder(u".\\Setup\\install.exe"), qvplat::FromUtf8(own + "Setup/install.exe"));
  // Given without a final slash, to show that one is put between the folder and the name.
  SetInstallerFolder(u"/opt/setup");
  EXPECT_EQ(InInstallerFolder(u"Manual\\guide.html"), u"/opt/setup/Manual/guide.html");
}

}  // namespace
