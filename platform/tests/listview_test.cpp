// The list view and its header, and the image lists they draw from: the
// messages as tables, the LVN_*/HDN_* notifications a scripted user's
// clicks, keys and divider drags bring in Windows' order, custom draw, and
// a report view's screenshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "qvplat/windows.h"
#include "ui_driver.h"
#include "win/commctrl.h"
#include "windows.h"
#include "test_window.h"

namespace ui = qvtest::ui;

namespace {

using qvtest::Screenshot;

// What the parent heard, and how it answers.
struct Heard {
  std::vector<std::string> events;
  int refuseItem = -1;      // LVN_ITEMCHANGING of this item is refused
  bool refuseTrack = false;  // HDN_BEGINTRACK is refused
  LRESULT drawAnswer = CDRF_DODEFAULT;
  std::vector<DWORD> stages;
  // Owner data and label editing.
  bool ownerData = false;      // answers LVN_GETDISPINFOW with "Row n" / "n.n" and image n % 2
  int refuseEdit = -1;         // LVN_BEGINLABELEDITW of this item is refused
  bool keepEdit = true;        // the answer to LVN_ENDLABELEDITW
  std::vector<std::string> edits;
};
Heard* g_heard = nullptr;

std::string Code(UINT code) {
  switch (code) {
    case LVN_ITEMCHANGING: return "ITEMCHANGING";
    case LVN_ITEMCHANGED: return "ITEMCHANGED";
    case LVN_INSERTITEM: return "INSERTITEM";
    case LVN_DELETEITEM: return "DELETEITEM";
    case LVN_DELETEALLITEMS: return "DELETEALLITEMS";
    case LVN_COLUMNCLICK: return "COLUMNCLICK";
    case LVN_KEYDOWN: return "KEYDOWN";
    case LVN_ITEMACTIVATE: return "ITEMACTIVATE";
    case NM_CLICK: return "CLICK";
    case NM_DBLCLK: return "DBLCLK";
    case NM_RCLICK: return "RCLICK";
    case HDN_ITEMCLICKW: return "HDN_ITEMCLICK";
    case HDN_BEGINTRACKW: return "HDN_BEGINTRACK";
    case HDN_TRACKW: return "HDN_TRACK";
    case HDN_ENDTRACKW: return "HDN_ENDTRACK";
    case HDN_ITEMCHANGINGW: return "HDN_ITEMCHANGING";
    case HDN_ITEMCHANGEDW: return "HDN_ITEMCHANGED";
    default: return {};
  }
}

LRESULT CALLBACK Parent(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NOTIFY && g_heard) {
    auto* nm = reinterpret_cast<NMHDR*>(lp);
    if (nm->code == NM_CUSTOMDRAW) {
      auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(lp);
      g_heard->stages.push_back(cd->nmcd.dwDrawStage);
      if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return g_heard->drawAnswer;
      if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT && cd->nmcd.dwItemSpec == 1) {
        cd->clrText = RGB(255, 0, 0);
        cd->clrTextBk = RGB(255, 255, 0);
        return CDRF_NOTIFYPOSTPAINT;
      }
      if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT && cd->nmcd.dwItemSpec == 2) return CDRF_SKIPDEFAULT;
      return CDRF_DODEFAULT;
    }
    if (nm->code == LVN_GETDISPINFOW && g_heard->ownerData) {
      auto* di = reinterpret_cast<NMLVDISPINFOW*>(lp);
      const std::string text = di->item.iSubItem == 0 ? "Row " + std::to_string(di->item.iItem)
                                                      : std::to_string(di->item.iItem) + "." + std::to_string(di->item.iSubItem);
      if (di->item.mask & LVIF_TEXT) {
        size_t k = 0;
        for (; k < text.size() && static_cast<int>(k) + 1 < di->item.cchTextMax; ++k) di->item.pszText[k] = text[k];
        di->item.pszText[k] = 0;
      }
      if (di->item.mask & LVIF_IMAGE) di->item.iImage = di->item.iItem % 2;
      return 0;
    }
    if (nm->code == LVN_ODCACHEHINT) {
      auto* hint = reinterpret_cast<NMLVCACHEHINT*>(lp);
      g_heard->events.push_back("ODCACHEHINT " + std::to_string(hint->iFrom) + "-" + std::to_string(hint->iTo));
      return 0;
    }
    if (nm->code == LVN_BEGINLABELEDITW || nm->code == LVN_ENDLABELEDITW) {
      auto* di = reinterpret_cast<NMLVDISPINFOW*>(lp);
      const bool begin = nm->code == LVN_BEGINLABELEDITW;
      std::string line = std::string(begin ? "BEGIN " : "END ") + std::to_string(di->item.iItem);
      if (di->item.pszText) line += " " + qvplat::ToUtf8(di->item.pszText);
      else line += " cancelled";
      g_heard->edits.push_back(line);
      return begin ? di->item.iItem == g_heard->refuseEdit : g_heard->keepEdit;
    }
    const std::string name = Code(nm->code);
    if (name.empty()) return 0;
    std::string line = name;
    if (name.rfind("HDN_", 0) == 0) {
      auto* h = reinterpret_cast<NMHEADERW*>(lp);
      line += " " + std::to_string(h->iItem);
      if (h->pitem && (h->pitem->mask & HDI_WIDTH)) line += " w" + std::to_string(h->pitem->cxy);
      g_heard->events.push_back(line);
      return nm->code == HDN_BEGINTRACKW && g_heard->refuseTrack;
    }
    if (nm->code == LVN_KEYDOWN) {
      g_heard->events.push_back(line + " " + std::to_string(reinterpret_cast<NMLVKEYDOWN*>(lp)->wVKey));
      return 0;
    }
    auto* lv = reinterpret_cast<NMLISTVIEW*>(lp);
    line += " " + std::to_string(lv->iItem);
    if (nm->code == LVN_ITEMCHANGING || nm->code == LVN_ITEMCHANGED)
      line += " " + std::to_string(lv->uOldState) + ">" + std::to_string(lv->uNewState);
    if (nm->code == LVN_COLUMNCLICK) line += " col" + std::to_string(lv->iSubItem);
    g_heard->events.push_back(line);
    return nm->code == LVN_ITEMCHANGING && lv->iItem == g_heard->refuseItem;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

class ListViewTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Parent;
    wc.lpszClassName = u"ListParent";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<LONG_PTR>(COLOR_3DFACE + 1));
    RegisterClassExW(&wc);
    parent_ = CreateWindowExW(0, u"ListParent", u"Printers", WS_POPUP | WS_CAPTION | WS_VISIBLE, 10, 10, 360, 220,
                              nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
  }
  void TearDown() override {
    g_heard = nullptr;
    DestroyWindow(parent_);
    UnregisterClassW(u"ListParent", nullptr);
    FreshMachine::TearDown();
  }
  // A report of three columns and `rows` items ("Item n", "n KB", "Ready").
  HWND Report(DWORD style, int rows) {
    HWND lv = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT | style, 8, 8,
                              330, 170, parent_, reinterpret_cast<HMENU>(100), nullptr, nullptr);
    EXPECT_NE(lv, nullptr);
    SendMessageW(lv, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
    const char16_t* names[] = {u"Document", u"Size", u"Status"};
    const int widths[] = {140, 70, 90};
    for (int c = 0; c < 3; ++c) {
      LVCOLUMNW col{};
      col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
      col.fmt = c == 1 ? LVCFMT_RIGHT : LVCFMT_LEFT;
      col.cx = widths[c];
      col.pszText = const_cast<LPWSTR>(names[c]);
      EXPECT_EQ(ListView_InsertColumn(lv, c, &col), c);
    }
    for (int i = 0; i < rows; ++i) {
      std::u16string name = u"Item " + qvplat::FromUtf8(std::to_string(i));
      LVITEMW item{};
      item.mask = LVIF_TEXT | LVIF_PARAM;
      item.iItem = i;
      item.pszText = name.data();
      item.lParam = 100 + i;
      EXPECT_EQ(ListView_InsertItem(lv, &item), i);
      std::u16string size = qvplat::FromUtf8(std::to_string((i * 37) % 50 + 1)) + u" KB";
      ListView_SetItemText(lv, i, 1, size.data());
      ListView_SetItemText(lv, i, 2, const_cast<LPWSTR>(u"Ready"));
    }
    return lv;
  }
  static std::u16string Text(HWND lv, int i, int sub) {
    char16_t buffer[64] = {};
    ListView_GetItemText(lv, i, sub, buffer, 64);
    return buffer;
  }
  HWND parent_ = nullptr;
};

int CALLBACK ByParamDescending(LPARAM a, LPARAM b, LPARAM) { return static_cast<int>(b - a); }
int CALLBACK ByIndexReversed(LPARAM a, LPARAM b, LPARAM) { return static_cast<int>(b - a); }

TEST_F(ListViewTest, ReportAnswersItsMessages) {
  HWND lv = Report(LVS_SHOWSELALWAYS, 5);
  EXPECT_EQ(ListView_GetItemCount(lv), 5);
  EXPECT_EQ(Header_GetItemCount(ListView_GetHeader(lv)), 3);
  EXPECT_EQ(Text(lv, 3, 0), u"Item 3");
  EXPECT_EQ(Text(lv, 3, 1), u"12 KB");
  EXPECT_EQ(Text(lv, 3, 2), u"Ready");
  EXPECT_EQ(Text(lv, 3, 7), u"") << "a subitem past the columns is empty";
  // Subitems only of columns that are there.
  LVITEMW far{};
  far.mask = LVIF_TEXT;
  far.iItem = 0;
  far.iSubItem = 5;
  far.pszText = const_cast<LPWSTR>(u"x");
  EXPECT_FALSE(ListView_SetItem(lv, &far));
  // States, the next item with a state, and the selection count.
  ListView_SetItemState(lv, 1, LVIS_SELECTED, LVIS_SELECTED);
  ListView_SetItemState(lv, 3, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_EQ(ListView_GetSelectedCount(lv), 2u);
  EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_SELECTED), 1);
  EXPECT_EQ(ListView_GetNextItem(lv, 1, LVNI_SELECTED), 3);
  EXPECT_EQ(ListView_GetNextItem(lv, 3, LVNI_SELECTED), -1);
  EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_FOCUSED), 3);
  EXPECT_EQ(ListView_GetNextItem(lv, 3, LVNI_ABOVE), 2);
  ListView_SetItemState(lv, -1, 0, LVIS_SELECTED);
  EXPECT_EQ(ListView_GetSelectedCount(lv), 0u) << "item -1 means every item";
  // Finding by text (whole, case-blind, or a prefix), by parameter, from a start, wrapping.
  const struct {
    UINT flags;
    const char16_t* text;
    LPARAM param;
    int start, found;
  } finds[] = {{LVFI_STRING, u"item 2", 0, -1, 2},     {LVFI_STRING, u"Item", 0, -1, -1},
               {LVFI_PARTIAL | LVFI_STRING, u"Item", 0, 1, 2}, {LVFI_PARAM, nullptr, 104, -1, 4},
               {LVFI_STRING, u"Item 0", 0, 2, -1},     {LVFI_STRING | LVFI_WRAP, u"Item 0", 0, 2, 0}};
  for (const auto& f : finds) {
    LVFINDINFOW info{};
    info.flags = f.flags;
    info.psz = f.text;
    info.lParam = f.param;
    EXPECT_EQ(ListView_FindItem(lv, f.start, &info), f.found) << f.flags << " from " << f.start;
  }
  // Sorting by the items' parameters, and by their indexes; the texts travel with the items.
  EXPECT_TRUE(ListView_SortItems(lv, ByParamDescending, 0));
  EXPECT_EQ(Text(lv, 0, 0), u"Item 4");
  EXPECT_EQ(Text(lv, 0, 1), u"49 KB");
  EXPECT_TRUE(ListView_SortItemsEx(lv, ByIndexReversed, 0));
  EXPECT_EQ(Text(lv, 0, 0), u"Item 0");
  // Geometry: rows under the header, hit tests of cells, the view's size.
  RECT header{};
  GetWindowRect(ListView_GetHeader(lv), &header);
  RECT row{};
  ASSERT_TRUE(ListView_GetItemRect(lv, 2, &row, LVIR_BOUNDS));
  const int h = row.bottom - row.top;
  EXPECT_EQ(row.top, (header.bottom - header.top) + 2 * h);
  EXPECT_EQ(row.right - row.left, 300) << "the width of the columns";
  LVHITTESTINFO hit{};
  hit.pt = {150, row.top + 2};
  EXPECT_EQ(SendMessageW(lv, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 2);
  EXPECT_EQ(hit.iSubItem, 1);
  EXPECT_EQ(hit.flags, static_cast<UINT>(LVHT_ONITEMLABEL));
  hit.pt = {10, 5};
  EXPECT_EQ(ListView_HitTest(lv, &hit), -1);
  EXPECT_EQ(hit.flags, static_cast<UINT>(LVHT_ABOVE)) << "the header is above the items";
  const DWORD view = ListView_ApproximateViewRect(lv, -1, -1, -1);
  EXPECT_EQ(LOWORD(view), 300);
  EXPECT_EQ(HIWORD(view), (header.bottom - header.top) + 5 * h);
  // Columns: auto width fits the widest text, deleting one moves the rest.
  EXPECT_TRUE(ListView_SetColumnWidth(lv, 2, LVSCW_AUTOSIZE));
  EXPECT_LT(ListView_GetColumnWidth(lv, 2), 90);
  EXPECT_GT(ListView_GetColumnWidth(lv, 2), ListView_GetStringWidth(lv, u"Ready"));
  EXPECT_TRUE(ListView_DeleteColumn(lv, 0));
  EXPECT_EQ(ListView_GetColumnWidth(lv, 0), 70);
  EXPECT_FALSE(ListView_DeleteColumn(lv, 5));
  // Extended styles answer the old ones; a mask changes only its bits.
  EXPECT_EQ(ListView_SetExtendedListViewStyle(lv, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES), 0u);
  EXPECT_EQ(ListView_SetExtendedListViewStyleEx(lv, LVS_EX_GRIDLINES, 0),
            static_cast<DWORD>(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES));
  EXPECT_EQ(ListView_GetExtendedListViewStyle(lv), static_cast<DWORD>(LVS_EX_FULLROWSELECT));
}

TEST_F(ListViewTest, InsertsDeletesAndStateChangesAreToldInWindowsOrder) {
  Heard heard;
  g_heard = &heard;
  HWND lv = Report(0, 3);
  EXPECT_EQ(heard.events, (std::vector<std::string>{"INSERTITEM 0", "INSERTITEM 1", "INSERTITEM 2"}));
  heard.events.clear();
  // A click chooses an item: the old one loses selection and focus first.
  RECT r{};
  ListView_GetItemRect(lv, 0, &r, LVIR_LABEL);
  ui::ClickAt(lv, {r.left + 5, r.top + 3});
  ListView_GetItemRect(lv, 2, &r, LVIR_LABEL);
  ui::ClickAt(lv, {r.left + 5, r.top + 3});
  EXPECT_EQ(heard.events, (std::vector<std::string>{"ITEMCHANGING 0 0>3", "ITEMCHANGED 0 0>3", "CLICK 0",
                                                    "ITEMCHANGING 0 3>1", "ITEMCHANGED 0 3>1", "ITEMCHANGING 0 1>0",
                                                    "ITEMCHANGED 0 1>0", "ITEMCHANGING 2 0>3", "ITEMCHANGED 2 0>3",
                                                    "CLICK 2"}));
  // A change the parent refuses does not happen.
  heard.events.clear();
  heard.refuseItem = 1;
  ui::Key(VK_UP);
  EXPECT_FALSE(ListView_GetItemState(lv, 1, LVIS_SELECTED));
  EXPECT_EQ(heard.events.front(), "KEYDOWN 38");
  EXPECT_EQ(heard.events.back(), "ITEMCHANGING 1 0>3");
  heard.refuseItem = -1;
  // Ctrl+click adds to the selection of a multiple-selection list.
  ListView_SetItemState(lv, 2, LVIS_SELECTED, LVIS_SELECTED);
  ListView_GetItemRect(lv, 0, &r, LVIR_LABEL);
  ASSERT_EQ(GetFocus(), lv);
  PostMessageW(lv, WM_KEYDOWN, VK_CONTROL, 1);
  ui::ClickAt(lv, {r.left + 5, r.top + 3});
  PostMessageW(lv, WM_KEYUP, VK_CONTROL, 1 | (3LL << 30));
  ui::Pump();
  EXPECT_EQ(ListView_GetSelectedCount(lv), 2u);
  // Double click: NM_DBLCLK, then LVN_ITEMACTIVATE.
  heard.events.clear();
  ui::DoubleClick(lv);
  EXPECT_NE(std::find(heard.events.begin(), heard.events.end(), "DBLCLK -1"), heard.events.end());
  // Deleting: each item is told, unless the parent takes LVN_DELETEALLITEMS for all.
  heard.events.clear();
  EXPECT_TRUE(ListView_DeleteItem(lv, 1));
  EXPECT_FALSE(ListView_DeleteItem(lv, 9));
  EXPECT_TRUE(ListView_DeleteAllItems(lv));
  EXPECT_EQ(heard.events, (std::vector<std::string>{"DELETEITEM 1", "DELETEALLITEMS -1", "DELETEITEM 0",
                                                    "DELETEITEM 1"}));
  EXPECT_EQ(ListView_GetItemCount(lv), 0);
}

TEST_F(ListViewTest, CheckBoxesAndColumnButtonsAnswerTheUser) {
  Heard heard;
  HWND lv = Report(LVS_SINGLESEL, 3);
  ListView_SetExtendedListViewStyle(lv, LVS_EX_CHECKBOXES);
  EXPECT_EQ(ListView_GetCheckState(lv, 0), 0u) << "new check boxes start clear";
  g_heard = &heard;
  RECT r{};
  ListView_GetItemRect(lv, 1, &r, LVIR_BOUNDS);
  ui::ClickAt(lv, {r.left + 8, (r.top + r.bottom) / 2});
  EXPECT_EQ(ListView_GetCheckState(lv, 1), 1u);
  EXPECT_EQ(heard.events.front(), "ITEMCHANGING 1 4096>8192") << "the state image goes from 1 to 2";
  ListView_SetItemState(lv, 2, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
  SetFocus(lv);
  ui::Key(VK_SPACE);
  EXPECT_EQ(ListView_GetCheckState(lv, 2), 1u) << "space checks the focused item";
  // A column button: the header's HDN_ITEMCLICK reaches the parent, then LVN_COLUMNCLICK.
  heard.events.clear();
  HWND header = ListView_GetHeader(lv);
  RECT b{};
  Header_GetItemRect(header, 1, &b);
  ui::ClickAt(header, {(b.left + b.right) / 2, (b.top + b.bottom) / 2});
  EXPECT_EQ(heard.events, (std::vector<std::string>{"HDN_ITEMCLICK 1", "COLUMNCLICK -1 col1"}));
  // Dragging a divider: asked, told each move, then the width changes (a refused start changes nothing).
  heard.events.clear();
  const LPARAM at = MAKELPARAM(b.right, 5);
  SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(header, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(b.right + 30, 5));
  SendMessageW(header, WM_LBUTTONUP, 0, MAKELPARAM(b.right + 30, 5));
  EXPECT_EQ(heard.events, (std::vector<std::string>{"HDN_BEGINTRACK 1 w70", "HDN_TRACK 1 w100", "HDN_ENDTRACK 1 w100",
                                                    "HDN_ITEMCHANGING 1 w100", "HDN_ITEMCHANGED 1 w100"}));
  EXPECT_EQ(ListView_GetColumnWidth(lv, 1), 100) << "the list follows its header";
  heard.events.clear();
  heard.refuseTrack = true;
  Header_GetItemRect(header, 1, &b);
  SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(b.right, 5));
  SendMessageW(header, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(b.right + 30, 5));
  SendMessageW(header, WM_LBUTTONUP, 0, MAKELPARAM(b.right + 30, 5));
  EXPECT_EQ(heard.events, std::vector<std::string>{"HDN_BEGINTRACK 1 w100"});
  EXPECT_EQ(ListView_GetColumnWidth(lv, 1), 100);
  Screenshot(parent_, "listview_checkboxes.png");
}

// The header takes the look of the controls it was made with: raised grey
// buttons, or under the common controls 6 (a manifest asking for them) flat
// white ones parted by thin lines.
TEST_F(ListViewTest, TheHeaderDrawsInTheLookOfItsControlsVersion) {
  // Contexts that ask for the controls 6 and for none (this program's own
  // manifest asks for them).
  std::filesystem::create_directories(qvplat::ToHostPath(u"C:\\Apps"));
  std::ofstream(qvplat::ToHostPath(u"C:\\Apps\\six.manifest"))
      << "<assembly xmlns='urn:schemas-microsoft-com:asm.v1' manifestVersion='1.0'><dependency><dependentAssembly>"
         "<assemblyIdentity type='win32' name='Microsoft.Windows.Common-Controls' version='6.0.0.0'/>"
         "</dependentAssembly></dependency></assembly>";
  std::ofstream(qvplat::ToHostPath(u"C:\\Apps\\plain.manifest"))
      << "<assembly xmlns='urn:schemas-microsoft-com:asm.v1' manifestVersion='1.0'>"
         "<assemblyIdentity type='win32' name='Quorvel.Plain' version='1.0.0.0'/></assembly>";
  auto madeUnder = [&](const char16_t* manifest) {
    ACTCTXW a{};
    a.cbSize = sizeof a;
    a.lpSource = manifest;
    HANDLE context = CreateActCtxW(&a);
    EXPECT_NE(context, INVALID_HANDLE_VALUE) << GetLastError();
    ULONG_PTR cookie = 0;
    EXPECT_TRUE(ActivateActCtx(context, &cookie));
    HWND lv = Report(0, 1);
    EXPECT_TRUE(DeactivateActCtx(0, cookie));
    ReleaseActCtx(context);
    return lv;
  };
  auto faceOf = [](HWND lv) {
    HWND header = ListView_GetHeader(lv);
    RedrawWindow(header, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    RECT b{};
    Header_GetItemRect(header, 0, &b);
    HDC dc = GetDC(header);
    // Inside the first button, clear of its text and edges.
    const COLORREF c = GetPixel(dc, b.right - 4, b.top + 3);
    ReleaseDC(header, dc);
    return c;
  };
  HWND classic = madeUnder(u"C:\\Apps\\plain.manifest");
  EXPECT_EQ(faceOf(classic), GetSysColor(COLOR_BTNFACE));
  DestroyWindow(classic);
  HWND styled = madeUnder(u"C:\\Apps\\six.manifest");
  EXPECT_EQ(faceOf(styled), RGB(255, 255, 255)) << "the look it was made with stays";
  Screenshot(parent_, "listview_header_styled.png");
}

// Custom draw: the parent is asked per item only when it asked for that at
// CDDS_PREPAINT; it may recolour a row, skip one, and hear after it.
TEST_F(ListViewTest, CustomDrawLetsTheParentColourAndSkipRows) {
  Heard heard;
  HWND lv = Report(0, 3);
  g_heard = &heard;
  RECT c{};
  GetClientRect(lv, &c);
  HDC screen = GetDC(lv);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bm = CreateCompatibleBitmap(screen, c.right, c.bottom);
  HGDIOBJ old = SelectObject(mem, bm);
  SendMessageW(lv, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(mem), PRF_CLIENT);
  EXPECT_EQ(heard.stages, std::vector<DWORD>{CDDS_PREPAINT}) << "no item stages unless asked";
  heard.stages.clear();
  heard.drawAnswer = CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
  SendMessageW(lv, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(mem), PRF_CLIENT);
  EXPECT_EQ(heard.stages, (std::vector<DWORD>{CDDS_PREPAINT, CDDS_ITEMPREPAINT, CDDS_ITEMPREPAINT,
                                              CDDS_ITEMPOSTPAINT, CDDS_ITEMPREPAINT, CDDS_POSTPAINT}));
  RECT r1{}, r2{};
  ListView_GetItemRect(lv, 1, &r1, LVIR_BOUNDS);
  ListView_GetItemRect(lv, 2, &r2, LVIR_LABEL);
  EXPECT_EQ(GetPixel(mem, r1.right - 3, (r1.top + r1.bottom) / 2), RGB(255, 255, 0)) << "row 1's own background";
  // Row 2 was skipped: nothing of its text, only the list's background.
  bool any = false;
  for (int x = r2.left; x < r2.left + 40; ++x)
    if (GetPixel(mem, x, (r2.top + r2.bottom) / 2) != GetSysColor(COLOR_WINDOW)) any = true;
  EXPECT_FALSE(any);
  SelectObject(mem, old);
  DeleteObject(bm);
  DeleteDC(mem);
  ReleaseDC(lv, screen);
}

// Image lists: strips are cut into images, the mask colour is not drawn, icons
// keep their shape; bad handles and indexes are refused.
TEST_F(ListViewTest, ImageListsCutStripsAndDrawWithTheirMasks) {
  HIMAGELIST il = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 4);
  ASSERT_NE(il, nullptr);
  // A strip of three images, magenta where it is transparent, a blue square in each.
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP strip = CreateCompatibleBitmap(screen, 48, 16);
  HGDIOBJ old = SelectObject(mem, strip);
  RECT all{0, 0, 48, 16};
  HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255)), blue = CreateSolidBrush(RGB(0, 0, 255));
  FillRect(mem, &all, magenta);
  for (int i = 0; i < 3; ++i) {
    RECT sq{i * 16 + 4, 4, i * 16 + 12, 12};
    FillRect(mem, &sq, blue);
  }
  SelectObject(mem, old);
  EXPECT_EQ(ImageList_AddMasked(il, strip, RGB(255, 0, 255)), 0);
  EXPECT_EQ(ImageList_GetImageCount(il), 3);
  HICON icon = LoadIconW(nullptr, IDI_WARNING);
  EXPECT_EQ(ImageList_AddIcon(il, icon), 3);
  int cx = 0, cy = 0;
  EXPECT_TRUE(ImageList_GetIconSize(il, &cx, &cy));
  EXPECT_EQ(cx, 16);
  // Drawn on white: blue inside, the white kept where the mask colour was.
  HBITMAP canvas = CreateCompatibleBitmap(screen, 16, 16);
  old = SelectObject(mem, canvas);
  RECT cell{0, 0, 16, 16};
  FillRect(mem, &cell, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EXPECT_TRUE(ImageList_Draw(il, 1, mem, 0, 0, ILD_TRANSPARENT));
  EXPECT_EQ(GetPixel(mem, 8, 8), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(mem, 1, 1), RGB(255, 255, 255));
  // With a background colour and ILD_NORMAL the cell is filled.
  ImageList_SetBkColor(il, RGB(0, 128, 0));
  EXPECT_TRUE(ImageList_Draw(il, 1, mem, 0, 0, ILD_NORMAL));
  EXPECT_EQ(GetPixel(mem, 1, 1), RGB(0, 128, 0));
  SelectObject(mem, old);
  HICON back = ImageList_GetIcon(il, 3, 0);
  EXPECT_NE(back, nullptr);
  DestroyIcon(back);
  EXPECT_TRUE(ImageList_Remove(il, 0));
  EXPECT_EQ(ImageList_GetImageCount(il), 3);
  const struct {
    const char* what;
    bool ok;
  } refused[] = {{"draw past the end", ImageList_Draw(il, 7, mem, 0, 0, 0) != FALSE},
                 {"remove past the end", ImageList_Remove(il, 7) != FALSE},
                 {"a zero size", ImageList_Create(0, 16, ILC_COLOR32, 1, 1) != nullptr}};
  for (const auto& r : refused) EXPECT_FALSE(r.ok) << r.what;
  EXPECT_TRUE(ImageList_RemoveAll(il));
  EXPECT_EQ(ImageList_GetImageCount(il), 0);
  EXPECT_TRUE(ImageList_Destroy(il));
  EXPECT_FALSE(ImageList_Destroy(il)) << "a list destroyed is no list";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  DeleteObject(canvas);
  DeleteObject(strip);
  DeleteObject(magenta);
  DeleteObject(blue);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
}

// A 32-bit image added without a mask keeps its alpha: its pixels of alpha 0
// are not drawn (the shell's system icons are such images); an image without
// any alpha is drawn whole, as before.
TEST_F(ListViewTest, AThirtyTwoBitImageWithoutAMaskIsTransparentWhereItsAlphaIsZero) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 16;
  info.bmiHeader.biHeight = -8;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP strip = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(strip, nullptr);
  auto* px = static_cast<uint32_t*>(bits);
  // Image 0: opaque blue on its left half, alpha 0 on its right; image 1:
  // black with no alpha anywhere.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) px[y * 16 + x] = x < 4 ? 0xFF0000FFu : 0x00000000u;
  HIMAGELIST withAlpha = ImageList_Create(8, 8, ILC_COLOR32 | ILC_MASK, 2, 2);
  ASSERT_EQ(ImageList_Add(withAlpha, strip, nullptr), 0);
  std::fill(px, px + 16 * 8, 0x00000000u);
  HIMAGELIST noAlpha = ImageList_Create(8, 8, ILC_COLOR32 | ILC_MASK, 2, 2);
  ASSERT_EQ(ImageList_Add(noAlpha, strip, nullptr), 0);
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP canvas = CreateCompatibleBitmap(screen, 8, 8);
  HGDIOBJ old = SelectObject(mem, canvas);
  RECT cell{0, 0, 8, 8};
  FillRect(mem, &cell, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  ASSERT_TRUE(ImageList_Draw(withAlpha, 0, mem, 0, 0, ILD_TRANSPARENT));
  EXPECT_EQ(GetPixel(mem, 1, 1), RGB(0, 0, 255)) << "the opaque part is drawn";
  EXPECT_EQ(GetPixel(mem, 6, 1), RGB(255, 255, 255)) << "alpha 0 keeps what was under it";
  FillRect(mem, &cell, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  ASSERT_TRUE(ImageList_Draw(noAlpha, 0, mem, 0, 0, ILD_TRANSPARENT));
  EXPECT_EQ(GetPixel(mem, 6, 1), RGB(0, 0, 0)) << "an image without alpha is drawn whole";
  SelectObject(mem, old);
  DeleteObject(canvas);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  ImageList_Destroy(withAlpha);
  ImageList_Destroy(noAlpha);
  DeleteObject(strip);
}

TEST_F(ListViewTest, ReportWithImagesAndSortMarkRenders) {
  HWND lv = Report(LVS_SHOWSELALWAYS, 12);
  ListView_SetExtendedListViewStyle(lv, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  HIMAGELIST il = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 2, 2);
  ImageList_AddIcon(il, LoadIconW(nullptr, IDI_INFORMATION));
  ImageList_AddIcon(il, LoadIconW(nullptr, IDI_WARNING));
  ListView_SetImageList(lv, il, LVSIL_SMALL);
  for (int i = 0; i < 12; ++i) {
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = i;
    item.iImage = i % 3 == 2 ? 1 : 0;
    ListView_SetItem(lv, &item);
  }
  ListView_SetItemText(lv, 2, 2, const_cast<LPWSTR>(u"Paper jam in tray 2"));
  HDITEMW h{};
  h.mask = HDI_FORMAT;
  Header_GetItem(ListView_GetHeader(lv), 0, &h);
  h.fmt |= HDF_SORTUP;
  Header_SetItem(ListView_GetHeader(lv), 0, &h);
  ListView_SetItemState(lv, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_TRUE(GetWindowLongW(lv, GWL_STYLE) & WS_VSCROLL) << "twelve rows do not fit";
  ListView_EnsureVisible(lv, 11, FALSE);
  EXPECT_GT(ListView_GetTopIndex(lv), 0);
  ListView_EnsureVisible(lv, 0, FALSE);
  EXPECT_EQ(ListView_GetTopIndex(lv), 0);
  Screenshot(parent_, "listview_report.png");
  // Fewer rows than fit: the bar goes.
  for (int i = 11; i >= 3; --i) ListView_DeleteItem(lv, i);
  EXPECT_FALSE(GetWindowLongW(lv, GWL_STYLE) & WS_VSCROLL);
}

// A list grown to its rows after they overflowed it (the tool box's menu):
// the bars the overflow brought go, both, and the rows start at the top.
TEST_F(ListViewTest, AListMadeAsHighAsItsRowsShowsNoBars) {
  HWND lv = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT | LVS_NOCOLUMNHEADER,
                            8, 8, 160, 60, parent_, reinterpret_cast<HMENU>(100), nullptr, nullptr);
  ASSERT_NE(lv, nullptr);
  RECT c;
  GetClientRect(lv, &c);
  LVCOLUMNW column{};
  column.mask = LVCF_WIDTH;
  column.cx = c.right;
  ListView_InsertColumn(lv, 0, &column);
  for (int i = 0; i < 6; ++i) {
    std::u16string name = u"Page " + qvplat::FromUtf8(std::to_string(i));
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = i;
    item.pszText = name.data();
    ListView_InsertItem(lv, &item);
  }
  EXPECT_TRUE(GetWindowLongW(lv, GWL_STYLE) & WS_VSCROLL) << "six rows do not fit in 60 pixels";
  RECT last{};
  ASSERT_TRUE(ListView_GetItemRect(lv, 5, &last, LVIR_BOUNDS));
  SetWindowPos(lv, nullptr, 0, 0, 160, last.bottom + 4, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_FALSE(GetWindowLongW(lv, GWL_STYLE) & WS_VSCROLL);
  EXPECT_FALSE(GetWindowLongW(lv, GWL_STYLE) & WS_HSCROLL);
  EXPECT_EQ(ListView_GetTopIndex(lv), 0);
  GetClientRect(lv, &c);
  EXPECT_EQ(c.right, 158);
  ASSERT_TRUE(ListView_GetItemRect(lv, 5, &last, LVIR_BOUNDS));
  EXPECT_LE(last.bottom, c.bottom);
}

TEST_F(ListViewTest, OwnerDataComesFromTheParentAndKeepsOnlySelection) {
  Heard heard;
  heard.ownerData = true;
  g_heard = &heard;
  HWND lv = Report(LVS_OWNERDATA, 0);
  const struct {
    const char* what;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    LRESULT expected;
  } messages[] = {
      {"a count of its own", LVM_SETITEMCOUNT, 1000, 0, TRUE},
      {"read back", LVM_GETITEMCOUNT, 0, 0, 1000},
      {"no item of its own is inserted", LVM_INSERTITEMW, 0, 0, -1},
      {"nor sorted", LVM_SORTITEMS, 0, 0, FALSE},
      {"a count that leaves the view alone", LVM_SETITEMCOUNT, 500, LVSICF_NOINVALIDATEALL | LVSICF_NOSCROLL, TRUE},
      {"the new count", LVM_GETITEMCOUNT, 0, 0, 500},
  };
  for (const auto& m : messages) {
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.pszText = const_cast<LPWSTR>(u"own");
    EXPECT_EQ(SendMessageW(lv, m.msg, m.wp, m.msg == LVM_INSERTITEMW ? reinterpret_cast<LPARAM>(&item) : m.lp),
              m.expected)
        << m.what;
  }
  // Text of any column, asked of the parent.
  char16_t text[32] = {};
  ListView_GetItemText(lv, 321, 0, text, 32);
  EXPECT_EQ(std::u16string(text), u"Row 321");
  ListView_GetItemText(lv, 7, 2, text, 32);
  EXPECT_EQ(std::u16string(text), u"7.2");
  // Painting tells which rows it is about to ask for.
  InvalidateRect(lv, nullptr, TRUE);
  heard.events.clear();
  ui::Pump();
  ASSERT_FALSE(heard.events.empty());
  EXPECT_EQ(heard.events[0].rfind("ODCACHEHINT 0-", 0), 0u) << heard.events[0];
  // Selection and focus are the list's: kept over a scroll and told as for any list.
  heard.events.clear();
  ListView_SetItemState(lv, 400, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_SELECTED), 400);
  EXPECT_EQ(heard.events.front(), "ITEMCHANGING 400 0>3");
  ListView_EnsureVisible(lv, 400, FALSE);
  ui::Pump();
  EXPECT_GT(ListView_GetTopIndex(lv), 300);
  // A smaller count drops what lay beyond it.
  ListView_SetItemCountEx(lv, 100, 0);
  EXPECT_EQ(ListView_GetNextItem(lv, -1, LVNI_SELECTED), -1);
  EXPECT_LE(ListView_GetTopIndex(lv), 100);
  ui::Pump();
  Screenshot(parent_, "listview_ownerdata.png");
}

TEST_F(ListViewTest, LabelsAreEditedAsTheParentAllows) {
  Heard heard;
  g_heard = &heard;
  HWND lv = Report(LVS_EDITLABELS | LVS_SHOWSELALWAYS, 4);
  heard.refuseEdit = 3;
  EXPECT_EQ(ListView_EditLabel(lv, 3), nullptr) << "the parent refused";
  EXPECT_EQ(ListView_EditLabel(lv, 9), nullptr) << "no such item";

  // Typed and ended with Enter: the parent keeps it.
  HWND edit = ListView_EditLabel(lv, 1);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(ListView_GetEditControl(lv), edit);
  EXPECT_EQ(GetParent(edit), lv);
  EXPECT_EQ(GetFocus(), edit);
  EXPECT_EQ(ui::TextOf(edit), u"Item 1");
  ui::Type(u"Invoice");  // the whole label was selected
  ui::Key(VK_RETURN);
  ui::Pump();
  EXPECT_FALSE(IsWindow(edit));
  EXPECT_EQ(ListView_GetEditControl(lv), nullptr);
  EXPECT_EQ(GetFocus(), lv);
  char16_t text[32] = {};
  ListView_GetItemText(lv, 1, 0, text, 32);
  EXPECT_EQ(std::u16string(text), u"Invoice");

  // Esc cancels; a parent answering FALSE keeps the old text.
  edit = ListView_EditLabel(lv, 2);
  ui::Type(u"Gone");
  ui::Key(VK_ESCAPE);
  ui::Pump();
  heard.keepEdit = false;
  edit = ListView_EditLabel(lv, 2);
  ui::Type(u"Refused");
  SetFocus(lv);  // the edit losing the focus ends it as Enter does
  ui::Pump();
  ListView_GetItemText(lv, 2, 0, text, 32);
  EXPECT_EQ(std::u16string(text), u"Item 2");
  heard.keepEdit = true;

  // A click on the label of the item already chosen starts the edit.
  ListView_SetItemState(lv, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  RECT r{LVIR_LABEL, 0, 0, 0};
  SendMessageW(lv, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
  SetFocus(lv);
  ui::ClickAt(lv, {r.left + 10, (r.top + r.bottom) / 2});
  ui::Pump();
  edit = ListView_GetEditControl(lv);
  ASSERT_NE(edit, nullptr);
  Screenshot(parent_, "listview_label_edit.png");
  ListView_EditLabel(lv, -1);
  EXPECT_FALSE(IsWindow(edit));

  EXPECT_EQ(heard.edits, (std::vector<std::string>{"BEGIN 3 Item 3", "BEGIN 1 Item 1", "END 1 Invoice",
                                                   "BEGIN 2 Item 2", "END 2 cancelled", "BEGIN 2 Item 2",
                                                   "END 2 Refused", "BEGIN 0 Item 0", "END 0 cancelled"}));
}

}  // namespace
