// Edit boxes: texts, integers, and integers with an up-down control.
#include "Controls.h"

#include <cstdlib>

#include "CstDialogMessages.h"
#include "DataMgr.h"
#include "HotKey.h"
#include "JclText.h"
#include "KzText.h"
#include "win/commctrl.h"

namespace Kzpf {
namespace {

// The longest text the boxes read, with its terminator.
constexpr int kEditBufferChars = 1024;

std::u16string Decimal(int32_t value) { return Utf8ToWide(std::to_string(value)); }

}  // namespace

// Takes an optional sign and the digits after it and stops at the first other character: "12a"
// gives 12, "" and "-" give 0. Text that is not wholly a number is refused by IsInvalidText, not
// here.
int32_t LeadingInteger(const std::u16string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    // Clamping after each digit keeps the next multiplication by ten within 64 bits, however many
    // digits follow.
    if (value > INT32_MAX) value = INT32_MAX;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

// 0 means that the layout entry has no "SubResource".
int SpinResource(IDataMgr& data, const std::string& name) {
  std::u16string library;
  DWORD id = 0;
  return data.GetLayoutResource(name, "SubResource", library, id) ? static_cast<int>(id) : 0;
}

// ---- CEditBox -----------------------------------------------------------------

CEditBox::CEditBox(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name)
    : CCtrlBase(ui, data, dialog, name, kTextKindColon) {}

CEditBox::~CEditBox() { RestoreEditProc(); }

// Puts back the procedure SubclassEdit saved, unless the window is already gone. savedProc_ is
// cleared either way, so a second call, from a derived destructor and then this class's own, does
// nothing.
void CEditBox::RestoreEditProc() {
  const HWND window = GetControlWindow();
  if (savedProc_ != nullptr && window != nullptr && IsWindow(window)) {
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(savedProc_));
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  }
  savedProc_ = nullptr;
}

bool CEditBox::IsEditable() const {
  const int state = GetBindingState();
  return state != kStateDisabled && state != kStateHidden;
}

// From here on ShouldShowError stays silent when the focus leaves the box; InitControl clears the
// flag.
LRESULT CEditBox::Apply(CMsgInfo&) {
  applied_ = true;
  return 1;
}

LRESULT CEditBox::InitControl(CMsgInfo& msg) {
  applied_ = false;
  return Update(msg);
}

LRESULT CEditBox::Update(CMsgInfo& msg) {
  CCtrlBase::Update(msg);
  SubclassEdit();
  return 0;
}

LRESULT CEditBox::OnCommand(CMsgInfo& msg) {
  if (msg.message != WM_COMMAND) return 0;
  switch (HIWORD(msg.wParam)) {
    case EN_KILLFOCUS: return OnKillFocus(msg);
    case EN_UPDATE: return OnUpdate(msg);
    default: return 0;
  }
}

void CEditBox::OnBindingChanged(uint32_t, bool) {
  SetTitleText();
  if (GetControlWindow() != nullptr && GetDspInfo() != nullptr) {
    // The limit bounds typing only, and 0 selects the system's default limit instead of blocking
    // input, so IsLengthValid still has to check the length.
    SendMessageW(GetControlWindow(), EM_LIMITTEXT, static_cast<WPARAM>(GetDspInfo()->GetMaxLength()), 0);
  }
  checker_ = std::make_unique<CCheckStringCode>(GetDataMgr().GetDeviceModelMgr(), GetFeatureName());
}

void CEditBox::OnStateChanged(uint32_t, bool) {
  if (GetControlWindow() != nullptr && GetDspInfo() != nullptr) {
    const std::u16string text = GetDspInfo()->GetText();
    SetWindowTextW(GetControlWindow(), text.c_str());
  }
  Refresh();
}

// Keeps the binding's held text in step with the box while the user types. The feature itself is
// written later, by ApplySelection in OnKillFocus.
LRESULT CEditBox::OnUpdate(CMsgInfo&) {
  if (GetDspInfo() == nullptr) return 1;
  const std::u16string text = GetText();
  if (text != GetDspInfo()->GetText()) GetDspInfo()->SetText(text);
  return 1;
}

LRESULT CEditBox::OnKillFocus(CMsgInfo& msg) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr) return 1;
  const std::u16string text = binding->GetText();
  if (!IsLengthValid(text)) {
    SendMessageW(GetControlWindow(), EM_UNDO, 0, 0);
    // Read again instead of using `text`: the undo raises EN_UPDATE, and OnUpdate then stores the
    // restored text in the binding.
    const WPARAM end = binding->GetText().size();
    SendMessageW(GetControlWindow(), EM_SETSEL, end, static_cast<LPARAM>(end));
  } else if (binding->ApplySelection()) {
    msg.PostRefresh();
  }
  // The text left in the box becomes the new starting point, so a later EM_UNDO cannot go back
  // past it.
  SendMessageW(GetControlWindow(), EM_EMPTYUNDOBUFFER, 0, 0);
  return 1;
}

bool CEditBox::IsLengthValid(const std::u16string& text) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr) return true;
  const auto length = static_cast<int32_t>(text.size());
  if (length < binding->GetMinLength() || length > binding->GetMaxLength()) return false;
  return CheckText(text);
}

bool CEditBox::CheckText(const std::u16string&) { return true; }

// Anything but "Inches" (1) and "Point" (2), an empty value included, answers 0.
int CEditBox::GetUnit() {
  std::string unit;
  GetDataMgr().GetValue(std::string("Units"), unit);
  return unit == "Inches" ? 1 : unit == "Point" ? 2 : 0;
}

// Returns at most 1023 characters, as the buffer also holds the terminator; empty without a
// dialog.
std::u16string CEditBox::GetText() {
  if (GetDialogWindow() == nullptr) return {};
  WCHAR buffer[kEditBufferChars] = {};
  GetDlgItemTextW(GetDialogWindow(), GetControlID(), buffer, kEditBufferChars);
  buffer[kEditBufferChars - 1] = 0;
  return buffer;
}

void CEditBox::SetText(const std::u16string& text) {
  if (GetDialogWindow() == nullptr) return;
  SetDlgItemTextW(GetDialogWindow(), GetControlID(), text.c_str());
  if (GetControlWindow() != nullptr) {
    SendMessageW(GetControlWindow(), EM_SETSEL, text.size(), static_cast<LPARAM>(text.size()));
  }
}

bool CEditBox::IsInvalidText(std::u16string&) { return false; }

// Decides whether a refused text is reported. Only a loss of focus can be excused; a check for
// another reason is always reported, except that a null message never is.
bool CEditBox::ShouldShowError(CMsgInfo* msg) {
  if (msg == nullptr) return false;
  if (msg->message != WM_COMMAND || HIWORD(msg->wParam) != EN_KILLFOCUS) return true;
  // busy_ covers the error box itself: opening it takes the focus away and would otherwise report
  // the same text again.
  if (busy_ || applied_ || IsCancelPressed()) return false;
  std::string related;
  GetDataMgr().GetLayoutAttrID(related, "*RelatedCtrlID:", GetName());
  if (!related.empty()) {
    std::u16string library;
    DWORD id = 0;
    if (GetDataMgr().GetLayoutResource(related, "Resource", library, id) &&
        GetFocus() == GetDlgItem(GetDialogWindow(), static_cast<int>(id))) {
      // The focus went to the control that belongs with this one, so the refresh settles what the
      // box shows and no error appears.
      msg->PostRefresh();
      return false;
    }
  }
  return true;
}

// The stored text goes back before the focus does, so the user resumes from a valid value. busy_
// must span all three steps, since each focus change can bring another EN_KILLFOCUS.
void CEditBox::RefuseText() {
  busy_ = true;
  ShowTextError();
  ShowStoredText();
  if (GetControlWindow() != nullptr) SetFocus(GetControlWindow());
  busy_ = false;
}

bool CEditBox::IsCancelPressed() {
  const HWND focus = GetFocus();
  if (focus == nullptr || GetDialogWindow() == nullptr) return false;
  // A cancel item of this dialog counts only while its button is held down, as the data value
  // tells; having the focus is not enough.
  for (int id : kCancelItemIds) {
    if (focus != GetDlgItem(GetDialogWindow(), id)) continue;
    std::string down;
    GetDataMgr().GetValue(std::string("IsDefultCancelBtnDown"), down);
    if (down == "True") {
      // The button re-posts the check when the press ends outside it.
      PostMessageW(focus, WM_APP_EDITCHECK, 0, GetControlID());
      return true;
    }
  }
  // When the box sits on a page, the Cancel button belongs to the parent window, and there the
  // focus alone decides.
  const HWND parent = GetParent(GetDialogWindow());
  return parent != nullptr && focus == GetDlgItem(parent, IDCANCEL);
}

void CEditBox::SubclassEdit() {
  const HWND window = GetControlWindow();
  if (savedProc_ != nullptr || window == nullptr) return;
  // The object pointer must be in place before the procedure is replaced, because EditProc finds
  // its object through it from the first message on.
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  savedProc_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CEditBox::EditProc)));
}

LRESULT CALLBACK CEditBox::EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<CEditBox*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  CMsgInfo msg(message, wParam, lParam, self->GetDialogWindow());
  return self->OnEditMessage(msg);
}

LRESULT CEditBox::OnEditMessage(CMsgInfo& msg) {
  CHotKeyEvent keys(msg, GetDataMgr(), *this, GetControlWindow(), GetDialogWindow());
  // A key the hot-key handler consumes never reaches the edit control's own procedure.
  if (keys.OnKey() != 0) return 0;
  if (savedProc_ == nullptr) return E_FAIL;
  return CallWindowProcW(savedProc_, GetControlWindow(), msg.message, msg.wParam, msg.lParam);
}

// ---- CEditBox_Value -------------------------------------------------------------

CEditBox_Value::CEditBox_Value(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name,
                               int32_t scale)
    : CEditBox(ui, data, dialog, name), scale_(scale != 0 ? scale : 1) {}

// Shown and stored numbers differ by the scale: with 10, a shown 12 is stored as 120. The product
// is not checked here, so callers pass only text that IsInvalidText accepted.
int32_t CEditBox_Value::ToStored(int32_t shown) const { return shown * scale_; }
// Integer division drops the remainder: with scale 10, a stored 125 shows as 12.
int32_t CEditBox_Value::ToDisplay(int32_t stored) const { return stored / scale_; }
void CEditBox_Value::SetValueText(int32_t shown) { SetText(FormatValue(shown)); }
std::u16string CEditBox_Value::FormatValue(int32_t shown) const { return Decimal(shown); }
int32_t CEditBox_Value::GetMinimum() const { return GetDspInfo() != nullptr ? GetDspInfo()->GetMinValue() : 0; }
int32_t CEditBox_Value::GetMaximum() const { return GetDspInfo() != nullptr ? GetDspInfo()->GetMaxValue() : 0; }

void CEditBox_Value::GetValueRange(int32_t& maximum, int32_t& minimum) const {
  maximum = ToDisplay(GetMaximum());
  minimum = ToDisplay(GetMinimum());
}

// True when the text is not a whole number within the stored limits. An accepted text is rewritten
// in plain form, so "007" becomes "7"; a leading plus sign is refused.
bool CEditBox_Value::IsInvalidText(std::u16string& text) {
  if (text.empty()) return true;
  const size_t start = text[0] == u'-' ? 1 : 0;
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return true;
  }
  if (text == u"-") return true;
  if (text == u"-0") {
    text = u"-";
    return true;
  }
  // More digits than any limit has cannot be in range (and would overflow).
  if (text.size() - start > 10) return true;
  // Compared in 64 bits and in stored units, so scaling a large entry cannot wrap round into the
  // range.
  const int64_t stored = static_cast<int64_t>(LeadingInteger(text)) * scale_;
  if (stored > GetMaximum() || stored < GetMinimum()) return true;
  text = Decimal(LeadingInteger(text));
  return false;
}

LRESULT CEditBox_Value::OnKillFocus(CMsgInfo& msg) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr) return 1;
  std::u16string text = GetText();
  if (!IsInvalidText(text)) {
    binding->SetValue(AcceptedValue(text));
    // Shown from the binding and not from the typed text, so the box displays exactly what was
    // stored, without leading zeros.
    SetValueText(ToDisplay(binding->GetValue()));
    if (binding->ApplySelection()) msg.PostRefresh();
  } else if (ShouldShowError(&msg)) {
    RefuseText();
  }
  return 1;
}

void CEditBox_Value::ShowStoredText() {
  if (GetDspInfo() != nullptr) SetValueText(ToDisplay(GetDspInfo()->GetValue()));
}

int32_t CEditBox_Value::AcceptedValue(const std::u16string& text) const { return ToStored(LeadingInteger(text)); }

// Needs a binding, which Validate makes sure of before the call. Unlike OnKillFocus it does not
// ask ShouldShowError, so a bad text is reported even after Apply, and it posts no refresh.
bool CEditBox_Value::CheckAndStore() {
  CDspInfo* binding = GetDspInfo();
  std::u16string text = GetText();
  if (IsInvalidText(text)) {
    RefuseText();
    return false;
  }
  binding->SetValue(AcceptedValue(text));
  binding->ApplySelection();
  return true;
}

bool CEditBox_Value::Validate(CMsgInfo&) {
  // What the user cannot see or change is not theirs to correct.
  if (GetDspInfo() == nullptr || !IsEditable()) return true;
  return CheckAndStore();
}

LRESULT CEditBox_Value::Apply(CMsgInfo&) {
  if (GetDspInfo() != nullptr) SetValueText(ToDisplay(GetDspInfo()->GetValue()));
  applied_ = true;
  return 1;
}

void CEditBox_Value::OnBindingChanged(uint32_t flags, bool selectionChanged) {
  CEditBox::OnBindingChanged(flags, selectionChanged);
  if (GetTitleID() != 0 && GetDialogWindow() != nullptr) {
    SetDlgItemTextW(GetDialogWindow(), GetTitleID(), GetDisplayText().c_str());
  }
  int32_t maximum = 0, minimum = 0;
  GetValueRange(maximum, minimum);
  // Replaces the limit the base class has just set, counting in displayed units. Both ends are
  // measured because a minus sign can make the minimum longer: -100 to 99 needs four characters.
  const size_t longest = std::max(FormatValue(minimum).size(), FormatValue(maximum).size());
  if (GetControlWindow() != nullptr) SendMessageW(GetControlWindow(), EM_LIMITTEXT, longest, 0);
}

// A number binding holds no text, so the base class's version would not show the value.
void CEditBox_Value::OnStateChanged(uint32_t, bool) {
  if (GetDspInfo() != nullptr) SetValueText(ToDisplay(GetDspInfo()->GetValue()));
  Refresh();
}

void CEditBox_Value::UpdateDisplay(uint32_t flags, bool selectionChanged) {
  OnBindingChanged(flags, selectionChanged);
  OnStateChanged(flags, selectionChanged);
}

void CEditBox_Value::ShowRangeError() {
  std::u16string name = RemoveMnemonics(SelectTextVariant(GetFeatureDisplayName()));
  // The bracketed marker has to go first, or removing "%s" would leave "[]" behind: "Zoom [%s]"
  // becomes "Zoom " and, once trailing spaces are cut, "Zoom".
  for (const char16_t* marker : {u"[%s]", u"%s"}) {
    const size_t at = name.find(marker);
    if (at != std::u16string::npos) name.erase(at);
  }
  while (!name.empty() && name.back() == u' ') name.pop_back();
  int32_t maximum = 0, minimum = 0;
  GetValueRange(maximum, minimum);
  std::u16string libraries;
  GetDataMgr().GetResourceDllName("String", libraries);
  CCstMessage_01 message(&GetDataMgr(), libraries, GetDialogWindow());
  message.ShowFor(name, FormatValue(minimum), FormatValue(maximum));
}

// ---- CSpinEditBox ---------------------------------------------------------------

LRESULT CSpinEditBox::OnUpdate(CMsgInfo&) {
  std::u16string text = GetText();
  std::u16string stripped;
  for (char16_t c : text) {
    if (c != u',') stripped += c;
  }
  // The limits are those of the number's text: 1 to the longer limit's length.
  CDspInfo* binding = GetDspInfo();
  const auto length = static_cast<int32_t>(stripped.size());
  const bool fits = binding != nullptr && length >= binding->GetMinLength() && length <= binding->GetMaxLength();
  if (fits) {
    // Group separators are dropped, so a pasted "1,234" becomes "1234". Setting the text raises
    // EN_UPDATE again, but that pass finds no comma and sets nothing.
    if (stripped != text) SetText(stripped);
  } else if (GetControlWindow() != nullptr) {
    SendMessageW(GetControlWindow(), EM_UNDO, 0, 0);
  }
  // Emptied after each change, so that a refused one is undone alone and accepted typing stays.
  if (GetControlWindow() != nullptr) SendMessageW(GetControlWindow(), EM_EMPTYUNDOBUFFER, 0, 0);
  return 1;
}

LRESULT CSpinEditBox::OnDeltaPos(CMsgInfo& msg) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr || !IsControlWindow(GetFocus())) return 0;
  auto* change = reinterpret_cast<NMUPDOWN*>(msg.lParam);
  if (change == nullptr) return 0;
  std::u16string text = GetText();
  // The step starts from what is typed, if that is valid, and otherwise from the held value.
  int32_t value = IsInvalidText(text) ? binding->GetValue() : ToStored(LeadingInteger(text));
  change->iPos = value;
  if (SpinWindow() != nullptr) SendMessageW(SpinWindow(), UDM_SETPOS32, 0, value);
  // Added in 64 bits and then held to the limits: at 99 with a maximum of 99, a step of 1 gives
  // 100 and is cut back to 99.
  int64_t next = static_cast<int64_t>(value) + change->iDelta;
  if (next < binding->GetMinValue()) next = binding->GetMinValue();
  if (next > binding->GetMaxValue()) next = binding->GetMaxValue();
  binding->SetValue(static_cast<int32_t>(next));
  if (binding->ApplySelection()) msg.PostRefresh();
  return 1;
}

}  // namespace Kzpf
