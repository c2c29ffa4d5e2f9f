// The UI plug-in object: the one object through which the core printer
// driver's UI talks to the plug-in (IPrintOemUI2). It owns the framework of
// one printer (device-model manager, data manager and the layout, rule and
// resource handlers behind it), built lazily from the printer's description,
// and hands each request to the part that answers it.
//
// The object knows its own host (Unidrv or Pscript core driver) once the core
// driver handed it a helper; every method runs in a host scope of it, so two
// queues of different kinds in one process each get their own.
#pragma once

#include <atomic>
#include <memory>

#include <windows.h>

#include "CstHandler.h"
#include "DataMgr.h"
#include "DevCaps.h"
#include "DevmodeHandler.h"
#include "DeviceModelMgr.h"
#include "HostFlag.h"
#include "LayoutHandler.h"
#include "PropSheet.h"
#include "ResourceHandler.h"
#include "p7410_version.h"
#include "win/printoemui.h"

namespace Kzpf {
class CDevCaps_Handler;
class CDeviceDescription_PlugIn_bin;
}

// The signature the plug-in answers OEMGI_GETSIGNATURE with: "KZPF".
inline constexpr DWORD kOemUiSignature = ('K' << 24) | ('Z' << 16) | ('P' << 8) | 'F';
// The driver's version text, packed into its version word.
inline constexpr char kOemUiVersionText[] = P7410_VERSION_TEXT;

class IOemUI final : public IPrintOemUI2 {
 public:
  IOemUI();
  IOemUI(const IOemUI&) = delete;
  IOemUI& operator=(const IOemUI&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE GetInfo(DWORD dwMode, PVOID pBuffer, DWORD cbSize, PDWORD pcbNeeded) override;
  HRESULT STDMETHODCALLTYPE DevMode(DWORD dwMode, POEMDMPARAM pOemDMParam) override;

  HRESULT STDMETHODCALLTYPE PublishDriverInterface(IUnknown* pIUnknown) override;
  HRESULT STDMETHODCALLTYPE CommonUIProp(DWORD dwMode, POEMCUIPPARAM pOemCUIPParam) override;
  HRESULT STDMETHODCALLTYPE DocumentPropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) override;
  HRESULT STDMETHODCALLTYPE DevicePropertySheets(PPROPSHEETUI_INFO pPSUIInfo, LPARAM lParam) override;
  HRESULT STDMETHODCALLTYPE DevQueryPrintEx(POEMUIOBJ, PDEVQUERYPRINT_INFO, PDEVMODEW, PVOID) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DeviceCapabilities(POEMUIOBJ poemuiobj, HANDLE hPrinter, PWSTR pDeviceName,
                                               WORD wCapability, PVOID pOutput, PDEVMODEW pPublicDM, PVOID pOEMDM,
                                               DWORD dwOld, DWORD* dwResult) override;
  HRESULT STDMETHODCALLTYPE UpgradePrinter(DWORD dwLevel, PBYTE pDriverUpgradeInfo) override;
  HRESULT STDMETHODCALLTYPE PrinterEvent(PWSTR pPrinterName, INT iDriverEvent, DWORD dwFlags,
                                         LPARAM lParam) override;
  HRESULT STDMETHODCALLTYPE DriverEvent(DWORD, DWORD, LPBYTE, LPARAM) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryColorProfile(HANDLE, POEMUIOBJ, PDEVMODEW, PVOID, ULONG, VOID*, ULONG*,
                                              FLONG*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FontInstallerDlgProc(HWND, UINT, WPARAM, LPARAM) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UpdateExternalFonts(HANDLE, HANDLE, PWSTR) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE QueryJobAttributes(HANDLE hPrinter, PDEVMODEW pDevmode, DWORD dwLevel,
                                               LPBYTE lpAttributeInfo) override;
  // S_OK for every mode: the plug-in's pages stand in for the core driver's.
  HRESULT STDMETHODCALLTYPE HideStandardUI(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DocumentEvent(HANDLE hPrinter, HDC hdc, INT iEsc, ULONG cbIn, PVOID pvIn, ULONG cbOut,
                                          PVOID pvOut, INT* piResult) override;

  // The host this object learnt (kHostUnknown before PublishDriverInterface).
  int Host() const { return host_; }
  Kzpf::CDeviceModelMgr& Manager() { return manager_; }
  Kzpf::IDataMgr& Data() { return data_; }

 private:
  ~IOemUI();

  // The three steps that bring the framework into the state a call needs.
  void EnsureDescription(HANDLE printer);
  HRESULT InitFramework(void* privateDevmode);
  void ConnectDataMgr();

  HRESULT DevModeRequest(DWORD mode, POEMDMPARAM param);
  // One reason of a document (1) or device (2) property sheet.
  HRESULT SheetRequest(PPROPSHEETUI_INFO info, LPARAM lParam, int kind);
  HRESULT InitializePrinter(HANDLE printer);
  void RefreshCapabilities(HANDLE printer, Kzpf::IDeviceModelMgr* manager);
  // The installed options of a printer on a USB port read from it and
  // stored as its device configuration.
  void UpdateFromUsbDevice(HANDLE printer, Kzpf::CDeviceModelMgr& manager);
  HRESULT CopyDecision(LPBYTE attributeInfo);

  std::atomic<LONG> references_{1};
  IPrintCoreHelper* coreHelper_ = nullptr;
  IPrintCoreUI2* coreUI_ = nullptr;
  [[maybe_unused]] POEMUIOBJ coreUIObject_ = nullptr;
  Kzpf::CDeviceModelMgr manager_;
  std::unique_ptr<Kzpf::CDevmodeHandler> devmodeHandler_;
  Kzpf::CDeviceDescription_PlugIn_bin* description_ = nullptr;  // the description cache's
  std::unique_ptr<Kzpf::CLayoutHandler> layout_;
  std::unique_ptr<Kzpf::ICstHandler> constraints_;
  std::unique_ptr<Kzpf::CResourceHandler> resources_;
  // Borrows the four above: declared after them, so it goes first.
  Kzpf::CDataMgr data_;
  // Borrow the data manager: declared after it, so they go first.
  std::unique_ptr<Kzpf::CPropSheet> documentSheet_;
  std::unique_ptr<Kzpf::CPropSheet> deviceSheet_;
  // The DeviceCapabilities answers of this object's life, over manager_.
  std::unique_ptr<Kzpf::CDevCaps_Handler> capabilities_;
  bool hostIsPostScript_ = false;
  int host_ = Kzpf::kHostUnknown;
};
