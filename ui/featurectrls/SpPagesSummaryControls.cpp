/*
 * Shows the special-pages list in a three-column list view and changes it through a set of
 * buttons. The object from SpecialPagesList is the state they share: entries with their selection,
 * a modified flag and the last operation. Delete, move and undo change that object, record the
 * operation, store the list and post a refresh, while the add and edit dialogs run through
 * OpenGuarded, which records the operation by the dialog's result. On refresh, the list view's
 * Update turns flag and operation into new rows or a selection sync, and the buttons enable
 * themselves and pass the keyboard focus on.
 */
#include "SpPagesSummaryControls.h"

#include <cstdlib>

#include <algorithm>
#include <iterator>
#include <vector>

#include "CstDialogMessages.h"
#include "DataMgr.h"
#include "KzText.h"
#include "SPElement.h"
#include "SPListViewDisplayInfo.h"

namespace Kzpf {
namespace {

constexpr UINT kColumnTitles[] = {54432, 54433, 54434};
constexpr int kColumnWidth = 90;
constexpr UINT kDeleteCaption = 4057, kDeleteText = 4058;
constexpr UINT kDeleteAllCaption = 4059, kDeleteAllText = 4060;

// Set when a move button gave up the focus because it can move no further;
// the other move button takes it at its next refresh.
bool moveFocusLost = false;

// Writes the whole serialized list as one value. When Serialize gives null nothing is written, so
// the value stored before stays as it was.
void StoreList(IDataMgr& data) {
  DWORD size = 0;
  if (const BYTE* record = SpecialPagesList(data).Serialize(&size)) {
    data.SetValue(std::string("SpecialPagesSummary"), record, size);
  }
}

// The Yes/No question of a delete; true for Yes.
bool AskDelete(CCtrlBase& control, UINT caption, UINT text) {
  std::u16string libraries;
  control.GetDataMgr().GetResourceDllName("String", libraries);
  CCstMessage_94 message(&control.GetDataMgr(), libraries, control.GetDialogWindow());
  return message.ShowFor(caption, text) == IDYES;
}

// Enabled as the base says while `possible`, else disabled.
void RefreshWhile(CCtrlBase& control, bool possible) {
  if (possible) {
    control.ApplyState(nullptr);
  } else {
    control.SetDisplayState(kStateDisabled, nullptr);
  }
}

bool IsEnabledWindow(HWND window) { return window != nullptr && IsWindowEnabled(window) && IsWindowVisible(window); }

// An add or edit dialog with the operation marked in progress; `always`:
// the operation is recorded whenever the dialog ends with OK, else only
// when the list changed.
std::vector<BYTE> Snapshot(const IDataMgr& data) {
  // The bytes are copied into a vector so that two snapshots compare by content; a list that gives
  // no record compares as empty.
  DWORD size = 0;
  const BYTE* record = SpecialPagesList(data).Serialize(&size);
  return record != nullptr ? std::vector<BYTE>(record, record + size) : std::vector<BYTE>();
}

// Marks the operation as open while the dialog runs and settles the last operation afterwards.
// With `always` false, an OK that changed nothing leaves the last operation alone, so an edit
// without effect is not recorded as an edit.
void OpenGuarded(CCtrlBase& control, const std::string& dialog, int operation, bool always) {
  CSP_ListViewDisplayInfo& list = SpecialPagesList(control.GetDataMgr());
  const int before = list.GetLastOperation();
  // The list's changed flag may be taken by a refresh of the page while the
  // dialog runs: what changed is told by the entries themselves.
  const std::vector<BYTE> entriesBefore = Snapshot(control.GetDataMgr());
  list.SetOpenDialogKind(operation);
  const INT_PTR result = RunDialogByName(control, dialog);
  if (result != IDOK) {
    // A dialog not ended with OK puts back the operation read before it opened, so whatever was
    // recorded while it ran does not count. Refresh code that looks at the last operation, such as
    // the undo and help buttons, then sees the earlier one.
    list.SetLastOperation(before);
  } else if (always || list.IsModified() || Snapshot(control.GetDataMgr()) != entriesBefore) {
    list.SetLastOperation(operation);
  }
  list.SetOpenDialogKind(kSPOpNone);
}

}  // namespace

INT_PTR RunDialogByName(CCtrlBase& control, const std::string& name) {
  if (name.empty()) return 0;
  return control.OpenDialog(name);
}

std::string SpecialPagesDialogOf(int kind) {
  switch (kind) {
    // Both cover kinds share one dialog. An empty result means there is nothing to open, and the
    // callers test for it before they run a dialog.
    case kSPFrontCover:
    case kSPBackCover: return "DLG_D035_AddCovers";
    case kSPInsert: return "DLG_D036_AddInserts";
    case kSPException: return "DLG_D037_AddExceptions";
    default: return {};
  }
}

// Bitmap resource numbers of the move buttons for a move that is not possible; Refresh also picks
// them while the button window is disabled or hidden.
constexpr int32_t kMoveUpOff = 54448, kMoveDownOff = 54449;

CSP_ListViewDisplayInfo& SpecialPagesList(const IDataMgr& data) { return SpecialPagesListOf(data); }

// ---- The list ---------------------------------------------------------------------

CListView_SP_Summary::CListView_SP_Summary(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name)
    : CListView(ui, data, dialog, name, 0) {
  if (const HWND window = GetControlWindow()) {
    // Columns show in report view only, so the style is set before they are inserted.
    SetWindowLongW(window, GWL_STYLE, GetWindowLongW(window, GWL_STYLE) | LVS_REPORT);
    // The first 0x21 is the mask and the second the value: just these extended style bits are set,
    // the others keep their state.
    SendMessageW(window, LVM_SETEXTENDEDLISTVIEWSTYLE, 0x21, 0x21);
    InsertColumns();
  }
}

CListView_SP_Summary::~CListView_SP_Summary() {
  // SubclassProc finds this object through the window's user data, so the old procedure has to be
  // back before the object goes; otherwise later messages of the window would reach a destroyed
  // object.
  if (previousProc_ != nullptr && GetControlWindow() != nullptr) {
    SetWindowLongPtrW(GetControlWindow(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previousProc_));
    SetWindowLongPtrW(GetControlWindow(), GWLP_USERDATA, 0);
  }
  // Closing the page discards the list in memory; the stored value stays.
  SpecialPagesList(GetDataMgr()).Reset();
}

void CListView_SP_Summary::InsertColumns() {
  for (int column = 0; column < 3; ++column) {
    std::u16string title;
    // A title that cannot be loaded leaves an empty header; the column is inserted all the same,
    // so the column numbers used by SetRow stay valid.
    if (!GetDataMgr().LoadString(kColumnTitles[column], title)) title.clear();
    LVCOLUMNW info{};
    info.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
    info.fmt = LVCFMT_LEFT;
    info.cx = kColumnWidth;
    info.pszText = title.data();
    info.iSubItem = column;
    SendMessageW(GetControlWindow(), LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&info));
  }
  // On the last column this width setting also fills what is left of the control's width.
  SendMessageW(GetControlWindow(), LVM_SETCOLUMNWIDTH, 2, LVSCW_AUTOSIZE_USEHEADER);
}

int CListView_SP_Summary::RowCount() const {
  return GetControlWindow() != nullptr ? static_cast<int>(SendMessageW(GetControlWindow(), LVM_GETITEMCOUNT, 0, 0)) : 0;
}

// Writes one entry into one row: three texts and the selection. With `insert` a new item is made
// at `row`, otherwise the row must exist already.
void CListView_SP_Summary::SetRow(int row, bool insert, const CSPElement& entry) {
  IDataMgr* data = &GetDataMgr();
  // The strings live in this array until the function ends because the messages below are given
  // bare pointers into them.
  const std::u16string texts[] = {entry.GetPositionText(data), entry.GetKindText(data), entry.GetPaperText(data)};
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.iItem = row;
  item.pszText = const_cast<LPWSTR>(texts[0].c_str());
  if (insert) {
    SendMessageW(GetControlWindow(), LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  } else {
    SendMessageW(GetControlWindow(), LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  }
  // A list view item is inserted with its first column only; the texts of columns 1 and 2 are
  // subitems and are set separately in both cases.
  for (int column = 1; column < 3; ++column) {
    LVITEMW sub{};
    sub.iSubItem = column;
    sub.pszText = const_cast<LPWSTR>(texts[column].c_str());
    SendMessageW(GetControlWindow(), LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&sub));
  }
  LVITEMW state{};
  // The mask limits the change to the selected bit, so the focus mark of the row is not touched.
  state.stateMask = LVIS_SELECTED;
  state.state = entry.IsSelected() ? LVIS_SELECTED : 0;
  SendMessageW(GetControlWindow(), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
}

// Rows are inserted in the order of the entries, so row n shows entry n. The selection sync, the
// click handler and the tooltip all rely on that match.
void CListView_SP_Summary::RebuildRows() {
  SendMessageW(GetControlWindow(), LVM_DELETEALLITEMS, 0, 0);
  int row = 0;
  for (const auto& entry : SpecialPagesList(GetDataMgr()).Entries()) SetRow(row++, true, *entry);
}

void CListView_SP_Summary::RefreshRowsInPlace() {
  const SPEntries& entries = SpecialPagesList(GetDataMgr()).Entries();
  // Rewriting in place needs one row for each entry. When the counts differ the rows are left
  // alone, as row n could then stand for another entry.
  if (RowCount() != static_cast<int>(entries.size())) return;
  int row = 0;
  for (const auto& entry : entries) SetRow(row++, false, *entry);
}

// Writes again the rows whose paper colour is one of the tab names. SetRow renews all three texts
// of such a row, and the other rows are skipped, though the row number still counts them.
void CListView_SP_Summary::RefreshTabStockColumn() {
  const SPEntries& entries = SpecialPagesList(GetDataMgr()).Entries();
  if (RowCount() != static_cast<int>(entries.size())) return;
  static const char* const kTabs[] = {"Tab1", "Tab2", "Tab3", "Tab4", "Tab1Exception", "Tab2Exception"};
  int row = 0;
  for (const auto& entry : entries) {
    const std::string colour = entry->GetPaperColor();
    if (std::any_of(std::begin(kTabs), std::end(kTabs), [&](const char* tab) { return colour == tab; })) {
      SetRow(row, false, *entry);
    }
    ++row;
  }
}

LRESULT CListView_SP_Summary::Update(CMsgInfo&) {
  const LRESULT flags = GetChangeFlags();
  const HWND window = GetControlWindow();
  if (window == nullptr) return flags;
  // Done at each update but takes effect once, the first time the control has a window.
  Subclass();
  const int state = GetBindingState();
  CSP_ListViewDisplayInfo& list = SpecialPagesList(GetDataMgr());
  if (state == kStateDisabled) {
    // Only the window is emptied; the entries stay in the shared list.
    SendMessageW(window, LVM_DELETEALLITEMS, 0, 0);
    SetDisplayState(kStateDisabled, nullptr);
  } else {
    if (list.IsModified() || lastState_ == kStateDisabled) {
      // A move keeps the number of entries, so the existing rows can take the new texts without
      // being deleted and inserted again. Other operations may change the number and need a
      // rebuild.
      if (list.IsModified() && list.GetLastOperation() == kSPOpMove) {
        RefreshRowsInPlace();
      } else {
        RebuildRows();
      }
      // The flag is consumed here, so the next refresh of an unchanged list goes to the selection
      // sync below. OpenGuarded compares snapshots for the same reason: a refresh during its
      // dialog may already have cleared the flag.
      list.SetModified(false);
    } else {
      int row = 0;
      for (const auto& entry : list.MutableEntries()) {
        // The sync has a direction. After a selection key the window knows better and its state
        // goes into the entries; otherwise the entries win and are shown in the window, for
        // example after PairCoverSelection has altered them.
        if (keyboardSelection_) {
          const UINT selected = static_cast<UINT>(
              SendMessageW(window, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED));
          entry->SetState((selected & LVIS_SELECTED) != 0 ? kSPSelected : 0);
        } else {
          LVITEMW item{};
          item.stateMask = LVIS_SELECTED;
          item.state = entry->IsSelected() ? LVIS_SELECTED : 0;
          SendMessageW(window, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        }
        ++row;
      }
      // Cleared after one sync, so the following refresh again shows the entries' selection.
      keyboardSelection_ = false;
      if (list.ReadNumberInSequence(&GetDataMgr())) RefreshTabStockColumn();
    }
    if (list.HasEntries()) SendMessageW(window, LVM_SETCOLUMNWIDTH, 2, LVSCW_AUTOSIZE);
    Refresh();
  }
  LONG style = GetWindowLongW(window, GWL_STYLE);
  // An empty list is taken out of the tab order. One with rows gets into it, and if no row is
  // selected the focus mark goes to row 0, so that the keyboard has a row to start from.
  if (RowCount() == 0) {
    style &= ~WS_TABSTOP;
  } else {
    if (SendMessageW(window, LVM_GETSELECTEDCOUNT, 0, 0) == 0) {
      LVITEMW focus{};
      focus.stateMask = LVIS_FOCUSED;
      focus.state = LVIS_FOCUSED;
      SendMessageW(window, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&focus));
    }
    style |= WS_TABSTOP;
  }
  SetWindowLongW(window, GWL_STYLE, style);
  // Remembered so that the next update can tell that the rows were cleared for the disabled state.
  lastState_ = state;
  return flags;
}

LRESULT CListView_SP_Summary::OnClick(CMsgInfo& msg) {
  const HWND window = GetControlWindow();
  int row = 0;
  for (const auto& entry : SpecialPagesList(GetDataMgr()).MutableEntries()) {
    // The window may hold fewer rows than the list has entries, as when it was emptied for the
    // disabled state; entries without a row keep their selection.
    if (row >= RowCount()) break;
    const UINT state = static_cast<UINT>(SendMessageW(window, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_SELECTED));
    entry->SetState((state & LVIS_SELECTED) != 0 ? kSPSelected : 0);
    ++row;
  }
  // Must follow the loop, which overwrites the state of each entry with a row and would undo the
  // pairing. The refresh then brings the result back to the window.
  SpecialPagesList(GetDataMgr()).PairCoverSelection();
  msg.PostRefresh();
  return 1;
}

LRESULT CListView_SP_Summary::OnDblClk(CMsgInfo&) {
  int count = 0;
  OpenElementDialog(SpecialPagesDialogOf(SpecialPagesList(GetDataMgr()).GetSelectionKind(&count)));
  return 1;
}

void CListView_SP_Summary::OpenElementDialog(const std::string& dialogName) {
  if (dialogName.empty()) return;
  // Passing true records an edit for each OK here, while the Edit button records one only when the
  // list changed.
  OpenGuarded(*this, dialogName, kSPOpEdit, true);
}

LRESULT CListView_SP_Summary::OnKeyDown(CMsgInfo& msg) {
  const auto* key = reinterpret_cast<const NMLVKEYDOWN*>(msg.lParam);
  if (key == nullptr || !SpecialPagesList(GetDataMgr()).HasEntries()) return 1;
  const WORD vk = key->wVKey;
  // The range VK_SPACE to VK_HOME is 0x20 to 0x24: space, page up, page down, end and home. With
  // up and down these are the keys treated as moving the selection; left, 0x25, is just outside.
  // The selection is not read here but by the update that finds the flag set.
  if ((vk >= VK_SPACE && vk <= VK_HOME) || vk == VK_UP || vk == VK_DOWN) {
    keyboardSelection_ = true;
    msg.PostRefresh();
  }
  return 1;
}

void CListView_SP_Summary::Subclass() {
  const HWND window = GetControlWindow();
  // A second pass would save SubclassProc itself as the previous procedure, and CallPreviousProc
  // would then call back into it without end.
  if (previousProc_ != nullptr || window == nullptr) return;
  // The user data goes in before the procedure, so SubclassProc finds its object from the first
  // message on.
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  previousProc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CListView_SP_Summary::SubclassProc)));
}

LRESULT CALLBACK CListView_SP_Summary::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CListView_SP_Summary*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  CMsgInfo msg(message, wParam, lParam, window);
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return self->OnSubclassedMessage(msg);
}

LRESULT CListView_SP_Summary::CallPreviousProc(CMsgInfo& msg) {
  if (previousProc_ == nullptr) return static_cast<LRESULT>(E_FAIL);
  return CallWindowProcW(previousProc_, msg.window, msg.message, msg.wParam, msg.lParam);
}

LRESULT CListView_SP_Summary::OnSubclassedMessage(CMsgInfo& msg) {
  const auto* header = reinterpret_cast<const NMHDR*>(msg.lParam);
  // The order of the tests matters: lParam is a notification header only for WM_NOTIFY, so its
  // code is read last. Everything except the tooltip's request for text goes on to the previous
  // procedure.
  if (msg.message != WM_NOTIFY || header == nullptr || header->code != TTN_GETDISPINFOW) return CallPreviousProc(msg);
  POINT cursor{};
  GetCursorPos(&cursor);
  RECT frame{};
  GetWindowRect(msg.window, &frame);
  LVHITTESTINFO hit{};
  hit.pt = {cursor.x - frame.left, cursor.y - frame.top};
  hit.flags = LVHT_ONITEM;
  const int row = static_cast<int>(SendMessageW(msg.window, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  if (row < 0) return 1;
  // The tooltip is handed a pointer and reads it after this function has returned, so the text is
  // kept in a member and not in a local.
  tipText_ = GetRowToolTip(row);
  reinterpret_cast<NMTTDISPINFOW*>(msg.lParam)->lpszText = tipText_.data();
  return 0;
}

std::u16string CListView_SP_Summary::GetRowToolTip(int row) {
  const SPEntries& entries = SpecialPagesList(GetDataMgr()).Entries();
  // Keeps std::next within the list; a row without an entry gets an empty tip.
  if (row < 0 || row >= static_cast<int>(entries.size())) return {};
  const CSPElement& entry = **std::next(entries.begin(), row);
  IDataMgr* data = &GetDataMgr();
  std::u16string title;
  if (!GetDataMgr().LoadString(kColumnTitles[0], title)) title.clear();
  return title + u" " + entry.GetPositionText(data) + u";  " + entry.GetKindText(data) + u";  " +
         entry.GetPaperText(data);
}

// ---- The buttons -------------------------------------------------------------------

void CButton_SP_Edit::Refresh() { RefreshWhile(*this, SpecialPagesList(GetDataMgr()).HasUniformSelection()); }

LRESULT CButton_SP_Edit::OnCommand(CMsgInfo&) {
  int count = 0;
  const std::string dialog = SpecialPagesDialogOf(SpecialPagesList(GetDataMgr()).GetSelectionKind(&count));
  if (!dialog.empty()) OpenGuarded(*this, dialog, kSPOpEdit, false);
  // The dialog took the focus, so it is given back to the button that opened it.
  if (GetControlWindow() != nullptr) SetFocus(GetControlWindow());
  return 1;
}

void CButton_SP_Delete::Refresh() { RefreshWhile(*this, SpecialPagesList(GetDataMgr()).HasSelection()); }

LRESULT CButton_SP_Delete::OnCommand(CMsgInfo& msg) {
  // The && keeps the order: the question first, the deletion only on Yes, and recording and
  // storing only when the list reports that something was deleted.
  if (AskDelete(*this, kDeleteCaption, kDeleteText) && SpecialPagesList(GetDataMgr()).DeleteSelected(&GetDataMgr())) {
    SpecialPagesList(GetDataMgr()).SetLastOperation(kSPOpDelete);
    StoreList(GetDataMgr());
  }
  msg.PostRefresh();
  // A button that is disabled must not take the focus. When the deletion empties the list, the
  // undo button takes it at its own refresh.
  if (GetControlWindow() != nullptr && IsWindowEnabled(GetControlWindow())) SetFocus(GetControlWindow());
  return 1;
}

void CButton_SP_DeleteAll::Refresh() { RefreshWhile(*this, SpecialPagesList(GetDataMgr()).HasEntries()); }

LRESULT CButton_SP_DeleteAll::OnCommand(CMsgInfo& msg) {
  if (AskDelete(*this, kDeleteAllCaption, kDeleteAllText) && SpecialPagesList(GetDataMgr()).DeleteAll(&GetDataMgr())) {
    SpecialPagesList(GetDataMgr()).SetLastOperation(kSPOpDeleteAll);
    StoreList(GetDataMgr());
  }
  msg.PostRefresh();
  if (GetControlWindow() != nullptr && IsWindowEnabled(GetControlWindow())) SetFocus(GetControlWindow());
  return 1;
}

bool CButton_SP_Move::CanMove() {
  return direction_ == 0 ? SpecialPagesList(GetDataMgr()).CanMoveUp(&GetDataMgr()) : SpecialPagesList(GetDataMgr()).CanMoveDown(&GetDataMgr());
}

void CButton_SP_Move::Refresh() {
  const bool possible = CanMove();
  RefreshWhile(*this, possible);
  // Runs after RefreshWhile so that the new enabled state counts: the button that can move no
  // further is disabled by now and leaves the flag for its counterpart.
  if (moveFocusLost && IsEnabledWindow(GetControlWindow())) {
    SetFocus(GetControlWindow());
    moveFocusLost = false;
  }
  StringVector bitmap;
  // The attribute needs two parts, the libraries and the bitmap number. With fewer the picture
  // stays as it is, at first 0, for which DrawPicture draws nothing.
  if (FAILED(GetDataMgr().GetFeatureAttribute(GetFeatureName(), "*Bitmap:", bitmap)) || bitmap.size() < 2) return;
  const HWND window = GetControlWindow();
  const bool shown = window != nullptr && IsWindowEnabled(window) && IsWindowVisible(window) && possible;
  const int32_t picture = shown ? static_cast<int32_t>(std::strtol(bitmap[1].c_str(), nullptr, 10))
                                : (direction_ == 0 ? kMoveUpOff : kMoveDownOff);
  pictureLibraries_ = Utf8ToWide(bitmap[0]);
  // Redraws only for another number, so repeated refreshes do not make the button flicker.
  if (picture == picture_) return;
  picture_ = picture;
  if (window != nullptr) RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
}

LRESULT CButton_SP_Move::OnButtonMessage(CMsgInfo& msg) {
  const LRESULT result = CButton::OnButtonMessage(msg);
  if (msg.message == WM_PAINT) DrawPicture();
  return result;
}

void CButton_SP_Move::DrawPicture() {
  const HWND window = GetControlWindow();
  if (picture_ <= 0 || window == nullptr) return;
  HMODULE module = GetDataMgr().LoadModule(pictureLibraries_, static_cast<DWORD>(picture_), RT_BITMAP, 0);
  auto* bitmap = module != nullptr
                     ? static_cast<HBITMAP>(LoadImageW(module, MAKEINTRESOURCEW(picture_), IMAGE_BITMAP, 0, 0, 0))
                     : nullptr;
  if (bitmap == nullptr) return;
  BITMAP info{};
  GetObjectW(bitmap, sizeof info, &info);
  RECT client{};
  GetClientRect(window, &client);
  if (HDC dc = GetDC(window)) {
    // The picture stands for the caption: the face within the frame is
    // cleared first.
    RECT face = client;
    // Leaves a border of 3 pixels on each side: a client area of 40 by 24 gives a face of 34 by
    // 18.
    InflateRect(&face, -3, -3);
    FillRect(dc, &face, GetSysColorBrush(COLOR_BTNFACE));
    HDC source = CreateCompatibleDC(dc);
    const HGDIOBJ old = SelectObject(source, bitmap);
    // Centres the bitmap, for example at x = (40 - 16) / 2 = 12 for a width of 16 in a client
    // width of 40. Magenta pixels are left out, so the button face shows through.
    TransparentBlt(dc, (client.right - info.bmWidth) / 2, (client.bottom - info.bmHeight) / 2, info.bmWidth,
                   info.bmHeight, source, 0, 0, info.bmWidth, info.bmHeight, RGB(0xFF, 0x00, 0xFF));
    // The bitmap must be out of the memory context before DeleteObject below, since a selected
    // bitmap cannot be deleted.
    SelectObject(source, old);
    DeleteDC(source);
    ReleaseDC(window, dc);
  }
  DeleteObject(bitmap);
}

LRESULT CButton_SP_Move::OnCommand(CMsgInfo& msg) {
  // The state may have changed since the last refresh, so the move is checked again at the click.
  if (CanMove()) {
    CSP_ListViewDisplayInfo& list = SpecialPagesList(GetDataMgr());
    if (direction_ == 0 ? list.MoveUp() : list.MoveDown()) {
      list.SetLastOperation(kSPOpMove);
      StoreList(GetDataMgr());
      // Checked after the move. An entry that has just reached the top, say, leaves the up button
      // without a further move; if that button held the focus, the down button picks it up on
      // refresh.
      if (!CanMove() && GetFocus() == GetControlWindow()) moveFocusLost = true;
    }
  }
  msg.PostRefresh();
  return 0;
}

void CButton_SP_Undo::Refresh() {
  CSP_ListViewDisplayInfo& list = SpecialPagesList(GetDataMgr());
  RefreshWhile(*this, list.CanUndo(&GetDataMgr()));
  const int last = list.GetLastOperation();
  // After a deletion that left the list empty, or a delete-all, undo is the natural next step and
  // takes the focus. Recording kSPOpUndo ends this condition.
  if (IsEnabledWindow(GetControlWindow()) &&
      ((last == kSPOpDelete && !list.HasEntries()) || last == kSPOpDeleteAll)) {
    SetFocus(GetControlWindow());
  }
}

LRESULT CButton_SP_Undo::OnCommand(CMsgInfo& msg) {
  if (SpecialPagesList(GetDataMgr()).Undo(&GetDataMgr())) {
    SpecialPagesList(GetDataMgr()).SetLastOperation(kSPOpUndo);
    StoreList(GetDataMgr());
  }
  msg.PostRefresh();
  return 0;
}

void CButton_SP_AddCovers::OpenDialogAction(const std::string& dialogName) {
  // The name is compared so that a request for another dialog does nothing here. Covers count as
  // added only if the list changed; inserts and exceptions below are recorded at each OK.
  if (dialogName == "DLG_D035_AddCovers") OpenGuarded(*this, dialogName, kSPOpAddCovers, false);
}

void CButton_SP_AddInserts::Refresh() { RefreshWhile(*this, SpecialPagesList(GetDataMgr()).CanAddInserts()); }

void CButton_SP_AddInserts::OpenDialogAction(const std::string& dialogName) {
  if (dialogName == "DLG_D036_AddInserts") OpenGuarded(*this, dialogName, kSPOpAddInserts, true);
}

void CButton_SP_AddExceptions::Refresh() { RefreshWhile(*this, SpecialPagesList(GetDataMgr()).CanAddExceptions()); }

void CButton_SP_AddExceptions::OpenDialogAction(const std::string& dialogName) {
  if (dialogName == "DLG_D037_AddExceptions") OpenGuarded(*this, dialogName, kSPOpAddExceptions, true);
}

void CButton_SP_Help::Refresh() {
  CButton::Refresh();
  // Takes the focus once when undo becomes the last operation. The flag keeps later refreshes from
  // pulling the focus back and is released as soon as another operation is recorded.
  if (SpecialPagesList(GetDataMgr()).GetLastOperation() != kSPOpUndo) {
    focusedAfterUndo_ = false;
  } else if (!focusedAfterUndo_ && GetControlWindow() != nullptr) {
    SetFocus(GetControlWindow());
    focusedAfterUndo_ = true;
  }
}

bool CActionBitmap_Inserts::OnLButtonDown(CMsgInfo& msg) {
  // Applies the same condition as the add-inserts button. When no insert can be added the base
  // handler is not reached, and the click ends here with true.
  return SpecialPagesList(GetDataMgr()).CanAddInserts() ? CActionBitmap::OnLButtonDown(msg) : true;
}

bool CActionBitmap_Exceptions::OnLButtonDown(CMsgInfo& msg) {
  return SpecialPagesList(GetDataMgr()).CanAddExceptions() ? CActionBitmap::OnLButtonDown(msg) : true;
}

}  // namespace Kzpf
