// The common part of the in-process COM servers that tests build as fixture
// modules: one static class factory making the server's one class, a count
// of live objects and server locks that DllCanUnloadNow answers from, and the
// class-object lookup by CLSID. A server defines its object class (which
// counts itself in Live() while it exists) and exports
//   DllGetClassObject -> qvtest::GetClassObject<Object>(clsid, rclsid, riid, ppv)
//   DllCanUnloadNow   -> qvtest::CanUnloadNow()
#pragma once

#include <atomic>
#include <cstdlib>
#include <string>

#include <windows.h>

namespace qvtest {

// Objects and server locks alive in this module.
inline std::atomic<LONG>& Live() {
  static std::atomic<LONG> live{0};
  return live;
}

template <typename Object>
class StaticClassFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // One static factory: its references keep nothing alive.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    Object* object = new Object();  // one reference, dropped after the query
    HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock)
      ++Live();
    else
      --Live();
    return S_OK;
  }
};

template <typename Object>
HRESULT GetClassObject(REFCLSID served, REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  static StaticClassFactory<Object> factory;
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!(rclsid == served)) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(riid, ppv);
}

inline HRESULT CanUnloadNow() { return Live().load() == 0 ? S_OK : S_FALSE; }

// Appends `what` to the environment variable `variable`: how a server tells
// the test what happened to it (objects made and destroyed, attach, detach).
inline void AppendEvent(const char* variable, const char* what) {
  const char* old = std::getenv(variable);
  std::string text = old ? old : "";
  text += what;
  setenv(variable, text.c_str(), 1);
}

}  // namespace qvtest
