// A COM server with one class, CLSID_QvCounter (ICounter). It serves no other
// class, and it says it can unload once no object or lock is left. DllMain
// appends "attach;" and "detach;" to $QVCOMFIX_EVENTS.
#include <atomic>
#include <cstdlib>
#include <string>

#include "comfix.h"
#include "win/modules.h"

namespace {

std::atomic<LONG> g_live{0};  // objects and server locks

void Record(const char* what) {
  const char* old = std::getenv("QVCOMFIX_EVENTS");
  std::string text = old ? old : "";
  text += what;
  setenv("QVCOMFIX_EVENTS", text.c_str(), 1);
}

class Counter final : public ICounter {
 public:
  Counter() { ++g_live; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ICounter) {
      *ppv = static_cast<ICounter*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG left = --refs_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT STDMETHODCALLTYPE Add(LONG amount) override {
    value_ += amount;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Get(LONG* value) override {
    if (!value) return E_POINTER;
    *value = value_;
    return S_OK;
  }

 private:
  ~Counter() { --g_live; }
  std::atomic<LONG> refs_{1};
  LONG value_ = 0;
};

class Factory final : public IClassFactory {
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
    Counter* c = new Counter();
    HRESULT hr = c->QueryInterface(riid, ppv);
    c->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) ++g_live; else --g_live;
    return S_OK;
  }
};

Factory g_factory;

}  // namespace

QV_EXPORT BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) Record("attach;");
  if (reason == DLL_PROCESS_DETACH) Record("detach;");
  return TRUE;
}

QV_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!(rclsid == CLSID_QvCounter)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, ppv);
}

QV_EXPORT HRESULT DllCanUnloadNow() { return g_live.load() == 0 ? S_OK : S_FALSE; }
