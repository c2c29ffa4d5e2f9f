// The tool box window against the printer simulator, driven as a user
// would: the pages read the printer, the report buttons print, the status
// line follows the printer, and the window asks before it closes.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "qvplat/machine.h"
#include "qvplat/msgbox.h"
#include "qvplat/windows.h"
#include "toolbox_window.h"
#include "ui/MainWindow.h"
#include "ui/SelectPrinter.h"
#include "ui/ToolBoxApp.h"
#include "ui/UiResources.h"
#include "ui/resource.h"
#include "ui_driver.h"
#include "win/listview.h"
#include "win/shellapi.h"

namespace qvtb {
namespace {

using qvtest::ui::FindById;

using testing::LaterWhenIdle;
using testing::Shot;
using testing::WaitUntil;

std::u16string Cell(HWND list, int row, int column) {
  char16_t text[260] = {};
  ListView_GetItemText(list, row, column, text, 260);
  return text;
}

void PickMenu(CToolBoxDialog& dialog, int index) {
  HWND menu = FindById(dialog.m_hWnd, IDC_MENU);
  ListView_SetItemState(menu, index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

class WindowTest : public testing::ToolBoxWindowTest {};

TEST_F(WindowTest, ThePagesReadThePrinterAndTheReportButtonsPrint) {
  auto& printer = StartPrinter();
  TargetPrinter target;
  target.SetAddress(u"127.0.0.1", kNetwork);
  CToolBoxDialog dialog(target);
  ASSERT_TRUE(OpenWindow(dialog));
  qvplat::ScriptedMessageBoxes boxes;
  bool ran = false;
  LaterWhenIdle(&dialog.m_hWnd, [&] {
    HWND main = dialog.m_hWnd;
    EXPECT_EQ(qvtest::ui::TextOf(main), u"Quorvel Smart Printer | P7410 - 127.0.0.1");
    // Printer Information, the first page, reads the printer at once.
    auto* info = dynamic_cast<CPrinterInfoPage*>(dialog.Frame().CurrentPage());
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(info->loaded);
    HWND list = FindById(info->m_hWnd, IDC_INFO_LIST);
    EXPECT_EQ(Cell(list, 0, 0), u"Quorvel Service Tag Number");
    EXPECT_EQ(Cell(list, 0, 1), u"QV7410A");
    EXPECT_EQ(Cell(list, 2, 1), u"QV7410S0001");
    EXPECT_EQ(Cell(list, 3, 1), u"Monochrome Laser");
    EXPECT_EQ(Cell(list, 5, 1), u"128 MBytes");
    EXPECT_EQ(target.newerFirmware, 1);
    EXPECT_TRUE(WaitUntil([&] { return qvtest::ui::TextOf(FindById(dialog.Frame().m_hWnd, IDC_SERVICE_TAG)) == u"QV7410A"; }));
    EXPECT_TRUE(WaitUntil([&] { return dialog.Frame().StatusText() == u"Printer Status: Ready"; }));
    Shot(main, "toolbox_printer_information.png");

    // The status line follows the printer, in the states the status window
    // and the monitor read alike.
    const std::pair<qvsim::PrinterState, const char16_t*> states[] = {
        {qvsim::PrinterState::kTonerLow, u"Printer Status: Toner Low"},
        {qvsim::PrinterState::kPaperOut, u"Printer Status: Out of Paper"},
        {qvsim::PrinterState::kDoorOpen, u"Printer Status: Cover is Open"},
        {qvsim::PrinterState::kReady, u"Printer Status: Ready"}};
    for (const auto& [state, wanted] : states) {
      printer.SetState(state);
      const std::u16string& text = wanted;
      // A refresh asked for while a status thread runs is dropped: ask until one is taken.
      EXPECT_TRUE(WaitUntil([&] {
        ::PostMessageW(dialog.Frame().m_hWnd, WM_STATUS_REFRESH, 0, 0);
        return dialog.Frame().StatusText() == text;
      })) << qvsim::StateName(state);
    }

    // Menu Settings: the panel's settings in their words, the rows of a
    // printer with duplex and of the country with the power-off timer.
    PickMenu(dialog, 1);
    CMenuSettingsReportPage* menuPage = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
      menuPage = dynamic_cast<CMenuSettingsReportPage*>(dialog.Frame().CurrentPage());
      return menuPage && menuPage->loaded;
    }));
    HWND system = FindById(menuPage->m_hWnd, 1607), clock = FindById(menuPage->m_hWnd, 1608);
    EXPECT_EQ(ListView_GetItemCount(system), 23);
    EXPECT_EQ(Cell(system, 0, 1), u"10 minutes");
    EXPECT_EQ(Cell(system, 2, 1), u"Auto Detect (180 minutes)");
    EXPECT_EQ(Cell(system, 4, 1), u"60 seconds");
    EXPECT_EQ(Cell(system, 16, 0), u"RAM Disk");
    EXPECT_EQ(Cell(system, 16, 1), u"Off");
    EXPECT_EQ(Cell(system, 21, 1), u"Show Warning");
    EXPECT_EQ(Cell(clock, 0, 1), u"UTC -05:00:-5:00");
    EXPECT_EQ(Cell(clock, 1, 1), u"26/12/16");
    EXPECT_EQ(Cell(clock, 2, 1), u"09:30 ");
    EXPECT_EQ(Cell(FindById(menuPage->m_hWnd, 8104), 0, 1), u"Darken 3");
    Shot(main, "toolbox_menu_settings.png");

    // Reports: the demo page button sends one framed REPORTPRINT.
    PickMenu(dialog, 2);
    ASSERT_TRUE(WaitUntil([&] { return dynamic_cast<CReportsPage*>(dialog.Frame().CurrentPage()) != nullptr; }));
    HWND demo = FindById(dialog.Frame().CurrentPage()->m_hWnd, 1709);
    ASSERT_NE(demo, nullptr);
    // The page's refresh has run (behind its progress dialog) and left the buttons on.
    EXPECT_TRUE(WaitUntil([&] { return dialog.Frame().CurrentPage()->Exchanges() == 1 && IsWindowEnabled(demo); }));
    Shot(main, "toolbox_reports.png");
    // The page is taller than the frame shows: it scrolls, ten pixels a line.
    RECT before, after;
    GetWindowRect(demo, &before);
    ::SendMessageW(dialog.Frame().CurrentPage()->m_hWnd, WM_VSCROLL, SB_LINEDOWN, 0);
    GetWindowRect(demo, &after);
    EXPECT_EQ(before.top - after.top, 10);
    // The last button, at the page's bottom, is scrolled into view as a user would.
    ::SendMessageW(dialog.Frame().CurrentPage()->m_hWnd, WM_VSCROLL, SB_BOTTOM, 0);
    qvtest::ui::Click(demo);
    EXPECT_TRUE(WaitUntil([&] {
      return printer.Received("tcp").find("\x1b%-12345X@PJL REPORTPRINT DEMOPRINT\r\n\x1b%-12345X") != std::string::npos;
    }));

    // TCP/IP Settings: this printer has its wired interface ("MPC"), whose
    // address is read from its own line, not from the wireless one before it.
    PickMenu(dialog, 3);
    CTcpIpReportPage* tcpip = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
      tcpip = dynamic_cast<CTcpIpReportPage*>(dialog.Frame().CurrentPage());
      return tcpip && tcpip->Exchanges() == 1;
    }));
    HWND four = FindById(tcpip->m_hWnd, 1802), six = FindById(tcpip->m_hWnd, 1803);
    EXPECT_EQ(Cell(four, 0, 1), u"Panel");
    EXPECT_EQ(Cell(four, 1, 1), u"127.0.0.1");
    EXPECT_EQ(Cell(four, 2, 1), u"255.0.0.0");
    EXPECT_EQ(Cell(four, 3, 1), u"0.0.0.0");
    EXPECT_EQ(Cell(six, 0, 1), u"Off");
    EXPECT_EQ(Cell(six, 2, 1), u"fe80::280:92ff:feab:cdef");
    Shot(main, "toolbox_tcpip_settings.png");

    // Tray Settings: the MPF's details while the panel decides its paper,
    // tray 1's custom size in millimetres held within its bounds, tray 2
    // (this printer has one) and the order the printer takes them in.
    PickMenu(dialog, 4);
    CTraySettingsReportPage* trays = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
      trays = dynamic_cast<CTraySettingsReportPage*>(dialog.Frame().CurrentPage());
      return trays && trays->loaded;
    }));
    HWND sources = FindById(trays->m_hWnd, 1852);
    const std::pair<int, std::u16string> shown[] = {
        {0, u"Panel Specified"}, {1, u"On"},  {2, u"A4 (210x297mm)"}, {3, u"--"}, {5, u"Plain(60-80g/m2)"},
        {6, u"Off"}, {7, u"Custom Size"}, {8, u"279 Millimeters(mm)"}, {9, u"77 Millimeters(mm)"},
        {10, u"Recycled"}, {12, u"Letter (8.5x11\")"}, {13, u"--"}, {15, u"Plain(60-80g/m2)"}};
    for (const auto& [row, text] : shown) EXPECT_EQ(Cell(sources, row, 1), text) << row;
    EXPECT_EQ(Cell(sources, 8, 0), u"Tray 1 Custom Size \u2013 Y");
    EXPECT_EQ(Cell(FindById(trays->m_hWnd, 1853), 0, 1), u"Tray1->Tray2->MPF");
    Shot(main, "toolbox_tray_settings.png");
    // The MPF's mode set by the driver hides its details.
    printer.SetSetting("IWAMODE_MPFFEED", "ON");
    PickMenu(dialog, 3);
    PickMenu(dialog, 4);
    ASSERT_TRUE(WaitUntil([&] {
      trays = dynamic_cast<CTraySettingsReportPage*>(dialog.Frame().CurrentPage());
      return trays && trays->loaded;
    }));
    sources = FindById(trays->m_hWnd, 1852);
    EXPECT_EQ(Cell(sources, 0, 1), u"Driver Specified");
    EXPECT_EQ(Cell(sources, 2, 1), u"--");

    // Panel Language.
    PickMenu(dialog, 5);
    CPanelLanguageReportPage* language = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
      language = dynamic_cast<CPanelLanguageReportPage*>(dialog.Frame().CurrentPage());
      return language && language->loaded;
    }));
    EXPECT_EQ(Cell(FindById(language->m_hWnd, IDC_LANGUAGE_LIST), 0, 1), u"English");
    Shot(main, "toolbox_panel_language.png");

    // A page that finds the printer without a feature takes its entry out
    // of the menu, and puts it back at its place.
    HWND menu = FindById(dialog.Frame().m_hWnd, IDC_MENU);
    ::SendMessageW(dialog.Frame().m_hWnd, WM_MENU_REMOVE, IDS_TCPIP_SETTINGS, 0);
    EXPECT_EQ(ListView_GetItemCount(menu), 5);
    EXPECT_EQ(Cell(menu, 3, 0), u"Tray Settings");
    ::SendMessageW(dialog.Frame().m_hWnd, WM_MENU_INSERT, IDS_TCPIP_SETTINGS, 0);
    ::SendMessageW(dialog.Frame().m_hWnd, WM_MENU_INSERT, IDS_TCPIP_SETTINGS, 0);
    EXPECT_EQ(ListView_GetItemCount(menu), 6);
    EXPECT_EQ(Cell(menu, 3, 0), u"TCP/IP Settings");
    EXPECT_NE(ListView_GetItemState(menu, 5, LVIS_SELECTED), 0u) << "Panel Language stays chosen";

    // The window keeps its width; its height stays within the work area.
    MINMAXINFO limits{};
    ::SendMessageW(main, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(limits.ptMinTrackSize.x, 770);
    EXPECT_EQ(limits.ptMaxTrackSize.x, 770);
    EXPECT_LE(limits.ptMinTrackSize.y, 600);
    // Dragged while minimised, it shows the program's icon.
    EXPECT_NE(::SendMessageW(main, WM_QUERYDRAGICON, 0, 0), 0);

    // Help, on the link or on its icon: the help file of the UI language
    // when it is there, else a warning.
    HWND link = FindById(main, IDC_HELP_LINK);
    qvplat::ClearRecordedShellCalls();
    boxes.Press(IDOK);
    qvtest::ui::Click(link);
    EXPECT_TRUE(WaitUntil([&] { return boxes.Shown().size() == 1; }));
    EXPECT_EQ(boxes.Shown().back().text, u"Cannot find file.");
    const std::u16string help = HelpFilePath();
    ASSERT_EQ(help.substr(help.size() - 20), u"\\Help\\QVTOOLBOXE.CHM");
    // The help file the build makes, where the program finds it.
    bool ok = false;
    const std::filesystem::path there = qvplat::ToHostPathForWriting(help, &ok);
    ASSERT_TRUE(ok);
    std::filesystem::create_directories(there.parent_path());
    std::filesystem::copy_file(std::filesystem::path(QV_MODULE_PATH_VALUE) / "Help" / "QVTOOLBOXE.CHM", there);
    RECT r;
    GetClientRect(link, &r);
    qvtest::ui::ClickAt(link, POINT{-12, r.bottom / 2});  // on the icon
    EXPECT_TRUE(WaitUntil([&] { return !qvplat::RecordedShellCalls().empty(); }));
    ASSERT_EQ(qvplat::RecordedShellCalls().size(), 1u);
    EXPECT_EQ(qvplat::RecordedShellCalls()[0].call, u"HtmlHelpW");
    EXPECT_EQ(qvplat::RecordedShellCalls()[0].args, (std::vector<std::u16string>{help, u"0", u"0"}));
    EXPECT_EQ(boxes.Shown().size(), 1u);
    qvplat::ClearRecordedShellCalls();

    // Closing asks first; Cancel keeps the window.
    boxes.Press(IDCANCEL);
    ::PostMessageW(main, WM_CLOSE, 0, 0);
    WaitUntil([&] { return boxes.Shown().size() == 2; });
    EXPECT_TRUE(IsWindow(main));
    boxes.Press(IDOK);
    ::PostMessageW(main, WM_CLOSE, 0, 0);
    ran = true;
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(ran);
  ASSERT_GE(boxes.Shown().size(), 3u);
  EXPECT_EQ(boxes.Shown()[1].text, u"Are you sure you want to exit Tool Box?");
  EXPECT_EQ(boxes.Shown()[1].caption, u"Tool Box");
}

// What the window shows after each way a user changes it is what drawing
// it afresh shows: at first show, after a tab switch (the frame's menu
// list, page title, printer picture and service tag, the page's controls)
// and after a page is chosen in the menu.
TEST_F(WindowTest, EachTabAndPageShowsWhatAFreshDrawingShows) {
  StartPrinter();
  TargetPrinter target;
  target.SetAddress(u"127.0.0.1", kNetwork);
  CToolBoxDialog dialog(target);
  ASSERT_TRUE(OpenWindow(dialog));
  qvplat::ScriptedMessageBoxes boxes;
  boxes.SetAnswerer([](const qvplat::MessageBoxShown&) { return qvplat::MessageBoxPress{IDOK}; });
  bool ran = false;
  LaterWhenIdle(&dialog.m_hWnd, [&] {
    HWND main = dialog.m_hWnd;
    HWND tabs = FindById(main, IDC_TABS);
    auto settled = [&] {
      return WaitUntil([&] {
        CToolPage* page = dialog.Frame().CurrentPage();
        return page && page->Exchanges() >= 1 && IsWindowEnabled(main) &&
               dialog.Frame().StatusText() == u"Printer Status: Ready";
      });
    };
    // After each read's progress dialog the window has the keys again: a
    // person need not click into it before pressing Tab or a shortcut.
    auto keysInside = [&] { return GetFocus() && IsChild(main, GetFocus()); };
    ASSERT_TRUE(settled());
    Shot(main, "toolbox_first_show.png");
    EXPECT_EQ(qvtest::ui::PixelsUnlikeRedrawn(main), 0) << "at first show";
    EXPECT_TRUE(keysInside()) << "at first show";
    const struct {
      int tab, menu;
      const char* shot;
    } steps[] = {{1, -1, "toolbox_tab_maintenance.png"}, {1, 1, "toolbox_maintenance_page.png"},
                 {0, -1, "toolbox_tab_information.png"}, {1, -1, "toolbox_tab_maintenance_again.png"}};
    for (const auto& step : steps) {
      if (step.menu < 0) ASSERT_TRUE(qvtest::ui::PickTab(tabs, step.tab));
      else {
        HWND menu = FindById(dialog.Frame().m_hWnd, IDC_MENU);
        RECT r{};
        ASSERT_TRUE(ListView_GetItemRect(menu, step.menu, &r, LVIR_LABEL));
        qvtest::ui::ClickAt(menu, {(r.left + r.right) / 2, (r.top + r.bottom) / 2});
        ASSERT_NE(ListView_GetItemState(menu, step.menu, LVIS_SELECTED), 0u) << step.shot;
      }
      ASSERT_TRUE(settled()) << step.shot;
      Shot(main, step.shot);
      EXPECT_EQ(qvtest::ui::PixelsUnlikeRedrawn(main), 0) << step.shot;
      EXPECT_TRUE(keysInside()) << step.shot;
    }
    boxes.Press(IDOK);
    ::PostMessageW(main, WM_CLOSE, 0, 0);
    ran = true;
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(ran);
}

TEST(HelpFileTest, EachLanguageHasItsFileAndAnyOtherTheEnglishOne) {
  const std::pair<LANGID, std::u16string> cases[] = {
      {1033, u"QVTOOLBOXE.CHM"}, {1036, u"QVTOOLBOXF.chm"}, {1031, u"QVTOOLBOXG.chm"}, {3082, u"QVTOOLBOXS.chm"},
      {1053, u"QVTOOLBOXSV.chm"}, {1041, u"QVTOOLBOXE.CHM"}, {2057, u"QVTOOLBOXE.CHM"}, {0, u"QVTOOLBOXE.CHM"}};
  for (const auto& [language, file] : cases) EXPECT_EQ(HelpFileName(language), file) << language;
}

}  // namespace
}  // namespace qvtb

namespace qvtb {
namespace {

TEST_F(WindowTest, ATypedAddressIsTakenWhenItsPrinterIsOfThisModel) {
  StartPrinter();
  ASSERT_TRUE(RegisterToolBoxClass());
  // Its lists are common controls (also when this test runs alone).
  InitCommonControls();
  CSelectPrinterDialog dialog;
  ASSERT_TRUE(dialog.InitModalIndirect(CUiResources().FindDialogTemplate(IDD_SELECT_PRINTER)));
  qvplat::ScriptedMessageBoxes boxes;
  bool ran = false;
  LaterWhenIdle(&dialog.m_hWnd, [&] {
    HWND h = dialog.m_hWnd;
    EXPECT_EQ(qvtest::ui::TextOf(h), u"Tool Box - Quorvel Smart Printer | P7410");
    // Nothing on this network, but the printer on USB001: the dialog turns
    // to the USB choice with the printer's serial number and model.
    HWND usb = FindById(h, 808);
    ASSERT_EQ(ListView_GetItemCount(usb), 1);
    EXPECT_EQ(Cell(usb, 0, 0), u"QV7410S0001");
    EXPECT_EQ(Cell(usb, 0, 1), u"Printer P7410");
    EXPECT_TRUE(qvtest::ui::IsChecked(FindById(h, 801)));
    EXPECT_TRUE(IsWindowEnabled(FindById(h, IDOK)));
    Shot(h, "toolbox_select_usb_printer.png");
    // The network choice: nothing found there.
    qvtest::ui::Click(FindById(h, 800));
    EXPECT_FALSE(IsWindowEnabled(FindById(h, IDOK))) << "nothing found on this network";
    qvtest::ui::Click(FindById(h, 803));
    qvtest::ui::Click(FindById(h, 806));
    qvtest::ui::Type(u"no-such-host.invalid");
    Shot(h, "toolbox_select_printer.png");
    qvtest::ui::Click(FindById(h, IDOK));
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, u"The specified printer was not found.\rPlease confirm the IP Address or Host name is correct.");
    EXPECT_TRUE(IsWindow(h));
    SetWindowTextW(FindById(h, 806), u"127.0.0.1");
    qvtest::ui::Pump();
    ran = true;
    qvtest::ui::Click(FindById(h, IDOK));
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(ran);
  EXPECT_EQ(dialog.address, u"127.0.0.1");
  EXPECT_EQ(dialog.kind, 2);
  // The USB list's printer is its port, found again by its serial number.
  ASSERT_EQ(dialog.foundUsb.size(), 1u);
  EXPECT_EQ(dialog.foundUsb[0].port, u"USB001");
}

}  // namespace
}  // namespace qvtb

namespace qvtb {
namespace {

TEST(ReportValueTest, CustomSizesShowInThePrintersUnitWithinTheirBounds) {
  const CustomSizeBounds& tray1Y = kCustomY, &tray2X = kTray2CustomX;
  const struct {
    const char16_t *size, *dimension, *unit;
    const CustomSizeBounds& bounds;
    const char16_t* shown;
  } cases[] = {
      {u"UNIVERSAL", u"6600", u"INCH", tray1Y, u"11.0 Inches(\")"},
      {u"universal", u"6600", u"MILLIMETER", tray1Y, u"279 Millimeters(mm)"},
      {u"UNIVERSAL", u"7016", u"MILLIMETER", tray1Y, u"297 Millimeters(mm)"},
      {u"UNIVERSAL", u"12000", u"MILLIMETER", tray1Y, u"355 Millimeters(mm)"},
      {u"UNIVERSAL", u"1200", u"MILLIMETER", tray2X, u"140 Millimeters(mm)"},
      {u"UNIVERSAL", u"1200", u"INCH", tray2X, u"5.5 Inches(\")"},
      {u"A4", u"6600", u"MILLIMETER", tray1Y, u"--"},
      {u"UNIVERSAL", u"", u"MILLIMETER", tray1Y, u"--"},
      {u"UNIVERSAL", u"6600", u"POINTS", tray1Y, u"--"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CustomSizeText(c.size, c.dimension, c.unit, c.bounds), c.shown) << qvplat::ToUtf8(c.dimension);
}

TEST(ReportValueTest, TheClockShowsInItsFormatsWithTwoDigitFields) {
  const struct {
    const char16_t *format, *year, *month, *day, *date;
  } dates[] = {{u"MDY", u"2026", u"3", u"7", u"03/07/26"}, {u"dmy", u"2026", u"12", u"16", u"16/12/26"},
               {u"YMD", u"2026", u"1", u"2", u"26/01/02"},  {u"ISO", u"2026", u"1", u"2", u""}};
  for (const auto& d : dates) EXPECT_EQ(ReportDate(d.format, d.year, d.month, d.day), d.date) << qvplat::ToUtf8(d.format);
  const struct {
    const char16_t *format, *hour, *minutes, *time;
  } times[] = {{u"12H", u"0", u"5", u"12:05 AM"},  {u"12H", u"12", u"30", u"12:30 PM"},
               {u"12h", u"13", u"00", u"01:00 PM"}, {u"12H", u"11", u"59", u"11:59 AM"},
               {u"24H", u"9", u"30", u"09:30 "},    {u"24H", u"", u"30", u""}};
  for (const auto& t : times) EXPECT_EQ(ReportTime(t.format, t.hour, t.minutes), t.time) << qvplat::ToUtf8(t.hour);
}

TEST(ReportValueTest, AddressesReadAsHexadecimalShowDotted) {
  struct {
    const char16_t* hex;
    const char16_t* dotted;
  } cases[] = {{u"C0A8010A", u"192.168.1.10"}, {u"FFFFFF00", u"255.255.255.0"}, {u"0", u"0.0.0.0"},
               {u"", u""}, {u" 0x7f000001", u"127.0.0.1"}, {u"1FFFFFFFF", u"255.255.255.255"},
               {u"7F00zz", u"0.0.127.0"}};
  for (const auto& c : cases) EXPECT_EQ(HexToDotted(c.hex), c.dotted);
}

}  // namespace
}  // namespace qvtb
