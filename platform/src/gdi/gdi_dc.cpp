// Device contexts: each DC is an object in the handle table that knows the
// capabilities of its device, worked out once when the DC is made.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gdi/gdi.h"
#include "gdi/printer_dc.h"
#include "internal/kobject.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/gdi_dc.h"
#include "win/window.h"
#include "win/winspool.h"

namespace {

constexpr int kScreenDpi = 96;
constexpr int kDefaultPrinterDpi = 600;
constexpr LONG kLetterWidth = 215900;  // micrometres
constexpr LONG kLetterLength = 279400;
constexpr int kDefaultScreenWidth = 1920;
constexpr int kDefaultScreenHeight = 1080;

using DeviceCaps = qvplat::gdi::DeviceCapsInfo;
using qvplat::gdi::Dc;
using DeviceContext = Dc;

std::shared_ptr<Dc> ResolveDc(HDC hdc) { return qvplat::gdi::ResolveDc(hdc); }

HDC Register(Dc::Kind kind, const DeviceCaps& caps) {
  auto dc = std::make_shared<Dc>(kind, caps);
  qvplat::gdi::SelectDefaults(*dc);
  return qvplat::gdi::RegisterDc(std::move(dc));
}

int MmFromPixels(int pixels, int dpi) { return static_cast<int>(std::lround(pixels * 25.4 / dpi)); }

int PixelsFromMicrometres(LONG micrometres, int dpi) {
  return static_cast<int>(static_cast<long long>(micrometres) * dpi / 25400);
}

std::atomic<int64_t> g_displayScreen{0};  // width << 32 | height of the display in use, 0 while headless

// The display's screen when windows show on one; else "<width>x<height>" of
// the machine setting "display"; the default for anything else.
void ScreenSize(int* width, int* height) {
  if (const int64_t shown = g_displayScreen.load()) {
    *width = static_cast<int>(shown >> 32);
    *height = static_cast<int>(shown & 0xFFFFFFFF);
    return;
  }
  *width = kDefaultScreenWidth;
  *height = kDefaultScreenHeight;
  const std::string value = qvplat::MachineSetting("display");
  const size_t x = value.find_first_of("xX");
  if (x == std::string::npos) return;
  try {
    size_t used = 0;
    const int w = std::stoi(value.substr(0, x), &used);
    if (used != x) return;
    const std::string rest = value.substr(x + 1);
    const int h = std::stoi(rest, &used);
    if (used != rest.size() || w <= 0 || h <= 0 || w > 100000 || h > 100000) return;
    *width = w;
    *height = h;
  } catch (...) {
  }
}

// The screen's logical pixels per inch: the machine setting "display_dpi"
// (a whole number from 72 to 480, as a user's scaling choice gives it), else 96.
int ScreenDpi() {
  const std::string value = qvplat::MachineSetting("display_dpi");
  if (value.empty() || value.size() > 3 || value.find_first_not_of("0123456789") != std::string::npos)
    return kScreenDpi;
  const int dpi = std::stoi(value);
  return dpi >= 72 && dpi <= 480 ? dpi : kScreenDpi;
}

}  // namespace

namespace qvplat::gdi {

void SetDisplayScreenSize(int width, int height) {
  if (width > 0 && height > 0) g_displayScreen = (static_cast<int64_t>(width) << 32) | height;
}

DeviceCapsInfo ScreenCaps() {
  DeviceCaps caps;
  ScreenSize(&caps.width, &caps.height);
  caps.dpiX = caps.dpiY = ScreenDpi();
  caps.widthMm = MmFromPixels(caps.width, caps.dpiX);
  caps.heightMm = MmFromPixels(caps.height, caps.dpiY);
  return caps;
}

}  // namespace qvplat::gdi

namespace {

using qvplat::gdi::ScreenCaps;

// Whether the DEVMODE's first `dmSize` bytes hold the field ending at `end`.
bool Holds(const DEVMODEW& dm, size_t end) { return dm.dmSize >= end; }

// The size of a form in micrometres, by its place in the server's list
// (paper code - 1) or by its name.
bool FormSize(HANDLE printer, int paperCode, const char16_t* formName, LONG* width, LONG* length) {
  std::vector<BYTE> buffer;
  if (formName != nullptr) {
    std::u16string name(formName);
    DWORD needed = 0;
    GetFormW(printer, name.data(), 1, nullptr, 0, &needed);
    if (needed == 0) return false;
    buffer.resize(needed);
    if (!GetFormW(printer, name.data(), 1, buffer.data(), needed, &needed)) return false;
    auto* form = reinterpret_cast<const FORM_INFO_1W*>(buffer.data());
    *width = form->Size.cx;
    *length = form->Size.cy;
    return true;
  }
  DWORD needed = 0;
  DWORD count = 0;
  EnumFormsW(printer, 1, nullptr, 0, &needed, &count);
  if (needed == 0) return false;
  buffer.resize(needed);
  if (!EnumFormsW(printer, 1, buffer.data(), needed, &needed, &count)) return false;
  if (paperCode < 1 || static_cast<DWORD>(paperCode) > count) return false;
  auto* form = reinterpret_cast<const FORM_INFO_1W*>(buffer.data()) + (paperCode - 1);
  *width = form->Size.cx;
  *length = form->Size.cy;
  return true;
}

DeviceCaps PrinterCaps(HANDLE printer, const DEVMODEW* dm) {
  DeviceCaps caps;
  caps.technology = DT_RASPRINTER;
  caps.bitsPixel = 1;
  caps.dpiX = kDefaultPrinterDpi;
  caps.dpiY = kDefaultPrinterDpi;
  LONG width = 0;
  LONG length = 0;
  bool landscape = false;
  if (dm != nullptr) {
    const DWORD fields = dm->dmFields;
    if ((fields & DM_PRINTQUALITY) && Holds(*dm, offsetof(DEVMODEW, dmPrintQuality) + 2) && dm->dmPrintQuality > 0) {
      caps.dpiX = caps.dpiY = dm->dmPrintQuality;
    }
    if ((fields & DM_YRESOLUTION) && Holds(*dm, offsetof(DEVMODEW, dmYResolution) + 2) && dm->dmYResolution > 0) {
      caps.dpiY = dm->dmYResolution;
    }
    landscape = (fields & DM_ORIENTATION) && Holds(*dm, offsetof(DEVMODEW, dmOrientation) + 2) &&
                dm->dmOrientation == DMORIENT_LANDSCAPE;
    if ((fields & DM_PAPERLENGTH) && (fields & DM_PAPERWIDTH) && Holds(*dm, offsetof(DEVMODEW, dmPaperWidth) + 2) &&
        dm->dmPaperLength > 0 && dm->dmPaperWidth > 0) {
      width = dm->dmPaperWidth * 100L;  // tenths of a millimetre
      length = dm->dmPaperLength * 100L;
    }
    if (width == 0 && (fields & DM_PAPERSIZE) && Holds(*dm, offsetof(DEVMODEW, dmPaperSize) + 2)) {
      FormSize(printer, dm->dmPaperSize, nullptr, &width, &length);
    }
    if (width == 0 && (fields & DM_FORMNAME) && Holds(*dm, offsetof(DEVMODEW, dmFormName) + sizeof(dm->dmFormName))) {
      char16_t name[CCHFORMNAME + 1] = {};
      std::memcpy(name, dm->dmFormName, sizeof(dm->dmFormName));  // may lack its terminating zero
      if (name[0] != 0) FormSize(printer, 0, name, &width, &length);
    }
  }
  if (width <= 0 || length <= 0) {
    width = kLetterWidth;
    length = kLetterLength;
  }
  if (landscape) std::swap(width, length);
  caps.physicalWidth = caps.width = PixelsFromMicrometres(width, caps.dpiX);
  caps.physicalHeight = caps.height = PixelsFromMicrometres(length, caps.dpiY);
  caps.widthMm = static_cast<int>(width / 1000);
  caps.heightMm = static_cast<int>(length / 1000);
  return caps;
}

}  // namespace

extern "C" {

int WINAPI ReleaseDC(HWND, HDC hDC) {
  auto dc = ResolveDc(hDC);
  if (!dc || dc->kind != DeviceContext::Kind::Window || dc->fromBeginPaint) return 0;
  qvplat::gdi::ReleaseDcObjects(*dc);
  qvplat::UnregisterHandle(reinterpret_cast<HANDLE>(hDC));
  return 1;
}

static bool IsDisplay(LPCWSTR name) { return name && qvplat::ToLower(name) == u"display"; }

// The capabilities of a printer DC or information context; false (with
// OpenPrinterW's error) for an unknown printer.
static bool PrinterDeviceCaps(LPCWSTR pwszDriver, LPCWSTR pwszDevice, const DEVMODEW* pdm, DeviceCaps* out) {
  if ((pwszDriver != nullptr && qvplat::ToLower(pwszDriver) != u"winspool") || pwszDevice == nullptr ||
      pwszDevice[0] == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::u16string name(pwszDevice);
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) return false;  // OpenPrinterW's error stays
  std::vector<BYTE> info;
  const DEVMODEW* dm = pdm;
  if (dm == nullptr) {
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    if (needed != 0) {
      info.resize(needed);
      if (GetPrinterW(printer, 2, info.data(), needed, &needed)) {
        dm = reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pDevMode;
      }
    }
  }
  *out = PrinterCaps(printer, dm);
  ClosePrinter(printer);
  return true;
}

HDC WINAPI CreateDCW(LPCWSTR pwszDriver, LPCWSTR pwszDevice, LPCWSTR, const DEVMODEW* pdm) {
  bool noDriver = false;
  if (HDC printing = qvplat::gdi::CreatePrinterDc(pwszDriver, pwszDevice, pdm, &noDriver)) return printing;
  if (!noDriver) return nullptr;
  DeviceCaps caps;
  if (!PrinterDeviceCaps(pwszDriver, pwszDevice, pdm, &caps)) return nullptr;
  return Register(DeviceContext::Kind::Printer, caps);
}

HDC WINAPI CreateICW(LPCWSTR pszDriver, LPCWSTR pszDevice, LPCWSTR, const DEVMODEW* pdm) {
  if (IsDisplay(pszDriver) || (!pszDriver && IsDisplay(pszDevice)))
    return Register(DeviceContext::Kind::Info, qvplat::gdi::ScreenCaps());
  DeviceCaps caps;
  if (!PrinterDeviceCaps(pszDriver, pszDevice, pdm, &caps)) return nullptr;
  return Register(DeviceContext::Kind::Info, caps);
}

HDC WINAPI CreateCompatibleDC(HDC hdc) {
  if (hdc == nullptr) return Register(DeviceContext::Kind::Memory, ScreenCaps());
  auto dc = ResolveDc(hdc);
  if (!dc) return nullptr;
  return Register(DeviceContext::Kind::Memory, dc->caps);
}

BOOL WINAPI DeleteDC(HDC hdc) {
  auto dc = ResolveDc(hdc);
  if (!dc) return FALSE;
  if (dc->kind == DeviceContext::Kind::Window) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (auto* printer = qvplat::gdi::PrinterOf(dc)) qvplat::gdi::EndPrinterDc(*printer);
  qvplat::gdi::ReleaseDcObjects(*dc);
  qvplat::UnregisterHandle(reinterpret_cast<HANDLE>(hdc));
  return TRUE;
}

int WINAPI GetDeviceCaps(HDC hdc, int index) {
  auto dc = ResolveDc(hdc);
  if (!dc) return 0;
  const DeviceCaps& c = dc->caps;
  const bool printer = c.technology == DT_RASPRINTER;
  switch (index) {
    case TECHNOLOGY: return c.technology;
    case HORZSIZE: return c.widthMm;
    case VERTSIZE: return c.heightMm;
    case HORZRES: return c.width;
    case VERTRES: return c.height;
    case LOGPIXELSX: return c.dpiX;
    case LOGPIXELSY: return c.dpiY;
    case PHYSICALWIDTH: return printer ? c.physicalWidth : 0;
    case PHYSICALHEIGHT: return printer ? c.physicalHeight : 0;
    case PHYSICALOFFSETX: return printer ? c.offsetX : 0;
    case PHYSICALOFFSETY: return printer ? c.offsetY : 0;
    case BITSPIXEL: return c.bitsPixel;
    case PLANES: return 1;
    case NUMCOLORS: return c.bitsPixel > 8 ? -1 : 1 << c.bitsPixel;
    case COLORRES: return c.bitsPixel > 8 ? 24 : 0;
    case SIZEPALETTE:
    case NUMRESERVED: return 0;  // no device here uses a palette
    case RASTERCAPS:
      return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB |
             (printer ? RC_BANDING : 0);
    default: return 0;
  }
}

}  // extern "C"
