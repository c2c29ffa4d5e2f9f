/*
 * Converts UTF-8 to the OEM code page by way of UTF-16, calling each Windows conversion twice:
 * once for the size, once for the text. Any failure gives an empty string.
 */
#include "PSWCodePage.h"

#include <windows.h>

#include <vector>

std::string psw_utf8_to_oem(const std::string& utf8) {
  // The Windows call rejects a length of zero.
  if (utf8.empty()) return {};
  int length = static_cast<int>(utf8.size());
  int wide_length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  if (wide_length <= 0) return {};
  std::vector<WCHAR> wide(static_cast<size_t>(wide_length));
  wide_length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), wide_length);
  if (wide_length <= 0) return {};
  // The explicit length means no terminating zero is counted.
  int oem_length = WideCharToMultiByte(CP_OEMCP, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
  if (oem_length <= 0) return {};
  std::string oem(static_cast<size_t>(oem_length), '\0');
  oem_length = WideCharToMultiByte(CP_OEMCP, 0, wide.data(), wide_length, oem.data(), oem_length, nullptr, nullptr);
  if (oem_length <= 0) return {};
  oem.resize(static_cast<size_t>(oem_length));
  return oem;
}
