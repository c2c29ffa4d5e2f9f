/*
 * Keeps capability answers in two places: the user's registry key of the printer and the printer's
 * own data, which it reaches through the spooler. Short-lived user entries go by the age of their
 * stamp; long-lived user copies are valid while their stamp equals the printer entry's and, for
 * papers, while the forms database has the recorded time. IsLongTimeEntryValid notes the times it
 * saw, and StampUserEntry and WriteUserFormDBTime later write them, so the check has to run before
 * the copy is stamped. User writes need the printer's key to exist already.
 */
#include "DevCapsCache.h"

#include <cstring>

#include "DriverInfo.h"
#include "DxdSingleton.h"
#include "UserRegistry.h"

namespace Kzpf {

namespace {

bool SameFileTime(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

bool ZeroFileTime(const FILETIME& t) { return t.dwLowDateTime == 0 && t.dwHighDateTime == 0; }

constexpr const char16_t* kCapabilitiesKey = u"DriverSettings\\Capabilities";
constexpr const char16_t* kFormsKey = u"SYSTEM\\CurrentControlSet\\Control\\Print\\Forms";

// The last write time of the spooler's forms database. A machine on which
// no form was ever added has no such key: its database never changed (0).
bool FormsDatabaseTime(FILETIME* out) {
  HKEY key = nullptr;
  const LSTATUS opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kFormsKey, 0, KEY_READ, &key);
  if (opened == ERROR_FILE_NOT_FOUND) {
    *out = FILETIME{};
    return true;
  }
  // Other failures, such as denied access, are not taken for a database that never changed.
  if (opened != ERROR_SUCCESS) return false;
  const bool read = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, out) == ERROR_SUCCESS;
  RegCloseKey(key);
  return read;
}

// Strict: a time equal to now, or ahead of it, fails, and a forms check that meets one stays
// pending.
bool BeforeNow(const FILETIME& t) {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return CompareFileTime(&t, &now) < 0;
}

// An entry's key of the user's side, opened once for all the values a read
// takes: each open walks the whole path in the store, which is most of what
// a question answered from the cache costs.
class UserEntry {
 public:
  explicit UserEntry(const std::u16string& path) {
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS) key_ = nullptr;
  }
  ~UserEntry() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  UserEntry(const UserEntry&) = delete;
  UserEntry& operator=(const UserEntry&) = delete;

  // A REG_BINARY value whole (a zero-length one reads as empty).
  bool Binary(const WCHAR* name, std::vector<BYTE>* out) const {
    if (key_ == nullptr) return false;
    out->resize(kFirstRead);
    // The size a failed read reports is used for the next try; the limit ends the loop if the
    // value keeps growing.
    for (int attempt = 0; attempt < 3; ++attempt) {
      DWORD type = REG_NONE, size = static_cast<DWORD>(out->size());
      const LSTATUS rc = RegQueryValueExW(key_, name, nullptr, &type, out->data(), &size);
      if (rc == ERROR_MORE_DATA) {
        out->resize(size);  // larger than the first guess, or it grew in between
        continue;
      }
      if (rc != ERROR_SUCCESS || type != REG_BINARY) return false;
      out->resize(size);
      return true;
    }
    return false;
  }
  // A REG_BINARY value of exactly `size` bytes.
  bool Fixed(const WCHAR* name, void* out, DWORD size) const {
    if (key_ == nullptr) return false;
    DWORD type = REG_NONE, read = size;
    // The exact size also tells the two kinds of "UpdateTime" apart: a SYSTEMTIME of 16 bytes in
    // short-lived entries, a FILETIME of 8 in long-lived ones.
    return RegQueryValueExW(key_, name, nullptr, &type, static_cast<BYTE*>(out), &read) == ERROR_SUCCESS &&
           type == REG_BINARY && read == size;
  }
  // A value of at most 4 bytes, of any type.
  bool Dword(const WCHAR* name, DWORD* out) const {
    if (key_ == nullptr) return false;
    // Starting from zero, a value shorter than 4 bytes leaves the upper bytes zero; a longer one
    // fails the query.
    DWORD value = 0, size = sizeof(value);
    if (RegQueryValueExW(key_, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
      return false;
    *out = value;
    return true;
  }

 private:
  static constexpr size_t kFirstRead = 2048;  // every list of the P7410 fits
  HKEY key_ = nullptr;
};

}  // namespace

CDevCapsCache::CDevCapsCache(HANDLE printer, bool stampPrinterEntries)
    : printer_(printer), stampPrinterEntries_(stampPrinterEntries), driverKey_(GetDriverRegKeyPath(printer)) {
  // One time for all entries this object stamps in the printer's data, so the lists of one refresh
  // carry the same stamp.
  GetSystemTimeAsFileTime(&created_);
}

const std::u16string& CDevCapsCache::UserPrinterKey() {
  if (!userKeyResolved_) {
    // Set before the attempt, so a failure is kept too and not tried again.
    userKeyResolved_ = true;
    if (driverKey_.empty() || !GetPrinterRegKeyPath(printer_, driverKey_, &userKey_)) userKey_.clear();
  }
  return userKey_;
}

bool CDevCapsCache::LookForUserPrinterKey() {
  if (UserPrinterKey().empty()) return false;
  // Written either way: a key that has gone makes the next read look again.
  userKeySeen_ = CCurrentUserRegAccess(UserPrinterKey()).KeyExists();
  return userKeySeen_;
}

bool CDevCapsCache::HasUserPrinterKey() { return userKeySeen_ || LookForUserPrinterKey(); }

bool CDevCapsCache::WriteUserEntry(const std::u16string& name, const void* data, DWORD size, DWORD result, bool stamp) {
  // Never a printer key made anew for a user who has none.
  if (!LookForUserPrinterKey()) return false;
  const std::u16string key = Subkey(name);
  if (data != nullptr && !WriteUserPrinterData(printer_, driverKey_, key.c_str(), u"Data", data, size)) return false;
  if (!WriteUserPrinterDword(printer_, driverKey_, key.c_str(), u"Result", result)) return false;
  // Last, so an entry whose values failed to write is not marked as new.
  if (stamp) {
    SYSTEMTIME now{};
    GetSystemTime(&now);
    WriteUserPrinterData(printer_, driverKey_, key.c_str(), u"UpdateTime", &now, sizeof(now));
  }
  return true;
}

bool CDevCapsCache::ReadUserEntry(const std::u16string& name, std::vector<BYTE>* data, DWORD* result) {
  if (!HasUserPrinterKey()) return false;
  const UserEntry entry(UserEntryKey(name));
  if (data != nullptr && !entry.Binary(u"Data", data)) return false;
  return entry.Dword(u"Result", result);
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
    // This call asks for the size. An empty value counts as no entry here, while UserEntry::Binary
    // accepts one.
    GetPrinterDataExW(printer_, key.c_str(), u"Data", &type, nullptr, 0, &needed);
    if (needed == 0) return false;
    data->assign(needed, 0);
    if (GetPrinterDataExW(printer_, key.c_str(), u"Data", &type, data->data(), needed, &needed) != ERROR_SUCCESS ||
        type != REG_BINARY)
      return false;
    // The value may have shrunk since its size was asked; had it grown, the call above would have
    // failed.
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
  SYSTEMTIME stamp{}, now{};
  if (!UserEntry(UserEntryKey(name)).Fixed(u"UpdateTime", &stamp, sizeof(stamp))) return false;
  GetSystemTime(&now);
  // The hour must match, so minutes and seconds are enough for the age: 12:59:58 is refused at
  // 13:00:01, though only 3 seconds old.
  if (stamp.wYear != now.wYear || stamp.wMonth != now.wMonth || stamp.wDay != now.wDay || stamp.wHour != now.wHour)
    return false;
  // Unsigned, so a stamp ahead of the clock wraps to a huge age and fails. 12:05:58 read at
  // 12:06:03 gives 363 - 358 = 5, which passes.
  const unsigned age = static_cast<unsigned>((now.wMinute * 60 + now.wSecond) - (stamp.wMinute * 60 + stamp.wSecond));
  return age <= 10;
}

bool CDevCapsCache::IsLongTimeEntryValid(const std::u16string& name, bool checkForms) {
  // Cleared first, so that StampUserEntry cannot use the stamp of an entry checked before.
  printerStampSeen_ = FILETIME{};
  FILETIME copy{};
  const bool userRead = !UserPrinterKey().empty() && UserEntry(UserEntryKey(name)).Fixed(u"UpdateTime", &copy, sizeof(copy));
  FILETIME printer{};
  DWORD type = 0, needed = 0;
  const bool printerRead = GetPrinterDataExW(printer_, Subkey(name).c_str(), u"UpdateTime", &type,
                                             reinterpret_cast<LPBYTE>(&printer), sizeof(printer),
                                             &needed) == ERROR_SUCCESS &&
                           needed == sizeof(printer);
  // Kept even when the copy turns out stale or absent: that is when a new copy is computed and
  // needs this stamp.
  if (printerRead) printerStampSeen_ = printer;
  if (!userRead || !printerRead || !SameFileTime(copy, printer)) return false;
  if (!checkForms) return true;
  // Set until the check gets through. If the time cannot be read or is not in the past it stays
  // set, and the paper class then passes over the long-lived entries.
  formsCheckPending_ = true;
  formsTimeSeen_ = FILETIME{};
  FILETIME userForms{};
  // A user without a recorded time counts as zero, which matches a machine that has no forms key.
  if (!UserEntry(UserPrinterKey() + u"\\" + kCapabilitiesKey).Fixed(u"FormDBTime", &userForms, sizeof(userForms)))
    userForms = FILETIME{};
  FILETIME forms{};
  if (!FormsDatabaseTime(&forms) || !BeforeNow(forms)) return false;
  formsCheckPending_ = false;
  if (SameFileTime(userForms, forms)) return true;
  // The time from before the papers are computed: a form added during the computation then still
  // shows as a change.
  formsTimeSeen_ = forms;
  return false;
}

bool CDevCapsCache::IsPrinterFormDBCurrent() {
  FILETIME stored{};
  DWORD type = 0, needed = 0;
  if (GetPrinterDataExW(printer_, kCapabilitiesKey, u"FormDBTime", &type, reinterpret_cast<LPBYTE>(&stored),
                        sizeof(stored), &needed) != ERROR_SUCCESS ||
      needed != sizeof(stored))
    return false;
  formsCheckPending_ = true;
  FILETIME forms{};
  if (!FormsDatabaseTime(&forms) || !BeforeNow(forms)) return false;
  formsCheckPending_ = false;
  return SameFileTime(stored, forms);
}

bool CDevCapsCache::WritePrinterFormDBTime() {
  FILETIME forms{};
  return FormsDatabaseTime(&forms) &&
         SetPrinterDataExW(printer_, kCapabilitiesKey, u"FormDBTime", REG_BINARY, reinterpret_cast<LPBYTE>(&forms),
                           sizeof(forms)) == ERROR_SUCCESS;
}

void CDevCapsCache::WriteUserFormDBTime() {
  // A copy computed without a check before it (the user had none) takes the
  // database's time now, so that the next question can trust it.
  FILETIME forms = formsTimeSeen_;
  if (ZeroFileTime(forms) && (!FormsDatabaseTime(&forms) || !BeforeNow(forms))) return;
  // A zero time needs no record, since a missing one reads as zero in IsLongTimeEntryValid.
  if (ZeroFileTime(forms) || !LookForUserPrinterKey()) return;
  WriteUserPrinterData(printer_, driverKey_, kCapabilitiesKey, u"FormDBTime", &forms, sizeof(forms));
}

bool CDevCapsCache::StampPrinterEntry(const std::u16string& name) {
  // True, so that WriteCacheLongTime does not take the left-out stamp for a failure.
  if (!stampPrinterEntries_) return true;
  FILETIME stamp = created_;
  return SetPrinterDataExW(printer_, Subkey(name).c_str(), u"UpdateTime", REG_BINARY, reinterpret_cast<LPBYTE>(&stamp),
                           sizeof(stamp)) == ERROR_SUCCESS;
}

bool CDevCapsCache::StampUserEntry(const std::u16string& name) {
  // Without a printer stamp from an earlier IsLongTimeEntryValid there is nothing the copy could
  // be matched with.
  if (ZeroFileTime(printerStampSeen_) || !LookForUserPrinterKey()) return false;
  return WriteUserPrinterData(printer_, driverKey_, Subkey(name).c_str(), u"UpdateTime", &printerStampSeen_,
                              sizeof(printerStampSeen_));
}

}  // namespace Kzpf

namespace Kzpf {

bool CDevCapsCache::IsLocalPrinter() {
  if (local_ < 0) {
    PrinterInfoBuffer info(printer_, 4);
    // A query that fails is kept as not local and not repeated.
    local_ = info.Load() && info.Info4() != nullptr && (info.Info4()->Attributes & PRINTER_ATTRIBUTE_LOCAL) != 0 ? 1 : 0;
  }
  return local_ == 1;
}

}  // namespace Kzpf
