// The maintenance pages against the printer simulator, driven as a user
// would: what Apply sends is exactly what the user changed, in the page's
// order, and reading the page again shows it.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <functional>

#include "qvplat/msgbox.h"
#include "qvplat/windows.h"
#include "core/ToolSnmp.h"
#include "toolbox_window.h"
#include "ui/MainWindow.h"
#include "ui/ReportPages.h"
#include "ui/SettingsPages.h"
#include "ui/ToolBoxApp.h"
#include "ui/UiResources.h"
#include "ui/resource.h"
#include "ui_driver.h"
#include "win/listview.h"
#include "win/pickers.h"
#include "win/shellapi.h"

namespace qvtb {
namespace {

using qvtest::ui::FindById;

using testing::LaterWhenIdle;
using testing::Shot;
using testing::WaitUntil;

// The lines of the tool box's writes that reached the printer since `from`.
std::vector<std::string> Writes(const qvsim::PrinterSimulator& printer, size_t from) {
  std::vector<std::string> out;
  const std::vector<std::string> lines = printer.PjlLines();
  for (size_t i = from; i < lines.size(); ++i)
    if (lines[i].rfind("@PJL DEFAULT", 0) == 0 || lines[i].rfind("@PJL IWACLOCKSETTING", 0) == 0 ||
        lines[i].rfind("@PJL IWASETTCPIP", 0) == 0 || lines[i].rfind("@PJL IWASETTRAYPRIORITY", 0) == 0)
      out.push_back(lines[i]);
  return out;
}

// Moves a list's selection with the keys a user at the keyboard would
// press to get to `text`: a page at a time while the entry is a page or
// more away, then single steps.
bool Choose(HWND combo, const std::u16string& text) {
  SetFocus(combo);
  const LRESULT target = ::SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                        reinterpret_cast<LPARAM>(text.c_str()));
  if (target < 0) return false;
  for (int i = 0; i < 80 && qvtest::ui::TextOf(combo) != text; ++i) {
    const LRESULT at = ::SendMessageW(combo, CB_GETCURSEL, 0, 0);
    const LRESULT away = target - (at < 0 ? 0 : at);
    qvtest::ui::Key(away >= 8 ? VK_NEXT : away <= -8 ? VK_PRIOR : away > 0 ? VK_DOWN : VK_UP);
  }
  qvtest::ui::Pump();
  return qvtest::ui::TextOf(combo) == text;
}

class SettingsWindowTest : public testing::ToolBoxWindowTest {};

TEST_F(SettingsWindowTest, SystemSettingsApplySendsWhatChangedAndTheNextReadShowsIt) {
  auto& printer = StartPrinter();
  TargetPrinter target;
  target.SetAddress(u"127.0.0.1", kNetwork);
  CToolBoxDialog dialog(target);
  ASSERT_TRUE(OpenWindow(dialog));
  qvplat::ScriptedMessageBoxes boxes;
  bool ran = false;
  LaterWhenIdle(&dialog.m_hWnd, [&] {
    HWND main = dialog.m_hWnd;
    ASSERT_TRUE(qvtest::ui::PickTab(FindById(main, IDC_TABS), 1));
    CSystemSettingsPage* page = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
      page = dynamic_cast<CSystemSettingsPage*>(dialog.Frame().CurrentPage());
      return page && page->Exchanges() == 1;
    }));
    HWND h = page->m_hWnd;
    // The printer's values, and the fallback of a time zone it reads as
    // "-5" and "0".
    EXPECT_EQ(qvtest::ui::TextOf(FindById(h, 3001)), u"10");
    EXPECT_EQ(qvtest::ui::TextOf(FindById(h, 3008)), u"UTC -05:00:-5:00");
    EXPECT_EQ(qvtest::ui::TextOf(FindById(h, 3024)), u"A4 (210x297mm)");
    EXPECT_TRUE(qvtest::ui::IsChecked(FindById(h, 3039)));
    EXPECT_FALSE(IsWindowEnabled(FindById(h, IDC_APPLY)));
    Shot(main, "toolbox_system_settings.png");

    // Nothing changed: Apply sends nothing.
    const size_t before = printer.PjlLines().size();
    ::SendMessageW(h, WM_COMMAND, MAKEWPARAM(IDC_APPLY, BN_CLICKED), 0);
    EXPECT_EQ(page->Exchanges(), 1);

    // Power-off minutes out of range are refused before anything goes out.
    SetDlgItemTextW(h, 3004, u"59");
    boxes.Press(IDOK);
    qvtest::ui::Click(FindById(h, IDC_APPLY));
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, u"The setting of Power Off Timer is wrong.");
    EXPECT_EQ(page->Exchanges(), 1);
    SetDlgItemTextW(h, 3004, u"180");

    // Sleep, the time zone and jam recovery change: their lines go out in
    // the page's order, the new zone sends the clock with it, and jam
    // recovery asks for the restart (declined).
    ASSERT_TRUE(Choose(FindById(h, 3001), u"25"));
    ASSERT_TRUE(Choose(FindById(h, 3008), u"UTC 05:45:+5:45"));
    qvtest::ui::Click(FindById(h, 3039));
    EXPECT_TRUE(IsWindowEnabled(FindById(h, IDC_APPLY)));
    boxes.Press(IDNO);
    qvtest::ui::Click(FindById(h, IDC_APPLY_BOTTOM));
    EXPECT_TRUE(WaitUntil([&] { return page->Exchanges() == 2; }));
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[1].text, u"Restart printer for new settings to take effect.\nDo you want to restart printer?");
    EXPECT_EQ(Writes(printer, before),
              (std::vector<std::string>{"@PJL DEFAULT POWERSAVETIME=25", "@PJL IWACLOCKSETTING TZ_HOUR=5 TZ_MIN=45",
                                        "@PJL IWACLOCKSETTING YEAR=2026 MON=12 MDAY=16 HOUR=9 MIN=30 SEC=00",
                                        "@PJL DEFAULT JAMRECOVERY=OFF"}));
    EXPECT_EQ(printer.Reboots(), 0);
    EXPECT_FALSE(IsWindowEnabled(FindById(h, IDC_APPLY)));

    // Read again: the page shows what the printer now holds.
    ::PostMessageW(h, WM_PAGE_REFRESH, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return page->Exchanges() == 3; }));
    EXPECT_EQ(page->Value(u"POWERSAVETIME"), u"25");
    EXPECT_EQ(qvtest::ui::TextOf(FindById(h, 3001)), u"25");
    EXPECT_EQ(qvtest::ui::TextOf(FindById(h, 3008)), u"UTC 05:45:+5:45");
    EXPECT_FALSE(qvtest::ui::IsChecked(FindById(h, 3039)));
    EXPECT_EQ(Writes(printer, before).size(), 4u);

    // A change not applied: leaving the page asks once; Cancel stays on it
    // with the change, OK gives the change up and goes.
    ASSERT_TRUE(Choose(FindById(h, 3001), u"30"));
    ASSERT_TRUE(IsWindowEnabled(FindById(h, IDC_APPLY)));
    HWND menu = FindById(dialog.Frame().m_hWnd, IDC_MENU);
    RECT item{};
    ASSERT_TRUE(ListView_GetItemRect(menu, 1, &item, LVIR_BOUNDS));
    const POINT second{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
    const size_t asked = boxes.Shown().size();
    boxes.Press(IDCANCEL);
    qvtest::ui::ClickAt(menu, second);
    ASSERT_EQ(boxes.Shown().size(), asked + 1);
    EXPECT_EQ(boxes.Shown().back().text, u"The setting has been changed. Do you want to cancel the settings?");
    EXPECT_EQ(dialog.Frame().CurrentPage(), page);
    EXPECT_EQ(ListView_GetNextItem(menu, -1, LVNI_SELECTED), 0);
    EXPECT_TRUE(IsWindowEnabled(FindById(h, IDC_APPLY)));
    // The tabs ask the same.
    boxes.Press(IDCANCEL);
    ASSERT_TRUE(qvtest::ui::PickTab(FindById(main, IDC_TABS), 2));
    ASSERT_EQ(boxes.Shown().size(), asked + 2);
    EXPECT_EQ(TabCtrl_GetCurSel(FindById(main, IDC_TABS)), 1);
    EXPECT_EQ(dialog.Frame().CurrentPage(), page);
    boxes.Press(IDOK);
    qvtest::ui::ClickAt(menu, second);
    EXPECT_EQ(boxes.Shown().size(), asked + 3);
    EXPECT_TRUE(WaitUntil([&] { return dynamic_cast<CServiceToolsPage*>(dialog.Frame().CurrentPage()) != nullptr; }));
    EXPECT_EQ(Writes(printer, before).size(), 4u);

    boxes.Press(IDOK);
    ::PostMessageW(main, WM_CLOSE, 0, 0);
    ran = true;
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(ran);
}

// A list opened and closed again with Escape, and the exit question that
// a second Escape asks answered Cancel, leave the page as it was read:
// nothing changed, so nothing to apply.
TEST_F(SettingsWindowTest, AListClosedWithEscapeAndTheExitQuestionCancelledChangeNothing) {
  StartPrinter();
  TargetPrinter target;
  target.SetAddress(u"127.0.0.1", kNetwork);
  CToolBoxDialog dialog(target);
  ASSERT_TRUE(OpenWindow(dialog));
  qvplat::ScriptedMessageBoxes boxes;
  bool ran = false;
  LaterWhenIdle(&dialog.m_hWnd, [&] {
    HWND main = dialog.m_hWnd;
    ASSERT_TRUE(qvtest::ui::PickTab(FindById(main, IDC_TABS), 1));
    CSystemSettingsPage* page = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
      page = dynamic_cast<CSystemSettingsPage*>(dialog.Frame().CurrentPage());
      return page && page->Exchanges() == 1 && IsWindowEnabled(main);
    }));
    HWND h = page->m_hWnd;
    ASSERT_FALSE(IsWindowEnabled(FindById(h, IDC_APPLY)));
    HWND list = FindById(h, 3001);
    const std::u16string before = qvtest::ui::TextOf(list);
    for (bool moved : {false, true}) {
      SCOPED_TRACE(moved ? "the highlight moved in the open list" : "opened and closed");
      RECT r{};
      GetClientRect(list, &r);
      qvtest::ui::ClickAt(list, {r.right - 6, r.bottom / 2});
      ASSERT_TRUE(::SendMessageW(list, CB_GETDROPPEDSTATE, 0, 0));
      if (moved) qvtest::ui::Key(VK_DOWN);
      qvtest::ui::Key(VK_ESCAPE);
      EXPECT_FALSE(::SendMessageW(list, CB_GETDROPPEDSTATE, 0, 0));
      const size_t asked = boxes.Shown().size();
      boxes.Press(IDCANCEL);
      // The second Escape as the program's loop takes it: the page is the
      // first dialog asked (the frame classes' key handling starts at the
      // focus and goes outwards), and tells it Cancel.
      MSG escape{GetFocus(), WM_KEYDOWN, VK_ESCAPE, 1, 0, {}};
      EXPECT_TRUE(IsDialogMessageW(h, &escape));
      qvtest::ui::Pump();
      EXPECT_EQ(boxes.Shown().size(), asked + 1) << "the second Escape asks whether to leave";
      EXPECT_EQ(qvtest::ui::TextOf(list), before);
      EXPECT_FALSE(IsWindowEnabled(FindById(h, IDC_APPLY)));
    }
    // A choice the list closes on is a change.
    RECT r{};
    GetClientRect(list, &r);
    qvtest::ui::ClickAt(list, {r.right - 6, r.bottom / 2});
    qvtest::ui::Key(VK_DOWN);
    qvtest::ui::Key(VK_RETURN);
    EXPECT_NE(qvtest::ui::TextOf(list), before);
    EXPECT_TRUE(IsWindowEnabled(FindById(h, IDC_APPLY)));
    boxes.Press(IDOK);
    ::PostMessageW(main, WM_CLOSE, 0, 0);
    ran = true;
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(ran);
}

// Picks a page of the current tab's menu.
void PickPage(CToolBoxDialog& dialog, int index) {
  HWND menu = FindById(dialog.Frame().m_hWnd, IDC_MENU);
  ListView_SetItemState(menu, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// Types an address into an address control, field by field.
void TypeAddress(HWND control, const std::u16string& dotted) {
  ::SendMessageW(control, IPM_CLEARADDRESS, 0, 0);
  ::SendMessageW(control, IPM_SETFOCUS, 0, 0);
  qvtest::ui::Type(dotted);
  qvtest::ui::Pump();
}

TEST_F(SettingsWindowTest, TheNetworkPagesMoveThePrinterAndTheToolBoxFollowsIt) {
  std::string why;
  if (!qvsim::AddPrivateAddress("10.77.0.2", &why)) GTEST_SKIP() << why;
  qvsim::SimulatorOptions options;
  options.otherAddresses = {"10.77.0.2"};
  auto& printer = StartPrinter(options);
  TargetPrinter target;
  target.SetAddress(u"127.0.0.1", kNetwork);
  CToolBoxDialog dialog(target);
  ASSERT_TRUE(OpenWindow(dialog));
  qvplat::ScriptedMessageBoxes boxes;
  bool ran = false;
  LaterWhenIdle(&dialog.m_hWnd, [&] {
    HWND main = dialog.m_hWnd;
    ASSERT_TRUE(qvtest::ui::PickTab(FindById(main, IDC_TABS), 1));
    ASSERT_TRUE(WaitUntil([&] { return dialog.Frame().CurrentPage() && dialog.Frame().CurrentPage()->Exchanges() == 1; }));

    // Maintenance: the altitude goes out alone; Reset Defaults asks first
    // and sends nothing when the user declines.
    PickPage(dialog, 1);
    CServiceToolsPage* service = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
      service = dynamic_cast<CServiceToolsPage*>(dialog.Frame().CurrentPage());
      return service && service->Exchanges() == 1;
    }));
    EXPECT_EQ(qvtest::ui::TextOf(FindById(service->m_hWnd, 3232)), u"Darken 3");
    Shot(main, "toolbox_service_tools.png");
    size_t before = printer.PjlLines().size();
    ASSERT_TRUE(Choose(FindById(service->m_hWnd, 3233), u"1000 meters"));
    qvtest::ui::Click(FindById(service->m_hWnd, IDC_APPLY));
    ASSERT_TRUE(WaitUntil([&] { return service->Exchanges() == 2; }));
    EXPECT_EQ(Writes(printer, before), std::vector<std::string>{"@PJL DEFAULT IWAALTITUDE=1"});
    // Both initialisations lose what the printer holds: each asks first,
    // below the visible part of the page (reached with the keyboard).
    const struct {
      int button;
      const char16_t* question;
    } resets[] = {{3236, u"Every setting of the printer returns to its factory default and the printer restarts.\n"
                         u"Do you want to reset the printer's settings?"},
                  {3237, u"The printer's page counts of the print meter return to zero.\n"
                         u"Do you want to initialize the print meter?"}};
    for (const auto& reset : resets) {
      const size_t shown = boxes.Shown().size();
      boxes.Press(IDNO);
      SetFocus(FindById(service->m_hWnd, reset.button));
      qvtest::ui::Key(VK_SPACE);
      qvtest::ui::Pump();
      ASSERT_EQ(boxes.Shown().size(), shown + 1) << reset.button;
      EXPECT_EQ(boxes.Shown().back().text, reset.question);
      EXPECT_EQ(service->Exchanges(), 2);
    }
    for (const std::string& line : printer.PjlLines()) EXPECT_EQ(line.find("NVMINIT"), std::string::npos);

    // Tray Settings: the printer's custom sizes in millimetres; a size the
    // MPF cannot take with its paper type is refused before anything goes
    // out; then exactly the size (with its direction), the type and the new
    // order are sent, and the next read shows them.
    PickPage(dialog, 2);
    CTrayManagementPage* trays = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
      trays = dynamic_cast<CTrayManagementPage*>(dialog.Frame().CurrentPage());
      return trays && trays->Exchanges() == 1;
    }));
    HWND t = trays->m_hWnd;
    EXPECT_EQ(qvtest::ui::TextOf(FindById(t, 3403)), u"A4 (210x297mm)");
    EXPECT_EQ(qvtest::ui::TextOf(FindById(t, 3409)), u"279");
    EXPECT_EQ(qvtest::ui::TextOf(FindById(t, 3410)), u"77");
    EXPECT_EQ(qvtest::ui::TextOf(FindById(t, 3479)), u"Millimeters(mm)");
    EXPECT_FALSE(IsWindowEnabled(FindById(t, 3404)));  // the MPF's size is not the custom one
    EXPECT_TRUE(IsWindowEnabled(FindById(t, 3409)));
    EXPECT_EQ(qvtest::ui::TextOf(FindById(t, 3417)), u"Tray1->Tray2->MPF");
    Shot(main, "toolbox_tray_management.png");
    before = printer.PjlLines().size();
    ASSERT_TRUE(Choose(FindById(t, 3403), u"Postcard JPN (100x148mm)"));
    ASSERT_TRUE(Choose(FindById(t, 3406), u"Label"));
    boxes.Press(IDOK);
    qvtest::ui::Click(FindById(t, IDC_APPLY));
    ASSERT_EQ(boxes.Shown().size(), 3u);
    EXPECT_EQ(boxes.Shown()[2].text, u"When Postcard JPN (100x148mm) has been selected in MPF Paper Size,\n"
                                     u"Label cannot be selected with MPF Paper Type. ");
    EXPECT_EQ(trays->Exchanges(), 1);
    ASSERT_TRUE(Choose(FindById(t, 3406), u"Envelope"));
    ASSERT_TRUE(Choose(FindById(t, 3417), u"MPF->Tray1->Tray2"));
    qvtest::ui::Click(FindById(t, IDC_APPLY));
    ASSERT_TRUE(WaitUntil([&] { return trays->Exchanges() == 2; }));
    EXPECT_EQ(Writes(printer, before),
              (std::vector<std::string>{"@PJL DEFAULT INSMHSIZE=JPOST", "@PJL DEFAULT IWAINMPTRAYDIRECTION=0",
                                        "@PJL DEFAULT IWAINMPTRAYMEDIA=ENVELOPE",
                                        "@PJL IWASETTRAYPRIORITY PRIORITY1=SMH PRIORITY2=TRAY1 PRIORITY3=TRAY2 "
                                        "PRIORITY4=TRAYNOASSIGN"}));
    EXPECT_EQ(printer.Setting("PRIORITY1"), "SMH");
    // Shown again, the page reads the printer again (its third exchange).
    PickPage(dialog, 1);
    PickPage(dialog, 2);
    ASSERT_TRUE(WaitUntil([&] {
      return dialog.Frame().CurrentPage() == trays && trays->m_hWnd && trays->Exchanges() == 3;
    }));
    EXPECT_EQ(qvtest::ui::TextOf(FindById(trays->m_hWnd, 3403)), u"Postcard JPN (100x148mm)");
    EXPECT_EQ(qvtest::ui::TextOf(FindById(trays->m_hWnd, 3417)), u"MPF->Tray1->Tray2");

    // Panel Language: the choice goes out as the one setting.
    PickPage(dialog, 3);
    CPanelLanguagePage* language = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
      language = dynamic_cast<CPanelLanguagePage*>(dialog.Frame().CurrentPage());
      return language && language->Exchanges() == 1;
    }));
    EXPECT_EQ(qvtest::ui::TextOf(FindById(language->m_hWnd, 3201)), u"English");
    before = printer.PjlLines().size();
    ASSERT_TRUE(Choose(FindById(language->m_hWnd, 3201), u"German"));
    qvtest::ui::Click(FindById(language->m_hWnd, IDC_APPLY));
    ASSERT_TRUE(WaitUntil([&] { return language->Exchanges() == 2; }));
    EXPECT_EQ(Writes(printer, before), std::vector<std::string>{"@PJL DEFAULT LANG=GERMAN"});
    EXPECT_EQ(printer.Setting("LANG"), "GERMAN");

    // TCP/IP Settings: a panel address refused, then a good one with the
    // restart: the printer comes back at it and the tool box with it.
    PickPage(dialog, 4);
    CTcpIpSettingsPage* tcpip = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
      tcpip = dynamic_cast<CTcpIpSettingsPage*>(dialog.Frame().CurrentPage());
      return tcpip && tcpip->Exchanges() == 1;
    }));
    HWND h = tcpip->m_hWnd;
    EXPECT_EQ(qvtest::ui::TextOf(FindById(h, 3211)), u"Panel");
    EXPECT_TRUE(IsWindowEnabled(FindById(h, 3212)));
    Shot(main, "toolbox_tcpip_settings_page.png");
    TypeAddress(FindById(h, 3213), u"255.0.255.0");
    boxes.Press(IDOK);
    qvtest::ui::Click(FindById(h, IDC_APPLY));
    ASSERT_EQ(boxes.Shown().size(), 4u);
    EXPECT_EQ(boxes.Shown()[3].text, u"The set Subnet Mask is illegal.");
    EXPECT_EQ(tcpip->Exchanges(), 1);
    TypeAddress(FindById(h, 3213), u"255.0.0.0");
    TypeAddress(FindById(h, 3212), u"10.77.0.2");
    before = printer.PjlLines().size();
    qvtest::ui::Click(FindById(h, IDC_RESTART));
    ASSERT_TRUE(WaitUntil([&] { return tcpip->Exchanges() == 2; }, 60000));
    EXPECT_EQ(Writes(printer, before), std::vector<std::string>{"@PJL IWASETTCPIP IPADDRESS=0a4d0002"});
    EXPECT_EQ(printer.Reboots(), 1);
    EXPECT_EQ(printer.RawAddress(), "10.77.0.2");
    EXPECT_EQ(target.AddressCopy(), u"10.77.0.2");
    EXPECT_EQ(qvtest::ui::TextOf(main), u"Quorvel Smart Printer | P7410 - 10.77.0.2");

    // Network Settings: the web server's switch, and its page opened at the
    // printer's new address in the user's browser (a recorder of its
    // command line).
    ASSERT_TRUE(qvplat::InstallProgram(u"C:\\Browser\\browser.exe", "qvstatprov_recorder"));
    HKEY command = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, u"http\\shell\\open\\command", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &command, nullptr),
              ERROR_SUCCESS);
    const std::u16string browser = u"\"C:\\Browser\\browser.exe\" \"%1\"";
    RegSetValueExW(command, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(browser.c_str()),
                   static_cast<DWORD>((browser.size() + 1) * 2));
    RegCloseKey(command);
    PickPage(dialog, 5);
    CNetworkSettingsPage* network = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
      network = dynamic_cast<CNetworkSettingsPage*>(dialog.Frame().CurrentPage());
      return network && network->Exchanges() == 1;
    }));
    EXPECT_TRUE(qvtest::ui::IsChecked(FindById(network->m_hWnd, 3221)));
    qvtest::ui::Click(FindById(network->m_hWnd, 3222));
    char16_t started[512] = {};
    DWORD size = sizeof started - 2;
    ASSERT_TRUE(WaitUntil([&] {
      size = sizeof started - 2;
      return RegGetValueW(HKEY_CURRENT_USER, u"Software\\QvTest\\Started", u"1", RRF_RT_REG_SZ, nullptr, started,
                          &size) == ERROR_SUCCESS;
    }));
    EXPECT_EQ(std::u16string(started), u"\"C:\\Browser\\browser.exe\" \"http://10.77.0.2/setting/rptsvr.htm\"");
    before = printer.PjlLines().size();
    qvtest::ui::Click(FindById(network->m_hWnd, 3221));
    boxes.Press(IDNO);
    qvtest::ui::Click(FindById(network->m_hWnd, IDC_APPLY));
    ASSERT_TRUE(WaitUntil([&] { return network->Exchanges() == 2; }));
    EXPECT_EQ(Writes(printer, before), std::vector<std::string>{"@PJL DEFAULT IWAHTTP=OFF"});
    EXPECT_FALSE(IsWindowEnabled(FindById(network->m_hWnd, 3222)));

    boxes.Press(IDOK);
    ::PostMessageW(main, WM_CLOSE, 0, 0);
    ran = true;
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(ran);
}

TEST_F(SettingsWindowTest, TheDiagnosisPagesPrintChartsAndReadTheSensors) {
  auto& printer = StartPrinter();
  // The pitch chart in both variants, the gradation chart in one only.
  bool ok = false;
  for (const char16_t* name : {u"pitch_A4.prn", u"pitch_LT.prn", u"grad_A4.prn"}) {
    std::filesystem::path host =
        qvplat::ToHostPathForWriting(ProgramFolder() + u"CHARTFILE\\" + name, &ok);
    std::filesystem::create_directories(host.parent_path());
    std::ofstream(host) << "\x1b%-12345X@PJL JOB NAME=\"" << qvplat::ToUtf8(name) << "\"\r\n@PJL EOJ\r\n\x1b%-12345X";
  }
  TargetPrinter target;
  target.SetAddress(u"127.0.0.1", kNetwork);
  CToolBoxDialog dialog(target);
  ASSERT_TRUE(OpenWindow(dialog));
  qvplat::ScriptedMessageBoxes boxes;
  bool ran = false;
  LaterWhenIdle(&dialog.m_hWnd, [&] {
    HWND main = dialog.m_hWnd;
    ASSERT_TRUE(qvtest::ui::PickTab(FindById(main, IDC_TABS), 2));
    CChartPrintPage* charts = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
      charts = dynamic_cast<CChartPrintPage*>(dialog.Frame().CurrentPage());
      return charts && charts->Exchanges() == 1;
    }));
    boxes.Press(IDOK);
    qvtest::ui::Click(FindById(charts->m_hWnd, 3242));
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, u"Cannot find file.");
    qvtest::ui::Click(FindById(charts->m_hWnd, 3241));
    ASSERT_TRUE(WaitUntil([&] { return charts->Exchanges() == 2; }));
    // The tray holds A4: that variant went out, the other did not.
    EXPECT_NE(printer.Received("tcp").find("pitch_A4.prn"), std::string::npos);
    EXPECT_EQ(printer.Received("tcp").find("pitch_LT.prn"), std::string::npos);

    PickPage(dialog, 1);
    CEnvironmentInfoPage* environment = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
      environment = dynamic_cast<CEnvironmentInfoPage*>(dialog.Frame().CurrentPage());
      return environment && environment->Exchanges() == 1;
    }));
    qvtest::ui::Click(FindById(environment->m_hWnd, 3251));
    ASSERT_TRUE(WaitUntil([&] { return environment->Exchanges() == 2; }));
    EXPECT_EQ(qvtest::ui::TextOf(FindById(environment->m_hWnd, 3253)),
              u"temperature inside the machine 23 \u00B0C/  73 \u00B0F\r\nhumidity inside the machine 45 %");
    Shot(main, "toolbox_environment.png");

    boxes.Press(IDOK);
    ::PostMessageW(main, WM_CLOSE, 0, 0);
    ran = true;
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(ran);
  EXPECT_EQ(EnvironmentText(u"21", u"40"), u"temperature inside the machine 21 \u00B0C/  70 \u00B0F\r\nhumidity inside the machine 40 %");
  EXPECT_EQ(EnvironmentText(u"", u""), u"temperature inside the machine  \u00B0C/  32 \u00B0F\r\nhumidity inside the machine  %");
}

TEST_F(SettingsWindowTest, AUsbPrinterIsReadAndSetThroughItsPort) {
  // A printer without duplex and tray 2, sold outside the United Kingdom.
  qvsim::SimulatorOptions options;
  options.optionLines = "MPC";
  auto& printer = StartPrinter(options);
  printer.SetSetting("IWADEFAULTCOUNTRY", "GERMANY");
  TargetPrinter target;
  target.SetAddress(u"USB001", kUsb);
  CToolBoxDialog dialog(target);
  ASSERT_TRUE(OpenWindow(dialog));
  qvplat::ScriptedMessageBoxes boxes;
  bool ran = false;
  LaterWhenIdle(&dialog.m_hWnd, [&] {
    HWND main = dialog.m_hWnd;
    auto* info = dynamic_cast<CPrinterInfoPage*>(dialog.Frame().CurrentPage());
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return info->loaded; }));
    EXPECT_EQ(info->values[1], u"QV7410S0001");
    EXPECT_TRUE(WaitUntil([&] { return dialog.Frame().StatusText() == u"Printer Status: Ready"; }));
    // Menu Settings without the duplex rows and the power-off timer.
    PickPage(dialog, 1);
    CMenuSettingsReportPage* menuPage = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
      menuPage = dynamic_cast<CMenuSettingsReportPage*>(dialog.Frame().CurrentPage());
      return menuPage && menuPage->loaded;
    }));
    HWND system = FindById(menuPage->m_hWnd, 1607);
    EXPECT_EQ(ListView_GetItemCount(system), 18);
    for (int row = 0; row < ListView_GetItemCount(system); ++row) {
      char16_t label[260] = {};
      ListView_GetItemText(system, row, 0, label, 260);
      for (const char16_t* gone : {u"Power Saver Timer - Power Off Timer", u"Report 2 Sided Print",
                                   u"Banner Sheet Insert Position", u"Banner Sheet Specify Tray", u"Letterhead 2 Sided"})
        EXPECT_NE(std::u16string(label), gone);
    }
    // Tray Settings without tray 2: its rows show "--", and the printer's
    // order naming tray 2 is no order of this printer.
    PickPage(dialog, 4);
    CTraySettingsReportPage* trays = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
      trays = dynamic_cast<CTraySettingsReportPage*>(dialog.Frame().CurrentPage());
      return trays && trays->loaded;
    }));
    char16_t cell[260] = {};
    ListView_GetItemText(FindById(trays->m_hWnd, 1852), 12, 1, cell, 260);
    EXPECT_EQ(std::u16string(cell), u"--");
    ListView_GetItemText(FindById(trays->m_hWnd, 1853), 0, 1, cell, 260);
    EXPECT_EQ(std::u16string(cell), u"");
    // The maintenance tab has no web server page for a USB printer.
    ASSERT_TRUE(qvtest::ui::PickTab(FindById(main, IDC_TABS), 1));
    EXPECT_EQ(ListView_GetItemCount(FindById(dialog.Frame().m_hWnd, IDC_MENU)), 5);
    CSystemSettingsPage* page = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
      page = dynamic_cast<CSystemSettingsPage*>(dialog.Frame().CurrentPage());
      return page && page->Exchanges() == 1;
    }));
    const size_t before = printer.PjlLines().size();
    ASSERT_TRUE(Choose(FindById(page->m_hWnd, 3002), u"30"));
    qvtest::ui::Click(FindById(page->m_hWnd, IDC_APPLY));
    ASSERT_TRUE(WaitUntil([&] { return page->Exchanges() == 2; }));
    EXPECT_EQ(Writes(printer, before), std::vector<std::string>{"@PJL DEFAULT IWADEEPSLEEPTIME=30"});
    EXPECT_NE(printer.Received("usb").find("@PJL DEFAULT IWADEEPSLEEPTIME=30"), std::string::npos);
    EXPECT_EQ(printer.Received("tcp").find("IWADEEPSLEEPTIME=30"), std::string::npos);
    // Tray Settings offers the two orders without tray 2, whose controls are off.
    PickPage(dialog, 2);
    CTrayManagementPage* management = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
      management = dynamic_cast<CTrayManagementPage*>(dialog.Frame().CurrentPage());
      return management && management->Exchanges() == 1;
    }));
    EXPECT_EQ(::SendMessageW(FindById(management->m_hWnd, 3417), CB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(qvtest::ui::TextOf(FindById(management->m_hWnd, 3417)), u"Tray1->MPF");
    EXPECT_FALSE(IsWindowEnabled(FindById(management->m_hWnd, 3413)));
    EXPECT_FALSE(IsWindowEnabled(FindById(management->m_hWnd, 3416)));
    boxes.Press(IDOK);
    ::PostMessageW(main, WM_CLOSE, 0, 0);
    ran = true;
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(ran);
}

TEST_F(SettingsWindowTest, ALanguageWithoutItsOwnTextsShowsTheEnglishOnes) {
  HKEY key = nullptr;
  // The status programs' language of this model.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                            (std::u16string(u"SOFTWARE\\Quorvel\\Status Monitor\\Printers\\") + kModelKey).c_str(), 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // Japanese: the status programs offer it, the tool box has no texts in it.
  const DWORD japanese = 1041;
  RegSetValueExW(key, u"LangID", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&japanese), sizeof japanese);
  RegCloseKey(key);
  CUiResources resources;
  EXPECT_EQ(resources.Language(), 1033);
  EXPECT_EQ(LoadText(IDS_TAB_REPORTS), u"Printer Setting Reports");
  EXPECT_NE(resources.FindDialogTemplate(IDD_SYSTEM_SETTINGS), nullptr);
}

TEST(SettingsValues, AddressesMasksAndTheWebPageTakeOnlyWhatTheyMayBe) {
  struct {
    const char16_t* dotted;
    bool address, mask;
    const char16_t* hex;
  } cases[] = {{u"192.168.1.10", true, false, u"c0a8010a"}, {u"10.0.0.1", true, false, u"0a000001"},
               {u"127.0.0.1", false, false, u"7f000001"},   {u"1.2.3", false, false, u""},
               {u"256.1.1.1", false, false, u""},           {u"255.255.255.0", true, true, u"ffffff00"},
               {u"255.255.128.0", true, true, u"ffff8000"}, {u"255.0.255.0", true, false, u"ff00ff00"},
               {u"255.255.255.255", true, false, u"ffffffff"}, {u"0.0.0.0", true, true, u"00000000"},
               {u"1..2.3", false, false, u""},              {u"1.2.3.4.", false, false, u""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(qvplat::ToUtf8(c.dotted));
    EXPECT_EQ(CheckIpAddress(c.dotted), c.address);
    EXPECT_EQ(CheckSubnetMask(c.dotted), c.mask);
    EXPECT_EQ(DottedToHex(c.dotted), c.hex);
  }
  struct {
    const char16_t* printer;
    const char16_t* page;
  } pages[] = {{u"192.168.0.5", u"http://192.168.0.5/setting/rptsvr.htm"},
               {u"printer-7.example", u"http://printer-7.example/setting/rptsvr.htm"},
               {u"fe80::1%4", u"http://[fe80::1]/setting/rptsvr.htm"},
               {u"2001:db8::7/64", u"http://[2001:db8::7]/setting/rptsvr.htm"},
               {u"evil\" & start", u""},
               {u"host/../x", u""},
               {u"a b", u""},
               {u"-x.example", u""},
               {u"fe80::1::2", u""},
               {u"", u""}};
  for (const auto& p : pages) EXPECT_EQ(SettingsPageAddress(p.printer), p.page) << qvplat::ToUtf8(p.printer);
}

TEST(SettingsValues, TraySizesGoBackInTheirUnitAndTheMpfRefusesPapersItCannotTake) {
  const struct {
    const char16_t* shown;
    bool inch;
    const char16_t* device;
  } sizes[] = {{u"297", false, u"7016"}, {u"355", false, u"8386"}, {u"127", false, u"3000"},
               {u"11.7", true, u"7020"}, {u"8.5", true, u"5100"},  {u"", false, u""}};
  for (const auto& c : sizes) EXPECT_EQ(CustomSizeToDevice(c.shown, c.inch), c.device) << qvplat::ToUtf8(c.shown);
  // Shown back in the unit within the list's bounds: 7016 is 297 mm or
  // 11.7 in; 12000 is beyond 355 mm.
  EXPECT_EQ(CustomSizeNumber(u"7016", false, kCustomY), u"297");
  EXPECT_EQ(CustomSizeNumber(u"7016", true, kCustomY), u"11.7");
  EXPECT_EQ(CustomSizeNumber(u"12000", false, kCustomY), u"355");
  const struct {
    const char16_t *size, *type;
    bool taken;
  } pairs[] = {{u"A4", u"PCMEDIA", false},   {u"A4", u"THICK", true},      {u"JPOST", u"LABEL", false},
               {u"JPOST", u"ENVELOPE", true}, {u"JPOST", u"PCMEDIA", true}, {u"DL", u"NORMAL", false},
               {u"COM10", u"THICK3", true},   {u"A6", u"PCMEDIA", true},    {u"UNIVERSAL", u"LABEL", true}};
  for (const auto& p : pairs) EXPECT_EQ(MpfSizeTakesType(p.size, p.type), p.taken) << qvplat::ToUtf8(p.size);
}

TEST(SettingsValues, TimeZonesShowTheirOffsetAndSendTheirParts) {
  struct {
    const char16_t* keyword;
    const char16_t* shown;
    const char16_t* hour;
    const char16_t* minutes;
  } cases[] = {{u"-12:00", u"UTC -12:00:-12:00", u"-12", u"0"}, {u"-9:00", u"UTC -09:00:-9:00", u"-9", u"0"},
               {u"0:00", u"UTC 00:00:00:00", u"0", u"0"},        {u"5:45", u"UTC 05:45:+5:45", u"5", u"45"},
               {u"13:00", u"UTC 13:00:+13:00", u"13", u"0"}};
  for (const auto& c : cases) {
    EXPECT_EQ(TimeZoneText(c.keyword), c.shown);
    EXPECT_EQ(TimeZonePart(c.keyword, true), c.hour);
    EXPECT_EQ(TimeZonePart(c.keyword, false), c.minutes);
  }
  EXPECT_EQ(TimeZonePart(u"+09:00", true), u"09");
  EXPECT_EQ(TimeZoneKeyword(u"-5", u"0"), u"-5:00");
  EXPECT_EQ(TimeZoneKeyword(u"", u"0"), u"");
  EXPECT_EQ(TimeZoneKeywords().size(), 33u);
}

TEST(SettingsValues, ASettingIsWrittenOnlyWhenTheUserChangedItOrItIsStillWaiting) {
  struct {
    const char16_t* read;
    const char16_t* shown;
    bool changed, pending, written;
  } cases[] = {
      {u"10", u"25", true, false, true},    // changed by the user
      {u"10", u"10", true, false, false},   // changed back
      {u"ON", u"on", true, false, false},   // the same, ignoring case
      {u"", u"ON", false, false, false},    // the printer gave none: the fallback shown is not written
      {u"BOGUS", u"OFF", false, false, false},
      {u"10", u"10", false, true, true},    // still waiting from an Apply that failed
      {u"10", u"", true, true, false},      // a list without a selection writes nothing
  };
  for (const auto& c : cases) {
    SettingValue s{c.read, c.pending};
    std::u16string batch;
    EXPECT_EQ(AppendSettingLine(&batch, u"@PJL DEFAULT X=%s\r\n", c.shown, s, c.changed), c.written);
    EXPECT_EQ(batch, c.written ? u"@PJL DEFAULT X=" + std::u16string(c.shown) + u"\r\n" : u"");
    if (c.written) {
      EXPECT_EQ(s.read, c.shown);
    }
    EXPECT_EQ(s.pending, c.written || c.pending);
  }
  EXPECT_EQ(ZeroPad(u"5", 2), u"05");
  EXPECT_EQ(ZeroPad(u"45", 2), u"45");
  EXPECT_EQ(FillFormat(u"A=%s %d", u"%s"), u"A=%s %d");
}

}  // namespace
}  // namespace qvtb
