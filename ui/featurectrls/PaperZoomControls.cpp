/*
 * Builds the zoom line shown beside the paper size list, puts the custom paper size into that
 * list, and keeps the application zoom percentage in step with its check box. The zoom line is
 * composed from a set of callbacks that SourceOf wraps around the data manager, so the composing
 * code never touches the manager itself. Its control keeps the finished text, because the tooltip
 * later points into the same string. The check box and the edit share the "AppZoomValue" setting:
 * ticking writes 100, while the edit may replace it with a computed fit whenever it updates.
 */
#include "PaperZoomControls.h"

#include <string>
#include <vector>

#include "CstRecords.h"
#include "DataMgr.h"
#include "MailboxControls.h"
#include "PaperInfo.h"
#include "qvplat/text.h"

namespace Kzpf {
namespace {

constexpr UINT kOutputPaperJoin = 13500;
constexpr UINT kNoZoomForLayout = 13501;
constexpr UINT kKovaPercent = 13502;
// The percentage box of the job options' zoom ("EDT_T020_SpecifyZoomValue").
constexpr int kZoomValueItem = 28317;
// The longest text the list's rows and the zoom line hold.
constexpr size_t kMaxEntryChars = 255;

// Widens each char to one UTF-16 unit, which is right only for 7-bit text; the callers here pass
// nothing but the digits and sign of std::to_string.
std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A paper's name without its bracketed dimensions: cut before the first
// "(", trailing blanks removed.
std::u16string ShortPaperName(std::u16string name) {
  // "A4 (210 x 297 mm)" is cut to "A4 " and then to "A4". A name without a bracket only loses its
  // trailing blanks.
  const size_t open = name.find(u'(');
  if (open != std::u16string::npos) name.resize(open);
  while (!name.empty() && name.back() == u' ') name.pop_back();
  return name;
}

// A feature that cannot be read counts as not set, so a failed read of both features leaves the
// zoom shown.
bool NoZoomForLayout(const ZoomInfoSource& source) {
  std::string pages, layout;
  const bool nUp = source.read("MultipleUp", pages) && pages != "None";
  return nUp || (source.read("PageLayout", layout) && layout == "Booklet");
}

// With "FitToNewPage" off, or not readable, the paper is fitted onto itself; with it on, onto the
// output paper. A fit of 70 becomes "70%". The line stays empty when a paper it needs cannot be
// read.
std::u16string GeneralZoomInfo(const ZoomInfoSource& source) {
  if (NoZoomForLayout(source)) return source.text(kNoZoomForLayout);
  std::string paper, fit, target;
  if (!source.read("PaperSize", paper)) return {};
  const bool toNewPage = source.read("FitToNewPage", fit) && fit == "On";
  if (!source.read(toNewPage ? "OutputPaperSize" : "PaperSize", target)) return {};
  return Ascii(std::to_string(source.fitPercent(paper, target))) + u"%";
}

// The line grows from left to right: paper name, then the output paper if it differs, then either
// the no-zoom text or the percentage. Both papers must be readable, or nothing is shown at all.
std::u16string KovaZoomInfo(const ZoomInfoSource& source) {
  std::string paper, output;
  if (!source.read("PaperSize", paper) || !source.read("OutputPaperSize", output)) return {};
  std::u16string text = ShortPaperName(source.optionName("PaperSize", paper));
  if (output != "SameAsPaperSize") {
    text += source.text(kOutputPaperJoin) + ShortPaperName(source.optionName("OutputPaperSize", output));
  }
  // Tested only after the names are joined, so an n-up or booklet job still shows its papers here,
  // unlike in GeneralZoomInfo.
  if (NoZoomForLayout(source)) return text + source.text(kNoZoomForLayout);
  std::string zoom, value;
  int32_t percent = 0;
  if (source.read("ApplicationZoom", zoom) && zoom == "On") {
    // A zoom set by hand but not readable leaves the names alone rather than showing a made-up
    // percentage.
    if (!source.read("SpecifyZoomValue", value)) return text;
    percent = std::atoi(value.c_str());
  } else {
    percent = source.fitPercent(paper, output);
  }
  // The text's "%s" takes the number; the text itself is never a format.
  return text + SubstituteInserts(source.text(kKovaPercent), {Ascii(std::to_string(percent))}, kMaxEntryChars);
}

// The callbacks hold `data` by reference, so the result must not outlive the data manager. A
// failed text lookup yields an empty string and a failed read yields false, which is what the
// composing functions test for.
ZoomInfoSource SourceOf(IDataMgr& data) {
  ZoomInfoSource source;
  source.read = [&data](const char* feature, std::string& value) {
    return SUCCEEDED(data.GetValue(std::string(feature), value));
  };
  source.optionName = [&data](const char* feature, const std::string& option) {
    std::u16string name;
    if (!data.GetOptionDisplayName(std::string(feature), option, name)) name.clear();
    return name;
  };
  source.text = [&data](UINT id) {
    std::u16string text;
    if (!data.LoadString(id, text)) text.clear();
    return text;
  };
  source.fitPercent = [&data](const std::string& paper, const std::string& target) {
    return ComputeFitScalePercent(data.GetDeviceModelMgr(), paper, target);
  };
  return source;
}

}  // namespace

// ---- Paper size ---------------------------------------------------------------------

std::u16string PaperSizeEntryText(const std::u16string& text, int32_t widthTenths, int32_t lengthTenths) {
  // Width comes first, length second: 2159 and 2794 tenths fill the two places with "215" and
  // "279".
  return SubstituteInserts(text, {Ascii(std::to_string(widthTenths / 10)), Ascii(std::to_string(lengthTenths / 10))},
                           kMaxEntryChars);
}

// The text is built anew at each call from the stored width and length, so it follows a change
// made in the custom size dialog. A dimension that cannot be read is shown as 0.
std::u16string CDspInfo_PaperSize::GetOptionDisplayName(int index) const {
  const std::u16string text = CDspInfo_Select::GetOptionDisplayName(index);
  if (GetOptionName(index) != "SpecifySize") return text;
  int width = 0, length = 0;
  if (FAILED(GetDataMgr().GetValue(std::string("CustomPageWidth"), width))) width = 0;
  if (FAILED(GetDataMgr().GetValue(std::string("CustomPageLength"), length))) length = 0;
  customText_ = PaperSizeEntryText(text, width, length);
  return customText_;
}

bool CComboBox_PaperSize::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  // This control's own binding is set here in place of the base class's Init, since the custom
  // size text comes from CDspInfo_PaperSize. The test above keeps a second call from replacing it.
  SetDspInfo(std::make_unique<CDspInfo_PaperSize>(GetDataMgr(), nullptr));
  SetToolTip(toolTip);
  if (!IsAvailable()) {
    Refresh();
    return false;
  }
  return true;
}

LRESULT CComboBox_PaperSize::OnSelChange(CMsgInfo& msg) {
  CDspInfo* binding = GetDspInfo();
  if (binding != nullptr && GetControlWindow() != nullptr) {
    // The list box position counts only the rows on show, so it must be mapped to an option index
    // before the option's name can be asked for.
    const int position = static_cast<int>(SendMessageW(GetControlWindow(), CB_GETCURSEL, 0, 0));
    const int option = binding->VisibleIndexToIndex(position);
    if (binding->GetOptionName(option) == "SpecifySize") {
      CWhyCstInfo why;
      // The custom size is set in its own dialog: the choice opens it
      // instead of changing the setting.
      if (GetDataMgr().CheckChange(nullptr, 0, "PaperSize", "SpecifySize", why) && why.GetKind() <= 3) {
        // The custom entry is selected before its action runs, and the return skips the base
        // class, which would handle the choice as an ordinary change. If the check refuses the
        // option or reports a kind above 3, the base class does get it.
        binding->SetSelectedIndex(option);
        RunItemAction(option);
        msg.PostRefresh();
        return 1;
      }
    }
  }
  return CComboBox::OnSelChange(msg);
}

// ---- Zoom information ---------------------------------------------------------------

std::u16string ComposeZoomInfo(const std::string& language, const ZoomInfoSource& source) {
  // Every keyword but "KOVA", an empty one included, takes the general line.
  return language == "KOVA" ? KovaZoomInfo(source) : GeneralZoomInfo(source);
}

LRESULT CStaticText_ZoomInfo_AdvancePaperSelection::Update(CMsgInfo&) {
  GetChangeFlags();
  // Kept in the member rather than in a local, because GetToolTipText hands out a pointer into it.
  text_ = ComposeZoomInfo(ReadValue(GetDataMgr(), "PDLKind"), SourceOf(GetDataMgr()));
  if (GetDialogWindow() != nullptr) SetDlgItemTextW(GetDialogWindow(), GetControlID(), text_.c_str());
  Refresh();
  return 1;
}

LRESULT CStaticText_ZoomInfo_AdvancePaperSelection::GetToolTipText(CMsgInfo& msg) {
  auto* info = reinterpret_cast<NMTTDISPINFOW*>(msg.lParam);
  if (info == nullptr) return 0;
  // The tooltip gets the address of the member's own buffer, not a copy. The pointer holds only
  // until the next Update assigns a new text or the control is destroyed.
  info->lpszText = text_.data();
  return 1;
}

// For "KOVA" the four listed lines have their tooltip whatever the base class would decide; all
// other cases are left to it.
bool CStaticText_ZoomInfo_AdvancePaperSelection::IsToolTipEnabled() {
  const std::string& name = GetName();
  if (ReadValue(GetDataMgr(), "PDLKind") == "KOVA" &&
      (name == "TXT_T013_PaperSizeZoomInfo" || name == "TXT_T016_PaperSizeZoomInfo" ||
       name == "TXT_D061_PaperSizeZoomInfo" || name == "TXT_D060_PaperSizeZoomInfo")) {
    return true;
  }
  return CStaticText::IsToolTipEnabled();
}

// ---- Application zoom ---------------------------------------------------------------

bool IsControlFeatureOption(CCtrlBase& control, const std::string& feature, const std::string& option) {
  std::string value;
  return SUCCEEDED(control.GetDataMgr().GetValue(feature, value)) && value == option;
}

// The text is emptied first, so a failure leaves it empty rather than with an old number. It
// carries no percent sign, because the edit stores it as the setting and reads the number back
// from it.
bool ComputeAppZoom(CCtrlBase& control, std::u16string& text) {
  text.clear();
  IDataMgr& data = control.GetDataMgr();
  std::string paper, output;
  if (FAILED(data.GetValue(std::string("PaperSize"), paper))) return false;
  const std::string target =
      IsControlFeatureOption(control, "OutputPaperSize", "SameAsPaperSize") ? "PaperSize" : "OutputPaperSize";
  if (FAILED(data.GetValue(target, output))) return false;
  text = Ascii(std::to_string(ComputeFitScalePercent(data.GetDeviceModelMgr(), paper, output)));
  return true;
}

LRESULT CCheckBox_AppZoom::OnCommand(CMsgInfo& msg) {
  // The base class handles the click first, so the check state read below is the one after it.
  const LRESULT result = CCheckBox::OnCommand(msg);
  if (GetControlWindow() != nullptr && SendMessageW(GetControlWindow(), BM_GETCHECK, 0, 0) == BST_CHECKED) {
    // The focus goes to the percentage once the refresh the tick posted has
    // run: a rule may keep the field dimmed until then.
    if (const HWND edit = LayoutWindow(GetDataMgr(), GetDialogWindow(), "EDT_T020_SpecifyZoomValue"))
      PostMessageW(GetDialogWindow(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(edit), TRUE);
    // Setting and field are written together, so the box shows 100 without waiting for a refresh.
    GetDataMgr().SetValue(std::string("AppZoomValue"), 100);
    if (GetDialogWindow() != nullptr) SetDlgItemTextW(GetDialogWindow(), kZoomValueItem, u"100");
  }
  return result;
}

// Shows the stored value first; the closing Update may then replace it with the computed fit.
LRESULT CEditBox_AppZoom::InitControl(CMsgInfo& msg) {
  flag_ = false;
  if (FAILED(GetDataMgr().GetValue(std::string("AppZoomValue"), zoomText_))) zoomText_.clear();
  SetValueText(ToDisplay(LeadingInteger(zoomText_)));
  return Update(msg);
}

LRESULT CEditBox_AppZoom::Update(CMsgInfo& msg) {
  CEditBox_Value::Update(msg);
  // ComputeAppZoom stands last because it overwrites zoomText_: it must not run unless the zoom is
  // off and the language is "PS". In that case the fit is stored as well as shown, replacing the
  // earlier value.
  if (IsControlFeatureOption(*this, "ApplyZoomToApplication", "Off") && IsControlFeatureOption(*this, "PDLKind", "PS") &&
      ComputeAppZoom(*this, zoomText_)) {
    GetDataMgr().SetValue(std::string("AppZoomValue"), zoomText_);
    SetValueText(ToDisplay(LeadingInteger(zoomText_)));
  }
  Refresh();
  return 1;
}

}  // namespace Kzpf
