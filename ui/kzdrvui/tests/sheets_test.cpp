// The printer's property sheets as the print system opens them: the
// printing preferences of the installed P7410 queue (DocumentPropertiesW
// with a prompt) and its printer properties, their tabs built from the
// model's layout, driven by a scripted user.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "PageScript.h"
#include "PrintHost.h"
#include "fresh_machine.h"
#include "qvplat/msgbox.h"
#include "qvdrvinst/DriverInstall.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "test_window.h"
#include "ui_driver.h"
#include "win/commctrl.h"
#include "win/prsht.h"
#include "win/winspool.h"

namespace ui = qvtest::ui;

namespace {

class PrinterSheets : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    qvdrvinst::InstallOptions options;
    std::error_code ec;
    options.dataDir = qvdrvinst::FindShippedData(std::filesystem::read_symlink("/proc/self/exe", ec).parent_path());
    for (const char* module : {"kzdrvui.so", "kzrender.so"}) options.modules.push_back(qvplat::ModuleOutputDir() / module);
    for (const char* module : qvdrvinst::kResourceModules) options.modules.push_back(qvplat::ModuleOutputDir() / module);
    qvdrvinst::InstallResult installed;
    ASSERT_NO_THROW(installed = qvdrvinst::InstallP7410(options));
    name_ = installed.printerName;
    ASSERT_TRUE(OpenPrinterW(name_.data(), &printer_, nullptr)) << GetLastError();
    InitCommonControls();
  }
  void TearDown() override {
    if (printer_ != nullptr) ClosePrinter(printer_);
    FreshMachine::TearDown();
  }

  // The queue's DEVMODE as an application keeps it: the default, handed
  // back once (its first use is behind it).
  std::vector<BYTE> Devmode() {
    const LONG size = DocumentPropertiesW(nullptr, printer_, name_.data(), nullptr, nullptr, 0);
    EXPECT_GT(size, 0);
    if (size <= 0) return {};
    std::vector<BYTE> made(static_cast<size_t>(size)), kept(static_cast<size_t>(size));
    EXPECT_EQ(DocumentPropertiesW(nullptr, printer_, name_.data(), reinterpret_cast<DEVMODEW*>(made.data()), nullptr,
                                  DM_OUT_BUFFER),
              IDOK);
    EXPECT_EQ(DocumentPropertiesW(nullptr, printer_, name_.data(), reinterpret_cast<DEVMODEW*>(kept.data()),
                                  reinterpret_cast<DEVMODEW*>(made.data()), DM_IN_BUFFER | DM_OUT_BUFFER),
              IDOK);
    return kept;
  }

  // Opens the printing preferences over `in`, runs `user` once the sheet
  // shows; the answer of DocumentPropertiesW, the DEVMODE in `out`.
  LONG Preferences(const std::vector<BYTE>& in, std::vector<BYTE>& out, std::function<void(HWND)> user) {
    user_ = std::move(user);
    out.assign(in.size(), 0);
    HWND owner = qvtest::MakeWindow(u"KzSheetOwner", u"Application");
    SetTimer(nullptr, 0, 10, &PrinterSheets::Tick);
    const LONG answer = DocumentPropertiesW(owner, printer_, name_.data(), reinterpret_cast<DEVMODEW*>(out.data()),
                                            const_cast<DEVMODEW*>(reinterpret_cast<const DEVMODEW*>(in.data())),
                                            DM_IN_BUFFER | DM_IN_PROMPT | DM_OUT_BUFFER);
    DestroyWindow(owner);
    return answer;
  }

  static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
    HWND sheet = nullptr;
    for (HWND w = GetTopWindow(nullptr); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
      if (IsWindowVisible(w) && PropSheet_GetTabControl(w) != nullptr) sheet = w;
    }
    if (sheet == nullptr) return;
    KillTimer(nullptr, id);
    ui::Pump();
    auto user = std::move(current_->user_);
    if (user) user(sheet);
  }

  static PrinterSheets* current_;
  std::u16string name_;
  HANDLE printer_ = nullptr;
  std::function<void(HWND)> user_;
};

PrinterSheets* PrinterSheets::current_ = nullptr;

// The rows of the visible list and combo boxes of a page that show none,
// by control id (the favorites selector, empty until a favorite is stored,
// left out).
std::vector<int> EmptyLists(HWND page) {
  constexpr int kFavoritesSelector = 1116;
  std::vector<int> empty;
  for (HWND child = GetWindow(page, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    WCHAR type[32] = {};
    GetClassNameW(child, type, 31);
    const std::u16string kind(reinterpret_cast<const char16_t*>(type));
    if (!IsWindowVisible(child) || GetDlgCtrlID(child) == kFavoritesSelector) continue;
    const LRESULT rows = kind == u"ListBox"    ? SendMessageW(child, LB_GETCOUNT, 0, 0)
                         : kind == u"ComboBox" ? SendMessageW(child, CB_GETCOUNT, 0, 0)
                                               : 1;
    if (rows <= 0) empty.push_back(GetDlgCtrlID(child));
  }
  return empty;
}

TEST_F(PrinterSheets, PreferencesShowEveryTabOfTheLayoutAndCancelLeavesTheDevmode) {
  current_ = this;
  const std::vector<BYTE> before = Devmode();
  std::vector<std::u16string> tabs;
  std::vector<BYTE> after;
  const LONG answer = Preferences(before, after, [&](HWND sheet) {
    HWND tab = PropSheet_GetTabControl(sheet);
    const int count = TabCtrl_GetItemCount(tab);
    for (int i = 0; i < count; ++i) {
      ui::PickTab(tab, i);
      ui::Pump();
      tabs.push_back(ui::TabText(tab, i));
      // A list shows its choices from the first look (the watermarks too).
      EXPECT_EQ(EmptyLists(PropSheet_GetCurrentPageHwnd(sheet)), std::vector<int>{}) << qvplat::ToUtf8(tabs.back());
      qvtest::Screenshot(sheet, "p7410-preferences-" + std::to_string(i) + ".png");
    }
    ui::Click(GetDlgItem(sheet, IDCANCEL));
  });
  EXPECT_EQ(answer, IDCANCEL);
  EXPECT_EQ(tabs, (std::vector<std::u16string>{u"Basic", u"Paper/Output", u"Layout", u"Watermark", u"Graphics",
                                                u"Advanced"}));
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i)
    EXPECT_EQ(after[i], before[i]) << "Cancel leaves the DEVMODE byte for byte: byte " << i;
}

// The page of the sheet that shows now.
HWND CurrentPage(HWND sheet) { return PropSheet_GetCurrentPageHwnd(sheet); }

void ToTab(HWND sheet, int index) {
  ui::PickTab(PropSheet_GetTabControl(sheet), index);
  ui::Pump();
}

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// With the log's document-sheet bit (and the settings bit) in the driver's
// customisation file, the preferences write the public settings and the
// settings before and after each call of the sheet; without it nothing.
TEST_F(PrinterSheets, TheDocumentSheetIsDumpedAroundEachCallWhenTheLogAsks) {
  current_ = this;
  DWORD needed = 0;
  GetPrinterDriverW(printer_, nullptr, 3, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  ASSERT_TRUE(GetPrinterDriverW(printer_, nullptr, 3, info.data(), needed, &needed));
  std::u16string cfg;
  for (const char16_t* file = reinterpret_cast<const char16_t*>(reinterpret_cast<DRIVER_INFO_3W*>(info.data())->pDependentFiles);
       file != nullptr && *file != 0; file += std::char_traits<char16_t>::length(file) + 1) {
    const std::u16string name(file);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, u".cfg") == 0) cfg = name;
  }
  ASSERT_FALSE(cfg.empty()) << "the driver names its customisation file";
  const std::filesystem::path cfgFile = qvplat::ToHostPath(cfg);
  std::string text = ReadFile(cfgFile);
  const size_t at = text.find("Log=0");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 5, "Log=0x04000004");
  std::ofstream(cfgFile, std::ios::binary | std::ios::trunc) << text;

  const std::vector<BYTE> before = Devmode();
  std::vector<BYTE> after;
  Preferences(before, after, [&](HWND sheet) { ui::Click(GetDlgItem(sheet, IDCANCEL)); });
  const std::string log = ReadFile(qvplat::ToHostPath(u"C:\\DEBUG_LOG\\DEBUG_LOG.txt"));
  const size_t in = log.find("<IOemUI::DocumentPropertySheets> in"), out = log.find("<IOemUI::DocumentPropertySheets> out");
  ASSERT_NE(in, std::string::npos) << log.substr(0, 2000);
  ASSERT_NE(out, std::string::npos);
  EXPECT_LT(in, out);
  EXPECT_NE(log.find("dmDeviceName", in), std::string::npos) << "the public part";
  EXPECT_NE(log.find("<PrivateDevmode>", in), std::string::npos) << "the settings";
}

TEST_F(PrinterSheets, AUserChangesSettingsMeetsARuleAndTheNextJobCarriesThem) {
  current_ = this;
  qvplat::ScriptedMessageBoxes boxes;
  const std::vector<BYTE> before = Devmode();
  std::vector<BYTE> after;
  const LONG answer = Preferences(before, after, [&](HWND sheet) {
    ToTab(sheet, 0);
    HWND basic = CurrentPage(sheet);
    EXPECT_TRUE(ui::PickItem(GetDlgItem(basic, 1107), u"2-Sided, Flip on Long Edge"));
    ui::Pump();
    // A6 is too small for two-sided printing: the rule's message tells the
    // user that the duplex goes, and it goes.
    EXPECT_TRUE(ui::PickItem(GetDlgItem(basic, 1101), u"A6"));
    ui::Pump();
    EXPECT_EQ(ui::TextOf(GetDlgItem(basic, 1107)), u"1-Sided");
    EXPECT_TRUE(ui::PickItem(GetDlgItem(basic, 1101), u"A5"));
    ui::Pump();
    EXPECT_TRUE(ui::PickItem(GetDlgItem(basic, 1107), u"2-Sided, Flip on Long Edge"));
    EXPECT_TRUE(ui::PickItem(GetDlgItem(basic, 1105), u"Landscape"));
    HWND copies = GetDlgItem(basic, 1109);
    ui::Click(copies);
    SendMessageW(copies, EM_SETSEL, 0, -1);
    ui::Type(u"3");
    ui::Pump();
    EXPECT_EQ(ui::TextOf(GetDlgItem(basic, 1101)), u"A5");
    EXPECT_EQ(ui::TextOf(GetDlgItem(basic, 1105)), u"Landscape");
    EXPECT_EQ(ui::TextOf(GetDlgItem(basic, 1107)), u"2-Sided, Flip on Long Edge");
    qvtest::Screenshot(sheet, "p7410-preferences-basic-changed.png");
    ToTab(sheet, 4);
    HWND graphics = CurrentPage(sheet);
    ui::Click(GetDlgItem(graphics, 1403));
    ui::Pump();
    // 1200 dpi would end the toner save: the user is asked and says No.
    boxes.Press(IDNO);
    EXPECT_TRUE(ui::PickItem(GetDlgItem(graphics, 1401), u"1200 dpi"));
    ui::Pump();
    EXPECT_EQ(ui::TextOf(GetDlgItem(graphics, 1401)), u"600 dpi");
    EXPECT_TRUE(ui::IsChecked(GetDlgItem(graphics, 1403)));
    qvtest::Screenshot(sheet, "p7410-preferences-changed.png");
    ui::Click(GetDlgItem(sheet, 0x3021));  // Apply
    ui::Pump();
    ui::Click(GetDlgItem(sheet, IDOK));
  });
  ASSERT_EQ(answer, IDOK);
  // The special pages' list lives in one document-property file beside the
  // DEVMODE: Apply and OK keep that one, not a second.
  std::error_code ec;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(qvplat::ToHostPath(qvplat::TempDir()), ec))
    files += entry.path().extension() == ".tmp" ? 1 : 0;
  EXPECT_LE(files, 1);
  ASSERT_EQ(boxes.Shown().size(), 2u) << "the paper rule and the resolution question";
  EXPECT_EQ(boxes.Shown()[1].answer, IDNO);
  const auto* dm = reinterpret_cast<const DEVMODEW*>(after.data());
  EXPECT_EQ(dm->dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(dm->dmDuplex, DMDUP_VERTICAL);
  EXPECT_EQ(dm->dmCopies, 3);
  EXPECT_EQ(dm->dmPaperSize, DMPAPER_A5);

  // The queue's next job prints with it.
  PRINTER_INFO_2W* info = nullptr;
  DWORD needed = 0;
  GetPrinterW(printer_, 2, nullptr, 0, &needed);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(GetPrinterW(printer_, 2, buffer.data(), needed, &needed));
  info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
  info->pDevMode = reinterpret_cast<DEVMODEW*>(after.data());
  info->pSecurityDescriptor = nullptr;
  HANDLE admin = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(name_.data(), &admin, &all));
  ASSERT_TRUE(SetPrinterW(admin, 2, reinterpret_cast<LPBYTE>(info), 0)) << GetLastError();
  ClosePrinter(admin);
  const kzprint::Document document =
      kzprint::ParseScript("page\ntext 20 30 \"P7410\"\n", "sheet-test", std::filesystem::temp_directory_path());
  kzprint::PrintOptions options;
  options.printerName = name_;
  options.outputFile = u"C:\\sheet-job.prn";
  ASSERT_NO_THROW(kzprint::PrintDocument(document, options));
  const std::string job = ReadFile(qvplat::MachineRoot() / "c" / "sheet-job.prn");
  const std::string header = job.substr(0, job.find("@PJL ENTER LANGUAGE"));
  for (const char* line : {"@PJL SET DUPLEX=ON", "@PJL SET BINDING=LONGEDGE", "@PJL SET RESOLUTION=600",
                           "@PJL SET ECONOMODE=ON"})
    EXPECT_NE(header.find(line), std::string::npos) << line << " in\n" << header;
}

// The printer properties: the configuration tab of the layout's device
// sheet; what the administrator sets there is the printer's from then on.
TEST_F(PrinterSheets, PrinterPropertiesShowTheConfigurationAndKeepWhatIsSet) {
  current_ = this;
  HANDLE admin = nullptr;
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterW(name_.data(), &admin, &all));
  auto open = [&](std::function<void(HWND)> user) {
    user_ = std::move(user);
    SetTimer(nullptr, 0, 10, &PrinterSheets::Tick);
    return PrinterProperties(nullptr, admin);
  };
  std::vector<std::u16string> tabs;
  EXPECT_TRUE(open([&](HWND sheet) {
    HWND tab = PropSheet_GetTabControl(sheet);
    for (int i = 0; i < TabCtrl_GetItemCount(tab); ++i) tabs.push_back(ui::TabText(tab, i));
    HWND page = CurrentPage(sheet);
    EXPECT_EQ(ui::TextOf(GetDlgItem(page, 1501)), u"Tray 1 and Tray 2");
    EXPECT_TRUE(ui::PickItem(GetDlgItem(page, 1501), u"Tray 1, Tray 2 and Tray 3"));
    ui::Pump();
    qvtest::Screenshot(sheet, "p7410-printer-properties.png");
    ui::Click(GetDlgItem(sheet, IDOK));
  }));
  EXPECT_EQ(tabs, (std::vector<std::u16string>{u"Configuration", u"Advanced Configuration"}));
  std::u16string shown;
  EXPECT_TRUE(open([&](HWND sheet) {
    shown = ui::TextOf(GetDlgItem(CurrentPage(sheet), 1501));
    ui::Click(GetDlgItem(sheet, IDCANCEL));
  }));
  EXPECT_EQ(shown, u"Tray 1, Tray 2 and Tray 3");
  ClosePrinter(admin);
}

// The basic tab's "Settings..." opens the secure-print dialog over the
// sheet; what its OK takes is in the DEVMODE the sheet's OK returns.
std::function<void(HWND)>* g_dialogUser = nullptr;
void CALLBACK DialogTick(HWND, UINT, UINT_PTR id, DWORD) {
  HWND dialog = GetActiveWindow();
  if (dialog == nullptr || PropSheet_GetTabControl(dialog) != nullptr || g_dialogUser == nullptr) return;
  KillTimer(nullptr, id);
  ui::Pump();
  (*g_dialogUser)(dialog);
}

TEST_F(PrinterSheets, TheSettingsButtonOpensTheJobTypeDialogOverTheSheet) {
  current_ = this;
  std::u16string seen;
  std::function<void(HWND)> typeUser = [&](HWND dialog) {
    seen = ui::TextOf(dialog);
    SendMessageW(GetDlgItem(dialog, 2101), EM_SETSEL, 0, -1);
    SetFocus(GetDlgItem(dialog, 2101));
    ui::Type(u"bob");
    // A secure job takes a passcode of the feature's least length too.
    SetFocus(GetDlgItem(dialog, 2103));
    ui::Type(u"1234");
    ui::Pump();
    ui::Click(GetDlgItem(dialog, IDOK));
  };
  g_dialogUser = &typeUser;
  const std::vector<BYTE> before = Devmode();
  std::vector<BYTE> after;
  ASSERT_EQ(Preferences(before, after, [&](HWND sheet) {
              SetTimer(nullptr, 0, 10, DialogTick);
              ui::Click(GetDlgItem(CurrentPage(sheet), 1114));
              ui::Pump();
              ui::Click(GetDlgItem(sheet, IDOK));
            }),
            IDOK);
  EXPECT_EQ(seen, u"Secure Print") << "the dialog's title";

  // The next sheet over that DEVMODE shows the user ID the dialog took.
  std::u16string kept;
  std::function<void(HWND)> readUser = [&](HWND dialog) {
    kept = ui::TextOf(GetDlgItem(dialog, 2101));
    ui::Click(GetDlgItem(dialog, IDCANCEL));
  };
  g_dialogUser = &readUser;
  std::vector<BYTE> again;
  Preferences(after, again, [&](HWND sheet) {
    SetTimer(nullptr, 0, 10, DialogTick);
    ui::Click(GetDlgItem(CurrentPage(sheet), 1114));
    ui::Pump();
    ui::Click(GetDlgItem(sheet, IDCANCEL));
  });
  g_dialogUser = nullptr;
  EXPECT_EQ(kept, u"bob");
}

}  // namespace
