/*
 * Implements the controls and tabs for booklet, hue, edge erase, output bin, graphics mode, zoom,
 * copies and poster settings. Several controls wrap the data manager's constraint handler in one
 * with extra rules and bind their display information to it, so the control must keep that handler
 * for as long as the binding lasts. Other parts derive what they show from the current feature
 * values, such as the preview bitmap and the read-only state of the zoom edit. The tabs check the
 * controls and job type inputs on validation, and may start the bidi program on opening and save
 * the previous favorite on applying.
 */
#include "PageFeatureControls.h"

#include <initializer_list>

#include "BidiProgram.h"
#include "CstRecords.h"
#include "DataMgr.h"
#include "DspSession.h"
#include "FavoriteStore.h"
#include "JobTypeCheck.h"
#include "MailboxControls.h"

namespace Kzpf {
namespace {

// Just these three levels refuse; a level not listed here counts as allowed.
bool IsAllowedKind(int32_t kind) { return kind != kCstNotAllow && kind != kCstDimout && kind != kCstHide; }

void Mark(CCstOptionsInfo& options, std::initializer_list<const char*> booklets) {
  for (const char* option : booklets) options.Add(option, kCstHide, std::string());
}

// The option's kind in a constrained-options list; allowed when absent.
bool OptionAllowed(const CCstOptionsInfo& options, const char* option) {
  // A single refusing entry is enough, even if the same option is also listed with an allowed
  // level.
  for (const CstOptionLevel& entry : options.GetList()) {
    if (entry.option == option && !IsAllowedKind(entry.level)) return false;
  }
  return true;
}

}  // namespace

// ---- Booklet ----------------------------------------------------------------------

void AddBookletConstraints(ICstHandler& handler, CCstOptionsInfo& options) {
  // The tests run from the widest cause to the narrowest, and each return skips tests whose
  // options are already hidden. Without the page layout no booklet is possible, so all three go.
  if (!IsAllowedKind(handler.GetConstraintLevel("PageLayout"))) {
    Mark(options, {"On", "OnFold", "OnFoldAndStaple"});
    return;
  }
  CCstOptionsInfo layouts;
  // A failed query hides nothing and moves on to the finishing tests.
  if (handler.GetConstrainedOptions(nullptr, 0, "PageLayout", layouts) && !OptionAllowed(layouts, "Booklet")) {
    Mark(options, {"On", "OnFold", "OnFoldAndStaple"});
    return;
  }
  // Without finishing a plain booklet still works, so "On" stays available.
  if (!IsAllowedKind(handler.GetConstraintLevel("BookletFinishing"))) {
    Mark(options, {"OnFold", "OnFoldAndStaple"});
    return;
  }
  CCstOptionsInfo finishing;
  if (!handler.GetConstrainedOptions(nullptr, 0, "BookletFinishing", finishing)) return;
  // Fold and staple are judged separately: if only "Fold" is refused, "OnFold" is hidden and
  // "OnFoldAndStaple" stays.
  if (!OptionAllowed(finishing, "Fold")) Mark(options, {"OnFold"});
  if (!OptionAllowed(finishing, "FoldAndStaple")) Mark(options, {"OnFoldAndStaple"});
}

bool CCstHandler_Booklet::GetConstrainedOptions(const DEVMODEW* devmode, DWORD devmodeSize,
                                                const std::string& feature, CCstOptionsInfo& options) {
  if (!CCstHandler_Override::GetConstrainedOptions(devmode, devmodeSize, feature, options)) return false;
  // The questions go to the wrapped handler. Asking this handler would come back to this method
  // for "PageLayout" and recurse without end. The feature name is not checked, so this handler
  // suits only controls bound to "Booklet".
  AddBookletConstraints(*GetWrappedHandler(), options);
  return true;
}

// Binds the feature the layout assigns to the control, or an empty name if there is none. The
// handler is passed as a plain pointer and ownership stays with the caller, which is why controls
// hold it in a member.
void BindWithHandler(CCtrlBase& control, ICstHandler* handler) {
  std::string feature;
  if (!control.GetDataMgr().GetLayoutFeature(control.GetName(), feature)) feature.clear();
  control.SetDspInfo(CreateDspInfo(control.GetDataMgr(), feature, handler));
}

namespace {

// The booklet controls bind "Booklet" itself with their own rules.
template <class Control>
void BindBooklet(Control& control, std::unique_ptr<CCstHandler_Booklet>& handler) {
  IDataMgr& data = control.GetDataMgr();
  // With nothing to wrap, the control keeps whatever binding its base class gave it.
  if (data.GetCstHandler() == nullptr) return;
  handler = std::make_unique<CCstHandler_Booklet>(data.GetCstHandler(), &data);
  control.SetDspInfo(CreateDspInfo(data, "Booklet", handler.get()));
}

}  // namespace

bool CComboBox_Booklet::Init(CToolTip* toolTip) {
  // The base class goes first so that the booklet binding is set last and stays in force. The
  // result is the base's alone.
  const bool result = CIconicComboBox::Init(toolTip);
  BindBooklet(*this, handler_);
  return result;
}

bool CClickIconCtrl_Booklet::Init(CToolTip* toolTip) {
  const bool result = CClickIconCtrl::Init(toolTip);
  BindBooklet(*this, handler_);
  return result;
}

// ---- Dual-colour hue --------------------------------------------------------------

POINT DualColorHueIconShift(int dpiX, int dpiY) {
  // Truncated towards zero, as the picture's designers measured it.
  return {13 * dpiX / 96, static_cast<LONG>(dpiY / 96.0 * -3)};
}

void CIconicComboBox_DualColorHue::OffsetOptionIcon(RECT& rect) {
  HDC screen = GetDC(nullptr);
  // The shift is 13 right and 3 up at 96 dpi. At 144 dpi, 19.5 and -4.5 are cut to 19 and -4.
  const POINT shift = DualColorHueIconShift(GetDeviceCaps(screen, LOGPIXELSX), GetDeviceCaps(screen, LOGPIXELSY));
  ReleaseDC(nullptr, screen);
  // Only the left and top edges move; right and bottom stay where they were.
  rect.left += shift.x;
  rect.top += shift.y;
}

void CIconicComboBox_DualColorHue::DrawItemWithIcon(DRAWITEMSTRUCT* item) {
  if (item == nullptr) return;
  // The icon at this combo's place; what follows it where every icon combo
  // puts it.
  DRAWITEMSTRUCT copy = *item;
  CIconicComboBox::DrawItemWithIcon(&copy);
  // The qualified call bypasses this class's override and applies the standard shift to the
  // caller's rectangle. Drawing on a copy keeps the special shift from being added to it as well.
  CIconicComboBox::OffsetOptionIcon(item->rcItem);
}

// ---- Edge erase -------------------------------------------------------------------

INT_PTR CPropPageEdgeErase::OnSetActive(CMsgInfo& msg) {
  // Set before the base class runs, so code reached from there already sees the page as open.
  GetDataMgr()->SetValue(std::string("IsOpenEdgeErasePropPage"), std::string("True"));
  return CDspPropPage::OnSetActive(msg);
}

INT_PTR CPropPageEdgeErase::OnKillActive(CMsgInfo& msg) {
  const INT_PTR refused = CDspPropPage::OnKillActive(msg);
  // A refusal keeps the page active, so the flag must stay "True".
  if (refused != 0) return refused;
  GetDataMgr()->SetValue(std::string("IsOpenEdgeErasePropPage"), std::string("False"));
  return 0;
}

// ---- Output bin -------------------------------------------------------------------

bool CStaticText_OutputBin::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  IDataMgr& data = GetDataMgr();
  // A handler left from an earlier Init is reused rather than replaced.
  if (handler_ == nullptr && data.GetCstHandler() != nullptr) {
    handler_ = std::make_unique<CCstHandler_OutputBin>(data.GetCstHandler(), data.GetDeviceModelMgr());
  }
  return CStaticTextDescription::Init(toolTip);
}

LRESULT CStaticText_OutputBin::Update(CMsgInfo& msg) {
  if (handler_ != nullptr) {
    CFinalSolutionsInfo solutions;
    handler_->ResolveChange(nullptr, 0, std::string(), std::string(), solutions);
    const CstFeatureOptionList& fitting = solutions.GetSolutions();
    // A lone solution leaves no choice and is stored before the text is updated. With none or
    // several, the setting stays as it is.
    if (fitting.size() == 1) GetDataMgr().SetValue(fitting.front().feature, fitting.front().option);
  }
  return CStaticTextDescription::Update(msg);
}

// ---- Graphics mode ----------------------------------------------------------------

int32_t CCstHandler_GraphicsMode::GetConstraintLevel(const std::string& feature) {
  // In "General" mode the answer is to hide, whatever feature is asked about. Without a data
  // manager the mode is unknown and the base class decides.
  if (data_ != nullptr && ReadValue(*data_, "GraphicsMode") == "General") return kCstHide;
  return CCstHandler_Override::GetConstraintLevel(feature);
}

bool CListBox_GraphicsMode::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  IDataMgr& data = GetDataMgr();
  if (data.GetCstHandler() != nullptr) {
    handler_ = std::make_unique<CCstHandler_GraphicsMode>(data.GetCstHandler(), &data);
  }
  // The binding is made even when there is no handler, and it comes before the availability test
  // below.
  BindWithHandler(*this, handler_.get());
  if (toolTip != nullptr) toolTip->AddTool(GetControlWindow());
  if (!IsAvailable()) {
    SetDisplayState(kStateHidden, nullptr);
    return false;
  }
  return true;
}

// In "General" mode the combo and its title stay visible but disabled, whatever the state says. In
// other modes the state decides.
void CComboBox_RGBColorCorrection::Refresh() {
  const int state = GetState(nullptr);
  if (ReadValue(GetDataMgr(), "GraphicsMode") != "General") {
    SetDisplayState(state, nullptr);
    return;
  }
  for (HWND window : {GetControlWindow(), GetTitleWindow()}) {
    if (window == nullptr) continue;
    ShowWindow(window, SW_SHOW);
    EnableWindow(window, FALSE);
  }
}

namespace {

// Quality codes lie between 0 and 4 and the other codes are multiples of 8, so a quality can be
// merged with them by a bitwise or without either disturbing the other.
struct OptionCode {
  const char* keyword;
  uint32_t code;
};

// Colour, image type, image quality, graphics mode, colour correction and
// adjustment mode ("Standard" is both an image type and a quality, 0).
constexpr OptionCode kImageOptionCodes[] = {
    {"Gray", 0},           {"Auto", 128},          {"Standard", 0},       {"Photo", 8},
    {"Presentation", 16},  {"Web", 24},            {"CAD", 32},           {"POP", 40},
    {"HighSpeed", 1},      {"HighQuality", 3},     {"HighResolution", 2}, {"HalfSpeed", 4},
    {"General", 0},        {"Expert", 64},         {"Perceptual", 0},     {"Saturation", 8},
    {"RelativeColorimetric", 16}, {"AbsoluteColorimetric", 24}, {"Recommended", 0},
    {"ICMAdjustment", 256}, {"CMSAdjustment", 512}, {"ComplementaryColorConversion", 768},
};

// The first bitmap of a row; quality q = 0 ... 4 takes first, first,
// +a, +b, +b, where the languages differ in which of high resolution and
// high quality comes first.
struct PictureRow {
  // The key for quality 0; the row also covers the next four keys. Equal bitmap numbers in both
  // columns mark a row that the languages share.
  uint32_t key;
  int32_t ps;
  int32_t other;
};

// The keys from 192 up are reached only by PostScript in "Expert" mode; the other languages never
// set that bit.
constexpr PictureRow kPictureRows[] = {
    {0, 59029, 59029},   {128, 59026, 59063}, {136, 59032, 59066}, {144, 59035, 59072},
    {152, 59038, 59078}, {160, 59041, 59075}, {168, 59044, 59069}, {192, 59038, 59078},
    {200, 59047, 59047}, {208, 59032, 59066}, {216, 59050, 59050},
};

}  // namespace

// An unknown or empty keyword gives 0, the same as "Gray", "Standard" or "General".
uint32_t CBitmapCtrl_ImageTypePreview::OptionCode(const std::string& keyword) {
  for (const auto& entry : kImageOptionCodes) {
    if (keyword == entry.keyword) return entry.code;
  }
  return 0;
}

const std::map<uint32_t, int32_t>& CBitmapCtrl_ImageTypePreview::Pictures(bool postScript) {
  auto build = [](bool ps) {
    std::map<uint32_t, int32_t> pictures;
    for (const PictureRow& row : kPictureRows) {
      const int32_t first = ps ? row.ps : row.other;
      // The rows both languages share keep the PostScript order of high
      // resolution before high quality; the others have it the other way.
      const bool psOrder = ps || row.ps == row.other;
      // Row 128 gives PostScript 59026, 59026, 59027, 59028, 59028 and the others 59063, 59063,
      // 59065, 59064, 59064.
      const int32_t byQuality[5] = {first, first, psOrder ? first + 1 : first + 2, psOrder ? first + 2 : first + 1,
                                    psOrder ? first + 2 : first + 1};
      for (uint32_t q = 0; q < 5; ++q) pictures[row.key + q] = byQuality[q];
    }
    // These are the three adjustment codes 256, 512 and 768 with 128 added. They have no quality
    // variants, as PictureFor leaves the quality out of such keys.
    pictures[384] = 59054;
    pictures[640] = 59053;
    pictures[896] = 59055;
    return pictures;
  };
  // Each map is built once and lives until the process ends, so the pointer the constructor stores
  // stays valid.
  static const std::map<uint32_t, int32_t> ps = build(true);
  static const std::map<uint32_t, int32_t> other = build(false);
  return postScript ? ps : other;
}

CBitmapCtrl_ImageTypePreview::CBitmapCtrl_ImageTypePreview(CControlUIState& ui, IDataMgr& data, HWND dialog,
                                                           const std::string& name)
    : CBitmapCtrl(ui, data, dialog, name), pictures_(&Pictures(ReadValue(data, "PDLKind") == "PS")) {}

int32_t CBitmapCtrl_ImageTypePreview::PictureFor(const std::map<uint32_t, int32_t>& pictures,
                                                 const std::string& language,
                                                 const std::function<std::string(const char*)>& read) {
  const bool ps = language == "PS";
  if (!ps && language != "KOVA" && language != "PCL" && language != "RHDL") return 0;
  uint32_t key = OptionCode(read("ImageQuality"));
  // Gray output has code 0 and keeps the bare quality as its key, so image type and graphics mode
  // play no part.
  if (OptionCode(read("OutputColor")) != 0) {
    const uint32_t quality = key;
    if (ps) {
      // In PostScript "Expert" mode, "Saturation" with "HighResolution" gives 8 | 192 | 2 = 202,
      // which is bitmap 59048. Otherwise "Photo" with "HighQuality" gives 8 | 128 | 3 = 139,
      // bitmap 59034.
      key = OptionCode(read("GraphicsMode")) != 0 ? (OptionCode(read("RGBColorCorrection")) | 192 | quality)
                                                  : (OptionCode(read("ImageType")) | 128 | quality);
    } else {
      const uint32_t adjustment = OptionCode(read("ImageAdjustmentMode"));
      // An adjustment mode other than 0 replaces both image type and quality.
      key = adjustment != 0 ? (adjustment | 128) : (OptionCode(read("ImageType")) | 128 | quality);
    }
  }
  const auto found = pictures.find(key);
  return found != pictures.end() ? found->second : 0;
}

int32_t CBitmapCtrl_ImageTypePreview::GetBitmapID() {
  IDataMgr& data = GetDataMgr();
  return PictureFor(*pictures_, ReadValue(data, "PDLKind"), [&data](const char* feature) { return ReadValue(data, feature); });
}

// ---- Basic tab --------------------------------------------------------------------

namespace {

bool ValidateBasicPage(CDspTab& page, CMsgInfo& msg) {
  // The controls are checked first, so the job type check runs only on a page whose own inputs
  // passed.
  if (!page.ValidateControls(msg)) return false;
  // Without UI information the job type check cannot run and the page passes.
  if (page.GetUIInfo() == nullptr || CheckJobTypeInputs(*page.GetDataMgr(), *page.GetUIInfo(), page.GetHwnd())) {
    return true;
  }
  msg.PostRefresh();
  return false;
}

}  // namespace

bool CBidiADCInitializer::LaunchBidiProgram() {
  if (data_ == nullptr || data_->GetDeviceModelMgr() == nullptr) return false;
  // The namespace must be spelled out: inside this method the plain name means the member, which
  // would call itself.
  return Kzpf::LaunchBidiProgram(*data_->GetDeviceModelMgr());
}

bool BidiDueInProtectedMode(IDataMgr& data) {
  return ReadValue(data, "IsIEProtectedProcess") == "True" && ReadValue(data, "BiDirectionalCommunication") == "On" &&
         ReadValue(data, "pfsst_FeatureSet") == "MN";
}

bool StartBidiInProtectedMode(IDataMgr& data) {
  return BidiDueInProtectedMode(data) && CBidiADCInitializer(&data).LaunchBidiProgram();
}

INT_PTR CTabBasic::OnInitDialog(CMsgInfo& msg) {
  if (CDspTab::OnInitDialog(msg) == 0) return 0;
  // Runs only after the base class has set the tab up. The result of the launch is ignored, so a
  // failure does not keep the tab from opening.
  if (GetDataMgr() != nullptr && BidiDueInProtectedMode(*GetDataMgr())) LaunchBidiProgram();
  return 1;
}

INT_PTR CTabPaperOutput::OnInitDialog(CMsgInfo& msg) {
  if (CDspTab::OnInitDialog(msg) == 0) return 0;
  if (GetDataMgr() != nullptr && BidiDueInProtectedMode(*GetDataMgr())) LaunchBidiProgram();
  return 1;
}

CTabGeneral::~CTabGeneral() { ReleaseActivationContext(); }

bool CTabBasic::Validate(CMsgInfo& msg) { return ValidateBasicPage(*this, msg); }
bool CTabPaperOutput::Validate(CMsgInfo& msg) { return ValidateBasicPage(*this, msg); }

bool InitPrintingUIFlags(IDataMgr& data) {
  // In these two cases nothing is saved, which counts as success.
  if (ReadValue(data, "PDLKind") == "PS" || ReadValue(data, "IsIEProtectedProcess") == "True") return true;
  CUICmd_Favorite store(data);
  const std::u16string previous = store.GetPreviousSettingName();
  // An empty name means there is no previous setting to save, so only a failed save returns false.
  return previous.empty() || store.SaveCurrentSettings(previous, std::u16string());
}

INT_PTR CTabBasic::OnApply(CMsgInfo& msg) {
  // The save happens before the base class applies, and its result is dropped so that a failure
  // does not block the apply.
  if (GetDataMgr() != nullptr) InitPrintingUIFlags(*GetDataMgr());
  return CDspTab::OnApply(msg);
}

INT_PTR CTabPaperOutput::OnApply(CMsgInfo& msg) {
  if (GetDataMgr() != nullptr) InitPrintingUIFlags(*GetDataMgr());
  return CDspTab::OnApply(msg);
}

LRESULT CCheckBox_ApplicationZoom::OnCommand(CMsgInfo& msg) {
  const LRESULT result = CCheckBox::OnCommand(msg);
  // The base class has handled the command by now. Whenever the box is then checked, the zoom
  // value goes back to 100, replacing an earlier one.
  if (GetControlWindow() != nullptr && SendMessageW(GetControlWindow(), BM_GETCHECK, 0, 0) == BST_CHECKED) {
    if (const HWND edit = LayoutWindow(GetDataMgr(), GetDialogWindow(), "EDT_T013_SpecifyZoomValue")) SetFocus(edit);
    GetDataMgr().SetValue(std::string("SpecifyZoomValue"), std::string("100"));
  }
  return result;
}

bool IsZoomEditLocked(IDataMgr& data) {
  // Any value other than "Off", even an empty one, leaves the edit open.
  if (ReadValue(data, "ApplicationZoom") != "Off") return false;
  const std::string layout = ReadValue(data, "PageLayout");
  // With zoom off, "Poster" locks the edit whatever "MultipleUp" says, while "Booklet" leaves it
  // open.
  return (ReadValue(data, "MultipleUp") == "None" && layout == "None") || layout == "Poster";
}

void CEditBox_ApplicationZoom::UpdateDisplay(uint32_t flags, bool selectionChanged) {
  if (GetControlWindow() != nullptr) {
    SendMessageW(GetControlWindow(), EM_SETREADONLY, IsZoomEditLocked(GetDataMgr()) ? TRUE : FALSE, 0);
  }
  CEditBox_Value::UpdateDisplay(flags, selectionChanged);
}

bool CEditBox_ApplicationZoom::IsInvalidText(std::u16string& text) {
  // With zoom off the text is accepted unchecked.
  if (ReadValue(GetDataMgr(), "ApplicationZoom") == "Off") return false;
  return CEditBox_Value::IsInvalidText(text);
}

LRESULT CEditBox_ApplicationZoom::OnKillFocus(CMsgInfo& msg) {
  // Decided before the base class runs, since its work could change these conditions. busy_ keeps
  // a focus loss during the poster check from starting a second check.
  const bool realLoss = msg.message == WM_COMMAND && HIWORD(msg.wParam) == EN_KILLFOCUS && !busy_ && !IsCancelPressed();
  const LRESULT result = CEditBox_Value::OnKillFocus(msg);
  if (!realLoss) return result;
  // Read after the base class has handled the focus loss, so the check sees any value stored
  // there.
  const std::string value = ReadValue(GetDataMgr(), "SpecifyZoomValue");
  CCstPosterChecker checker(&GetDataMgr(), GetControlWindow());
  if (checker.SaveState("SpecifyZoomValue", value)) {
    busy_ = true;
    checker.Check("SpecifyZoomValue", value);
    busy_ = false;
  }
  return result;
}

// Half the free height, with halves rounded up: at 96 dpi a height of 31 and a font of 16 leave
// 15, giving 8. Text taller than the box can give a negative margin, which makes the caller's
// rectangle grow.
int CenteredTextMargin(int clientHeight, int fontHeight, int dpiY) {
  const int scaled = MulDiv(fontHeight, dpiY, 96);
  return static_cast<int>((clientHeight - scaled) * 0.5 + 0.5);
}

bool CSpinEditBox_Copies_Marlo::Init(CToolTip* toolTip) {
  if (const HWND edit = GetControlWindow()) {
    RECT client{};
    GetClientRect(edit, &client);
    HDC dc = GetDC(edit);
    if (dc != nullptr) {
      // The edit's own font must be selected, or the metrics would describe the device context's
      // default font.
      const HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(edit, WM_GETFONT, 0, 0)));
      TEXTMETRICW metrics{};
      GetTextMetricsW(dc, &metrics);
      const int dpiY = GetDeviceCaps(dc, LOGPIXELSY);
      // The old font goes back before the context is released; a null result means nothing was
      // selected.
      if (old != nullptr) SelectObject(dc, old);
      ReleaseDC(edit, dc);
      const int margin = CenteredTextMargin(client.bottom - client.top, metrics.tmHeight, dpiY);
      client.top += margin;
      client.bottom -= margin;
      SendMessageW(edit, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&client));
    }
  }
  return CSpinEditBox_Copies::Init(toolTip);
}

bool CComboBox_PaperSizeKOVA_Poster::Init(CToolTip* toolTip) {
  // A second Init must not replace handler_ while the display information may still refer to the
  // old one.
  if (HasDspInfo()) return true;
  if (!CComboBox::Init(toolTip)) return false;
  IDataMgr& data = GetDataMgr();
  // Without a handler to wrap, the binding from the base class stays and the combo still counts as
  // initialised.
  if (data.GetCstHandler() == nullptr) return true;
  handler_ = std::make_unique<CCstHandler_Poster>(data.GetCstHandler(), &data, GetControlWindow());
  BindWithHandler(*this, handler_.get());
  return true;
}

bool CIconicComboBox_PosterMode::Init(CToolTip* toolTip) {
  if (HasDspInfo()) return true;
  if (!CIconicComboBox::Init(toolTip)) return false;
  IDataMgr& data = GetDataMgr();
  if (data.GetCstHandler() == nullptr) return true;
  // Created after the base Init and bound to the combo's own layout feature, just as in the poster
  // paper size combo.
  handler_ = std::make_unique<CCstHandler_Poster>(data.GetCstHandler(), &data, GetControlWindow());
  BindWithHandler(*this, handler_.get());
  return true;
}

}  // namespace Kzpf
