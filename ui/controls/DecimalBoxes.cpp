// Decimal edit and spin boxes, and the text boxes that name the character
// rule a refused text broke.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Controls.h"
#include "CstDialogMessages.h"
#include "DataMgr.h"
#include "JclText.h"
#include "KzText.h"
#include "ValueConversions.h"
#include "win/commctrl.h"

namespace Kzpf {
namespace {

int64_t Pow10(int n) {
  int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// The number of decimal digits of a scale (10 -> 1, 100 -> 2).
int DigitsOfScale(int32_t scale) {
  // A scale below 10 gives 0: such a value has no fractional digits.
  int n = 0;
  for (int64_t s = scale; s >= 10; s /= 10) ++n;
  return n;
}

int64_t WithSign(int64_t magnitude, int64_t of) { return of < 0 ? -magnitude : magnitude; }

}  // namespace

// ---- Decimal texts --------------------------------------------------------------

bool ParseDecimalText(const std::u16string& text, int32_t& value, int32_t scale, int digits,
                      const std::u16string& separator, bool allowMoreDigits) {
  // Without a separator the text is a whole number: "12" at scale 10 gives 120. `value` is written
  // only when the function returns true.
  const size_t at = separator.empty() ? std::u16string::npos : text.find(separator);
  if (at == std::u16string::npos) {
    value = static_cast<int32_t>(static_cast<int64_t>(LeadingInteger(text)) * scale);
    return true;
  }
  std::u16string fraction = text.substr(at + separator.size());
  if (!allowMoreDigits && static_cast<int>(fraction.size()) > digits) return false;
  if (at == 0) return false;
  // A second separator anywhere after the first.
  if (fraction.find_first_of(separator) != std::u16string::npos) return false;
  const int n = DigitsOfScale(scale);
  // Padded or cut to the scale's digits, so the fraction counts in units of the scale: "1.5" at
  // scale 100 has the fraction "50" and gives 1 * 100 + 50 = 150.
  fraction.resize(static_cast<size_t>(n), u'0');
  const int64_t whole = std::llabs(LeadingInteger(text.substr(0, at)));
  const int64_t magnitude = whole * scale + LeadingInteger(fraction);
  // The sign comes from the text, since the whole part of "-0.5" is 0 and cannot carry it: at
  // scale 10 this gives -5.
  value = static_cast<int32_t>(text[0] == u'-' ? -magnitude : magnitude);
  return true;
}

std::u16string FormatDecimalText(int32_t value, int32_t scale, int digits, const std::u16string& separator,
                                 bool omitZeroFraction) {
  if (scale == 0) scale = 1;
  if (digits <= 0) return Utf8ToWide(std::to_string(value / scale));
  digits = std::min(digits, 3);
  const int64_t magnitude = std::llabs(static_cast<int64_t>(value));
  const int64_t whole = magnitude / scale;
  // One step of the last shown digit, at least 1 so that the next division is never by zero. 1234
  // at scale 100 with one digit: unit 10, fraction 34 / 10 = 3, giving "12.3". The rest is cut
  // off, not rounded.
  const int64_t unit = std::max<int64_t>(1, scale / Pow10(digits));
  const int64_t fraction = (magnitude % scale) / unit;
  std::string text = std::to_string(whole);
  if (fraction != 0 || !omitZeroFraction) {
    std::string part = std::to_string(fraction);
    if (static_cast<int>(part.size()) < digits) part.insert(0, static_cast<size_t>(digits) - part.size(), '0');
    text += "." + part;
  }
  if (value < 0) text.insert(text.begin(), '-');
  std::u16string out = Utf8ToWide(text);
  const size_t dot = out.find(u'.');
  if (dot != std::u16string::npos) out.replace(dot, 1, separator);
  return out;
}

// Fills each "%s" with the next insert and turns "%%" into "%". A "%s" beyond the last insert
// vanishes, and inserted text is not scanned again. `maxChars` leaves room for a terminating null:
// 128 lets 127 characters through, 0 sets no limit.
std::u16string SubstituteInserts(const std::u16string& text, const std::vector<std::u16string>& inserts,
                                 size_t maxChars) {
  std::u16string out;
  size_t next = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'%' && i + 1 < text.size() && text[i + 1] == u's') {
      if (next < inserts.size()) out += inserts[next++];
      ++i;
    } else if (text[i] == u'%' && i + 1 < text.size() && text[i + 1] == u'%') {
      out += u'%';
      ++i;
    } else {
      out += text[i];
    }
  }
  if (maxChars > 0 && out.size() >= maxChars) out.resize(maxChars - 1);
  return out;
}

// ---- CEditBox_Decimal -----------------------------------------------------------

CEditBox_Decimal::CEditBox_Decimal(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name,
                                   int fractionDigits, int32_t scale, bool convertUnits)
    : CEditBox_Value(ui, data, dialog, name, scale), fractionDigits_(fractionDigits), convertUnits_(convertUnits) {
  data.GetValue(std::string("DecimalComma"), separator_);
  // An empty separator would make ParseDecimalText read "1.5" as a whole number and
  // FormatDecimalText run the digits together.
  if (separator_.empty()) separator_ = u".";
}

// 1 is inches and 2 points; any other value counts as millimetres, as the unit names in
// GetDisplayText show.
int CEditBox_Decimal::ShownUnit() const { return const_cast<CEditBox_Decimal*>(this)->GetUnit(); }

// Has to move together with GetUnitScale: a field with one digit at scale 10 in millimetres has
// two digits at scale 100 in inches and none at scale 1 in points.
int CEditBox_Decimal::GetDecimalDigits() const {
  int digits = fractionDigits_;
  if (convertUnits_ && ShownUnit() == 1) ++digits;
  if (convertUnits_ && ShownUnit() == 2) --digits;
  return std::clamp(digits, 0, 3);
}

int32_t CEditBox_Decimal::GetUnitScale() const {
  int32_t scale = GetScale();
  if (convertUnits_ && ShownUnit() == 1) scale *= 10;
  if (convertUnits_ && ShownUnit() == 2) scale = std::max<int32_t>(1, scale / 10);
  return scale;
}

// Shown value to stored tenths of a millimetre, rounded on the magnitude so that both signs behave
// alike. One inch at scale 100: 100 * 254 / 10 + 5 = 2545, and / 10 gives 254.
int32_t CEditBox_Decimal::ToStored(int32_t v) const {
  if (!convertUnits_) return v;
  const int64_t a = std::llabs(static_cast<int64_t>(v));
  switch (ShownUnit()) {
    case 1: return static_cast<int32_t>(WithSign((a * 254 / 10 + 5) / 10, v));
    case 2: return static_cast<int32_t>(WithSign((a * 1000 / 72 * 254 / 100 + 5) / 10, v));
    default: return v;
  }
}

// The reverse of ToStored, but not exact: 2100 (210.0 mm) shows as 827 (8.27 inches), and
// ToStored(827) gives 2101.
int32_t CEditBox_Decimal::ToDisplay(int32_t v) const {
  if (!convertUnits_) return v;
  const int64_t a = std::llabs(static_cast<int64_t>(v));
  switch (ShownUnit()) {
    case 1: return static_cast<int32_t>(WithSign((a * 1000 / 254 + 5) / 10, v));
    case 2: return static_cast<int32_t>(WithSign((a * 720 / 254 + 5) / 10, v));  // tenths of a mm in points
    default: return v;
  }
}

void CEditBox_Decimal::GetValueRange(int32_t& maximum, int32_t& minimum) const {
  maximum = ToDisplay(GetMaximum());
  minimum = ToDisplay(GetMinimum());
}

std::u16string CEditBox_Decimal::FormatValue(int32_t shown) const {
  return FormatDecimalText(shown, GetUnitScale(), GetDecimalDigits(), separator_, false);
}

// Limits `v`, then adds half a step of the last shown digit, so that the cut in FormatDecimalText
// rounds: at scale 100 with one digit, 1236 + 5 = 1241 shows as "12.4". Where the half would pass
// a limit it is left out.
int32_t CEditBox_Decimal::RoundToDigits(int32_t v, int32_t maximum, int32_t minimum, int32_t scale, int digits) {
  v = std::min(std::max(v, minimum), maximum);
  const int n = DigitsOfScale(scale);
  if (v == 0 || digits >= n) return v;
  const int64_t half = 5 * Pow10(n - digits - 1);
  if (v > 0 && v + half <= maximum) return static_cast<int32_t>(v + half);
  if (v < 0 && v - half >= minimum) return static_cast<int32_t>(v - half);
  return v;
}

void CEditBox_Decimal::SetValueText(int32_t shown) {
  int32_t maximum = 0, minimum = 0;
  GetValueRange(maximum, minimum);
  SetText(FormatValue(convertUnits_ ? RoundToDigits(shown, maximum, minimum, GetUnitScale(), GetDecimalDigits())
                                    : shown));
}

// A valid text also sets `current_`, in the shown unit; a refused one leaves the earlier value
// there.
bool CEditBox_Decimal::IsInvalidText(std::u16string& text) {
  if (text.empty()) return true;
  const std::string bytes = WideToUtf8(text);
  const std::string separator = WideToUtf8(separator_);
  for (size_t i = bytes[0] == '-' ? 1 : 0; i < bytes.size(); ++i) {
    if ((bytes[i] < '0' || bytes[i] > '9') && separator.find(bytes[i]) == std::string::npos) return true;
  }
  if (text == u"-") return true;
  int32_t value = 0;
  if (!ParseDecimalText(text, value, GetUnitScale(), GetDecimalDigits(), separator_, false)) return true;
  int32_t maximum = 0, minimum = 0;
  GetValueRange(maximum, minimum);
  if (value > maximum || value < minimum) return true;
  current_ = value;
  return false;
}

LRESULT CEditBox_Decimal::OnKillFocus(CMsgInfo& msg) {
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr) return 1;
  std::u16string text = GetText();
  if (!IsInvalidText(text)) {
    // AcceptedValue ignores its argument and reads `current_`, so it depends on the IsInvalidText
    // call just above.
    binding->SetValue(AcceptedValue(text));
    if (binding->ApplySelection()) msg.PostRefresh();
  } else if (ShouldShowError(&msg)) {
    RefuseText();
  }
  return 1;
}

void CEditBox_Decimal::ShowStoredText() {
  // The stored value as it is, not rounded to the digits shown.
  if (GetDspInfo() != nullptr) SetText(FormatValue(ToDisplay(GetDspInfo()->GetValue())));
}

// Conversion can leave the stored range: with a maximum of 2100, the shown maximum 827 passes the
// check in inches and converts to 2101, which is brought back to 2100 here.
int32_t CEditBox_Decimal::AcceptedValue(const std::u16string&) const {
  return std::min(std::max(ToStored(current_), GetMinimum()), GetMaximum());
}

void CEditBox_Decimal::OnStateChanged(uint32_t, bool) {
  if (GetDspInfo() != nullptr) current_ = ToDisplay(GetDspInfo()->GetValue());
  SetValueText(current_);
  Refresh();
}

// A text with "%s" gets a range hint in its place: minimum, maximum and unit fill the "InputRange"
// text in that order. Other texts pass unchanged.
std::u16string CEditBox_Decimal::GetDisplayText() {
  std::u16string text = CEditBox_Value::GetDisplayText();
  const size_t at = text.find(u"%s");
  if (at == std::u16string::npos) return text;
  std::u16string format;
  GetDataMgr().GetFeatureDisplayName(std::string("InputRange"), format);
  std::u16string unit;
  const char* unitFeature = ShownUnit() == 1 ? "Units_Inches" : ShownUnit() == 2 ? "Units_Points" : "Units_Millimeter";
  GetDataMgr().GetFeatureDisplayName(std::string(unitFeature), unit);
  int32_t maximum = 0, minimum = 0;
  GetValueRange(maximum, minimum);
  // The texts come from the model's data: the placeholders are filled in,
  // never read as a format.
  const std::u16string hint = SubstituteInserts(format, {FormatValue(minimum), FormatValue(maximum), unit}, 128);
  return SubstituteInserts(text, {hint}, 256);
}

// ---- CSpinEditBox_Decimal -------------------------------------------------------

int32_t CSpinEditBox_Decimal::NextValue(CMsgInfo& msg) {
  std::u16string text = GetText();
  // Called for its side effect: a valid typed text becomes the value to step from, while a refused
  // one leaves the last good value.
  IsInvalidText(text);
  const auto* change = reinterpret_cast<const NMUPDOWN*>(msg.lParam);
  // One unit of the last shown digit: scale 100 with two digits steps by 1, with one digit by 10.
  const int64_t step = GetUnitScale() / std::max<int64_t>(1, Pow10(GetDecimalDigits()));
  int64_t next = CurrentValue() + step * (change != nullptr ? change->iDelta : 0);
  int32_t maximum = 0, minimum = 0;
  GetValueRange(maximum, minimum);
  if (next > maximum) next = maximum;
  if (next < minimum) next = minimum;
  return static_cast<int32_t>(next);
}

LRESULT CSpinEditBox_Decimal::OnDeltaPos(CMsgInfo& msg) {
  CDspInfo* binding = GetDspInfo();
  // Without the focus in the control nothing is stored, and 0 reports the notification as
  // unhandled.
  if (binding == nullptr || !IsControlWindow(GetFocus())) return 0;
  SetCurrentValue(NextValue(msg));
  binding->SetValue(ToStored(CurrentValue()));
  binding->ApplySelection();
  msg.PostRefresh();
  return 1;
}


// ---- Single- and multi-byte text boxes ------------------------------------------

LRESULT CEditBoxSBCS::InitControl(CMsgInfo& msg) {
  applied_ = false;
  const LRESULT result = Update(msg);
  GetDataMgr().GetValue(GetFeatureName(), previous_);
  return result;
}

bool CEditBoxSBCS::CheckText(const std::u16string& text) {
  return Checker() == nullptr || Checker()->CheckString(text, SingleByteOnly());
}

LRESULT CEditBoxSBCS::OnKillFocus(CMsgInfo& msg) {
  CDspInfo* binding = GetDspInfo();
  // Unlike in the decimal box, nothing is stored when ShouldShowError says no, even if the text is
  // valid.
  if (binding == nullptr || !ShouldShowError(&msg)) return 1;
  const std::u16string text = GetText();
  if (IsLengthValid(text)) {
    previous_ = text;
    binding->SetText(text);
    binding->ApplySelection();
    msg.PostRefresh();
  } else {
    RefuseText();
  }
  return 1;
}

bool CEditBoxSBCS::Validate(CMsgInfo&) {
  // What the user cannot see or change is not theirs to correct.
  if (GetDspInfo() == nullptr || !IsEditable()) return true;
  const std::u16string text = GetText();
  if (IsLengthValid(text)) return true;
  RefuseText();
  return false;
}

void CEditBoxSBCS::ShowTextError() {
  std::u16string libraries;
  GetDataMgr().GetResourceDllName("String", libraries);
  CCstMessage_54 message(&GetDataMgr(), libraries, GetDialogWindow());
  message.feature = GetFeatureName();
  message.Show();
}

void CEditBoxMBCS::ShowTextError() {
  std::u16string libraries;
  GetDataMgr().GetResourceDllName("String", libraries);
  CCstMessage_24 message(&GetDataMgr(), libraries, GetDialogWindow());
  message.feature = GetFeatureName();
  message.Show();
}

// The limit counts bytes in the device's code page, not UTF-16 units, so a two-byte character uses
// up two. Without a binding the text comes back uncut.
std::u16string CEditBoxMBCS::TruncateToMaxBytes(const std::u16string& text) const {
  std::u16string cut = text;
  if (GetDspInfo() != nullptr) {
    // A negative maximum becomes 0 first; cast directly to DWORD it would turn into a huge limit.
    TruncateToByteLength(&cut, GetDxdCodePage(GetDataMgr().GetDeviceModelMgr()),
                         static_cast<DWORD>(std::max(0, GetDspInfo()->GetMaxLength())));
  }
  return cut;
}

}  // namespace Kzpf
