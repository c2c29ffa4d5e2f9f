// The tab control and the property sheets on it: messages and
// notifications of the tab control, and the PSN_* notifications pages
// receive, in Windows' order, while a scripted user switches tabs, changes
// controls and presses Apply, OK and Cancel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dialog_fixture/dlgfix_ids.h"
#include "fresh_machine.h"
#include "test_window.h"
#include "qvplat/machine.h"
#include "win/resources.h"
#include "qvplat/text.h"
#include "qvplat/windows.h"
#include "ui_driver.h"
#include "win/commctrl.h"
#include "windows.h"

namespace ui = qvtest::ui;

namespace {

using qvtest::Screenshot;

class PropSheetTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    module_ = LoadLibraryW(u"qvdlgfix.dll");
    ASSERT_NE(module_, nullptr) << GetLastError();
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_TAB_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
    FreshMachine::TearDown();
  }
  HMODULE module_ = nullptr;
};

// ---- The tab control

std::vector<std::string>* g_tabEvents = nullptr;
bool g_refuseChange = false;

LRESULT CALLBACK TabParent(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NOTIFY && g_tabEvents) {
    const NMHDR* nm = reinterpret_cast<const NMHDR*>(lp);
    HWND tab = nm->hwndFrom;
    const int cur = static_cast<int>(SendMessageW(tab, TCM_GETCURSEL, 0, 0));
    if (nm->code == TCN_SELCHANGING) {
      g_tabEvents->push_back("SELCHANGING " + std::to_string(cur));
      return g_refuseChange;
    }
    if (nm->code == TCN_SELCHANGE) g_tabEvents->push_back("SELCHANGE " + std::to_string(cur));
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

TEST_F(PropSheetTest, TabControlAnswersItsMessagesAndAsksBeforeAUserChange) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = TabParent;
  wc.lpszClassName = u"TabTestParent";
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<LONG_PTR>(COLOR_3DFACE + 1));
  ASSERT_TRUE(RegisterClassExW(&wc));
  HWND parent = CreateWindowExW(0, u"TabTestParent", u"Tabs", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 320, 160,
                                nullptr, nullptr, nullptr, nullptr);
  HWND tab = CreateWindowExW(0, WC_TABCONTROLW, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 5, 5, 300, 110, parent,
                             reinterpret_cast<HMENU>(159), nullptr, nullptr);
  ASSERT_NE(tab, nullptr) << GetLastError();
  SendMessageW(tab, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  std::vector<std::string> events;
  g_tabEvents = &events;

  // The messages, as a table: each row sends one and checks the answer.
  std::u16string names[] = {u"Status", u"Consumables", u"Settings"};
  TCITEMW item{};
  item.mask = TCIF_TEXT | TCIF_PARAM;
  for (int i = 0; i < 3; ++i) {
    item.pszText = names[i].data();
    item.lParam = 100 + i;
    EXPECT_EQ(SendMessageW(tab, TCM_INSERTITEMW, i == 2 ? 99 : i, reinterpret_cast<LPARAM>(&item)), i);
  }
  const struct {
    const char* what;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    LRESULT answer;
  } rows[] = {
      {"count", TCM_GETITEMCOUNT, 0, 0, 3},
      {"the first tab inserted is chosen", TCM_GETCURSEL, 0, 0, 0},
      {"set answers the old choice", TCM_SETCURSEL, 2, 0, 0},
      {"and changes it", TCM_GETCURSEL, 0, 0, 2},
      {"no such tab", TCM_SETCURSEL, 7, 0, -1},
      {"min width answers the old one", TCM_SETMINTABWIDTH, 0, 120, 42},
      {"one row", TCM_GETROWCOUNT, 0, 0, 1},
      {"no such tab to delete", TCM_DELETEITEM, 5, 0, FALSE},
  };
  for (const auto& r : rows) EXPECT_EQ(SendMessageW(tab, r.msg, r.wp, r.lp), r.answer) << r.what;
  EXPECT_TRUE(events.empty()) << "TCM_SETCURSEL tells nobody";

  WCHAR text[32] = {};
  TCITEMW got{};
  got.mask = TCIF_TEXT | TCIF_PARAM;
  got.pszText = text;
  got.cchTextMax = 32;
  ASSERT_TRUE(SendMessageW(tab, TCM_GETITEMW, 1, reinterpret_cast<LPARAM>(&got)));
  EXPECT_EQ(std::u16string(text), u"Consumables");
  EXPECT_EQ(got.lParam, 101);

  // The minimum width holds; the display area and the window rectangle are
  // each other's adjustment.
  RECT r0, r1;
  ASSERT_TRUE(SendMessageW(tab, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r0)));
  ASSERT_TRUE(SendMessageW(tab, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r1)));
  EXPECT_GE(r0.right - r0.left, 120);
  EXPECT_EQ(r1.left, r0.right);
  RECT area{0, 0, 300, 110};
  SendMessageW(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
  EXPECT_GT(area.top, r0.bottom - 1);
  SendMessageW(tab, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&area));
  EXPECT_EQ(area.left, 0);
  EXPECT_EQ(area.top, 0);
  EXPECT_EQ(area.right, 300);
  EXPECT_EQ(area.bottom, 110);
  TCHITTESTINFO hit{{(r1.left + r1.right) / 2, (r1.top + r1.bottom) / 2}, 0};
  EXPECT_EQ(SendMessageW(tab, TCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 1);
  EXPECT_EQ(hit.flags, static_cast<UINT>(TCHT_ONITEMLABEL));

  // A click asks first and tells after; a refusal keeps the tab.
  ASSERT_TRUE(ui::PickTab(tab, 0));
  ui::Pump();
  EXPECT_EQ(events, (std::vector<std::string>{"SELCHANGING 2", "SELCHANGE 0"}));
  EXPECT_EQ(GetFocus(), tab);
  events.clear();
  g_refuseChange = true;
  ui::PickTab(tab, 1);
  ui::Pump();
  EXPECT_EQ(events, (std::vector<std::string>{"SELCHANGING 0"}));
  EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 0);
  g_refuseChange = false;
  events.clear();
  ui::Key(VK_RIGHT);
  ui::Pump();
  EXPECT_EQ(events, (std::vector<std::string>{"SELCHANGING 0", "SELCHANGE 1"}));
  ui::Pump();
  Screenshot(parent, "tabcontrol.png");

  // Deleting the chosen tab leaves none chosen.
  EXPECT_TRUE(SendMessageW(tab, TCM_DELETEITEM, 1, 0));
  EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), -1);
  EXPECT_EQ(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0), 2);
  g_tabEvents = nullptr;
  DestroyWindow(parent);
  UnregisterClassW(u"TabTestParent", nullptr);
}

// ---- Property sheets

struct PageLog {
  std::vector<std::string> events;
  bool emptyNameIsInvalid = false;  // the name page refuses to lose the focus with an empty name
  LRESULT applyAnswer = PSNRET_NOERROR;
  bool refuseCancel = false;
};
PageLog* g_log = nullptr;

const char* CodeName(UINT code) {
  switch (code) {
    case PSN_SETACTIVE: return "SETACTIVE";
    case PSN_KILLACTIVE: return "KILLACTIVE";
    case PSN_APPLY: return "APPLY";
    case PSN_RESET: return "RESET";
    case PSN_QUERYCANCEL: return "QUERYCANCEL";
    case PSN_HELP: return "HELP";
    default: return nullptr;
  }
}

INT_PTR CALLBACK PageProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  const char* name = reinterpret_cast<const char*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      const auto* psp = reinterpret_cast<const PROPSHEETPAGEW*>(lp);
      SetWindowLongPtrW(hwnd, DWLP_USER, psp->lParam);
      g_log->events.push_back(std::string(reinterpret_cast<const char*>(psp->lParam)) + ":INIT");
      return TRUE;
    }
    case WM_COMMAND:
      if (HIWORD(wp) == EN_CHANGE || HIWORD(wp) == BN_CLICKED) PropSheet_Changed(GetParent(hwnd), hwnd);
      return TRUE;
    case WM_NOTIFY: {
      const auto* nm = reinterpret_cast<const PSHNOTIFY*>(lp);
      const char* code = CodeName(nm->hdr.code);
      if (!code) return FALSE;
      std::string e = std::string(name) + ":" + code;
      if (nm->hdr.code == PSN_APPLY || nm->hdr.code == PSN_RESET) e += nm->lParam ? "(1)" : "(0)";
      g_log->events.push_back(e);
      LRESULT answer = 0;
      if (nm->hdr.code == PSN_KILLACTIVE && g_log->emptyNameIsInvalid && GetDlgItem(hwnd, IDC_PAGE_EDIT))
        answer = GetWindowTextLengthW(GetDlgItem(hwnd, IDC_PAGE_EDIT)) == 0;
      if (nm->hdr.code == PSN_APPLY && std::string(name) == "name") answer = g_log->applyAnswer;
      if (nm->hdr.code == PSN_QUERYCANCEL) answer = g_log->refuseCancel;
      SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, answer);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// The pages' records, as a program keeps them in one array.
struct Pages {
  PROPSHEETPAGEW psp[3]{};
  Pages(HMODULE module, DWORD extraFlags = 0) {
    const struct {
      int id;
      const char* name;
    } rows[] = {{IDD_PAGE_NAME, "name"}, {IDD_PAGE_OPTIONS, "options"}, {IDD_PAGE_MORE, "more"}};
    for (int i = 0; i < 3; ++i) {
      psp[i].dwSize = sizeof(PROPSHEETPAGEW);
      psp[i].dwFlags = extraFlags;
      psp[i].hInstance = module;
      psp[i].pszTemplate = MAKEINTRESOURCEW(rows[i].id);
      psp[i].pfnDlgProc = PageProc;
      psp[i].lParam = reinterpret_cast<LPARAM>(rows[i].name);
    }
  }
};

PROPSHEETHEADERW Header(Pages& pages, DWORD flags, HWND parent = nullptr) {
  PROPSHEETHEADERW h{};
  h.dwSize = sizeof h;
  h.dwFlags = PSH_PROPSHEETPAGE | flags;
  h.hwndParent = parent;
  h.pszCaption = u"Printer";
  h.nPages = 3;
  h.ppsp = pages.psp;
  return h;
}

HWND PageOf(HWND sheet) { return PropSheet_GetCurrentPageHwnd(sheet); }

TEST_F(PropSheetTest, PagesHearOfTabsApplyAndOkInWindowsOrder) {
  PageLog log;
  g_log = &log;
  Pages pages(module_);
  PROPSHEETHEADERW h = Header(pages, PSH_MODELESS | PSH_PROPTITLE);
  HWND sheet = reinterpret_cast<HWND>(PropertySheetW(&h));
  ASSERT_NE(sheet, nullptr) << GetLastError();
  ui::Pump();
  WCHAR title[64];
  GetWindowTextW(sheet, title, 64);
  EXPECT_EQ(std::u16string(title), u"Printer Properties");
  HWND tab = PropSheet_GetTabControl(sheet);
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0), 3);
  // Only the page shown is made.
  EXPECT_EQ(log.events, (std::vector<std::string>{"name:INIT", "name:SETACTIVE"}));
  HWND apply = GetDlgItem(sheet, IDAPPLYNOW);
  ASSERT_NE(apply, nullptr);
  EXPECT_FALSE(IsWindowEnabled(apply)) << "nothing changed yet";
  // The page stands inside the tab control's display area; the sheet is as
  // large as its largest page.
  RECT pageRect, tabRect;
  GetWindowRect(PageOf(sheet), &pageRect);
  GetWindowRect(tab, &tabRect);
  EXPECT_GT(pageRect.top, tabRect.top + 10);
  EXPECT_LE(pageRect.bottom, tabRect.bottom);
  RECT big{0, 0, 200, 100};
  MapDialogRect(sheet, &big);
  EXPECT_EQ(pageRect.right - pageRect.left, big.right);
  EXPECT_EQ(pageRect.bottom - pageRect.top, big.bottom);

  // The user types a name: the page tells the sheet, Apply comes alive.
  ui::Click(GetDlgItem(PageOf(sheet), IDC_PAGE_EDIT));
  ui::Type(u"Ann");
  ui::Pump();
  EXPECT_TRUE(IsWindowEnabled(apply));
  Screenshot(sheet, "propsheet.png");
  log.events.clear();

  ui::PickTab(tab, 1);
  ui::Pump();
  EXPECT_EQ(log.events, (std::vector<std::string>{"name:KILLACTIVE", "options:INIT", "options:SETACTIVE"}));
  EXPECT_FALSE(IsWindowVisible(reinterpret_cast<HWND>(SendMessageW(sheet, PSM_INDEXTOHWND, 0, 0))));
  ui::Click(GetDlgItem(PageOf(sheet), IDC_PAGE_CHECK));
  ui::Pump();
  log.events.clear();

  ui::Click(apply);
  ui::Pump();
  EXPECT_EQ(log.events, (std::vector<std::string>{"options:KILLACTIVE", "name:APPLY(0)", "options:APPLY(0)",
                                                  "options:SETACTIVE"}));
  EXPECT_FALSE(IsWindowEnabled(apply));
  log.events.clear();

  // Ctrl+Tab reaches the third page, made from a pop-up template.
  ui::Key(VK_TAB, {VK_CONTROL});
  ui::Pump();
  EXPECT_EQ(log.events, (std::vector<std::string>{"options:KILLACTIVE", "more:INIT", "more:SETACTIVE"}));
  EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 2);
  EXPECT_TRUE(GetWindowLongW(PageOf(sheet), GWL_STYLE) & WS_CHILD);
  EXPECT_EQ(GetParent(PageOf(sheet)), sheet);
  log.events.clear();

  ui::Click(GetDlgItem(sheet, IDOK));
  ui::Pump();
  EXPECT_EQ(log.events, (std::vector<std::string>{"more:KILLACTIVE", "name:APPLY(1)", "options:APPLY(1)",
                                                  "more:APPLY(1)"}));
  EXPECT_EQ(PageOf(sheet), nullptr) << "a modeless sheet that ended has no page";
  EXPECT_EQ(PropSheet_GetResult(sheet), 1);
  DestroyWindow(sheet);
  g_log = nullptr;
}

TEST_F(PropSheetTest, APageThatDoesNotValidateKeepsTheFocusAndTheSheet) {
  PageLog log;
  log.emptyNameIsInvalid = true;
  g_log = &log;
  Pages pages(module_);
  PROPSHEETHEADERW h = Header(pages, PSH_MODELESS);
  HWND sheet = reinterpret_cast<HWND>(PropertySheetW(&h));
  ASSERT_NE(sheet, nullptr);
  HWND tab = PropSheet_GetTabControl(sheet);
  log.events.clear();
  // An empty name keeps the page (PSN_KILLACTIVE answers TRUE).
  ui::PickTab(tab, 1);
  ui::Pump();
  EXPECT_EQ(log.events, (std::vector<std::string>{"name:KILLACTIVE"}));
  EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), 0);
  SetDlgItemTextW(PageOf(sheet), IDC_PAGE_EDIT, u"x");
  ui::PickTab(tab, 1);
  ui::Pump();
  log.events.clear();

  // PSNRET_INVALID brings its page back; NOCHANGEPAGE keeps the page shown.
  const struct {
    LRESULT answer;
    int pageAfter;
  } rows[] = {{PSNRET_INVALID, 0}, {PSNRET_INVALID_NOCHANGEPAGE, 1}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.answer);
    log.applyAnswer = r.answer;
    SendMessageW(sheet, PSM_SETCURSEL, 1, 0);
    log.events.clear();
    ui::Click(GetDlgItem(sheet, IDOK));
    ui::Pump();
    ASSERT_GE(log.events.size(), 2u);
    EXPECT_EQ(log.events[0], "options:KILLACTIVE");
    EXPECT_EQ(log.events[1], "name:APPLY(1)");
    EXPECT_EQ(log.events.size(), r.answer == PSNRET_INVALID ? 3u : 2u) << "no later page hears of it";
    EXPECT_EQ(SendMessageW(tab, TCM_GETCURSEL, 0, 0), r.pageAfter);
    EXPECT_NE(PageOf(sheet), nullptr) << "the sheet stays";
  }

  // Cancel asks the page shown; refused, nothing happens; else every made page is reset.
  log.applyAnswer = PSNRET_NOERROR;
  log.refuseCancel = true;
  SendMessageW(sheet, PSM_SETCURSEL, 0, 0);
  log.events.clear();
  ui::Click(GetDlgItem(sheet, IDCANCEL));
  ui::Pump();
  EXPECT_EQ(log.events, (std::vector<std::string>{"name:QUERYCANCEL"}));
  EXPECT_NE(PageOf(sheet), nullptr);
  log.refuseCancel = false;
  log.events.clear();
  PostMessageW(sheet, WM_CLOSE, 0, 0);
  ui::Pump();
  EXPECT_EQ(log.events, (std::vector<std::string>{"name:QUERYCANCEL", "name:RESET(1)", "options:RESET(1)"}));
  EXPECT_EQ(PageOf(sheet), nullptr);
  EXPECT_EQ(PropSheet_GetResult(sheet), 0) << "nothing was applied";
  DestroyWindow(sheet);
  g_log = nullptr;
}

// The scripted user of the modal sheet: types a name, then OK or Cancel.
bool g_pressOk = true;
bool g_ownerWasDisabled = false;
VOID CALLBACK ModalUser(HWND, UINT, UINT_PTR id, DWORD) {
  HWND sheet = FindWindowW(u"#32770", u"Printer");
  if (!sheet) return;
  KillTimer(nullptr, id);
  g_ownerWasDisabled = !IsWindowEnabled(GetWindow(sheet, GW_OWNER));
  ui::Click(GetDlgItem(PageOf(sheet), IDC_PAGE_EDIT));
  ui::Type(u"Bo");
  ui::Pump();
  ui::Click(GetDlgItem(sheet, g_pressOk ? IDOK : IDCANCEL));
}

TEST_F(PropSheetTest, ModalSheetAnswersWhetherAPageTookItsSettings) {
  PageLog log;
  g_log = &log;
  HWND owner = qvtest::MakeWindow(u"SheetOwner", u"Owner");
  ASSERT_NE(owner, nullptr);
  const struct {
    bool ok;
    INT_PTR answer;
    const char* last;
  } rows[] = {{true, 1, "name:APPLY(1)"}, {false, 0, "name:RESET(0)"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.ok);
    Pages pages(module_);
    PROPSHEETHEADERW h = Header(pages, PSH_NOAPPLYNOW, owner);
    h.nPages = 2;
    log.events.clear();
    g_pressOk = r.ok;
    g_ownerWasDisabled = false;
    SetTimer(nullptr, 0, 5, ModalUser);
    EXPECT_EQ(PropertySheetW(&h), r.answer);
    EXPECT_TRUE(g_ownerWasDisabled);
    EXPECT_TRUE(IsWindowEnabled(owner));
    ASSERT_FALSE(log.events.empty());
    EXPECT_EQ(log.events.back(), r.last) << "only the page shown was made";
    EXPECT_EQ(FindWindowW(u"#32770", u"Printer"), nullptr) << "the sheet is gone";
  }
  DestroyWindow(owner);
  g_log = nullptr;
}

// The frame's caption and buttons carry the system's words in the machine's
// UI language, whatever language the pages themselves come in; English
// where the system has none.
TEST_F(PropSheetTest, FrameSpeaksTheMachinesLanguage) {
  PageLog log;
  g_log = &log;
  struct Case {
    const char* machine;
    LANGID thread;  // SetThreadUILanguage's, 0 for none
    const char16_t *caption, *ok, *cancel, *apply, *help;
    const char* png;
  } cases[] = {
      {"1033", 0, u"Printer Properties", u"OK", u"Cancel", u"&Apply", u"Help", "en"},
      {"1031", 0, u"Eigenschaften von Printer", u"OK", u"Abbrechen", u"&\u00dcbernehmen", u"Hilfe", "de"},
      {"1036", 0, u"Propri\u00e9t\u00e9s de Printer", u"OK", u"Annuler", u"&Appliquer", u"Aide", "fr"},
      {"1041", 0, u"Printer\u306e\u30d7\u30ed\u30d1\u30c6\u30a3", u"OK", u"\u30ad\u30e3\u30f3\u30bb\u30eb",
       u"\u9069\u7528(&A)", u"\u30d8\u30eb\u30d7", "ja"},
      {"2052", 0, u"Printer \u5c5e\u6027", u"\u786e\u5b9a", u"\u53d6\u6d88", u"\u5e94\u7528(&A)",
       u"\u5e2e\u52a9", "zh_cn"},
      {"1033", 0x0406, u"Egenskaber for Printer", u"OK", u"Annuller", u"&Anvend", u"Hj\u00e6lp", "da"},
      {"1031", 0x040E, u"Printer Properties", u"OK", u"Cancel", u"&Apply", u"Help", "hu"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.png);
    qvplat::SetMachineSetting("locale", c.machine);
    SetThreadUILanguage(c.thread);
    Pages pages(module_);
    PROPSHEETHEADERW h = Header(pages, PSH_MODELESS | PSH_PROPTITLE | PSH_HASHELP);
    HWND sheet = reinterpret_cast<HWND>(PropertySheetW(&h));
    ASSERT_NE(sheet, nullptr) << GetLastError();
    ui::Pump();
    EXPECT_EQ(ui::TextOf(sheet), c.caption);
    EXPECT_EQ(ui::TextOf(GetDlgItem(sheet, IDOK)), c.ok);
    EXPECT_EQ(ui::TextOf(GetDlgItem(sheet, IDCANCEL)), c.cancel);
    EXPECT_EQ(ui::TextOf(GetDlgItem(sheet, IDAPPLYNOW)), c.apply);
    EXPECT_EQ(ui::TextOf(GetDlgItem(sheet, IDHELP)), c.help);
    // A title set later takes the same words.
    SendMessageW(sheet, PSM_SETTITLEW, PSH_PROPTITLE, reinterpret_cast<LPARAM>(u"Printer"));
    EXPECT_EQ(ui::TextOf(sheet), c.caption);
    if (const char* out = std::getenv("QV_SCREENSHOT_DIR"))
      qvplat::WriteWindowPng(sheet, std::string(out) + "/propsheet_" + c.png + ".png");
    DestroyWindow(sheet);
    ui::Pump();
  }
  SetThreadUILanguage(0);
  g_log = nullptr;
}

// Records that cannot make a sheet or a page: -1 and null, with the cause.
TEST_F(PropSheetTest, BadRecordsAreRefusedWithTheirCause) {
  Pages pages(module_);
  PROPSHEETHEADERW h = Header(pages, 0);
  PROPSHEETHEADERW small = h;
  small.dwSize = 20;
  PROPSHEETHEADERW badOwner = h;
  badOwner.hwndParent = reinterpret_cast<HWND>(0x7777);
  PROPSHEETHEADERW noPages = h;
  noPages.ppsp = nullptr;
  const struct {
    const char* what;
    const PROPSHEETHEADERW* header;
    DWORD error;
  } rows[] = {{"no header", nullptr, ERROR_INVALID_PARAMETER},
              {"a header too short", &small, ERROR_INVALID_PARAMETER},
              {"an owner that is no window", &badOwner, ERROR_INVALID_WINDOW_HANDLE},
              {"pages promised, none given", &noPages, ERROR_INVALID_PARAMETER}};
  for (const auto& r : rows) {
    SetLastError(0);
    EXPECT_EQ(PropertySheetW(r.header), -1) << r.what;
    EXPECT_EQ(GetLastError(), r.error) << r.what;
  }
  PROPSHEETPAGEW psp = pages.psp[0];
  psp.pszTemplate = MAKEINTRESOURCEW(4242);
  EXPECT_EQ(CreatePropertySheetPageW(&psp), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  psp.dwSize = 12;
  EXPECT_EQ(CreatePropertySheetPageW(&psp), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(DestroyPropertySheetPage(reinterpret_cast<HPROPSHEETPAGE>(&psp)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A page from a classic DLGTEMPLATE in memory whose last control carries
// creation data: its size word counts itself, so the page's copy ends at
// the template's last byte and not two past it (ASan sees an over-read).
TEST_F(PropSheetTest, AClassicTemplateInMemoryIsCopiedToItsLastByte) {
  std::vector<uint8_t> t;
  auto put16 = [&](uint16_t v) { t.push_back(v & 0xFF), t.push_back(v >> 8); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  put32(WS_CHILD), put32(0), put16(1);      // style, extended style, one control
  for (int i = 0; i < 4; ++i) put16(40);    // x, y, cx, cy
  put16(0), put16(0), put16(0);             // no menu, class or title
  put32(WS_CHILD | WS_VISIBLE), put32(0);   // the control
  for (int i = 0; i < 4; ++i) put16(10);
  put16(321), put16(0xFFFF), put16(0x82);   // id, "Static"
  put16(u'H'), put16(u'i'), put16(0);
  put16(4), put16(0xABCD);                  // creation data: its size word and one word
  ASSERT_EQ(t.size(), 56u);
  PROPSHEETPAGEW psp{};
  psp.dwSize = sizeof psp;
  psp.dwFlags = PSP_DLGINDIRECT;
  psp.pResource = reinterpret_cast<LPCDLGTEMPLATEW>(t.data());
  HPROPSHEETPAGE page = CreatePropertySheetPageW(&psp);
  ASSERT_NE(page, nullptr) << GetLastError();
  EXPECT_TRUE(DestroyPropertySheetPage(page));
}

// Page handles made by the program: the sheet takes them over and releases
// them (PSPCB_RELEASE, the parent's count) when it goes; PSPCB_CREATE
// answering 0 leaves the page out.
std::vector<std::string>* g_callbacks = nullptr;
UINT CALLBACK PageCallback(HWND, UINT msg, PROPSHEETPAGEW* psp) {
  const std::string name = reinterpret_cast<const char*>(psp->lParam);
  g_callbacks->push_back(name + (msg == PSPCB_ADDREF ? ":ADDREF" : msg == PSPCB_CREATE ? ":CREATE" : ":RELEASE"));
  return !(msg == PSPCB_CREATE && name == "name");
}

TEST_F(PropSheetTest, PageHandlesAreReleasedWithTheSheet) {
  PageLog log;
  g_log = &log;
  std::vector<std::string> callbacks;
  g_callbacks = &callbacks;
  UINT refs = 0;
  Pages pages(module_, PSP_USECALLBACK | PSP_USEREFPARENT | PSP_USETITLE);
  HPROPSHEETPAGE handles[2];
  for (int i = 0; i < 2; ++i) {
    pages.psp[i].pfnCallback = PageCallback;
    pages.psp[i].pcRefParent = &refs;
    pages.psp[i].pszTitle = i == 0 ? u"First" : u"Second";
    handles[i] = CreatePropertySheetPageW(&pages.psp[i]);
    ASSERT_NE(handles[i], nullptr);
  }
  EXPECT_EQ(refs, 2u);
  PROPSHEETHEADERW h{};
  h.dwSize = PROPSHEETHEADERW_V1_SIZE;
  h.dwFlags = PSH_MODELESS;
  h.pszCaption = u"Handles";
  h.nPages = 2;
  h.phpage = handles;
  HWND sheet = reinterpret_cast<HWND>(PropertySheetW(&h));
  ASSERT_NE(sheet, nullptr);
  // The first page refused to be made: the second one is shown.
  EXPECT_EQ(SendMessageW(PropSheet_GetTabControl(sheet), TCM_GETCURSEL, 0, 0), 1);
  WCHAR text[16] = {};
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = text;
  item.cchTextMax = 16;
  SendMessageW(PropSheet_GetTabControl(sheet), TCM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(std::u16string(text), u"First");
  DestroyWindow(sheet);
  EXPECT_EQ(callbacks, (std::vector<std::string>{"name:ADDREF", "options:ADDREF", "name:CREATE", "options:CREATE",
                                                 "name:RELEASE", "options:RELEASE"}));
  EXPECT_EQ(refs, 0u);
  g_callbacks = nullptr;
  g_log = nullptr;
}

}  // namespace

namespace {

// ---- Wizards

// The wizard's pages: the first lets the user go on only, a page's Next may
// name the page to go to, the last offers Finish and may refuse it once.
struct WizardLog {
  std::vector<std::string> events;
  bool skipMiddle = false;
  int refuseFinish = 1;
};
WizardLog* g_wizard = nullptr;

INT_PTR CALLBACK WizardPage(HWND hwnd, UINT msg, WPARAM, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<const PROPSHEETPAGEW*>(lp)->lParam);
    return TRUE;
  }
  if (msg != WM_NOTIFY) return FALSE;
  const std::string name = reinterpret_cast<const char*>(GetWindowLongPtrW(hwnd, DWLP_USER));
  const UINT code = reinterpret_cast<const NMHDR*>(lp)->code;
  LRESULT answer = 0;
  switch (code) {
    case PSN_SETACTIVE:
      g_wizard->events.push_back(name + ":SETACTIVE");
      SendMessageW(GetParent(hwnd), PSM_SETWIZBUTTONS, 0, name == "name"   ? PSWIZB_NEXT
                                               : name == "more" ? PSWIZB_BACK | PSWIZB_FINISH
                                                                : PSWIZB_BACK | PSWIZB_NEXT);
      break;
    case PSN_KILLACTIVE: g_wizard->events.push_back(name + ":KILLACTIVE"); break;
    case PSN_WIZNEXT:
      g_wizard->events.push_back(name + ":WIZNEXT");
      if (name == "name" && g_wizard->skipMiddle) answer = IDD_PAGE_MORE;
      break;
    case PSN_WIZBACK: g_wizard->events.push_back(name + ":WIZBACK"); break;
    case PSN_WIZFINISH:
      g_wizard->events.push_back(name + ":WIZFINISH");
      answer = g_wizard->refuseFinish-- > 0;
      break;
    case PSN_RESET: g_wizard->events.push_back(name + ":RESET"); break;
    default: return FALSE;
  }
  SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, answer);
  return TRUE;
}

TEST_F(PropSheetTest, WizardGoesBackAndNextAndFinishesInWindowsOrder) {
  WizardLog log;
  g_wizard = &log;
  Pages pages(module_);
  for (auto& p : pages.psp) p.pfnDlgProc = WizardPage;
  PROPSHEETHEADERW h = Header(pages, PSH_WIZARD | PSH_MODELESS);
  HWND sheet = reinterpret_cast<HWND>(PropertySheetW(&h));
  ASSERT_NE(sheet, nullptr) << GetLastError();
  ui::Pump();
  HWND back = GetDlgItem(sheet, 0x3023), next = GetDlgItem(sheet, 0x3024), finish = GetDlgItem(sheet, 0x3025);
  ASSERT_TRUE(back && next && finish);
  EXPECT_FALSE(IsWindowVisible(PropSheet_GetTabControl(sheet))) << "a wizard shows no tabs";
  EXPECT_FALSE(IsWindowEnabled(back)) << "the first page lets the user go on only";
  EXPECT_FALSE(IsWindowVisible(finish));
  ui::Click(next);
  ui::Click(next);
  EXPECT_TRUE(IsWindowVisible(finish)) << "the last page offers Finish";
  EXPECT_FALSE(IsWindowVisible(next)) << "in Next's place";
  Screenshot(sheet, "wizard.png");
  ui::Click(back);
  EXPECT_EQ(log.events,
            (std::vector<std::string>{"name:SETACTIVE", "name:WIZNEXT", "name:KILLACTIVE", "options:SETACTIVE",
                                      "options:WIZNEXT", "options:KILLACTIVE", "more:SETACTIVE", "more:WIZBACK",
                                      "more:KILLACTIVE", "options:SETACTIVE"}));
  ui::Click(next);
  log.events.clear();
  // Finish refused once keeps the wizard; then it ends, no page hearing RESET.
  ui::Click(finish);
  EXPECT_NE(PropSheet_GetCurrentPageHwnd(sheet), nullptr);
  ui::Click(finish);
  EXPECT_EQ(PropSheet_GetCurrentPageHwnd(sheet), nullptr) << "the wizard has ended";
  EXPECT_EQ(log.events, (std::vector<std::string>{"more:WIZFINISH", "more:WIZFINISH"}));
  DestroyWindow(sheet);
  // A page's Next may name the page to go to.
  log = WizardLog{};
  log.skipMiddle = true;
  sheet = reinterpret_cast<HWND>(PropertySheetW(&h));
  ASSERT_NE(sheet, nullptr);
  ui::Pump();
  ui::Click(GetDlgItem(sheet, 0x3024));
  EXPECT_EQ(SendMessageW(sheet, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(PropSheet_GetCurrentPageHwnd(sheet)), 0), 2);
  ui::Click(GetDlgItem(sheet, IDCANCEL));
  EXPECT_EQ(log.events.back(), "more:RESET");
  DestroyWindow(sheet);
  g_wizard = nullptr;
}

// A wizard on a German machine: its buttons in German, as the system's.
TEST_F(PropSheetTest, WizardButtonsSpeakTheMachinesLanguage) {
  WizardLog log;
  g_wizard = &log;
  qvplat::SetMachineSetting("locale", "1031");
  Pages pages(module_);
  for (auto& p : pages.psp) p.pfnDlgProc = WizardPage;
  PROPSHEETHEADERW h = Header(pages, PSH_WIZARD | PSH_MODELESS);
  HWND sheet = reinterpret_cast<HWND>(PropertySheetW(&h));
  ASSERT_NE(sheet, nullptr) << GetLastError();
  ui::Pump();
  EXPECT_EQ(ui::TextOf(GetDlgItem(sheet, 0x3023)), u"< &Zur\u00fcck");
  EXPECT_EQ(ui::TextOf(GetDlgItem(sheet, 0x3024)), u"&Weiter >");
  EXPECT_EQ(ui::TextOf(GetDlgItem(sheet, 0x3025)), u"Fertig stellen");
  EXPECT_EQ(ui::TextOf(GetDlgItem(sheet, IDCANCEL)), u"Abbrechen");
  ui::Click(GetDlgItem(sheet, 0x3024));
  ui::Click(GetDlgItem(sheet, 0x3024));
  Screenshot(sheet, "wizard_de.png");
  DestroyWindow(sheet);
  g_wizard = nullptr;
}

}  // namespace
