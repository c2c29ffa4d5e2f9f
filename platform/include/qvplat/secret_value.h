// A secret kept in the registry (a port's SNMP community): in the clear as
// REG_SZ/REG_EXPAND_SZ, as older writers left it, or protected with the
// machine's key as REG_BINARY (CryptProtectData over its UTF-16 text), as the
// suite writes it. The text up to its first NUL; empty for any other type or
// a blob that does not unprotect. The caller wipes `data` after the call.
#pragma once

#include <windows.h>

#include <string>

#include "win/wincrypt.h"

namespace qvplat {

inline std::u16string SecretValueText(DWORD type, BYTE* data, DWORD size) {
  std::u16string text;
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    text.assign(reinterpret_cast<const char16_t*>(data), size / sizeof(char16_t));
  } else if (type == REG_BINARY) {
    DATA_BLOB in{size, data}, out{};
    if (CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_LOCAL_MACHINE, &out)) {
      text.assign(reinterpret_cast<const char16_t*>(out.pbData), out.cbData / sizeof(char16_t));
      SecureZeroMemory(out.pbData, out.cbData);
      LocalFree(out.pbData);
    }
  }
  const size_t end = text.find(u'\0');
  if (end != std::u16string::npos) {
    SecureZeroMemory(text.data() + end, (text.size() - end) * sizeof(char16_t));
    text.resize(end);
  }
  return text;
}

}  // namespace qvplat
