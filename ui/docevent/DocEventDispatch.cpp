/*
 * Keeps one handler object per printer handle and routes document events to it. The create-DC
 * event makes the handler, later events look it up, and the delete-DC event is passed to it before
 * it is freed. Filter queries and information contexts are answered without a handler. A second
 * map records which handlers hold a module reference, and both maps are changed together under one
 * lock.
 */
#include "DocEventDispatch.h"

#include <new>

#include "DocEvent.h"
#include "Locks.h"
#include "UiProcessState.h"

namespace Kzpf {

namespace {

// The plug-in's own module: a live handler keeps it loaded although the
// core driver may have released the plug-in's objects.
HMODULE OwnModule() {
  HMODULE module = nullptr;
  // The address of this function identifies the module, and the reference count is left alone, so
  // the result needs no FreeLibrary.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&OwnModule), &module);
  return module;
}

// The handlers that hold a module reference.
std::map<HANDLE, bool>& ModuleReferences() {
  static std::map<HANDLE, bool> held;  // under DocEventMapLock
  return held;
}

// Under the lock.
bool ReleaseLocked(HANDLE printer) {
  auto& handlers = DocEventHandlerMap();
  auto found = handlers.find(printer);
  if (found == handlers.end()) return false;
  delete found->second;
  handlers.erase(found);
  auto reference = ModuleReferences().find(printer);
  if (reference != ModuleReferences().end()) {
    // Balances the LoadLibraryW made when the handler was created; a handler whose load failed has
    // nothing to give back.
    if (reference->second) FreeLibrary(OwnModule());
    ModuleReferences().erase(reference);
  }
  return true;
}

}  // namespace

CDocEvent* CreateDocEventHandler(HANDLE printer, int hostKind) {
  if (hostKind != kDocEventHostPscript && hostKind != kDocEventHostUnidrv) return nullptr;
  CDocEvent* handler = new (std::nothrow) CDocEvent(printer, hostKind);
  if (handler == nullptr) return nullptr;
  bool referenced = false;
  WCHAR path[MAX_PATH] = {};
  if (HMODULE own = OwnModule(); own != nullptr && GetModuleFileNameW(own, path, MAX_PATH) != 0)
    referenced = LoadLibraryW(path) != nullptr;
  CCriticalSection2Lock lock(DocEventMapLock());
  // A printer handle seen again loses its old handler first. The new module reference is already
  // taken, so the count cannot drop to zero in between.
  ReleaseLocked(printer);
  DocEventHandlerMap()[printer] = handler;
  ModuleReferences()[printer] = referenced;
  return handler;
}

bool ReleaseDocEventHandler(HANDLE printer) {
  CCriticalSection2Lock lock(DocEventMapLock());
  return ReleaseLocked(printer);
}

int DispatchDocumentEvent(HANDLE printer, HDC hdc, int event, ULONG inBytes, PVOID in, ULONG outBytes, PVOID out,
                          IPrintCoreHelper* coreHelper, int hostKind) {
  if (hostKind == kDocEventHostNone) return DOCUMENTEVENT_UNSUPPORTED;
  if (event == DOCUMENTEVENT_QUERYFILTER) {
    auto* filter = static_cast<DOCEVENT_FILTER*>(out);
    if (filter == nullptr) return DOCUMENTEVENT_UNSUPPORTED;
    QueryDocumentEventFilter(hostKind == kDocEventHostPscript, filter);
    return DOCUMENTEVENT_SUCCESS;
  }
  CDocEvent* handler = nullptr;
  if (event == DOCUMENTEVENT_CREATEDCPRE) {
    const auto* pre = static_cast<const DOCEVENT_CREATEDCPRE*>(in);
    if (pre != nullptr && pre->bIC) return DOCUMENTEVENT_SUCCESS;  // an information context prints nothing
    handler = CreateDocEventHandler(printer, hostKind);
    if (handler == nullptr) return DOCUMENTEVENT_UNSUPPORTED;
  } else {
    // The lock covers the lookup only, so the event itself runs without it and the caller must not
    // delete the DC meanwhile.
    CCriticalSection2Lock lock(DocEventMapLock());
    auto& handlers = DocEventHandlerMap();
    if (auto found = handlers.find(printer); found != handlers.end()) handler = found->second;
  }
  if (handler == nullptr) return DOCUMENTEVENT_UNSUPPORTED;
  int result = handler->HandleEvent(event, hdc, inBytes, in, outBytes, out, coreHelper);
  if (event == DOCUMENTEVENT_DELETEDC) {
    ReleaseDocEventHandler(printer);
    // The handler has been freed, so the event counts as handled even if the handler had no use
    // for it.
    if (result == DOCUMENTEVENT_UNSUPPORTED) result = DOCUMENTEVENT_SUCCESS;
  }
  return result;
}

}  // namespace Kzpf
