// The core printer driver's UI side, as both core-driver kinds drive a UI
// plug-in: it loads the printer's configuration file (the plug-in) through
// its DllGetClassObject, creates the plug-in object (IPrintOemUI2), hands it
// the core helper and then the UI callback (IPrintCoreUI2), one interface per
// PublishDriverInterface, and reads its identity and private DEVMODE size.
// Then it answers the print system's calls by calling the plug-in: the
// DEVMODE of a document (the core part and the plug-in's part, default or
// merged with the application's), the document and device property sheets
// through the common property-sheet UI (OEMUIPSPARAM behind the sheet's
// lParamInit), the device capabilities, the printer events, the driver
// upgrade and the job attributes.
//
//   qvcoredrv::CoreDriverInstance core(u"C:\\...\\P7410.gpd", u"P7410");
//   auto ui = qvcoredrv::UiPlugin::Load(printer, core, &error);
//   std::vector<BYTE> devmode = ui->DefaultDevmode(u"P7410");
//   ui->PrinterEvent(u"P7410", PRINTER_EVENT_INITIALIZE, 0);
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "qvcoredrv/CoreDriver.h"
#include "win/printoemui.h"

namespace qvcoredrv {

// The class every UI plug-in serves.
inline constexpr CLSID kUiPluginClass = {0xABCE80D7, 0x9F46, 0x11D1, {0x88, 0x2A, 0x00, 0xC0, 0x4F, 0xB9, 0x61, 0xEC}};

class UiPlugin {
 public:
  // The printer's configuration file, loaded; null with `error` saying why.
  static std::unique_ptr<UiPlugin> Load(HANDLE printer, CoreDriverInstance& core, std::string* error);
  // A plug-in module given by path.
  static std::unique_ptr<UiPlugin> LoadModule(const std::u16string& path, HANDLE printer, CoreDriverInstance& core,
                                              std::string* error);
  ~UiPlugin();
  UiPlugin(const UiPlugin&) = delete;
  UiPlugin& operator=(const UiPlugin&) = delete;

  IPrintOemUI2* Object() const { return object_; }
  HMODULE Module() const { return module_; }
  HANDLE Printer() const { return printer_; }
  CoreDriverInstance& Core() const { return core_; }
  DWORD Signature() const { return signature_; }
  DWORD Version() const { return version_; }
  DWORD PrivateSize() const { return privateSize_; }

  // A document's DEVMODE as the core driver makes it: its default with the
  // plug-in's part from OEMDM_DEFAULT. Empty when the plug-in gives no part
  // (the HRESULT in *hr when asked).
  std::vector<BYTE> DefaultDevmode(std::u16string_view deviceName, HRESULT* hr = nullptr);
  // The default with an application's DEVMODE merged over it: its public
  // fields, and its plug-in part (OEMDM_MERGE) when it carries one of this
  // core driver and of the plug-in's size. A part the plug-in refuses leaves
  // the default's.
  std::vector<BYTE> MergedDevmode(std::u16string_view deviceName, const DEVMODEW* in, HRESULT* hr = nullptr);

  // The document property sheet over `devmode` (a DEVMODE this core driver
  // made; changed in place when the user takes the settings). The sheet runs
  // on the core driver instance's own DEVMODE, which must be of the same
  // size (an instance over a copy of it), and is given back as it was. The
  // sheet's result: CPSUI_OK, CPSUI_CANCEL, or an ERR_CPSUI_* code.
  LONG DocumentPropertySheets(HWND owner, std::vector<BYTE>* devmode, DWORD* result);
  LONG DevicePropertySheets(HWND owner, DWORD* result);

  HRESULT PrinterEvent(const std::u16string& printerName, INT event, DWORD flags);
  // The driver-upgrade call: the queue's DEVMODE converted to the new
  // driver first (merged over its default), then the plug-in's own.
  HRESULT UpgradePrinter(const std::u16string& printerName);
  HRESULT DeviceCapabilities(WORD capability, PVOID output, DEVMODEW* devmode, DWORD* result);
  HRESULT QueryJobAttributes(DEVMODEW* devmode, DWORD level, LPBYTE info);
  // A document event of a printer DC of this printer: the plug-in's
  // answer, DOCUMENTEVENT_UNSUPPORTED when its method fails.
  int DocumentEvent(HDC hdc, int event, ULONG inBytes, PVOID in, ULONG outBytes, PVOID out);

  // The plug-in's part of a DEVMODE this core driver made; null when the
  // DEVMODE is not one.
  BYTE* PluginPart(std::vector<BYTE>& devmode) const;

 private:
  UiPlugin(HMODULE module, HANDLE printer, CoreDriverInstance& core);
  bool Start(std::string* error);
  // `flags`: the sheet request's (OEMUIPSPARAM's dwFlags).
  OEMUIPSPARAM SheetParam(DEVMODEW* devmode, PVOID part, DWORD flags);

  HMODULE module_ = nullptr;
  HANDLE printer_ = nullptr;
  CoreDriverInstance& core_;
  IPrintOemUI2* object_ = nullptr;
  DWORD signature_ = 0, version_ = 0, privateSize_ = 0;
  std::u16string printerName_;
};

}  // namespace qvcoredrv
