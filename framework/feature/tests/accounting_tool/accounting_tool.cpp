// The accounting tool's in-process server as far as the driver probes it: one
// class {96BB824E-DAFC-4321-AFC5-0EC834C22FBA} that hands out the interface
// {DE241A1A-38F1-4B41-A6B9-AAB0F926E478} and nothing else. Every object made
// appends "create;" and every object destroyed "destroy;" to
// $KZACCTOOLFIX_EVENTS, so a test sees whether the probe released it.
#include <atomic>

#include <windows.h>

#include "com_test_server.h"

namespace {

constexpr CLSID kToolClass = {0x96BB824E, 0xDAFC, 0x4321, {0xAF, 0xC5, 0x0E, 0xC8, 0x34, 0xC2, 0x2F, 0xBA}};
constexpr IID kToolInterface = {0xDE241A1A, 0x38F1, 0x4B41, {0xA6, 0xB9, 0xAA, 0xB0, 0xF9, 0x26, 0xE4, 0x78}};

void Record(const char* what) { qvtest::AppendEvent("KZACCTOOLFIX_EVENTS", what); }

class Tool final : public IUnknown {
 public:
  Tool() {
    ++qvtest::Live();
    Record("create;");
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == kToolInterface) {
      *ppv = this;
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

 private:
  ~Tool() {
    --qvtest::Live();
    Record("destroy;");
  }
  std::atomic<LONG> refs_{1};
};

}  // namespace

QV_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return qvtest::GetClassObject<Tool>(kToolClass, rclsid, riid, ppv);
}

QV_EXPORT HRESULT DllCanUnloadNow() { return qvtest::CanUnloadNow(); }
