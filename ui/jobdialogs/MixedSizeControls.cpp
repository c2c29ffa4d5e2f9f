/*
 * Drives the mixed-size dialog's texts and its two general pictures. Both pictures pack the
 * settings into a number and look up a picture for it, one through a generated map, the other
 * through a fixed grid, and both fall back to a plain sheet picture when no match exists. The
 * packing code and the lookup tables have to agree bit for bit. The dialog itself maintains an
 * open flag in the job data that is set before its controls are initialised and cleared when it
 * closes.
 */
#include "MixedSizeControls.h"

#include <algorithm>
#include <utility>

#include "DataMgr.h"
#include "MailboxControls.h"

namespace Kzpf {
namespace {

// A macro that cannot be evaluated counts as not containing the paper.
bool InMacro(IDataMgr& data, const char* macro, const std::string& paper) {
  StringVector values;
  if (!data.EvaluateMacro(macro, "PaperSize", values)) return false;
  return std::find(values.begin(), values.end(), paper) != values.end();
}

// What one setting adds to the general picture's key.
struct KeyContribution {
  // A matching entry adds value << bit to the key. Each feature owns its bits, so the sums never
  // carry into a neighbour's.
  const char* feature;
  const char* option;
  uint32_t value;
  int bit;
};

// Options that look alike in the picture share a value: the three hole counts are all 1, "Staple2"
// and "Staple4" both 2. Small papers set bit 10 and big ones bit 11. A paper listed under neither
// has no key at all, so a new size needs an entry here.
constexpr KeyContribution kContributions[] = {
    {"PunchHoleInMenu", "None", 0, 0},        {"PunchHoleInMenu", "2Hole", 1, 0},
    {"PunchHoleInMenu", "3Hole", 1, 0},       {"PunchHoleInMenu", "4Hole", 1, 0},
    {"ZFoldHalfSheet", "Off", 0, 2},          {"ZFoldHalfSheet", "On", 1, 2},
    {"ZFoldHalfSheetOrientation", "LeftBind", 0, 3}, {"ZFoldHalfSheetOrientation", "RightBind", 1, 3},
    {"MixPageOrientation", "Portrait", 0, 4}, {"MixPageOrientation", "Landscape", 1, 4},
    {"Orientation", "Portrait", 0, 5},        {"Orientation", "Landscape", 1, 5},
    {"ImageRotation", "Off", 0, 6},           {"ImageRotation", "Portrait", 1, 6},
    {"ImageRotation", "Landscape", 2, 6},     {"ImageRotation", "All", 3, 6},
    {"StapleInMenu", "Off", 0, 8},            {"StapleInMenu", "Staple1", 1, 8},
    {"StapleInMenu", "Staple2", 2, 8},        {"StapleInMenu", "Staple4", 2, 8},
    {"PaperSize", "A4", 1, 10},               {"PaperSize", "B5", 1, 10},
    {"PaperSize", "Letter", 1, 10},           {"PaperSize", "16KAI", 1, 10},
    {"PaperSize", "16KAI_GCO", 1, 10},        {"PaperSize", "A3", 1, 11},
    {"PaperSize", "B4", 1, 11},               {"PaperSize", "Tabloid", 1, 11},
    {"PaperSize", "8KAI", 1, 11},             {"PaperSize", "8KAI_GCO", 1, 11},
};

// The order of (orientation, partner orientation, Z-fold binding) within
// a Z-fold group of the first two blocks.
constexpr uint8_t kZFoldOrder[2][8] = {
    {0b000, 0b010, 0b101, 0b111, 0b001, 0b011, 0b100, 0b110},
    {0b001, 0b011, 0b100, 0b110, 0b000, 0b010, 0b101, 0b111},
};

// The second pattern's pictures: rows by size (small, big), "Orientation"
// ("Portrait", other) and "MixPageOrientation" ("Portrait", other); columns
// by "ImageRotation" ("Off", "Portrait", "Landscape", other), each with
// "FitToOrientation" "Off", then binding pattern 1, then any other.
constexpr int32_t kSecondGrid[8][12] = {
    {27202, 27202, 27235, 27207, 27207, 27238, 27202, 27202, 27235, 27207, 27207, 27238},
    {27201, 27200, 27232, 27205, 27204, 27236, 27200, 27201, 27233, 27204, 27205, 27237},
    {27247, 27210, 27247, 27246, 27211, 27246, 27243, 27214, 27243, 27242, 27215, 27242},
    {27244, 27208, 27244, 27244, 27208, 27244, 27241, 27213, 27241, 27241, 27213, 27241},
    {27261, 27224, 27260, 27256, 27229, 27257, 27261, 27224, 27260, 27256, 27229, 27257},
    {27263, 27226, 27263, 27259, 27230, 27259, 27262, 27227, 27262, 27258, 27231, 27258},
    {27217, 27216, 27248, 27216, 27217, 27249, 27221, 27220, 27252, 27220, 27221, 27253},
    {27219, 27218, 27251, 27219, 27218, 27251, 27222, 27223, 27254, 27222, 27223, 27254},
};
// Both lists follow the column order of the grid and must hold the very values that LayoutCode
// adds.
constexpr uint32_t kRotationCodes[] = {0x1000, 0x2000, 0x4000, 0x8000};
constexpr uint32_t kFitCodes[] = {0x20000, 0x110000, 0x210000};

}  // namespace

bool IsCurrentPaperSizeInMacro(IDataMgr& data, const std::string& macro) {
  return InMacro(data, macro.c_str(), ReadValue(data, "PaperSize"));
}

// ---- CDlgMixedSizeSettings --------------------------------------------------------

INT_PTR CDlgMixedSizeSettings::OnInitDialog(CMsgInfo& msg) {
  IDataMgr& data = *GetDataMgr();
  data.ChangeOption(std::string("IsOpenMixSizeDialog"), std::string("True"), data.GetCstHandler(), GetHwnd());
  return CDspDlg::OnInitDialog(msg);
}

// A failed validation leaves the flag at "True", as the dialog stays open.
INT_PTR CDlgMixedSizeSettings::OnOK(CMsgInfo& msg) {
  if (!Validate(msg)) return 0;
  GetDataMgr()->SetValue(std::string("IsOpenMixSizeDialog"), std::string("False"));
  return EndDialog(GetHwnd(), IDOK);
}

INT_PTR CDlgMixedSizeSettings::OnCancel(CMsgInfo& msg) {
  GetDataMgr()->SetValue(std::string("IsOpenMixSizeDialog"), std::string("False"));
  return CDspDlg::OnCancel(msg);
}

// ---- The two texts ----------------------------------------------------------------

LRESULT CStaticText_MixPageSize::Update(CMsgInfo&) {
  GetChangeFlags();
  SetTitleText();
  IDataMgr& data = GetDataMgr();
  std::string partner;
  std::u16string shown;
  // A paper without a partner, or a partner without a display name, blanks the control so that no
  // earlier size remains visible.
  if (GetMixedSizePairPaper(ReadValue(data, "PaperSize"), partner) &&
      !data.GetOptionDisplayName(std::string("PaperSize"), partner, shown)) {
    shown.clear();
  }
  if (GetControlWindow() != nullptr) SetWindowTextW(GetControlWindow(), shown.c_str());
  Refresh();
  return 1;
}

bool CStaticText_MixPageInfo::IsSmallPaperSize(const std::string& paper) {
  return InMacro(GetDataMgr(), "@CM_PaperSize_Small", paper);
}

bool CStaticText_MixPageInfo::IsBigPaperSize(const std::string& paper) {
  return InMacro(GetDataMgr(), "@CM_PaperSize_Big", paper);
}

bool CStaticText_MixPageInfo::IsOrientationOption(const std::string& value) {
  return value == "Portrait" || value == "Landscape";
}

bool CStaticText_MixPageInfo::SetInfoText(const std::u16string& text) {
  if (GetControlWindow() != nullptr) SetWindowTextW(GetControlWindow(), text.c_str());
  // The constant true becomes the result 1 of Update, which returns this call directly.
  Refresh();
  return true;
}

namespace {

std::u16string InfoText(IDataMgr& data, const char* feature) {
  std::u16string text;
  if (!data.GetFeatureDisplayName(std::string(feature), text)) text.clear();
  return text;
}

}  // namespace

bool CStaticText_MixPageInfo::SelectText(const std::string& rotation, const char* orientation,
                                         const char* partnerOrientation) {
  IDataMgr& data = GetDataMgr();
  const bool pair = ReadValue(data, "Orientation") == orientation &&
                    ReadValue(data, "MixPageOrientation") == partnerOrientation;
  // A rotation to one orientation shows text A when the pair matches; "Off", "All" and other
  // values turn the choice round. A small portrait sheet with a landscape partner and rotation
  // "Off" matches and therefore shows text B.
  const bool showA = IsOrientationOption(rotation) ? pair : !pair;
  return SetInfoText(InfoText(data, showA ? "MixSizeInfo_A" : "MixSizeInfo_B"));
}

bool CStaticText_MixPageInfo::SelectTextForSmallPaper(const std::string& rotation) {
  return SelectText(rotation, "Portrait", "Landscape");
}

// Mirrors the small-paper case: both look for a portrait small sheet together with a landscape big
// one, seen from whichever paper is chosen.
bool CStaticText_MixPageInfo::SelectTextForBigPaper(const std::string& rotation) {
  return SelectText(rotation, "Landscape", "Portrait");
}

// The tests run from general to specific: a disabled feature shows text A, then the second pattern
// with fitting on decides by rotation alone, and only then does the paper's size count. A paper in
// neither macro shows text A.
LRESULT CStaticText_MixPageInfo::Update(CMsgInfo&) {
  GetChangeFlags();
  IDataMgr& data = GetDataMgr();
  const std::string paper = ReadValue(data, "PaperSize");
  const std::string rotation = ReadValue(data, "ImageRotation");
  const std::string enabled = ReadValue(data, "EnableMixSizePrint");
  const std::u16string textA = InfoText(data, "MixSizeInfo_A");
  if (enabled == "False") return SetInfoText(textA);
  if (ReadValue(data, "pfsst_MixSizeSettingPattern") == "Second" && ReadValue(data, "FitToOrientation") == "On") {
    return SetInfoText(rotation != "Off" ? InfoText(data, "MixSizeInfo_B") : textA);
  }
  if (IsSmallPaperSize(paper)) return SelectTextForSmallPaper(rotation);
  if (IsBigPaperSize(paper)) return SelectTextForBigPaper(rotation);
  return SetInfoText(textA);
}

// ---- CBitmapCtrl_MixBitmap --------------------------------------------------------

const std::array<const char*, 8>& MixedPictureValues::Features() {
  // The position of a name here is the index of its text in `values`, so PictureKey and
  // GetMixedPictureId both depend on this order.
  static const std::array<const char*, 8> features = {"PunchHoleInMenu",   "ZFoldHalfSheet", "ZFoldHalfSheetOrientation",
                                                      "MixPageOrientation", "Orientation",    "ImageRotation",
                                                      "StapleInMenu",       "PaperSize"};
  return features;
}

CBitmapCtrl_MixBitmap::CBitmapCtrl_MixBitmap(CControlUIState& ui, IDataMgr& data, HWND dialog,
                                             const std::string& name)
    : CBitmapCtrl(ui, data, dialog, name) {
  LoadPictureTable();
}

// Built once and shared, with 768 mixed keys beside the two plain ones. Pictures run from 55800 in
// twelve blocks of 64, one for each mix of staple, punch and size, which ends the mixed range at
// 56567.
const std::map<uint32_t, int32_t>& CBitmapCtrl_MixBitmap::PictureTable() {
  static const std::map<uint32_t, int32_t> table = [] {
    std::map<uint32_t, int32_t> made{{0x1000, kPlainPortrait}, {0x1001, kPlainLandscape}};
    // Pictures are ordered with "Landscape" before "Portrait", while the key codes have them the
    // other way round, so ranks 1 and 2 are swapped.
    constexpr int kRotationRank[] = {0, 2, 1, 3};
    for (uint32_t big = 0; big < 2; ++big) {
      for (uint32_t staple = 0; staple < 3; ++staple) {
        for (uint32_t punch = 0; punch < 2; ++punch) {
          for (uint32_t rotation = 0; rotation < 4; ++rotation) {
            for (uint32_t zfold = 0; zfold < 2; ++zfold) {
              for (uint32_t omd = 0; omd < 8; ++omd) {
                const uint32_t block = 4 * staple + 2 * punch + big;
                const uint32_t o = omd >> 2 & 1, m = omd >> 1 & 1, d = omd & 1;
                // Sets the same bits as kContributions; a shift changed in one place only makes
                // lookups miss.
                const uint32_t key = (big ? 1u << 11 : 1u << 10) | staple << 8 | rotation << 6 | o << 5 | m << 4 |
                                     d << 3 | zfold << 2 | punch;
                uint32_t within = omd;
                // Blocks 0 and 1, without staple or punch, order their Z-fold pictures
                // differently. Each order row holds all eight patterns, so the search always
                // succeeds. For a small sheet and pattern 0b101 the position is 2, and with
                // rotation "Off" the picture is 55800 + 8 + 2 = 55810.
                if (zfold == 1 && block < 2) {
                  within = static_cast<uint32_t>(
                      std::find(std::begin(kZFoldOrder[block]), std::end(kZFoldOrder[block]), omd) -
                      std::begin(kZFoldOrder[block]));
                }
                // A big sheet with "Staple1" and punch holes is block 7; rotation "Portrait" has
                // rank 2. Without a Z-fold and with pattern 0 that makes 55800 + 448 + 32 = 56280.
                made[key] = static_cast<int32_t>(55800 + 64 * block + 16 * kRotationRank[rotation] + 8 * zfold + within);
              }
            }
          }
        }
      }
    }
    return made;
  }();
  return table;
}

void CBitmapCtrl_MixBitmap::LoadPictureTable() {
  for (const auto& [key, picture] : PictureTable()) pictures_[key] = picture;
}

// Fails on the first setting whose text has no entry; `key` then holds only a partial sum and must
// not be used.
bool CBitmapCtrl_MixBitmap::PictureKey(const MixedPictureValues& values, uint32_t& key) {
  key = 0;
  const auto& features = MixedPictureValues::Features();
  for (size_t i = 0; i < features.size(); ++i) {
    const KeyContribution* found = nullptr;
    for (const KeyContribution& c : kContributions) {
      if (features[i] == std::string_view(c.feature) && values.values[i] == c.option) {
        found = &c;
        break;
      }
    }
    if (found == nullptr) return false;
    key += found->value << found->bit;
  }
  return true;
}

int32_t CBitmapCtrl_MixBitmap::GetPlainPictureId() {
  return ReadValue(GetDataMgr(), "Orientation") == "Portrait" ? kPlainPortrait : kPlainLandscape;
}

int32_t CBitmapCtrl_MixBitmap::GetMixedPictureId() {
  const auto& features = MixedPictureValues::Features();
  for (size_t i = 0; i < features.size(); ++i) {
    std::string value;
    // A read that fails keeps the last value.
    if (SUCCEEDED(GetDataMgr().GetValue(std::string(features[i]), value))) current_.values[i] = value;
  }
  if (pictures_.empty()) return GetPlainPictureId();
  uint32_t key = 0;
  // An unknown option gives the portrait sheet whatever the orientation is, whereas a valid key
  // without a picture follows the orientation.
  if (!PictureKey(current_, key)) return kPlainPortrait;
  const auto found = pictures_.find(key);
  return found != pictures_.end() ? found->second : GetPlainPictureId();
}

int32_t CBitmapCtrl_MixBitmap::GetBitmapID() {
  const HWND check = LayoutWindow(GetDataMgr(), GetDialogWindow(), "CHK_D010_EnableMixSizePrint");
  // Follows the check box on screen, not the stored "EnableMixSizePrint"; a missing check box
  // means the plain picture.
  if (check != nullptr && SendMessageW(check, BM_GETCHECK, 0, 0) == BST_CHECKED) return GetMixedPictureId();
  return GetPlainPictureId();
}

// ---- CBitmapCtrl_MixBitmap_Second -------------------------------------------------

uint32_t CBitmapCtrl_MixBitmap_Second::LayoutCode(IDataMgr& data) {
  // All five settings must be readable. Zero means that no code could be made, and it cannot clash
  // with a real one, because every code includes a size digit.
  std::string orientation, partner, rotation, fit, bind;
  if (FAILED(data.GetValue(std::string("Orientation"), orientation)) ||
      FAILED(data.GetValue(std::string("MixPageOrientation"), partner)) ||
      FAILED(data.GetValue(std::string("ImageRotation"), rotation)) ||
      FAILED(data.GetValue(std::string("FitToOrientation"), fit)) ||
      FAILED(data.GetValue(std::string("BindPosition"), bind))) {
    return 0;
  }
  uint32_t code = 0;
  if (IsCurrentPaperSizeInMacro(data, "@CM_PaperSize_Small")) {
    code = 1;
  } else if (IsCurrentPaperSizeInMacro(data, "@CM_PaperSize_Big")) {
    code = 2;
  } else {
    return 0;
  }
  // Each setting has its own hex digits. An A3 landscape with a portrait partner, rotation
  // "Landscape", fitting on and "Pattern1" adds up to 0x114122.
  code += orientation == "Portrait" ? 0x10 : 0x20;
  code += partner == "Portrait" ? 0x100 : 0x200;
  code += rotation == "Off"         ? 0x1000
          : rotation == "Portrait"  ? 0x2000
          : rotation == "Landscape" ? 0x4000
                                    : 0x8000;
  // With fitting "Off" the binding position has no influence.
  code += fit == "Off" ? 0x20000 : bind == "Pattern1" ? 0x110000 : 0x210000;
  return code;
}

int32_t CBitmapCtrl_MixBitmap_Second::PictureOfCode(uint32_t code) {
  for (int row = 0; row < 8; ++row) {
    // Rebuilds the row's part of the code: rows 0 to 3 are small papers, bit 1 is the paper's own
    // orientation, bit 0 the partner's. For 0x114122 row 6 and column 7 match, giving picture
    // 27220.
    const uint32_t rowCode = (row < 4 ? 1u : 2u) + ((row & 2) ? 0x20u : 0x10u) + ((row & 1) ? 0x200u : 0x100u);
    for (int column = 0; column < 12; ++column) {
      if (rowCode + kRotationCodes[column / 3] + kFitCodes[column % 3] == code) return kSecondGrid[row][column];
    }
  }
  return 0;
}

int32_t CBitmapCtrl_MixBitmap_Second::GetBitmapID() {
  IDataMgr& data = GetDataMgr();
  const int32_t plain = ReadValue(data, "Orientation") == "Portrait" ? kPlainPortrait : kPlainLandscape;
  // Only the stored text "False" turns the mixed picture off here; the check box is not consulted.
  if (ReadValue(data, "EnableMixSizePrint") == "False") return plain;
  const uint32_t code = LayoutCode(data);
  const int32_t picture = code != 0 ? PictureOfCode(code) : 0;
  return picture != 0 ? picture : plain;
}

}  // namespace Kzpf
