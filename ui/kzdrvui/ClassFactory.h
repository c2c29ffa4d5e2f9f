// The UI plug-in's COM entry: the class factory that hands out the plug-in
// object or the print-ticket provider, and the two exports' bodies.
#pragma once

#include <atomic>

#include <windows.h>

#include "win/com.h"

// The two classes DllGetClassObject serves (the class does not choose the
// object: the interface asked of the factory does).
inline constexpr CLSID CLSID_KzDrvUI = {0xABCE80D7, 0x9F46, 0x11D1, {0x88, 0x2A, 0x00, 0xC0, 0x4F, 0xB9, 0x61, 0xEC}};
inline constexpr CLSID CLSID_KzPrintTicketProvider = {0x401E6DD8, 0x715F, 0x4FBC,
                                                      {0x9C, 0xC0, 0xFE, 0xAD, 0xEB, 0xBF, 0x59, 0xA1}};

class COemUICF final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IPrintOemUI/IPrintOemUI2/IUnknown give the plug-in object; the
  // print-ticket provider's interface gives the provider unless the process
  // already knows its host is the Pscript core driver.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  virtual ~COemUICF() = default;
  std::atomic<LONG> references_{1};
};

namespace kzui {
HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
}  // namespace kzui
