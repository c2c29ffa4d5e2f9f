/*
 * Common behaviour of the dialog controls: it finds their windows through the layout, binds a
 * layout name to a feature, and turns changes of that feature into window text and state. The
 * constructor only looks up ids and windows; Init creates binding_, and until then the methods
 * that use it fall back to empty text or a normal state. Update is the main path: it collects
 * change flags, syncs the selection, and passes both to UpdateDisplay, which renews the title and
 * then the visible and enabled state. Many message handlers here do nothing and return 0.
 */
#include "CtrlBase.h"

#include <atomic>
#include <cwctype>

#include "DataMgr.h"
#include "KzText.h"
#include "Menu.h"
#include "ToolTip.h"
#include "ValueConversions.h"
#include "win/commctrl.h"

namespace Kzpf {
namespace {

// Controls alive in the process, and the bold title font they share; the
// font goes with the last control.
std::atomic<long> g_liveControls{0};
// Made by the first ApplyFont that needs it, from that title's own font, and reused afterwards.
// Later titles therefore take on its face and size as well as its weight.
HFONT g_boldFont = nullptr;

bool IsOneOf(const std::string& text, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (text == name) return true;
  }
  return false;
}

}  // namespace

// Looks up two ids for the name, the control's own and its title's. Either may be missing, and
// with a null dialog the ids are still stored while the windows stay null.
CCtrlBase::CCtrlBase(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name, int textKind)
    : ui_(ui), data_(data), dialog_(dialog), name_(name), textKind_(textKind) {
  std::u16string library;
  DWORD id = 0;
  if (data_.GetLayoutResource(name_, "Resource", library, id)) {
    controlId_ = static_cast<int>(id);
    controlWindow_ = dialog_ != nullptr ? GetDlgItem(dialog_, controlId_) : nullptr;
  }
  id = 0;
  if (data_.GetLayoutResource(name_, "Title", library, id)) {
    titleId_ = static_cast<int>(id);
    titleWindow_ = dialog_ != nullptr ? GetDlgItem(dialog_, titleId_) : nullptr;
  }
  // Last in the constructor, so that if something above throws, neither this count nor the
  // destructor's countdown happens and the two stay in step.
  ++g_liveControls;
}

CCtrlBase::~CCtrlBase() {
  binding_.reset();
  // The decrement and its result are one atomic step, so a single destructor sees zero. Clearing
  // the handle lets the next control create a new font instead of using a deleted one.
  if (--g_liveControls == 0 && g_boldFont != nullptr) {
    DeleteObject(g_boldFont);
    g_boldFont = nullptr;
  }
}

long CCtrlBase::LiveCount() { return g_liveControls.load(); }

// Must run before the binding is of use. A control that already has a binding returns true at
// once, without a second tooltip entry or availability test.
bool CCtrlBase::Init(CToolTip* toolTip) {
  if (binding_ != nullptr) return true;
  std::string feature;
  if (!data_.GetLayoutFeature(name_, feature)) feature.clear();
  // The binding is made before the availability test, so a control hidden below still has one, and
  // a later Update can rebind it and show it again.
  binding_ = CreateDspInfo(data_, feature);
  if (toolTip != nullptr) toolTip->AddTool(controlWindow_);
  if (!IsAvailable()) {
    SetDisplayState(kStateHidden, nullptr);
    return false;
  }
  return true;
}

// With a window given, only that one changes; with null, both the control and its title do.
// Missing windows are skipped.
void CCtrlBase::SetDisplayState(int state, HWND window) {
  auto apply = [state](HWND w) {
    if (w == nullptr) return;
    ShowWindow(w, state == kStateHidden ? SW_HIDE : SW_SHOW);
    // Hidden windows are disabled as well, so that they take no input while out of sight.
    EnableWindow(w, state != kStateDisabled && state != kStateHidden);
  };
  if (window != nullptr) {
    apply(window);
    return;
  }
  apply(controlWindow_);
  apply(titleWindow_);
}

void CCtrlBase::Refresh() { ApplyState(nullptr); }

void CCtrlBase::ApplyState(HWND window) { SetDisplayState(GetState(window), window); }

// In these three tests 0 and null match nothing. Otherwise a control without a title or window
// would claim messages that carry no id or window.
bool CCtrlBase::HasControlID(int id) const { return id != 0 && id == controlId_; }
bool CCtrlBase::IsControlWindow(HWND window) const { return window != nullptr && window == controlWindow_; }
bool CCtrlBase::IsTitleWindow(HWND window) const { return window != nullptr && window == titleWindow_; }
bool CCtrlBase::Validate(CMsgInfo&) { return true; }
bool CCtrlBase::CanApply(CMsgInfo& msg) { return Validate(msg); }
LRESULT CCtrlBase::Apply(CMsgInfo&) { return 0; }
LRESULT CCtrlBase::InitControl(CMsgInfo&) { return 0; }

LRESULT CCtrlBase::Update(CMsgInfo&) {
  const uint32_t flags = GetChangeFlags();
  // Comes after GetChangeFlags, which may have moved the binding to another feature; the selection
  // is then synced for the new one.
  const bool selectionChanged = binding_ != nullptr && binding_->SyncSelection();
  UpdateDisplay(flags, selectionChanged);
  return 0;
}

LRESULT CCtrlBase::OnCommand(CMsgInfo&) { return 0; }
LRESULT CCtrlBase::OnHScroll(CMsgInfo&) { return 0; }

// Answers a request for tooltip text. The layout type and the feature name choose between the
// display text, which carries the text kind's suffix, and the bare feature name.
LRESULT CCtrlBase::GetToolTipText(CMsgInfo& msg) {
  auto* info = reinterpret_cast<NMTTDISPINFOW*>(msg.lParam);
  if (info == nullptr) return 0;
  const std::string feature = GetFeatureName();
  std::u16string base;
  switch (GetLayoutType()) {
    case kLayoutStaticText:
      // For any other feature base stays empty, so the static text gets an empty tip.
      if (IsOneOf(feature, {"BiFoldSingleTitle", "BiFoldMultipleTitle", "CTriFoldSingleTitle", "ZTriFoldSingleTitle",
                            "2StapleTitle", "4StapleTitle", "PrintPositionTitle"})) {
        base = GetDisplayText();
      }
      break;
    case kLayoutComboBox:
    case kLayoutIconicComboBox:
    case kLayoutListBox:
    case kLayoutEditBox:
    case kLayoutEditComboBox:
    case kLayoutRadioButtons:
    case kLayoutCheckBox:
    case kLayoutSpinEditBox:
    case kLayoutDateTime:
    case kLayoutSlider:
      base = IsOneOf(feature, {"BookletFinishing", "BookletLayout", "BindEdge", "Divide", "Units"})
                 ? GetFeatureDisplayName()
                 : GetDisplayText();
      break;
    case kLayoutPushButton:
    case kLayoutMenuItem:
      base = IsOneOf(feature, {"OK", "Cancel", "Defaults", "DefaultAll", "Help"}) ? GetFeatureDisplayName()
                                                                                 : GetDisplayText();
      break;
    default:
      base = GetFeatureDisplayName();
      break;
  }
  // The text goes into a member because the notification only stores a pointer, which is read
  // after this method returns. A local string would be gone by then. GetDisplayText also writes
  // text_, so it must not be called between here and the return.
  text_ = RemoveMnemonics(SelectTextVariant(base));
  info->lpszText = text_.data();
  return 0;
}

LRESULT CCtrlBase::OnDateTimeChange(CMsgInfo&) { return 0; }
LRESULT CCtrlBase::OnDeltaPos(CMsgInfo&) { return 0; }
LRESULT CCtrlBase::OnDrawItem(DRAWITEMSTRUCT*) { return 0; }
LRESULT CCtrlBase::OnCtlColorStatic(CMsgInfo&) { return 0; }
LRESULT CCtrlBase::OnClick(CMsgInfo&) { return 0; }
LRESULT CCtrlBase::OnDblClk(CMsgInfo&) { return 0; }
LRESULT CCtrlBase::OnItemChanged(CMsgInfo&) { return 0; }
LRESULT CCtrlBase::OnKeyDown(CMsgInfo&) { return 0; }

LRESULT CCtrlBase::OnContextMenu(CMsgInfo& msg) {
  const std::string topic = GetHelpTopic(msg);
  if (topic.empty()) return 0;
  CContextMenu menu(ui_, data_, dialog_, "MN_ContextMenu", 1, topic);
  menu.CreateChildren();
  // The casts to short keep the sign, as screen positions left of or above the primary monitor are
  // negative: 0xFFF6 becomes -10, not 65526.
  const POINT at{static_cast<short>(LOWORD(msg.lParam)), static_cast<short>(HIWORD(msg.lParam))};
  return menu.TrackPopup(at) ? 1 : 0;
}

LRESULT CCtrlBase::OnHelp(CMsgInfo& msg) {
  std::string down;
  data_.GetValue(std::string("IsHelpHotKeyDown"), down);
  if (down == "True") {
    // The help key of a mnemonic went down: it chose this control, it asks
    // for no help.
    data_.SetValue(std::string("IsHelpHotKeyDown"), std::string("False"));
    if (controlWindow_ != nullptr) SetFocus(controlWindow_);
    return 0;
  }
  ShowHelpTopic(ui_, GetHelpTopic(msg));
  return 0;
}

bool CCtrlBase::IsToolTipEnabled() {
  std::string value;
  data_.GetValue(std::string("pfsst_UseToolTip"), value);
  // Tooltips are on unless the value is exactly "Off"; with no value set they stay on.
  return value != "Off";
}

// Collects the characters that follow '&' in the texts. A mnemonic in the feature's own name
// settles it: "&Copies" gives "C" and the options are not read. Otherwise usable options add
// theirs, so "&Left" and "&Right" give "LR". Without a binding, or when it is disabled or hidden,
// the result is empty.
std::string CCtrlBase::GetHotKeys() {
  if (binding_ == nullptr) return {};
  const int state = binding_->GetState();
  if (state == kStateDisabled || state == kStateHidden) return {};
  auto mnemonic = [](const std::u16string& text, std::string* out) {
    const size_t amp = text.find(u'&');
    if (amp == std::u16string::npos) return false;
    // A '&' at the very end counts as a mnemonic but adds no character.
    if (amp + 1 < text.size()) *out += WideToUtf8(text.substr(amp + 1, 1));
    return true;
  };
  std::string keys;
  if (mnemonic(SelectTextVariant(binding_->GetDisplayName()), &keys)) return keys;
  if (dynamic_cast<CDspInfo_Select*>(binding_.get()) == nullptr) return keys;
  for (int i = 0; i < binding_->GetOptionCount(); ++i) {
    const int optionState = binding_->GetOptionState(i);
    if (optionState == kOptionDisabled || optionState == kOptionHidden) continue;
    // The first usable option without a mnemonic ends the search; keys found before it are kept.
    if (!mnemonic(SelectTextVariant(binding_->GetOptionDisplayName(i)), &keys)) break;
  }
  return keys;
}

// The order matters: rebinding comes first, so that state and options are read for the new
// feature. The three steps are separate statements because each also refreshes the binding, and a
// short cut after the first change would leave the rest stale.
uint32_t CCtrlBase::GetChangeFlags() {
  uint32_t flags = 0;
  if (RebindFeature()) flags |= kChangedFeature;
  if (binding_ != nullptr && binding_->UpdateState()) flags |= kChangedState;
  if (binding_ != nullptr && binding_->UpdateOptions()) flags |= kChangedOptions;
  return flags;
}

void CCtrlBase::OnBindingChanged(uint32_t, bool) { SetTitleText(); }
void CCtrlBase::OnStateChanged(uint32_t, bool) { Refresh(); }

// Title before state, and the title only for a new feature. A changed selection alone still
// reaches OnStateChanged; with no change at all nothing is touched.
void CCtrlBase::UpdateDisplay(uint32_t flags, bool selectionChanged) {
  if (flags & kChangedFeature) OnBindingChanged(flags, selectionChanged);
  if (flags != 0 || selectionChanged) OnStateChanged(flags, selectionChanged);
}

bool CCtrlBase::RebindFeature() {
  if (binding_ == nullptr) return false;
  std::string feature;
  if (!data_.GetLayoutFeature(name_, feature)) feature.clear();
  return binding_->SetFeature(feature);
}

// Measures the window's text, up to 255 characters, against its client width. A null window or a
// missing device context counts as not fitting.
bool CCtrlBase::TextFitsWindow(HWND window) {
  if (window == nullptr) return false;
  WCHAR text[256] = {};
  GetWindowTextW(window, text, 256);
  text[255] = 0;
  RECT client{};
  GetClientRect(window, &client);
  HDC dc = GetDC(window);
  if (dc == nullptr) return false;
  // A fresh device context does not carry the window's font, so it is selected here; otherwise the
  // width would be that of the default font.
  const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(window, WM_GETFONT, 0, 0)));
  RECT measured{0, 0, 0, 0};
  DrawTextW(dc, text, -1, &measured, DT_CALCRECT);
  if (old != nullptr) SelectObject(dc, old);
  ReleaseDC(window, dc);
  // Strictly less: a text 100 pixels wide does not fit a client area of 100.
  return measured.right - measured.left < client.right - client.left;
}

void CCtrlBase::SetTitleText() {
  if (dialog_ == nullptr) return;
  // Tells EnsureTitleText that the label is done, so it will not write over it.
  titled_ = true;
  const std::u16string text = GetDisplayText();
  SetDlgItemTextW(dialog_, GetTitleID(), text.c_str());
  ApplyFont();
}

// Labels a field whose title has not been set yet. It does its work once, and not at all without a
// title id or a dialog.
void CCtrlBase::EnsureTitleText() {
  if (titled_ || GetTitleID() == 0 || dialog_ == nullptr) return;
  // Only a field's label names its feature; a static text bound to a
  // feature (the unit beside a box) shows its value instead.
  switch (GetLayoutType()) {
    case kLayoutComboBox:
    case kLayoutIconicComboBox:
    case kLayoutListBox:
    case kLayoutEditBox:
    case kLayoutEditComboBox:
    case kLayoutSpinEditBox:
    case kLayoutDateTime:
    case kLayoutSlider:
      break;
    default:
      return;
  }
  if (binding_ != nullptr && !GetFeatureName().empty()) {
    SetTitleText();
    return;
  }
  // A list that binds its feature only when it fills (the custom forms):
  // the layout's feature names it.
  std::string feature;
  std::u16string name, suffix;
  if (!data_.GetLayoutFeature(name_, feature) || feature.empty() || !data_.GetFeatureDisplayName(feature, name) ||
      name.empty())
    return;
  // A suffix that cannot be loaded is dropped and the label is set without it.
  if (textKind_ != 0 && !data_.LoadString(static_cast<UINT>(textKind_), suffix)) suffix.clear();
  titled_ = true;
  SetDlgItemTextW(dialog_, GetTitleID(), (SelectTextVariant(name) + suffix).c_str());
  ApplyFont();
}

// False only when the attribute exists but has no values. When it cannot be read the result is
// true and action is left as passed in, so callers should pass an empty string and test its
// content, as HasOpenAction does.
bool CCtrlBase::GetAction(std::string& action) {
  StringVector values;
  if (FAILED(data_.GetFeatureAttribute(GetFeatureName(), "*Action:", values))) return true;
  if (values.empty()) return false;
  action = values.front();
  return true;
}

bool CCtrlBase::HasOpenAction() {
  std::string action;
  return GetAction(action) && (action == "OpenDialog" || action == "OpenMenu");
}

void CCtrlBase::SetDspInfo(std::unique_ptr<CDspInfo> binding) { binding_ = std::move(binding); }

std::string CCtrlBase::GetFeatureName() const { return binding_ != nullptr ? binding_->GetFeatureName() : std::string(); }
int CCtrlBase::GetBindingState() const { return binding_ != nullptr ? binding_->GetState() : kStateNormal; }
std::u16string CCtrlBase::GetFeatureDisplayName() const {
  return binding_ != nullptr ? binding_->GetDisplayName() : std::u16string();
}

// textKind_ is the resource id of the suffix string, with 0 for none. If the suffix fails to load,
// the feature name is returned as it is, without variant selection, and text_ keeps its old
// content.
std::u16string CCtrlBase::GetDisplayText() {
  std::u16string suffix;
  if (textKind_ != 0 && !data_.LoadString(static_cast<UINT>(textKind_), suffix)) return GetFeatureDisplayName();
  text_ = SelectTextVariant(GetFeatureDisplayName()) + suffix;
  return text_;
}

// Asks the data again on every call, so the answer follows the current feature list. A failed or
// empty list makes the control unavailable, and GetState then hides it.
bool CCtrlBase::IsAvailable() {
  StringVector features;
  if (FAILED(data_.GetFeatureList(features)) || features.empty()) return false;
  std::string feature;
  if (!data_.GetLayoutFeature(name_, feature)) return false;
  for (const std::string& f : features) {
    if (f == feature) return true;
  }
  return false;
}

std::u16string CCtrlBase::SelectTextVariant(const std::u16string& text) const { return SelectTaggedText(name_, text); }

// Moves the window by a number of font-based units, left and up for positive offsets since they
// are subtracted. With an average width of 8, a height of 16 and 96 dpi both units are 2 pixels,
// so an offset of (3, 1) moves it 6 left and 2 up. The size stays the same.
void CCtrlBase::MoveByFontUnits(POINT offset, HWND window) {
  if (window == nullptr || dialog_ == nullptr) return;
  HDC dc = GetDC(dialog_);
  if (dc == nullptr) return;
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(dialog_, dc);
  const int unitX = MulDiv(metrics.tmAveCharWidth, dpi, 96) / 4;
  const int unitY = MulDiv(metrics.tmHeight, dpi, 96) / 8;
  RECT rect{};
  GetWindowRect(window, &rect);
  // GetWindowRect answers in screen coordinates, while MoveWindow places a child relative to its
  // parent's client area.
  POINT topLeft{rect.left, rect.top};
  ScreenToClient(dialog_, &topLeft);
  MoveWindow(window, topLeft.x - offset.x * unitX, topLeft.y - offset.y * unitY, rect.right - rect.left,
             rect.bottom - rect.top, TRUE);
}

std::string CCtrlBase::GetHelpTopic(CMsgInfo&) {
  std::string topic;
  data_.GetLayoutAttrID(topic, "*HelpTopic:", name_);
  return topic;
}

INT_PTR CCtrlBase::RunItemAction(int optionIndex) {
  if (binding_ == nullptr || optionIndex < 0 || optionIndex >= binding_->GetOptionCount()) return 0;
  StringVector values;
  // The action needs two values, "OpenDialog" and the dialog's name. The size is tested before
  // values[0] is read, so a short list ends in 0.
  if (FAILED(data_.GetOptionAttribute(GetFeatureName(), binding_->GetOptionName(optionIndex), "*Action:", values)) ||
      values.size() < 2 || values[0] != "OpenDialog") {
    return 0;
  }
  return OpenDialog(values[1]);
}

INT_PTR CCtrlBase::OpenDialog(const std::string& dialogName) {
  IDisplayServices* services = Services();
  return services != nullptr ? services->OpenDialog(data_, dialogName, dialog_, controlWindow_) : 0;
}

void CCtrlBase::ApplyFont() {
  if (!IsTitleBold() || dialog_ == nullptr) return;
  const HWND title = GetDlgItem(dialog_, GetTitleID());
  if (title == nullptr) return;
  // Only the first title pays for creating the font. If any step fails the title keeps the font it
  // has, and the next call tries again.
  if (g_boldFont == nullptr) {
    const auto font = reinterpret_cast<HFONT>(SendMessageW(title, WM_GETFONT, 0, 0));
    LOGFONTW logFont{};
    if (font == nullptr || GetObjectW(font, sizeof logFont, &logFont) == 0) return;
    logFont.lfWeight = FW_BOLD;
    g_boldFont = CreateFontIndirectW(&logFont);
    if (g_boldFont == nullptr) return;
  }
  SendMessageW(title, WM_SETFONT, reinterpret_cast<WPARAM>(g_boldFont), FALSE);
}

bool CCtrlBase::IsTitleBold() {
  std::string value;
  // Bold is the default: only a readable attribute with the value "True" turns it off.
  return !(SUCCEEDED(data_.GetGlobalAttribute(std::string("*SetTitleFont_NonBold:"), value)) && value == "True");
}

// Limits a state for a user without change permission. States above kStateWarning pass unchanged,
// which relies on the numeric order of the constants. The rest become disabled, except on the
// printer properties sheet for features whose data type is EXTERNAL, or EXTERNAL_PRINTERDATA with
// the DEVICE_COMMUNICATION property.
int CCtrlBase::RestrictState(int state) {
  if (state > kStateWarning) return state;
  if (ui_.GetSheetKind() != kSheetPrinterProperties) return kStateDisabled;
  const std::string dataType = FeatureAttribute("*OEMDataType:");
  if (dataType == "EXTERNAL") return state;
  if (dataType == "EXTERNAL_PRINTERDATA" && FeatureAttribute("*FeatureProperty:") == "DEVICE_COMMUNICATION") {
    return state;
  }
  return kStateDisabled;
}

int CCtrlBase::GetState(HWND) {
  int state = GetBindingState();
  if (!ui_.HasChangePermission()) state = RestrictState(state);
  // Last on purpose: an unavailable feature hides the control whatever the binding or the
  // permission said.
  if (!IsAvailable()) state = kStateHidden;
  return state;
}

DWORD CCtrlBase::GetLayoutType() const { return data_.GetLayoutTypeID(name_); }

std::string CCtrlBase::FeatureAttribute(const std::string& key) const {
  StringVector values;
  if (FAILED(data_.GetFeatureAttribute(GetFeatureName(), key, values)) || values.empty()) return {};
  return values.front();
}

// ---- Text functions -------------------------------------------------------------

bool GetCustomPaperName(IDataMgr& data, const std::string& option, std::u16string& name) {
  std::u16string text;
  // name is written only on success, so the caller can fill in a fallback beforehand. An empty
  // custom name counts as none.
  if (FAILED(data.GetValue(option + "_CustomName", text)) || text.empty()) return false;
  name = text;
  return true;
}

bool IsAllWhiteSpace(const std::u16string& text) {
  // Empty text is not white space here; a caller that wants to catch both has to test for empty
  // itself.
  if (text.empty()) return false;
  for (char16_t c : text) {
    if (!std::iswspace(static_cast<wint_t>(c))) return false;
  }
  return true;
}

std::u16string NewlinesToCRLF(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    // Puts a carriage return before each newline, so "a\nb" grows from 3 to 4 characters. The
    // input is expected to hold bare newlines: an existing "\r\n" would come out as "\r\r\n".
    if (c == u'\n') out += u'\r';
    out += c;
  }
  return out;
}

}  // namespace Kzpf
