// The service software and the two companion tools: what is installed, the
// module or listed offer that would replace it, the results their packages
// report, the registered drivers' printers, and their lines of the log and
// the result page.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>

#include "core/UpdateRun.h"
#include "fresh_machine.h"
#include "qvpkg/Package.h"
#include "qvplat/machine.h"
#include "qvupd/Printers.h"
#include "qvupd/Registry.h"
#include "win/com.h"
#include "win/winspool.h"

namespace products_test {

namespace fs = std::filesystem;
using namespace qvupd;

constexpr char16_t kModel[] = u"Quorvel P7410";

class NoHost : public RunHost {
 public:
  void Range(int, int) override {}
  void Step(int, UINT) override {}
  int Message(UINT, UINT) override { return IDOK; }
  void Animate(bool) override {}
  void ShowFrame(bool) override {}
  void Done() override {}
};

void SetString(const std::u16string& key, const char16_t* name, const std::u16string& value) {
  CReg k;
  ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, 0, KEY_ALL_ACCESS), ERROR_SUCCESS);
  k.SetStringValue(value.c_str(), name);
}

void WriteMachineFile(const std::u16string& path, const std::string& bytes) {
  bool ok = false;
  const fs::path host = qvplat::ToHostPathForWriting(path, &ok);
  ASSERT_TRUE(ok);
  fs::create_directories(host.parent_path());
  std::ofstream(host, std::ios::binary) << bytes;
}

bool MachineFileExists(const std::u16string& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A program of the given file version (the built sending tool, restamped).
std::string ProgramOfVersion(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
  std::string bytes = qvpkg::ReadFile(qvplat::ModuleOutputDir() / "qvfwsend");
  const uint16_t version[4] = {a, b, c, d};
  EXPECT_TRUE(qvpkg::StampVersion(&bytes, version));
  return bytes;
}

class ProductsTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    const std::u16string row = std::u16string(kPrintersKey) + u"\\Quorvel Printer P7410 PCL6";
    SetString(row, u"PrinterModel", kModel);
    SetString(row, u"ModelNumber", u"P7410");
    SetString(row, u"AIONAME", u"P7410 AIO");
    SetString(kUpdaterKey, u"UNINSTINIPATH", u"C:\\Setup\\uninst.ini");
    SetString(std::u16string(kToolKeysRoot) + u"\\P7410 AIO", u"VQANAME", u"C:\\Tools\\Pellandor\\vqa.exe");
    SetString(std::u16string(kToolKeysRoot) + u"\\P7410 AIO", u"ZHLNAME", u"C:\\Tools\\Trelvik\\zhl.exe");
    data_.model = kModel;
    data_.support.ReadPrinterRecords();
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));  // the description's DOM
  }
  void TearDown() override {
    CoUninitialize();
    FreshMachine::TearDown();
  }
  // The model's description with these modules.
  void Describe(const std::string& body) {
    const std::string doc = "<update><header><version>1.0</version><model>Quorvel P7410</model></header><body>" +
                            body + "</body><footer><eof>End of file</eof></footer></update>";
    ASSERT_EQ(xml_.LoadModulesText(doc, kModel), 0);
  }
  CUpdateInfoData data_;
  RunFlags flags_;
  CFtpSession ftp_;
  CHttpSession http_;
  CXmlData xml_;
  NoHost host_;
  CUpdateRun run_{data_, flags_, ftp_, http_, xml_, host_};
};

TEST_F(ProductsTest, TheServiceSoftwaresDateAndTheNewestApplicableModule) {
  int module = -1;
  uint32_t installed = 0;
  EXPECT_EQ(run_.FindSoftwareModule(&module, &installed), -1);  // no INI: no date recorded
  // The INI knows the model by the row's PrinterModel, which the model's own
  // subkey of the Printers key lacks: the model's name itself.
  WriteMachineFile(u"C:\\Setup\\uninst.ini", "[Packaged Date]\r\nQuorvel P7410=100\r\n");
  struct Case {
    const char* what;
    std::string body;
    int result, module;
  } cases[] = {
      {"the later date that applies wins over one excluded",
       "<ssw><version>200</version></ssw><ssw><version>300</version><ex>100</ex></ssw>", 1, 0},
      {"both list kinds set: never chosen", "<ssw><version>400</version><update>100</update><ex>7</ex></ssw>", 0, -1},
      {"a target list without the date", "<ssw><version>400</version><update>99</update></ssw>", 0, -1},
      {"a target list with it", "<drv/><ssw><version>400</version><update>100</update></ssw>", 1, 1},
      {"an earlier date", "<ssw><version>90</version></ssw>", 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Describe(c.body);
    module = -1;
    EXPECT_EQ(run_.FindSoftwareModule(&module, &installed), c.result);
    EXPECT_EQ(module, c.module);
    EXPECT_EQ(installed, 100u);
  }
  // The listing's offer.
  EXPECT_EQ(run_.CheckSoftwareDate(100), 0);
  EXPECT_EQ(data_.installedSoftwareDate, 100u);
  EXPECT_EQ(data_.offeredSoftwareDate, 0u);
  EXPECT_EQ(run_.CheckSoftwareDate(20240101), 1);
  EXPECT_EQ(data_.offeredSoftwareDate, 20240101u);
}

TEST_F(ProductsTest, TheToolsVersionsAndTheirOffers) {
  int module = -1;
  Version4 installed;
  EXPECT_EQ(run_.FindVqaModule(&module, &installed), 0);  // no program there: 0.0.0.0, and nothing on offer
  WriteMachineFile(u"C:\\Tools\\Pellandor\\vqa.exe", ProgramOfVersion(2, 1, 0, 5));
  WriteMachineFile(u"C:\\Tools\\Trelvik\\zhl.exe", ProgramOfVersion(1, 0, 0, 0));
  Describe("<vqa><version>2.1.0.5</version></vqa><vqa><version>2.2.0.0</version><update>2.1.0.5</update></vqa>"
           "<zhl><version>0.0.0.0</version></zhl><zhl><version>1.5.0.0</version><ex>1.0.0.0</ex></zhl>");
  EXPECT_EQ(run_.FindVqaModule(&module, &installed), 1);
  EXPECT_EQ(module, 1);
  EXPECT_EQ(installed, (Version4{{2, 1, 0, 5}}));
  module = -1;
  // 0.0.0.0 is never chosen; the newer one excludes the installed version.
  EXPECT_EQ(run_.FindZhlModule(&module, &installed), 0);
  EXPECT_EQ(module, -1);
  EXPECT_EQ(installed, (Version4{{1, 0, 0, 0}}));
  // The listing's offers: an equal version is no update.
  EXPECT_EQ(run_.CheckVqaVersion(Version4{{2, 1, 0, 5}}), 0);
  EXPECT_EQ(data_.installedVqa, (Version4{{2, 1, 0, 5}}));
  EXPECT_EQ(run_.CheckZhlVersion(Version4{{1, 0, 0, 1}}), 1);
  EXPECT_EQ(data_.offeredZhl, (Version4{{1, 0, 0, 1}}));
  // A model whose row names no tool key: nothing to read.
  data_.model = u"Quorvel P5000";
  EXPECT_EQ(run_.FindVqaModule(&module, &installed), -1);
  EXPECT_EQ(run_.CheckZhlVersion(Version4{{9, 0, 0, 0}}), -1);
}

TEST_F(ProductsTest, TheResultsComeFromTheResultFilesAndTheToolsLogsGo) {
  // The service software: its setup.log and qvres.ini in its unpacked folder.
  struct Software {
    const char* setupLog;
    const char* restart;
    int result;
  } software[] = {{"[ResponseResult]\r\nResultCode=0\r\n", "[Reboot]\r\nReboot=1\r\n", kResultRestart},
                  {"[ResponseResult]\r\nResultCode=0\r\n", nullptr, kResultUpdated},
                  {"[ResponseResult]\r\nResultCode=-3\r\n", "[Reboot]\r\nReboot=1\r\n", kResultFailed},
                  {nullptr, nullptr, kResultFailed}};
  for (const Software& c : software) {
    SCOPED_TRACE(c.setupLog ? c.setupLog : "no log");
    fs::remove_all(fs::path(qvplat::ToHostPath(u"C:\\Work")));
    if (c.setupLog) WriteMachineFile(u"C:\\Work\\P7410_SSW_20240101\\setup.log", c.setupLog);
    if (c.restart) WriteMachineFile(u"C:\\Work\\P7410_SSW_20240101\\qvres.ini", c.restart);
    run_.ReadSoftwareResult(u"C:\\Work", u"P7410_SSW_20240101.exe");
    EXPECT_EQ(data_.resultSoftware, c.result);
  }
  // The tools' installers write 1 for success; their logs go once read.
  struct Tool {
    const char* code;
    int result;
  } tools[] = {{"0", kResultFailed}, {"1", kResultUpdated}, {"2", kResultRestart}, {nullptr, kResultFailed}};
  for (const Tool& c : tools) {
    SCOPED_TRACE(c.code ? c.code : "no log");
    if (c.code) {
      WriteMachineFile(u"C:\\Tools\\Pellandor\\ScanUtilInst.log", std::string("[ResponseResult]\r\nResultCode=") + c.code + "\r\n");
      WriteMachineFile(u"C:\\Tools\\Trelvik\\TrelvikMgrInst.log", std::string("[ResponseResult]\r\nResultCode=") + c.code + "\r\n");
    }
    run_.ReadVqaResult();
    run_.ReadZhlResult();
    EXPECT_EQ(data_.resultVqa, c.result);
    EXPECT_EQ(data_.resultZhl, c.result);
    EXPECT_FALSE(MachineFileExists(u"C:\\Tools\\Pellandor\\ScanUtilInst.log"));
    EXPECT_FALSE(MachineFileExists(u"C:\\Tools\\Trelvik\\TrelvikMgrInst.log"));
  }
  EXPECT_EQ(PackageStem(u"p7410_ssw_20240101.exe"), u"P7410_SSW_20240101");
  EXPECT_EQ(PackageStem(u"SETUP.EXE"), u"SETUP");
}

TEST_F(ProductsTest, TheToolProgramsAndTheSupportedPrinters) {
  std::u16string path;
  EXPECT_EQ(ReadVqaProgram(u"P7410 AIO", &path), 0);
  EXPECT_EQ(path, u"C:\\Tools\\Pellandor\\vqa.exe");
  EXPECT_EQ(ReadZhlProgram(u"Other AIO", &path), -1);
  SetString(std::u16string(kToolKeysRoot) + u"\\Long AIO", u"VQANAME", std::u16string(300, u'x'));
  EXPECT_EQ(ReadVqaProgram(u"Long AIO", &path), -2);
  EXPECT_EQ(ReadToolValue(kUpdaterKey, u"UNINSTINIPATH", &path), 0);
  EXPECT_EQ(path, u"C:\\Setup\\uninst.ini");
}

TEST(ProductTexts, TheServiceSoftwareAndTheToolsLines) {
  CUpdateInfoData data;
  EXPECT_EQ(FormatVersionDetails(data, kModuleSoftware), u"    Unknown Version\r\n");
  EXPECT_EQ(FormatVersionDetails(data, kModuleVqa), u"    Unknown Version\r\n");
  data.installedSoftwareDate = 20230101;
  data.offeredSoftwareDate = 20240101;
  data.installedZhl = Version4{{1, 0, 0, 0}};
  data.offeredZhl = Version4{{1, 5, 0, 0}};
  data.resultSoftware = kResultFailed;
  data.resultZhl = kResultUpdated;
  data.resultVqa = kResultNotOffered;
  EXPECT_EQ(FormatVersionDetails(data, kModuleSoftware), u"    20230101 -> 20230101\r\n");
  EXPECT_EQ(FormatVersionDetails(data, kModuleZhl), u"    1.0.0.0 -> 1.5.0.0\r\n");
  EXPECT_EQ(FormatFinishVersions(data, kModuleSoftware), u"    20230101 -> 20240101\r\n");
  // The result page: a block for each decided product, lines for the updated.
  EXPECT_EQ(FormatFinishText(data), u"Service Software:  The update was not completed successfully\r\n"
                                    u"Trelvik Manager:  The update was completed successfully\r\n"
                                    u"    1.0.0.0 -> 1.5.0.0\r\n");
}

}  // namespace products_test
