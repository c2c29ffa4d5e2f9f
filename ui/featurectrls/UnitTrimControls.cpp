/*
 * Connects the trim-width and unit controls of the booklet and print-position settings to the
 * stored values. Stored trim widths pass through GetBookletTrimWidth on their way to the display
 * and back, and the texts turn tenths of a millimetre into hundredths of an inch when "Units" is
 * "Inches". The spin edit and the range text get the same kind of binding from InitTrimBinding,
 * which has to be there before the range can be read. RegisterUnitTrimClasses ties the class names
 * to the factories that build these controls and the trimmer dialog.
 */
#include "UnitTrimControls.h"

#include <algorithm>
#include <cstdlib>

#include "CstDialogMessages.h"
#include "ControlNames.h"
#include "CtrCreator.h"
#include "DataMgr.h"
#include "DspCreator.h"
#include "DspSession.h"
#include "MailboxControls.h"
#include "Margins.h"
#include "PaperInfo.h"
#include "PaperQueries.h"
#include "PaperTexts.h"
#include "UICommand.h"

namespace Kzpf {
namespace {

// A failed read gives 0 and sets `ok` to false, so a caller that must tell a real 0 from a failure
// has to look at `ok`.
int32_t TrimReadInt(IDataMgr& data, const char* feature, bool* ok) {
  int value = 0;
  *ok = SUCCEEDED(data.GetValue(std::string(feature), value));
  return *ok ? value : 0;
}

// Converts tenths of a millimetre to hundredths of an inch, rounded to the nearest: 254 gives
// (1000 + 5) / 10 = 100, that is 1.00 inch, and 130 gives (511 + 5) / 10 = 51. The magnitude is
// rounded and the sign put back, so negative values mirror positive ones. The 64-bit steps hold
// the product and the negation of the smallest int32_t.
int32_t TrimHundredthsInch(int32_t v) {
  const int64_t magnitude = (static_cast<int64_t>(v < 0 ? -static_cast<int64_t>(v) : v) * 1000 / 254 + 5) / 10;
  return static_cast<int32_t>(v < 0 ? -magnitude : magnitude);
}

std::u16string TrimDecimal(int64_t v) {
  const std::string text = std::to_string(v);
  return std::u16string(text.begin(), text.end());
}

std::u16string TrimSeparator(IDataMgr& data) {
  std::u16string separator;
  data.GetValue(std::string("DecimalComma"), separator);
  // Without a configured separator a point is used, so the number never runs together with its
  // fraction.
  return separator.empty() ? std::u16string(u".") : separator;
}

std::u16string TrimDisplayName(IDataMgr& data, const std::string& feature) {
  std::u16string name;
  data.GetFeatureDisplayName(feature, name);
  return name;
}

// The long edge of the booklet's standard paper, tenths of a millimetre.
}  // namespace

std::u16string SubstituteNumberedInserts(const std::u16string& text, const std::vector<std::u16string>& inserts,
                                         size_t maxChars) {
  // Goes through the template once and never scans inserted text again, so a percent sign inside
  // an insert stays as it is. "%1%% of %3" with the single insert "5" becomes "5% of ": a number
  // without an insert vanishes. A percent sign before any other character, or at the end, is
  // copied.
  std::u16string out;
  for (size_t i = 0; i < text.size() && out.size() < maxChars; ++i) {
    if (text[i] == u'%' && i + 1 < text.size()) {
      const char16_t next = text[i + 1];
      if (next == u'%') {
        out += u'%';
        ++i;
        continue;
      }
      if (next >= u'1' && next <= u'9') {
        const size_t index = static_cast<size_t>(next - u'1');
        if (index < inserts.size()) out += inserts[index];
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  // The loop checks the length only before each step, so an insert can run past the limit and is
  // cut here.
  if (out.size() > maxChars) out.resize(maxChars);
  return out;
}

// ---- Unit controls ---------------------------------------------------------------

int32_t CCstHandler_UnitRule::GetConstraintLevel(const std::string& feature) {
  // The level of the base handler stands unless the rule applies. The rule reads its own feature_,
  // not the feature asked about, and an unreadable value counts as not applying.
  const int32_t level = CCstHandler_Override::GetConstraintLevel(feature);
  std::string value;
  if (FAILED(data_->GetValue(std::string(feature_), value))) return level;
  // whenEqual_ chooses the sense of the test: true applies level_ when the value matches, false
  // when it differs. level_ then replaces the base level, whichever of the two is higher.
  return (value == value_) == whenEqual_ ? level_ : level;
}

std::unique_ptr<CCstHandler_UnitRule> MakePrintPositionUnitsHandler(IDataMgr& data) {
  // Level 10 applies while PrintPosition is "NotAdjust".
  return std::make_unique<CCstHandler_UnitRule>(data.GetCstHandler(), &data, "PrintPosition", "NotAdjust", true, 10);
}

std::unique_ptr<CCstHandler_UnitRule> MakeBookletFinishingUnitsHandler(IDataMgr& data) {
  // The test is inverted here: level 9 applies for each page layout except "Booklet".
  return std::make_unique<CCstHandler_UnitRule>(data.GetCstHandler(), &data, "PageLayout", "Booklet", false, 9);
}

std::unique_ptr<CCstHandler_UnitRule> MakeBookletFinishingUnitsTextHandler(IDataMgr& data) {
  // Level 9 applies while CenterMargin is "Off".
  return std::make_unique<CCstHandler_UnitRule>(data.GetCstHandler(), &data, "CenterMargin", "Off", true, 9);
}

bool CButton_PrintPosition_Default::ExecuteDefault() {
  auto* session = dynamic_cast<CDspSession*>(&GetUIInfo());
  // The command needs a full session; a control living in another kind of UI info falls back to
  // the ordinary default action.
  if (session == nullptr) return CButton::ExecuteDefault();
  CUICmd_Default_PrintPosition command(GetDataMgr(), *session, GetOwnerName());
  return command.Execute() != 0;
}

// ---- Trim width ------------------------------------------------------------------

bool CDspInfo_TrimWidth::SyncSelection() {
  int stored = 0;
  if (FAILED(GetDataMgr().GetValue(GetFeatureName(), stored))) return false;
  const int32_t shown = GetBookletTrimWidth(stored, GetDataMgr());
  // Returning false for an equal value tells the caller that nothing changed; true is returned
  // only after the shown value was replaced.
  if (shown == GetValue()) return false;
  SetValue(shown);
  return true;
}

bool CDspInfo_TrimWidth::ApplySelection() {
  int stored = 0;
  if (FAILED(GetDataMgr().GetValue(GetFeatureName(), stored))) return false;
  // Compares in shown units first, so a value that already displays as the current one is not
  // written. The write uses the same conversion as the read, which therefore has to be its own
  // inverse.
  if (GetBookletTrimWidth(stored, GetDataMgr()) == GetValue()) return false;
  return SUCCEEDED(GetDataMgr().SetValue(GetFeatureName(), static_cast<int>(GetBookletTrimWidth(GetValue(), GetDataMgr()))));
}

int32_t CDspInfo_TrimWidth::GetMaxValue() const {
  // The ends are swapped on purpose: the shown width falls as the stored one rises, so the largest
  // shown value comes from the base minimum and the smallest from the base maximum.
  return GetBookletTrimWidth(CDspInfo_Value::GetMinValue(), GetDataMgr());
}

int32_t CDspInfo_TrimWidth::GetMinValue() const {
  return GetBookletTrimWidth(CDspInfo_Value::GetMaxValue(), GetDataMgr());
}

LRESULT CCheckBox_TrimWidth::OnCommand(CMsgInfo& msg) {
  IDataMgr& data = GetDataMgr();
  CDspInfo* binding = GetDspInfo();
  const bool checked = GetDialogWindow() != nullptr && IsDlgButtonChecked(GetDialogWindow(), GetControlID()) == BST_CHECKED;
  if (binding != nullptr) {
    const int option = GetOptionIndex(checked);
    // SelectItem is given a position among the visible options, so the option index is first
    // reduced to the number of visible options before it.
    if (option != kNoSelection) binding->SelectItem(GetDialogWindow(), binding->CountVisibleBefore(option));
  }
  msg.PostRefresh();
  // The output paper is touched only when trimming was just switched on; the selection above has
  // been applied in both cases.
  if (!checked) return 1;
  std::string language;
  if (FAILED(data.GetValue(std::string("PDLKind"), language))) return 0;
  if (language == "PS") return 1;
  std::string paper;
  if (FAILED(data.GetValue(std::string("PaperSize"), paper))) return 0;
  // For these paper sizes, and for "PS" above, the output paper stays as it is. With another size,
  // "A6" for example, it becomes "Tabloid" in a letter-size locale and "A3" elsewhere.
  for (const char* folded : {"A3", "A4", "A5", "B4", "B5", "Statement", "Letter", "Tabloid"}) {
    if (paper == folded) return 1;
  }
  data.SetValue(std::string("BookletOutputPaperSize"), std::string(IsLetterSizeLocale() ? "Tabloid" : "A3"));
  return 1;
}

namespace {

// The one binding routine of the spin edit and the range text.
bool InitTrimBinding(CCtrlBase& control) {
  // An existing binding is kept, so calling Init again does not discard the value it holds.
  if (control.HasDspInfo()) return true;
  control.SetDspInfo(std::make_unique<CDspInfo_TrimWidth>(control.GetDataMgr(), nullptr));
  // Must follow SetDspInfo so that the feature is bound to the new info; availability is asked
  // only after that. An unavailable control is refreshed once to show its state and reports false.
  control.RebindFeature();
  if (!control.IsAvailable()) {
    control.Refresh();
    return false;
  }
  return true;
}

}  // namespace

bool CSpinEditBox_TrimWidth::Init(CToolTip*) { return InitTrimBinding(*this); }

void CSpinEditBox_TrimWidth::ShowRangeError() {
  // The display text is a template, so the name is what stands before the first "%s" or line
  // break, without trailing spaces: "Width %s mm" gives "Width".
  std::u16string name = GetDisplayText();
  for (const char16_t* cut : {u"%s", u"\n"}) {
    const size_t at = name.find(cut);
    if (at != std::u16string::npos) name.erase(at);
  }
  while (!name.empty() && name.back() == u' ') name.pop_back();
  int32_t maximum = 0, minimum = 0;
  // GetValueRange takes the maximum first, while the message takes the minimum first. Both are
  // plain integers, so a mix-up would compile.
  GetValueRange(maximum, minimum);
  CCstMessage_01 message(&GetDataMgr(), StringDlls(GetDataMgr()), GetDialogWindow());
  message.ShowFor(name, FormatValue(minimum), FormatValue(maximum));
}

std::u16string FormatTrimValue(IDataMgr& data, int32_t value) {
  // Expects a value already in the unit shown, hundredths of an inch or tenths of a millimetre,
  // and drops its sign. With a point as separator 205 becomes "2.05" in inches, where the 5 is
  // padded to "05", and "20.5" in millimetres.
  const int64_t v = std::llabs(static_cast<int64_t>(value));
  const bool inches = ReadValue(data, "Units") == "Inches";
  std::u16string fraction = TrimDecimal(inches ? v % 100 : v % 10);
  if (inches && fraction.size() < 2) fraction.insert(0, 1, u'0');
  return TrimDecimal(inches ? v / 100 : v / 10) + TrimSeparator(data) + fraction;
}

bool CStaticText_DisplayTrimWidth::Init(CToolTip*) { return InitTrimBinding(*this); }

LRESULT CStaticText_DisplayTrimWidth::Update(CMsgInfo& msg) {
  CStaticText::Update(msg);
  IDataMgr& data = GetDataMgr();
  CDspInfo* binding = GetDspInfo();
  if (binding == nullptr) return 1;
  int32_t minimum = binding->GetMinValue(), maximum = binding->GetMaxValue();
  const bool inches = ReadValue(data, "Units") == "Inches";
  // The limits come in tenths of a millimetre and FormatTrimValue does not convert, so it has to
  // be done here.
  if (inches) minimum = TrimHundredthsInch(minimum), maximum = TrimHundredthsInch(maximum);
  const std::u16string unit = TrimDisplayName(data, inches ? "Units_Inches" : "Units_Millimeter");
  // The template is the model's text: its three "%s" take the typed
  // inserts, never a format's arguments.
  text_ = SubstituteInserts(TrimDisplayName(data, "InputRange"),
                            {FormatTrimValue(data, minimum), FormatTrimValue(data, maximum), unit}, 127);
  if (GetControlWindow() != nullptr) SetWindowTextW(GetControlWindow(), text_.c_str());
  Refresh();
  return 1;
}

LRESULT CStaticText_TrimmingSize::Update(CMsgInfo& msg) {
  CStaticText::Update(msg);
  IDataMgr& data = GetDataMgr();
  const bool inches = ReadValue(data, "Units") == "Inches";
  bool ok = false;
  // A failed read leaves 0, which is then shown like any other width.
  int32_t value = TrimReadInt(data, "TrimWidth", &ok);
  if (inches) value = TrimHundredthsInch(value);
  const std::u16string number = FormatDecimalText(value, inches ? 100 : 10, inches ? 2 : 1, TrimSeparator(data), true);
  const std::u16string text =
      SubstituteNumberedInserts(TrimDisplayName(data, GetFeatureName()), {number, inches ? u"\"" : u"mm"}, 255);
  if (GetControlWindow() != nullptr) SetWindowTextW(GetControlWindow(), text.c_str());
  Refresh();
  return 1;
}

INT_PTR CDlgTrimmerSquareFold::OnOK(CMsgInfo& msg) {
  IDataMgr& data = *GetDataMgr();
  // Returning without EndDialog keeps the dialog open, both for input that fails validation and
  // for a trim setting that cannot be read.
  if (!Validate(msg)) return 0;
  std::string trim;
  if (FAILED(data.GetValue(std::string("BookletTrim"), trim))) return 0;
  int32_t edge = 0;
  // The long edge is stored only with trimming on and a known standard paper; otherwise the
  // earlier value stays. This happens before EndDialog, so the value is there when the caller gets
  // IDOK.
  if (trim == "On" && StandardPaperLongEdge(data, edge)) {
    data.SetValue(std::string("TrimWidthLongEdgeSize"), static_cast<int>(edge));
  }
  return EndDialog(GetHwnd(), IDOK);
}

// ---- Registration ----------------------------------------------------------------

namespace {

// The factories differ in the constructor arguments they pass on, so each class is registered with
// the one that fits its constructor.
template <typename T>
std::unique_ptr<CCtrlBase> MakeUnitPlain(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name);
}

template <typename T>
std::unique_ptr<CCtrlBase> MakeUnitRadio(const ControlClassArgs& a) {
  // A negative text kind means the layout gave none. Radio buttons then use the colon kind, texts
  // and check boxes the plain one.
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.params.textKind >= 0 ? a.params.textKind : kTextKindColon);
}

template <typename T>
std::unique_ptr<CCtrlBase> MakeUnitText(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.displayName,
                             a.params.textKind >= 0 ? a.params.textKind : kTextKindNone);
}

template <typename T>
std::unique_ptr<CCtrlBase> MakeUnitCheck(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.params.textKind >= 0 ? a.params.textKind : kTextKindNone);
}

template <typename T>
std::unique_ptr<CCtrlBase> MakeUnitButton(const ControlClassArgs& a) {
  return std::make_unique<T>(a.ui, a.data, a.dialog, a.name, a.displayName);
}

std::unique_ptr<CDspDlg> MakeTrimmerDialog(CDspSession& session, IDataMgr& data, bool mayChange, const std::string& name) {
  return std::make_unique<CDlgTrimmerSquareFold>(&session, &data, name, mayChange);
}

}  // namespace

// Has to run before a layout that uses one of these class names, or the trimmer dialog's name, is
// built, since the names are tied to their factories here.
void RegisterUnitTrimClasses() {
  RegisterControlClass("CRadioButtons_PrintPositionUnits", MakeUnitRadio<CRadioButtons_PrintPositionUnits>);
  RegisterControlClass("CStaticText_PrintPositionUnits", MakeUnitText<CStaticText_PrintPositionUnits>);
  RegisterControlClass("CRadioButtons_BookletFinishingUnits", MakeUnitRadio<CRadioButtons_BookletFinishingUnits>);
  RegisterControlClass("CStaticText_BookletFinishingUnits", MakeUnitText<CStaticText_BookletFinishingUnits>);
  RegisterControlClass("CButton_PrintPosition_Default", MakeUnitButton<CButton_PrintPosition_Default>);
  RegisterControlClass("CCheckBox_TrimWidth", MakeUnitCheck<CCheckBox_TrimWidth>);
  RegisterControlClass("CSpinEditBox_TrimWidth", MakeUnitPlain<CSpinEditBox_TrimWidth>);
  RegisterControlClass("CStaticText_DisplayTrimWidth", MakeUnitPlain<CStaticText_DisplayTrimWidth>);
  RegisterControlClass("CStaticText_TrimmingSize", MakeUnitPlain<CStaticText_TrimmingSize>);
  RegisterDialogClass("DLG_D059_TrimmerSquareFold", MakeTrimmerDialog);
}

}  // namespace Kzpf
