/*
 * Serves COM requests in two steps: GetClassObject checks the class id and returns a factory,
 * whose CreateInstance then tries the requested interface on the plug-in object and, failing that,
 * on the print-ticket provider. Both steps clear the caller's pointer before any later failure can
 * return.
 */
#include "ClassFactory.h"

#include <new>

#include "HostFlag.h"
#include "ModuleState.h"
#include "OemUI.h"
#include "PrintTicketProvider.h"
#include "qvplat/guard.h"

HRESULT COemUICF::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IClassFactory) {
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

ULONG COemUICF::AddRef() { return static_cast<ULONG>(++references_); }

ULONG COemUICF::Release() {
  // The count is kept in a local because references_ no longer exists after the delete.
  const LONG count = --references_;
  if (count == 0) delete this;
  return static_cast<ULONG>(count);
}

HRESULT COemUICF::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  return qvplat::GuardedHr("COemUICF::CreateInstance", [&]() -> HRESULT {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* object = new (std::nothrow) IOemUI();
    if (object == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    // Any failure, not just E_NOINTERFACE, leads on to the provider unless the host is Pscript.
    if (SUCCEEDED(hr) || Kzpf::GetProcessHostFlag() == Kzpf::kHostPscript) return hr;
    auto* provider = new (std::nothrow) COemPrintTicketProvider();
    if (provider == nullptr) return E_OUTOFMEMORY;
    const HRESULT made = provider->QueryInterface(riid, ppv);
    provider->Release();
    return made;
  });
}

HRESULT COemUICF::LockServer(BOOL lock) {
  // The qualifier matters: a bare LockServer would call this method again.
  kzui::LockServer(lock != FALSE);
  return S_OK;
}

namespace kzui {

HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return qvplat::GuardedHr("DllGetClassObject", [&]() -> HRESULT {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (!(rclsid == CLSID_KzDrvUI) && !(rclsid == CLSID_KzPrintTicketProvider)) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) COemUICF();
    if (factory == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = factory->QueryInterface(riid, ppv);
    // Drops the creation reference: after success 2 becomes 1, the caller's; after failure 1
    // becomes 0 and the factory deletes itself.
    factory->Release();
    return hr;
  });
}

}  // namespace kzui
