/*
 * Connects list boxes, trees, sliders and a time picker to the feature binding that holds their
 * options or value. User input is read from the window and handed to the binding; in the list box
 * and the slider a successful change also posts a refresh. In the other direction, change flags
 * decide whether a control's contents are rebuilt or only its selection or position is set again.
 * The tree differs in that its nodes come from the layout data and are built as objects before
 * they are inserted into the window.
 */
#include "ListControls.h"

#include <algorithm>
#include <cstdlib>

#include "Controls.h"
#include "DataMgr.h"
#include "KzText.h"
#include "ToolTip.h"
#include "win/pickers.h"

namespace Kzpf {

// ---- List box -----------------------------------------------------------------

CListBox::CListBox(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name)
    : CCtrlBase(ui, data, dialog, name, kTextKindColon) {}

LRESULT CListBox::OnCommand(CMsgInfo& msg) {
  if (HIWORD(msg.wParam) != LBN_SELCHANGE) return 0;
  return OnSelChange(msg);
}

LRESULT CListBox::OnSelChange(CMsgInfo& msg) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr || GetControlWindow() == nullptr) return 1;
  // The row number serves as the position SelectItem expects, because UpdateDisplay leaves hidden
  // options out of the list.
  const int position = static_cast<int>(SendMessageW(GetControlWindow(), LB_GETCURSEL, 0, 0));
  binding->SelectItem(GetDialogWindow(), position);
  msg.PostRefresh();
  return 1;
}

// The order matters: a new feature is bound first, then the rows are refilled, and the selection
// is set last because LB_RESETCONTENT clears it.
void CListBox::UpdateDisplay(uint32_t flags, bool selectionChanged) {
  if (flags & kChangedFeature) OnBindingChanged(flags, selectionChanged);
  const HWND window = GetControlWindow();
  CDspInfo* binding = GetDspInfo();
  if ((flags & (kChangedFeature | kChangedOptions)) && window != nullptr && binding != nullptr) {
    SendMessageW(window, LB_RESETCONTENT, 0, 0);
    for (int i = 0; i < binding->GetOptionCount(); ++i) {
      // Rows therefore count visible options only: with options 0, 1 (hidden) and 2, row 1 stands
      // for option 2. Every use of a row number has to go through VisibleIndexToIndex or
      // CountVisibleBefore to match.
      if (binding->GetOptionState(i) == kOptionHidden) continue;
      const std::u16string text = SelectTextVariant(binding->GetOptionDisplayName(i));
      SendMessageW(window, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    // Only owner-drawn rows need their height set by hand; the system sizes the others from the
    // font.
    if (GetWindowLongW(window, GWL_STYLE) & LBS_OWNERDRAWFIXED) {
      if (HDC dc = GetDC(window)) {
        SetItemHeight(dc);
        ReleaseDC(window, dc);
      }
    }
  }
  if (flags != 0 || selectionChanged) OnStateChanged(flags, selectionChanged);
}

void CListBox::OnStateChanged(uint32_t, bool) {
  CDspInfo* binding = GetDspInfo();
  if (GetControlWindow() != nullptr && binding != nullptr) {
    const int selected = binding->GetSelectedIndex();
    // A hidden or missing selection has no row to stand on.
    const bool listed = selected != kNoSelection && binding->GetOptionState(selected) != kOptionHidden;
    // A position of -1 removes the highlight from the list.
    SendMessageW(GetControlWindow(), LB_SETCURSEL, listed ? binding->CountVisibleBefore(selected) : -1, 0);
  }
  Refresh();
}

LRESULT CListBox::OnDrawItem(DRAWITEMSTRUCT* item) {
  // A pure focus change is not drawn; only whole-row and selection changes are.
  if (item == nullptr || (item->itemAction & (ODA_DRAWENTIRE | ODA_SELECT)) == 0) return 0;
  // An empty list asks for item -1, which has no option behind it.
  if (static_cast<int>(item->itemID) < 0) return 0;
  const COLORREF text = SetItemTextColor(item);
  const COLORREF back = DrawItemBackground(item);
  DrawItemIcon(item);
  DrawItemText(item);
  // The DC is handed back with the text and background colours it came with.
  SetTextColor(item->hDC, text);
  SetBkColor(item->hDC, back);
  return 1;
}

COLORREF CListBox::SetItemTextColor(DRAWITEMSTRUCT* item) {
  const COLORREF saved = GetTextColor(item->hDC);
  // Disabled is tested before selected, so a row that is both gets gray text; DrawItemBackground
  // gives such a row the button face instead of the highlight colour.
  if (item->itemState & ODS_DISABLED) {
    SetTextColor(item->hDC, GetSysColor(COLOR_GRAYTEXT));
  } else if (item->itemState & ODS_SELECTED) {
    SetTextColor(item->hDC, GetSysColor(COLOR_HIGHLIGHTTEXT));
  }
  return saved;
}

COLORREF CListBox::DrawItemBackground(DRAWITEMSTRUCT* item) {
  const COLORREF saved = GetBkColor(item->hDC);
  // An unselected row is filled with the DC's current background colour.
  COLORREF fill = saved;
  if (item->itemState & ODS_SELECTED) {
    fill = GetSysColor((item->itemState & ODS_DISABLED) ? COLOR_BTNFACE : COLOR_HIGHLIGHT);
  }
  HBRUSH brush = CreateSolidBrush(fill);
  FillRect(item->hDC, &item->rcItem, brush);
  DeleteObject(brush);
  return saved;
}

void CListBox::DrawItemIcon(DRAWITEMSTRUCT* item) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr) return;
  const int option = binding->VisibleIndexToIndex(static_cast<int>(item->itemID));
  if (option == kNoSelection) return;
  const int state = binding->GetOptionState(option);
  HICON* icon = nullptr;
  LPCWSTR id = nullptr;
  // States 4 and 6 show the warning icon and 5 the information icon; a row in another state gets
  // none.
  if (state == 4 || state == 6) {
    icon = &warningIcon_;
    id = IDI_WARNING;
  } else if (state == 5) {
    icon = &informationIcon_;
    id = IDI_INFORMATION;
  } else {
    return;
  }
  const int cx = GetSystemMetrics(SM_CXSMICON), cy = GetSystemMetrics(SM_CYSMICON);
  // The icon is loaded on first need and kept for later rows. It is a shared system icon, so
  // nobody has to destroy it.
  if (*icon == nullptr) *icon = static_cast<HICON>(LoadImageW(nullptr, id, IMAGE_ICON, cx, cy, LR_SHARED));
  if (*icon == nullptr) return;
  DrawIconEx(item->hDC, item->rcItem.left + 1, item->rcItem.top, *icon, cx, cy, 0, nullptr, DI_NORMAL);
}

void CListBox::DrawItemText(DRAWITEMSTRUCT* item) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr) return;
  const int option = binding->VisibleIndexToIndex(static_cast<int>(item->itemID));
  if (option == kNoSelection) return;
  const std::u16string text = binding->GetOptionDisplayName(option);
  SetBkMode(item->hDC, TRANSPARENT);
  RECT rect = item->rcItem;
  // The text starts after the icon column even on rows without an icon, so that all rows line up.
  rect.left = GetSystemMetrics(SM_CXSMICON) + 1;
  DrawTextW(item->hDC, text.c_str(), -1, &rect, DT_SINGLELINE | DT_VCENTER);
}

void CListBox::SetItemHeight(HDC dc) {
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  // A font height of 19 gives 16 at 96 dpi and 20 at 120 dpi.
  const int height = MulDiv(metrics.tmHeight - 3, GetDeviceCaps(dc, LOGPIXELSY), 96);
  SendMessageW(GetControlWindow(), LB_SETITEMHEIGHT, static_cast<WPARAM>(-1), height);
  SendMessageW(GetControlWindow(), LB_SETITEMHEIGHT, 0, height);
}

// ---- List view ----------------------------------------------------------------

uint32_t CListView::GetChangeFlags() {
  uint32_t flags = 0;
  // The state is polled on the present binding before RebindFeature may replace it; both calls are
  // made every time, and their results are combined.
  if (GetDspInfo() != nullptr && GetDspInfo()->UpdateState()) flags |= kChangedState;
  if (RebindFeature()) flags |= kChangedFeature;
  return flags;
}

// ---- Tree view ----------------------------------------------------------------

CNodeItem::CNodeItem(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name, HWND tree)
    : CCtrlBase(ui, data, dialog, name, kTextKindColon), tree_(tree) {}

CNodeItem::~CNodeItem() = default;

// The result tells the parent whether to keep the node. A node whose feature is unavailable is
// dropped before its children are looked at; a node without a feature stays only as a heading for
// children that were kept, so an empty group disappears.
bool CNodeItem::Init(CToolTip*) {
  text_ = GetDisplayText();
  std::string feature;
  if (!GetDataMgr().GetLayoutFeature(GetName(), feature)) feature.clear();
  if (!feature.empty() && !IsAvailable()) return false;
  CreateChildNodes();
  return !feature.empty() || !children_.empty();
}

void CNodeItem::CreateChildNodes() {
  StringList names;
  if (!GetDataMgr().EnumLayout(GetName(), names, true)) return;
  for (const std::string& name : names) {
    if (GetDataMgr().GetLayoutTypeID(name) != kLayoutNode) continue;
    // Init builds the child's own subtree before it answers, so the recursion runs to the leaves;
    // a refused child is destroyed at the end of the loop pass with all it built.
    auto child = std::make_unique<CNodeItem>(GetUIInfo(), GetDataMgr(), GetDialogWindow(), name, tree_);
    if (child->Init(nullptr)) children_.push_back(std::move(child));
  }
}

std::u16string CNodeItem::GetDisplayText() {
  IDataMgr& data = GetDataMgr();
  std::string feature;
  if (!data.GetLayoutFeature(GetName(), feature)) feature.clear();
  std::u16string text;
  // A node with a feature takes the feature's name; a mere group takes the string its layout entry
  // gives under "Name". A failed lookup leaves the text empty.
  if (!feature.empty()) {
    if (!data.GetFeatureDisplayName(feature, text)) text.clear();
  } else {
    std::u16string library;
    DWORD id = 0;
    if (!data.GetLayoutResource(GetName(), "Name", library, id) || !data.LoadString(library, id, text)) text.clear();
  }
  return RemoveMnemonics(SelectTextVariant(text));
}

void CNodeItem::InsertItem(HTREEITEM parent) {
  if (tree_ == nullptr) return;
  TVINSERTSTRUCTW insert{};
  insert.hParent = parent;
  insert.hInsertAfter = TVI_LAST;
  insert.item.mask = TVIF_TEXT;
  // The const_cast only satisfies the structure's type: inserting an item reads the text and does
  // not write to it.
  insert.item.pszText = const_cast<LPWSTR>(reinterpret_cast<LPCWSTR>(text_.c_str()));
  insert.item.cchTextMax = static_cast<int>(text_.size());
  item_ = reinterpret_cast<HTREEITEM>(SendMessageW(tree_, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
  // The parent goes in first because the children need its handle; TVI_LAST keeps them in the
  // order of the layout.
  for (auto& child : children_) child->InsertItem(item_);
}

CTreeView::CTreeView(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name)
    : CNodeItem(ui, data, dialog, name, nullptr) {}

bool CTreeView::Init(CToolTip* toolTip) {
  // The window must be known before CreateChildNodes runs, since each node is given the tree's
  // handle when it is constructed, and a node without one inserts nothing.
  SetTreeWindow(GetControlWindow());
  std::string feature;
  // The tooltip is registered only for a tree whose layout entry names a feature.
  if (toolTip != nullptr && GetDataMgr().GetLayoutFeature(GetName(), feature) && !feature.empty()) {
    toolTip->AddTool(GetControlWindow());
  }
  CreateChildNodes();
  if (GetChildren().empty()) {
    SetDisplayState(kStateHidden);
    return false;
  }
  return true;
}

LRESULT CTreeView::InitControl(CMsgInfo&) {
  // Init has only built the node objects; here they become items, each top node bringing its
  // subtree along.
  for (const auto& child : GetChildren()) child->InsertItem(TVI_ROOT);
  return 1;
}

LRESULT CTreeView::Update(CMsgInfo& msg) {
  if (GetChangeFlags() == 0) return 0;
  // Any change rebuilds the whole tree: the node objects go first, then the window's items
  // (TVI_ROOT deletes them all), and new nodes are built and inserted. Item handles kept from
  // before are no longer valid.
  DeleteChildren();
  if (GetTreeWindow() != nullptr) SendMessageW(GetTreeWindow(), TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT));
  CreateChildNodes();
  if (GetChildren().empty()) SetDisplayState(kStateHidden);
  InitControl(msg);
  return 0;
}

// ---- Slider -------------------------------------------------------------------

CSliderCtrl::CSliderCtrl(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name)
    : CCtrlBase(ui, data, dialog, name, kTextKindColon) {}

LRESULT CSliderCtrl::OnHScroll(CMsgInfo& msg) {
  // Both scroll messages are accepted, so an upright slider takes the same path as a level one.
  if (msg.message != WM_HSCROLL && msg.message != WM_VSCROLL) return 0;
  switch (LOWORD(msg.wParam)) {
    case TB_PAGEUP: return OnPageUp(msg);
    case TB_PAGEDOWN: return OnPageDown(msg);
    case TB_THUMBPOSITION:
    case TB_THUMBTRACK:
    case TB_ENDTRACK: return OnThumbPosition(msg);
    default: return 0;
  }
}

void CSliderCtrl::OnBindingChanged(uint32_t, bool) {
  CDspInfo* binding = GetDspInfo();
  // The title is renewed even when no binding exists; the range needs one.
  if (GetTitleID() != 0 && GetDialogWindow() != nullptr) {
    const std::u16string text = GetDisplayText();
    SetDlgItemTextW(GetDialogWindow(), GetTitleID(), text.c_str());
  }
  if (binding == nullptr || GetControlWindow() == nullptr) return;
  const int32_t maximum = ValueToPosition(binding->GetMaxValue());
  const int32_t minimum = ValueToPosition(binding->GetMinValue());
  // The frequency is read before it is sent below as both the page size and the tick spacing.
  ReadFrequency();
  SendMessageW(GetControlWindow(), TBM_SETRANGEMAX, TRUE, maximum);
  SendMessageW(GetControlWindow(), TBM_SETRANGEMIN, TRUE, minimum);
  SendMessageW(GetControlWindow(), TBM_SETPAGESIZE, 0, frequency_);
  SendMessageW(GetControlWindow(), TBM_SETTICFREQ, frequency_, 0);
}

void CSliderCtrl::OnStateChanged(uint32_t, bool) {
  if (GetDspInfo() != nullptr && GetControlWindow() != nullptr) {
    SendMessageW(GetControlWindow(), TBM_SETPOS, TRUE, ValueToPosition(GetDspInfo()->GetValue()));
  }
  Refresh();
}

void CSliderCtrl::ReadFrequency() {
  StringVector values;
  // Without the attribute the former frequency stays in force.
  if (SUCCEEDED(GetDataMgr().GetFeatureAttribute(GetFeatureName(), "*Frequency:", values)) && !values.empty()) {
    frequency_ = std::atoi(values.front().c_str());
  }
}

LRESULT CSliderCtrl::StepTo(CMsgInfo& msg, int64_t value) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr) return 0;
  // The narrowing is harmless for the paging callers, which have already limited the value to the
  // binding's range.
  const bool changed = binding->ChangeValue(GetDialogWindow(), static_cast<int32_t>(value));
  // The constraint engine may have refused or moved the value: the thumb
  // shows what the binding holds now.
  if (GetControlWindow() != nullptr) {
    SendMessageW(GetControlWindow(), TBM_SETPOS, TRUE, ValueToPosition(binding->GetValue()));
  }
  if (!changed) return 0;
  msg.PostRefresh();
  return 1;
}

LRESULT CSliderCtrl::OnThumbPosition(CMsgInfo& msg) {
  if (GetDspInfo() == nullptr || GetControlWindow() == nullptr) return 0;
  // The position is asked of the control because the scroll message carries only 16 bits of it.
  const auto position = static_cast<int32_t>(SendMessageW(GetControlWindow(), TBM_GETPOS, 0, 0));
  CDspInfo* binding = GetDspInfo();
  if (!binding->ChangeValue(GetDialogWindow(), PositionToValue(position))) return 0;
  msg.PostRefresh();
  return 1;
}

// Page steps take the same constraint path as drags, so that a rule on the
// feature is never skipped by paging; the sum is formed in 64 bits so that a
// frequency near the type's limit cannot wrap past the range.
LRESULT CSliderCtrl::OnPageDown(CMsgInfo& msg) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr) return 0;
  // Paging stops at the end of the range: from 95 with a frequency of 10 and a maximum of 100, the
  // sum 105 becomes 100.
  const int64_t value = std::min<int64_t>(int64_t{binding->GetValue()} + frequency_, binding->GetMaxValue());
  return StepTo(msg, value);
}

LRESULT CSliderCtrl::OnPageUp(CMsgInfo& msg) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr) return 0;
  // The same at the lower end: 5 less 10 gives -5, which a minimum of 0 raises to 0.
  const int64_t value = std::max<int64_t>(int64_t{binding->GetValue()} - frequency_, binding->GetMinValue());
  return StepTo(msg, value);
}

void CSliderCtrl_AppZoomValue::Refresh() {
  const int state = GetState(nullptr);
  if (GetDialogWindow() != nullptr) {
    // The dialog items 10533 to 10537 are given the slider's state as well; one that the dialog
    // lacks is passed over.
    for (int id = 10533; id <= 10537; ++id) {
      if (HWND label = GetDlgItem(GetDialogWindow(), id)) SetDisplayState(state, label);
    }
  }
  ApplyState(nullptr);
}

// ---- Time of day --------------------------------------------------------------

CTimeCtrl::CTimeCtrl(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name)
    : CCtrlBase(ui, data, dialog, name, kTextKindColon) {}

bool CTimeCtrl::IsControlWindow(HWND window) const {
  // The picker's remembered inner window counts as the control too, so a message or focus there is
  // not taken for a stranger's.
  return window != nullptr && (window == GetControlWindow() || window == child_);
}

void CTimeCtrl::OnBindingChanged(uint32_t, bool) {
  SetTitleText();
  if (GetControlWindow() != nullptr) {
    // The quoted parts are literal text and HH is the 24-hour form, so five past nine shows as "
    // 09 : 05".
    SendMessageW(GetControlWindow(), DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(u"' 'HH' : 'mm"));
  }
}

namespace {
BOOL CALLBACK RememberLastTimeChild(HWND child, LPARAM out) {
  *reinterpret_cast<HWND*>(out) = child;
  // Going on with the enumeration lets each child overwrite the one before, which leaves the last;
  // with no child the variable keeps its value.
  return TRUE;
}
}  // namespace

void CTimeCtrl::OnStateChanged(uint32_t, bool) {
  const HWND window = GetControlWindow();
  if (window != nullptr && GetDspInfo() != nullptr) {
    // The hour lies in the high byte and the minute in the low one: 0x0D1E is 13 and 30, so 13:30.
    const auto value = static_cast<uint16_t>(GetDspInfo()->GetValue());
    SYSTEMTIME time{};
    // The picker's present time is read first to keep its date: a zeroed SYSTEMTIME has month 0
    // and would be refused when set.
    SendMessageW(window, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time));
    time.wHour = static_cast<WORD>(value >> 8);
    time.wMinute = static_cast<WORD>(value & 0xFF);
    SendMessageW(window, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&time));
    EnumChildWindows(window, &RememberLastTimeChild, reinterpret_cast<LPARAM>(&child_));
  }
  Refresh();
}

LRESULT CTimeCtrl::OnDateTimeChange(CMsgInfo&) {
  if (GetDspInfo() == nullptr || GetControlWindow() == nullptr) return 1;
  SYSTEMTIME time{};
  SendMessageW(GetControlWindow(), DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&time));
  // Only the hour and minute reach the binding; the picker's date and seconds are dropped.
  GetDspInfo()->SetValue(PackTimeOfDay(time.wHour, time.wMinute));
  GetDspInfo()->ApplySelection();
  return 1;
}

}  // namespace Kzpf
