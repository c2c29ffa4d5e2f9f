// Printer DCs: made over the printer's core driver (its render module
// loads the rendering plug-in), with the print system's document events
// to the printer's driver in the order Windows sends them: QUERYFILTER and
// CREATEDCPRE before the DC exists, CREATEDCPOST after; STARTDOC before the
// spooler job and DrvStartDoc, STARTDOCPOST with the job's id after them;
// STARTPAGE before DrvStartPage; ENDPAGE before DrvSendPage; ENDDOC before
// DrvEndDoc and ENDDOCPOST after the spooler job ended; ABORTDOC; ESCAPE
// before DrvEscape; DELETEDC before the device goes. A 32-bit program's DC
// on an x64 machine is served as Windows' 64-bit print host serves it, by
// the x64 driver: each call holds a qvplat::PrintHostScope.
#include <algorithm>
#include <set>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gdi/printer_dc.h"
#include "internal/kobject.h"
#include "qvplat/engine.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "qvplat/wow64.h"
#include "win/modules.h"
#include "win/winspool.h"

namespace {

using qvplat::gdi::PrinterDc;

// The core driver's render module and its entries, loaded once per
// process and kept: the plug-ins it loads live in it.
struct CoreRenderModule {
  HMODULE module = nullptr;
  QvCoreOpenDeviceFn open = nullptr;
  QvCoreStartDocFn startDoc = nullptr;
  QvCorePageFn startPage = nullptr;
  QvCorePageFn sendPage = nullptr;
  QvCoreEndDocFn endDoc = nullptr;
  QvCoreEscapeFn escape = nullptr;
  QvCoreResetDeviceFn reset = nullptr;
  QvCoreCloseDeviceFn close = nullptr;
  bool Ok() const { return open && startDoc && startPage && sendPage && endDoc && escape && reset && close; }
};

const CoreRenderModule& CoreRender() {
  static const CoreRenderModule loaded = [] {
    CoreRenderModule m;
    m.module = LoadLibraryW(u"qvcorerender.dll");
    if (m.module == nullptr) return m;
    m.open = reinterpret_cast<QvCoreOpenDeviceFn>(GetProcAddress(m.module, "QvCoreOpenDevice"));
    m.startDoc = reinterpret_cast<QvCoreStartDocFn>(GetProcAddress(m.module, "QvCoreStartDoc"));
    m.startPage = reinterpret_cast<QvCorePageFn>(GetProcAddress(m.module, "QvCoreStartPage"));
    m.sendPage = reinterpret_cast<QvCorePageFn>(GetProcAddress(m.module, "QvCoreSendPage"));
    m.endDoc = reinterpret_cast<QvCoreEndDocFn>(GetProcAddress(m.module, "QvCoreEndDoc"));
    m.escape = reinterpret_cast<QvCoreEscapeFn>(GetProcAddress(m.module, "QvCoreEscape"));
    m.reset = reinterpret_cast<QvCoreResetDeviceFn>(GetProcAddress(m.module, "QvCoreResetDevice"));
    m.close = reinterpret_cast<QvCoreCloseDeviceFn>(GetProcAddress(m.module, "QvCoreCloseDevice"));
    return m;
  }();
  return loaded;
}

// The printer DC of a handle, with ERROR_INVALID_HANDLE for anything else.
std::shared_ptr<PrinterDc> PrintingDc(HDC hdc) {
  auto dc = qvplat::gdi::ResolvePrinterDc(hdc);
  if (dc == nullptr) SetLastError(ERROR_INVALID_HANDLE);
  return dc;
}

// What GetDeviceCaps answers of a printer's device: its GDIINFO.
qvplat::gdi::DeviceCapsInfo CapsOf(const GDIINFO& gdi) {
  qvplat::gdi::DeviceCapsInfo caps;
  caps.technology = DT_RASPRINTER;
  caps.dpiX = static_cast<int>(gdi.ulLogPixelsX);
  caps.dpiY = static_cast<int>(gdi.ulLogPixelsY);
  caps.width = static_cast<int>(gdi.ulHorzRes);
  caps.height = static_cast<int>(gdi.ulVertRes);
  caps.widthMm = static_cast<int>(gdi.ulHorzSize);
  caps.heightMm = static_cast<int>(gdi.ulVertSize);
  caps.physicalWidth = static_cast<int>(gdi.szlPhysSize.cx);
  caps.physicalHeight = static_cast<int>(gdi.szlPhysSize.cy);
  caps.offsetX = static_cast<int>(gdi.ptlPhysOffset.x);
  caps.offsetY = static_cast<int>(gdi.ptlPhysOffset.y);
  caps.bitsPixel = static_cast<int>(gdi.cBitsPixel * std::max<ULONG>(1, gdi.cPlanes));
  return caps;
}

// The printer renders its jobs from the spool file: its data type is an
// "NT EMF" one, and the document asks for no other.
bool IsDespooled(HANDLE printer, const DOCINFOW* di) {
  if (di->lpszDatatype != nullptr && di->lpszDatatype[0] != 0 && !qvplat::EqualNoCase(di->lpszDatatype, u"emf") &&
      qvplat::ToLower(di->lpszDatatype).rfind(u"nt emf", 0) != 0)
    return false;
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (needed == 0) return false;
  std::vector<BYTE> buffer(needed);
  if (!GetPrinterW(printer, 2, buffer.data(), needed, &needed)) return false;
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  return info->pDatatype != nullptr && qvplat::ToLower(info->pDatatype).rfind(u"nt emf", 0) == 0;
}

// A despooled document's device gives the DC back its own.
void EndDespooling(PrinterDc& dc) {
  if (dc.appDevice != nullptr) {
    dc.ForgetFonts();
    CoreRender().close(dc.device);
    dc.device = dc.appDevice;
    dc.info = dc.appInfo;
    dc.appDevice = nullptr;
  }
  dc.despooled = false;
  dc.heldEscapes.clear();
}

// The despooling device of the DC's document: made over the printer with
// the DC's DEVMODE, its job started, the escapes held for it sent. False
// with the last error when the driver refuses it.
bool BeginDespooling(PrinterDc& dc, const std::u16string& document) {
  const CoreRenderModule& core = CoreRender();
  QvPrinterDeviceInfo info{};
  char why[256] = {};
  const DEVMODEW* devmode = dc.devmode.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(dc.devmode.data());
  QvPrinterDevice* device = core.open(dc.printer, dc.printerName.c_str(), devmode, &info, why, sizeof why);
  if (device == nullptr) return false;
  if (!core.startDoc(device, document.c_str(), dc.job)) {
    const DWORD error = GetLastError();
    core.close(device);
    SetLastError(error);
    return false;
  }
  dc.ForgetFonts();
  dc.appDevice = dc.device;
  dc.appInfo = dc.info;
  dc.device = device;
  dc.info = info;
  for (auto& [code, input] : dc.heldEscapes)
    core.escape(device, code, static_cast<ULONG>(input.size()), input.empty() ? nullptr : input.data(), 0, nullptr);
  dc.heldEscapes.clear();
  return true;
}

// The job ends without its rest in the driver and the spooler.
void AbortJob(PrinterDc& dc) {
  if (dc.inDocument) {
    // A despooled document whose device never started has no job in the
    // driver to end.
    if (!dc.despooled || dc.appDevice != nullptr) CoreRender().endDoc(dc.device, ED_ABORTDOC);
    AbortPrinter(dc.printer);
  }
  EndDespooling(dc);
  dc.inDocument = dc.inPage = false;
  dc.job = 0;
}

}  // namespace

namespace qvplat::gdi {

PrinterDc::~PrinterDc() {
  qvplat::PrintHostScope host;
  ForgetFonts();
  if (appDevice != nullptr) CoreRender().close(appDevice);
  if (device != nullptr) CoreRender().close(device);
  if (printer != nullptr) ClosePrinter(printer);
}

void PrinterDc::ForgetFonts() {
  for (auto& [key, font] : fonts_) qvplat::engine::DeleteFont(font);
  fonts_.clear();
}

int PrinterDc::Event(int event, ULONG inBytes, PVOID in, ULONG outBytes, PVOID out) {
  if (filtered && std::find(wantedEvents.begin(), wantedEvents.end(), static_cast<DWORD>(event)) == wantedEvents.end())
    return DOCUMENTEVENT_UNSUPPORTED;
  return DocumentEvent(printer, handle, event, inBytes, in, outBytes, out);
}

std::shared_ptr<PrinterDc> ResolvePrinterDc(HDC hdc) {
  auto dc = std::dynamic_pointer_cast<PrinterDc>(ResolveDc(hdc));
  return dc != nullptr && dc->device != nullptr ? dc : nullptr;
}

PrinterDc* PrinterOf(const std::shared_ptr<Dc>& dc) {
  if (dc == nullptr || dc->kind != Dc::Kind::Printer) return nullptr;
  auto* printer = dynamic_cast<PrinterDc*>(dc.get());
  return printer != nullptr && printer->device != nullptr ? printer : nullptr;
}

HDC CreatePrinterDc(LPCWSTR driver, LPCWSTR deviceName, const DEVMODEW* devmode, bool* noDriver) {
  // A 32-bit program's DC is the 64-bit print host's (qvplat/wow64.h).
  qvplat::PrintHostScope host;
  *noDriver = false;
  if ((driver != nullptr && qvplat::ToLower(driver) != u"winspool") || deviceName == nullptr || deviceName[0] == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const CoreRenderModule& core = CoreRender();
  if (!core.Ok()) {
    *noDriver = true;
    return nullptr;
  }
  std::u16string name(deviceName);
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) return nullptr;  // OpenPrinterW's error stays

  // The events the driver wants; one that answers no filter gets them all.
  constexpr UINT kSlots = 16;
  std::vector<BYTE> record(sizeof(DOCEVENT_FILTER) + (kSlots - 1) * sizeof(DWORD), 0);
  auto* filter = reinterpret_cast<DOCEVENT_FILTER*>(record.data());
  filter->cbSize = static_cast<UINT>(record.size());
  filter->cElementsAllocated = kSlots;
  std::vector<DWORD> wanted;
  const bool filtered = DocumentEvent(printer, nullptr, DOCUMENTEVENT_QUERYFILTER, 0, nullptr,
                                      static_cast<ULONG>(record.size()), filter) == DOCUMENTEVENT_SUCCESS;
  if (filtered) {
    const DWORD* calls = reinterpret_cast<const DWORD*>(record.data() + offsetof(DOCEVENT_FILTER, aDocEventCall));
    for (UINT i = 0; i < std::min(filter->cElementsReturned, kSlots); ++i) wanted.push_back(calls[i]);
  }
  auto wants = [&](int event) {
    return !filtered || std::find(wanted.begin(), wanted.end(), static_cast<DWORD>(event)) != wanted.end();
  };

  DOCEVENT_CREATEDCPRE pre{u"WINSPOOL", deviceName, devmode, FALSE};
  if (wants(DOCUMENTEVENT_CREATEDCPRE) &&
      DocumentEvent(printer, nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof(pre), &pre, 0, nullptr) ==
          DOCUMENTEVENT_FAILURE) {
    if (wants(DOCUMENTEVENT_DELETEDC)) DocumentEvent(printer, nullptr, DOCUMENTEVENT_DELETEDC, 0, nullptr, 0, nullptr);
    ClosePrinter(printer);
    SetLastError(ERROR_CANCELLED);
    return nullptr;
  }
  QvPrinterDeviceInfo info{};
  char why[256] = {};
  QvPrinterDevice* device = core.open(printer, deviceName, devmode, &info, why, sizeof why);
  if (device == nullptr && why[0] != 0) {
    // The queue's driver is there but cannot print (a file of it damaged or
    // cut short): said once with its reason, which names the file, before
    // the drawing-only context stands in and its print fails.
    static std::mutex lock;
    static auto* said = new std::set<std::string>;  // outlives static destructors
    const std::string line = qvplat::ToUtf8(name) + ": the printer's driver cannot print: " + why;
    bool first = false;
    {
      std::lock_guard guard(lock);
      first = said->insert(line).second;
    }
    if (first) std::fprintf(stderr, "%s\n", line.c_str());
  }
  if (device == nullptr) {
    if (wants(DOCUMENTEVENT_DELETEDC)) DocumentEvent(printer, nullptr, DOCUMENTEVENT_DELETEDC, 0, nullptr, 0, nullptr);
    ClosePrinter(printer);
    *noDriver = true;
    return nullptr;
  }
  auto dc = std::make_shared<PrinterDc>(CapsOf(info.gdi));
  dc->printer = printer;
  dc->printerName = name;
  dc->device = device;
  dc->info = info;
  dc->wantedEvents = std::move(wanted);
  dc->filtered = filtered;
  if (devmode != nullptr && devmode->dmSize >= offsetof(DEVMODEW, dmFields)) {
    const auto* bytes = reinterpret_cast<const BYTE*>(devmode);
    dc->devmode.assign(bytes, bytes + devmode->dmSize + devmode->dmDriverExtra);
  }
  SelectDefaults(*dc);
  HDC hdc = RegisterDc(dc);
  dc->handle = hdc;
  const DEVMODEW* given = devmode;
  dc->Event(DOCUMENTEVENT_CREATEDCPOST, sizeof(given), &given);
  return hdc;
}

void EndPrinterDc(PrinterDc& dc) {
  qvplat::PrintHostScope host;
  if (dc.device == nullptr) return;
  if (dc.inDocument) {
    dc.Event(DOCUMENTEVENT_ABORTDOC, 0, nullptr);
    AbortJob(dc);
  }
  dc.Event(DOCUMENTEVENT_DELETEDC, 0, nullptr);
}

}  // namespace qvplat::gdi

extern "C" {

int WINAPI StartDocW(HDC hdc, const DOCINFOW* di) {
  qvplat::PrintHostScope host;
  auto dc = PrintingDc(hdc);
  if (dc == nullptr) return SP_ERROR;
  if (di == nullptr || dc->inDocument) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  const CoreRenderModule& core = CoreRender();
  SetLastError(ERROR_SUCCESS);
  const DOCINFOW* given = di;
  if (dc->Event(DOCUMENTEVENT_STARTDOC, sizeof(given), &given) == DOCUMENTEVENT_FAILURE) {
    // A prompt the user cancelled said so; the driver's other refusals
    // cancel the document too.
    if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_CANCELLED);
    return SP_ERROR;
  }
  std::u16string document = di->lpszDocName != nullptr ? di->lpszDocName : u"";
  std::u16string output = di->lpszOutput != nullptr ? di->lpszOutput : u"";
  std::u16string type = di->lpszDatatype != nullptr ? di->lpszDatatype : u"RAW";
  const bool despooled = IsDespooled(dc->printer, di);
  // The spool file holds what the driver makes of the pages by then.
  if (despooled) type = u"RAW";
  DOC_INFO_1W job{document.data(), output.empty() ? nullptr : output.data(), type.data()};
  const DWORD id = StartDocPrinterW(dc->printer, 1, reinterpret_cast<LPBYTE>(&job));
  if (id == 0) return SP_ERROR;  // the spooler's error stays
  dc->job = id;
  dc->inDocument = true;
  dc->despooled = despooled;
  if (!despooled && !core.startDoc(dc->device, document.c_str(), id)) {
    const DWORD error = GetLastError();
    AbortPrinter(dc->printer);
    dc->inDocument = false;
    dc->job = 0;
    SetLastError(error != ERROR_SUCCESS ? error : ERROR_CANCELLED);
    return SP_ERROR;
  }
  DWORD jobId = id;
  if (dc->Event(DOCUMENTEVENT_STARTDOCPOST, sizeof(jobId), &jobId) == DOCUMENTEVENT_FAILURE) {
    const DWORD error = GetLastError();
    AbortJob(*dc);
    SetLastError(error != ERROR_SUCCESS ? error : ERROR_CANCELLED);
    return SP_ERROR;
  }
  if (despooled && !BeginDespooling(*dc, document)) {
    const DWORD error = GetLastError();
    AbortJob(*dc);
    SetLastError(error != ERROR_SUCCESS ? error : ERROR_CANCELLED);
    return SP_ERROR;
  }
  return static_cast<int>(id);
}

int WINAPI StartPage(HDC hdc) {
  qvplat::PrintHostScope host;
  auto dc = PrintingDc(hdc);
  if (dc == nullptr) return SP_ERROR;
  if (!dc->inDocument || dc->inPage) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  if (dc->Event(DOCUMENTEVENT_STARTPAGE, 0, nullptr) == DOCUMENTEVENT_FAILURE) return SP_ERROR;
  if (!CoreRender().startPage(dc->device)) return SP_ERROR;
  dc->inPage = true;
  return 1;
}

int WINAPI EndPage(HDC hdc) {
  qvplat::PrintHostScope host;
  auto dc = PrintingDc(hdc);
  if (dc == nullptr) return SP_ERROR;
  if (!dc->inPage) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  dc->Event(DOCUMENTEVENT_ENDPAGE, 0, nullptr);
  dc->inPage = false;
  if (!CoreRender().sendPage(dc->device)) return SP_ERROR;
  return 1;
}

int WINAPI EndDoc(HDC hdc) {
  qvplat::PrintHostScope host;
  auto dc = PrintingDc(hdc);
  if (dc == nullptr) return SP_ERROR;
  if (!dc->inDocument) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  dc->Event(DOCUMENTEVENT_ENDDOC, 0, nullptr);
  const bool ended = CoreRender().endDoc(dc->device, 0) != FALSE;
  const DWORD error = GetLastError();
  // A job the driver could not finish goes no further.
  const bool spooled = ended ? EndDocPrinter(dc->printer) != FALSE : (AbortPrinter(dc->printer), false);
  dc->inDocument = dc->inPage = false;
  dc->job = 0;
  EndDespooling(*dc);
  dc->Event(DOCUMENTEVENT_ENDDOCPOST, 0, nullptr);
  if (!ended) SetLastError(error);
  return ended && spooled ? 1 : SP_ERROR;
}

int WINAPI AbortDoc(HDC hdc) {
  qvplat::PrintHostScope host;
  auto dc = PrintingDc(hdc);
  if (dc == nullptr) return SP_ERROR;
  if (!dc->inDocument) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return SP_ERROR;
  }
  dc->Event(DOCUMENTEVENT_ABORTDOC, 0, nullptr);
  AbortJob(*dc);
  return 1;
}

HDC WINAPI ResetDCW(HDC hdc, const DEVMODEW* devmode) {
  qvplat::PrintHostScope host;
  auto dc = PrintingDc(hdc);
  if (dc == nullptr) return nullptr;
  // A page is drawn with one device from its start to its end.
  if (devmode == nullptr || devmode->dmSize < offsetof(DEVMODEW, dmFields) + sizeof(DWORD) || dc->inPage) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const DEVMODEW* given = devmode;
  dc->Event(DOCUMENTEVENT_RESETDCPRE, sizeof(given), &given);
  QvPrinterDeviceInfo info{};
  // The fonts realised on the old device go with it.
  dc->ForgetFonts();
  if (!CoreRender().reset(dc->device, devmode, &info)) return nullptr;  // the reset's error stays
  dc->info = info;
  dc->caps = CapsOf(info.gdi);
  const auto* bytes = reinterpret_cast<const BYTE*>(devmode);
  dc->devmode.assign(bytes, bytes + devmode->dmSize + devmode->dmDriverExtra);
  dc->Event(DOCUMENTEVENT_RESETDCPOST, sizeof(given), &given);
  return hdc;
}

int WINAPI ExtEscape(HDC hdc, int code, int cjIn, LPCSTR in, int cjOut, LPSTR out) {
  qvplat::PrintHostScope host;
  auto dc = PrintingDc(hdc);
  if (dc == nullptr) return 0;
  if (cjIn < 0 || cjOut < 0 || (cjIn > 0 && in == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  DOCEVENT_ESCAPE escape{code, cjIn, const_cast<char*>(in)};
  dc->Event(DOCUMENTEVENT_ESCAPE, sizeof(escape), &escape, static_cast<ULONG>(cjOut), out);
  const ULONG answer = CoreRender().escape(dc->EscapeDevice(), static_cast<ULONG>(code), static_cast<ULONG>(cjIn),
                                           const_cast<char*>(in), static_cast<ULONG>(cjOut), out);
  // A despooled document's escapes go into the spool file too: its device
  // takes them in their order, without an answer to give.
  if (dc->inDocument && dc->despooled) {
    if (dc->appDevice != nullptr)
      CoreRender().escape(dc->device, static_cast<ULONG>(code), static_cast<ULONG>(cjIn), const_cast<char*>(in), 0,
                          nullptr);
    else
      dc->heldEscapes.emplace_back(static_cast<ULONG>(code), std::vector<char>(in, in + cjIn));
  }
  return static_cast<int>(answer);
}

}  // extern "C"
