// A driver UI plug-in for the spooler's driver-event tests ("qvfixui.dll",
// a queue's configuration file): it answers the core driver's start-up
// calls (signature, version, no DEVMODE part of its own) and records each
// printer event and upgrade call it gets in "qvfixui.log" beside it, one
// line each: "PrinterEvent <printer> <event>", "UpgradePrinter <printer>".
#include <atomic>
#include <string>

#include "com_test_server.h"
#include "qvcoredrv/UiHost.h"
#include "qvplat/machine.h"
#include "standin_log.h"
#include "win/printoemui.h"

namespace {

// Set once in DllMain and read by Record, which hands it to the log helper so that the log lands
// beside this module; null until the module has been attached.
HMODULE g_self = nullptr;

void Record(const std::string& line) { qvtest::AppendStandInLineBeside(g_self, u"qvfixui.log", line); }

// The object owns itself: the private destructor leaves Release as the way to end it, and the
// shared live count goes up in the constructor and down in the destructor, so it tracks the
// plug-ins that still exist.
class RecordingPlugin final : public IPrintOemUI2 {
 public:
  RecordingPlugin() { ++qvtest::Live(); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // The three ids form one inheritance chain, so a single pointer serves them all. The reference
    // is taken before returning because the caller owns what it gets and must release it.
    if (riid == IID_IUnknown || riid == IID_IPrintOemUI || riid == IID_IPrintOemUI2) {
      *ppv = static_cast<IPrintOemUI2*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because refs_ no longer exists once the object has deleted
    // itself.
    const LONG left = --refs_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT STDMETHODCALLTYPE GetInfo(DWORD mode, PVOID buffer, DWORD size, PDWORD needed) override {
    // The size is reported before the buffer is checked, so a caller can probe with a null buffer:
    // it gets E_FAIL but learns that four bytes are needed.
    if (needed) *needed = sizeof(DWORD);
    if (!buffer || size < sizeof(DWORD)) return E_FAIL;
    if (mode == OEMGI_GETSIGNATURE) *static_cast<DWORD*>(buffer) = 0x58464951;  // "QIFX"
    else if (mode == OEMGI_GETVERSION) *static_cast<DWORD*>(buffer) = 1;
    else return E_NOTIMPL;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DevMode(DWORD mode, POEMDMPARAM param) override {
    // A size of zero tells the caller there is no private DEVMODE part to reserve. The other modes
    // succeed without touching anything, since there is nothing to fill, convert or merge.
    if (mode == OEMDM_SIZE && param) param->cbBufSize = 0;
    return S_OK;
  }
  // The interface offered here is not kept, so there is no reference to release later.
  HRESULT STDMETHODCALLTYPE PublishDriverInterface(IUnknown*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE CommonUIProp(DWORD, POEMCUIPPARAM) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DocumentPropertySheets(PPROPSHEETUI_INFO, LPARAM) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DevicePropertySheets(PPROPSHEETUI_INFO, LPARAM) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DevQueryPrintEx(POEMUIOBJ, PDEVQUERYPRINT_INFO, PDEVMODEW, PVOID) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DeviceCapabilities(POEMUIOBJ, HANDLE, PWSTR, WORD, PVOID, PDEVMODEW, PVOID, DWORD,
                                               DWORD*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UpgradePrinter(DWORD level, PBYTE info) override {
    const auto* upgrade = reinterpret_cast<const DRIVER_UPGRADE_INFO_1*>(info);
    // The info block is read as DRIVER_UPGRADE_INFO_1 only at level 1, and each pointer is tested
    // before it is followed. Anything else still writes a line, with "(none)" as the printer, so
    // an odd call shows up in the test instead of vanishing.
    Record("UpgradePrinter " + (level == 1 && upgrade && upgrade->pPrinterName
                                    ? qvplat::ToUtf8(upgrade->pPrinterName)
                                    : std::string("(none)")));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PrinterEvent(PWSTR printer, INT event, DWORD, LPARAM) override {
    // The event goes out as a decimal number, which is what the test builds with std::to_string
    // from PRINTER_EVENT_INITIALIZE; changing the format here breaks that comparison.
    Record("PrinterEvent " + (printer ? qvplat::ToUtf8(printer) : std::string("(none)")) + " " +
           std::to_string(event));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DriverEvent(DWORD, DWORD, LPBYTE, LPARAM) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryColorProfile(HANDLE, POEMUIOBJ, PDEVMODEW, PVOID, ULONG, VOID*, ULONG*,
                                              FLONG*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FontInstallerDlgProc(HWND, UINT, WPARAM, LPARAM) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UpdateExternalFonts(HANDLE, HANDLE, PWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryJobAttributes(HANDLE, PDEVMODEW, DWORD, LPBYTE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE HideStandardUI(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DocumentEvent(HANDLE, HDC, INT, ULONG, PVOID, ULONG, PVOID, INT*) override {
    return E_NOTIMPL;
  }

 private:
  ~RecordingPlugin() { --qvtest::Live(); }
  // Starts at one for the creator's own reference, so a creator that hands the object on through
  // QueryInterface has to release its own.
  std::atomic<LONG> refs_{1};
};

}  // namespace

QV_EXPORT BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  // The instance handle and the module handle are the same value on Windows, so the cast only
  // changes the type.
  if (reason == DLL_PROCESS_ATTACH) g_self = reinterpret_cast<HMODULE>(self);
  return TRUE;
}

QV_EXPORT HRESULT WINAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return qvtest::GetClassObject<RecordingPlugin>(qvcoredrv::kUiPluginClass, rclsid, riid, ppv);
}

QV_EXPORT HRESULT WINAPI DllCanUnloadNow() { return qvtest::CanUnloadNow(); }
