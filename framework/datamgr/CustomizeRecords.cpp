/*
 * Answers whether a customised driver gives a feature its own default or locks the feature to it,
 * compares paper forms and measures trace lines. The customisation questions read their attributes
 * through GetCustomizeAttribute, which picks the manager or the lightweight access; the flag
 * questions go there by way of a temporary CCustomizeState that turns the keyword into bits.
 * Nothing is cached, so each question reads the attribute afresh. A failed read answers false,
 * just like a plain no.
 */
#include "CustomizeRecords.h"

#include <cstdarg>
#include <cstring>

#include "DMLiteAccess.h"
#include "DeviceModelMgr.h"

namespace Kzpf {

// ---- Customisation flags ----------------------------------------------------------
CCustomizeState::~CCustomizeState() = default;

void ParseSpecialOptionKeyword(CCustomizeState* state, const char* keyword) {
  if (state == nullptr || keyword == nullptr) return;
  if (std::strcmp(keyword, "DefaultOption") == 0) {
    state->flags |= kCustomizeDefault;
  } else if (std::strcmp(keyword, "NotChange") == 0) {
    state->flags |= kCustomizeNotChange;
  } else if (std::strcmp(keyword, "None") == 0) {
    // Assigned, not added: after "NotChange" (0x06) this leaves 0x01, with the default and lock
    // bits gone.
    state->flags = kCustomizeNone;
  }
}

bool CCustomizeState::ReadCustomizeFlag(CCustomizeInfo* info, const char* feature, WORD* out) {
  if (info == nullptr) return false;
  std::vector<std::string> values;
  if (FAILED(info->GetCustomizeAttribute(feature, "*CustomizeFlag:", &values)) || values.empty()) return false;
  // Cleared only once the read has succeeded, so a failed read keeps the old flags. An unknown
  // keyword then leaves 0 and still returns true: neither default nor locked.
  flags = 0;
  ParseSpecialOptionKeyword(this, values.front().c_str());
  if (out != nullptr) *out = flags;
  return true;
}

// ---- Customisation questions --------------------------------------------------------
CCustomizeInfo::~CCustomizeInfo() = default;

HRESULT CCustomizeInfo::GetCustomizeAttribute(const char* feature, const char* key, std::vector<std::string>* values) {
  if (feature == nullptr || key == nullptr || values == nullptr) return E_FAIL;
  // The manager wins when both pointers are set, and it gets the key exactly as asked.
  if (manager_ != nullptr) return manager_->GetFeatureAttribute(std::string(feature), std::string(key), *values);
  if (lite_ != nullptr) {
    // The lightweight access knows the description keys only.
    const char* asked = std::strcmp(key, "DefaultOption") == 0 ? "*DefaultOption:" : key;
    return lite_->GetFeatureAttribute(feature, asked, values);
  }
  return E_FAIL;
}

bool CCustomizeInfo::IsNotChange(const char* feature) {
  CCustomizeState state;
  WORD flags = 0;
  // "NotChange" gives 0x06, and 0x06 & 0x04 is set; "DefaultOption" gives 0x02, which has no lock
  // bit, so that feature stays changeable.
  return state.ReadCustomizeFlag(this, feature, &flags) && (flags & kCustomizeLocked) != 0;
}

bool CCustomizeInfo::HasCustomizedDefault(const char* feature) {
  CCustomizeState state;
  WORD flags = 0;
  return state.ReadCustomizeFlag(this, feature, &flags) && (flags & kCustomizeDefault) != 0;
}

bool CCustomizeInfo::GetCustomizedDefault(const char* feature, std::string* option) {
  if (option == nullptr) return false;
  std::vector<std::string> values;
  if (FAILED(GetCustomizeAttribute(feature, "DefaultOption", &values)) || values.empty()) return false;
  *option = values.front();
  return true;
}

bool CCustomizeInfo::IsLockedTo(const char* feature, const char* option) {
  if (option == nullptr || !IsNotChange(feature)) return false;
  std::string customized;
  return GetCustomizedDefault(feature, &customized) && customized == option;
}

bool CCustomizeInfo::IsCurrentCustomizedDefault(const char* feature, const char* option) {
  if (manager_ == nullptr || feature == nullptr || option == nullptr) return false;
  std::string current;
  // The current value comes from the manager alone, so a record holding just the lightweight
  // access answers false above.
  if (FAILED(manager_->GetValue(std::string(feature), current))) return false;
  std::string customized;
  if (!GetCustomizedDefault(feature, &customized)) return false;
  return customized == option && current == option;
}

// ---- Paper forms ---------------------------------------------------------------------
bool FormRecord::operator==(const FormRecord& other) const {
  // A new field counts only once it is listed here; != follows from this operator.
  return id == other.id && width == other.width && length == other.length && areaLeft == other.areaLeft &&
         areaBottom == other.areaBottom && areaRight == other.areaRight && areaTop == other.areaTop &&
         formType == other.formType && keyword == other.keyword && formName == other.formName &&
         spoolerFlags == other.spoolerFlags;
}

// ---- Trace --------------------------------------------------------------------------
bool FormatTrace(const WCHAR* format, ...) {
  if (format == nullptr) return false;
  // wvsprintfW writes up to 1024 characters whatever the buffer; format into
  // a buffer of that size and judge the length afterwards.
  constexpr int kFormatLimit = 1024;
  constexpr int kTraceLimit = 260;
  WCHAR buffer[kFormatLimit] = {};
  va_list args;
  va_start(args, format);
  const int length = wvsprintfW(buffer, format, args);
  va_end(args);
  // The length excludes the terminator: 259 characters pass, 260 do not.
  return length >= 0 && length < kTraceLimit;
}

}  // namespace Kzpf
