// The per-DC document-event object of the UI plug-in, as far as the
// device-data interface needs it: the event filter, which asks for escapes
// only while a program holds the interface's mutex, and the escape event,
// which goes to the DC's device-data interface object (made by the first
// escape, released and freed with this object when the DC is deleted).
#pragma once

#include <memory>

#include <windows.h>

#include "win/winddiui.h"

struct IPrintCoreHelper;

namespace Kzpf {

class CDocEventDdm;

// The mutexes a program holds while it creates a DC for the interface.
inline constexpr const char* kDdmMutexPscript = "Local\\Mutex for DDM IF";
inline constexpr const char* kDdmMutexUnidrv = "Local\\Mutex for UniDrv DDM IF";

// DOCUMENTEVENT_QUERYFILTER: the events 1 and 10, and 11 while the mutex of
// the core driver `postScript` names exists (probed, never held). False when
// the filter has no room for them; cElementsNeeded says how many.
bool QueryDocumentEventFilter(bool postScript, DOCEVENT_FILTER* filter);

class CDocEvent {
 public:
  explicit CDocEvent(HANDLE printer);
  CDocEvent(const CDocEvent&) = delete;
  CDocEvent& operator=(const CDocEvent&) = delete;
  // Releases and frees the device-data interface object.
  ~CDocEvent();

  // DOCUMENTEVENT_ESCAPE with the core driver's helper of this event: 1 when
  // the escape was handled, else 0.
  int OnEscape(IPrintCoreHelper* coreHelper, const DOCEVENT_ESCAPE* escape, bool postScript);

  CDocEventDdm* Ddm() const { return ddm_.get(); }
  HANDLE Printer() const { return printer_; }

 private:
  HANDLE printer_;
  IPrintCoreHelper* coreHelper_ = nullptr;
  std::unique_ptr<CDocEventDdm> ddm_;
};

}  // namespace Kzpf
