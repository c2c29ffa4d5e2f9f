// "printui.dll": the print system's command-line entry PrintUIEntry, as
// rundll32.exe calls it ("rundll32.exe printui.dll,PrintUIEntry <options>").
// Two commands are served:
//   /ia /f <inf> /m <model> [/h <architecture>] [/v <version>] [/K]
//       installs the INF's model as the driver packages install it (the INF's
//       folder uploaded into the driver store, the model installed from there).
//       /h names the architecture ("intel", "x86", "x64", or with /K an
//       environment name such as "Windows x64"); /v the driver's version
//       ("windows 2000", "windows xp", or with /K the number 3).
//   /k /n <printer>
//       prints the test page on the printer through its driver.
//   /dl /n <printer>
//       deletes the local printer.
//   /e /n <printer>
//       the printing preferences: the driver's document sheet over the
//       user's settings of the printer; OK keeps what the sheet answers as
//       the user's own (per-user) settings.
//   /p /n <printer>
//       the printer properties: the driver's device sheet, which writes the
//       printer's settings itself (opened for administering where the user
//       may, else for use, as the sheet then shows them read only).
// The entry's last error is its result (0: done), which rundll32 makes its
// exit code; the entry also returns it, for callers that load it. A 32-bit printui (SysWOW64's rundll32 under WOW64) installs no
// 64-bit driver: the 64-bit one, reached with the redirection off, does.
#include <string>
#include <vector>

#include "qvplat/guard.h"
#include "qvplat/text.h"
#include "qvplat/wow64.h"
#include "windows.h"
#include "win/winspool.h"

namespace {

struct Options {
  bool installDriver = false, testPage = false, deletePrinter = false, preferences = false, properties = false,
       versionNumbers = false;
  std::u16string inf, model, architecture, version, printer;
};

// The entry's argument text split as a command line: quoted runs keep their
// blanks.
std::vector<std::u16string> Split(std::u16string_view text) {
  std::vector<std::u16string> out;
  std::u16string current;
  bool quoted = false, any = false;
  for (char16_t c : text) {
    if (c == u'"') {
      quoted = !quoted;
      any = true;
      continue;
    }
    if (!quoted && (c == u' ' || c == u'\t')) {
      if (any) out.push_back(current);
      current.clear();
      any = false;
      continue;
    }
    current += c;
    any = true;
  }
  if (any) out.push_back(current);
  return out;
}

bool Parse(std::u16string_view text, Options* o) {
  auto args = Split(text);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::u16string& a = args[i];
    auto value = [&](std::u16string* into) {
      if (i + 1 >= args.size()) return false;
      *into = args[++i];
      return true;
    };
    // Switches compare with their case: /k and /K differ.
    if (a == u"/ia") o->installDriver = true;
    else if (a == u"/k") o->testPage = true;
    else if (a == u"/dl") o->deletePrinter = true;
    else if (a == u"/e") o->preferences = true;
    else if (a == u"/p") o->properties = true;
    else if (a == u"/K") o->versionNumbers = true;
    else if (a == u"/q" || a == u"/u") continue;
    else if (a == u"/f") { if (!value(&o->inf)) return false; }
    else if (a == u"/m") { if (!value(&o->model)) return false; }
    else if (a == u"/h") { if (!value(&o->architecture)) return false; }
    else if (a == u"/v") { if (!value(&o->version)) return false; }
    else if (a == u"/n") { if (!value(&o->printer)) return false; }
    else return false;
  }
  return int(o->installDriver) + int(o->testPage) + int(o->deletePrinter) + int(o->preferences) +
             int(o->properties) ==
         1;
}

// The spooler environment /h names, or null.
const char16_t* Environment(const Options& o) {
  const std::u16string& h = o.architecture;
  if (h.empty()) return qvplat::IsX86Machine() ? u"Windows NT x86" : u"Windows x64";
  if (qvplat::EqualNoCase(h, u"intel") || qvplat::EqualNoCase(h, u"x86") ||
      (o.versionNumbers && qvplat::EqualNoCase(h, u"Windows NT x86")))
    return u"Windows NT x86";
  if (qvplat::EqualNoCase(h, u"x64") || (o.versionNumbers && qvplat::EqualNoCase(h, u"Windows x64")))
    return u"Windows x64";
  return nullptr;
}

bool KnownVersion(const Options& o) {
  const std::u16string& v = o.version;
  if (v.empty()) return true;
  if (o.versionNumbers) return v == u"3";
  return qvplat::EqualNoCase(v, u"windows 2000") || qvplat::EqualNoCase(v, u"windows xp");
}

DWORD InstallDriver(const Options& o) {
  if (o.inf.empty() || o.model.empty()) return ERROR_INVALID_PARAMETER;
  const char16_t* env = Environment(o);
  if (!env || !KnownVersion(o)) return ERROR_INVALID_ENVIRONMENT;
  if (qvplat::IsWow64Self() && qvplat::EqualNoCase(env, u"Windows x64")) return ERROR_INVALID_ENVIRONMENT;
  if (GetFileAttributesW(o.inf.c_str()) == INVALID_FILE_ATTRIBUTES) return ERROR_FILE_NOT_FOUND;
  WCHAR stored[MAX_PATH] = {};
  ULONG length = MAX_PATH;
  HRESULT hr = UploadPrinterDriverPackageW(nullptr, o.inf.c_str(), env, 0, nullptr, stored, &length);
  if (SUCCEEDED(hr)) hr = InstallPrinterDriverFromPackageW(nullptr, stored, o.model.c_str(), env, 0);
  if (FAILED(hr)) return (hr & 0xFFFF0000) == 0x80070000 ? static_cast<DWORD>(hr & 0xFFFF) : ERROR_GEN_FAILURE;
  return ERROR_SUCCESS;
}

DWORD PrintTestPage(const Options& o) {
  if (o.printer.empty()) return ERROR_INVALID_PRINTER_NAME;
  std::u16string name = o.printer;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) return GetLastError();
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed ? needed : 1);
  const bool known = GetPrinterW(printer, 2, info.data(), needed, &needed);
  ClosePrinter(printer);
  if (!known) return GetLastError();
  const auto* p2 = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
  HDC dc = CreateDCW(u"WINSPOOL", name.c_str(), nullptr, nullptr);
  if (!dc) return GetLastError() ? GetLastError() : ERROR_INVALID_PRINTER_NAME;
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = u"Test Page";
  DWORD error = ERROR_SUCCESS;
  if (StartDocW(dc, &doc) <= 0 || StartPage(dc) <= 0) {
    error = GetLastError() ? GetLastError() : ERROR_PRINT_CANCELLED;
  } else {
    WCHAR computer[64] = {};
    DWORD size = 64;
    GetComputerNameW(computer, &size);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    int y = dpi;
    auto line = [&](const std::u16string& text) {
      TextOutW(dc, dpi, y, text.c_str(), static_cast<int>(text.size()));
      y += dpi / 4;
    };
    line(u"Windows Printer Test Page");
    line(u"You have correctly installed your " + name + u" on " + computer + u".");
    line(u"Printer name: " + name);
    line(std::u16string(u"Driver name: ") + (p2->pDriverName ? p2->pDriverName : u""));
    line(std::u16string(u"Port name(s): ") + (p2->pPortName ? p2->pPortName : u""));
    line(std::u16string(u"Data format: ") + (p2->pDatatype ? p2->pDatatype : u"RAW"));
    if (EndPage(dc) <= 0 || EndDoc(dc) <= 0) error = GetLastError() ? GetLastError() : ERROR_PRINT_CANCELLED;
  }
  DeleteDC(dc);
  // The despooler that sends the page runs in this process and ends with it:
  // the page goes to the printer before rundll32 ends (one that cannot go
  // stays queued, in error, for the spooler to send later).
  if (error == ERROR_SUCCESS) qvplat::WaitForSpooledJobsSent(60000);
  qvplat::ShutdownSpoolerMonitors();
  return error;
}

// `act(printer, name)` on the printer the command line names, opened with
// `access` (0: what the user may; with `orLess`, that when `access` is
// refused) and closed after it; the error of the open or of `act`.
template <class Act>
DWORD OnNamedPrinter(const Options& o, ACCESS_MASK access, bool orLess, Act act) {
  if (o.printer.empty()) return ERROR_INVALID_PRINTER_NAME;
  std::u16string name = o.printer;
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
  HANDLE printer = nullptr;
  const bool opened = access != 0 ? OpenPrinterW(name.data(), &printer, &defaults) ||
                                        (orLess && OpenPrinterW(name.data(), &printer, nullptr))
                                  : OpenPrinterW(name.data(), &printer, nullptr);
  if (!opened) return GetLastError();
  const DWORD error = act(printer, name);
  ClosePrinter(printer);
  return error;
}

DWORD DeleteLocalPrinter(const Options& o) {
  return OnNamedPrinter(o, PRINTER_ALL_ACCESS, false, [](HANDLE printer, std::u16string&) {
    return DeletePrinter(printer) ? static_cast<DWORD>(ERROR_SUCCESS) : GetLastError();
  });
}

// The error a failed spooler call left, never success.
DWORD LastErrorOr(DWORD fallback) {
  const DWORD error = GetLastError();
  return error != ERROR_SUCCESS ? error : fallback;
}

DWORD ShowPreferences(HANDLE printer, std::u16string name) {
  // The sheet starts from what the user has now: level 2's DEVMODE is the
  // user's own where one is kept, else the printer's default.
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed ? needed : 1);
  if (!GetPrinterW(printer, 2, info.data(), needed, &needed)) return GetLastError();
  DEVMODEW* current = reinterpret_cast<const PRINTER_INFO_2W*>(info.data())->pDevMode;
  const LONG size = DocumentPropertiesW(nullptr, printer, name.data(), nullptr, nullptr, 0);
  if (size <= 0) return LastErrorOr(ERROR_UNKNOWN_PRINTER_DRIVER);
  std::vector<BYTE> answer(static_cast<size_t>(size));
  auto* out = reinterpret_cast<DEVMODEW*>(answer.data());
  const LONG shown = DocumentPropertiesW(nullptr, printer, name.data(), out, current,
                                         DM_IN_PROMPT | DM_OUT_BUFFER | (current ? DM_IN_BUFFER : 0));
  if (shown < 0) return LastErrorOr(ERROR_GEN_FAILURE);
  if (shown != IDOK) return ERROR_SUCCESS;  // cancelled: the user's settings stay
  PRINTER_INFO_9W own{out};
  return SetPrinterW(printer, 9, reinterpret_cast<LPBYTE>(&own), 0) ? ERROR_SUCCESS : GetLastError();
}

DWORD PrintingPreferences(const Options& o) {
  return OnNamedPrinter(o, 0, false, [](HANDLE printer, std::u16string& name) { return ShowPreferences(printer, name); });
}

DWORD PrinterPropertiesSheet(const Options& o) {
  return OnNamedPrinter(o, PRINTER_ALL_ACCESS, true, [](HANDLE printer, std::u16string&) {
    return PrinterProperties(nullptr, printer) ? static_cast<DWORD>(ERROR_SUCCESS) : LastErrorOr(ERROR_GEN_FAILURE);
  });
}

DWORD Run(LPCWSTR arguments) {
  Options o;
  if (!Parse(arguments ? arguments : u"", &o)) return ERROR_INVALID_PARAMETER;
  if (o.deletePrinter) return DeleteLocalPrinter(o);
  if (o.preferences) return PrintingPreferences(o);
  if (o.properties) return PrinterPropertiesSheet(o);
  return o.installDriver ? InstallDriver(o) : PrintTestPage(o);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) DWORD WINAPI PrintUIEntryW(HWND, HINSTANCE, LPCWSTR pszCmdLine, int) {
  DWORD error = qvplat::Guarded("PrintUIEntryW", static_cast<DWORD>(qvplat::kGuardInternalError),
                                 [&] { return Run(pszCmdLine); });
  SetLastError(error);
  return error;
}

}  // extern "C"
