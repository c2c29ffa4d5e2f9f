#include "DevCapsCache.h"

#include <cstring>

#include "DxdSingleton.h"
#include "UserRegistry.h"

namespace Kzpf {

namespace {

bool SameFileTime(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

bool ZeroFileTime(const FILETIME& t) { return t.dwLowDateTime == 0 && t.dwHighDateTime == 0; }

}  // namespace

CDevCapsCache::CDevCapsCache(HANDLE printer, bool stampPrinterEntries)
    : printer_(printer), stampPrinterEntries_(stampPrinterEntries), driverKey_(GetDriverRegKeyPath(printer)) {
  GetSystemTimeAsFileTime(&created_);
}

bool CDevCapsCache::HasUserPrinterKey() {
  std::u16string path;
  if (driverKey_.empty() || !GetPrinterRegKeyPath(printer_, driverKey_, &path)) return false;
  return CCurrentUserRegAccess(path).KeyExists();
}

bool CDevCapsCache::WriteUserEntry(const std::u16string& name, const void* data, DWORD size, DWORD result, bool stamp) {
  if (!HasUserPrinterKey()) return false;
  const std::u16string key = Subkey(name);
  if (data != nullptr && !WriteUserPrinterData(printer_, driverKey_, key.c_str(), u"Data", data, size)) return false;
  if (!WriteUserPrinterDword(printer_, driverKey_, key.c_str(), u"Result", result)) return false;
  if (stamp) {
    SYSTEMTIME now{};
    GetSystemTime(&now);
    WriteUserPrinterData(printer_, driverKey_, key.c_str(), u"UpdateTime", &now, sizeof(now));
  }
  return true;
}

bool CDevCapsCache::ReadUserEntry(const std::u16string& name, std::vector<BYTE>* data, DWORD* result) {
  if (!HasUserPrinterKey()) return false;
  const std::u16string key = Subkey(name);
  if (data != nullptr && !ReadUserPrinterBinary(printer_, driverKey_, key.c_str(), u"Data", data)) return false;
  return ReadUserPrinterDword(printer_, driverKey_, key.c_str(), u"Result", result);
}

bool CDevCapsCache::WritePrinterEntry(const std::u16string& name, const void* data, DWORD size, DWORD result) {
  std::u16string key = Subkey(name);
  if (data != nullptr &&
      SetPrinterDataExW(printer_, key.c_str(), u"Data", REG_BINARY, static_cast<LPBYTE>(const_cast<void*>(data)),
                        size) != ERROR_SUCCESS)
    return false;
  return SetPrinterDataExW(printer_, key.c_str(), u"Result", REG_DWORD, reinterpret_cast<LPBYTE>(&result),
                           sizeof(result)) == ERROR_SUCCESS;
}

bool CDevCapsCache::ReadPrinterEntry(const std::u16string& name, std::vector<BYTE>* data, DWORD* result) {
  const std::u16string key = Subkey(name);
  DWORD type = 0, needed = 0;
  if (data != nullptr) {
    GetPrinterDataExW(printer_, key.c_str(), u"Data", &type, nullptr, 0, &needed);
    if (needed == 0) return false;
    data->assign(needed, 0);
    if (GetPrinterDataExW(printer_, key.c_str(), u"Data", &type, data->data(), needed, &needed) != ERROR_SUCCESS ||
        type != REG_BINARY)
      return false;
    data->resize(needed);
  }
  DWORD value = 0;
  if (GetPrinterDataExW(printer_, key.c_str(), u"Result", &type, reinterpret_cast<LPBYTE>(&value), sizeof(value),
                        &needed) != ERROR_SUCCESS)
    return false;
  *result = value;
  return true;
}

bool CDevCapsCache::IsUserEntryRecent(const std::u16string& name) {
  if (!HasUserPrinterKey()) return false;
  std::vector<BYTE> bytes;
  if (!ReadUserPrinterBinary(printer_, driverKey_, Subkey(name).c_str(), u"UpdateTime", &bytes) ||
      bytes.size() != sizeof(SYSTEMTIME))
    return false;
  SYSTEMTIME stamp{}, now{};
  std::memcpy(&stamp, bytes.data(), sizeof(stamp));
  GetSystemTime(&now);
  if (stamp.wYear != now.wYear || stamp.wMonth != now.wMonth || stamp.wDay != now.wDay || stamp.wHour != now.wHour)
    return false;
  const unsigned age = static_cast<unsigned>((now.wMinute * 60 + now.wSecond) - (stamp.wMinute * 60 + stamp.wSecond));
  return age <= 10;
}

bool CDevCapsCache::IsLongTimeEntryValid(const std::u16string& name) {
  printerStampSeen_ = FILETIME{};
  std::vector<BYTE> user;
  const bool userRead = ReadUserPrinterBinary(printer_, driverKey_, Subkey(name).c_str(), u"UpdateTime", &user) &&
                        user.size() == sizeof(FILETIME);
  FILETIME printer{};
  DWORD type = 0, needed = 0;
  const bool printerRead = GetPrinterDataExW(printer_, Subkey(name).c_str(), u"UpdateTime", &type,
                                             reinterpret_cast<LPBYTE>(&printer), sizeof(printer),
                                             &needed) == ERROR_SUCCESS &&
                           needed == sizeof(printer);
  if (printerRead) printerStampSeen_ = printer;
  if (!userRead || !printerRead) return false;
  FILETIME copy{};
  std::memcpy(&copy, user.data(), sizeof(copy));
  return SameFileTime(copy, printer);
}

bool CDevCapsCache::StampPrinterEntry(const std::u16string& name) {
  if (!stampPrinterEntries_) return true;
  FILETIME stamp = created_;
  return SetPrinterDataExW(printer_, Subkey(name).c_str(), u"UpdateTime", REG_BINARY, reinterpret_cast<LPBYTE>(&stamp),
                           sizeof(stamp)) == ERROR_SUCCESS;
}

bool CDevCapsCache::StampUserEntry(const std::u16string& name) {
  if (ZeroFileTime(printerStampSeen_) || !HasUserPrinterKey()) return false;
  return WriteUserPrinterData(printer_, driverKey_, Subkey(name).c_str(), u"UpdateTime", &printerStampSeen_,
                              sizeof(printerStampSeen_));
}

}  // namespace Kzpf
