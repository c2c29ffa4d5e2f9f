// Special pages in a printed job: covers, inserts and exceptions added
// through the dialogs of an application's document settings, the settings
// handed back as the sheet hands them (its SET_RESULT), and a document
// printed with the DEVMODE the application got, through CreateDCW and
// StartDocW on the whole driver of the test model, over the language
// monitor to the simulated printer; the job read back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "DspSession.h"
#include "DxdSingleton.h"
#include "PclXlReader.h"
#include "PrintingMachine.h"
#include "PropSheet.h"
#include "SPDialogClasses.h"
#include "SPListViewDisplayInfo.h"
#include "SettingsSession.h"
#include "SystemUIInfo.h"
#include "installed_p7410.h"
#include "qvdrvinst/DriverInstall.h"
#include "qvplat/machine.h"
#include "test_window.h"
#include "ui_driver.h"
#include "xmllint.h"
#include "win/commctrl.h"

namespace ui = qvtest::ui;

namespace {

using namespace Kzpf;

constexpr const char16_t* kSpPrinter = u"P7410 Special Pages";

class SpecialPagesPrinted : public lmtest::PrintingMachine {
 protected:
  void SetUp() override {
    lmtest::PrintingMachine::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(Install(u"IP_127.0.0.1"));
    namespace fs = std::filesystem;
    const fs::path dataDir = root() / "spdata";
    fs::copy(qvdrvinst::FindShippedData({}), dataDir, fs::copy_options::recursive);
    fs::copy_file(fs::path(KZSPTEST_MODEL_DIR) / "P7410_SPDialogs.dxdt", dataDir / "P7410_SPDialogs.dxdt");
    qvdrvinst::InstallOptions options;
    options.dataDir = dataDir;
    // A driver of its own: the plug-ins keep one description per driver.
    options.driverName = std::u16string(qvdrvinst::kDriverName) + u" Special Pages";
    options.printerName = kSpPrinter;
    options.portName = port_;
    options.monitorName = lmtest::kMonitorName;
    options.modules = qvdrvinst::BuiltDriverModules();
    options.modules.push_back(qvplat::ModuleOutputDir() / "kzspdlgl.so");
    ASSERT_NO_THROW(qvdrvinst::InstallP7410(options));
    ASSERT_NO_FATAL_FAILURE(StartPrinter());

    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kSpPrinter), &printer_, &access));
    CDeviceDescription_PlugIn_bin* description = CDXDSingleton::GetInstance()->GetDeviceDescription(printer_);
    ASSERT_NE(description, nullptr);
    ASSERT_NO_FATAL_FAILURE(kzfwtest::OpenUiSession(printer_, description, handler_, core_, session_));
    InitCommonControls();
    RegisterSpecialPagesClasses();
    name_ = kSpPrinter;
    param_.cbSize = sizeof(param_);
    param_.hPrinter = printer_;
    param_.pPrinterName = name_.data();
    system_ = std::make_unique<CSystemUIInfo>(nullptr, &param_, nullptr, kSessionDocumentProperties);
    display_ = std::make_unique<CDspSession>(*system_);
    list().Reset();
    list().LoadFromSettings(&data());
  }
  void TearDown() override {
    if (session_ != nullptr) ReleaseSPDisplayInfo(&data());
    display_.reset();
    system_.reset();
    session_.reset();
    core_.reset();
    handler_.reset();
    if (printer_ != nullptr) ClosePrinter(printer_);
    lmtest::PrintingMachine::TearDown();
  }

  IDataMgr& data() { return session_->Data(); }
  CSP_ListViewDisplayInfo& list() { return SpecialPagesListOf(data()); }
  HWND Item(HWND dialog, const std::string& entry) {
    std::u16string library;
    DWORD id = 0;
    if (!data().GetLayoutResource(entry, "Resource", library, id)) return nullptr;
    return GetDlgItem(dialog, static_cast<int>(id));
  }
  // Opens the dialog of the special-pages list's kind and lets `user` work
  // it once it shows.
  INT_PTR Work(int kind, const std::string& dialog, std::function<void(HWND)> user) {
    list().SetOpenDialogKind(kind);
    user_ = std::move(user);
    current_ = this;
    SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
      const HWND shown = GetActiveWindow();
      if (shown == nullptr || !IsWindowVisible(shown)) return;
      KillTimer(nullptr, id);
      ui::Pump();
      auto user = std::move(current_->user_);
      user(shown);
      ui::Pump();
      if (IsWindow(shown) && IsWindowVisible(shown)) {
        ADD_FAILURE() << "the dialog stayed open after its user was done";
        EndDialog(shown, IDABORT);
      }
    });
    return display_->OpenDialog(data(), dialog, nullptr, nullptr);
  }
  void Type(HWND edit, const std::u16string& text) {
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    ui::Type(text);
    ui::Pump();
  }
  // What the sheet does when the user closes it with OK; the DEVMODE the
  // application gets back.
  std::vector<BYTE> HandBack() {
    CPropSheet sheet(nullptr, &param_, nullptr, kSessionDocumentProperties, &data());
    sheet.OnSetResult(nullptr, 0);
    const auto* bytes = reinterpret_cast<const BYTE*>(core_->Devmode());
    return std::vector<BYTE>(bytes, bytes + core_->DevmodeSize());
  }
  // An application's one-page document printed with `devmode`.
  void PrintWith(const std::vector<BYTE>& devmode) {
    const HDC dc = CreateDCW(u"WINSPOOL", kSpPrinter, nullptr, reinterpret_cast<const DEVMODEW*>(devmode.data()));
    ASSERT_NE(dc, nullptr);
    DOCINFOW doc{sizeof(DOCINFOW), u"covers", nullptr, nullptr, 0};
    ASSERT_GT(StartDocW(dc, &doc), 0);
    ASSERT_GT(StartPage(dc), 0);
    TextOutW(dc, 100, 100, u"body", 4);
    ASSERT_GT(EndPage(dc), 0);
    ASSERT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
  }

  HANDLE printer_ = nullptr;

 private:
  static inline SpecialPagesPrinted* current_ = nullptr;
  std::function<void(HWND)> user_;
  std::unique_ptr<CDevmodeHandler> handler_;
  std::unique_ptr<qvcoredrv::CoreDriverInstance> core_;
  std::unique_ptr<CSettingsSession> session_;
  std::u16string name_;
  OEMUIPSPARAM param_{};
  std::unique_ptr<CSystemUIInfo> system_;
  std::unique_ptr<CDspSession> display_;
};

// The covers, inserts and exceptions of the dialogs travel with the
// document's settings to the printer: the job starts with their ticket as
// entered, then the job header and the document's page.
TEST_F(SpecialPagesPrinted, WhatTheDialogsAddReachesThePrintedJob) {
  ASSERT_EQ(Work(kSPOpAddCovers, "DLG_D035_AddCovers",
                 [this](HWND dialog) {
                   ASSERT_TRUE(ui::PickItem(Item(dialog, "CMB_D035_CoverOptions"), std::u16string(u"Front Cover")));
                   ui::Pump();
                   ui::Click(GetDlgItem(dialog, IDOK));
                 }),
            IDOK);
  ASSERT_EQ(Work(kSPOpAddInserts, "DLG_D036_AddInserts",
                 [this](HWND dialog) {
                   Type(Item(dialog, "EDT_D036_InsertPages"), u"7, 3");
                   ui::Click(GetDlgItem(dialog, IDOK));
                 }),
            IDOK);
  ASSERT_EQ(Work(kSPOpAddExceptions, "DLG_D037_AddExceptions",
                 [this](HWND dialog) {
                   Type(Item(dialog, "EDT_D037_ExceptionPages"), u"4-5");
                   ui::Click(GetDlgItem(dialog, IDOK));
                 }),
            IDOK);
  ASSERT_EQ(list().Entries().size(), 4u);

  ASSERT_NO_FATAL_FAILURE(PrintWith(HandBack()));
  ASSERT_TRUE(printer().WaitForPrinted(1, std::chrono::seconds(20)));
  const std::string bytes = printer().Jobs().back().bytes;

  // The ticket stands before the job's first UEL.
  const size_t start = bytes.find("<?xml");
  const size_t header = bytes.find("\x1b%-12345X");
  ASSERT_NE(start, std::string::npos) << "no ticket in the job";
  ASSERT_NE(header, std::string::npos);
  ASSERT_LT(start, header);
  const std::string ticket = bytes.substr(start, header - start);
  EXPECT_EQ(sptest::XmllintStatus(ticket), 0) << ticket;
  const size_t cover = ticket.find("<cover-front ");
  const size_t third = ticket.find(">3</insert-after-page-number>");
  const size_t exception = ticket.find("<page-overrides ");
  const size_t seventh = ticket.find(">7</insert-after-page-number>");
  ASSERT_NE(cover, std::string::npos) << ticket;
  EXPECT_NE(ticket.find("<cover-type syntax=\"keyword\">none</cover-type>", cover), std::string::npos)
      << "the front cover left blank";
  ASSERT_NE(third, std::string::npos) << ticket;
  ASSERT_NE(exception, std::string::npos) << ticket;
  ASSERT_NE(seventh, std::string::npos) << ticket;
  EXPECT_LT(cover, third);
  EXPECT_LT(third, exception);
  EXPECT_LT(exception, seventh);
  EXPECT_NE(ticket.find("<lower-bound syntax=\"integer\">4</lower-bound>", exception), std::string::npos) << ticket;
  EXPECT_NE(ticket.find("<upper-bound syntax=\"integer\">5</upper-bound>", exception), std::string::npos) << ticket;

  // Behind the ticket the job is the usual one: its header and its page.
  const kzrtest::PxlJob job = kzrtest::ReadPxlJob(std::vector<uint8_t>(bytes.begin() + header, bytes.end()));
  ASSERT_TRUE(job.ok) << job.error;
  EXPECT_EQ(job.pages, 1);
}

}  // namespace
