// Small shared records of the feature model: the customisation questions of a
// customised driver (which features have a customised default, which are
// locked to it), the paper-form record of the form lists, and the trace
// formatter.
//
// A customised driver's description gives a feature "*CustomizeFlag:"
// ("None", "DefaultOption" or "NotChange") and its customised default. The
// questions are asked with a device-model manager, or, by code that runs
// without one, with the lightweight devmode access; a record carries exactly
// one of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

namespace Kzpf {

class IDeviceModelMgr;
class CDMLiteAccess;

// ---- Customisation flags ----------------------------------------------------------
inline constexpr WORD kCustomizeNone = 0x01;        // "None": not customised
inline constexpr WORD kCustomizeDefault = 0x02;     // has a customised default
inline constexpr WORD kCustomizeLocked = 0x04;      // locked to that default
inline constexpr WORD kCustomizeNotChange = 0x06;   // "NotChange" adds both

class CCustomizeInfo;

// The flags word of one feature.
class CCustomizeState {
 public:
  CCustomizeState() = default;
  virtual ~CCustomizeState();

  // Reads the feature's "*CustomizeFlag:" and parses its first value into the
  // flags (starting from 0), which also go to `flags` when it is set. False,
  // with the flags left as they were, when the attribute gives no value.
  bool ReadCustomizeFlag(CCustomizeInfo* info, const char* feature, WORD* flags);

  WORD flags = 0;
};

// "DefaultOption" adds 0x02, "NotChange" adds 0x06, "None" replaces the flags
// by 0x01; any other text (and null) leaves them. Exact, case-sensitive.
void ParseSpecialOptionKeyword(CCustomizeState* state, const char* keyword);

class CCustomizeInfo {
 public:
  CCustomizeInfo(IDeviceModelMgr* manager, CDMLiteAccess* lite) : manager_(manager), lite_(lite) {}
  explicit CCustomizeInfo(IDeviceModelMgr* manager) : CCustomizeInfo(manager, nullptr) {}
  explicit CCustomizeInfo(CDMLiteAccess* lite) : CCustomizeInfo(nullptr, lite) {}

  virtual ~CCustomizeInfo();

  // The flags could be read and the lock bit (0x04) is set.
  bool IsNotChange(const char* feature);
  // The flags could be read and the default bit (0x02) is set.
  bool HasCustomizedDefault(const char* feature);
  // The first value of the feature's "DefaultOption"; false when none.
  bool GetCustomizedDefault(const char* feature, std::string* option);
  // Locked, and the customised default equals the option.
  bool IsLockedTo(const char* feature, const char* option);
  // The option equals both the customised default and the current value
  // (needs the manager).
  bool IsCurrentCustomizedDefault(const char* feature, const char* option);
  // Appends the attribute's values: the manager's vector read when set; else
  // the lightweight access's (with "DefaultOption" asked as
  // "*DefaultOption:"); E_FAIL with neither, or for a null argument.
  HRESULT GetCustomizeAttribute(const char* feature, const char* key, std::vector<std::string>* values);

  IDeviceModelMgr* Manager() const { return manager_; }
  CDMLiteAccess* Lite() const { return lite_; }

 private:
  IDeviceModelMgr* manager_;  // borrowed
  CDMLiteAccess* lite_;       // borrowed
};

// ---- Paper forms ---------------------------------------------------------------------
// Form types.
inline constexpr int32_t kFormTypeFixed = 0;   // a spooler form of a description option
inline constexpr int32_t kFormTypeCommon = 1;  // custom form shared by all users
inline constexpr int32_t kFormTypeLocal = 2;   // custom form of one user
inline constexpr int32_t kFormTypeCustom = 3;  // the free size "SpecifySize"

// One paper form; lengths in micrometres. Equality leaves the display name
// out.
struct FormRecord {
  int32_t id = 0;
  int32_t width = 0;
  int32_t length = 0;
  // The imageable area: left, bottom, right, top (a whole W x L sheet is
  // 0, L, W, 0).
  int32_t areaLeft = 0;
  int32_t areaBottom = 0;
  int32_t areaRight = 0;
  int32_t areaTop = 0;
  int32_t formType = kFormTypeFixed;
  std::string keyword;
  std::u16string formName;
  int32_t spoolerFlags = 0;  // 0 user, 1 built-in, 2 printer
  std::u16string displayName;

  bool operator==(const FormRecord& other) const;
  bool operator!=(const FormRecord& other) const { return !(*this == other); }
};

// ---- Trace --------------------------------------------------------------------------
// Formats a trace line by the rules of wvsprintfW and answers whether it is
// shorter than 260 characters. Nothing is kept or written.
bool FormatTrace(const WCHAR* format, ...);

}  // namespace Kzpf
