// The P7410's printing-preference tabs as one property sheet, used by a
// scripted user: the pages hear of tab changes, Apply and OK in Windows'
// order, and each tab renders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../../../data/P7410/res/kzp7410_layout.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "qvplat/windows.h"
#include "ui_driver.h"
#include "win/commctrl.h"
#include "windows.h"

namespace ui = qvtest::ui;

namespace {

// Opens four dialog templates of the layout library as a modeless property sheet, plays a user who
// clicks a control on the first tab and one on the last, then Apply and OK, and compares the
// logged notifications with a fixed list. One dialog procedure serves the four pages and logs
// "id:event" strings through a global pointer to the test's own list. It uses that pointer
// unchecked, so the pointer is set before the sheet is made and cleared only after the sheet is
// destroyed.
class P7410SheetTest : public qvtest::FreshMachine {};

std::vector<std::string>* g_events = nullptr;

INT_PTR CALLBACK TabPage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      // A property page gets its page record here, and later messages no longer bring it, so the
      // id goes into DWLP_USER for the notifications to log.
      const auto* psp = reinterpret_cast<const PROPSHEETPAGEW*>(lp);
      SetWindowLongPtrW(hwnd, DWLP_USER, psp->lParam);
      g_events->push_back(std::to_string(psp->lParam) + ":INIT");
      return TRUE;
    }
    case WM_COMMAND:
      // Marking the page changed is what enables the sheet's Apply button, which the test clicks
      // later.
      if (HIWORD(wp) == BN_CLICKED || HIWORD(wp) == CBN_SELCHANGE || HIWORD(wp) == EN_CHANGE)
        PropSheet_Changed(GetParent(hwnd), hwnd);
      return TRUE;
    case WM_NOTIFY: {
      const auto* nm = reinterpret_cast<const PSHNOTIFY*>(lp);
      const char* code = nm->hdr.code == PSN_SETACTIVE    ? "SETACTIVE"
                         : nm->hdr.code == PSN_KILLACTIVE ? "KILLACTIVE"
                         : nm->hdr.code == PSN_APPLY      ? "APPLY"
                         : nm->hdr.code == PSN_RESET      ? "RESET"
                                                          : nullptr;
      if (!code) return FALSE;
      g_events->push_back(std::to_string(GetWindowLongPtrW(hwnd, DWLP_USER)) + ":" + code);
      // The sheet reads its answer from DWLP_MSGRESULT; returning TRUE only says that one was set.
      // PSNRET_NOERROR is 0, which also lets a page be left or activated.
      SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, PSNRET_NOERROR);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

TEST_F(P7410SheetTest, TheTabsOpenAsASheetAndHearTheUserInWindowsOrder) {
  HMODULE layouts = LoadLibraryExW(u"kzp7410l.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(layouts, nullptr) << GetLastError();
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
  ASSERT_TRUE(InitCommonControlsEx(&icc));
  std::vector<std::string> events;
  g_events = &events;
  const int tabs[] = {IDD_TAB_BASIC, IDD_TAB_PAPEROUTPUT, IDD_TAB_LAYOUTWATERMARK, IDD_TAB_GRAPHICS};
  // One record per page, packed at the third record size, as the UI plug-in lays them out.
  std::vector<uint8_t> records(4 * PROPSHEETPAGEW_V3_SIZE, 0);
  for (int i = 0; i < 4; ++i) {
    PROPSHEETPAGEW psp{};
    psp.dwSize = PROPSHEETPAGEW_V3_SIZE;
    psp.hInstance = layouts;
    psp.pszTemplate = MAKEINTRESOURCEW(tabs[i]);
    psp.pfnDlgProc = TabPage;
    psp.lParam = tabs[i];
    std::memcpy(records.data() + i * PROPSHEETPAGEW_V3_SIZE, &psp, PROPSHEETPAGEW_V3_SIZE);
  }
  PROPSHEETHEADERW h{};
  h.dwSize = PROPSHEETHEADERW_V2_SIZE;
  // PSH_PROPSHEETPAGE makes ppsp an array of records instead of page handles. PSH_MODELESS makes
  // the call return the sheet's window at once, so the test pumps the messages itself.
  h.dwFlags = PSH_PROPSHEETPAGE | PSH_MODELESS;
  h.hInstance = layouts;
  h.pszCaption = u"P7410 Printing Preferences";
  h.nPages = 4;
  h.ppsp = reinterpret_cast<LPCPROPSHEETPAGEW>(records.data());
  HWND sheet = reinterpret_cast<HWND>(PropertySheetW(&h));
  ASSERT_NE(sheet, nullptr) << GetLastError();
  ui::Pump();
  HWND tab = PropSheet_GetTabControl(sheet);
  ASSERT_EQ(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0), 4);
  WCHAR text[32];
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = text;
  item.cchTextMax = 32;
  SendMessageW(tab, TCM_GETITEMW, 2, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(std::u16string(text), u"Layout") << "a tab is named by its template's caption";
  const char* out = std::getenv("QV_SCREENSHOT_DIR");
  if (out) qvplat::WriteWindowPng(sheet, std::string(out) + "/p7410-sheet-basic.png");

  // Collate on the Basic tab, then Toner Save on the Graphics tab.
  ui::Click(GetDlgItem(PropSheet_GetCurrentPageHwnd(sheet), IDC_T013_COLLATE));
  ui::Pump();
  ui::PickTab(tab, 3);
  ui::Pump();
  HWND graphics = PropSheet_GetCurrentPageHwnd(sheet);
  ui::Click(GetDlgItem(graphics, IDC_T005_TONERSAVE));
  ui::Pump();
  EXPECT_TRUE(IsDlgButtonChecked(graphics, IDC_T005_TONERSAVE));
  if (out) qvplat::WriteWindowPng(sheet, std::string(out) + "/p7410-sheet-graphics.png");
  ui::Click(GetDlgItem(sheet, IDAPPLYNOW));
  ui::Pump();
  ui::Click(GetDlgItem(sheet, IDOK));
  ui::Pump();
  // Only 1013 and 1005 appear: a page is created when first shown, and the two middle tabs never
  // are. Apply reactivates the current page at the end, OK does not.
  const std::vector<std::string> expected = {
      "1013:INIT",       "1013:SETACTIVE",                                                // opened
      "1013:KILLACTIVE", "1005:INIT",        "1005:SETACTIVE",                            // Graphics tab
      "1005:KILLACTIVE", "1013:APPLY",       "1005:APPLY",       "1005:SETACTIVE",        // Apply
      "1005:KILLACTIVE", "1013:APPLY",       "1005:APPLY"};                               // OK
  EXPECT_EQ(events, expected);
  // A null current page is how a modeless sheet says that it has been closed; destroying its
  // window is left to the caller.
  EXPECT_EQ(PropSheet_GetCurrentPageHwnd(sheet), nullptr);
  DestroyWindow(sheet);
  g_events = nullptr;
  FreeLibrary(layouts);
}

}  // namespace
