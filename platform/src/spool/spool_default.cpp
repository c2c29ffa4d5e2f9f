// The default printer and the colour folder.
//
// The default printer is the "device" entry of the profile's "windows"
// section, "name,winspool,port", where Windows keeps it and where programs
// that set it through the profile write it; both ways meet in one place.
#include <filesystem>
#include <system_error>

#include "internal/spool.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/icm.h"
#include "win/ini.h"
#include "win/winspool.h"

namespace qvspool_default {

using namespace qvplat;
using namespace qvplat::spool;

BOOL RefuseWith(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The printer the entry names, as the spooler spells it; empty when the
// entry is empty or names a printer that is gone.
std::u16string CurrentDefault() {
  char16_t entry[1024] = {};
  GetProfileStringW(u"windows", u"device", u"", entry, 1024);
  std::u16string_view text(entry);
  std::u16string_view name = text.substr(0, text.find(u','));
  if (name.empty()) return {};
  for (auto& printer : LocalPrinterNames())
    if (EqualNoCase(printer, name)) return printer;
  for (auto& connection : ConnectionNames())
    if (EqualNoCase(connection, name)) return connection;
  return {};
}

}  // namespace qvspool_default

extern "C" {

BOOL WINAPI GetDefaultPrinterW(LPWSTR pszBuffer, LPDWORD pcchBuffer) {
  using namespace qvspool_default;
  if (!pcchBuffer) return RefuseWith(ERROR_INVALID_PARAMETER);
  const std::u16string name = CurrentDefault();
  if (name.empty()) return RefuseWith(ERROR_FILE_NOT_FOUND);
  const DWORD needed = static_cast<DWORD>(name.size() + 1);
  if (!pszBuffer || *pcchBuffer < needed) {
    *pcchBuffer = needed;
    return RefuseWith(ERROR_INSUFFICIENT_BUFFER);
  }
  std::char_traits<char16_t>::copy(pszBuffer, name.c_str(), needed);
  *pcchBuffer = needed;
  return TRUE;
}

BOOL WINAPI SetDefaultPrinterW(LPCWSTR pszPrinter) {
  using namespace qvspool_default;
  std::u16string name;
  if (!pszPrinter || !*pszPrinter) {
    // No name keeps a default that is there, and otherwise makes the first
    // printer the default (none: nothing to do).
    if (!CurrentDefault().empty()) return TRUE;
    auto locals = LocalPrinterNames();
    auto connections = ConnectionNames();
    if (!locals.empty())
      name = locals.front();
    else if (!connections.empty())
      name = connections.front();
    else
      return TRUE;
  } else {
    for (auto& printer : LocalPrinterNames())
      if (EqualNoCase(printer, pszPrinter)) name = printer;
    for (auto& connection : ConnectionNames())
      if (name.empty() && EqualNoCase(connection, pszPrinter)) name = connection;
    if (name.empty()) return RefuseWith(ERROR_INVALID_PRINTER_NAME);
  }
  const bool local = name.rfind(u"\\\\", 0) != 0;
  PrinterRecord record;
  std::u16string port;
  if (ReadPrinter(PrinterHandle(local ? PrinterHandle::Kind::Printer : PrinterHandle::Kind::Connection, name, 0),
                  &record))
    port = record.port;
  if (port.empty()) port = u"Ne00:";  // a connection's port, as Windows names it
  const std::u16string entry = name + u",winspool," + port;
  return WriteProfileStringW(u"windows", u"device", entry.c_str()) ? TRUE : FALSE;
}

BOOL WINAPI GetColorDirectoryW(PCWSTR pMachineName, PWSTR pBuffer, PDWORD pdwSize) {
  using namespace qvspool_default;
  if (!IsLocalServerName(pMachineName)) return RefuseWith(ERROR_NOT_SUPPORTED);
  if (!pdwSize) return RefuseWith(ERROR_INVALID_PARAMETER);
  const std::u16string folder = SystemDir() + u"\\spool\\drivers\\color";
  bool ok = false;
  std::string host = ToHostPathForWriting(folder, &ok);
  std::error_code ec;
  if (ok) std::filesystem::create_directories(host, ec);
  const DWORD needed = static_cast<DWORD>((folder.size() + 1) * sizeof(WCHAR));
  if (!pBuffer || *pdwSize < needed) {
    *pdwSize = needed;
    return RefuseWith(ERROR_INSUFFICIENT_BUFFER);
  }
  std::char_traits<char16_t>::copy(pBuffer, folder.c_str(), folder.size() + 1);
  *pdwSize = needed;
  return TRUE;
}

}  // extern "C"
