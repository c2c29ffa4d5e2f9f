// The paper sizes of perfect binding: body, cover and the trimmed book.
#include "FeatureText.h"
#include "PerfectBindingFeatures.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "DeviceModel.h"
#include "DeviceModelMgr.h"
#include "PaperQueries.h"

namespace Kzpf {

namespace {

// Answers perfect-binding queries by borrowing options and attributes from "PaperSize" and
// replacing what differs. A "PaperDimension" query first tries a map built on demand from the
// description, then falls back to "PaperSize". The cover changes the default option, while the
// finished book works out its free size at each query, so the answer follows the current cut
// method and body paper. Lists, mapped sizes and the computed size are handed out as pointers into
// the feature object, which must outlive their use.
constexpr const char kPaperSize[] = "PaperSize";

using featuretext::Equal;

using featuretext::AnswerText;

using featuretext::FirstValue;

using featuretext::ParseInt;

// Multiplies in 64 bits so that the range check sees the true product: 2100 gives 210000, while
// 21474837 would give 2147483700 and is held at INT32_MAX.
int32_t Times100Clamped(int64_t value) {
  int64_t v = value * 100;
  return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
}

// The first value of a feature attribute as a decimal number.
bool FeatureNumber(IDeviceModelMgr* manager, const char* feature, const char* key, int32_t* out) {
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  // Success means exactly S_OK here; another success code such as S_FALSE also counts as no
  // number.
  if (!manager || manager->GetFeatureAttribute(feature, key, &type, &data, &size) != S_OK) return false;
  std::optional<std::string> text = AnswerText(type, data, size);
  return text && ParseInt(FirstValue(*text), out);
}

// The first value of an option attribute as a decimal number.
bool OptionNumber(IDeviceModelMgr* manager, const char* feature, const char* option, const char* key,
                  int32_t* out) {
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  if (!manager || manager->GetOptionAttribute(feature, option, key, &type, &data, &size) != S_OK) return false;
  std::optional<std::string> text = AnswerText(type, data, size);
  return text && ParseInt(FirstValue(*text), out);
}

}  // namespace

// ---- CFeature_PaperSize_PerfectBinding --------------------------------------------------------

HRESULT CFeature_PaperSize_PerfectBinding::GetOptionList(const char* const** options, DWORD* count) {
  if (!options || !count) return E_INVALIDARG;
  // Cleared before anything can fail, so a failed call leaves an empty list and null outputs
  // rather than the previous options.
  optionList_.clear();
  *options = nullptr;
  *count = 0;
  std::vector<std::string> list;
  if (FAILED(GetPaperSizeOptions(manager_, kPaperKindFixed | kPaperKindFreeSize | kPaperKindCommon | kPaperKindLocal,
                                 &list)))
    return E_FAIL;
  // The local list dies on return, so its texts are kept in a set, whose elements never move when
  // others are inserted. A repeated keyword reuses the stored text, and texts from earlier lists
  // stay valid.
  for (const std::string& option : list) optionList_.push_back(optionTexts_.insert(option).first->c_str());
  // The filter works on the pointer list itself, so the address and count must be taken after it.
  IsOptionEnabledByMacro(keyword_, &optionList_);
  *options = optionList_.empty() ? nullptr : optionList_.data();
  *count = static_cast<DWORD>(optionList_.size());
  return S_OK;
}

HRESULT CFeature_PaperSize_PerfectBinding::EnsurePaperDimensionMap() {
  // An empty map doubles as the "not loaded" mark. Once it has an entry it is not rebuilt; if no
  // option yielded a size, the next query tries again.
  if (!PaperDimensionMap.empty()) return S_OK;
  std::vector<std::string> fixed;
  // Only fixed forms are asked for, so custom forms, local forms and the free size stay out of the
  // map and get their dimension from "PaperSize".
  if (FAILED(GetPaperSizeOptions(manager_, kPaperKindFixed, &fixed))) return E_FAIL;
  for (const std::string& option : fixed) {
    DWORD type = 0, size = 0;
    const BYTE* data = nullptr;
    if (manager_->GetOptionAttribute(kPaperSize, option.c_str(), "*MMDimensions:", &type, &data, &size) != S_OK)
      continue;
    std::optional<std::string> text = AnswerText(type, data, size);
    int32_t x = 0, y = 0;
    // An option without a readable pair is skipped, not treated as an error. "(2100,2970)" is
    // stored as 210000 and 297000.
    if (!text || !ParsePair(text->c_str(), &x, &y)) continue;
    PaperDimensionMap[option] = {Times100Clamped(x), Times100Clamped(y)};
  }
  return S_OK;
}

HRESULT CFeature_PaperSize_PerfectBinding::LookupMappedDimension(const char* option, DWORD* type, const BYTE** data,
                                                                 DWORD* size) {
  if (FAILED(EnsurePaperDimensionMap())) return E_FAIL;
  auto it = PaperDimensionMap.find(option);
  if (it == PaperDimensionMap.end()) return E_FAIL;
  // The pair is handed out as raw bytes, so it must be exactly two int32_t without padding, width
  // first. Map entries stay in place when others are added, which keeps the pointer valid.
  static_assert(sizeof(it->second) == 2 * sizeof(int32_t));
  *type = kAttrTypeSize;
  *data = reinterpret_cast<const BYTE*>(&it->second);
  *size = 2 * sizeof(int32_t);
  return S_OK;
}

HRESULT CFeature_PaperSize_PerfectBinding::GetOptionAttribute(const char* option, const char* name, DWORD* type,
                                                              const BYTE** data, DWORD* size) {
  if (!option || !name || !type || !data || !size) return E_INVALIDARG;
  // A failed map lookup is not reported; the query goes on to "PaperSize" under the same option
  // and name.
  if (Equal(name, kAttrPaperDimension) && LookupMappedDimension(option, type, data, size) == S_OK) return S_OK;
  if (!manager_) return E_FAIL;
  return manager_->GetOptionAttribute(kPaperSize, option, name, type, data, size);
}

// ---- CFeature_PaperSize_PerfectBinding_CoverPaperSize ---------------------------------------

HRESULT CFeature_PaperSize_PerfectBinding_CoverPaperSize::DoGetAttribute(const char* name, DWORD* type,
                                                                         const BYTE** data, DWORD* size) {
  if (!name || !type || !data || !size) return E_INVALIDARG;
  if (Equal(name, kAttrDefaultOption)) {
    // The virtual call returns a string literal, so the pointer needs no storage here. The size
    // counts the terminating null: 3 for "A3", 8 for "Tabloid".
    const char* option = GetRegionalDefaultOption();
    *type = kAttrTypeString;
    *data = reinterpret_cast<const BYTE*>(option);
    *size = static_cast<DWORD>(std::strlen(option) + 1);
    return S_OK;
  }
  return CFeature_PlugIn::DoGetAttribute(name, type, data, size);
}

const char* CFeature_PaperSize_PerfectBinding_CoverPaperSize::GetRegionalDefaultOption() {
  return IsLetterSizeLocale() ? "Tabloid" : "A3";
}

// ---- CFeature_PaperSize_PerfectBinding_FinishingSize ----------------------------------------

CFeature_PaperSize_PerfectBinding_FinishingSize::CFeature_PaperSize_PerfectBinding_FinishingSize(
    IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* keyword, const DxdNodeKey& node,
    BYTE needOptionUpdate)
    : CFeature_PaperSize_PerfectBinding(manager, container, keyword, node, needOptionUpdate) {
  // The features that hold the limits may be made after this one; what
  // cannot be read now is read again when a size is worked out.
  ReadLimits();
}

bool CFeature_PaperSize_PerfectBinding_FinishingSize::ReadLimits() {
  // Read into a temporary array so that the limits are taken over all together or not at all; one
  // failure resets all four to 0.
  int32_t v[4];
  if (!FeatureNumber(manager_, "FinishingSizeLength", "*MinValue:", &v[0]) ||
      !FeatureNumber(manager_, "FinishingSizeLength", "*MaxValue:", &v[1]) ||
      !FeatureNumber(manager_, "FinishingSizeWidth", "*MinValue:", &v[2]) ||
      !FeatureNumber(manager_, "FinishingSizeWidth", "*MaxValue:", &v[3])) {
    lengthMin_ = lengthMax_ = widthMin_ = widthMax_ = 0;
    limitsRead_ = false;
    return false;
  }
  lengthMin_ = v[0];
  lengthMax_ = v[1];
  widthMin_ = v[2];
  widthMax_ = v[3];
  limitsRead_ = true;
  return true;
}

HRESULT CFeature_PaperSize_PerfectBinding_FinishingSize::ComputeFinishingSize(DWORD* type, const BYTE** data,
                                                                             DWORD* size) {
  if (!manager_) return E_FAIL;
  std::string cut;
  const bool haveCut = manager_->GetValue(std::string("CutMethod"), cut) == S_OK;
  int64_t width = 0, length = 0;
  // These two methods derive the size from the body paper. "Auto" takes the two finishing values
  // as they are, without clamping, and any other or unreadable method answers 0 x 0 with S_OK.
  if (haveCut && (cut == "CutMinForeEdge" || cut == "CutMinThreeEdges")) {
    // Without the allowed range every size would be clamped to 0 x 0: that
    // is no size at all.
    if (!limitsRead_ && !ReadLimits()) return E_FAIL;
    int32_t minAllowance = 0, maxAllowance = 0;
    if (!OptionNumber(manager_, "CutMethod", cut.c_str(), "*MinLength:", &minAllowance)) minAllowance = 0;
    if (!OptionNumber(manager_, "CutMethod", cut.c_str(), "*MaxLength:", &maxAllowance)) maxAllowance = 0;
    // Integer division drops the remainder, so an allowance of 99 counts as 0. With 300 and 600, a
    // body of 2100 x 2970 becomes 2097 x 2964, is clamped to the limits and, if within them, is
    // answered as 209700 x 296400.
    minAllowance /= 100;
    maxAllowance /= 100;
    int smaller = 0, larger = 0;
    // An unreadable body paper counts as 0 x 0, so with positive limits and allowances the clamp
    // below raises the result to the minimum size.
    if (!GetOptionPaperDimension(manager_, "BodyPaperSize", &smaller, &larger)) smaller = larger = 0;
    width = static_cast<int64_t>(smaller) - minAllowance;
    length = static_cast<int64_t>(larger) - maxAllowance;
    if (width > widthMax_)
      width = widthMax_;
    else if (width < widthMin_)
      width = widthMin_;
    if (length > lengthMax_)
      length = lengthMax_;
    else if (length < lengthMin_)
      length = lengthMin_;
  } else if (haveCut && cut == "Auto") {
    int w = 0, l = 0;
    if (manager_->GetValue(std::string("FinishingSizeWidth"), w) != S_OK) w = 0;
    if (manager_->GetValue(std::string("FinishingSizeLength"), l) != S_OK) l = 0;
    width = w;
    length = l;
  }
  // Limits and sizes are compared before this scaling. The buffer is shared by all queries, so the
  // next computed size overwrites the one handed out earlier.
  finishing_[0] = Times100Clamped(width);
  finishing_[1] = Times100Clamped(length);
  *type = kAttrTypeSize;
  *data = reinterpret_cast<const BYTE*>(finishing_);
  *size = sizeof(finishing_);
  return S_OK;
}

HRESULT CFeature_PaperSize_PerfectBinding_FinishingSize::GetOptionAttribute(const char* option, const char* name,
                                                                           DWORD* type, const BYTE** data,
                                                                           DWORD* size) {
  if (!option || !name || !type || !data || !size) return E_INVALIDARG;
  // Must come before the base call, which would answer the free size of "PaperSize" instead of the
  // trimmed book's.
  if (Equal(option, kSpecifySize) && Equal(name, kAttrPaperDimension)) return ComputeFinishingSize(type, data, size);
  return CFeature_PaperSize_PerfectBinding::GetOptionAttribute(option, name, type, data, size);
}

}  // namespace Kzpf
