// The single entry of the UI plug-in's document events: the print system's
// events of every application printer DC, handed on by the plug-in
// object's DocumentEvent. It answers which events the plug-in wants
// (QUERYFILTER), makes one handler per printer handle at CREATEDCPRE (none
// for an information context), finds it again for every later event, and
// destroys it after DELETEDC. The map of handlers is locked; the events of
// one DC are handled outside the lock.
#pragma once

#include <windows.h>

struct IPrintCoreHelper;

namespace Kzpf {

class CDocEvent;

// The event's result: 1 success, 0 not handled, -1 failure (at STARTDOC or
// STARTDOCPOST the application's StartDoc fails). Host kind: kDocEventHostPscript
// or kDocEventHostUnidrv; kDocEventHostNone answers 0 to everything.
int DispatchDocumentEvent(HANDLE printer, HDC hdc, int event, ULONG inBytes, PVOID in, ULONG outBytes, PVOID out,
                          IPrintCoreHelper* coreHelper, int hostKind);
// A new handler entered in the map (replacing one the printer handle had);
// it holds a load reference on the plug-in's module until it is released.
CDocEvent* CreateDocEventHandler(HANDLE printer, int hostKind);
// True when the printer handle had a handler, which is gone now.
bool ReleaseDocEventHandler(HANDLE printer);

}  // namespace Kzpf
