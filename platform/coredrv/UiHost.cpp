// The core driver's UI side: loading the UI plug-in and answering the print
// system's calls through it.
#include "qvcoredrv/UiHost.h"

#include <algorithm>
#include <cstring>

#include "CoreDevmodeFields.h"
#include "PrinterDriverInfo.h"
#include "qvplat/machine.h"
#include "win/locale.h"
#include "win/resources.h"
#include "win/winspool.h"

namespace qvcoredrv {
namespace {

// The printing preferences' caption for `printer` as the printers folder
// words it; "%1" stands for the printer's name (German puts it last). A
// language without its own words shows English.
std::u16string PreferencesCaption(const std::u16string& printer, LANGID language) {
  static const std::pair<WORD, const char16_t*> kCaptions[] = {
      {LANG_ENGLISH, u"%1 Printing Preferences"},
      {LANG_GERMAN, u"Druckeinstellungen f\u00fcr %1"},
  };
  std::u16string caption = kCaptions[0].second;
  for (const auto& [primary, words] : kCaptions) {
    if (primary == PRIMARYLANGID(language)) caption = words;
  }
  caption.replace(caption.find(u"%1"), 2, printer);
  return caption;
}

struct SheetContext {
  IPrintOemUI2* object;
  OEMUIPSPARAM param;
  bool document;
  std::u16string title;
};

// The core driver's sheet function as the common property-sheet UI calls
// it: each reason goes to the plug-in with the OEMUIPSPARAM behind the
// sheet's lParamInit, as the plug-in's methods expect it.
LONG CALLBACK SheetCallback(PPROPSHEETUI_INFO info, LPARAM lParam) {
  if (info == nullptr) return -1;
  auto* context = reinterpret_cast<SheetContext*>(info->lParamInit);
  if (context == nullptr || context->object == nullptr) return -1;
  const LPARAM saved = info->lParamInit;
  info->lParamInit = reinterpret_cast<LPARAM>(&context->param);
  const HRESULT hr = context->document ? context->object->DocumentPropertySheets(info, lParam)
                                       : context->object->DevicePropertySheets(info, lParam);
  info->lParamInit = saved;
  // The sheet is the core driver's: its caption names the printer, whatever
  // the plug-in called its part, in the words of the user's language. The
  // printer properties take the system's own "Properties" caption.
  if (info->Reason == PROPSHEETUI_REASON_GET_INFO_HEADER && lParam != 0) {
    auto* header = reinterpret_cast<PPROPSHEETUI_INFO_HEADER>(lParam);
    const std::u16string printer = context->param.pPrinterName != nullptr ? context->param.pPrinterName : u"";
    if (context->document) {
      context->title = PreferencesCaption(printer, GetThreadUILanguage());
      header->Flags &= ~PSUIHDRF_PROPTITLE;
    } else {
      context->title = printer;
      header->Flags |= PSUIHDRF_PROPTITLE;
    }
    header->pTitle = context->title.data();
  }
  return static_cast<LONG>(hr);
}

}  // namespace

UiPlugin::UiPlugin(HMODULE module, HANDLE printer, CoreDriverInstance& core)
    : module_(module), printer_(printer), core_(core) {}

UiPlugin::~UiPlugin() {
  if (object_ != nullptr) object_->Release();
  if (module_ != nullptr) FreeLibrary(module_);
}

std::unique_ptr<UiPlugin> UiPlugin::Load(HANDLE printer, CoreDriverInstance& core, std::string* error) {
  std::vector<BYTE> info;
  const DRIVER_INFO_2W* driver = ReadPrinterDriver(printer, info, error);
  if (driver == nullptr) return nullptr;
  if (driver->pConfigFile == nullptr || *driver->pConfigFile == 0) {
    if (error) *error = "the printer's driver has no configuration file";
    return nullptr;
  }
  return LoadModule(driver->pConfigFile, printer, core, error);
}

std::unique_ptr<UiPlugin> UiPlugin::LoadModule(const std::u16string& path, HANDLE printer, CoreDriverInstance& core,
                                               std::string* error) {
  if (!core.Ok()) {
    if (error) *error = "the core driver is not ready: " + core.Error();
    return nullptr;
  }
  HMODULE module = LoadLibraryW(path.c_str());
  if (module == nullptr) {
    if (error) *error = "the configuration file " + qvplat::ToUtf8(path) + " cannot be loaded (error " +
                        std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  std::unique_ptr<UiPlugin> plugin(new UiPlugin(module, printer, core));
  if (!plugin->Start(error)) return nullptr;
  return plugin;
}

bool UiPlugin::Start(std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, LPVOID*);
  auto get = reinterpret_cast<GetClassObject>(GetProcAddress(module_, "DllGetClassObject"));
  if (get == nullptr) return fail("the configuration file has no DllGetClassObject");
  IClassFactory* factory = nullptr;
  if (FAILED(get(kUiPluginClass, IID_IClassFactory, reinterpret_cast<void**>(&factory))) || factory == nullptr)
    return fail("the configuration file serves no UI plug-in class");
  const HRESULT hr = factory->CreateInstance(nullptr, IID_IPrintOemUI2, reinterpret_cast<void**>(&object_));
  factory->Release();
  if (FAILED(hr) || object_ == nullptr) return fail("the UI plug-in object cannot be made");
  // The helper first, then the UI callback: one interface per call, as
  // the plug-in keeps the first helper it is offered.
  if (FAILED(object_->PublishDriverInterface(core_.Helper())))
    return fail("the UI plug-in refuses the core driver's helper");
  if (core_.UI() != nullptr) object_->PublishDriverInterface(core_.UI());
  DWORD needed = 0;
  if (FAILED(object_->GetInfo(OEMGI_GETSIGNATURE, &signature_, sizeof(signature_), &needed)) ||
      FAILED(object_->GetInfo(OEMGI_GETVERSION, &version_, sizeof(version_), &needed)))
    return fail("the UI plug-in does not tell its signature and version");
  OEMDMPARAM size{};
  size.cbSize = sizeof(size);
  size.hPrinter = printer_;
  size.hModule = module_;
  if (FAILED(object_->DevMode(OEMDM_SIZE, &size))) return fail("the UI plug-in does not size its DEVMODE part");
  privateSize_ = size.cbBufSize;
  return true;
}

BYTE* UiPlugin::PluginPart(std::vector<BYTE>& devmode) const {
  if (devmode.size() < sizeof(DEVMODEW)) return nullptr;
  const auto* dm = reinterpret_cast<const DEVMODEW*>(devmode.data());
  const size_t offset = size_t{dm->dmSize} + sizeof(CorePrivatePart);
  if (dm->dmDriverExtra < sizeof(CorePrivatePart) + privateSize_ || offset + privateSize_ > devmode.size())
    return nullptr;
  return devmode.data() + offset;
}

std::vector<BYTE> UiPlugin::DefaultDevmode(std::u16string_view deviceName, HRESULT* hr) {
  std::vector<BYTE> devmode = MakeDefaultDevmode(*core_.Data(), deviceName, privateSize_);
  auto* dm = reinterpret_cast<DEVMODEW*>(devmode.data());
  // What goes in is the core driver's own DEVMODE, without the plug-in's
  // part: the plug-in builds its default over a copy with its part appended,
  // and a part already inside would take the writes in its place.
  std::vector<BYTE> core(devmode.begin(), devmode.end() - privateSize_);
  reinterpret_cast<DEVMODEW*>(core.data())->dmDriverExtra = static_cast<WORD>(dm->dmDriverExtra - privateSize_);
  OEMDMPARAM param{};
  param.cbSize = sizeof(param);
  param.hPrinter = printer_;
  param.hModule = module_;
  param.pPublicDMIn = reinterpret_cast<DEVMODEW*>(core.data());
  param.pPublicDMOut = dm;
  param.pOEMDMOut = PluginPart(devmode);
  param.cbBufSize = privateSize_;
  const HRESULT made = object_->DevMode(OEMDM_DEFAULT, &param);
  if (hr != nullptr) *hr = made;
  if (FAILED(made)) devmode.clear();
  return devmode;
}

std::vector<BYTE> UiPlugin::MergedDevmode(std::u16string_view deviceName, const DEVMODEW* in, HRESULT* hr) {
  std::vector<BYTE> devmode = DefaultDevmode(deviceName, hr);
  if (devmode.empty() || in == nullptr || in->dmSize < offsetof(DEVMODEW, dmFields) + sizeof(DWORD)) return devmode;
  auto* dm = reinterpret_cast<DEVMODEW*>(devmode.data());
  const size_t publicBytes = std::min<size_t>(in->dmSize, dm->dmSize);
  std::memcpy(devmode.data() + offsetof(DEVMODEW, dmFields),
              reinterpret_cast<const BYTE*>(in) + offsetof(DEVMODEW, dmFields), publicBytes - offsetof(DEVMODEW, dmFields));
  MergePublicFields(*core_.Data(), dm, static_cast<DWORD>(devmode.size()));
  // The application's own part, when it carries this core driver's part
  // where the plug-in's follows (of the plug-in's layout or an older one).
  std::vector<BYTE> applicationPart = HandedInPluginPart(in, dm);
  if (applicationPart.empty()) return devmode;
  const size_t coreBytes = sizeof(CorePrivatePart);
  CorePrivatePart theirs{}, ours{};
  std::memcpy(&theirs, reinterpret_cast<const BYTE*>(in) + in->dmSize, coreBytes);
  std::memcpy(&ours, devmode.data() + dm->dmSize, coreBytes);
  // The core driver's own selections come with the application's part.
  if (theirs.dataId == ours.dataId) std::memcpy(devmode.data() + dm->dmSize, &theirs, coreBytes);
  BYTE* part = PluginPart(devmode);
  std::vector<BYTE> fallback(part, part + privateSize_);
  OEMDMPARAM param{};
  param.cbSize = sizeof(param);
  param.hPrinter = printer_;
  param.hModule = module_;
  param.pPublicDMIn = dm;
  param.pPublicDMOut = dm;
  param.pOEMDMIn = applicationPart.data();
  param.pOEMDMOut = part;
  param.cbBufSize = privateSize_;
  if (FAILED(object_->DevMode(OEMDM_MERGE, &param))) std::memcpy(part, fallback.data(), fallback.size());
  return devmode;
}

OEMUIPSPARAM UiPlugin::SheetParam(DEVMODEW* devmode, PVOID part, DWORD flags) {
  if (printerName_.empty()) {
    DWORD needed = 0;
    GetPrinterW(printer_, 2, nullptr, 0, &needed);
    std::vector<BYTE> info(needed ? needed : 1);
    if (GetPrinterW(printer_, 2, info.data(), needed, &needed)) {
      const auto* printer = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
      if (printer->pPrinterName != nullptr) printerName_ = printer->pPrinterName;
    }
  }
  OEMUIPSPARAM param{};
  param.cbSize = sizeof(param);
  param.poemuiobj = core_.UIObject();
  param.hPrinter = printer_;
  param.pPrinterName = printerName_.data();
  param.hModule = module_;
  param.pPublicDM = devmode;
  param.pOEMDM = part;
  param.dwFlags = flags;
  return param;
}

LONG UiPlugin::DocumentPropertySheets(HWND owner, std::vector<BYTE>* devmode, DWORD* result) {
  if (devmode == nullptr || PluginPart(*devmode) == nullptr) return ERR_CPSUI_INVALID_PDATA;
  // The core driver's helper and UI callback work on the core driver's own
  // DEVMODE, so the sheet shows that one: the caller's bytes go in, and come
  // back only when the user takes the settings.
  DEVMODEW* own = core_.Devmode();
  if (own == nullptr || core_.DevmodeSize() != devmode->size()) return ERR_CPSUI_INVALID_PDATA;
  const std::vector<BYTE> saved(reinterpret_cast<BYTE*>(own), reinterpret_cast<BYTE*>(own) + core_.DevmodeSize());
  std::memcpy(own, devmode->data(), devmode->size());
  SheetContext context{object_,
                       SheetParam(own, reinterpret_cast<BYTE*>(own) + (PluginPart(*devmode) - devmode->data()),
                                  DM_IN_PROMPT | DM_IN_BUFFER | DM_OUT_BUFFER),
                       true, {}};
  DWORD sheetResult = CPSUI_CANCEL;
  const LONG answer = CommonPropertySheetUIW(owner, SheetCallback, reinterpret_cast<LPARAM>(&context), &sheetResult);
  if (result != nullptr) *result = sheetResult;
  if (answer >= 0 && sheetResult == CPSUI_OK)
    devmode->assign(reinterpret_cast<BYTE*>(own), reinterpret_cast<BYTE*>(own) + core_.DevmodeSize());
  std::memcpy(own, saved.data(), saved.size());
  return answer;
}

LONG UiPlugin::DevicePropertySheets(HWND owner, DWORD* result) {
  // The printer's settings are the administrator's: a user who cannot open
  // the printer for that sees them without changing them.
  DWORD flags = DPS_NOPERMISSION;
  SheetParam(nullptr, nullptr, 0);  // reads the printer's name
  PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE probe = nullptr;
  if (!printerName_.empty() && OpenPrinterW(printerName_.data(), &probe, &all)) {
    ClosePrinter(probe);
    flags = 0;
  }
  SheetContext context{object_, SheetParam(nullptr, nullptr, flags), false, {}};
  DWORD sheetResult = CPSUI_CANCEL;
  const LONG answer = CommonPropertySheetUIW(owner, SheetCallback, reinterpret_cast<LPARAM>(&context), &sheetResult);
  if (result != nullptr) *result = sheetResult;
  return answer;
}

HRESULT UiPlugin::PrinterEvent(const std::u16string& printerName, INT event, DWORD flags) {
  std::u16string name = printerName;
  return object_->PrinterEvent(name.data(), event, flags, 0);
}

HRESULT UiPlugin::UpgradePrinter(const std::u16string& printerName) {
  // The new driver takes the queue's DEVMODE over, as the print system has
  // it do when the driver is replaced: the plug-in's part, written by the
  // old driver, converted into the new one's layout and stored again.
  // A DEVMODE that is none of this driver's (another core driver's part, or
  // a plug-in part of another kind) is left as it is: it is passed over
  // where it is read, never replaced by a default here.
  if (std::vector<BYTE> saved = QueueDevmode(printer_); !saved.empty()) {
    HRESULT made = E_FAIL;
    const auto* in = reinterpret_cast<const DEVMODEW*>(saved.data());
    std::vector<BYTE> taken = MergedDevmode(printerName, in, &made);
    const std::vector<BYTE> theirs =
        taken.empty() ? std::vector<BYTE>() : HandedInPluginPart(in, reinterpret_cast<const DEVMODEW*>(taken.data()));
    const auto signature = [](const BYTE* part) {
      DWORD value = 0;
      std::memcpy(&value, part + offsetof(OEM_DMEXTRAHEADER, dwSignature), sizeof value);
      return value;
    };
    if (SUCCEEDED(made) && !theirs.empty() && signature(theirs.data()) == signature(PluginPart(taken)) &&
        taken != saved)
      StoreQueueDevmode(printer_, reinterpret_cast<const DEVMODEW*>(taken.data()));
  }
  std::u16string name = printerName;
  DRIVER_UPGRADE_INFO_1 info{name.data(), nullptr};
  return object_->UpgradePrinter(1, reinterpret_cast<PBYTE>(&info));
}

HRESULT UiPlugin::DeviceCapabilities(WORD capability, PVOID output, DEVMODEW* devmode, DWORD* result) {
  DWORD answer = 0;
  std::u16string name = printerName_;
  const HRESULT hr = object_->DeviceCapabilities(core_.UIObject(), printer_, name.data(), capability, output, devmode,
                                                 nullptr, 0, &answer);
  if (result != nullptr) *result = answer;
  return hr;
}

HRESULT UiPlugin::QueryJobAttributes(DEVMODEW* devmode, DWORD level, LPBYTE info) {
  return object_->QueryJobAttributes(printer_, devmode, level, info);
}

int UiPlugin::DocumentEvent(HDC hdc, int event, ULONG inBytes, PVOID in, ULONG outBytes, PVOID out) {
  INT result = DOCUMENTEVENT_UNSUPPORTED;
  if (FAILED(object_->DocumentEvent(printer_, hdc, event, inBytes, in, outBytes, out, &result)))
    return DOCUMENTEVENT_UNSUPPORTED;
  return result;
}

}  // namespace qvcoredrv
