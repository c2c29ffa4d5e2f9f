// Printer data: values in keys below the printer's own key, where the
// printer's settings live as values and its data keys ("PrinterDriverData",
// ...) as subkeys.
#include "internal/spool.h"

using namespace qvplat;
using namespace qvplat::spool;

namespace {

constexpr const char16_t* kDriverDataKey = u"PrinterDriverData";

// The printer-data key path: its non-empty components joined by '\'. A name
// without any ("", "\") would address the printer's own key, whose values are
// the printer itself, so it is refused.
bool DataKeyPath(const PrinterHandle& printer, const char16_t* keyName, std::u16string* path) {
  if (!keyName) return false;
  std::u16string_view name(keyName);
  std::u16string joined;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find(u'\\', start);
    if (end == std::u16string_view::npos) end = name.size();
    if (end > start) {
      if (!joined.empty()) joined += u'\\';
      joined += name.substr(start, end - start);
    }
    start = end + 1;
  }
  if (joined.empty()) return false;
  *path = Join(printer.KeyPath(), joined);
  return true;
}

// The printer of a printer-data call; the server's own data is not kept.
std::shared_ptr<PrinterHandle> DataPrinter(HANDLE handle, DWORD* error) {
  auto printer = ResolvePrinter(handle, error);
  if (printer && printer->kind == PrinterHandle::Kind::Server) {
    *error = ERROR_NOT_SUPPORTED;
    return nullptr;
  }
  return printer;
}

}  // namespace

extern "C" {

DWORD WINAPI GetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, LPDWORD pType, LPBYTE pData,
                               DWORD nSize, LPDWORD pcbNeeded) {
  DWORD error = 0;
  auto printer = DataPrinter(hPrinter, &error);
  if (!printer) return error;
  std::u16string path;
  if (!pcbNeeded || !pValueName || (!pData && nSize) || !DataKeyPath(*printer, pKeyName, &path))
    return ERROR_INVALID_PARAMETER;
  Key key = Key::Open(printer->Root(), path);
  if (!key) return ERROR_FILE_NOT_FOUND;
  // One read answers both the size and the data: a buffer too small (or
  // none) leaves it untouched and says how much the value needs.
  DWORD type = 0, size = nSize;
  LONG rc = RegQueryValueExW(key.get(), pValueName, nullptr, &type, pData, &size);
  if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) return static_cast<DWORD>(rc);
  if (pType) *pType = type;
  *pcbNeeded = size;
  return nSize < size ? ERROR_MORE_DATA : ERROR_SUCCESS;
}

DWORD WINAPI SetPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName, DWORD Type, LPBYTE pData,
                               DWORD cbData) {
  DWORD error = 0;
  auto printer = DataPrinter(hPrinter, &error);
  if (!printer) return error;
  if (!(printer->access & PRINTER_ACCESS_ADMINISTER)) return ERROR_ACCESS_DENIED;
  std::u16string path;
  if (!pValueName || (!pData && cbData) || !DataKeyPath(*printer, pKeyName, &path)) return ERROR_INVALID_PARAMETER;
  LONG rc = ERROR_SUCCESS;
  Key key = Key::Create(printer->Root(), path, nullptr, &rc);
  if (!key) return static_cast<DWORD>(rc);
  return static_cast<DWORD>(RegSetValueExW(key.get(), pValueName, 0, Type, pData, cbData));
}

DWORD WINAPI DeletePrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPCWSTR pValueName) {
  DWORD error = 0;
  auto printer = DataPrinter(hPrinter, &error);
  if (!printer) return error;
  if (!(printer->access & PRINTER_ACCESS_ADMINISTER)) return ERROR_ACCESS_DENIED;
  std::u16string path;
  if (!pValueName || !DataKeyPath(*printer, pKeyName, &path)) return ERROR_INVALID_PARAMETER;
  Key key = Key::Open(printer->Root(), path, KEY_ALL_ACCESS);
  if (!key) return ERROR_FILE_NOT_FOUND;
  return static_cast<DWORD>(RegDeleteValueW(key.get(), pValueName));
}

DWORD WINAPI EnumPrinterDataExW(HANDLE hPrinter, LPCWSTR pKeyName, LPBYTE pEnumValues, DWORD cbEnumValues,
                                LPDWORD pcbEnumValues, LPDWORD pnEnumValues) {
  DWORD error = 0;
  auto printer = DataPrinter(hPrinter, &error);
  if (!printer) return error;
  std::u16string path;
  if (!pcbEnumValues || !pnEnumValues || (!pEnumValues && cbEnumValues) || !DataKeyPath(*printer, pKeyName, &path))
    return ERROR_INVALID_PARAMETER;
  *pnEnumValues = 0;
  Key key = Key::Open(printer->Root(), path);
  if (!key) return ERROR_FILE_NOT_FOUND;

  struct Value {
    std::u16string name;
    DWORD type;
    std::vector<BYTE> data;
  };
  std::vector<Value> values;
  for (auto& name : key.ValueNames()) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) continue;
    auto data = key.Binary(name.c_str());
    if (!data) continue;  // deleted meanwhile
    values.push_back({name, type, std::move(*data)});
  }
  DWORD needed = 0;
  BOOL ok = PackRecords(sizeof(PRINTER_ENUM_VALUESW) * values.size(), pEnumValues, cbEnumValues, &needed,
                        [&](Packer& p) {
                          for (size_t i = 0; i < values.size(); ++i) {
                            auto* v = p.Slot<PRINTER_ENUM_VALUESW>(i);
                            v->pValueName = p.String(values[i].name);
                            v->cbValueName = static_cast<DWORD>((values[i].name.size() + 1) * 2);
                            v->dwType = values[i].type;
                            v->cbData = static_cast<DWORD>(values[i].data.size());
                            v->pData = values[i].data.empty()
                                           ? nullptr
                                           : p.Block(values[i].data.data(), values[i].data.size(), 8);
                          }
                        });
  *pcbEnumValues = needed;
  if (!ok) return GetLastError() == ERROR_INSUFFICIENT_BUFFER ? ERROR_MORE_DATA : GetLastError();
  *pnEnumValues = static_cast<DWORD>(values.size());
  return ERROR_SUCCESS;
}

DWORD WINAPI EnumPrinterKeyW(HANDLE hPrinter, LPCWSTR pKeyName, LPWSTR pSubkey, DWORD cbSubkey, LPDWORD pcbSubkey) {
  DWORD error = 0;
  auto printer = DataPrinter(hPrinter, &error);
  if (!printer) return error;
  if (!pKeyName || !pcbSubkey || (!pSubkey && cbSubkey)) return ERROR_INVALID_PARAMETER;
  // Here an empty name is allowed: it lists the printer's top data keys.
  std::u16string path = printer->KeyPath();
  if (*pKeyName && !DataKeyPath(*printer, pKeyName, &path)) path = printer->KeyPath();
  Key key = Key::Open(printer->Root(), path);
  if (!key) return ERROR_FILE_NOT_FOUND;
  auto bytes = MultiSzBytes(key.SubkeyNames());
  *pcbSubkey = static_cast<DWORD>(bytes.size());
  if (cbSubkey < bytes.size()) return ERROR_MORE_DATA;
  std::memcpy(pSubkey, bytes.data(), bytes.size());
  return ERROR_SUCCESS;
}

DWORD WINAPI DeletePrinterKeyW(HANDLE hPrinter, LPCWSTR pKeyName) {
  DWORD error = 0;
  auto printer = DataPrinter(hPrinter, &error);
  if (!printer) return error;
  if (!(printer->access & PRINTER_ACCESS_ADMINISTER)) return ERROR_ACCESS_DENIED;
  std::u16string path;
  if (!DataKeyPath(*printer, pKeyName, &path)) return ERROR_INVALID_PARAMETER;
  return static_cast<DWORD>(RegDeleteTreeW(printer->Root(), path.c_str()));
}

DWORD WINAPI GetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, LPDWORD pType, LPBYTE pData, DWORD nSize,
                             LPDWORD pcbNeeded) {
  DWORD rc = GetPrinterDataExW(hPrinter, kDriverDataKey, pValueName, pType, pData, nSize, pcbNeeded);
  // A value the printer's data does not hold goes to the port's monitor,
  // which answers commands by value name; its answer is in the buffer even
  // when the call reports the value as not found.
  if (rc == ERROR_FILE_NOT_FOUND && pValueName && pcbNeeded) {
    DWORD error = 0;
    if (auto printer = DataPrinter(hPrinter, &error);
        printer && PrinterDataFromPort(*printer, pValueName, pData, nSize, pcbNeeded))
      return ERROR_SUCCESS;
  }
  return rc;
}

DWORD WINAPI SetPrinterDataW(HANDLE hPrinter, LPWSTR pValueName, DWORD Type, LPBYTE pData, DWORD cbData) {
  return SetPrinterDataExW(hPrinter, kDriverDataKey, pValueName, Type, pData, cbData);
}

DWORD WINAPI DeletePrinterDataW(HANDLE hPrinter, LPWSTR pValueName) {
  return DeletePrinterDataExW(hPrinter, kDriverDataKey, pValueName);
}

}  // extern "C"
