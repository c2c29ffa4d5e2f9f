// The shared install routines: the system's classification on the machines
// the libraries meet, the INF and path rules, the copies of compressed media
// with their version rule and restart replacement, and the port blocks with
// the spooler stopped while they are written.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PrinterSim.h"
#include "compressed_media.h"
#include "dpu_monitor.h"
#include "fresh_machine.h"
#include "stand_in_queue.h"
#include "qvinst/ChildProcess.h"
#include "qvinst/InfFiles.h"
#include "qvinst/Ports.h"
#include "qvinst/Services.h"
#include "qvinst/SystemKind.h"
#include "qvplat/files.h"
#include "qvplat/machine.h"
#include "qvplat/wow64.h"
#include "windows.h"
#include "win/wincrypt.h"
#include "win/winspool.h"
#include "win/winspool_print.h"
#include "win/winsvc.h"

namespace fs = std::filesystem;

namespace {

// Missing parent folders are made first, and an existing file is replaced whole. Binary mode keeps
// the \r\n of the INF and INI texts as written, so the byte counts and line ends the tests rely on
// stay exact.
void PutText(const std::u16string& winPath, const std::string& text) {
  bool ok = false;
  const fs::path host = qvplat::ToHostPathForWriting(winPath, &ok);
  fs::create_directories(host.parent_path());
  std::ofstream(host, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty text, so a comparison with non-empty content also
// proves that the file is there.
std::string ReadBack(const std::string& winPath) {
  std::ifstream in(qvplat::ToHostPath(qvplat::FromUtf8(winPath)), std::ios::binary);
  // The extra parentheses around the first iterator keep this an expression; in a declaration
  // without them the same text would be read as a function.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Two different texts report failure: "(no key)" when the key does not open, "(none)" when the
// value cannot be read. An existing but empty value gives "", which the port tests need to tell
// from a missing one.
std::string RegString(const char* path, const char* name) {
  char text[MAX_PATH] = {};
  // One byte of the zeroed buffer is held back, so the text ends in a zero even if the value was
  // stored without its terminator.
  DWORD size = sizeof text - 1;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return "(no key)";
  const LONG rc = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? std::string(text) : "(none)";
}

DWORD RegDword(const char* path, const char* name) {
  // The preset 0xFFFFFFFF is the answer for a missing key or value; the query's own result is not
  // looked at, since a missing value leaves the preset in place.
  DWORD value = 0xFFFFFFFF, size = 4;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return value;
  RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return value;
}

// Gives the SERVICE_* state, or 0, which is none of them, when the service cannot be opened or
// queried. A comparison with SERVICE_STOPPED therefore fails for a service that does not exist.
DWORD ServiceState(const char* name) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
  SC_HANDLE service = OpenServiceA(manager, name, SERVICE_QUERY_STATUS);
  SERVICE_STATUS status{};
  if (!service || !QueryServiceStatus(service, &status)) status.dwCurrentState = 0;
  if (service) CloseServiceHandle(service);
  CloseServiceHandle(manager);
  return status.dwCurrentState;
}

// The port a queue prints to; empty when there is no such queue.
std::string PortOfQueue(const std::string& queue) {
  // OpenPrinterA takes a pointer to writable characters, so the name is copied into a buffer of
  // its own, with its terminator added by hand.
  std::vector<char> name(queue.begin(), queue.end());
  name.push_back('\0');
  HANDLE h = nullptr;
  if (!OpenPrinterA(name.data(), &h, nullptr)) return {};
  DWORD needed = 0;
  // The first call has no buffer and only asks for the size; the second one fills a buffer of that
  // size.
  GetPrinterA(h, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed ? needed : 1);
  // The port name in the printer record points into the info buffer, so it is copied to a string
  // that outlives that buffer.
  std::string port;
  if (needed && GetPrinterA(h, 2, info.data(), needed, &needed))
    port = reinterpret_cast<PRINTER_INFO_2A*>(info.data())->pPortName;
  ClosePrinter(h);
  return port;
}

// A DPU port as its monitor keeps it: the address under its name, and its
// own key.
void PutDpuPortKeys(const std::string& name, const std::string& address) {
  // The asserts here end only this helper, not the test that calls it, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE. Calling it for a port that exists writes the address again and opens
  // the existing key.
  const std::string ports = "System\\CurrentControlSet\\Control\\Print\\Monitors\\QV TCP/IP DPU Port\\Ports";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, ports.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size of a REG_SZ value counts its terminating zero, hence the added 1.
  RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(address.c_str()),
                 static_cast<DWORD>(address.size() + 1));
  RegCloseKey(key);
  HKEY sub = nullptr;
  // The port's own key is made without values; a test that wants other than the default settings
  // writes them there afterwards.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (ports + "\\" + name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &sub, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(sub);
}

class InstallRoutines : public qvtest::FreshMachine {
 protected:
  // Turns the WOW64 setting off again before the base class takes the machine down. Doing it here
  // covers a test that ended early on a failed assertion, so the setting cannot leak into the next
  // test.
  void TearDown() override {
    qvplat::SetWow64Self(false);
    FreshMachine::TearDown();
  }
};

// Sets up one machine after another and follows the chain the libraries use: system code, then
// environment kind from that code, then the models section from both.
TEST_F(InstallRoutines, EachSystemGetsItsCodeEnvironmentAndModelsSection) {
  // The first six fields describe the machine; code, kind and section are the answers expected for
  // it.
  struct Case {
    const char *winver, *platform, *processor;
    int productType, suite;
    bool wow64;
    int code, kind;
    const char* section;  // of the list Printers, NTx86, NTx86.6, NTamd64, NTamd64.6
  };
  // The build's high word decides in the 4.10 rows: 73009326 is 1114 * 65536 + 2222, so it holds
  // 0x045A (1114) there and gets code 3, while build 1114 has the same number in the low word and
  // stays at code 2. Other neighbours differ in one input, such as 5.2 on x64 with product type 1
  // or 3, giving 102 or 103. The last row is a system without a code: 0, kind 128 and the section
  // text "NULL".
  const Case cases[] = {
      {"4.0.950", "9x", "x86", 1, 0, false, 1, 0, "Printers"},
      {"4.10.2222", "9x", "x86", 1, 0, false, 2, 0, "Printers"},
      {"4.10.1114", "9x", "x86", 1, 0, false, 2, 0, "Printers"},
      // Windows Me as some of it reports itself: 4.10 with 0x045A in the
      // build number's high word.
      {"4.10.73009326", "9x", "x86", 1, 0, false, 3, 0, "Printers"},
      {"4.90.3000", "9x", "x86", 1, 0, false, 3, 0, "Printers"},
      {"4.0.1381", "nt", "x86", 1, 0, false, 12, 2, "Printers"},
      {"5.0.2195", "nt", "x86", 1, 0, false, 13, 3, "Printers"},
      {"5.0.2195", "nt", "x86", 3, 0, false, 14, 3, "Printers"},
      {"5.1.2600", "nt", "x86", 1, 0x0200, false, 15, 3, "Printers.NTx86"},
      {"5.1.2600", "nt", "x86", 1, 0, false, 16, 3, "Printers.NTx86"},
      {"5.2.3790", "nt", "x86", 1, 0, false, 17, 3, "Printers.NTx86"},
      {"5.2.3790", "nt", "x64", 1, 0, true, 102, 6, "Printers.NTamd64"},
      {"5.2.3790", "nt", "x64", 3, 0, true, 103, 6, "Printers.NTamd64"},
      {"6.0.6002", "nt", "x86", 1, 0, false, 19, 3, "Printers.NTx86.6"},
      {"6.0.6002", "nt", "x86", 3, 0, false, 18, 3, "Printers.NTx86.6"},
      {"6.0.6002", "nt", "x64", 1, 0, true, 107, 6, "Printers.NTamd64.6"},
      {"6.0.6002", "nt", "x64", 3, 0, true, 108, 6, "Printers.NTamd64.6"},
      {"6.1.7601", "nt", "x86", 1, 0, false, 20, 3, "Printers.NTx86.6"},
      {"6.1.7601", "nt", "x64", 1, 0, true, 111, 6, "Printers.NTamd64.6"},
      {"6.2.9200", "nt", "x64", 3, 0, true, 116, 6, "Printers.NTamd64.6"},
      {"10.0.19041", "nt", "x64", 1, 0, true, 0, 128, "NULL"},
  };
  // The full choice is offered to each machine, so the result shows the preference: 6.0 on x86
  // takes Printers.NTx86.6 over Printers.NTx86, while 5.2 takes the plain NTx86 one and 5.0 the
  // undecorated base.
  const std::vector<std::string> entries = {"Printers", "Printers.NTx86", "Printers.NTx86.6", "Printers.NTamd64",
                                            "Printers.NTamd64.6"};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.winver) + " " + c.processor + " type " + std::to_string(c.productType));
    // The five settings are written for each row, so nothing of the machine before carries over.
    qvplat::SetMachineSetting("winver", c.winver);
    qvplat::SetMachineSetting("platform", c.platform);
    qvplat::SetMachineSetting("processor", c.processor);
    qvplat::SetMachineSetting("producttype", std::to_string(c.productType));
    qvplat::SetMachineSetting("suitemask", std::to_string(c.suite));
    // The WOW64 setting for this process has not been turned on yet, and still the x64 rows expect
    // true: the answer follows the machine's processor.
    EXPECT_EQ(qvinst::IsWow64(), c.wow64);
    const int code = qvinst::GetOsCode();
    EXPECT_EQ(code, c.code);
    // The kind is worked out from the code just returned, not from the table's, so a wrong code
    // can show up in the two checks that follow as well.
    const int kind = qvinst::GetEnvironmentKind(code);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(qvinst::SelectModelsSection(entries, code, kind), c.section);
  }
  // A 32-bit program under WOW64 sees what the 64-bit build sees.
  qvplat::SetMachineSetting("winver", "6.1.7601");
  // Platform, processor and product type are still those of the last row (nt, x64, 1), so with
  // version 6.1.7601 this is the machine of the table's 111 row.
  qvplat::SetWow64Self(true);
  EXPECT_EQ(qvinst::GetOsCode(), 111);

  // A base-only manufacturer line: the base on 32-bit systems, "NULL" on 64-bit ones.
  EXPECT_EQ(qvinst::SelectModelsSection({"Printers"}, 20, 3), "Printers");
  EXPECT_EQ(qvinst::SelectModelsSection({"Printers"}, 111, 6), "NULL");
  // The kind, not the code, picks the architecture: code 102 alone belongs to kind 6, but asked
  // with kind 3 it yields the x86 section.
  EXPECT_EQ(qvinst::SelectModelsSection({"Printers", "Printers.NTx86"}, 102, 3), "Printers.NTx86")
      << "the 32-bit additional driver of a 64-bit 5.2 system";
  // With no entries at all the answer is an empty text, which differs from the "NULL" given when
  // entries exist but none fits.
  EXPECT_EQ(qvinst::SelectModelsSection({}, 20, 3), "");

  const std::string native = "C:\\Windows\\System32\\spool\\drivers\\x64";
  // The last part of the system's own driver folder is replaced by the folder of the wanted kind.
  // Kind 3 adds the subfolder 3. Kind 2 adds subfolder 2 only when the last argument is false;
  // with true it stays at W32X86. Kind 0 leads to WIN40, and the unknown kind 128 has no folder,
  // so the text is empty.
  EXPECT_EQ(qvinst::ForeignDriverFolder(native, 3, true), "C:\\Windows\\System32\\spool\\drivers\\W32X86\\3");
  EXPECT_EQ(qvinst::ForeignDriverFolder(native, 2, true), "C:\\Windows\\System32\\spool\\drivers\\W32X86");
  EXPECT_EQ(qvinst::ForeignDriverFolder("C:\\W\\spool\\drivers\\W32X86", 2, false), "C:\\W\\spool\\drivers\\W32X86\\2");
  EXPECT_EQ(qvinst::ForeignDriverFolder("C:\\W\\spool\\drivers\\W32X86", 0, false), "C:\\W\\spool\\drivers\\WIN40");
  EXPECT_EQ(qvinst::ForeignDriverFolder(native, 128, true), "");
}

// Small INF with the forms the readers must cope with: %names% resolved through [Strings], blanks
// around the decorations, a comment after a semicolon, a CopyFiles line mixing an @file with a
// section name, and NO_DATA, an install section that has a DataFile but no DataSection. The
// manufacturer line promises NTx86, though no [Maker.NTx86] section exists until the test adds it.
constexpr const char kInf[] =
    "[Version]\r\n"
    "Signature=\"$Windows NT$\"\r\n"
    "Provider=%Maker%\r\n"
    "[Manufacturer]\r\n"
    "%Maker%=Maker, NTamd64 , NTx86\r\n"
    "[Maker.NTamd64]\r\n"
    "\"QV P7410\" = P7410_INSTALL, USBPRINT\\QVP7410 ; the model\r\n"
    "[P7410_INSTALL]\r\n"
    "CopyFiles=@P7410.gpd,P7410_FILES\r\n"
    "DataSection=P7410_DATA\r\n"
    "DataFile=P7410.gpd\r\n"
    "LanguageMonitor=%Monitor%\r\n"
    "[NO_DATA]\r\n"
    "DataFile=x.gpd\r\n"
    "[P7410_DATA]\r\n"
    "DriverFile=kzrender.dll\r\n"
    "ConfigFile=kzdrvui.dll\r\n"
    "[P7410_FILES]\r\n"
    "kzrender.dll\r\n"
    "P7410.dxd\r\n"
    "[OEM URLS]\r\n"
    "%Maker%=\"http://www.quorvel.example/\"\r\n"
    "[Strings]\r\n"
    "Maker=\"Quorvel\"\r\n"
    "Monitor=\"QV Language Monitor,qvlangmon.dll\"\r\n";

// Follows the INF from manufacturer to models section, to install section, to data section, each
// step using the name the step before returned.
TEST_F(InstallRoutines, AnInfIsReadByTheProfileRules) {
  PutText(u"C:\\Media\\p7410.inf", kInf);
  const std::string inf = "C:\\Media\\p7410.inf";
  EXPECT_EQ(qvinst::GetInfManufacturer(inf), "Quorvel");
  // The base name comes first, then base plus decoration with the blanks trimmed. Maker.NTx86 is
  // listed although its section is absent: the list comes from the manufacturer line alone.
  EXPECT_EQ(qvinst::GetModelsEntries(inf), (std::vector<std::string>{"Maker", "Maker.NTamd64", "Maker.NTx86"}));
  // Code 111 prefers an NTamd64.6 section, as the classification table shows; this INF offers
  // none, so the plain NTamd64 one is taken.
  const std::string models = qvinst::GetModelsSection(inf, 111, 6);
  EXPECT_EQ(models, "Maker.NTamd64");
  EXPECT_EQ(qvinst::GetInstallSection(inf, models, "QV P7410"), "P7410_INSTALL");
  qvinst::DriverSetupInfo info;
  // The fields come from different places: DataFile from P7410_INSTALL itself, DriverFile and
  // ConfigFile from the P7410_DATA section it names, and the monitor's name and file from the
  // %Monitor% string, cut at its comma.
  ASSERT_TRUE(qvinst::ReadDriverSetupInfo(inf, models, "QV P7410", &info));
  EXPECT_EQ(info.driverFile, "kzrender.dll");
  EXPECT_EQ(info.dataFile, "P7410.gpd");
  EXPECT_EQ(info.configFile, "kzdrvui.dll");
  EXPECT_EQ(info.monitorName, "QV Language Monitor");
  EXPECT_EQ(info.monitorFile, "qvlangmon.dll");
  // The order is that of the CopyFiles line: @P7410.gpd names one file directly, while P7410_FILES
  // is replaced by the two lines of that section.
  EXPECT_EQ(qvinst::ReadCopyFiles(inf, "P7410_INSTALL"),
            (std::vector<std::string>{"P7410.gpd", "kzrender.dll", "P7410.dxd"}));
  // The lookup uses the resolved manufacturer name: the key is written %Maker% in [OEM URLS], yet
  // "Quorvel" finds it. An unknown manufacturer gives an empty text.
  EXPECT_EQ(qvinst::ReadOemUrl("Quorvel", inf), "http://www.quorvel.example/");
  EXPECT_EQ(qvinst::ReadOemUrl("Other", inf), "");
  // A model that the section does not list makes the call fail.
  EXPECT_FALSE(qvinst::ReadDriverSetupInfo(inf, models, "QV P9999", &info));
  // An install section without a data section is no driver.
  PutText(u"C:\\Media\\p7410.inf", std::string(kInf) + "[Maker.NTx86]\r\n\"QV Old\" = NO_DATA\r\n");
  EXPECT_FALSE(qvinst::ReadDriverSetupInfo(inf, "Maker.NTx86", "QV Old", &info));

  EXPECT_EQ(qvinst::SplitList("PCL,FAX,,HB"), (std::vector<std::string>{"PCL", "FAX"})) << "an empty item ends it";
  // With true as second argument the blanks around the items are dropped.
  EXPECT_EQ(qvinst::SplitList(" a , b ", true), (std::vector<std::string>{"a", "b"}));
}

TEST_F(InstallRoutines, PathsAndVersionsFollowTheirRules) {
  struct Join {
    const char *base, *relative, *joined;
  };
  // Each ".." takes one folder off the base, so two of them lead from C:\\Media\\Drivers back to
  // C:\\, and "." changes nothing. A separator at the end of the base is not doubled, and one at
  // the start of the relative part does not go back to the drive's root.
  for (const Join& j : {Join{"C:\\Media\\Drivers", "..\\..\\INF\\x.inf", "C:\\INF\\x.inf"}, Join{"C:\\", "x", "C:\\x"},
                        Join{"C:\\Media\\", ".\\x64\\p.inf", "C:\\Media\\x64\\p.inf"},
                        Join{"C:\\Media", "\\x64", "C:\\Media\\x64"}})
    EXPECT_EQ(qvinst::JoinPath(j.base, j.relative), j.joined) << j.base << " + " << j.relative;
  // A second path with its own drive is taken as it stands and the base is ignored.
  EXPECT_EQ(qvinst::JoinRelativePath("C:\\Media", "D:\\Other\\x.inf"), "D:\\Other\\x.inf");
  EXPECT_EQ(qvinst::JoinRelativePath("C:\\Media\\Model", "..\\x64"), "C:\\Media\\x64");

  struct Compare {
    const char *a, *b;
    int result;
  };
  for (const Compare& c : {Compare{"1.2", "1.2.0.1", -1}, Compare{"2.0", "10.0", -1}, Compare{"1,2,3", "1.2.3", 0},
                           Compare{"3.1.0.0", "3.0.9.9", 1}, Compare{"A", "a", 0}})
    EXPECT_EQ(qvinst::CompareVersionText(c.a, c.b), c.result) << c.a << " / " << c.b;

  PutText(u"C:\\Media\\x.dll", "x");
  EXPECT_TRUE(qvinst::FileExists("C:\\Media\\x.dll"));
  EXPECT_FALSE(qvinst::FileExists("C:\\Media\\*.dll")) << "no wildcard matches";
  // A folder is no file; the path of 303 characters in the next check is longer than MAX_PATH and
  // also answers false.
  EXPECT_FALSE(qvinst::FileExists("C:\\Media"));
  EXPECT_FALSE(qvinst::FileExists("C:\\" + std::string(300, 'a')));
  // The last character of the extension becomes an underscore, the usual naming of compressed
  // installation files.
  EXPECT_EQ(qvinst::CompressedName("x.dll"), "x.dl_");
  // A share path counts as valid. A path with a component made only of blanks, or one without a
  // drive or server, does not.
  EXPECT_TRUE(qvinst::IsValidPath("\\\\server\\share"));
  EXPECT_FALSE(qvinst::IsValidPath("C:\\a\\   \\b"));
  EXPECT_FALSE(qvinst::IsValidPath("relative\\x"));
  ASSERT_TRUE(qvinst::CreateFolderTree("C:\\Program Files\\Quorvel\\P7410"));
  EXPECT_TRUE(qvinst::FolderExists("C:\\Program Files\\Quorvel\\P7410"));
  EXPECT_TRUE(qvinst::FolderExists("D:\\")) << "a drive root counts as there";
  // A file standing in the way fails the call both as the last folder and as one in the middle,
  // and the file itself keeps its content, as the last check shows.
  EXPECT_FALSE(qvinst::CreateFolderTree("C:\\Media\\x.dll")) << "a file of the name is no folder";
  EXPECT_FALSE(qvinst::CreateFolderTree("C:\\Media\\x.dll\\Disk"));
  EXPECT_EQ(ReadBack("C:\\Media\\x.dll"), "x");
}

TEST_F(InstallRoutines, CompressedMediaAreCopiedByTheExpandToolOrLz32AndNewerFilesWin) {
  const std::string content(30000, 'q');
  // The helper returns an empty text on success, so comparing with "" prints its error text when
  // it fails.
  ASSERT_EQ(qvtest::PutCompressed(u"C:\\Media\\P7410.gpd", content), "");
  PutText(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\P7410.gpd", "older");
  // Both ways to expand must give the same results and the same failures, so the whole round is
  // run for each.
  for (auto expander : {qvinst::Expander::kExpandTool, qvinst::Expander::kLz32}) {
    const std::string out = "C:\\Out\\P7410.gpd";
    // In the second round the folder exists already and this call fails; the result is ignored for
    // that reason.
    CreateDirectoryA("C:\\Out", nullptr);
    ASSERT_TRUE(qvinst::CopyCompressedFile("C:\\Media\\P7410.gpd", out, expander));
    EXPECT_EQ(ReadBack(out), content);
    // The result is the path of the file written. The target exists from the copy above, so this
    // also shows that an existing file is overwritten.
    EXPECT_EQ(qvinst::DecompressToFolder("C:\\Media", "C:\\Out", "P7410.gpd", expander), out);
    // An empty target folder lets the routine choose a temporary place; the returned path is how
    // the caller learns where the file went.
    const std::string temp = qvinst::DecompressToFolder("C:\\Media", "", "P7410.gpd", expander);
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(ReadBack(temp), content);
    EXPECT_FALSE(qvinst::CopyCompressedFile("C:\\Media\\none.gpd", out, expander));
    // Failure is reported here as an empty path, where CopyCompressedFile returns false.
    EXPECT_TRUE(qvinst::DecompressToFolder("C:\\Media", "", "none.gpd", expander).empty());
  }
  // A source path holding a quote never reaches the expand tool's line.
  EXPECT_FALSE(qvinst::CopyCompressedFile("C:\\Media\\a\" /x.gpd", "C:\\Out\\x", qvinst::Expander::kExpandTool));

  // Without version resources, the later file wins.
  qvinst::DriverSetupInfo info;
  bool copy = false;
  FILETIME later{};
  SYSTEMTIME now{};
  GetSystemTime(&now);
  SystemTimeToFileTime(&now, &later);
  // The installed file was written moments ago, about when the media were, so its date is set back
  // to make the order certain.
  HANDLE h = CreateFileA("C:\\Windows\\System32\\spool\\drivers\\x64\\3\\P7410.gpd", GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  FILETIME old{};
  // One step of the high half is 2^32 units of 100 ns, about 429.5 seconds, so 100 steps are
  // nearly 12 hours. The low half stays 0, which only moves the date a little further back.
  old.dwHighDateTime = later.dwHighDateTime - 100;
  SetFileTime(h, nullptr, nullptr, &old);
  CloseHandle(h);
  // The return value says whether the comparison could be made; the decision itself comes back in
  // copy.
  ASSERT_TRUE(qvinst::IsSourceNewer("C:\\Media", "C:\\Windows\\System32\\spool\\drivers\\x64", "P7410.gpd", false, info,
                                    6, qvinst::Expander::kExpandTool, &copy));
  EXPECT_TRUE(copy);
  ASSERT_TRUE(qvinst::IsSourceNewer("C:\\Media", "C:\\Windows\\System32\\spool\\drivers\\x64", "absent.gpd", false,
                                    info, 6, qvinst::Expander::kExpandTool, &copy));
  EXPECT_TRUE(copy) << "a missing destination is copied";
}

// Covers both ways of replacing at a restart, the NT list of pending renames and the 9x way, with
// one restart carrying out the two.
TEST_F(InstallRoutines, AFileInUseIsReplacedAtTheNextStart) {
  ASSERT_EQ(qvtest::PutCompressed(u"C:\\Media\\QvDPUmon.dll", "the new monitor module"), "");
  PutText(u"C:\\Windows\\System32\\QvDPUmon.dll", "the old monitor module");
  ASSERT_TRUE(qvinst::ReplaceAtRestartNt("C:\\Media", "C:\\Windows\\System32", "QvDPUmon.dll",
                                         qvinst::Expander::kExpandTool));
  std::vector<std::string> pending;
  ASSERT_TRUE(qvinst::ReadPendingRenames(&pending));
  // The list holds pairs of source and target, and an empty target means delete the source. Four
  // entries are therefore two operations: the first pair removes the installed module, which
  // clears the name for the second.
  ASSERT_EQ(pending.size(), 4u);
  EXPECT_EQ(pending[0], "\\??\\C:\\Windows\\System32\\QvDPUmon.dll");
  EXPECT_EQ(pending[1], "");
  EXPECT_EQ(ReadBack("C:\\Windows\\System32\\QvDPUmon.dll"), "the old monitor module") << "nothing moves before the restart";

  PutText(u"C:\\Windows\\System32\\QvDPUmon.hlp", "the old monitor help file");
  ASSERT_EQ(qvtest::PutCompressed(u"C:\\Media\\QvDPUmon.hlp", "the new monitor help file"), "");
  ASSERT_TRUE(qvinst::ReplaceAtRestart9x("C:\\Media", "C:\\Windows\\System32", "QvDPUmon.hlp", qvinst::Expander::kLz32));
  // Plays the part of the restart. The contents checked before this call are the old ones, those
  // after it the new ones.
  qvplat::RunPendingFileMoves();
  EXPECT_EQ(ReadBack("C:\\Windows\\System32\\QvDPUmon.dll"), "the new monitor module");
  EXPECT_EQ(ReadBack("C:\\Windows\\System32\\QvDPUmon.hlp"), "the new monitor help file");
  // An emptied list is a successful read with no entries. The vector still held the four from
  // before, so the call must also clear it.
  ASSERT_TRUE(qvinst::ReadPendingRenames(&pending));
  EXPECT_TRUE(pending.empty());
}

// Windows 9x replaces a file in use through WININIT.INI's [rename] section:
// a section longer than the first read's 1023 bytes is read whole (the
// buffer grows) and every earlier line stays; one too long to read whole
// (over 32767 bytes) is left as it is and the replacement refused, never
// written back cut.
TEST_F(InstallRoutines, WininitRenamesAreKeptWholeAsTheSectionGrows) {
  // The lines take 53 bytes plus twice the digits of their number. Three lines make 165 bytes and
  // fit the first read; 60 make 3400 and need the larger buffer; 700 make 41080, beyond the 32767
  // that can be read whole, so that append must be refused.
  const struct {
    int lines;
    bool appended;
  } cases[] = {{0, true}, {3, true}, {60, true}, {700, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.lines) + " lines before");
    // The section header is written even with no lines, so the first case appends to an empty
    // section.
    std::string before = "[rename]\r\n";
    for (int i = 0; i < c.lines; ++i)
      before += "C:\\WINDOWS\\SYSTEM\\OLD" + std::to_string(i) + ".DLL=C:\\WINDOWS\\SYSTEM\\NEW" + std::to_string(i) +
                ".DLL\r\n";
    PutText(u"C:\\Windows\\WININIT.INI", before);
    EXPECT_EQ(qvinst::AppendWininitRename("C:\\WINDOWS\\SYSTEM\\QVDPUMON.DLL", "C:\\WINDOWS\\SYSTEM\\$$$1.TMP"),
              c.appended);
    const std::string after = ReadBack("C:\\Windows\\WININIT.INI");
    // The earlier lines are looked for in the refused case too: a refusal must leave the file's
    // content there.
    for (int i = 0; i < c.lines; ++i)
      ASSERT_NE(after.find("OLD" + std::to_string(i) + ".DLL=C:\\WINDOWS\\SYSTEM\\NEW" + std::to_string(i) + ".DLL"),
                std::string::npos)
          << "line " << i << " lost";
    // The new line must be present exactly when the call reported success, so a refusal that had
    // still written something would fail here.
    EXPECT_EQ(after.find("QVDPUMON.DLL=C:\\WINDOWS\\SYSTEM\\$$$1.TMP") != std::string::npos, c.appended);
  }
}

// The port's SNMP community is a secret: stored protected with the
// machine's key, in the form the TCP/IP port monitor reads, never in the
// clear.
TEST_F(InstallRoutines, ThePortsCommunityIsStoredProtected) {
  const char* tcp = "System\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\IP_printer2";
  qvinst::TcpIpPortSettings settings = qvinst::LprTcpIpPort("printer2", "10.0.0.6", true);
  settings.snmpCommunity = "n0t-publ1c";
  ASSERT_TRUE(qvinst::WriteTcpIpPort("IP_printer2", settings));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, tcp, 0, KEY_READ, &key), ERROR_SUCCESS);
  // The size goes in as the room available and comes back as the length stored; the checks below
  // use only that many bytes.
  BYTE stored[1024] = {};
  DWORD type = 0, size = sizeof stored;
  const LONG rc = RegQueryValueExA(key, "SNMP Community", nullptr, &type, stored, &size);
  RegCloseKey(key);
  ASSERT_EQ(rc, ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  const std::string raw(reinterpret_cast<const char*>(stored), size);
  EXPECT_EQ(raw.find("n0t-publ1c"), std::string::npos);
  // Looks for the start of the text in UTF-16 as well. The literal is split because "\\00" in one
  // piece would be read as a single octal escape and lose the digit 0; the length 5 is given
  // because the text holds zero bytes.
  EXPECT_EQ(raw.find(std::string("n\0" "0\0t", 5)), std::string::npos);
  DATA_BLOB in{size, stored}, out{};
  // No extra entropy is passed, and the machine's key is used rather than a user's, so a reader
  // running under another account on the same machine can recover the text.
  ASSERT_TRUE(CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE, &out));
  // The protected data is the UTF-16 text without a terminator: ten characters in 20 bytes. A
  // stored terminator would make this comparison fail.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out.pbData), out.cbData / 2), u"n0t-publ1c");
  // The decrypted block is allocated by CryptUnprotectData and belongs to the caller.
  LocalFree(out.pbData);
}

// Goes through the TCP/IP, LPR and local port forms first, then through stopping and starting the
// services around such writes.
TEST_F(InstallRoutines, PortBlocksAreWrittenWithTheSpoolerStopped) {
  const char* tcp = "System\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\IP_printer1";
  struct Case {
    const char *host, *address;
    bool version2;
    const char *hostValue, *addressValue;
  };
  // A host name wins over the address, which is then left empty. Without a name the place depends
  // on the version: version 1 keeps the address in IPAddress, version 2 puts it in HostName.
  for (const Case& c : {Case{"printer1", "10.0.0.5", true, "printer1", ""}, Case{"printer1", "10.0.0.5", false, "printer1", ""},
                        Case{"", "10.0.0.5", false, "", "10.0.0.5"}, Case{"", "10.0.0.5", true, "10.0.0.5", ""}}) {
    // The same port is written in each round, so a value that must now be empty has to replace the
    // earlier one: the third round expects no HostName where the second had stored printer1.
    ASSERT_TRUE(qvinst::WriteTcpIpPort("IP_printer1", qvinst::LprTcpIpPort(c.host, c.address, c.version2)));
    EXPECT_EQ(RegString(tcp, "HostName"), c.hostValue);
    EXPECT_EQ(RegString(tcp, "IPAddress"), c.addressValue);
    EXPECT_EQ(RegDword(tcp, "Version"), c.version2 ? 2u : 1u);
  }
  // These values are read after the last round and are the same for any of the cases above; 515 is
  // the standard LPR port.
  EXPECT_EQ(RegDword(tcp, "Protocol"), 2u);
  EXPECT_EQ(RegDword(tcp, "PortNumber"), 515u);
  EXPECT_EQ(RegString(tcp, "Queue"), "lp");
  EXPECT_EQ(RegDword(tcp, "SNMP Enabled"), 0u);

  // Only the server is set, so the printer name lp and the time-out of 300 checked below are the
  // defaults of the settings.
  qvinst::LprPortSettings lpr;
  lpr.serverName = "10.0.0.7";
  ASSERT_TRUE(qvinst::WriteLprPort("10.0.0.7:lp", lpr));
  const char* lprKey = "System\\CurrentControlSet\\Control\\Print\\Monitors\\LPR Port\\Ports\\10.0.0.7:lp";
  EXPECT_EQ(RegString(lprKey, "Server Name"), "10.0.0.7");
  EXPECT_EQ(RegString(lprKey, "Printer Name"), "lp");
  EXPECT_EQ(RegDword((std::string(lprKey) + "\\Timeouts").c_str(), "DataTimeout"), 300u);

  ASSERT_TRUE(qvinst::WriteLocalPortNt("\\\\server\\share"));
  // A local port is a value named after the port with empty data. The helper would return "(none)"
  // if it were missing, so "" proves it exists.
  EXPECT_EQ(RegString("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports", "\\\\server\\share"), "");
  ASSERT_TRUE(qvinst::WriteLocalPort9x("\\\\server\\other"));
  // The preset "x" and the default "absent" both differ from the expected empty text, so it can
  // only come from an entry that is there.
  char value[8] = "x";
  GetProfileStringA("Ports", "\\\\server\\other", "absent", value, sizeof value);
  EXPECT_STREQ(value, "");

  // Exactly a server and one share make a share path; a further component, a missing share or a
  // colon in the server name rules it out.
  for (auto [name, share] : {std::pair{"\\\\server\\share", true}, std::pair{"\\\\server\\a\\b", false},
                             std::pair{"\\\\server", false}, std::pair{"\\\\ser:ver\\share", false},
                             std::pair{"LPT1:", false}})
    EXPECT_EQ(qvinst::IsSharePath(name), share) << name;

  // The spooler is stopped while the work runs and runs again afterwards.
  qvplat::Pace fast(u"SOFTWARE\\Quorvel\\Install Routines Test");
  fast.SetPercent(1);
  qvinst::ServiceTimings timings;
  // The timings hold a pointer to the pace object, which must therefore live as long as they are
  // used.
  timings.pace = &fast;
  DWORD during = 0;
  auto spoolerState = [] {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE spooler = OpenServiceA(manager, "Spooler", SERVICE_QUERY_STATUS);
    SERVICE_STATUS status{};
    QueryServiceStatus(spooler, &status);
    CloseServiceHandle(spooler);
    CloseServiceHandle(manager);
    return status.dwCurrentState;
  };
  // The state is taken inside the work, between the stop and the start, and the call passes the
  // work's own result on to its caller.
  EXPECT_TRUE(qvinst::WithSpoolerStopped(timings, [&] {
    during = spoolerState();
    return true;
  }));
  EXPECT_EQ(during, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(spoolerState(), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_FALSE(qvinst::WithSpoolerStopped(timings, [] { return false; }));
  EXPECT_EQ(spoolerState(), static_cast<DWORD>(SERVICE_RUNNING)) << "started again after failed work";

  // A stop that fails half-way leaves nothing stopped: what it had stopped
  // runs again (here a service that cannot be opened fails the stop).
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  // A service with no tie to the spooler, started below so that the failing stop has something
  // running to undo.
  SC_HANDLE plain =
      CreateServiceW(manager, u"QvPlain", u"QvPlain", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                     SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, u"C:\\Windows\\System32\\qvplain.exe", nullptr,
                     nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(plain, nullptr) << GetLastError();
  ASSERT_TRUE(StartServiceA(plain, 0, nullptr)) << GetLastError();
  // The leftover entry shows that the call replaces the caller's list instead of adding to it.
  std::vector<std::string> stopped{"left from before"};
  // The order matters: QvPlain is stopped first, and only then does the unknown name fail the
  // call, so there is a stop to take back.
  EXPECT_FALSE(qvinst::StopServices({"QvPlain", "QvNoSuchService"}, timings, &stopped));
  // An empty list tells the caller that there is nothing left to start.
  EXPECT_TRUE(stopped.empty());
  SERVICE_STATUS status{};
  ASSERT_TRUE(QueryServiceStatus(plain, &status));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING)) << "the stopped service runs again";
  CloseServiceHandle(plain);
  CloseServiceHandle(manager);
}

// A start that fails does not end the starts: every other service that was
// stopped runs again, and the step reports the failure.
TEST_F(InstallRoutines, AFailedStartStillStartsEveryOtherStoppedService) {
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  for (const char16_t* name : {u"QvFirst", u"QvSecond"}) {
    // Both services depend on the spooler, so it cannot stop before them. The dependency list must
    // end in two zeros: the one written in the literal and the one the compiler adds.
    SC_HANDLE service =
        CreateServiceW(manager, name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                       SERVICE_ERROR_NORMAL, u"C:\\Windows\\System32\\qvplain.exe", nullptr, nullptr,
                       u"Spooler\0", nullptr, nullptr);
    ASSERT_NE(service, nullptr) << GetLastError();
    ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
    CloseServiceHandle(service);
  }
  // The list is in stopping order, dependents before the spooler, which is why the spooler comes
  // last. The test takes the two names from it rather than assuming which dependent comes first.
  const std::vector<std::string> list = qvinst::SpoolerAndDependents();
  ASSERT_EQ(list.size(), 3u);
  ASSERT_EQ(list.back(), "Spooler");
  qvplat::Pace fast(u"SOFTWARE\\Quorvel\\Install Routines Test");
  fast.SetPercent(1);
  qvinst::ServiceTimings timings;
  timings.pace = &fast;
  // The starts go in reverse: the spooler, then list[1], then list[0]. The
  // one right after the spooler cannot start (disabled while stopped).
  const std::string failing = list[1], other = list[0];
  // The work disables the service while it is stopped and reports success, so the false result can
  // only come from the start that fails afterwards.
  EXPECT_FALSE(qvinst::WithSpoolerStopped(timings, [&] {
    SC_HANDLE service = OpenServiceA(manager, failing.c_str(), SERVICE_ALL_ACCESS);
    // SERVICE_NO_CHANGE and the null pointers leave the rest of the configuration as it was; only
    // the start type changes.
    const BOOL disabled = ChangeServiceConfigW(service, SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE, nullptr,
                                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    CloseServiceHandle(service);
    return disabled != FALSE;
  }));
  CloseServiceHandle(manager);
  EXPECT_EQ(ServiceState("Spooler"), static_cast<DWORD>(SERVICE_RUNNING));
  // The disabled service stays stopped, which confirms that its start really failed and that the
  // next check is about a start made after a failure.
  EXPECT_EQ(ServiceState(failing.c_str()), static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(ServiceState(other.c_str()), static_cast<DWORD>(SERVICE_RUNNING)) << "started after the failed one";
}

// Every DPU port and every printer on one is kept across an upgrade, however
// many (no fixed room of 260): the printers wait on LPT1: and go back to
// their own ports, the 270th as the first; a printer on another port stays.
TEST_F(InstallRoutines, TheDpuPortKeeperKeepsEveryPortAndEveryPrinterOnOne) {
  ASSERT_TRUE(qvinst::EnsureDpuMonitorKeys());
  const std::string ports = "System\\CurrentControlSet\\Control\\Print\\Monitors\\QV TCP/IP DPU Port\\Ports";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, ports.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The remainder keeps the last part of the address between 0 and 249, so number 269 gets
  // 10.0.1.19. Addresses repeat after 250 ports; the names are what tells the ports apart.
  for (int i = 0; i < 270; ++i) {
    const std::string name = "DPU_" + std::to_string(i), address = "10.0.1." + std::to_string(i % 250);
    RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(address.c_str()),
                   static_cast<DWORD>(address.size() + 1));
  }
  RegCloseKey(key);
  // Gives these two ports keys of their own and writes their addresses anew, so DPU_269 now has
  // the address of DPU_3. The number of ports stays 270 because the names exist already.
  for (const char* printed : {"DPU_3", "DPU_269"}) ASSERT_NO_FATAL_FAILURE(PutDpuPortKeys(printed, "10.0.1.3"));
  HKEY sub = nullptr;
  // The key exists from the helper above, so this opens it, and a protocol other than the default
  // can be stored for DPU_3.
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, (ports + "\\DPU_3").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr);
  const DWORD protocol = 2;
  RegSetValueExA(sub, "Protocol", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&protocol), 4);
  RegCloseKey(sub);
  std::vector<qvinst::DpuPort> read;
  ASSERT_TRUE(qvinst::ReadDpuPorts(&read));
  ASSERT_EQ(read.size(), 270u);
  // The index stands for the port's number because the ports are expected in the order they were
  // written; sorted by name, DPU_10 would come before DPU_3.
  EXPECT_EQ(read[3].protocol, 2u);
  // DPU_4 has an address but no key of its own, so its protocol 1 and server port 9100 are the
  // defaults.
  EXPECT_EQ(read[4].protocol, 1u);
  EXPECT_EQ(read[4].serverPort, 9100u);

  ASSERT_NO_FATAL_FAILURE(qvtest::AddStandInDriver(u"DPU test driver"));
  const struct {
    const char16_t* queue;
    // The queue on LPT2: is the counter-example: neither Store nor Restore may touch it.
    const char16_t* port;
  } queues[] = {{u"On DPU_3", u"DPU_3"}, {u"On DPU_269", u"DPU_269"}, {u"On LPT2", u"LPT2:"}};
  for (const auto& q : queues) ASSERT_NO_FATAL_FAILURE(qvtest::AddClosedStandInQueue(q.queue, q.port, u"DPU test driver"));

  qvinst::DpuPortKeeper keeper;
  // Store records the ports and moves the printers on them to LPT1:, so it must run before
  // Restore, which uses what the keeper remembered.
  ASSERT_TRUE(keeper.Store());
  EXPECT_EQ(keeper.PortCount(), 270u);
  EXPECT_EQ(PortOfQueue("On DPU_3"), "LPT1:");
  EXPECT_EQ(PortOfQueue("On DPU_269"), "LPT1:");
  EXPECT_EQ(PortOfQueue("On LPT2"), "LPT2:");
  EXPECT_TRUE(keeper.Restore());
  EXPECT_EQ(PortOfQueue("On DPU_3"), "DPU_3");
  EXPECT_EQ(PortOfQueue("On DPU_269"), "DPU_269");
  EXPECT_EQ(PortOfQueue("On LPT2"), "LPT2:");
}

// An upgrade of the DPU monitor that fails half-way (the spooler still holds
// the installed monitor, which cannot be removed) moves the printers it had
// moved to LPT1: back to their ports, and the installed monitor keeps its
// files.
TEST_F(InstallRoutines, AFailedDpuUpgradeMovesItsPrintersBack) {
  std::ifstream in(qvplat::ModuleOutputDir() / "qvdpumon.so", std::ios::binary);
  const std::string module((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(module.empty());
  // The installed monitor an older one: its version texts read 0.9.0.1.
  std::string older = module;
  // Version texts in a module are UTF-16, so seven characters are 14 bytes; the length is given
  // because the bytes include zeros. Both texts are equally long, so nothing else in the module
  // moves.
  const std::string now(reinterpret_cast<const char*>(u"1.0.0.1"), 14), then(reinterpret_cast<const char*>(u"0.9.0.1"), 14);
  int replaced = 0;
  // The search starts from the beginning each time and still ends, because the replacement does
  // not contain the text searched for.
  for (size_t at; (at = older.find(now)) != std::string::npos; ++replaced) older.replace(at, now.size(), then);
  // Without a replacement both modules would have the same version and there would be no older
  // monitor to upgrade.
  ASSERT_GT(replaced, 0) << "the monitor's version text";
  ASSERT_EQ(qvtest::PutCompressed(u"C:\\Old\\QvDPUmon.dll", older), "");
  ASSERT_EQ(qvtest::PutCompressed(u"C:\\Old\\QvDPUmon.hlp", "the older monitor's help"), "");
  ASSERT_EQ(qvtest::PutCompressed(u"C:\\Media\\QvDPUmon.dll", module), "");
  ASSERT_EQ(qvtest::PutCompressed(u"C:\\Media\\QvDPUmon.hlp", "the monitor's help"), "");
  ASSERT_TRUE(qvinst::InstallDpuMonitor("C:\\Old", qvinst::kEnv9x, false, qvinst::Expander::kLz32)) << GetLastError();
  ASSERT_TRUE(qvinst::EnsureDpuMonitorKeys());
  // Confirms that the changed text is what the version reader sees, before the upgrade is tried on
  // the strength of it.
  ASSERT_EQ(qvinst::GetFileVersionText("C:\\Windows\\System32\\QvDPUmon.dll", qvinst::Expander::kLz32), "0.9.0.1");
  // The hand-over loads the monitor into the spooler.
  ASSERT_TRUE(qvinst::AddDpuPort9x("DPU_10.0.0.9", "10.0.0.9", 3));
  ASSERT_NO_FATAL_FAILURE(qvtest::AddStandInDriver(u"DPU test driver"));
  ASSERT_NO_FATAL_FAILURE(qvtest::AddClosedStandInQueue(u"On DPU", u"DPU_10.0.0.9", u"DPU test driver"));

  qvplat::Pace fast(u"SOFTWARE\\Quorvel\\Install Routines Test");
  fast.SetPercent(1);
  qvinst::ServiceTimings timings;
  timings.pace = &fast;
  EXPECT_FALSE(qvinst::EnsureDpuMonitor("C:\\Media", qvinst::kEnv9x, timings));
  EXPECT_EQ(PortOfQueue("On DPU"), "DPU_10.0.0.9") << "back on its port";
  EXPECT_TRUE(qvinst::DpuMonitorListed());
  EXPECT_EQ(qvinst::GetFileVersionText("C:\\Windows\\System32\\QvDPUmon.dll", qvinst::Expander::kLz32), "0.9.0.1")
      << "the monitor that stays keeps its module";
  // The help file is checked as well as the module, so a mix of old module and new help would be
  // noticed.
  EXPECT_EQ(ReadBack("C:\\Windows\\System32\\QvDPUmon.hlp"), "the older monitor's help");
  // The monitor loaded by the hand-over is shut down before the fixture takes the machine down.
  qvplat::ShutdownSpoolerMonitors();
}

// The DPU monitor as the install hands a port to it on Windows 9x: its
// record shows the hand-over's values read during AddPortA (gone from the
// machine key afterwards), a document printed raw to the port's server
// port, and the port read back from its keys when the spooler starts again.
TEST_F(InstallRoutines, TheDpuMonitorTakesTheHandedOverPortAndPrintsRawToItsServerPort) {
  qvsim::SimulatorOptions options;
  // The loopback address depends on the process id, so test processes running side by side seldom
  // share one: id 1234 gives 1 + 234, that is 127.0.43.235.
  options.address = "127.0.43." + std::to_string(1 + ::getpid() % 250);
  options.snmpPort = 0;
  qvsim::PrinterSimulator simulator(options);
  std::string why;
  ASSERT_TRUE(simulator.Start(&why)) << why;
  std::ifstream in(qvplat::ModuleOutputDir() / "qvdpumon.so", std::ios::binary);
  const std::string module((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(qvtest::PutCompressed(u"C:\\Media\\QvDPUmon.dll", module), "");
  ASSERT_EQ(qvtest::PutCompressed(u"C:\\Media\\QvDPUmon.hlp", "the monitor's help"), "");
  ASSERT_TRUE(qvinst::InstallDpuMonitor("C:\\Media", qvinst::kEnv9x, false, qvinst::Expander::kLz32));
  ASSERT_TRUE(qvinst::EnsureDpuMonitorKeys());
  // Has to follow the creation of the monitor's keys, since the helper opens the key and does not
  // create it.
  ASSERT_NO_FATAL_FAILURE(qvinsttest::ShortenDpuWriteTimeout());

  const std::string port = "DPU_" + options.address;
  ASSERT_TRUE(qvinst::AddDpuPort9x(port, options.address, 3));
  for (const char* value : {"PortName", "IPAddress", "Protocol"})
    EXPECT_EQ(RegString(" ", value), "(none)") << value << " is handed over and gone";
  ASSERT_NO_FATAL_FAILURE(qvtest::AddStandInDriver(u"DPU test driver"));
  HANDLE printer = qvtest::AddStandInQueue(u"On DPU", qvplat::FromUtf8(port), u"DPU test driver");
  ASSERT_NE(printer, nullptr);
  const std::string job = qvsim::SampleJob(1, "DPU");
  // The returned job number is kept because the monitor's record names it in its StartDocPort
  // line.
  const DWORD id = qvtest::PrintRaw(printer, job);
  ClosePrinter(printer);
  ASSERT_TRUE(simulator.WaitForPrinted(1, std::chrono::seconds(60)));
  EXPECT_EQ(simulator.Jobs().at(0).channel, "tcp");
  qvplat::Pace fast(u"SOFTWARE\\Quorvel\\Install Routines Test");
  fast.SetPercent(1);
  qvinst::ServiceTimings timings;
  timings.pace = &fast;
  // The new start is what makes the monitor read its ports from the registry; the port then found
  // was not handed over again.
  ASSERT_TRUE(qvinst::RestartSpooler(timings));
  EXPECT_TRUE(qvinst::PortExists(port)) << "the port read from its keys at the start";
  // The monitor loads again for the port's configuration channel.
  HANDLE xcv = nullptr;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
  // The name is kept in a string of its own because OpenPrinterW wants writable characters.
  std::u16string object = u",XcvPort " + qvplat::FromUtf8(port);
  ASSERT_TRUE(OpenPrinterW(object.data(), &xcv, &admin)) << GetLastError();
  char16_t address[64] = {};
  // The status is preset to 99, so the 0 expected below must have been written by the call.
  DWORD needed = 0, status = 99;
  EXPECT_TRUE(XcvDataW(xcv, u"IPAddress", nullptr, 0, reinterpret_cast<PBYTE>(address), sizeof address, &needed, &status));
  ClosePrinter(xcv);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(std::u16string(address), qvplat::FromUtf8(options.address));

  std::vector<std::string> said;
  {
    std::istringstream log(ReadBack("C:\\Windows\\System32\\QvDPUmon.log"));
    for (std::string line; std::getline(log, line);) said.push_back(line);
  }
  // Gives the index of the first equal line at or after from, or npos. The start is limited to the
  // number of lines, so a from past the end finds nothing instead of reaching outside the vector.
  auto at = [&](const std::string& line, size_t from = 0) {
    const auto it = std::find(said.begin() + static_cast<std::ptrdiff_t>(std::min(from, said.size())), said.end(), line);
    return it == said.end() ? std::string::npos : static_cast<size_t>(it - said.begin());
  };
  const std::string where = options.address + ":9100";
  // If the first line is missing, start + 1 wraps round to 0 and the search for the restart is
  // still valid; the assertion on start reports the failure.
  const size_t start = at("InitializePrintMonitor2"), handOver = at("AddPort " + port + " " + options.address + " protocol 3"),
               open = at("OpenPort " + port),
               document = at("StartDocPort " + port + " job " + std::to_string(id) + " raw to " + where),
               end = at("EndDocPort " + port + " " + std::to_string(job.size()) + " bytes"),
               restart = at("InitializePrintMonitor2", start + 1);
  ASSERT_NE(start, std::string::npos);
  EXPECT_LT(start, handOver);
  EXPECT_NE(handOver, std::string::npos);
  // A missing line is npos, the largest value, so once end is known to be found, the rising chain
  // proves that the lines before it were found too, and in this order.
  EXPECT_LT(handOver, open);
  EXPECT_LT(open, document);
  EXPECT_LT(document, end);
  EXPECT_NE(end, std::string::npos);
  ASSERT_NE(restart, std::string::npos) << "loaded again after the restart";
  // The port's line must come directly after the second initialization, with nothing recorded
  // between the two.
  EXPECT_EQ(at("port " + port + " " + where + " protocol 3", restart), restart + 1) << "its port read at the start";
  qvplat::ShutdownSpoolerMonitors();
}

TEST_F(InstallRoutines, CommandLinesAreWholeOrRefused) {
  std::string line;
  EXPECT_TRUE(qvinst::FormatCommandLine(&line, 259, "rundll32.exe printui.dll,PrintUIEntry /k /n \"%s\"", "P7410"));
  EXPECT_EQ(line, "rundll32.exe printui.dll,PrintUIEntry /k /n \"P7410\"");
  // An argument holding a quote would close the quoted part early and turn the rest into further
  // switches, so the line is refused, not escaped.
  EXPECT_FALSE(qvinst::FormatCommandLine(&line, 259, "x /n \"%s\"", "P\" /ia /f \"C:\\evil.inf"));
  // The second argument limits the length of the finished line; 300 characters do not fit in 259,
  // and the call fails rather than cut the name.
  EXPECT_FALSE(qvinst::FormatCommandLine(&line, 259, "x /n \"%s\"", std::string(300, 'P').c_str()));
  EXPECT_EQ(qvinst::SystemProgram("rundll32.exe"), "C:\\Windows\\System32\\rundll32.exe");
  DWORD code = 99;
  // The tool runs without any arguments and ends with an error of its own. RunAndWait still
  // succeeds, because it reports whether the program ran; the program's result comes back in code.
  ASSERT_TRUE(qvinst::RunAndWait(qvinst::SystemProgram("expand.exe"), "EXPAND", &code));
  EXPECT_NE(code, 0u);
  // A program that cannot be started is the failing case, and the exit code may be left out of the
  // call.
  EXPECT_FALSE(qvinst::RunAndWait("C:\\Windows\\System32\\none.exe", "none"));
}

}  // namespace
