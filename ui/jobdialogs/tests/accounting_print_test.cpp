// Accounting jobs an application prints through a printer DC on the test
// model to the simulated printer, with the accounting settings in the document's DEVMODE: what the
// user gives the accounting tool's stand-in or the driver's own user-details
// prompt, and the job owner an application sets by escape, reach the job
// header; a job whose details are missing or refused prints nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "AccountingToolScript.h"
#include "FormOverlay.h"
#include "KzText.h"
#include "PageScript.h"
#include "PrinterSim.h"
#include "PrintHost.h"
#include "joboptions_model.h"
#include "qvplat/msgbox.h"
#include "win/shellapi.h"

namespace ui = qvtest::ui;

namespace {

const kzfwtest::InstalledTemplate& AccountingPrintTemplate() {
  static const kzfwtest::InstalledTemplate made(
      {},
      {std::filesystem::path(KZJOBTEST_MODEL_DIR) / "P7410_JobDialogs.dxdt",
       std::filesystem::path(KZACCOUNTING_DATA_DIR) / "P7410_PrintedAccounting.dxdt"},
      {qvplat::ModuleOutputDir() / "kzjobdlgl.so", qvplat::ModuleOutputDir() / "kzjobowner.so",
       qvplat::ModuleOutputDir() / "kzrender.so", qvplat::ModuleOutputDir() / "kzdrvui.so"});
  return made;
}

class AccountingPrint : public kzjobtest::JobOptionsSession {
 protected:
  const kzfwtest::InstalledTemplate& Template() const override { return AccountingPrintTemplate(); }
  void SetUp() override {
    kzjobtest::JobOptionsSession::SetUp();
    if (HasFatalFailure()) return;
    // The queue's port is the standard TCP/IP port to 127.0.0.1: the
    // simulated printer of a network of the test's own answers there.
    std::string why;
    if (!qvsim::EnterPrivateNetwork(&why)) GTEST_SKIP() << why;
    qvsim::SimulatorOptions options;
    options.snmpPort = 0;
    options.printTime = std::chrono::milliseconds(10);
    printer_ = std::make_unique<qvsim::PrinterSimulator>(options);
    ASSERT_TRUE(printer_->Start(&why)) << why;
  }
  void TearDown() override {
    printer_.reset();
    CoFreeUnusedLibraries();
    kzjobtest::JobOptionsSession::TearDown();
  }
  // The job as the printer received it; throws when StartDoc failed.
  std::string Print(const std::string& settings) {
    kzprint::PrintOptions options;
    options.printerName = installed().printerName;
    const kzprint::PrintResult result =
        kzprint::PrintDocument(kzprint::ParseScript(settings + "page\ntext 20 20 \"a\"\n", "job.kzp", "."), options);
    escapeResults_ = result.escapeResults;
    EXPECT_TRUE(printer_->WaitForPrinted(++printed_, std::chrono::seconds(20)));
    const std::vector<qvsim::ReceivedJob> jobs = printer_->Jobs();
    return jobs.size() == printed_ ? jobs.back().bytes : std::string();
  }
  // A form file of the machine; its Windows path.
  std::u16string WriteForm(const char16_t* name) {
    const std::string uel = "\x1b%-12345X";
    const std::string bytes = uel + "@PJL JOB NAME=\"form\"\r\n@PJL ENTER LANGUAGE=PCLXL\r\n) HP-PCL XL;2;0;\r\npage" + uel +
                              "@PJL EOJ\r\n";
    const std::u16string path = std::u16string(u"C:\\Users\\Public\\") + name;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return path;
  }
  // No job reached the printer since the last one printed.
  bool NothingMorePrinted() { return printer_->Jobs().size() == printed_; }
  static bool HasLine(const std::string& bytes, const std::string& line) {
    return bytes.find(line + "\r\n") != std::string::npos || bytes.find(line + "\n") != std::string::npos;
  }
  std::vector<ULONG> escapeResults_;
  std::unique_ptr<qvsim::PrinterSimulator> printer_;
  size_t printed_ = 0;
  static std::string Owner(const std::string& name) { return "@PJL SET JOBATTR=\"@JOAU=" + name + "\""; }
};

constexpr const char* kAccounting = "set AccountingSystem UseDevice\nset SpecifyJobOwnerName_User EnterName\n";

// The job owner an application sets by its escapes (the private gate
// opened first) replaces the one of the settings in the job header.
TEST_F(AccountingPrint, TheOwnerAnApplicationSetsIsTheJobsOwner) {
  const std::string settings = std::string(kAccounting) + "set JobOwnerName_User erin\n";
  const std::string plain = Print(settings);
  EXPECT_TRUE(HasLine(plain, Owner("erin"))) << plain.substr(0, 600);
  // The job-owner helper the model names ("*DHDLL:") gives the host
  // address, a whole attribute text.
  EXPECT_TRUE(HasLine(plain, "@PJL SET JOBATTR=\"@HOST=127.0.0.1\"")) << plain.substr(0, 600);
  const std::string escaped =
      Print(settings + "escape 0x1071 \"08000000 0100 0000\"\nescape 0x1080 \"44657074 203700\"\n");
  EXPECT_EQ(escapeResults_, (std::vector<ULONG>{1, 1}));
  EXPECT_TRUE(HasLine(escaped, Owner("Dept 7"))) << escaped.substr(0, 600);
  EXPECT_EQ(escaped.find("@JOAU=erin"), std::string::npos);
}

// The details the user gives the accounting tool are the job's owner and
// password (in the printer's protected form only); a cancel prints nothing.
TEST_F(AccountingPrint, WhatTheUserGivesTheAccountingToolIsInTheJob) {
  qvplat::ScriptedMessageBoxes boxes;
  ASSERT_TRUE(kzacctool::RegisterTool(qvplat::FromUtf8(KZACCTOOL_MODULE)));
  const auto started = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(2);
  kzacctool::SetScript("Answer", "OK");
  kzacctool::SetScript("UserID", "jo");
  kzacctool::SetScript("Password", "Pw4711");
  kzacctool::SetScript("AccountID", "A-1");
  const std::string bytes = Print("set AccountingSystem UseTool\n");
  EXPECT_TRUE(HasLine(bytes, Owner("jo"))) << bytes.substr(0, 600);
  EXPECT_TRUE(HasLine(bytes, "@PJL SET JOBATTR=\"@JOEP=" + Kzpf::EncodeScrambledText("Pw4711") + "\""))
      << bytes.substr(0, 600);
  EXPECT_EQ(bytes.find("Pw4711"), std::string::npos);
  // The password in the clear is in no file the job wrote or changed (logs,
  // spool, settings), the registry's store aside: the tool's user typed it
  // there (its journal keeps the value after it was removed).
  kzacctool::ClearScript("Password");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(qvplat::MachineRoot())) {
    if (!entry.is_regular_file() || entry.last_write_time() < started) continue;
    if (entry.path().filename().string().rfind("registry.db", 0) == 0) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("Pw4711"), std::string::npos) << entry.path();
    EXPECT_EQ(text.find(std::string("P\0w\0004\0007\0001\0001\0", 12)), std::string::npos) << entry.path()
                                                                                      << " (UTF-16)";
  }
  EXPECT_EQ(kzacctool::Received("DialogField"), "UserID");

  kzacctool::SetScript("Answer", "Cancel");
  SetLastError(0);
  EXPECT_THROW(Print("set AccountingSystem UseTool\n"), std::runtime_error);
  EXPECT_TRUE(NothingMorePrinted());
  EXPECT_TRUE(boxes.Shown().empty()) << "the tool's cancel is the user's answer";
}

// With the pop-up on, the driver's own dialog asks at print time: what the
// user types there is the job's owner; a cancel shows message 76 and the job
// is not printed.
TEST_F(AccountingPrint, TheDriversPromptAsksAtPrintTime) {
  const std::string settings = "set AccountingSystem Standard\nset AccountPopup_User On\n";
  qvplat::ScriptedMessageBoxes unexpected;
  bool shown = false;
  std::string bytes;
  WithUser(
      [&](HWND dialog) {
        shown = true;
        TypeInto(Item(dialog, "EDT_D030_JobOwnerName_Popup"), u"pat");
        qvtest::Screenshot(dialog, "enter_user_details_print_time.png");
        ui::Click(GetDlgItem(dialog, IDOK));
      },
      [&] {
        bytes = Print(settings);
        return 0;
      });
  EXPECT_TRUE(shown);
  EXPECT_TRUE(HasLine(bytes, Owner("pat"))) << bytes.substr(0, 600);

  qvplat::ScriptedMessageBoxes boxes;
  WithUser([&](HWND dialog) { ui::Click(GetDlgItem(dialog, IDCANCEL)); },
           [&] {
             EXPECT_THROW(Print(settings), std::runtime_error);
             return 0;
           });
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].caption, u"Job Not Printed");
  EXPECT_TRUE(NothingMorePrinted());
}

// A job without an owner name and with no account ID to go by is refused
// (message 75); the accounting web page opens for the job's owner, and only
// at a web address.
TEST_F(AccountingPrint, AnEmptyOwnerIsRefusedAndTheWebPageOpensForTheOwner) {
  {
    qvplat::ScriptedMessageBoxes boxes;
    EXPECT_THROW(Print(std::string(kAccounting) + "set SelectAccountingID BillingID\n"), std::runtime_error);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].caption, u"Job Owner Name Missing");
    EXPECT_TRUE(NothingMorePrinted());
  }
  const std::string owner = std::string(kAccounting) + "set JobOwnerName_User \"Jo Doe\"\nset LaunchWebBrowser On\n";
  struct Case {
    const char* url;
    std::u16string opened;  // empty: nothing opened
  };
  const Case cases[] = {{"http://acct.example/in", u"http://acct.example/in?kzid=Jo+Doe"},
                        {"file:///C:/Windows/notepad.exe", u""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    qvplat::ClearRecordedShellCalls();
    ASSERT_NO_THROW(Print(owner + "set SpecifyURL " + c.url + "\n"));
    std::vector<std::u16string> opened;
    for (const qvplat::ShellCall& call : qvplat::RecordedShellCalls())
      if (call.call == u"ShellExecuteW" && call.args.size() > 1) opened.push_back(call.args[1]);
    EXPECT_EQ(opened, c.opened.empty() ? std::vector<std::u16string>{} : std::vector<std::u16string>{c.opened});
  }
}

// The accounting asked before a form is registered: the accounting tool's
// answer or the driver's own prompt decides whether the job is made.
TEST_F(AccountingPrint, TheAccountingPromptDecidesWhetherAFormIsRegistered) {
  ASSERT_TRUE(kzacctool::RegisterTool(qvplat::FromUtf8(KZACCTOOL_MODULE)));
  Set("AccountPopup_User", "On");
  struct Case {
    const char* what;
    const char* system;
    const char* toolAnswer;  // the tool's user; null: the driver's dialog is worked
    bool confirm;            // the driver's dialog: OK, else Cancel
    bool registered;
    size_t messages;
  };
  const Case cases[] = {
      {"the tool's user cancels", "UseTool", "Cancel", false, false, 0},
      {"the tool's user enters details", "UseTool", "OK", false, true, 0},
      {"the prompt cancelled", "Standard", nullptr, false, false, 1},
      {"the prompt confirmed", "Standard", nullptr, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Set("AccountingSystem", c.system);
    if (c.toolAnswer != nullptr) {
      kzacctool::SetScript("Answer", c.toolAnswer);
      kzacctool::SetScript("UserID", "jo");
    }
    Kzpf::CKzFormFile form;
    ASSERT_TRUE(form.OpenFormFile(WriteForm(u"letterhead.prn"), u".prn"));
    ASSERT_TRUE(form.LocateFormData()) << form.Refusal();
    qvplat::ScriptedMessageBoxes boxes;
    int result = 0;
    if (c.toolAnswer != nullptr) {
      result = Kzpf::PrintFormOverlay(data(), form, nullptr);
    } else {
      WithUser(
          [&](HWND dialog) {
            TypeInto(Item(dialog, "EDT_D030_JobOwnerName_Popup"), u"pat");
            qvtest::ui::Click(GetDlgItem(dialog, c.confirm ? IDOK : IDCANCEL));
          },
          [&] {
            result = Kzpf::PrintFormOverlay(data(), form, nullptr);
            return 0;
          });
    }
    EXPECT_EQ(result, c.registered ? 0 : -1);
    EXPECT_EQ(boxes.Shown().size(), c.messages);
    if (c.registered) {
      EXPECT_TRUE(printer_->WaitForPrinted(++printed_, std::chrono::seconds(20)));
    }
    EXPECT_TRUE(NothingMorePrinted());
  }
}

}  // namespace

namespace {

// A document this driver printed to a file is a form file: registered, the
// printer gets the file's page data as it was, under a job header of its own.
TEST_F(AccountingPrint, ADocumentThisDriverPrintedToAFileRegistersAsAForm) {
  // No box may wait for a user here: any that shows is answered and fails the test.
  qvplat::ScriptedMessageBoxes boxes;
  Set("AccountingSystem", "UseDevice");
  kzprint::PrintOptions options;
  options.printerName = installed().printerName;
  options.outputFile = u"C:\\Users\\Public\\printed.prn";
  const std::string settings = std::string(kAccounting) + "set JobOwnerName_User erin\n";
  kzprint::PrintDocument(kzprint::ParseScript(settings + "page\ntext 20 20 \"form\"\n", "printed.kzp", "."), options);
  Kzpf::CKzFormFile form;
  ASSERT_TRUE(form.OpenFormFile(options.outputFile, u".prn"));
  ASSERT_TRUE(form.LocateFormData()) << form.Refusal();
  std::string pageData(form.DataLength(), '\0');
  ASSERT_EQ(form.ReadAt(form.DataStart(), pageData.data(), form.DataLength()), form.DataLength());
  ASSERT_EQ(Kzpf::PrintFormOverlay(data(), form, nullptr), 0);
  ASSERT_TRUE(printer_->WaitForPrinted(++printed_, std::chrono::seconds(20)));
  const std::string bytes = printer_->Jobs().back().bytes;
  const size_t at = bytes.find(pageData);
  ASSERT_NE(at, std::string::npos) << "the page data as the file held it";
  EXPECT_GT(at, 0u) << "after a job header of its own";
  EXPECT_EQ(bytes.rfind("\x1b%-12345X", 0), 0u);
  EXPECT_TRUE(boxes.Shown().empty());
}

}  // namespace
