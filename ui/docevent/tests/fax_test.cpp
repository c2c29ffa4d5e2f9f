// Fax jobs: the cover sheet's page and its buffer, the copy of the fax
// library's record, the fax tool's one-time file; and whole fax jobs of an
// application, through CreateDCW and StartDocW on the driver of the fax
// test model (the P7410 with the fax options and the stand-in fax library)
// to the simulated printer through the language monitor; on a variant of
// the model, a job filed in a mailbox of the printer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "DataMgr.h"
#include "DocEvent.h"
#include "DocMonitor.h"
#include "DxdSingleton.h"
#include "MockDeviceModelMgr.h"
#include "FaxCoverSheet.h"
#include "FaxJob.h"
#include "FaxProxy.h"
#include "PageScript.h"
#include "PclXlReader.h"
#include "PrintHost.h"
#include "PrintingMachine.h"
#include "RendererLines.h"
#include "SettingsListing.h"
#include "fresh_machine.h"
#include "installed_p7410.h"
#include "qvdrvinst/DriverInstall.h"
#include "qvplat/accounts.h"
#include "qvplat/machine.h"
#include "qvplat/msgbox.h"
#include "qvplat/text.h"
#include "test_window.h"
#include "ui_driver.h"
#include "win/shlobj.h"

namespace {

using Kzpf::FaxJobBlock;
using Kzpf::FaxJobRecord;
using Kzpf::PageBuffer;

std::string Bytes(const PageBuffer& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.Data()), buffer.Used());
}

TEST(FaxCoverPage, TheBufferGrowsWhenTheDataReachItsFreeSpace) {
  const struct {
    size_t first, second;
    uint32_t capacity;
  } cases[] = {
      {1500, 0, 3072},  // 1024 + 1024 (1500 rounded down) + 1024
      {1014, 10, 2048},  // exactly the free space left: grows too
      {1013, 10, 1024},  // one byte more room: stays
      {0, 0, 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
    PageBuffer buffer;
    buffer.Append(std::string(c.first, 'a'));
    buffer.Append(std::string(c.second, 'b'));
    EXPECT_EQ(buffer.Capacity(), c.capacity);
    EXPECT_EQ(buffer.Used(), c.first + c.second);
    EXPECT_EQ(buffer.Block().size(), c.capacity + 12u) << "the item: the block as it lies in memory";
    EXPECT_EQ(buffer.Block()[8 + buffer.Used()], 0) << "the byte after the data";
  }
}

TEST(FaxCoverPage, EachLanguageWrapsThePage) {
  PageBuffer pcl;
  Kzpf::InjectPclXlPageStart("A4", &pcl);
  Kzpf::InjectPclXlPageEnd(&pcl);
  EXPECT_EQ(Bytes(pcl), std::string("\xC0\x00\xF8\x28\xC0\x02\xF8\x25\xC0\x01\xF8\x26\x43\x61\x60\x44", 16));
  EXPECT_EQ(pcl.Block()[13], 2) << "the renderer reads the media size here";
  PageBuffer other;
  Kzpf::InjectPclXlPageStart("", &other);
  EXPECT_EQ(Bytes(other), std::string("\xC0\x00\xF8\x28", 4)) << "no paper: the orientation only";

  PageBuffer ps;
  Kzpf::InjectPostScriptPageStart("Letter", SIZE{215900, 279400}, POINT{600, 600}, &ps);
  Kzpf::InjectPostScriptPageEnd(&ps);
  EXPECT_EQ(Bytes(ps),
            "%%DFax Cover Sheet\r\nsave\r\n<</PageSize [612 792]>>setpagedevice\r\n0 792 translate\r\n"
            "1.00 -1.00 scale\r\n0.12 0.12 scale\r\nshowpage\r\nrestore\r\n");
}

TEST(FaxJobRecord, TheLibrarysTextsAreCopiedBoundedAndTerminated) {
  const std::u16string list(u"0301\0" u"0302\0\0", 11);
  const std::u16string sender = u"Jo Doe";
  std::u16string longComment(Kzpf::kFaxRecordTextChars + 100, u'c');
  FaxJobRecord library{};
  library.coverSheet = 1;
  library.paper = 1;
  library.destinationForm = 1;
  library.senderShown = 1;
  library.destinationList = list.data();
  library.sender1 = sender.c_str();

  const FaxJobBlock block = FaxJobBlock::CopyOf(library);
  ASSERT_NE(block.Record(), nullptr);
  EXPECT_EQ(block.Record()->comment, nullptr) << "a missing text stays missing";
  EXPECT_EQ(block.Size(), 72u + list.size() * 2 + (sender.size() + 1) * 2) << "and takes no room";
  EXPECT_EQ(std::u16string(block.Record()->sender1), sender);
  EXPECT_NE(block.Record()->sender1, sender.c_str()) << "the handler's own copy";
  std::vector<std::u16string> numbers;
  ASSERT_TRUE(Kzpf::ParseMultiString(block.Record(), &numbers));
  EXPECT_EQ(numbers, (std::vector<std::u16string>{u"0301", u"0302"}));

  library.comment = longComment.c_str();
  const FaxJobBlock cut = FaxJobBlock::CopyOf(library);
  EXPECT_EQ(std::u16string(cut.Record()->comment).size(), Kzpf::kFaxRecordTextChars);
}

// A data manager over a model whose settings, attributes and globals are
// given as text.
class FaxModel {
 public:
  FaxModel() {
    using ::testing::_;
    using ::testing::DoAll;
    using ::testing::Invoke;
    using ::testing::Return;
    ON_CALL(mock_, GetValue(_, ::testing::An<std::string&>()))
        .WillByDefault(Invoke([this](const std::string& feature, std::string& value) {
          auto found = values.find(feature);
          if (found == values.end()) return E_FAIL;
          value = found->second;
          return S_OK;
        }));
    ON_CALL(mock_, GetGlobalAttribute(_, ::testing::An<std::string&>()))
        .WillByDefault(Invoke([this](const std::string& key, std::string& value) {
          auto found = globals.find(key);
          if (found == globals.end()) return E_FAIL;
          value = found->second;
          return S_OK;
        }));
    ON_CALL(mock_, GetFeatureAttribute(_, _, ::testing::An<std::vector<std::string>&>()))
        .WillByDefault(Invoke([this](const std::string& feature, const std::string& key, std::vector<std::string>& out) {
          if (feature != "PaperSize" || key != "DefaultOption" || defaultPaper.empty()) return E_FAIL;
          out = {defaultPaper};
          return S_OK;
        }));
    data_.SetDeviceModelMgr(&mock_);
  }
  Kzpf::IDataMgr* Data() { return &data_; }

  std::map<std::string, std::string> values, globals;
  std::string defaultPaper;

 private:
  datamgrtest::NiceDeviceModelMgr mock_;
  Kzpf::CDataMgr data_;
};

TEST(FaxProxy, TheFlagsFollowTheSettings) {
  const struct {
    std::map<std::string, std::string> values;
    std::string defaultPaper;
    DWORD flags, exFlags;
  } cases[] = {
      {{{"PDLKind", "PS"}, {"PhonebookExpansion", "True"}}, "Letter", 0x00100032, 0x0010003E},
      {{{"PDLKind", "PCL"}}, "A4", 0x00100020, 0x00100024},
      {{{"ReentryFaxAddress", "On"}, {"RestrictMultiaddressSend", "On"}, {"AddressSpecifyingMethod", "Speeddial"}},
       "",
       0x00170020,
       0x00170024},
      {{{"AddressSpecifyingMethod", "Addressbook"}, {"PhonebookExpansion", "False"}}, "", 0x00180020, 0x00180024},
      {{}, "", 0x00100020, 0x00100024},  // nothing readable: the bits that are always there
  };
  for (const auto& c : cases) {
    FaxModel model;
    model.values = c.values;
    model.defaultPaper = c.defaultPaper;
    Kzpf::CDFaxHandlerProxy proxy(nullptr, model.Data());
    EXPECT_EQ(proxy.GetFaxFlags(), c.flags) << std::hex << c.flags;
    EXPECT_EQ(proxy.GetFaxExFlags(), c.exFlags) << std::hex << c.exFlags;
  }
}

// The library by its name beside the driver, and nowhere else.
class FaxLibrary : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    bool ok = false;
    const std::filesystem::path host = qvplat::ToHostPathForWriting(u"C:\\Driver\\kzfax.dll", &ok);
    ASSERT_TRUE(ok);
    std::filesystem::create_directories(host.parent_path());
    std::filesystem::copy_file(qvplat::ModuleOutputDir() / "kzfax.so", host);
  }
};

// A proxy whose driver has no help file.
class ProxyWithoutHelp : public Kzpf::CDFaxHandlerProxy {
 public:
  using CDFaxHandlerProxy::CDFaxHandlerProxy;

 protected:
  std::u16string HelpFilePath() override { return {}; }
};

TEST_F(FaxLibrary, ItLoadsOnlyByItsWholePathBesideTheDriver) {
  const struct {
    const char* name;
    std::u16string folder;
    bool loaded;
  } cases[] = {
      {"kzfax.dll", u"C:\\Driver\\", true},
      {"..\\Driver\\kzfax.dll", u"C:\\Driver\\Sub\\", false},
      {"C:\\Driver\\kzfax.dll", u"C:\\Driver\\", false},
      {"kzfax.dll", u"Driver\\", false},  // a folder the search path would complete
      {"kzfax.dll", u"C:\\" + std::u16string(250, u'd') + u"\\", false},  // the path would be cut
      {"", u"C:\\Driver\\", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in " + qvplat::ToUtf8(c.folder));
    FaxModel model;
    model.globals["*DFaxDLL:"] = c.name;
    Kzpf::CDFaxHandlerProxy proxy(nullptr, model.Data(), c.folder);
    EXPECT_EQ(proxy.IsLoaded(), c.loaded);
  }
  // Without the driver's help file the library is not called at all.
  FaxModel model;
  model.globals["*DFaxDLL:"] = "kzfax.dll";
  ProxyWithoutHelp proxy(nullptr, model.Data(), u"C:\\Driver\\");
  ASSERT_TRUE(proxy.IsLoaded());
  std::string text;
  bool cancelled = false;
  Kzpf::FaxJobBlock job;
  EXPECT_EQ(proxy.StartFax(nullptr, &text, &cancelled), 0);
  EXPECT_EQ(proxy.StartFaxWithCoverSheet(nullptr, &text, &job, &cancelled), 0);
  EXPECT_EQ(proxy.StartFaxAio(nullptr, &text, &cancelled), 0);
  EXPECT_EQ(proxy.RunAddressBook(nullptr), 0);
  EXPECT_FALSE(cancelled);
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Brenlow\\Quillsuite\\Client\\DFax", 0, KEY_READ, &key),
            ERROR_SUCCESS)
      << "the library saw no call";
}

// A form job's form file stays off only where the printer is another
// machine's shared one; this machine's queue, shared or not, keeps it.
class SharedPrinter : public kzfwtest::InstalledP7410 {};

TEST_F(SharedPrinter, OnlyASharedPrinterOfAnotherMachineIsOne) {
  EXPECT_FALSE(Kzpf::IsSharedNetworkPrinter(printer()));
  PRINTER_INFO_5W* shared = nullptr;
  DWORD needed = 0;
  GetPrinterW(printer(), 5, nullptr, 0, &needed);
  std::vector<BYTE> record(needed);
  ASSERT_TRUE(GetPrinterW(printer(), 5, record.data(), needed, &needed));
  shared = reinterpret_cast<PRINTER_INFO_5W*>(record.data());
  shared->Attributes |= PRINTER_ATTRIBUTE_SHARED;
  ASSERT_TRUE(SetPrinterW(printer(), 5, record.data(), 0)) << GetLastError();
  EXPECT_FALSE(Kzpf::IsSharedNetworkPrinter(printer())) << "shared, but this machine's";

  ASSERT_TRUE(qvplat::AddPrinterConnectionForDriver(u"\\\\server\\P7410", qvdrvinst::kDriverName));
  std::u16string name = u"\\\\server\\P7410";
  for (bool isShared : {false, true}) {
    // What the server says of its printer, as the connection keeps it.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Printers\\Connections\\,,server,P7410", 0, KEY_WRITE, &key),
              ERROR_SUCCESS);
    const DWORD attributes = isShared ? PRINTER_ATTRIBUTE_SHARED : 0;
    RegSetValueExW(key, u"Attributes", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&attributes), sizeof(attributes));
    RegCloseKey(key);
    HANDLE remote = nullptr;
    ASSERT_TRUE(OpenPrinterW(name.data(), &remote, nullptr));
    EXPECT_EQ(Kzpf::IsSharedNetworkPrinter(remote), isShared);
    ClosePrinter(remote);
  }
}

class FaxOneTimeFile : public qvtest::FreshMachine {};

TEST_F(FaxOneTimeFile, OnlyAPlainFileOfTheFaxToolsFolderIsTaken) {
  const struct {
    const char16_t* name;
    bool taken;
  } names[] = {
      {u"DFax1.tmp", true},        {u"dfaxJob_2-b.TMP", true}, {u"DFax.tmp", false},
      {u"DFax1.txt", false},       {u"Other1.tmp", false},     {u"DFax..\\x.tmp", false},
      {u"DFax1.tmp:stream", false}, {u"DFax 1.tmp", false},
  };
  for (const auto& n : names) EXPECT_EQ(Kzpf::IsFaxOneTimeFileName(n.name), n.taken) << qvplat::ToUtf8(n.name);

  const std::u16string folder = u"C:\\FaxTool";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(u"C:\\Elsewhere", nullptr));
  for (const char16_t* path : {u"C:\\FaxTool\\DFax1.tmp", u"C:\\Elsewhere\\DFax1.tmp"}) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
  }
  EXPECT_TRUE(Kzpf::IsFaxOneTimeFile(u"C:\\FaxTool\\DFax1.tmp", folder));
  EXPECT_FALSE(Kzpf::IsFaxOneTimeFile(u"C:\\Elsewhere\\DFax1.tmp", folder)) << "another folder";
  EXPECT_FALSE(Kzpf::IsFaxOneTimeFile(u"C:\\FaxTool\\..\\Elsewhere\\DFax1.tmp", folder)) << "out of it by a step";
  EXPECT_FALSE(Kzpf::IsFaxOneTimeFile(u"C:\\FaxTool\\DFax2.tmp", folder)) << "no such file";
  EXPECT_FALSE(Kzpf::IsFaxOneTimeFile(u"C:\\FaxTool\\DFax1.tmp", u"")) << "no folder";
  {
    qvplat::RunAs other(u"mallory");
    HANDLE theirs =
        CreateFileW(u"C:\\FaxTool\\DFax3.tmp", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(theirs, INVALID_HANDLE_VALUE);
    CloseHandle(theirs);
  }
  EXPECT_FALSE(Kzpf::IsFaxOneTimeFile(u"C:\\FaxTool\\DFax3.tmp", folder)) << "another account's";
}

// The fax test model installed over the language monitor's port, with the
// stand-in fax library beside the plug-in and a help file it is given.
class FaxPrint : public lmtest::PrintingMachine {
 protected:
  static constexpr const char16_t* kFaxPrinter = u"P7410 Fax";
  // What a variant of the model adds to its description, and its name.
  virtual std::string ModelVariant() const { return {}; }
  virtual std::string VariantName() const { return {}; }
  void SetUp() override {
    lmtest::PrintingMachine::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(Install(u"IP_127.0.0.1"));
    namespace fs = std::filesystem;
    const fs::path data = root() / "faxdata";
    fs::copy(qvdrvinst::FindShippedData({}), data, fs::copy_options::recursive);
    fs::copy_file(fs::path(KZFAXTEST_MODEL_DIR) / "P7410_Fax.dxdt", data / "P7410_Fax.dxdt");
    std::ofstream(data / "P7410_Fax.dxdt", std::ios::app) << ModelVariant();
    fs::copy_file(fs::path(KZFAXTEST_MODEL_DIR) / "P7410.chm", data / "P7410.chm");
    qvdrvinst::InstallOptions options;
    options.dataDir = data;
    // A driver of its own: the plug-ins keep one description per driver in
    // the process, and the other tests' driver is the shipped one.
    options.driverName = std::u16string(qvdrvinst::kDriverName) + u" Fax" + qvplat::FromUtf8(VariantName());
    options.printerName = kFaxPrinter;
    options.portName = port_;
    options.monitorName = lmtest::kMonitorName;
    options.modules = qvdrvinst::BuiltDriverModules();
    options.modules.push_back(qvplat::ModuleOutputDir() / "kzfax.so");
    ASSERT_NO_THROW(qvdrvinst::InstallP7410(options));
    ASSERT_NO_FATAL_FAILURE(StartPrinter());
  }
  // The folder of the installed driver's files ("...\\3\\").
  static std::u16string DriverFolder() {
    WCHAR folder[MAX_PATH] = {};
    DWORD needed = 0;
    GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(folder), sizeof folder, &needed);
    return std::u16string(folder) + u"\\3\\";
  }
  kzprint::PrintResult PrintScript(const std::string& script) {
    kzprint::PrintOptions options;
    options.printerName = kFaxPrinter;
    return kzprint::PrintDocument(kzprint::ParseScript(script, "fax.kzp", {}), options);
  }

  // What the user does in the fax library's dialog.
  static HKEY Script() {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Brenlow\\Quillsuite\\Client\\DFax", 0, nullptr, 0, KEY_ALL_ACCESS,
                    nullptr, &key, nullptr);
    return key;
  }
  static void SetDword(const char16_t* name, DWORD value) {
    HKEY key = Script();
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
  }
  static void SetText(const char16_t* name, const std::u16string& text, DWORD type = REG_SZ) {
    HKEY key = Script();
    RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.data()),
                   static_cast<DWORD>((text.size() + 1) * 2));
    RegCloseKey(key);
  }
  static std::u16string Text(const char16_t* name) {
    HKEY key = Script();
    WCHAR text[512] = {};
    DWORD size = sizeof(text) - 2;
    const bool read = RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size) ==
                      ERROR_SUCCESS;
    RegCloseKey(key);
    return read ? std::u16string(text) : std::u16string();
  }
  static DWORD Dword(const char16_t* name) {
    HKEY key = Script();
    DWORD value = 0, size = sizeof(value);
    RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return value;
  }
  static void Forget(const char16_t* name) {
    HKEY key = Script();
    RegDeleteValueW(key, name);
    RegCloseKey(key);
  }
};

std::vector<std::string> HeaderLines(const kzrtest::PxlJob& job, const std::string& start) {
  std::vector<std::string> lines;
  for (const std::string& line : job.pjlHeader)
    if (line.rfind(start, 0) == 0) lines.push_back(line);
  return lines;
}

kzrtest::PxlJob Read(const std::string& bytes) {
  return kzrtest::ReadPxlJob(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

TEST_F(FaxPrint, AFaxJobCarriesItsDestinationsAndItsCoverSheetToThePrinter) {
  SetDword(u"Answer", 1);
  SetText(u"Destinations", std::u16string(u"0301234\0" u"+49-89-5\0\0", 18), REG_MULTI_SZ);
  SetDword(u"CoverSheet", 1);
  SetDword(u"CoverPaper", 0);
  SetDword(u"CoverForm", 1);
  SetText(u"Sender1", u"Jo Doe");
  SetText(u"SenderFax", u"0300");
  SetText(u"Comment", u"The contract, signed, as agreed on the phone this morning.");
  ASSERT_NO_THROW(PrintScript("set JobType Fax\npage\ntext 20 20 \"the letter\"\n"));
  ASSERT_TRUE(printer().WaitForPrinted(1, std::chrono::seconds(20)));
  const std::string bytes = printer().Jobs().back().bytes;

  // The library saw the dialog's call with the cover sheet, the driver's
  // flags (the base, phone-book expansion, the cover-sheet call's own bit;
  // the bit of a Letter default follows the machine's paper default) and
  // the address book's key.
  EXPECT_EQ(Text(u"LastCall"), u"StartDocFaxEx");
  EXPECT_EQ(Dword(u"LastFlags") & ~Kzpf::kFaxExFlagLetter, 0x00100026u);
  EXPECT_EQ(Text(u"LastText"), u"Software\\Brenlow\\Quillsuite\\Client\\DFax\\AddressBook");
  EXPECT_NE(Text(u"HelpFile").find(u"P7410.chm"), std::u16string::npos);

  const kzrtest::PxlJob job = Read(bytes);
  ASSERT_TRUE(job.ok) << job.error;
  EXPECT_EQ(HeaderLines(job, "@PJL JOB"), (std::vector<std::string>{"@PJL JOB MODE=DIRECTFAX"}));
  EXPECT_EQ(HeaderLines(job, "@PJL SET JOBATTR=\"@DEST"),
            (std::vector<std::string>{"@PJL SET JOBATTR=\"@DEST=0301234\"", "@PJL SET JOBATTR=\"@DEST=+49-89-5\""}));
  // The cover is the stream's first page, straight after OpenDataSource:
  // A4, its texts drawn as filled paths; then the document's page.
  EXPECT_EQ(job.pages, 2);
  size_t openDataSource = 0;
  while (openDataSource < job.operators.size() && job.operators[openDataSource].code != 0x48) ++openDataSource;
  ASSERT_LT(openDataSource + 1, job.operators.size());
  const kzrtest::PxlOperator& cover = job.operators[openDataSource + 1];
  EXPECT_EQ(cover.code, 0x43) << kzrtest::PxlOperatorName(cover.code);
  ASSERT_NE(cover.Attribute(0x25), nullptr);
  EXPECT_EQ(cover.Attribute(0x25)->Number(), 2) << "A4";
  size_t paths = 0;
  for (size_t i = openDataSource + 1; i < job.operators.size() && job.operators[i].code != 0x44; ++i)
    paths += job.operators[i].code == 0x86;
  EXPECT_GE(paths, 4u) << "the three headings and the texts under them";

  if (const char* keep = std::getenv("QV_FAX_JOB")) std::ofstream(keep, std::ios::binary) << bytes;
}

TEST_F(FaxPrint, TheUsersAnswerAndTheOneTimeFileDecideWhatIsSent) {
  // Cancelled in the dialog: StartDoc fails and the printer gets nothing.
  SetDword(u"Answer", 0);
  try {
    PrintScript("set JobType Fax\npage\ntext 20 20 \"a\"\n");
    ADD_FAILURE() << "a cancelled fax job printed";
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(Text(u"LastCall"), u"StartDocFaxEx");

  // A library that fills its whole text buffer without a terminator: the
  // text is taken to the buffer's end, none of it is a destination, and the
  // job prints without one.
  SetDword(u"Answer", 1);
  SetDword(u"FillWholeBuffer", 1);
  ASSERT_NO_THROW(PrintScript("set JobType Fax\npage\ntext 20 20 \"b\"\n"));
  ASSERT_TRUE(printer().WaitForPrinted(1, std::chrono::seconds(20)));
  EXPECT_EQ(printer().Jobs().size(), 1u);
  EXPECT_EQ(printer().Jobs().back().bytes.find("@DEST"), std::string::npos);
  Forget(u"FillWholeBuffer");

  // The fax tool's one-time file names the destinations: no dialog, and
  // the file is gone. A file of that name elsewhere is neither read nor
  // deleted, and the dialog asks.
  WCHAR common[MAX_PATH] = {};
  ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, common, CSIDL_COMMON_DOCUMENTS, FALSE));
  const std::u16string tool = std::u16string(common) + u"\\Quorvel P7410\\Fax";
  const std::u16string elsewhere = std::u16string(common) + u"\\DFax7.tmp";
  for (const std::u16string& path : {tool + u"\\DFax7.tmp", elsewhere}) {
    bool ok = false;
    const std::filesystem::path host = qvplat::ToHostPathForWriting(path, &ok);
    ASSERT_TRUE(ok);
    std::filesystem::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << "@PJL SET JOBATTR=\"@DEST=0555\"\n";
  }
  auto escaped = [](std::u16string path) {
    std::string text = qvplat::ToUtf8(path), out;
    for (char c : text) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return out;
  };
  SetText(u"Destinations", std::u16string(u"0666\0\0", 6), REG_MULTI_SZ);
  const struct {
    std::u16string file;
    const char* destination;
    bool dialog, deleted;
  } cases[] = {
      {tool + u"\\DFax7.tmp", "0555", false, true},
      {elsewhere, "0666", true, false},
  };
  size_t printed = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(qvplat::ToUtf8(c.file));
    Forget(u"LastCall");
    ASSERT_NO_THROW(PrintScript("set JobType Fax\nset FileNameOneTime \"" + escaped(c.file) +
                                "\"\npage\ntext 20 20 \"c\"\n"));
    ASSERT_TRUE(printer().WaitForPrinted(++printed, std::chrono::seconds(20)));
    EXPECT_NE(printer().Jobs().back().bytes.find(std::string("@DEST=") + c.destination), std::string::npos);
    EXPECT_EQ(!Text(u"LastCall").empty(), c.dialog);
    EXPECT_EQ(GetFileAttributesW(c.file.c_str()) == INVALID_FILE_ATTRIBUTES, c.deleted);
  }
}

}  // namespace

namespace {

// The fax library's dialog as the user sees it: the numbers and the
// comment; Send sends to them.
std::u16string g_shownCaption;
void CALLBACK SendWhenShown(HWND, UINT, UINT_PTR id, DWORD) {
  HWND dialog = GetActiveWindow();
  if (dialog == nullptr || !IsWindowVisible(dialog)) return;
  KillTimer(nullptr, id);
  qvtest::ui::Pump();
  WCHAR caption[64] = {};
  GetWindowTextW(dialog, caption, 64);
  g_shownCaption = caption;
  qvtest::Screenshot(dialog, "fax-dialog.png");
  qvtest::ui::Click(GetDlgItem(dialog, IDOK));
}

TEST_F(FaxPrint, TheUserSendsInTheFaxLibrarysDialog) {
  SetText(u"Destinations", std::u16string(u"0301234\0" u"0302\0\0", 15), REG_MULTI_SZ);
  SetText(u"Comment", u"Three pages.");
  g_shownCaption.clear();
  SetTimer(nullptr, 0, 10, &SendWhenShown);
  ASSERT_NO_THROW(PrintScript("set JobType Fax\npage\ntext 20 20 \"a\"\n"));
  EXPECT_EQ(g_shownCaption, u"Send Fax");
  ASSERT_TRUE(printer().WaitForPrinted(1, std::chrono::seconds(20)));
  const std::string bytes = printer().Jobs().back().bytes;
  EXPECT_NE(bytes.find("@PJL SET JOBATTR=\"@DEST=0302\""), std::string::npos);
}

}  // namespace

namespace {

// The all-in-one form of the model with the document monitor: the dialog is
// the all-in-one one, given the model's address-book key, and the first
// two lines of its answer are the document monitor's, not destinations.
class FaxPrintAllInOne : public FaxPrint {
 protected:
  std::string ModelVariant() const override { return "\n*CapSupport_AIO: True\n*CapSupport_DOCMON: True\n"; }
  std::string VariantName() const override { return " AIO"; }
};

TEST_F(FaxPrintAllInOne, TheAllInOneDialogsFirstTwoLinesAreTheDocumentMonitors) {
  SetDword(u"Answer", 1);
  SetText(u"Destinations", std::u16string(u"0301\0" u"0302\0" u"0303\0\0", 16), REG_MULTI_SZ);
  ASSERT_NO_THROW(PrintScript("set JobType Fax\npage\ntext 20 20 \"a\"\n"));
  ASSERT_TRUE(printer().WaitForPrinted(1, std::chrono::seconds(20)));
  EXPECT_EQ(Text(u"LastCall"), u"StartDocFaxAio");
  EXPECT_EQ(Text(u"LastText"), u"Software\\Brenlow\\Quillsuite\\Client\\DFax\\Models\\P7410");
  const kzrtest::PxlJob job = Read(printer().Jobs().back().bytes);
  ASSERT_TRUE(job.ok) << job.error;
  EXPECT_EQ(HeaderLines(job, "@PJL SET JOBATTR=\"@DEST"),
            (std::vector<std::string>{"@PJL SET JOBATTR=\"@DEST=0303\""}));
  EXPECT_EQ(job.pages, 1) << "no cover sheet from the all-in-one form";
}

// The model also files jobs in a mailbox of the printer: the job type, the
// mailbox's number and password, and the encrypted key the password travels
// as.
class MailboxPrint : public FaxPrint {
 protected:
  std::string ModelVariant() const override {
    return R"(
*CapSupport_ENCRYPTPIN: True

*Feature: JobType
{
    *Option: SaveToMailBox
    {
        *Name: "Save to Mailbox"
        *Value: 5
    }
}

*Feature: MailboxNumber
{
    *Name: "Mailbox Number"
    *OEMDataType: OEMDM_MUST
    *DataType: WORD
    *DMOrder: 075
    *InputType: Integer
    *MinValue: 0
    *MaxValue: 100
    *DefaultOption: 0
}

*Feature: MailboxPassword
{
    *Name: "Mailbox Password"
    *OEMDataType: OEMDM_MUST
    *DataType: STR(9)
    *DMOrder: 076
    *InputType: Text
    *Security: Encrypt
    *MaxLength: 8
    *DefaultOption: ""
}
)";
  }
  std::string VariantName() const override { return " Mailbox"; }
};

// A job filed in mailbox 7 with its password: the printer stores it in the
// box, the password only as its encrypted key; mailbox 0 is no mailbox: the
// driver's message, StartDoc fails, the printer receives nothing.
TEST_F(MailboxPrint, AJobFiledInAMailboxCarriesItsNumberAndItsKey) {
  ASSERT_NO_THROW(
      PrintScript("set JobType SaveToMailBox\nset MailboxNumber 7\nset MailboxPassword box-77\npage\ntext 20 20 \"a\"\n"));
  ASSERT_TRUE(printer().WaitForPrinted(1, std::chrono::seconds(20)));
  const std::string bytes = printer().Jobs().back().bytes;
  const kzrtest::PxlJob job = Read(bytes);
  ASSERT_TRUE(job.ok) << job.error;
  EXPECT_EQ(HeaderLines(job, "@PJL SET HOLD"),
            (std::vector<std::string>{"@PJL SET HOLD=BOXSTORE", "@PJL SET HOLDTYPE=PRIVATE"}));
  EXPECT_EQ(HeaderLines(job, "@PJL SET BOXNUMBER"), (std::vector<std::string>{"@PJL SET BOXNUMBER=7"}));
  EXPECT_EQ(HeaderLines(job, "@PJL SET BOXENCRYPTKEY=").size(), 1u);
  EXPECT_EQ(bytes.find("box-77"), std::string::npos) << "the password never in the clear";

  {
    qvplat::ScriptedMessageBoxes boxes;
    EXPECT_THROW(PrintScript("set JobType SaveToMailBox\nset MailboxNumber 0\npage\ntext 20 20 \"a\"\n"),
                 std::runtime_error);
    EXPECT_EQ(boxes.Shown().size(), 1u) << "the message that the mailbox number is missing";
  }
  ASSERT_NO_THROW(PrintScript("page\ntext 20 20 \"after\"\n"));
  ASSERT_TRUE(printer().WaitForPrinted(2, std::chrono::seconds(20)));
  EXPECT_EQ(printer().Jobs().size(), 2u);
  EXPECT_EQ(printer().Jobs().back().bytes.find("BOXSTORE"), std::string::npos);
}

// The model also registers jobs with the document monitor and, where the
// printer asks for them ("pfsst_RQ4520"), gives the user-management and
// owner names, digits only.
class MonitoredNamesPrint : public FaxPrint {
 protected:
  std::string ModelVariant() const override {
    return R"(
*CapSupport_DOCMON: True

*Feature: UseDocumentMonitor
{
    *OEMDataType: OEMDM_MUST
    *DataType: BYTE
    *DMOrder: 490
    *InputType: PickOne
    *DefaultOption: On
    *Option: Off
    {
        *Value: 0
    }
    *Option: On
    {
        *Value: 1
    }
}

*Feature: pfsst_RQ4520
{
    *OEMDataType: TEMPORARY
    *InputType: PickOne
    *DefaultOption: On
    *Option: Off
    {
        *Value: 0
    }
    *Option: On
    {
        *Value: 1
    }
}

*Feature: TLUMName
{
    *OEMDataType: OEMDM_MUST
    *DataType: STR(9)
    *DMOrder: 491
    *InputType: Text
    *MaxLength: 8
    *MinMaxSb: 30,39
    *DefaultOption: "1"
}

*Feature: PWODName
{
    *OEMDataType: OEMDM_MUST
    *DataType: STR(9)
    *DMOrder: 492
    *InputType: Text
    *MaxLength: 8
    *MinMaxSb: 30,39
    *DefaultOption: "2"
}

*Feature: JobType
{
    *Option: SaveToMailBox
    {
        *Name: "Save to Mailbox"
        *Value: 5
    }
}

*Feature: MailboxNumber
{
    *Name: "&Mailbox Number"
    *OEMDataType: OEMDM_MUST
    *DataType: WORD
    *DMOrder: 075
    *InputType: Integer
    *MinValue: 0
    *MaxValue: 100
    *DefaultOption: 0
}

*Feature: MailboxTray
{
    *OEMDataType: TEMPORARY
    *InputType: PickOne
    *DefaultOption: True
    *Option: False
    {
        *Value: 0
    }
    *Option: True
    {
        *Value: 1
    }
}

*Feature: SpecifyMailboxBin
{
    *OEMDataType: TEMPORARY
    *InputType: PickOne
    *DefaultOption: System
    *Option: System
    {
        *Value: 0
    }
    *Option: User
    {
        *Value: 1
    }
}

*Feature: OutputMethod
{
    *Name: "Output Method"
    *OEMDataType: OEMDM_MUST
    *DataType: BYTE
    *DMOrder: 079
    *InputType: PickOne
    *DefaultOption: Standard
    *Option: Standard
    {
        *Name: "Standard"
        *Value: 0
    }
    *Option: MailBin2
    {
        *Name: "Mailbox 2"
        *Value: 1
    }
}

*Feature: OutputBin
{
    *Option: MainBin2
    {
        *Name: "Mailbox Tray 2"
        *Value: 3
    }
}
)";
  }
  std::string VariantName() const override { return " Monitored"; }
  // The stand-in document monitor installed as the maker's installer does;
  // the lines of the jobs registered with it so far.
  void InstallDocumentMonitor() {
    ASSERT_NO_FATAL_FAILURE(kzfwtest::InstallDriverModule("kzdocmon.so", u"kzdocmon.dll"));
    const std::u16string monitor = u"C:\\Users\\Public\\qdmmonitor.exe";
    HANDLE file = CreateFileW(monitor.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, Kzpf::kDocMonKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::u16string library = DriverFolder() + u"kzdocmon.dll";
    for (const auto& [name, text] : {std::pair<const WCHAR*, std::u16string>{nullptr, monitor}, {u"QdmApi", library}})
      RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                     static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
    RegCloseKey(key);
  }
  std::vector<std::string> RegisteredJobs() {
    bool ok = false;
    std::ifstream in(qvplat::ToHostPathForWriting(DriverFolder() + u"kzdocmon.log", &ok));
    std::vector<std::string> jobs;
    for (std::string line; std::getline(in, line);)
      if (line.rfind("job\t", 0) == 0) jobs.push_back(line);
    return jobs;
  }
  // Where the monitor was told the job comes out.
  static std::string Destination(const std::string& job) {
    const size_t at = job.rfind("\tdestination=");
    return at == std::string::npos ? std::string() : job.substr(at + 13);
  }
};

// A name the printer cannot take fails the job before anything of it is
// registered with the document monitor or sent; a job with good names is
// registered and printed.
TEST_F(MonitoredNamesPrint, AJobRefusedForItsNamesIsNeverRegistered) {
  ASSERT_NO_FATAL_FAILURE(InstallDocumentMonitor());
  EXPECT_THROW(PrintScript("set TLUMName 12a\npage\ntext 20 20 \"a\"\n"), std::runtime_error);
  EXPECT_TRUE(RegisteredJobs().empty());
  ASSERT_NO_THROW(PrintScript("page\ntext 20 20 \"a\"\n"));
  ASSERT_TRUE(printer().WaitForPrinted(1, std::chrono::seconds(20)));
  ASSERT_EQ(RegisteredJobs().size(), 1u);
  EXPECT_EQ(printer().Jobs().size(), 1u) << "the refused job reached the printer not at all";
}

// The monitor shows where the job comes out: the output tray's name; the
// mailbox (its name without the mnemonic, the string library's joint, its
// number); the mailbox tray of the user's own default output method.
TEST_F(MonitoredNamesPrint, TheMonitorIsToldWhereTheJobComesOut) {
  ASSERT_NO_FATAL_FAILURE(InstallDocumentMonitor());
  ASSERT_NO_THROW(PrintScript("page\ntext 20 20 \"a\"\n"));
  ASSERT_NO_THROW(PrintScript("set JobType SaveToMailBox\nset MailboxNumber 7\npage\ntext 20 20 \"a\"\n"));
  HANDLE queue = nullptr;
  std::u16string name = kFaxPrinter;
  ASSERT_TRUE(OpenPrinterW(name.data(), &queue, nullptr));
  std::ostringstream shown;
  std::vector<BYTE> devmode = p7410main::ChangedDevmode(
      queue, Kzpf::CDXDSingleton::GetInstance()->GetDeviceDescription(queue), {{"OutputMethod", "MailBin2"}}, shown);
  PRINTER_INFO_9W mine{reinterpret_cast<DEVMODEW*>(devmode.data())};
  ASSERT_TRUE(SetPrinterW(queue, 9, reinterpret_cast<BYTE*>(&mine), 0)) << GetLastError();
  ClosePrinter(queue);
  // This document goes to the standard output; the user's own choice is the
  // mailbox, whose tray the job then takes.
  ASSERT_NO_THROW(PrintScript("set OutputMethod Standard\npage\ntext 20 20 \"a\"\n"));
  ASSERT_TRUE(printer().WaitForPrinted(3, std::chrono::seconds(20)));
  const std::vector<std::string> jobs = RegisteredJobs();
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(Destination(jobs[0]), "Top Tray (Face Down)");
  EXPECT_EQ(Destination(jobs[1]), "Mailbox Number 7");
  EXPECT_EQ(Destination(jobs[2]), "Mailbox Tray 2");
}

// The print-time prompts of a model that prints secure jobs with a longer
// passcode, form jobs, and manual duplex through the printer's prompt
// program: what the administrator fixed is refused, not changed.
class PromptsPrint : public FaxPrint {
 protected:
  std::string ModelVariant() const override {
    return R"(
*MDupPopupEXE: "kzmdup.exe"

*Feature: JobType
{
    *Option: Form
    {
        *Name: "Form"
        *Value: 8
    }
}

*Feature: FormName
{
    *Name: "Form Name"
    *OEMDataType: OEMDM_MUST
    *DataType: STR(33)
    *DMOrder: 077
    *InputType: Text
    *MaxLength: 32
    *DefaultOption: ""
}

*Feature: MinDigitPasscode
{
    *OEMDataType: TEMPORARY
    *DataType: STR(3)
    *InputType: Text
    *MaxLength: 2
    *DefaultOption: "8"
}

*Feature: pfsst_ManualDuplex
{
    *OEMDataType: TEMPORARY
    *InputType: PickOne
    *DefaultOption: True
    *Option: False
    {
        *Value: 0
    }
    *Option: True
    {
        *Value: 1
    }
}

*Feature: PrivateDuplex
{
    *Name: "Manual Duplex"
    *OEMDataType: OEMDM_MUST
    *DataType: BYTE
    *DMOrder: 078
    *InputType: PickOne
    *DefaultOption: None
    *Option: None
    {
        *Value: 0
    }
    *Option: DuplexLongEdgeManual
    {
        *Value: 1
    }
    *Option: DuplexShortEdgeManual
    {
        *Value: 2
    }
}
)";
  }
  std::string VariantName() const override { return " Prompts"; }
  // The administrator's customisation file of the installed driver.
  void Customize(const std::string& lines) {
    bool ok = false;
    std::ofstream(qvplat::ToHostPathForWriting(DriverFolder() + u"P7410.cfg", &ok)) << "[DEFAULT]\n" << lines;
    ASSERT_TRUE(ok);
  }
};

TEST_F(PromptsPrint, AJobTypeTheAdministratorFixedIsRefusedNotChanged) {
  struct Case {
    const char* what;
    std::string customization, settings;
    const char16_t* caption;  // the one message; none: the job prints
    bool held;                // the printed job is held for its passcode
  } cases[] = {
      {"secure, passcode too short, type fixed: refused", "JobType.enforced=secure_print\n",
       "set SecurePrintUserID jo\nset SecurePrintPasscode 4711\n", u"Passcode Too Short", false},
      {"secure, passcode too short, free: printed as a normal job", "",
       "set JobType SecurePrint\nset SecurePrintUserID jo\nset SecurePrintPasscode 4711\n", u"Passcode Too Short",
       false},
      {"secure with a passcode long enough", "JobType.enforced=secure_print\n",
       "set SecurePrintUserID jo\nset SecurePrintPasscode 47114711\n", nullptr, true},
  };
  size_t printed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Customize(c.customization));
    qvplat::ScriptedMessageBoxes boxes;
    const std::string script = c.settings + "page\ntext 20 20 \"a\"\n";
    const bool refused = c.caption != nullptr && c.customization.find("enforced") != std::string::npos;
    if (refused) {
      EXPECT_THROW(PrintScript(script), std::runtime_error);
    } else {
      ASSERT_NO_THROW(PrintScript(script));
      ASSERT_TRUE(printer().WaitForPrinted(++printed, std::chrono::seconds(20)));
      EXPECT_EQ(printer().Jobs().back().bytes.find("HOLD=STORE") != std::string::npos, c.held);
    }
    const std::vector<qvplat::MessageBoxShown> shown = boxes.Shown();
    EXPECT_EQ(shown.size(), c.caption != nullptr ? 1u : 0u);
    // Refused: one OK, a warning; the free type asks whether to print it
    // as a normal job.
    if (c.caption != nullptr && shown.size() == 1) {
      EXPECT_EQ(shown[0].caption, c.caption);
      EXPECT_EQ(shown[0].buttons.size(), refused ? 1u : 2u);
    }
  }
  EXPECT_EQ(printer().Jobs().size(), printed) << "a refused job reaches the printer not at all";
}

// A model whose form jobs are locked: a form job without the form's name is
// refused.
class LockedFormPrint : public PromptsPrint {
 protected:
  std::string ModelVariant() const override {
    return PromptsPrint::ModelVariant() + R"(
*CustomizedDriver: True

*Feature: JobType
{
    *DefaultOption: Form
    *CustomizeFlag: NotChange
}
)";
  }
  std::string VariantName() const override { return " Locked"; }
};

TEST_F(LockedFormPrint, AFormJobWithoutItsNameIsRefused) {
  qvplat::ScriptedMessageBoxes boxes;
  EXPECT_THROW(PrintScript("page\ntext 20 20 \"a\"\n"), std::runtime_error);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].caption, u"Form Name Missing");
  EXPECT_TRUE(printer().Jobs().empty());
}

// Form jobs on a printer shared from another computer: this machine's
// connection to the server's P7410, the server rendering its jobs later from
// their spool files (the server's settings as the connection keeps them).
// The form would be kept as a file on the server, where no one uses it.
class SharedFormPrint : public PromptsPrint {
 protected:
  static constexpr const char16_t* kShared = u"\\\\server\\P7410 Fax";
  static constexpr const char16_t* kOutput = u"C:\\shared.prn";
  // The model's language: "KOVA" here, the shipped PCL in the class below.
  virtual std::string Language() const {
    return R"(
*Feature: PDLKind
{
    *DefaultOption: KOVA
    *Option: KOVA
    {
        *Name: "KOVA"
        *Value: 2
    }
}
)";
  }
  // The form's name reaches the renderer, which keeps the form in a file of
  // that name.
  std::string ModelVariant() const override {
    return PromptsPrint::ModelVariant() + Language() + R"(
*Feature: FormName
{
    *DdmMap: 0x0152
}
)";
  }
  std::string VariantName() const override { return " Shared"; }
  void SetUp() override {
    PromptsPrint::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const std::u16string driver = std::u16string(qvdrvinst::kDriverName) + u" Fax" + qvplat::FromUtf8(VariantName());
    ASSERT_TRUE(qvplat::AddPrinterConnectionForDriver(kShared, driver.c_str())) << GetLastError();
    ASSERT_NO_FATAL_FAILURE(ServerSays(PRINTER_ATTRIBUTE_SHARED, u"NT EMF 1.008"));
  }
  static void ServerSays(DWORD attributes, const std::u16string& datatype) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Printers\\Connections\\,,server,P7410 Fax", 0, KEY_WRITE, &key),
              ERROR_SUCCESS);
    RegSetValueExW(key, u"Attributes", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&attributes), sizeof(attributes));
    RegSetValueExW(key, u"Datatype", 0, REG_SZ, reinterpret_cast<const BYTE*>(datatype.c_str()),
                   static_cast<DWORD>((datatype.size() + 1) * 2));
    RegCloseKey(key);
  }
  // A form job of one page on the shared printer, printed into kOutput.
  void PrintSharedForm(const std::string& name) {
    kzprint::PrintOptions options;
    options.printerName = kShared;
    options.outputFile = kOutput;
    kzprint::PrintDocument(
        kzprint::ParseScript("set JobType Form\nset FormName " + name + "\npage\ntext 20 20 \"the form\"\n", "form.kzp",
                             {}),
        options);
  }
  // The same through the application's own calls, the DC reset between its
  // two pages when `reset`: 0 when it printed, else the error StartDoc
  // failed with.
  DWORD PrintSharedFormThroughGdi(const std::string& name, bool reset) {
    HANDLE queue = nullptr;
    std::u16string shared = kShared;
    EXPECT_TRUE(OpenPrinterW(shared.data(), &queue, nullptr));
    std::ostringstream shown;
    std::vector<BYTE> devmode = p7410main::ChangedDevmode(
        queue, Kzpf::CDXDSingleton::GetInstance()->GetDeviceDescription(queue),
        {{"JobType", "Form"}, {"FormName", name}}, shown);
    ClosePrinter(queue);
    const auto* settings = reinterpret_cast<const DEVMODEW*>(devmode.data());
    HDC dc = CreateDCW(u"WINSPOOL", kShared, nullptr, settings);
    EXPECT_NE(dc, nullptr);
    if (dc == nullptr) return ERROR_INVALID_HANDLE;
    DOCINFOW info{sizeof(DOCINFOW), u"form", kOutput, nullptr, 0};
    if (StartDocW(dc, &info) <= 0) {
      const DWORD error = GetLastError();
      DeleteDC(dc);
      return error;
    }
    for (int page = 0; page < 2; ++page) {
      if (page == 1 && reset) EXPECT_EQ(ResetDCW(dc, settings), dc);
      EXPECT_GT(StartPage(dc), 0);
      TextOutW(dc, 100, 100, u"the form", 8);
      EXPECT_GT(EndPage(dc), 0);
    }
    EXPECT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    return 0;
  }
  // The files of the machine the renderer made for the form `name`.
  std::vector<std::filesystem::path> FormFiles(const std::string& name) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root()))
      if (entry.path().filename() == name + ".kzf") files.push_back(entry.path());
    return files;
  }
  static std::string Output() {
    bool ok = false;
    std::ifstream in(qvplat::ToHostPath(kOutput, &ok), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // What the spooler holds: the shared printer's jobs and every spool file.
  size_t Spooled() {
    HANDLE queue = nullptr;
    std::u16string shared = kShared;
    if (!OpenPrinterW(shared.data(), &queue, nullptr)) return 0;
    DWORD needed = 0, jobs = 0;
    EnumJobsW(queue, 0, 99, 1, nullptr, 0, &needed, &jobs);
    std::vector<BYTE> list(needed);
    if (needed != 0 && !EnumJobsW(queue, 0, 99, 1, list.data(), needed, &needed, &jobs)) jobs = 0;
    ClosePrinter(queue);
    size_t files = 0;
    bool ok = false;
    const std::filesystem::path folder = qvplat::ToHostPath(u"C:\\Windows\\System32\\spool\\PRINTERS", &ok);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
      files += entry.path().extension() == ".SPL";
    return jobs + files;
  }
};

// OK to message 44 sends the form with the job: the job holds the form's
// page and no file of the form is made; a reset DC's renderer is told again.
// Cancel fails StartDoc as cancelled by the user, with nothing spooled. The
// same job on this machine's queue, or on a shared printer that renders at
// once, keeps the form in its file, and asks nothing.
TEST_F(SharedFormPrint, AFormRenderedLaterOnASharedPrinterGoesWithTheJobWhenTheUserAgrees) {
  {
    qvplat::ScriptedMessageBoxes boxes;
    boxes.Press(IDOK);
    ASSERT_NO_THROW(PrintSharedForm("letter"));
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].caption, u"Form on a Shared Printer");
    EXPECT_EQ(boxes.Shown()[0].buttons, (std::vector<int>{IDOK, IDCANCEL}));
    EXPECT_EQ(boxes.Shown()[0].icon, static_cast<UINT>(MB_ICONINFORMATION));
  }
  const std::string bytes = Output();
  const kzrtest::PxlJob job = kzrtest::ReadPxlStream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  ASSERT_TRUE(job.ok) << job.error;
  EXPECT_NE(std::find(job.comments.begin(), job.comments.end(), "FormResoX=600"), job.comments.end())
      << "the form goes with the job";
  EXPECT_TRUE(FormFiles("letter").empty()) << "no file of the form";
  DeleteFileW(kOutput);

  {
    qvplat::ScriptedMessageBoxes boxes;
    kzrtest::RendererLines lines(kFaxPrinter, u"0x80000003");
    ASSERT_TRUE(lines.Listening());
    boxes.Press(IDOK);
    ASSERT_NO_FATAL_FAILURE(PrintSharedForm("plain"));
    const size_t once = lines.Count("Escape = KOVAESC_DISABLEFORMFILE");
    EXPECT_GT(once, 0u);
    boxes.Press(IDOK);
    EXPECT_EQ(PrintSharedFormThroughGdi("reset", true), 0u);
    EXPECT_GT(lines.Count("Escape = KOVAESC_DISABLEFORMFILE") - once, once) << "told again after the reset";
    EXPECT_EQ(boxes.Shown().size(), 2u);
  }
  EXPECT_TRUE(FormFiles("reset").empty());
  EXPECT_NE(Output().find("FormResoX=600"), std::string::npos);
  DeleteFileW(kOutput);

  {
    qvplat::ScriptedMessageBoxes boxes;
    boxes.Press(IDCANCEL);
    EXPECT_EQ(PrintSharedFormThroughGdi("stopped", false), static_cast<DWORD>(ERROR_PRINT_CANCELLED))
        << "the user cancelled";
    EXPECT_EQ(boxes.Shown().size(), 1u);
  }
  EXPECT_EQ(GetFileAttributesW(kOutput), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(Spooled(), 0u) << "nothing spooled";
  EXPECT_TRUE(FormFiles("stopped").empty());

  // This machine's own queue, and the shared printer rendering at once.
  qvplat::ScriptedMessageBoxes none;
  ASSERT_NO_THROW(PrintScript("set JobType Form\nset FormName local\npage\ntext 20 20 \"the form\"\n"));
  EXPECT_EQ(FormFiles("local").size(), 1u);
  ASSERT_NO_FATAL_FAILURE(ServerSays(PRINTER_ATTRIBUTE_SHARED, u"RAW"));
  ASSERT_NO_THROW(PrintSharedForm("now"));
  EXPECT_EQ(FormFiles("now").size(), 1u);
  EXPECT_TRUE(none.Shown().empty());
}

// In PCL the form cannot be made on the shared printer at all: message 104,
// StartDoc fails, nothing is spooled.
class SharedPclFormPrint : public SharedFormPrint {
 protected:
  std::string Language() const override { return {}; }
  std::string VariantName() const override { return " Shared PCL"; }
};

TEST_F(SharedPclFormPrint, APclFormOnASharedPrinterIsRefused) {
  qvplat::ScriptedMessageBoxes boxes;
  EXPECT_THROW(PrintSharedForm("letter"), std::runtime_error);
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].caption, u"Form Not Printed");
  EXPECT_EQ(boxes.Shown()[0].buttons, (std::vector<int>{IDOK}));
  EXPECT_EQ(boxes.Shown()[0].icon, static_cast<UINT>(MB_ICONWARNING));
  EXPECT_EQ(GetFileAttributesW(kOutput), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(Spooled(), 0u);
  EXPECT_TRUE(FormFiles("letter").empty());
}

// The prompt program is started with the job, the language, the tray, the
// printer, the duplex mode and the trays installed; a printer name with a
// blank goes unquoted.
// A driver of its own, whose description no customisation of another test
// has touched.
class DuplexPromptPrint : public PromptsPrint {
 protected:
  std::string VariantName() const override { return " Duplex"; }
};

TEST_F(DuplexPromptPrint, TheManualDuplexPromptLearnsTheJobFromItsCommandLine) {
  const std::u16string folder = DriverFolder();
  ASSERT_TRUE(qvplat::InstallProgram((folder + u"kzmdup.exe").c_str(), "kzmdup"));
  // The job's tray (Auto) and the printer's trays (two) as installed.
  const struct {
    std::string settings;
    std::string options;  // after the job ID
  } cases[] = {
      {"set PrivateDuplex DuplexShortEdgeManual\n", " /LOCALE:Build /TRAY:1 /PNAME:P7410 Fax /DUPLEX:3 /TRAYOPTION:1"},
      {"set PrivateDuplex DuplexLongEdgeManual\n", " /LOCALE:Build /TRAY:1 /PNAME:P7410 Fax /DUPLEX:2 /TRAYOPTION:1"},
      {"", " /LOCALE:Build /TRAY:1 /PNAME:P7410 Fax /DUPLEX:1 /TRAYOPTION:1"},
      // The document's own tray, not the queue's.
      {"set InputBin Tray2\nset PrivateDuplex DuplexLongEdgeManual\n",
       " /LOCALE:Build /TRAY:3 /PNAME:P7410 Fax /DUPLEX:2 /TRAYOPTION:1"},
      {"set InputBin Bypass\n", " /LOCALE:Build /TRAY:4 /PNAME:P7410 Fax /DUPLEX:1 /TRAYOPTION:1"},
  };
  auto lines = [&] {
    bool ok = false;
    std::ifstream in(qvplat::ToHostPathForWriting(folder + u"kzmdup.log", &ok));
    std::vector<std::string> all;
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
  };
  size_t printed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    ASSERT_NO_THROW(PrintScript(c.settings + "page\ntext 20 20 \"a\"\n"));
    ASSERT_TRUE(printer().WaitForPrinted(++printed, std::chrono::seconds(20)));
    // The program runs on its own: its two lines come when it has run.
    std::vector<std::string> log;
    for (int wait = 0; wait < 200 && (log = lines()).size() < 2 * printed; ++wait) Sleep(50);
    ASSERT_EQ(log.size(), 2 * printed);
    const std::string& line = log[2 * printed - 2];
    const std::string program = qvplat::ToUtf8(folder) + "kzmdup.exe /ID:";
    ASSERT_EQ(line.rfind(program, 0), 0u) << line;
    const size_t digits = line.find(' ', program.size());
    EXPECT_GT(digits, program.size()) << "the spooler's job ID";
    EXPECT_EQ(line.substr(digits), c.options);
    EXPECT_NE(log[2 * printed - 1].find("\tpname=P7410 Fax\tduplex="), std::string::npos) << log.back();
  }
}

}  // namespace
