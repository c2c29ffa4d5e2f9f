/*
 * Works out one customisation state and keeps it in state_ and loaded_, which the query and the
 * save share. Load takes the state from description attributes when it has a source pointer, else
 * from the stored printer value. A save made with a source thus lets a later object that has only
 * the printer handle answer. Callers need no order, since both run Load on demand.
 */
#include "DriverCustomizeInfo.h"

#include "DMLiteAccess.h"
#include "DeviceModelMgr.h"
#include "PrinterData.h"

namespace Kzpf {

CDriverCustomizeInfo::CDriverCustomizeInfo(IDeviceModelMgr* manager, CDMLiteAccess* lite, HANDLE printer)
    : manager_(manager), lite_(lite), printer_(printer) {}

CDriverCustomizeInfo::~CDriverCustomizeInfo() = default;

HRESULT CDriverCustomizeInfo::ReadGlobalAttribute(const char* key, std::string* value) {
  if (key == nullptr || value == nullptr) return E_FAIL;
  // A failure here is final; the lightweight access is not tried after it.
  if (manager_ != nullptr) return manager_->GetGlobalAttribute(std::string(key), *value);
  if (lite_ != nullptr) return lite_->GetGlobalAttribute(key, value);
  return E_FAIL;
}

namespace {

// The stored state, accepted only as the REG_DWORD the driver writes and
// only with a state it knows.
bool ReadStoredState(HANDLE printer, DWORD* state) {
  DWORD type = 0;
  DWORD value = 0;
  DWORD needed = 0;
  const DWORD rc = GetPrinterDataExW(printer, kPrinterDriverDataKey, kCustomizedDriverValue, &type,
                                     reinterpret_cast<BYTE*>(&value), sizeof(value), &needed);
  if (rc != ERROR_SUCCESS || type != REG_DWORD || needed != sizeof(value)) return false;
  // States run from 0 to 2, so a stored 3 is refused.
  if (value > kCustomizedByFlag) return false;
  *state = value;
  return true;
}

}  // namespace

bool CDriverCustomizeInfo::Load() {
  state_ = kNotCustomized;
  if (manager_ != nullptr || lite_ != nullptr) {
    std::string text;
    if (SUCCEEDED(ReadGlobalAttribute("*PDCTID:", &text)) && !text.empty()) {
      state_ = kCustomizedById;
    } else {
      text.clear();
      if (SUCCEEDED(ReadGlobalAttribute("*CustomizedDriver:", &text)) && text == "True") state_ = kCustomizedByFlag;
    }
    // Even when both reads fail the state counts as known, as not customised, and the stored value
    // is not consulted.
    loaded_ = true;
    return true;
  }
  DWORD stored = kNotCustomized;
  if (!ReadStoredState(printer_, &stored)) {
    loaded_ = false;
    return false;
  }
  state_ = stored;
  loaded_ = true;
  return true;
}

bool CDriverCustomizeInfo::IsCustomized(bool* determined) {
  // A failed Load leaves loaded_ false, so the next call tries again.
  const bool known = loaded_ || Load();
  if (determined != nullptr) *determined = known;
  return known && state_ != kNotCustomized;
}

bool CDriverCustomizeInfo::SaveToPrinterData() {
  if (!loaded_ && !Load()) return false;
  return SetPrinterDataDword(printer_, nullptr, kCustomizedDriverValue, state_);
}

}  // namespace Kzpf
