// Image adjustment, toner save, colour temperature, font sizes, the stamp's
// name and colour, bidirectional communication; negative image, gamma,
// colour matching, fixed densities and gradation.
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "DdmAdapters.h"
#include "DeviceModelMgrDdm.h"
#include "KzText.h"
#include "ValueConversions.h"

namespace Kzpf {

// ---- Adjusted objects ----------------------------------------------------------------------

CDdmAdpt_AdjustObject::CDdmAdpt_AdjustObject(CDeviceModelMgrDdm* manager) : CDdmAdapter(manager, kDdmKindOption, 0) {}
void CDdmAdpt_AdjustObject::GetIds(std::vector<WORD>& ids) { ids.push_back(0x0111); }

// Builds a mask of what has been adjusted. If field 0x0522 reads 1, three groups of fields are
// tested and set bits 1, 2 and 4; otherwise a single group sets all three bits at once. With
// 0x0118 and 0x011D not zero, the separate case gives 2 + 4 = 6; in the other case 0x0116 not zero
// gives 7. *value is written only at the end, so a failure leaves it alone.
HRESULT CDdmAdpt_AdjustObject::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t* value) {
  // Three fields that count as one: a value other than 0 in any of them sets the group's bits.
  struct Group {
    WORD fields[3];
    int32_t bits;
  };
  static constexpr Group kSeparate[] = {{{0x0113, 0x0117, 0x011B}, 1}, {{0x0114, 0x0118, 0x011C}, 2},
                                        {{0x0115, 0x0119, 0x011D}, 4}};
  static constexpr Group kTogether[] = {{{0x0112, 0x0116, 0x011A}, 7}};
  int32_t separate = 0;
  if (value == nullptr || FAILED(Field(devmode, devmodeSize, 0x0522, &separate))) return E_FAIL;
  int32_t mask = 0;
  auto test = [&](const Group& group) {
    for (WORD field : group.fields) {
      int32_t v = 0;
      // One unreadable field fails the whole call, because a mask with a group left out could not
      // be told from an untouched group.
      if (FAILED(Field(devmode, devmodeSize, field, &v))) return false;
      if (v != 0) {
        mask |= group.bits;
        // The first field that is not 0 settles the group. Those after it are not read, so they
        // cannot make the call fail either.
        break;
      }
    }
    return true;
  };
  if (separate == 1) {
    for (const Group& group : kSeparate) {
      if (!test(group)) return E_FAIL;
    }
  } else if (!test(kTogether[0])) {
    return E_FAIL;
  }
  *value = mask;
  return S_OK;
}

// Accepts the value without writing; the mask is a summary of the single fields, which are set
// under their own ids.
HRESULT CDdmAdpt_AdjustObject::SetValue(DEVMODEW*, DWORD, WORD, int32_t) { return S_OK; }

bool CDdmAdpt_AdjustObject::GetPossibleValues(WORD, std::vector<int32_t>& values) {
  values.insert(values.end(), {0, 1, 2});
  return true;
}

// ---- Toner save ----------------------------------------------------------------------------

namespace {
// Both ids are views of the one option "TonerSave": whether it is on, and how strong it is. A
// write to either can therefore change what the other reads.
constexpr WORD kTonerOnId = 0x0528;
constexpr WORD kTonerLevelId = 0x720F;
}  // namespace

CDdmAdpt_TonerSave::CDdmAdpt_TonerSave(CDeviceModelMgrDdm* manager) : CDdmAdapter(manager, kDdmKindOption, 0) {}

void CDdmAdpt_TonerSave::GetIds(std::vector<WORD>& ids) {
  ids.push_back(kTonerOnId);
  ids.push_back(kTonerLevelId);
}

// As a switch, everything but "Off" is 1. As a level, "On" reads as 2 just like "Lighter", and an
// option without a level reads as 0. An id other than these two fails before the option is read.
HRESULT CDdmAdpt_TonerSave::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) {
  std::string option;
  if (value == nullptr || (id != kTonerOnId && id != kTonerLevelId) ||
      FAILED(Read(devmode, devmodeSize, "TonerSave", &option))) {
    return E_FAIL;
  }
  if (id == kTonerOnId) {
    *value = option == "Off" ? 0 : 1;
  } else {
    *value = option == "Light" ? 1 : option == "Lighter" || option == "On" ? 2 : option == "Lightest" ? 3 : 0;
  }
  return S_OK;
}

// The order of writes matters to a caller. Level 3 and then switch 1 leaves "Lightest" in place,
// while switch 0 written last turns toner save off whatever the level was.
HRESULT CDdmAdpt_TonerSave::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) {
  std::string levels;  // the model's toner-save kind: "Off" a plain switch, "On" levels
  // An unreadable kind becomes empty text, which is neither "Off" nor "On": the switch then works
  // with "Lighter", and levels are accepted without effect.
  if (FAILED(Read(devmode, devmodeSize, "pfsst_TonerSave", &levels))) levels.clear();
  int32_t on = 0;
  // Goes through the field's own id and so ends in GetValue above. A failure counts as switched
  // off.
  if (FAILED(Field(devmode, devmodeSize, kTonerOnId, &on))) on = 0;
  if (id == kTonerOnId) {
    if (value == 0) return Write(devmode, devmodeSize, "TonerSave", "Off");
    if (levels == "Off") return Write(devmode, devmodeSize, "TonerSave", "On");
    // Switching on needs some level, and "Lighter" is the one taken. If toner save is already on,
    // nothing is written, so a repeated 1 does not reset "Lightest" to "Lighter".
    if (on == 0) return Write(devmode, devmodeSize, "TonerSave", "Lighter");
    return S_OK;
  }
  if (id == kTonerLevelId) {
    // A model without levels answers S_OK and keeps its option, so a level written after the
    // switch does no harm there.
    if (levels != "On") return S_OK;
    // A level of 0, or one outside 1 to 3, writes "Off" and so clears the switch as well.
    return Write(devmode, devmodeSize, "TonerSave",
                 value == 1 ? "Light" : value == 2 ? "Lighter" : value == 3 ? "Lightest" : "Off");
  }
  return E_FAIL;
}

// An id that is neither of the two adds nothing, and the answer is still true.
bool CDdmAdpt_TonerSave::GetPossibleValues(WORD id, std::vector<int32_t>& values) {
  if (id == kTonerOnId) values.insert(values.end(), {0, 1});
  if (id == kTonerLevelId) values.insert(values.end(), {0, 1, 2, 3});
  return true;
}

// ---- Colour temperature --------------------------------------------------------------------

CDdmAdpt_ColorTemperature::CDdmAdpt_ColorTemperature(CDeviceModelMgrDdm* manager)
    : CDdmAdapter(manager, kDdmKindOption, 0) {}
void CDdmAdpt_ColorTemperature::GetIds(std::vector<WORD>& ids) { ids.push_back(0x011F); }

namespace {
// The index is the field's value, so the order must stay: 0 is 5000K, 1 is 6500K, 2 is 9300K. The
// loop in GetValue and the range check in SetValue state the length as numbers and must change
// along with the array.
constexpr const char* kTemperatures[] = {"5000K", "6500K", "9300K"};
}  // namespace

// The page description language picks the feature: "PS" uses the RGB one, every other kind the Pro
// one. SetValue chooses in the same way, so a value is read back from where it was written. An
// option missing from the table fails and leaves *value alone.
HRESULT CDdmAdpt_ColorTemperature::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t* value) {
  std::string kind, option;
  if (value == nullptr || FAILED(Read(devmode, devmodeSize, "PDLKind", &kind))) return E_FAIL;
  const char* feature = kind == "PS" ? "RGBColorTemperature" : "ProColorTemperature";
  if (FAILED(Read(devmode, devmodeSize, feature, &option))) return E_FAIL;
  for (int32_t i = 0; i < 3; ++i) {
    if (option == kTemperatures[i]) {
      *value = i;
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT CDdmAdpt_ColorTemperature::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t value) {
  std::string kind;
  if (FAILED(Read(devmode, devmodeSize, "PDLKind", &kind))) return E_FAIL;
  // Must come before the array is indexed; 3 or -1 would read outside it.
  if (value < 0 || value > 2) return E_FAIL;
  return Write(devmode, devmodeSize, kind == "PS" ? "RGBColorTemperature" : "ProColorTemperature",
               kTemperatures[value]);
}

bool CDdmAdpt_ColorTemperature::GetPossibleValues(WORD, std::vector<int32_t>& values) {
  values.insert(values.end(), {0, 1, 2});
  return true;
}

// ---- Font sizes ----------------------------------------------------------------------------

CDdmAdpt_DefaultFontSize::CDdmAdpt_DefaultFontSize(CDeviceModelMgrDdm* manager)
    : CDdmAdapter(manager, kDdmKindNumber, 0) {}
void CDdmAdpt_DefaultFontSize::GetIds(std::vector<WORD>& ids) { ids.push_back(0x0181); }

// The value is in tenths, so "10.5" reads as 105. The answer is S_OK even when the option cannot
// be read; *value then keeps what it held, so a caller should set it beforehand.
HRESULT CDdmAdpt_DefaultFontSize::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t* value) {
  std::string text;
  if (value != nullptr && SUCCEEDED(Read(devmode, devmodeSize, "FontSetupNotAppFontSize", &text))) {
    // strtod stops at the first character that does not belong to the number and gives 0 when
    // there is none. The limits on the next line matter because converting a double outside the
    // range of int32_t is undefined; within it, the fraction is cut off, so 102.9 becomes 102.
    const double tenths = std::strtod(text.c_str(), nullptr) * 10;
    *value = tenths >= 2147483647.0 ? INT32_MAX : tenths <= -2147483648.0 ? INT32_MIN : static_cast<int32_t>(tenths);
  }
  return S_OK;
}

HRESULT CDdmAdpt_DefaultFontSize::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t value) {
  char text[32];
  // The way back: 105 becomes "10.5". The longest result, for INT32_MIN, has 12 characters and its
  // NUL, well within the 32 bytes. The step through float keeps about seven digits, so only very
  // large sizes are rounded.
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(static_cast<float>(value / 10.0)));
  return Write(devmode, devmodeSize, "FontSetupNotAppFontSize", text);
}

CDdmAdpt_HeaderLFHeight::CDdmAdpt_HeaderLFHeight(CDeviceModelMgrDdm* manager)
    : CDdmAdapter(manager, kDdmKindNumber, 0) {}
void CDdmAdpt_HeaderLFHeight::GetIds(std::vector<WORD>& ids) { ids.push_back(0x0167); }

// Unlike the default font size above, this one is exchanged as it stands, with no factor of ten:
// 12 is written as "12".
HRESULT CDdmAdpt_HeaderLFHeight::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t* value) {
  std::string text;
  if (value == nullptr || FAILED(Read(devmode, devmodeSize, "HFFontSize", &text))) return E_FAIL;
  *value = LeadingDecimal(text.c_str());
  return S_OK;
}

HRESULT CDdmAdpt_HeaderLFHeight::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t value) {
  return Write(devmode, devmodeSize, "HFFontSize", IntToString(value));
}

// ---- Stamp name and colour -----------------------------------------------------------------

namespace {
// The two adapters below keep no option of their own. They answer under 0x012A and 0x012D and pass
// each call on to these fields, so both ids of a pair show the same setting.
constexpr WORD kStampNameField = 0x0129;
constexpr WORD kStampColorField = 0x073F;
}  // namespace

CDdmAdpt_StampNameList::CDdmAdpt_StampNameList(CDeviceModelMgrDdm* manager) : CDdmAdapter(manager, kDdmKindText, 64) {}
void CDdmAdpt_StampNameList::GetIds(std::vector<WORD>& ids) { ids.push_back(0x012A); }

HRESULT CDdmAdpt_StampNameList::GetString(DEVMODEW* devmode, DWORD devmodeSize, WORD, std::u16string& text) {
  const WCHAR* name = nullptr;
  // Asks the manager for the text of the other field, so whichever adapter answers there supplies
  // the name.
  HRESULT hr = manager_->GetDdmStringRef(devmode, devmodeSize, kStampNameField, &name);
  if (FAILED(hr)) return hr;  // nothing is read from a failed call
  // A successful call may still give no text, which counts as an empty name. Building a string
  // from a null pointer would be undefined.
  text = name != nullptr ? std::u16string(name) : std::u16string();
  return hr;
}

HRESULT CDdmAdpt_StampNameList::SetString(DEVMODEW* devmode, DWORD devmodeSize, WORD, const std::u16string& text) {
  const std::string narrow = WideToAnsi(text);
  // Empty output from text that was not empty is taken as a failed conversion. Without this test
  // such a name would be stored as an empty one; a name that really is empty passes and clears the
  // field.
  if (narrow.empty() && !text.empty()) return E_FAIL;
  // The size includes the terminating NUL, so "ABC" is passed as 4 bytes.
  return manager_->SetDdmStringA(devmode, devmodeSize, kStampNameField, narrow.c_str(),
                                 static_cast<unsigned>(narrow.size() + 1));
}

CDdmAdpt_StampColor::CDdmAdpt_StampColor(CDeviceModelMgrDdm* manager) : CDdmAdapter(manager, kDdmKindNumber, 0) {}
void CDdmAdpt_StampColor::GetIds(std::vector<WORD>& ids) { ids.push_back(0x012D); }

// Reading and writing go to field 0x073F unchanged, along with its result code.
HRESULT CDdmAdpt_StampColor::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t* value) {
  return Field(devmode, devmodeSize, kStampColorField, value);
}

HRESULT CDdmAdpt_StampColor::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t value) {
  return SetField(devmode, devmodeSize, kStampColorField, value);
}

// ---- Bidirectional communication -----------------------------------------------------------

CDdmAdpt_ConfigEnableBidi::CDdmAdpt_ConfigEnableBidi(CDeviceModelMgrDdm* manager)
    : CDdmAdapter(manager, kDdmKindOption, 0) {}
void CDdmAdpt_ConfigEnableBidi::GetIds(std::vector<WORD>& ids) { ids.push_back(0x144F); }

// The feature set decides which option holds the switch. *value is 0 before the second read, so a
// failure there leaves 0 behind, while a failure of the first read leaves it alone.
HRESULT CDdmAdpt_ConfigEnableBidi::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t* value) {
  std::string set, option;
  if (value == nullptr || FAILED(Read(devmode, devmodeSize, "pfsst_FeatureSet", &set))) return E_FAIL;
  *value = 0;
  // The feature names are lookup keys and must match the text used elsewhere exactly; the spelling
  // "GetTrayInfomation" has to be the same here and in SetValue.
  const char* feature = set == "MN" ? "BiDirectionalCommunication" : "GetTrayInfomation";
  if (FAILED(Read(devmode, devmodeSize, feature, &option))) return E_FAIL;
  *value = option == "On" ? 1 : 0;
  return S_OK;
}

HRESULT CDdmAdpt_ConfigEnableBidi::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t value) {
  std::string set;
  // Where GetValue gives up on an unreadable feature set, a write goes on as for any set other
  // than "MN".
  if (FAILED(Read(devmode, devmodeSize, "pfsst_FeatureSet", &set))) set.clear();
  // Checked before the write, so a value other than 0 or 1 is refused and does not count as "Off".
  if (value != 0 && value != 1) return E_FAIL;
  return Write(devmode, devmodeSize, set == "MN" ? "BiDirectionalCommunication" : "GetTrayInfomation",
               value == 1 ? "On" : "Off");
}

bool CDdmAdpt_ConfigEnableBidi::GetPossibleValues(WORD, std::vector<int32_t>& values) {
  values.insert(values.end(), {0, 1});
  return true;
}

// ---- Negative image ------------------------------------------------------------------------

CDdmAdpt_NegativeImage::CDdmAdpt_NegativeImage(CDeviceModelMgrDdm* manager) : CDdmAdapter(manager, kDdmKindOption, 0) {}

void CDdmAdpt_NegativeImage::GetIds(std::vector<WORD>& ids) {
  std::string imager;
  // The field exists only for the two monochrome imager types. For others, or when the setting
  // cannot be read, no id is added and the adapter answers for no field. The setting is read
  // without a DEVMODEW, so it does not depend on the job.
  if (ReadSetting("pfsst_ImagerType", &imager) && (imager == "Mono" || imager == "MonoMorvaneLM1V2")) {
    ids.push_back(0x721F);
  }
}

HRESULT CDdmAdpt_NegativeImage::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t* value) {
  std::string option;
  if (value == nullptr || FAILED(Read(devmode, devmodeSize, "NegativeImage", &option))) return E_FAIL;
  *value = option == "True" ? 1 : 0;
  return S_OK;
}

HRESULT CDdmAdpt_NegativeImage::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t value) {
  // Only 1 means "True"; 2 or -1 writes "False".
  return Write(devmode, devmodeSize, "NegativeImage", value == 1 ? "True" : "False");
}

bool CDdmAdpt_NegativeImage::GetPossibleValues(WORD, std::vector<int32_t>& values) {
  values.insert(values.end(), {1, 0});
  return true;
}

// ---- Gamma correction ----------------------------------------------------------------------

namespace {
// The index is the field's value, from 0 for "Lightest" to 5 for "Off". "Off" is thus the highest
// number and not 0, so a zeroed value asks for the lightest curve. GetValue and SetValue take the
// length from the array, but the list of possible values ends at a fixed 5.
constexpr const char* kGammaOptions[] = {"Lightest", "Light", "Standard", "Dark", "Darkest", "Off"};
}  // namespace

CDdmAdpt_GammaCorrection::CDdmAdpt_GammaCorrection(CDeviceModelMgrDdm* manager)
    : CDdmAdapter(manager, kDdmKindOption, 0) {}
void CDdmAdpt_GammaCorrection::GetIds(std::vector<WORD>& ids) { ids.push_back(0x0120); }

// Chooses between the RGB and the Pro feature by the page description language, as the colour
// temperature does. An option outside the table fails and leaves *value alone.
HRESULT CDdmAdpt_GammaCorrection::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t* value) {
  std::string kind, option;
  if (value == nullptr || FAILED(Read(devmode, devmodeSize, "PDLKind", &kind))) return E_FAIL;
  if (FAILED(Read(devmode, devmodeSize, kind == "PS" ? "RGBGammaCorrection" : "ProGammaCorrection", &option))) {
    return E_FAIL;
  }
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(kGammaOptions)); ++i) {
    if (option == kGammaOptions[i]) {
      *value = i;
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT CDdmAdpt_GammaCorrection::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t value) {
  std::string kind;
  if (FAILED(Read(devmode, devmodeSize, "PDLKind", &kind))) return E_FAIL;
  // Guards the array access below; 6 or a negative value is refused with nothing written.
  if (value < 0 || value >= static_cast<int32_t>(std::size(kGammaOptions))) return E_FAIL;
  return Write(devmode, devmodeSize, kind == "PS" ? "RGBGammaCorrection" : "ProGammaCorrection",
               kGammaOptions[value]);
}

bool CDdmAdpt_GammaCorrection::GetPossibleValues(WORD, std::vector<int32_t>& values) {
  for (int32_t v = 0; v <= 5; ++v) values.push_back(v);
  return true;
}

// ---- Colour matching -----------------------------------------------------------------------

CDdmAdpt_ICMMode::CDdmAdpt_ICMMode(CDeviceModelMgrDdm* manager) : CDdmAdapter(manager, kDdmKindOption, 0) {}
void CDdmAdpt_ICMMode::GetIds(std::vector<WORD>& ids) { ids.push_back(0x0125); }

// Two options make up one number. "General" is 2 by itself; under "Expert" the adjustment decides,
// with 1, 3 or 4. For any other mode or adjustment the answer is S_OK and *value keeps what it
// held, so a caller should set it beforehand.
HRESULT CDdmAdpt_ICMMode::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t* value) {
  std::string mode, adjustment;
  if (value == nullptr || FAILED(Read(devmode, devmodeSize, "GraphicsMode", &mode)) || mode.empty()) return E_FAIL;
  if (mode == "General") {
    *value = 2;
  } else if (mode == "Expert") {
    if (FAILED(Read(devmode, devmodeSize, "ImageAdjustmentMode", &adjustment)) || adjustment.empty()) return E_FAIL;
    if (adjustment == "ICMAdjustment") *value = 3;
    if (adjustment == "CMSAdjustment") *value = 1;
    if (adjustment == "ComplementaryColorConversion") *value = 4;
  }
  return S_OK;
}

HRESULT CDdmAdpt_ICMMode::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t value) {
  const char* adjustment = value == 1 ? "CMSAdjustment" : value == 3 ? "ICMAdjustment"
                           : value == 4 ? "ComplementaryColorConversion" : nullptr;
  // 2 and every number without an adjustment end up as "General". The adjustment option is left as
  // it is and has no say in the reading until the mode is "Expert" again.
  if (adjustment == nullptr) return Write(devmode, devmodeSize, "GraphicsMode", "General");
  // The mode is written in a statement of its own so that it comes before the adjustment; as two
  // arguments of one call, the writes could run in either order. The second is tried even if the
  // first fails, and BothDdmWrites makes one answer of the two results.
  const HRESULT mode = Write(devmode, devmodeSize, "GraphicsMode", "Expert");
  return BothDdmWrites(mode, Write(devmode, devmodeSize, "ImageAdjustmentMode", adjustment));
}

bool CDdmAdpt_ICMMode::GetPossibleValues(WORD id, std::vector<int32_t>& values) {
  if (id == 0x0125) values.insert(values.end(), {1, 2, 3, 4});
  return true;
}

// ---- Fixed densities ------------------------------------------------------------------------

namespace {

struct DensityRow {
  WORD id;
  const char* feature;
  // Bits to move the level code by: 0 for low, 8 for middle, 16 for high density. A code needs
  // seven bits, so the three densities of one colour fall into separate bytes and do not overlap.
  int shift;
};
constexpr DensityRow kDensities[] = {
    {0x0188, "LowDensity_Cyan", 0},     {0x0189, "MiddleDensity_Cyan", 8},     {0x018A, "HighDensity_Cyan", 16},
    {0x018B, "LowDensity_Magenta", 0},  {0x018C, "MiddleDensity_Magenta", 8},  {0x018D, "HighDensity_Magenta", 16},
    {0x018E, "LowDensity_Yellow", 0},   {0x018F, "MiddleDensity_Yellow", 8},   {0x0190, "HighDensity_Yellow", 16},
    {0x0191, "LowDensity_Black", 0},    {0x0192, "MiddleDensity_Black", 8},    {0x0193, "HighDensity_Black", 16},
};

// Gives the row of an id, or null when the id is none of the twelve.
const DensityRow* FindDensity(WORD id) {
  for (const DensityRow& row : kDensities) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

// Levels -3 to 3 as one bit each, -3 the lowest.
constexpr int32_t kLevelCodes[] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40};
// Runs parallel to kLevelCodes: the same index, level + 3, gives the code in one array and the
// text in the other, so both must keep their order and length.
constexpr const char* kLevelTexts[] = {"-3", "-2", "-1", "0", "1", "2", "3"};

}  // namespace

CDdmAdpt_FixedQuality::CDdmAdpt_FixedQuality(CDeviceModelMgrDdm* manager) : CDdmAdapter(manager, kDdmKindNumber, 0) {}

void CDdmAdpt_FixedQuality::GetIds(std::vector<WORD>& ids) {
  for (const DensityRow& row : kDensities) ids.push_back(row.id);
}

HRESULT CDdmAdpt_FixedQuality::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) {
  const DensityRow* row = FindDensity(id);
  std::string text;
  if (row == nullptr || value == nullptr || FAILED(Read(devmode, devmodeSize, row->feature, &text))) return E_FAIL;
  const int32_t level = TextToNumber(text);
  // The range check keeps the index within 0 to 6. A level outside -3 to 3 is read as 0x08, the
  // code of level 0. For example, "2" has index 5 and code 0x20, which as a middle density becomes
  // 0x2000.
  const int32_t code = level >= -3 && level <= 3 ? kLevelCodes[level + 3] : 0x08;
  *value = code << row->shift;
  return S_OK;
}

HRESULT CDdmAdpt_FixedQuality::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) {
  const DensityRow* row = FindDensity(id);
  if (row == nullptr) return E_FAIL;
  // Undoes the shift: 0x2000 for a middle density gives 0x20 and so "2". Bits below the shift fall
  // away, but those above it are not masked. A number that packs several densities, such as
  // 0x080808, therefore matches no code for the low density.
  const int32_t code = value >> row->shift;
  // Stays in force when no code matches, so an unknown value sets the neutral level and is not
  // refused.
  const char* text = "0";
  for (size_t i = 0; i < std::size(kLevelCodes); ++i) {
    if (kLevelCodes[i] == code) text = kLevelTexts[i];
  }
  return Write(devmode, devmodeSize, row->feature, text);
}

bool CDdmAdpt_FixedQuality::GetPossibleValues(WORD id, std::vector<int32_t>& values) {
  const DensityRow* row = FindDensity(id);
  if (row == nullptr) return true;
  // Lists the codes in the place GetValue gives them: 0x01 to 0x40 for a low density, 0x010000 to
  // 0x400000 for a high one.
  for (int32_t code : kLevelCodes) values.push_back(code << row->shift);
  return true;
}

// ---- Gradation correction ------------------------------------------------------------------

CDdmAdpt_GradationEnhance::CDdmAdpt_GradationEnhance(CDeviceModelMgrDdm* manager)
    : CDdmAdapter(manager, kDdmKindOption, 0) {}
void CDdmAdpt_GradationEnhance::GetIds(std::vector<WORD>& ids) { ids.push_back(0x0556); }

namespace {

// Tells whether this model counts the gradation flag the other way round. The mask clears the
// lowest four bits, so models that differ only in the last hexadecimal digit are treated alike:
// 0x1234 and 0x1238 both become 0x1230. A model id that cannot be read counts as 0.
bool InvertedGroup(CDeviceModelMgrDdm* manager, DEVMODEW* devmode, DWORD devmodeSize) {
  int32_t model = 0;
  if (FAILED(manager->GetDdmValue(devmode, devmodeSize, kDdmModelIdField, &model))) model = 0;
  return UsesInvertedDdmFlags(static_cast<WORD>(model & 0xFFF0));
}

}  // namespace

// "On" reads as 1 on most models' terms and as 0 in the inverted group; every option other than
// "On" gives the opposite number. GetValue and SetValue ask the same helper, which keeps a value
// read and written back unchanged.
HRESULT CDdmAdpt_GradationEnhance::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t* value) {
  std::string option;
  if (value == nullptr || FAILED(Read(devmode, devmodeSize, "GradationCorrection", &option))) return E_FAIL;
  const bool on = option == "On";
  *value = InvertedGroup(manager_, devmode, devmodeSize) ? (on ? 0 : 1) : (on ? 1 : 0);
  return S_OK;
}

HRESULT CDdmAdpt_GradationEnhance::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t value) {
  // Exactly one number means on: 0 in the inverted group, 1 otherwise. Any other number, such as
  // 2, switches the correction off in both.
  const bool on = InvertedGroup(manager_, devmode, devmodeSize) ? value == 0 : value == 1;
  return Write(devmode, devmodeSize, "GradationCorrection", on ? "On" : "Off");
}

bool CDdmAdpt_GradationEnhance::GetPossibleValues(WORD, std::vector<int32_t>& values) {
  values.insert(values.end(), {0, 1});
  return true;
}

}  // namespace Kzpf
