// The controls that choose an option: radio-button groups, combo boxes and
// check boxes.
#include "Controls.h"

#include <algorithm>

#include "DataMgr.h"
#include "KzText.h"
#include "PaperQueries.h"
#include "SystemEnv.h"
#include "HotKey.h"
#include "ToolTip.h"
#include "win/commctrl.h"

namespace Kzpf {

// ---- CRadioButtons --------------------------------------------------------------

void CRadioButtons::LoadButtons() {
  // Rebuilds buttons_ from the layout's children in their order. That order matters: the index of
  // a button is used as the index of its option everywhere else in the class.
  StringList children;
  GetDataMgr().EnumLayout(GetName(), children, true);
  std::string groupTopic;
  GetDataMgr().GetLayoutAttrID(groupTopic, "*HelpTopic:", GetName());
  buttons_.clear();
  for (const std::string& child : children) {
    Button button;
    std::u16string library;
    DWORD id = 0;
    if (GetDataMgr().GetLayoutResource(child, "Resource", library, id)) button.id = static_cast<int>(id);
    // A child without a resource id, or a control without a dialog, keeps a null window; the later
    // loops have to allow for that.
    button.window = button.id != 0 && GetDialogWindow() != nullptr ? GetDlgItem(GetDialogWindow(), button.id) : nullptr;
    GetDataMgr().GetLayoutAttrID(button.helpTopic, "*HelpTopic:", child);
    // A button without a topic of its own takes the one of the group.
    if (button.helpTopic.empty()) button.helpTopic = groupTopic;
    buttons_.push_back(std::move(button));
  }
}

// Hides the buttons that have a window one by one. Those without one share a single call with a
// null window, however many there are.
void CRadioButtons::HideButtons() {
  bool missing = false;
  for (const Button& button : buttons_) {
    if (button.window != nullptr) {
      SetDisplayState(kStateHidden, button.window);
    } else {
      missing = true;
    }
  }
  if (missing) SetDisplayState(kStateHidden, nullptr);
}

bool CRadioButtons::Init(CToolTip* toolTip) {
  CCtrlBase::Init(toolTip);
  LoadButtons();
  const bool available = IsAvailable();
  if (!available) {
    HideButtons();
  } else if (toolTip != nullptr) {
    // Only an available group gets tool tips; an unavailable one has just been hidden.
    for (const Button& button : buttons_) toolTip->AddTool(button.window);
  }
  return available;
}

// Loads the buttons again before labelling them, so that ids and windows match the current layout.
// Without a binding or dialog the list is still renewed and only the labels are left alone.
void CRadioButtons::OnBindingChanged(uint32_t, bool) {
  SetTitleText();
  LoadButtons();
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr || GetDialogWindow() == nullptr) return;
  for (size_t i = 0; i < buttons_.size(); ++i) {
    const std::u16string text = SelectTextVariant(binding->GetOptionDisplayName(static_cast<int>(i)));
    SetDlgItemTextW(GetDialogWindow(), buttons_[i].id, text.c_str());
  }
}

void CRadioButtons::OnStateChanged(uint32_t, bool) {
  CDspInfo* binding = GetDspInfo();
  if (!buttons_.empty() && binding != nullptr && GetDialogWindow() != nullptr) {
    const int selected = binding->GetSelectedIndex();
    // No option selected, or one without a button: no button checked.
    const int checked = selected >= 0 && selected < static_cast<int>(buttons_.size()) ? buttons_[selected].id : 0;
    // CheckRadioButton clears the whole id range from the first to the last button before it
    // checks one, so the ids of a group must ascend and no foreign button may lie between them.
    CheckRadioButton(GetDialogWindow(), buttons_.front().id, buttons_.back().id, checked);
  }
  Refresh();
}

// Gives each button the stricter of two states, the binding's and its option's. Hidden beats
// disabled and disabled beats normal: a disabled binding with a hidden option gives a hidden
// button. Any other option state counts as normal here.
void CRadioButtons::Refresh() {
  ApplyState(nullptr);
  CDspInfo* binding = GetDspInfo();
  for (size_t i = 0; i < buttons_.size(); ++i) {
    const int own = binding != nullptr ? binding->GetState() : kStateNormal;
    const int option = binding != nullptr ? binding->GetOptionState(static_cast<int>(i)) : kOptionNormal;
    int state = own == kStateHidden || option == kOptionHidden         ? kStateHidden
                : own == kStateDisabled || option == kOptionDisabled ? kStateDisabled
                                                                     : kStateNormal;
    // Without the permission to change settings the state is narrowed further, after the two
    // sources have been combined.
    if (!GetUIInfo().HasChangePermission()) state = RestrictState(state);
    SetDisplayState(state, buttons_[i].window);
  }
  // Comes last because the loop may just have shown buttons of a group that is not available.
  if (!IsAvailable()) HideButtons();
}

bool CRadioButtons::HasControlID(int id) const {
  if (CCtrlBase::HasControlID(id)) return true;
  // Zero marks a button without a resource id, so it must not match one.
  return id != 0 && std::any_of(buttons_.begin(), buttons_.end(), [id](const Button& b) { return b.id == id; });
}

// Index of the button with this window, or -1. Null is refused first, since buttons without a
// window also hold null and would match.
int CRadioButtons::ButtonOf(HWND window) const {
  if (window == nullptr) return -1;
  for (size_t i = 0; i < buttons_.size(); ++i) {
    if (buttons_[i].window == window) return static_cast<int>(i);
  }
  return -1;
}

bool CRadioButtons::IsControlWindow(HWND window) const {
  return CCtrlBase::IsControlWindow(window) || ButtonOf(window) >= 0;
}

// Takes the choice from the check marks in the dialog, not from the message, and stops at the
// first checked button. The refresh is posted even if nothing was selected, so the display follows
// the binding again.
LRESULT CRadioButtons::OnCommand(CMsgInfo& msg) {
  CDspInfo* binding = GetDspInfo();
  int checked = -1;
  for (size_t i = 0; i < buttons_.size() && GetDialogWindow() != nullptr; ++i) {
    if (IsDlgButtonChecked(GetDialogWindow(), buttons_[i].id) == BST_CHECKED) {
      checked = static_cast<int>(i);
      break;
    }
  }
  // Button i stands for option i; the binding counts visible options.
  if (binding != nullptr && checked >= 0 && checked < binding->GetOptionCount() &&
      binding->GetOptionState(checked) != kOptionHidden) {
    // SelectItem wants a position among visible options. With option 0 hidden and button 2
    // checked, one visible option comes before it, so position 1 is passed.
    binding->SelectItem(GetDialogWindow(), binding->CountVisibleBefore(checked));
  }
  msg.PostRefresh();
  return 1;
}

std::string CRadioButtons::GetHelpTopic(CMsgInfo& msg) {
  const int button = ButtonOf(msg.GetControlWindow());
  return button >= 0 ? buttons_[button].helpTopic : CCtrlBase::GetHelpTopic(msg);
}

// Fills the tip record with the option's name, without mnemonics and leading blanks. A text of
// blanks alone becomes empty.
LRESULT CRadioButtons::GetToolTipText(CMsgInfo& msg) {
  auto* info = reinterpret_cast<NMTTDISPINFOW*>(msg.lParam);
  const int button = ButtonOf(msg.GetControlWindow());
  if (info == nullptr || button < 0 || GetDspInfo() == nullptr) return 0;
  std::u16string text = RemoveMnemonics(SelectTextVariant(GetDspInfo()->GetOptionDisplayName(button)));
  text.erase(0, text.find_first_not_of(u' ') == std::u16string::npos ? text.size() : text.find_first_not_of(u' '));
  // The record's own buffer: cut to fit, always terminated.
  constexpr size_t kRoom = sizeof(info->szText) / sizeof(info->szText[0]);
  // The buffer has 80 characters, so a name of 100 is cut to 79 and the terminator takes the last
  // place.
  const size_t n = std::min(text.size(), kRoom - 1);
  std::copy_n(text.begin(), n, info->szText);
  info->szText[n] = 0;
  info->lpszText = info->szText;
  return 0;
}

// Sets the feature back to its first default option when the control is first initialised. The
// early return keeps a later call from discarding a unit the user has chosen since. A default or
// value that cannot be read leaves the setting alone and still counts as success.
bool CRadioButtons_Units::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  if (!CRadioButtons::Init(toolTip)) return false;
  std::string feature;
  if (!GetDataMgr().GetLayoutFeature(GetName(), feature) || feature.empty()) return false;
  StringVector defaults;
  std::string value;
  if (SUCCEEDED(GetDataMgr().GetFeatureAttribute(feature, "DefaultOption", defaults)) && !defaults.empty() &&
      SUCCEEDED(GetDataMgr().GetValue(feature, value)) && value != defaults.front()) {
    GetDataMgr().SetValue(feature, defaults.front());
  }
  return true;
}

// Labels are renewed only when the feature changed, but the check marks on every call. The labels
// come first because OnBindingChanged also reloads the buttons that OnStateChanged checks.
void CRadioButtons_Units::UpdateDisplay(uint32_t flags, bool selectionChanged) {
  if (flags & kChangedFeature) OnBindingChanged(flags, selectionChanged);
  OnStateChanged(flags, selectionChanged);
}

// ---- CComboBox ------------------------------------------------------------------

CComboBox::CComboBox(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name)
    : CCtrlBase(ui, data, dialog, name, kTextKindColon) {}

// Both icons are made by DrawStateIcon on first need, so either may still be null.
CComboBox::~CComboBox() {
  if (warningIcon_ != nullptr) DestroyIcon(warningIcon_);
  if (informationIcon_ != nullptr) DestroyIcon(informationIcon_);
}

// A value that cannot be read counts as off; the comparison is exact, so "on" does not match.
bool CComboBox::ValueIsOn(const char* name) const {
  std::string value;
  return SUCCEEDED(GetDataMgr().GetValue(std::string(name), value)) && value == "On";
}

bool CComboBox::IsOwnerDrawn() const {
  return GetControlWindow() != nullptr &&
         (GetWindowLongPtrW(GetControlWindow(), GWL_STYLE) & CBS_OWNERDRAWFIXED) == CBS_OWNERDRAWFIXED;
}

bool CComboBox::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  // The base gets no tool tip here. SetToolTip registers the window instead and also keeps the
  // pointer that UpdateToolTip needs.
  if (!CCtrlBase::Init(nullptr)) return false;
  SetToolTip(toolTip);
  return true;
}

// The drop-down list is a window of its own, so its handle is fetched from the combo box and
// accepted as part of this control.
bool CComboBox::IsControlWindow(HWND window) const {
  if (CCtrlBase::IsControlWindow(window)) return true;
  if (window == nullptr || GetControlWindow() == nullptr) return false;
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  return GetComboBoxInfo(GetControlWindow(), &info) && info.hwndList == window;
}

LRESULT CComboBox::InitControl(CMsgInfo& msg) {
  SetupItemHeights();
  return Update(msg);
}

// Sets the row heights of an owner-drawn box; a box the system draws keeps its own. Index -1 is
// the closed selection field and index 0 stands for the rows of the list, which have one common
// height.
void CComboBox::SetupItemHeights() {
  const HWND window = GetControlWindow();
  if (window == nullptr) return;
  if (IsOwnerDrawn()) {
    HDC dc = GetDC(window);
    const int height = GetListItemHeight(dc);
    if (dc != nullptr) ReleaseDC(window, dc);
    SendMessageW(window, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), height);
    SendMessageW(window, CB_SETITEMHEIGHT, 0, height);
  }
  SendMessageW(window, CB_SETMINVISIBLE, 10, 0);
}

int CComboBox::GetListItemHeight(HDC dc) { return GetFontItemHeight(dc); }

// Row height from the font, scaled from 96 dpi; 0 without a device context. A font height of 16
// gives 14 at 96 dpi and 21 at 144 dpi.
int CComboBox::GetFontItemHeight(HDC dc) {
  if (dc == nullptr) return 0;
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  return MulDiv(metrics.tmHeight - 2, GetDeviceCaps(dc, LOGPIXELSY), 96);
}

// Fills the list with the visible options only. A row number is therefore a position among visible
// options and not an option index, and the other methods must convert between the two. The widest
// text is measured on the way for the width of the open list.
void CComboBox::FillList() {
  const HWND window = GetControlWindow();
  CDspInfo* binding = GetDspInfo();
  if (window == nullptr || binding == nullptr) return;
  SendMessageW(window, CB_RESETCONTENT, 0, 0);
  int widest = 0;
  for (int i = 0; i < binding->GetOptionCount(); ++i) {
    if (binding->GetOptionState(i) == kOptionHidden) continue;
    const std::u16string text = SelectTextVariant(binding->GetOptionDisplayName(i));
    SendMessageW(window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    widest = std::max(widest, MeasureTextWidth(text));
  }
  UpdateDroppedWidth(widest);
}

// The list is filled before the row is chosen, because emptying it also drops the selection. The
// tool tip comes last, since it depends on textClipped_, which filling the list may change.
void CComboBox::UpdateDisplay(uint32_t flags, bool selectionChanged) {
  if (flags & (kChangedFeature | kChangedOptions)) FillList();
  CDspInfo* binding = GetDspInfo();
  if (GetControlWindow() != nullptr && binding != nullptr) {
    const int selected = binding->GetSelectedIndex();
    // No option selected, or a hidden one: no row shows as chosen.
    const bool listed = selected != kNoSelection && binding->GetOptionState(selected) != kOptionHidden;
    // With option 0 hidden and option 2 selected the row is 1; -1 clears the selection.
    SendMessageW(GetControlWindow(), CB_SETCURSEL, listed ? binding->CountVisibleBefore(selected) : -1, 0);
  }
  CCtrlBase::UpdateDisplay(flags, selectionChanged);
  UpdateToolTip();
}

// Measures with the control's own font; DT_CALCRECT computes the rectangle and draws nothing. The
// old font goes back before the context is released.
int CComboBox::MeasureTextWidth(std::u16string text) {
  const HWND window = GetControlWindow();
  if (window == nullptr) return 0;
  HDC dc = GetDC(window);
  if (dc == nullptr) return 0;
  const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(window, WM_GETFONT, 0, 0)));
  RECT rect{0, 0, 0, 0};
  DrawTextW(dc, text.c_str(), -1, &rect, DT_CALCRECT);
  if (old != nullptr) SelectObject(dc, old);
  ReleaseDC(window, dc);
  return rect.right - rect.left;
}

// Compares the widest text plus the icon space with the selection field and keeps the result for
// the next opening. With a field of 100, a text of 90, a small icon of 16 and a scroll bar of 17,
// 90 + 20 exceeds 100: the text counts as clipped and the list becomes 90 + 17 + 20 + 4 = 131
// wide. While the extension is off both fields stay as they are.
void CComboBox::UpdateDroppedWidth(int maxTextWidth) {
  if (!ValueIsOn("pfsst_UseComboBoxExtension") || GetControlWindow() == nullptr) return;
  COMBOBOXINFO info{};
  info.cbSize = sizeof info;
  GetComboBoxInfo(GetControlWindow(), &info);
  const int itemWidth = info.rcItem.right - info.rcItem.left;
  const int iconSpace = IsOwnerDrawn() ? GetSystemMetrics(SM_CXSMICON) + 4 : 0;
  if (itemWidth < maxTextWidth + iconSpace) {
    textClipped_ = true;
    droppedWidth_ = maxTextWidth + GetSystemMetrics(SM_CXVSCROLL) + iconSpace + 4;
  } else {
    textClipped_ = false;
    droppedWidth_ = itemWidth;
  }
}

// Runs on CBN_DROPDOWN, just before the list shows, and uses the width the last fill computed.
bool CComboBox::ApplyDroppedWidth() {
  if (GetControlWindow() != nullptr) SendMessageW(GetControlWindow(), CB_SETDROPPEDWIDTH, droppedWidth_, 0);
  return true;
}

LRESULT CComboBox::OnCommand(CMsgInfo& msg) {
  if (msg.message != WM_COMMAND) return 0;
  switch (HIWORD(msg.wParam)) {
    case CBN_DROPDOWN: return ApplyDroppedWidth() ? 1 : 0;
    case CBN_CLOSEUP: return Update(msg);
    case CBN_SELENDOK: return OnSelChange(msg);
    default: return 0;
  }
}

// Converts the chosen row to an option, selects it and runs the option's action. The action also
// runs when the user picks the current option again, even if SelectItem reports false.
LRESULT CComboBox::OnSelChange(CMsgInfo& msg) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr || GetDialogWindow() == nullptr) return 1;
  const int position = static_cast<int>(SendDlgItemMessageW(GetDialogWindow(), GetControlID(), CB_GETCURSEL, 0, 0));
  const int option = binding->VisibleIndexToIndex(position);
  // Read before SelectItem, which may change the selection and would make the comparison below
  // pointless.
  const int previous = binding->GetSelectedIndex();
  if (option != kNoSelection && (binding->SelectItem(GetDialogWindow(), position) || option == previous)) {
    RunItemAction(option);
  }
  msg.PostRefresh();
  UpdateToolTip();
  return 1;
}

// Draws one row in layers: background, icons, text. A mere change of focus draws nothing. The text
// and background colours found in the context are put back at the end, as it is not this control's
// own.
LRESULT CComboBox::OnDrawItem(DRAWITEMSTRUCT* item) {
  if (item == nullptr || (item->itemAction & (ODA_DRAWENTIRE | ODA_SELECT)) == 0) return 0;
  // An empty combo box sends item -1, which is a large number while unsigned, hence the cast.
  if (static_cast<int>(item->itemID) < 0 || GetDspInfo() == nullptr) return 0;
  const int option = GetDspInfo()->VisibleIndexToIndex(static_cast<int>(item->itemID));
  if (option == kNoSelection) return 0;
  // Must come before the colours are chosen, because both colour methods read this flag.
  if (GetDspInfo()->GetOptionState(option) == kOptionDisabled) item->itemState |= ODS_DISABLED;
  const COLORREF text = SetItemTextColor(item);
  const COLORREF back = DrawItemBackground(item);
  DrawItemContent(item);
  DrawItemText(item);
  SetTextColor(item->hDC, text);
  SetBkColor(item->hDC, back);
  return 1;
}

// Sets the text colour and returns the previous one for the caller to restore. Disabled is tested
// first, so a selected disabled row stays grey.
COLORREF CComboBox::SetItemTextColor(DRAWITEMSTRUCT* item) {
  const COLORREF saved = GetTextColor(item->hDC);
  if (item->itemState & ODS_DISABLED) {
    SetTextColor(item->hDC, GetSysColor(COLOR_GRAYTEXT));
  } else if (item->itemState & ODS_SELECTED) {
    SetTextColor(item->hDC, GetSysColor(COLOR_HIGHLIGHTTEXT));
  }
  return saved;
}

// Fills the row and returns the previous background colour. An unselected row takes the context's
// current background; a selected disabled one gets the button face instead of the highlight, so
// that grey text stays readable.
COLORREF CComboBox::DrawItemBackground(DRAWITEMSTRUCT* item) {
  const COLORREF saved = GetBkColor(item->hDC);
  COLORREF fill = saved;
  if (item->itemState & ODS_SELECTED) {
    fill = GetSysColor((item->itemState & ODS_DISABLED) ? COLOR_BTNFACE : COLOR_HIGHLIGHT);
  }
  HBRUSH brush = CreateSolidBrush(fill);
  FillRect(item->hDC, &item->rcItem, brush);
  DeleteObject(brush);
  return saved;
}

void CComboBox::DrawItemContent(DRAWITEMSTRUCT* item) { DrawStateIcon(item); }

void CComboBox::DrawStateIcon(DRAWITEMSTRUCT* item) {
  const int option = GetDspInfo() != nullptr ? GetDspInfo()->VisibleIndexToIndex(static_cast<int>(item->itemID))
                                             : kNoSelection;
  const int state = GetDspInfo() != nullptr ? GetDspInfo()->GetOptionState(option) : kOptionNormal;
  HICON* icon = nullptr;
  LPCWSTR id = nullptr;
  // States outside these two groups get no icon and leave the row untouched.
  if (state == 2 || state == 3 || state == 5) {
    icon = &informationIcon_;
    id = IDI_INFORMATION;
  } else if (state == 4 || state == 6) {
    icon = &warningIcon_;
    id = IDI_WARNING;
  } else {
    return;
  }
  int cx = GetSystemMetrics(SM_CXSMICON), cy = GetSystemMetrics(SM_CYSMICON);
  FitIconSize(cx, cy);
  // Loaded once and kept for later rows; DrawIconEx stretches it should the wanted size change.
  if (*icon == nullptr) *icon = LoadStockIcon(id, cx, cy);
  if (*icon == nullptr) return;
  // A copy, so that shifting the icon does not move the text drawn afterwards. Only its top is
  // used.
  RECT rect = item->rcItem;
  OffsetStateIcon(rect);
  DrawIconEx(item->hDC, item->rcItem.left + 1, rect.top, *icon, cx, cy, 0, nullptr, DI_NORMAL);
}

// Shrinks the icon to the font's row height and never enlarges it. A height of 14 becomes 13 on
// Vista or later, so a 16 by 16 icon is drawn 13 by 13. Without a window the height is not
// positive and the size stays.
void CComboBox::FitIconSize(int& cx, int& cy) {
  const HWND window = GetControlWindow();
  HDC dc = window != nullptr ? GetDC(window) : nullptr;
  int height = GetFontItemHeight(dc);
  if (dc != nullptr) ReleaseDC(window, dc);
  if (IsVistaOrLater()) --height;
  if (height <= 0) return;
  cx = std::min(cx, height);
  cy = std::min(cy, height);
}

HICON CComboBox::LoadStockIcon(LPCWSTR id, int cx, int cy) {
  // A copy of this control's own, scaled to the row: destroyed with the
  // control. The shared system icon is never destroyed.
  HICON icon = nullptr;
  if (FAILED(LoadIconWithScaleDown(nullptr, id, cx, cy, &icon))) return nullptr;
  return icon;
}

// The same 4 pixels are part of iconSpace in UpdateDroppedWidth; change both together. The left
// edge is replaced, not shifted.
void CComboBox::SetTextLeft(DRAWITEMSTRUCT* item) { item->rcItem.left = GetSystemMetrics(SM_CXSMICON) + 4; }

// Moves the left edge of the item's own rectangle, so it has to run after the icons.
void CComboBox::DrawItemText(DRAWITEMSTRUCT* item) {
  if (GetDspInfo() == nullptr) return;
  SetBkMode(item->hDC, TRANSPARENT);
  const int option = GetDspInfo()->VisibleIndexToIndex(static_cast<int>(item->itemID));
  const std::u16string text = SelectTextVariant(GetDspInfo()->GetOptionDisplayName(option));
  SetTextLeft(item);
  DrawTextW(item->hDC, text.c_str(), -1, &item->rcItem, DT_SINGLELINE | DT_VCENTER);
}

bool CComboBox::IsToolTipEnabled() { return ValueIsOn("pfsst_UseComboBoxExtension") || ValueIsOn("pfsst_UseToolTip"); }

void CComboBox::SetToolTip(CToolTip* toolTip) {
  if (toolTip != nullptr) toolTip->AddTool(GetControlWindow());
  toolTip_ = toolTip;
}

// A clipped text gets the full option name as its tip, otherwise the display text if tips are on.
// The tool is updated in either case, and with an empty text when neither applies, so that no old
// tip remains.
void CComboBox::UpdateToolTip() {
  if (toolTip_ == nullptr) return;
  tipText_.clear();
  if (textClipped_ && ValueIsOn("pfsst_UseComboBoxExtension")) {
    tipText_ = GetSelectionToolTipText();
  } else if (ValueIsOn("pfsst_UseToolTip")) {
    tipText_ = RemoveMnemonics(SelectTextVariant(GetDisplayText()));
  }
  toolTip_->UpdateToolText(GetControlWindow(), tipText_);
}

// Looks up the name of the feature's current value; empty if the value or its name cannot be had.
std::u16string CComboBox::GetSelectionToolTipText() {
  std::string value;
  std::u16string name;
  if (FAILED(GetDataMgr().GetValue(GetFeatureName(), value)) ||
      !GetDataMgr().GetOptionDisplayName(GetFeatureName(), value, name)) {
    return {};
  }
  return name;
}

// ---- CIconicComboBox ------------------------------------------------------------

void CIconicComboBox::UpdateDisplay(uint32_t flags, bool selectionChanged) {
  CComboBox::UpdateDisplay(flags, selectionChanged);
  if (GetControlWindow() != nullptr) {
    // Invalidates the frame and the children too, so the icons are repainted even where no text
    // changed.
    RedrawWindow(GetControlWindow(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
  }
}

// The state icon works on a copy. The option icon moves the real rectangle: SetTextLeft later
// replaces the left edge, but the shifted top still applies to the text.
void CIconicComboBox::DrawItemContent(DRAWITEMSTRUCT* item) {
  DRAWITEMSTRUCT copy = *item;
  DrawStateIcon(&copy);
  DrawItemWithIcon(item);
}

void CIconicComboBox::OffsetStateIcon(RECT& rect) {
  HDC screen = GetDC(nullptr);
  rect.top += ScaleForDpi(screen, 6, kLogPixelsY);
  ReleaseDC(nullptr, screen);
}

void CIconicComboBox::OffsetOptionIcon(RECT& rect) {
  HDC screen = GetDC(nullptr);
  rect.left += ScaleForDpi(screen, 16, kLogPixelsX);
  // Whole-number division: 1 pixel at 96 and at 144 dpi, 2 at 192.
  rect.top += GetDeviceCaps(screen, LOGPIXELSY) / 96;
  ReleaseDC(nullptr, screen);
}

void CIconicComboBox::SetTextLeft(DRAWITEMSTRUCT* item) {
  HDC screen = GetDC(nullptr);
  item->rcItem.left = ScaleForDpi(screen, 20, kLogPixelsX) + ScaleForDpi(screen, 27, kLogPixelsX);
  ReleaseDC(nullptr, screen);
}

// The row height follows the screen's resolution alone; the context passed in and its font play no
// part.
int CIconicComboBox::GetListItemHeight(HDC) {
  HDC screen = GetDC(nullptr);
  const int height = ScaleForDpi(screen, 26, kLogPixelsY);
  ReleaseDC(nullptr, screen);
  return height;
}

// Draws the icon the option's "*Icon:" attribute names; its second value is the resource id. With
// a missing attribute, a text that is no number or an icon that cannot be loaded, the row simply
// shows its text.
void CIconicComboBox::DrawItemWithIcon(DRAWITEMSTRUCT* item) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr || binding->GetOptionCount() == 0) return;
  const int option = binding->VisibleIndexToIndex(static_cast<int>(item->itemID));
  if (option == kNoSelection) return;
  StringVector values;
  if (FAILED(GetDataMgr().GetOptionAttribute(GetFeatureName(), binding->GetOptionName(option), "*Icon:", values)) ||
      values.size() < 2) {
    return;
  }
  const int id = std::atoi(values[1].c_str());
  if (id <= 0) return;
  std::u16string libraries;
  GetDataMgr().GetResourceDllName("Layout", libraries);
  const HMODULE module = GetDataMgr().LoadModule(libraries, static_cast<DWORD>(id), RT_GROUP_ICON, 0);
  if (module == nullptr) return;
  // Loaded for this row alone (not shared), so it is destroyed here.
  auto icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, 0, 0, 0));
  if (icon == nullptr) return;
  // Shifted only once the icon is loaded, so a row without one keeps its rectangle.
  OffsetOptionIcon(item->rcItem);
  DrawIcon(item->hDC, item->rcItem.left, item->rcItem.top, icon);
  DestroyIcon(icon);
}

// ---- CEditComboBox --------------------------------------------------------------

CEditComboBox::~CEditComboBox() {
  if (savedProc_ != nullptr && edit_ != nullptr && IsWindow(edit_)) {
    SetWindowLongPtrW(edit_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(savedProc_));
    SetWindowLongPtrW(edit_, GWLP_USERDATA, 0);
  }
}

// From here on a loss of focus asks for no validation, until InitControl clears the flags.
LRESULT CEditComboBox::Apply(CMsgInfo&) {
  validation_ |= kApplied;
  return 0;
}

LRESULT CEditComboBox::InitControl(CMsgInfo& msg) {
  validation_ = 0;
  return CComboBox::InitControl(msg);
}

LRESULT CEditComboBox::Update(CMsgInfo& msg) {
  CCtrlBase::Update(msg);
  // Repeated on every update, but SubclassEdit does nothing once the old procedure is saved.
  SubclassEdit();
  return 0;
}

LRESULT CEditComboBox::OnCommand(CMsgInfo& msg) {
  if (msg.message == WM_COMMAND && HIWORD(msg.wParam) == CBN_KILLFOCUS) return OnEditKillFocus(msg);
  if (msg.message == WM_COMMAND && HIWORD(msg.wParam) == CBN_EDITUPDATE) return OnEditUpdate(msg);
  return CComboBox::OnCommand(msg);
}

void CEditComboBox::OnStateChanged(uint32_t, bool) {
  if (GetDspInfo() != nullptr) SetEditText(SelectTextVariant(GetDspInfo()->GetText()));
  Refresh();
}

// Replaces the base version without measuring the list's width. The row is chosen only if
// something changed. The text is written after that, because CB_SETCURSEL puts the row's text into
// the edit field and the binding's text has to win.
void CEditComboBox::UpdateDisplay(uint32_t flags, bool selectionChanged) {
  CDspInfo* binding = GetDspInfo();
  const HWND window = GetControlWindow();
  if (binding != nullptr && window != nullptr) {
    if (flags & (kChangedFeature | kChangedOptions)) {
      SendMessageW(window, CB_RESETCONTENT, 0, 0);
      for (int i = 0; i < binding->GetOptionCount(); ++i) {
        if (binding->GetOptionState(i) == kOptionHidden) continue;
        const std::u16string text = SelectTextVariant(binding->GetOptionDisplayName(i));
        SendMessageW(window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
      }
    }
    const int selected = binding->GetSelectedIndex();
    if ((flags != 0 || selectionChanged) && selected >= 0 && selected < binding->GetOptionCount()) {
      SendMessageW(window, CB_SETCURSEL, binding->CountVisibleBefore(selected), 0);
    }
  }
  OnBindingChanged(flags, selectionChanged);
  OnStateChanged(flags, selectionChanged);
  UpdateToolTip();
}

void CEditComboBox::SetEditText(const std::u16string& text) {
  if (GetDialogWindow() == nullptr) return;
  SetDlgItemTextW(GetDialogWindow(), GetControlID(), text.c_str());
  const auto end = static_cast<WORD>(text.size());
  // Equal start and end select nothing and put the caret behind the text: "210" gives 3 and 3.
  if (GetControlWindow() != nullptr) SendMessageW(GetControlWindow(), CB_SETEDITSEL, 0, MAKELPARAM(end, end));
}

// The buffer has one place more than the reported length for the terminator, and is then cut to
// what was really copied. Empty without a window or text.
std::u16string CEditComboBox::GetEditText() {
  const HWND window = GetControlWindow();
  if (window == nullptr) return {};
  const auto length = static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
  if (length <= 0) return {};
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  const UINT got = GetDlgItemTextW(GetDialogWindow(), GetControlID(), text.data(), length + 1);
  text.resize(std::min<size_t>(got, static_cast<size_t>(length)));
  return text;
}

// Messages other than a loss of focus ask for validation. A loss of focus does not when the focus
// moved to one of the cancel items, or when a message was already shown or the page applied. If no
// window of this thread has the focus, it does.
bool CEditComboBox::NeedsValidation(CMsgInfo* msg) {
  if (msg == nullptr) return false;
  if (msg->message != WM_COMMAND || HIWORD(msg->wParam) != CBN_KILLFOCUS) return true;
  const HWND focus = GetFocus();
  if (focus == nullptr) return true;
  for (int id : kCancelItemIds) {
    if (GetDialogWindow() != nullptr && focus == GetDlgItem(GetDialogWindow(), id)) return false;
  }
  return (validation_ & (kMessageShown | kApplied)) == 0;
}

namespace {
// Returning TRUE continues the enumeration, so the last child found is kept.
BOOL CALLBACK LastChild(HWND child, LPARAM found) {
  *reinterpret_cast<HWND*>(found) = child;
  return TRUE;
}
}  // namespace

// Routes the edit field's messages through EditProc. A second call must do nothing: it would save
// EditProc as the old procedure, and the forwarding would then call itself without end.
void CEditComboBox::SubclassEdit() {
  if (savedProc_ != nullptr || GetControlWindow() == nullptr) return;
  HWND edit = nullptr;
  EnumChildWindows(GetControlWindow(), &LastChild, reinterpret_cast<LPARAM>(&edit));
  if (edit == nullptr) return;
  edit_ = edit;
  // Stored before the procedure is replaced, as EditProc needs the pointer from its first message
  // on.
  SetWindowLongPtrW(edit, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  savedProc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CEditComboBox::EditProc)));
}

LRESULT CALLBACK CEditComboBox::EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CEditComboBox*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  // The message carries the combo box as its window, not the edit field that received it.
  CMsgInfo msg(message, wParam, lParam, self->GetControlWindow());
  return self->OnEditMessage(msg);
}

// Hot keys come first, and a result other than 0 ends the message there. The rest goes to the
// saved procedure, without which the field could not edit.
LRESULT CEditComboBox::OnEditMessage(CMsgInfo& msg) {
  CHotKeyEvent keys(msg, GetDataMgr(), *this, edit_, GetDialogWindow());
  const LRESULT handled = keys.OnKey();
  if (handled != 0) return handled;
  if (savedProc_ == nullptr) return E_FAIL;
  return CallWindowProcW(savedProc_, edit_, msg.message, msg.wParam, msg.lParam);
}

// ---- CCheckBox ------------------------------------------------------------------

int CCheckBox::GetOptionIndex(bool checked) const {
  const CDspInfo* binding = GetDspInfo();
  if (binding == nullptr) return kNoSelection;
  for (int i = 0; i < binding->GetOptionCount(); ++i) {
    const std::string name = binding->GetOptionName(i);
    if (checked ? (name == "On" || name == "True") : (name == "Off" || name == "False")) return i;
  }
  return kNoSelection;
}

void CCheckBox::OnStateChanged(uint32_t, bool) {
  const int on = GetOptionIndex(true);
  // Without a binding or an "on" option the box is unchecked; kNoSelection is excluded so that it
  // cannot equal an empty selection.
  const bool checked = GetDspInfo() != nullptr && on != kNoSelection && GetDspInfo()->GetSelectedIndex() == on;
  if (GetDialogWindow() != nullptr) CheckDlgButton(GetDialogWindow(), GetControlID(), checked ? BST_CHECKED : 0);
  Refresh();
}

// Maps the box's present state to an option and selects it by its position among the visible ones:
// with "Off" and "On" both visible in that order, a checked box selects position 1. The refresh
// follows even if nothing was selected, so the check mark returns to the binding's state.
LRESULT CCheckBox::OnCommand(CMsgInfo& msg) {
  CDspInfo* binding = GetDspInfo();
  if (binding != nullptr && GetDialogWindow() != nullptr) {
    const bool checked = IsDlgButtonChecked(GetDialogWindow(), GetControlID()) == BST_CHECKED;
    const int option = GetOptionIndex(checked);
    // A feature without the option of this state changes nothing.
    if (option != kNoSelection && binding->GetOptionState(option) != kOptionHidden) {
      binding->SelectItem(GetDialogWindow(), binding->CountVisibleBefore(option));
    }
  }
  msg.PostRefresh();
  return 1;
}

}  // namespace Kzpf
