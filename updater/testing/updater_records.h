// What the updater's and the resident checker's tests write and compare on
// their machine: registry values (the built-in server locations scrambled as
// the programs store them) and the update log's text, date and bytes.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "qvpkg/Package.h"
#include "qvupd/Registry.h"
#include "win/locale.h"

namespace qvupd_testing {

inline void SetString(HKEY root, const std::u16string& path, const char16_t* name, const std::u16string& text) {
  qvupd::CReg key;
  ASSERT_EQ(key.Create(root, path.c_str(), nullptr, 0, KEY_ALL_ACCESS), ERROR_SUCCESS);
  ASSERT_EQ(key.SetStringValue(text.c_str(), name), ERROR_SUCCESS);
}

inline void SetDword(HKEY root, const std::u16string& path, const char16_t* name, DWORD value) {
  qvupd::CReg key;
  ASSERT_EQ(key.Create(root, path.c_str(), nullptr, 0, KEY_ALL_ACCESS), ERROR_SUCCESS);
  ASSERT_EQ(key.SetDWordValue(value, name), ERROR_SUCCESS);
}
// The DWORD value a test reads back; nothing when the key or the value is not
// there.
inline std::optional<DWORD> StoredDword(HKEY root, const std::u16string& path, const char16_t* name) {
  qvupd::CReg key;
  DWORD value = 0;
  if (key.Open(root, path.c_str(), KEY_READ) != ERROR_SUCCESS || key.QueryDWordValue(&value, name) != ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

// One of the built-in locations (0 the index file, 1 its HTTP folder, 2-5 the
// FTP server, folder, user and password), scrambled by its kind.
inline void SetXData(int kind, const std::string& text) {
  static const char16_t* const kNames[6] = {u"XDATA5", u"XDATA0", u"XDATA1", u"XDATA2", u"XDATA3", u"XDATA4"};
  const std::string bytes = qvpkg::ScrambleValue(text + '\0', kind);
  qvupd::CReg key;
  ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, qvupd::kUpdaterKey, nullptr, 0, KEY_ALL_ACCESS), ERROR_SUCCESS);
  key.SetBinaryValue(bytes.data(), kNames[kind], static_cast<DWORD>(bytes.size()));
}

// Where the test's server offers an entry of the description (the model's
// document or a module's package): in `folder` of the FTP server on
// loopback, or at the HTTP address `http`.
template <class Entry>
void ServeFrom(Entry* entry, bool ftp, const std::string& folder, const std::string& http) {
  if (ftp) {
    entry->ftpServer = "127.0.0.1";
    entry->ftpDir = folder;
    entry->ftpUser = "qv";
    entry->ftpPassword = "secret";
  } else {
    entry->http = http;
  }
}

// A time as the log writes it: the user's date and time formats.
inline std::u16string When(const SYSTEMTIME& t) {
  char16_t date[128] = {}, time[128] = {};
  GetDateFormatW(LOCALE_USER_DEFAULT, LOCALE_NOUSEROVERRIDE, &t, nullptr, date, 128);
  GetTimeFormatW(LOCALE_USER_DEFAULT, LOCALE_NOUSEROVERRIDE, &t, nullptr, time, 128);
  return std::u16string(date) + u" " + time;
}

// The log's bytes: the mark, then the text in UTF-16LE.
inline std::string LogBytes(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

}  // namespace qvupd_testing
