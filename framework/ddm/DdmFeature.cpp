/*
 * Builds a catalogue of fields from the device description and translates between option names and
 * field numbers with it. The public lookups of CDdmFeature first call EnsureMap, which walks the
 * top-level features once and stores id, keyword, input type and size; they then ask the manager
 * for options and attributes by keyword. CDdmAdpt_RequisiteFeatures is the counterpart for
 * features without a mapping: it offers their ids with values from a constant table. The stored
 * keywords point into the description, so it must outlive the catalogue.
 */
#include "DdmFeature.h"

#include <cstring>

#include "DeviceDescription.h"
#include "DeviceModelMgrDdm.h"
#include "KzText.h"
#include "ValueConversions.h"

namespace Kzpf {
namespace {

// The id that PostScript models do not publish from their description.
constexpr WORD kDdmIdSkippedForPs = 0x2012;

// The text of the first child of `entry` with that key, or null.
const char* ChildText(CDeviceDescription_PlugIn_bin* description, const DxdNodeKey& entry, const char* key) {
  // Index 0 asks for the first match. The returned text is not copied, so it must not be kept
  // longer than the description.
  DxdNodeKey child;
  if (FAILED(description->FindChild(&entry, &child, key, 0))) return nullptr;
  return description->GetText(&child);
}

// The input type of an "*InputType:" text; -1 for one that is not known.
int InputTypeOf(const char* text) {
  // A feature without "*InputType:" counts as a PickOne. An unknown text gives -1, which makes
  // EnsureMap leave the feature out.
  if (text == nullptr) return kDdmInputPickOne;
  if (std::strcmp(text, "PickOne") == 0) return kDdmInputPickOne;
  if (std::strcmp(text, "Integer") == 0) return kDdmInputInteger;
  if (std::strcmp(text, "Text") == 0) return kDdmInputText;
  if (std::strcmp(text, "Logfont") == 0) return kDdmInputLogfont;
  return -1;
}

// One fallback field: the feature whose mapping is looked for, the id to offer when there is none,
// and the fixed value to answer.
struct RequisiteRow {
  const char* feature;
  WORD id;
  int32_t value;
};

constexpr RequisiteRow kRequisiteRows[] = {
    {"ImageQuality", 0x010F, 1}, {"PrintAsGray", 0x0526, 0}, {"OutputColor", 0x010E, 1},
    {"PaperSize", 0x0008, 9},    {"Margins", 0x017F, 0},     {"BarcodeMode", 0x054B, 0},
};

// Returns null for an id outside the table; callers must test for it.
const RequisiteRow* FindRequisite(WORD id) {
  for (const RequisiteRow& row : kRequisiteRows) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

}  // namespace

// ---- CDdmFeature ----------------------------------------------------------------------

CDdmFeature::CDdmFeature(CDeviceModelMgrDdm* manager) : manager_(manager) {
  // The kind is copied, so the manager's text need not stay valid. If it cannot be read, pdlKind_
  // stays empty, the "PS" test in EnsureMap is false, and kDdmIdSkippedForPs is published like
  // other ids.
  const char* kind = nullptr;
  if (manager_ != nullptr && SUCCEEDED(manager_->GetValue("PDLKind", &kind)) && kind != nullptr) pdlKind_ = kind;
}

CDdmFeature::~CDdmFeature() {
  map_.clear();
  pdlKind_.clear();
}

// Without a manager or a description the map stays empty and the caller sees no ids; a later call
// tries again.
void CDdmFeature::EnsureMap() {
  if (!map_.empty() || manager_ == nullptr) return;
  CDeviceDescription_PlugIn_bin* description = manager_->GetDeviceDescription();
  if (description == nullptr) return;
  std::vector<DxdNodeKey> features;
  // The null parent asks for entries at the top level of the description.
  description->FindChildByKey(nullptr, "*Feature:", &features);
  for (const DxdNodeKey& entry : features) {
    const char* map = ChildText(description, entry, "*DdmMap:");
    if (map == nullptr) continue;
    // Ids are 16 bits wide, so higher bits of the number are dropped before the test for 0.
    const WORD id = static_cast<WORD>(StringToNumber(map) & 0xFFFF);
    // 0 names no field in either numbering.
    if (id == 0 || (pdlKind_ == "PS" && id == kDdmIdSkippedForPs)) continue;
    const int inputType = InputTypeOf(ChildText(description, entry, "*InputType:"));
    if (inputType < 0) continue;
    const char* dataType = ChildText(description, entry, "*DataType:");
    // A feature without "*DataType:" gets the size of an integer field.
    const int size = dataType == nullptr ? static_cast<int>(kDdmIntegerSize)
                                         : static_cast<int>(GetDdmTypeSize(dataType));
    // The map keeps this pointer, not a copy.
    const char* keyword = description->GetText(&entry);
    if (keyword == nullptr) continue;
    map_.emplace(id, DdmFeatureEntry{keyword, inputType, size});  // an earlier feature keeps its id
  }
}

void CDdmFeature::GetIds(std::vector<WORD>& ids, int inputType) {
  EnsureMap();
  for (const auto& [id, entry] : map_) {
    if (inputType == kDdmInputAny || entry.inputType == inputType) ids.push_back(id);
  }
}

// Any of the three outputs may be null when the caller does not need it. For an unmapped id
// nothing is written.
bool CDdmFeature::GetFieldInfo(WORD id, std::string* feature, int* inputType, int* size) {
  EnsureMap();
  auto it = map_.find(id);
  if (it == map_.end()) return false;
  if (feature != nullptr) *feature = it->second.feature;
  if (inputType != nullptr) *inputType = it->second.inputType;
  if (size != nullptr) *size = it->second.size;
  return true;
}

// The first of the attribute's values counts. On failure the caller's value is not touched.
bool CDdmFeature::OptionValue(const std::string& feature, const std::string& option, int32_t* value) {
  std::vector<std::string> values;
  const std::string key = feature == "PaperSize" ? "FormID" : "*DdmMap:";
  if (FAILED(manager_->GetOptionAttribute(feature, option, key, values)) || values.empty()) return false;
  *value = TextToNumber(values.front());
  return true;
}

bool CDdmFeature::GetPossibleValues(WORD id, std::vector<int32_t>& values) {
  values.clear();
  EnsureMap();
  auto it = map_.find(id);
  if (it == map_.end()) return false;
  const std::string feature = it->second.feature;
  if (it->second.inputType == kDdmInputPickOne) {
    std::vector<std::string> options;
    if (FAILED(manager_->GetOptionList(feature, options, 0))) return false;
    for (const std::string& option : options) {
      int32_t value = 0;
      // An option without a field value is left out, so the result can be shorter than the option
      // list and positions in the two need not match.
      if (OptionValue(feature, option, &value)) values.push_back(value);
    }
    return true;
  }
  // Both limits must exist, or the call fails with values still empty. They are read maximum first
  // but returned minimum first: limits "1" and "999" give {1, 999}.
  if (it->second.inputType == kDdmInputInteger) {
    std::vector<std::string> maximum, minimum;
    if (FAILED(manager_->GetFeatureAttribute(feature, "*MaxValue:", maximum)) || maximum.empty()) return false;
    if (FAILED(manager_->GetFeatureAttribute(feature, "*MinValue:", minimum)) || minimum.empty()) return false;
    values.push_back(LeadingDecimal(minimum.front().c_str()));
    values.push_back(LeadingDecimal(maximum.front().c_str()));
    return true;
  }
  return false;
}

// The reverse of OptionToValue, found by trying the options in order. If two options share a
// value, the later one cannot be reached from it. option is not touched when nothing matches.
bool CDdmFeature::ValueToOption(WORD id, int32_t value, std::string* option) {
  EnsureMap();
  auto it = map_.find(id);
  if (it == map_.end()) return false;
  const std::string feature = it->second.feature;
  std::vector<std::string> options;
  if (FAILED(manager_->GetOptionList(feature, options, 0))) return false;
  for (const std::string& candidate : options) {
    int32_t candidateValue = 0;
    if (OptionValue(feature, candidate, &candidateValue) && candidateValue == value) {
      *option = candidate;
      return true;
    }
  }
  return false;
}

bool CDdmFeature::OptionToValue(WORD id, const std::string& option, int32_t* value) {
  EnsureMap();
  auto it = map_.find(id);
  // Other input types are refused, because their values are not chosen from named options.
  if (it == map_.end() || it->second.inputType != kDdmInputPickOne) return false;
  return OptionValue(it->second.feature, option, value);
}

// ---- CDdmAdpt_RequisiteFeatures --------------------------------------------------------

CDdmAdpt_RequisiteFeatures::CDdmAdpt_RequisiteFeatures(CDeviceModelMgrDdm* manager)
    : CDdmAdapter(manager, kDdmKindOption, 0) {}

CDdmAdpt_RequisiteFeatures::~CDdmAdpt_RequisiteFeatures() = default;

// Offers an id when the description has no "*DdmMap:" for its feature. If "Margins" is mapped,
// 0x017F is left out here, and the feature is left to the CDdmFeature catalogue under the id it
// declares.
void CDdmAdpt_RequisiteFeatures::GetIds(std::vector<WORD>& ids) {
  for (const RequisiteRow& row : kRequisiteRows) {
    std::string map;
    if (!FeatureText(row.feature, "*DdmMap:", &map)) ids.push_back(row.id);
  }
}

bool CDdmAdpt_RequisiteFeatures::HasIds() {
  std::vector<WORD> ids;
  GetIds(ids);
  return !ids.empty();
}

// Succeeds even for an id outside the table or a null value, and then writes nothing, so a caller
// should set its variable beforehand.
HRESULT CDdmAdpt_RequisiteFeatures::GetValue(DEVMODEW*, DWORD, WORD id, int32_t* value) {
  if (const RequisiteRow* row = FindRequisite(id); row != nullptr && value != nullptr) *value = row->value;
  return S_OK;
}

// Accepts and drops the value: these fields keep their table values.
HRESULT CDdmAdpt_RequisiteFeatures::SetValue(DEVMODEW*, DWORD, WORD, int32_t) { return S_OK; }

// Appends the single fixed value and, unlike CDdmFeature::GetPossibleValues, does not empty values
// first. An unknown id adds nothing and still gives true.
bool CDdmAdpt_RequisiteFeatures::GetPossibleValues(WORD id, std::vector<int32_t>& values) {
  if (const RequisiteRow* row = FindRequisite(id)) values.push_back(row->value);
  return true;
}

}  // namespace Kzpf
