// Whether the installed driver is a customised build: from the description
// data ("*PDCTID:", "*CustomizedDriver:") when a device-model manager or a
// lightweight devmode access can answer global attributes, else from the
// value "CustomizedDriver" that the driver stores in the printer's data.
// Built on the stack for one question; the answer is kept for the object's
// life.
#pragma once

#include <string>

#include <windows.h>

#include "CustomizeRecords.h"

namespace Kzpf {

class IDeviceModelMgr;
class CDMLiteAccess;

// The printer-data value (REG_DWORD directly under "PrinterDriverData").
inline constexpr const char16_t* kCustomizedDriverValue = u"CustomizedDriver";

// Customisation states.
inline constexpr DWORD kNotCustomized = 0;
inline constexpr DWORD kCustomizedById = 1;     // the description names a customisation id
inline constexpr DWORD kCustomizedByFlag = 2;   // "*CustomizedDriver:" is "True"

class CDriverCustomizeInfo {
 public:
  // Either source (or neither) may be null; the manager is asked first.
  CDriverCustomizeInfo(IDeviceModelMgr* manager, CDMLiteAccess* lite, HANDLE printer);
  CDriverCustomizeInfo(IDeviceModelMgr* manager, HANDLE printer) : CDriverCustomizeInfo(manager, nullptr, printer) {}
  CDriverCustomizeInfo(CDMLiteAccess* lite, HANDLE printer) : CDriverCustomizeInfo(nullptr, lite, printer) {}
  explicit CDriverCustomizeInfo(HANDLE printer) : CDriverCustomizeInfo(nullptr, nullptr, printer) {}
  CDriverCustomizeInfo(const CDriverCustomizeInfo&) = delete;
  CDriverCustomizeInfo& operator=(const CDriverCustomizeInfo&) = delete;

  virtual ~CDriverCustomizeInfo();

  // Runs Load when the state is not known yet. `determined` (may be null)
  // tells whether the answer rests on a known state; an undetermined state
  // answers false.
  bool IsCustomized(bool* determined);
  // Writes the state as "CustomizedDriver" when it is known or Load succeeds;
  // false when nothing was written.
  bool SaveToPrinterData();
  // Works the state out (see the file comment). False only without a source
  // when the printer data hold no usable value; the state is then unknown.
  bool Load();
  // The manager's global attribute, else the lightweight access's, else
  // E_FAIL.
  HRESULT ReadGlobalAttribute(const char* key, std::string* value);

  bool IsLoaded() const { return loaded_; }
  DWORD GetState() const { return state_; }

 private:
  IDeviceModelMgr* manager_;  // borrowed
  CDMLiteAccess* lite_;       // borrowed
  HANDLE printer_;
  bool loaded_ = false;
  DWORD state_ = kNotCustomized;
};

}  // namespace Kzpf
