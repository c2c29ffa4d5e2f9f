// A COM server with one class, CLSID_QvCounter (ICounter). It serves no other
// class, and it says it can unload once no object or lock is left. DllMain
// appends "attach;" and "detach;" to $QVCOMFIX_EVENTS.
#include <atomic>

#include "com_test_server.h"
#include "comfix.h"
#include "win/modules.h"

namespace {

void Record(const char* what) { qvtest::AppendEvent("QVCOMFIX_EVENTS", what); }

class Counter final : public ICounter {
 public:
  Counter() { ++qvtest::Live(); }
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
  ~Counter() { --qvtest::Live(); }
  std::atomic<LONG> refs_{1};
  LONG value_ = 0;
};

}  // namespace

QV_EXPORT BOOL DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) Record("attach;");
  if (reason == DLL_PROCESS_DETACH) Record("detach;");
  return TRUE;
}

QV_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return qvtest::GetClassObject<Counter>(CLSID_QvCounter, rclsid, riid, ppv);
}

QV_EXPORT HRESULT DllCanUnloadNow() { return qvtest::CanUnloadNow(); }
