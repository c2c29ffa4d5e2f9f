// The ANSI forms of the spooler calls. Each converts what it is given through
// the system code page, calls the wide form, which holds every rule, and
// converts what comes back. Records are described by where their pointers
// sit: the A and W records share one layout, so the fixed part is copied and
// only what the pointers reach is converted.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "internal/spool.h"
#include "internal/spool_shapes.h"
#include "qvplat/text.h"
#include "win/devicecaps.h"
#include "win/devmode.h"
#include "win/icm.h"
#include "win/registry.h"
#include "win/winspool.h"

namespace {

using qvplat::spool::CheckBufferArgs;
using qvplat::spool::Kind;
using qvplat::spool::MultiLength;
using qvplat::spool::Packer;
using qvplat::spool::PackRecords;
using qvplat::spool::Pointer;
using qvplat::spool::PointerAt;
using qvplat::spool::SetPointerAt;
using qvplat::spool::Shape;
using qvplat::spool::DriverShape;
using qvplat::spool::FetchWide;
using qvplat::spool::FormShape;
using qvplat::spool::MonitorShape;
using qvplat::spool::PortShape;
using qvplat::spool::PrinterShape;

// ---- Texts ------------------------------------------------------------------------------------
std::string AnsiText(const WCHAR* text, Kind kind) {
  const size_t n = kind == Kind::MultiText ? MultiLength(text) : std::char_traits<char16_t>::length(text) + 1;
  return qvplat::ToAnsi(std::u16string_view(text, n));  // the zeros come through one for one
}

std::u16string WideText(const char* text, Kind kind) {
  const size_t n = kind == Kind::MultiText ? MultiLength(text) : std::char_traits<char>::length(text) + 1;
  return qvplat::FromAnsi(std::string_view(text, n));
}

// A wide name field (up to `width` characters, zero-terminated when shorter)
// as the `width` bytes of the code page, cut before a character that would
// not fit.
void NameToAnsi(const WCHAR* wide, BYTE* out, size_t width = CCHDEVICENAME) {
  size_t chars = 0;
  while (chars < width && wide[chars] != 0) ++chars;
  std::memset(out, 0, width);
  size_t used = 0;
  for (size_t i = 0; i < chars;) {
    const size_t unit = (i + 1 < chars && wide[i] >= 0xD800 && wide[i] < 0xDC00) ? 2 : 1;
    const std::string bytes = qvplat::ToAnsi(std::u16string_view(wide + i, unit));
    if (used + bytes.size() > width) break;
    std::memcpy(out + used, bytes.data(), bytes.size());
    used += bytes.size();
    i += unit;
  }
}

void NameToWide(const BYTE* ansi, WCHAR* out) {
  size_t bytes = 0;
  while (bytes < CCHDEVICENAME && ansi[bytes] != 0) ++bytes;
  std::u16string wide = qvplat::FromAnsi(std::string_view(reinterpret_cast<const char*>(ansi), bytes));
  if (wide.size() > CCHDEVICENAME) wide.resize(CCHDEVICENAME);  // a byte yields at most one character
  std::memset(out, 0, CCHDEVICENAME * sizeof(WCHAR));
  std::memcpy(out, wide.data(), wide.size() * sizeof(WCHAR));
}

// ---- DEVMODE -----------------------------------------------------------------------------------

// Where the parts of the two records lie: the device name, the fields up to
// the form name, the form name, the rest.
constexpr size_t kNameBytesA = CCHDEVICENAME, kNameBytesW = CCHDEVICENAME * sizeof(WCHAR);
constexpr size_t kMiddleA = offsetof(DEVMODEA, dmFormName) - kNameBytesA;  // dmSpecVersion .. dmCollate
constexpr size_t kFormEndA = offsetof(DEVMODEA, dmLogPixels), kFormEndW = offsetof(DEVMODEW, dmLogPixels);
static_assert(offsetof(DEVMODEW, dmFormName) - kNameBytesW == kMiddleA);
constexpr size_t kHeadA = offsetof(DEVMODEA, dmFields) + sizeof(DWORD);  // the least a DEVMODE holds

// A DEVMODEA as the DEVMODEW bytes (public part and private bytes); nullopt
// for one whose dmSize is too short or ends inside the form name.

std::optional<std::vector<BYTE>> DevmodeToWide(const BYTE* a) {
  WORD size, extra;
  std::memcpy(&size, a + offsetof(DEVMODEA, dmSize), 2);
  std::memcpy(&extra, a + offsetof(DEVMODEA, dmDriverExtra), 2);
  const bool hasForm = size >= kFormEndA;
  if (size < kHeadA || (size > offsetof(DEVMODEA, dmFormName) && !hasForm)) return std::nullopt;
  const size_t wideSize = size + kNameBytesA + (hasForm ? CCHFORMNAME : 0);
  if (wideSize > 0xFFFF) return std::nullopt;
  std::vector<BYTE> w(wideSize + extra, 0);
  NameToWide(a, reinterpret_cast<WCHAR*>(w.data()));
  const size_t middle = hasForm ? kMiddleA : size - kNameBytesA;
  std::memcpy(w.data() + kNameBytesW, a + kNameBytesA, middle);
  if (hasForm) {
    NameToWide(a + offsetof(DEVMODEA, dmFormName), reinterpret_cast<WCHAR*>(w.data() + offsetof(DEVMODEW, dmFormName)));
    std::memcpy(w.data() + kFormEndW, a + kFormEndA, size - kFormEndA + extra);
  } else {
    std::memcpy(w.data() + kNameBytesW + middle, a + size, extra);
  }
  const WORD wideWord = static_cast<WORD>(wideSize);
  std::memcpy(w.data() + offsetof(DEVMODEW, dmSize), &wideWord, 2);
  return w;
}

// And back.
std::optional<std::vector<BYTE>> DevmodeToAnsi(const BYTE* w) {
  WORD size, extra;
  std::memcpy(&size, w + offsetof(DEVMODEW, dmSize), 2);
  std::memcpy(&extra, w + offsetof(DEVMODEW, dmDriverExtra), 2);
  const bool hasForm = size >= kFormEndW;
  if (size < kHeadA + kNameBytesA || (size > offsetof(DEVMODEW, dmFormName) && !hasForm)) return std::nullopt;
  const size_t ansiSize = size - kNameBytesA - (hasForm ? CCHFORMNAME : 0);
  std::vector<BYTE> a(ansiSize + extra, 0);
  NameToAnsi(reinterpret_cast<const WCHAR*>(w), a.data());
  const size_t middle = hasForm ? kMiddleA : size - kNameBytesW;
  std::memcpy(a.data() + kNameBytesA, w + kNameBytesW, middle);
  if (hasForm) {
    NameToAnsi(reinterpret_cast<const WCHAR*>(w + offsetof(DEVMODEW, dmFormName)),
               a.data() + offsetof(DEVMODEA, dmFormName));
    std::memcpy(a.data() + kFormEndA, w + kFormEndW, size - kFormEndW + extra);
  } else {
    std::memcpy(a.data() + kNameBytesA + middle, w + size, extra);
  }
  const WORD ansiWord = static_cast<WORD>(ansiSize);
  std::memcpy(a.data() + offsetof(DEVMODEA, dmSize), &ansiWord, 2);
  return a;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// What an A call hands on: its records and texts made wide, kept alive for
// the call.
class Widened {
 public:
  // A text that may be null stays null.
  LPWSTR Text(const char* text) {
    if (!text) return nullptr;
    texts_.push_back(WideText(text, Kind::Text));
    return texts_.back().data();
  }
  // Null when the DEVMODEA cannot be converted.
  PDEVMODEW DevMode(const DEVMODEA* devmode, bool* ok) {
    *ok = true;
    if (!devmode) return nullptr;
    auto wide = DevmodeToWide(reinterpret_cast<const BYTE*>(devmode));
    if (!wide) {
      *ok = false;
      return nullptr;
    }
    blocks_.push_back(std::move(*wide));
    return reinterpret_cast<PDEVMODEW>(blocks_.back().data());
  }
  // The record at `ansi` as a wide one of `shape`; null (ERROR_INVALID_PARAMETER
  // set) when its DEVMODE cannot be converted. A level without a shape, or a
  // null record, goes to the W call as it is, for it to judge.
  LPBYTE Record(const Shape& shape, LPBYTE ansi) {
    if (!ansi || !shape.size) return ansi;
    blocks_.emplace_back(ansi, ansi + shape.size);
    BYTE* wide = blocks_.back().data();
    for (const Pointer& p : shape.pointers) {
      const char* text = PointerAt<const char>(ansi, p.offset);
      if (!text) continue;
      if (p.kind == Kind::DevMode) {
        bool ok;
        PDEVMODEW dm = DevMode(reinterpret_cast<const DEVMODEA*>(text), &ok);
        if (!ok) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return nullptr;
        }
        SetPointerAt(wide, p.offset, dm);
      } else {
        texts_.push_back(WideText(text, p.kind));
        SetPointerAt(wide, p.offset, texts_.back().data());
      }
    }
    return wide;
  }

 private:
  std::deque<std::u16string> texts_;
  std::deque<std::vector<BYTE>> blocks_;
};

// A text answer in the code page, into the caller's buffer of *size units
// (bytes) with its terminator: too small (or no buffer) gives
// ERROR_INSUFFICIENT_BUFFER with the size needed.
BOOL GiveAnsiText(const WCHAR* wide, LPSTR out, LPDWORD size) {
  const std::string text = qvplat::ToAnsi(wide);
  const DWORD needed = static_cast<DWORD>(text.size() + 1);
  if (!out || *size < needed) {
    *size = needed;
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(out, text.c_str(), needed);
  *size = needed;
  return TRUE;
}

// `count` wide records of `shape` in `wide`, written to the caller's buffer
// as ANSI records by the size protocol.
BOOL PackAnsi(const Shape& shape, const std::vector<BYTE>& wide, DWORD count, LPBYTE out, DWORD cbBuf,
              LPDWORD pcbNeeded) {
  // Converted once; both runs of the packer lay out the same bytes.
  std::vector<std::vector<std::optional<std::vector<BYTE>>>> parts(count);
  for (DWORD i = 0; i < count; ++i) {
    const BYTE* record = wide.data() + i * shape.size;
    for (const Pointer& p : shape.pointers) {
      const BYTE* target = PointerAt<const BYTE>(record, p.offset);
      if (!target) {
        parts[i].emplace_back();
      } else if (p.kind == Kind::DevMode) {
        auto dm = DevmodeToAnsi(target);
        if (!dm) return Fail(ERROR_INVALID_DATA);  // a stored DEVMODE that is none
        parts[i].emplace_back(std::move(*dm));
      } else {
        std::string text = AnsiText(reinterpret_cast<const WCHAR*>(target), p.kind);
        parts[i].emplace_back(std::vector<BYTE>(text.begin(), text.end()));
      }
    }
  }
  return PackRecords(shape.size * count, out, cbBuf, pcbNeeded, [&](Packer& packer) {
    for (DWORD i = 0; i < count; ++i) {
      BYTE* slot = packer.Slot<BYTE>(i * shape.size);
      std::memcpy(slot, wide.data() + i * shape.size, shape.size);
      for (size_t k = 0; k < shape.pointers.size(); ++k) {
        const Pointer& p = shape.pointers[k];
        const auto& part = parts[i][k];
        BYTE* at = part ? packer.Block(part->data(), part->size(), p.kind == Kind::DevMode ? 8 : 1) : nullptr;
        SetPointerAt(slot, p.offset, at);
      }
    }
  });
}

// A Get call of one record (GetPrinterA, GetFormA ...) through its W form.
template <class Call>
BOOL GetOne(const Shape& shape, LPBYTE out, DWORD cbBuf, LPDWORD pcbNeeded, const Call& wideCall) {
  if (!CheckBufferArgs(out, cbBuf, pcbNeeded)) return FALSE;
  DWORD count = 0;
  auto wide = FetchWide([&](LPBYTE b, DWORD n, LPDWORD needed, LPDWORD) { return wideCall(b, n, needed); }, &count);
  if (!wide) return FALSE;
  if (!shape.size) return Fail(ERROR_INVALID_LEVEL);  // the W call took a level this form cannot convert
  return PackAnsi(shape, *wide, 1, out, cbBuf, pcbNeeded);
}

// An Enum call through its W form.
template <class Call>
BOOL EnumAll(const Shape& shape, LPBYTE out, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned,
             const Call& wideCall) {
  if (!pcReturned) return Fail(ERROR_INVALID_PARAMETER);
  *pcReturned = 0;
  if (!CheckBufferArgs(out, cbBuf, pcbNeeded)) return FALSE;
  DWORD count = 0;
  auto wide = FetchWide(wideCall, &count);
  if (!wide) return FALSE;
  if (count && !shape.size) return Fail(ERROR_INVALID_LEVEL);
  if (!PackAnsi(shape, *wide, count, out, cbBuf, pcbNeeded)) return FALSE;
  *pcReturned = count;
  return TRUE;
}

}  // namespace

extern "C" {

// ---- Printers ------------------------------------------------------------------------------------
BOOL WINAPI OpenPrinterA(LPSTR pPrinterName, LPHANDLE phPrinter, LPPRINTER_DEFAULTSA pDefault) {
  Widened w;
  PRINTER_DEFAULTSW defaults{};
  if (pDefault) {
    bool ok;
    defaults.pDatatype = w.Text(pDefault->pDatatype);
    defaults.pDevMode = w.DevMode(pDefault->pDevMode, &ok);
    if (!ok) return Fail(ERROR_INVALID_PARAMETER);
    defaults.DesiredAccess = pDefault->DesiredAccess;
  }
  return OpenPrinterW(w.Text(pPrinterName), phPrinter, pDefault ? &defaults : nullptr);
}

BOOL WINAPI GetPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) {
  return GetOne(PrinterShape(Level), pPrinter, cbBuf, pcbNeeded,
                [&](LPBYTE b, DWORD n, LPDWORD needed) { return GetPrinterW(hPrinter, Level, b, n, needed); });
}

BOOL WINAPI SetPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pPrinter, DWORD Command) {
  Widened w;
  LPBYTE wide = w.Record(PrinterShape(Level), pPrinter);
  if (pPrinter && !wide) return FALSE;
  return SetPrinterW(hPrinter, Level, wide, Command);
}

BOOL WINAPI EnumPrintersA(DWORD Flags, LPSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf, LPDWORD pcbNeeded,
                          LPDWORD pcReturned) {
  Widened w;
  LPWSTR name = w.Text(Name);
  return EnumAll(PrinterShape(Level), pPrinterEnum, cbBuf, pcbNeeded, pcReturned,
                 [&](LPBYTE b, DWORD n, LPDWORD needed, LPDWORD count) {
                   return EnumPrintersW(Flags, name, Level, b, n, needed, count);
                 });
}

HANDLE WINAPI AddPrinterA(LPSTR pName, DWORD Level, LPBYTE pPrinter) {
  Widened w;
  LPBYTE wide = w.Record(PrinterShape(Level), pPrinter);
  if (pPrinter && !wide) return nullptr;
  return AddPrinterW(w.Text(pName), Level, wide);
}

BOOL WINAPI DeletePrinterConnectionA(LPSTR pName) {
  Widened w;
  return DeletePrinterConnectionW(w.Text(pName));
}

LONG WINAPI DocumentPropertiesA(HWND hWnd, HANDLE hPrinter, LPSTR pDeviceName, PDEVMODEA pDevModeOutput,
                                PDEVMODEA pDevModeInput, DWORD fMode) {
  Widened w;
  LPWSTR device = w.Text(pDeviceName);
  // The driver's own DEVMODE tells the ANSI size and is where the answer is made.
  const LONG wideSize = DocumentPropertiesW(hWnd, hPrinter, device, nullptr, nullptr, 0);
  if (wideSize <= 0) return wideSize;
  std::vector<BYTE> out(static_cast<size_t>(wideSize), 0);
  auto* outW = reinterpret_cast<PDEVMODEW>(out.data());
  if (fMode == 0) {
    const LONG got = DocumentPropertiesW(hWnd, hPrinter, device, outW, nullptr, DM_OUT_BUFFER);
    if (got < 0) return got;
    auto ansi = DevmodeToAnsi(out.data());
    if (!ansi) {
      SetLastError(ERROR_INVALID_DATA);
      return -1;
    }
    return static_cast<LONG>(ansi->size());
  }
  PDEVMODEW in = nullptr;
  if ((fMode & DM_IN_BUFFER) && pDevModeInput) {
    bool ok;
    in = w.DevMode(pDevModeInput, &ok);
    if (!ok) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return -1;
    }
  }
  const bool wantOut = (fMode & DM_OUT_BUFFER) != 0;
  if (wantOut && !pDevModeOutput) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  const LONG result = DocumentPropertiesW(hWnd, hPrinter, device, wantOut ? outW : nullptr,
                                          (fMode & DM_IN_BUFFER) ? in : nullptr, fMode);
  if (result < 0 || !wantOut) return result;
  auto ansi = DevmodeToAnsi(out.data());
  if (!ansi) {
    SetLastError(ERROR_INVALID_DATA);
    return -1;
  }
  std::memcpy(pDevModeOutput, ansi->data(), ansi->size());
  return result;
}

// ---- Drivers -------------------------------------------------------------------------------------
BOOL WINAPI GetPrinterDriverA(HANDLE hPrinter, LPSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                              LPDWORD pcbNeeded) {
  Widened w;
  LPWSTR env = w.Text(pEnvironment);
  return GetOne(DriverShape(Level), pDriverInfo, cbBuf, pcbNeeded, [&](LPBYTE b, DWORD n, LPDWORD needed) {
    return GetPrinterDriverW(hPrinter, env, Level, b, n, needed);
  });
}

BOOL WINAPI GetPrinterDriverDirectoryA(LPSTR pName, LPSTR pEnvironment, DWORD Level, LPBYTE pDriverDirectory,
                                       DWORD cbBuf, LPDWORD pcbNeeded) {
  if (!CheckBufferArgs(pDriverDirectory, cbBuf, pcbNeeded)) return FALSE;
  Widened w;
  LPWSTR name = w.Text(pName), env = w.Text(pEnvironment);
  DWORD count = 0;
  auto wide = FetchWide(
      [&](LPBYTE b, DWORD n, LPDWORD needed, LPDWORD) {
        return GetPrinterDriverDirectoryW(name, env, Level, b, n, needed);
      },
      &count);
  if (!wide) return FALSE;
  const std::string folder = wide->empty() ? std::string(1, '\0')
                                           : AnsiText(reinterpret_cast<const WCHAR*>(wide->data()), Kind::Text);
  *pcbNeeded = static_cast<DWORD>(folder.size());
  if (cbBuf < folder.size()) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(pDriverDirectory, folder.data(), folder.size());
  return TRUE;
}

BOOL WINAPI EnumPrinterDriversA(LPSTR pName, LPSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo, DWORD cbBuf,
                                LPDWORD pcbNeeded, LPDWORD pcReturned) {
  Widened w;
  LPWSTR name = w.Text(pName), env = w.Text(pEnvironment);
  return EnumAll(DriverShape(Level), pDriverInfo, cbBuf, pcbNeeded, pcReturned,
                 [&](LPBYTE b, DWORD n, LPDWORD needed, LPDWORD count) {
                   return EnumPrinterDriversW(name, env, Level, b, n, needed, count);
                 });
}

BOOL WINAPI AddPrinterDriverExA(LPSTR pName, DWORD Level, LPBYTE pDriverInfo, DWORD dwFileCopyFlags) {
  Widened w;
  LPBYTE wide = w.Record(DriverShape(Level), pDriverInfo);
  return AddPrinterDriverExW(w.Text(pName), Level, wide, dwFileCopyFlags);
}

BOOL WINAPI AddPrinterDriverA(LPSTR pName, DWORD Level, LPBYTE pDriverInfo) {
  Widened w;
  LPBYTE wide = w.Record(DriverShape(Level), pDriverInfo);
  return AddPrinterDriverW(w.Text(pName), Level, wide);
}

BOOL WINAPI DeletePrinterDriverA(LPSTR pName, LPSTR pEnvironment, LPSTR pDriverName) {
  Widened w;
  return DeletePrinterDriverW(w.Text(pName), w.Text(pEnvironment), w.Text(pDriverName));
}

BOOL WINAPI DeletePrinterDriverExA(LPSTR pName, LPSTR pEnvironment, LPSTR pDriverName, DWORD dwDeleteFlag,
                                   DWORD dwVersionFlag) {
  Widened w;
  return DeletePrinterDriverExW(w.Text(pName), w.Text(pEnvironment), w.Text(pDriverName), dwDeleteFlag,
                                dwVersionFlag);
}

// ---- Driver packages ---------------------------------------------------------------------------------
HRESULT WINAPI UploadPrinterDriverPackageA(LPCSTR pszServer, LPCSTR pszInfPath, LPCSTR pszEnvironment, DWORD dwFlags,
                                           HWND hwnd, LPSTR pszDestInfPath, PULONG pcchDestInfPath) {
  if (!pcchDestInfPath) return E_INVALIDARG;
  Widened w;
  LPWSTR server = w.Text(pszServer), inf = w.Text(pszInfPath), env = w.Text(pszEnvironment);
  std::vector<WCHAR> dest(MAX_PATH);
  for (;;) {
    ULONG chars = static_cast<ULONG>(dest.size());
    const HRESULT hr = UploadPrinterDriverPackageW(server, inf, env, dwFlags, hwnd, dest.data(), &chars);
    if (hr == HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) && chars > dest.size()) {
      dest.assign(chars, 0);
      continue;
    }
    if (FAILED(hr)) return hr;
    break;
  }
  DWORD size = *pcchDestInfPath;
  const BOOL ok = GiveAnsiText(dest.data(), pszDestInfPath, &size);
  *pcchDestInfPath = size;
  return ok ? S_OK : HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
}

HRESULT WINAPI InstallPrinterDriverFromPackageA(LPCSTR pszServer, LPCSTR pszInfPath, LPCSTR pszDriverName,
                                                LPCSTR pszEnvironment, DWORD dwFlags) {
  Widened w;
  return InstallPrinterDriverFromPackageW(w.Text(pszServer), w.Text(pszInfPath), w.Text(pszDriverName),
                                          w.Text(pszEnvironment), dwFlags);
}

HRESULT WINAPI DeletePrinterDriverPackageA(LPCSTR pszServer, LPCSTR pszInfPath, LPCSTR pszEnvironment) {
  Widened w;
  return DeletePrinterDriverPackageW(w.Text(pszServer), w.Text(pszInfPath), w.Text(pszEnvironment));
}

// ---- The default printer and the colour folder --------------------------------------------------
BOOL WINAPI GetDefaultPrinterA(LPSTR pszBuffer, LPDWORD pcchBuffer) {
  if (!pcchBuffer) return Fail(ERROR_INVALID_PARAMETER);
  DWORD chars = 0;
  if (!GetDefaultPrinterW(nullptr, &chars) && GetLastError() != ERROR_INSUFFICIENT_BUFFER) return FALSE;
  std::vector<WCHAR> name(chars ? chars : 1, 0);
  if (!GetDefaultPrinterW(name.data(), &chars)) return FALSE;
  return GiveAnsiText(name.data(), pszBuffer, pcchBuffer);
}

BOOL WINAPI SetDefaultPrinterA(LPCSTR pszPrinter) {
  Widened w;
  return SetDefaultPrinterW(w.Text(pszPrinter));
}

BOOL WINAPI GetColorDirectoryA(LPCSTR pMachineName, LPSTR pBuffer, PDWORD pdwSize) {
  if (!pdwSize) return Fail(ERROR_INVALID_PARAMETER);
  Widened w;
  LPWSTR machine = w.Text(pMachineName);
  DWORD bytes = 0;
  if (!GetColorDirectoryW(machine, nullptr, &bytes) && GetLastError() != ERROR_INSUFFICIENT_BUFFER) return FALSE;
  std::vector<WCHAR> folder(bytes / sizeof(WCHAR) + 1, 0);
  if (!GetColorDirectoryW(machine, folder.data(), &bytes)) return FALSE;
  return GiveAnsiText(folder.data(), pBuffer, pdwSize);
}

// ---- Ports and monitors ----------------------------------------------------------------------------
BOOL WINAPI AddPortA(LPSTR pName, HWND hWnd, LPSTR pMonitorName) {
  Widened w;
  return AddPortW(w.Text(pName), hWnd, w.Text(pMonitorName));
}

BOOL WINAPI DeletePortA(LPSTR pName, HWND hWnd, LPSTR pPortName) {
  Widened w;
  return DeletePortW(w.Text(pName), hWnd, w.Text(pPortName));
}

BOOL WINAPI EnumPortsA(LPSTR pName, DWORD Level, LPBYTE pPort, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned) {
  Widened w;
  LPWSTR name = w.Text(pName);
  return EnumAll(PortShape(Level), pPort, cbBuf, pcbNeeded, pcReturned,
                 [&](LPBYTE b, DWORD n, LPDWORD needed, LPDWORD count) {
                   return EnumPortsW(name, Level, b, n, needed, count);
                 });
}

BOOL WINAPI AddMonitorA(LPSTR pName, DWORD Level, LPBYTE pMonitors) {
  Widened w;
  LPBYTE wide = w.Record(MonitorShape(Level), pMonitors);
  return AddMonitorW(w.Text(pName), Level, wide);
}

BOOL WINAPI DeleteMonitorA(LPSTR pName, LPSTR pEnvironment, LPSTR pMonitorName) {
  Widened w;
  return DeleteMonitorW(w.Text(pName), w.Text(pEnvironment), w.Text(pMonitorName));
}

BOOL WINAPI EnumMonitorsA(LPSTR pName, DWORD Level, LPBYTE pMonitor, DWORD cbBuf, LPDWORD pcbNeeded,
                          LPDWORD pcReturned) {
  Widened w;
  LPWSTR name = w.Text(pName);
  return EnumAll(MonitorShape(Level), pMonitor, cbBuf, pcbNeeded, pcReturned,
                 [&](LPBYTE b, DWORD n, LPDWORD needed, LPDWORD count) {
                   return EnumMonitorsW(name, Level, b, n, needed, count);
                 });
}

// ---- Printer data -----------------------------------------------------------------------------------
DWORD WINAPI GetPrinterDataA(HANDLE hPrinter, LPSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                             LPDWORD pcbNeeded) {
  if (!pcbNeeded) return ERROR_INVALID_PARAMETER;
  Widened w;
  LPWSTR name = w.Text(pValueName);
  std::vector<BYTE> data;
  DWORD type = 0, rc;
  for (;;) {
    DWORD needed = 0;
    rc = GetPrinterDataW(hPrinter, name, &type, data.empty() ? nullptr : data.data(), static_cast<DWORD>(data.size()),
                         &needed);
    if (rc == ERROR_MORE_DATA && needed > data.size()) {
      data.assign(needed, 0);
      continue;
    }
    if (rc == ERROR_SUCCESS) data.resize(needed);
    break;
  }
  if (rc != ERROR_SUCCESS) return rc;
  if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
    std::u16string text(data.size() / sizeof(WCHAR), u'\0');
    if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * sizeof(WCHAR));
    const std::string bytes = qvplat::ToAnsi(text);
    data.assign(bytes.begin(), bytes.end());
  }
  if (pType) *pType = type;
  *pcbNeeded = static_cast<DWORD>(data.size());
  if (nSize < data.size() || (!pData && !data.empty())) return ERROR_MORE_DATA;
  if (!data.empty()) std::memcpy(pData, data.data(), data.size());
  return ERROR_SUCCESS;
}

DWORD WINAPI SetPrinterDataExA(HANDLE hPrinter, LPCSTR pKeyName, LPCSTR pValueName, DWORD Type, LPBYTE pData,
                               DWORD cbData) {
  Widened w;
  LPWSTR key = w.Text(pKeyName), name = w.Text(pValueName);
  if ((Type == REG_SZ || Type == REG_EXPAND_SZ || Type == REG_MULTI_SZ) && pData) {
    const std::u16string text = qvplat::FromAnsi(std::string_view(reinterpret_cast<const char*>(pData), cbData));
    return SetPrinterDataExW(hPrinter, key, name, Type,
                             reinterpret_cast<LPBYTE>(const_cast<char16_t*>(text.data())),
                             static_cast<DWORD>(text.size() * sizeof(WCHAR)));
  }
  return SetPrinterDataExW(hPrinter, key, name, Type, pData, cbData);
}

// ---- Forms --------------------------------------------------------------------------------------------
BOOL WINAPI AddFormA(HANDLE hPrinter, DWORD Level, LPBYTE pForm) {
  Widened w;
  return AddFormW(hPrinter, Level, w.Record(FormShape(Level), pForm));
}

BOOL WINAPI DeleteFormA(HANDLE hPrinter, LPSTR pFormName) {
  Widened w;
  return DeleteFormW(hPrinter, w.Text(pFormName));
}

BOOL WINAPI GetFormA(HANDLE hPrinter, LPSTR pFormName, DWORD Level, LPBYTE pForm, DWORD cbBuf, LPDWORD pcbNeeded) {
  Widened w;
  LPWSTR name = w.Text(pFormName);
  return GetOne(FormShape(Level), pForm, cbBuf, pcbNeeded, [&](LPBYTE b, DWORD n, LPDWORD needed) {
    return GetFormW(hPrinter, name, Level, b, n, needed);
  });
}

BOOL WINAPI SetFormA(HANDLE hPrinter, LPSTR pFormName, DWORD Level, LPBYTE pForm) {
  Widened w;
  LPWSTR name = w.Text(pFormName);
  return SetFormW(hPrinter, name, Level, w.Record(FormShape(Level), pForm));
}

BOOL WINAPI EnumFormsA(HANDLE hPrinter, DWORD Level, LPBYTE pForm, DWORD cbBuf, LPDWORD pcbNeeded,
                       LPDWORD pcReturned) {
  return EnumAll(FormShape(Level), pForm, cbBuf, pcbNeeded, pcReturned,
                 [&](LPBYTE b, DWORD n, LPDWORD needed, LPDWORD count) {
                   return EnumFormsW(hPrinter, Level, b, n, needed, count);
                 });
}

}  // extern "C"

// ---- Device capabilities -------------------------------------------------------------------------
// The text answers are arrays of fixed-width fields, each converted on its
// own (cut on a character's boundary, as the DEVMODE names are); every other
// answer is numbers, the same in both forms, and comes back as the W call
// wrote it.
namespace {
size_t CapabilityTextWidth(WORD capability) {
  switch (capability) {
    case DC_PAPERNAMES:
    case DC_FILEDEPENDENCIES:
    case DC_MEDIAREADY:
    case DC_MEDIATYPENAMES:
      return 64;
    case DC_BINNAMES:
      return 24;
    case DC_PERSONALITY:
      return 32;
    default:
      return 0;
  }
}
}  // namespace

int WINAPI DeviceCapabilitiesA(LPCSTR pDevice, LPCSTR pPort, WORD fwCapability, LPSTR pOutput,
                               const DEVMODEA* pDevMode) {
  Widened w;
  bool ok;
  const DEVMODEW* devmode = w.DevMode(pDevMode, &ok);
  if (!ok) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  LPCWSTR device = w.Text(pDevice), port = w.Text(pPort);
  const size_t width = CapabilityTextWidth(fwCapability);
  if (width == 0 || pOutput == nullptr)
    return DeviceCapabilitiesW(device, port, fwCapability, reinterpret_cast<LPWSTR>(pOutput), devmode);
  // The count first: the caller's buffer holds that many ANSI fields, which
  // are half the bytes of the wide ones.
  const int count = DeviceCapabilitiesW(device, port, fwCapability, nullptr, devmode);
  if (count <= 0) return count;
  std::vector<WCHAR> wide(static_cast<size_t>(count) * width, 0);
  const int got = DeviceCapabilitiesW(device, port, fwCapability, wide.data(), devmode);
  if (got <= 0) return got;
  const size_t fields = std::min(static_cast<size_t>(got), static_cast<size_t>(count));
  for (size_t i = 0; i < fields; ++i)
    NameToAnsi(wide.data() + i * width, reinterpret_cast<BYTE*>(pOutput) + i * width, width);
  return got;
}
