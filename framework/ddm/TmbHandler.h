// Whether trust marking needs an interaction with the user or an outside
// program before a job or a changed setting goes ahead, for one printer.
// Made on the stack for one decision: by the print path of the page
// description language "KOVA" before a job with "TrustMarking" "On", and by
// the settings tab when the user applies a page.
//
// No trust-mark source is defined for this driver: the handler reads what
// the decision would need and answers that no interaction is enabled, so
// jobs print with trust marking off and pages apply. It never changes a
// setting itself; ApplyToJob turns trust marking off in the job's own
// DEVMODE only, and says so in the debug log.
#pragma once

#include <string>

#include <windows.h>

namespace Kzpf {

class IDeviceModelMgr;

// What OpenSettings answers when it applied the printer's trust-marking data.
inline constexpr int kTmbSettingsApplied = 2;

class CTmbHandler {
 public:
  CTmbHandler(HANDLE printer, IDeviceModelMgr* manager);
  CTmbHandler(const CTmbHandler&) = delete;
  CTmbHandler& operator=(const CTmbHandler&) = delete;

  virtual ~CTmbHandler();
  // False: the description's "*CapSupport_ENABLE_TMB_INTERACTION:" is read,
  // but no interaction is defined whatever it says.
  virtual bool IsInteractionEnabled();
  // 2.
  virtual int GetInteractionState();
  // The settings operation of the watermark tab's button: gathers the
  // printer's trust-marking data and applies it; kTmbSettingsApplied.
  virtual int OpenSettings(HWND owner);
  // -1.
  virtual int GetTrustMarkData();
  // False.
  virtual bool HasTrustMarkSource();

  // The print path's step for one job: HRESULT_FROM_WIN32(ERROR_PRINT_CANCELLED)
  // when an interaction is enabled (the job must not print); otherwise, when
  // "TrustMarking" reads "On" in the job's DEVMODE, sets it to "Off" there
  // (the user's stored settings keep "On") and logs it. `switchedOff` tells
  // whether it did.
  HRESULT ApplyToJob(DEVMODEW* jobDevmode, DWORD jobDevmodeSize, bool* switchedOff = nullptr);

  const std::string& PrinterName() const { return printerName_; }

 private:
  // Reads the trust-mark source (the printer's name, the PDL's trust-mark
  // name, the model's source number); always reports that there is none.
  bool ReadTrustMarkSource();

  HANDLE printer_;
  IDeviceModelMgr* manager_;  // borrowed
  std::string printerName_;
};

}  // namespace Kzpf
