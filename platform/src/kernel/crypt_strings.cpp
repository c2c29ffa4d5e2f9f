// CryptStringToBinaryW for Base64 (win/wincrypt.h).
#include "win/wincrypt.h"

#include <string>
#include <vector>

namespace {

int Sextet(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c - u'A';
  if (c >= u'a' && c <= u'z') return c - u'a' + 26;
  if (c >= u'0' && c <= u'9') return c - u'0' + 52;
  if (c == u'+') return 62;
  if (c == u'/') return 63;
  return -1;
}

bool Space(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

bool Decode(const char16_t* s, size_t n, std::vector<BYTE>* out) {
  uint32_t bits = 0;
  int count = 0, pad = 0;
  for (size_t i = 0; i < n; ++i) {
    char16_t c = s[i];
    if (Space(c)) continue;
    if (c == u'=') {
      ++pad;
      continue;
    }
    int v = Sextet(c);
    if (v < 0 || pad) return false;  // nothing but padding after padding
    bits = (bits << 6) | static_cast<uint32_t>(v);
    if (++count == 4) {
      out->push_back(static_cast<BYTE>(bits >> 16));
      out->push_back(static_cast<BYTE>(bits >> 8));
      out->push_back(static_cast<BYTE>(bits));
      bits = 0;
      count = 0;
    }
  }
  if (count == 1 || pad > 2) return false;
  if (count == 2) out->push_back(static_cast<BYTE>(bits >> 4));
  if (count == 3) {
    out->push_back(static_cast<BYTE>(bits >> 10));
    out->push_back(static_cast<BYTE>(bits >> 2));
  }
  return true;
}

}  // namespace

extern "C" BOOL WINAPI CryptStringToBinaryW(LPCWSTR pszString, DWORD cchString, DWORD dwFlags, BYTE* pbBinary,
                                            DWORD* pcbBinary, DWORD* pdwSkip, DWORD* pdwFlags) {
  if (!pszString || !pcbBinary || dwFlags != CRYPT_STRING_BASE64) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  size_t n = cchString;
  if (n == 0)
    while (pszString[n]) ++n;
  std::vector<BYTE> bytes;
  if (!Decode(pszString, n, &bytes)) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  if (pdwSkip) *pdwSkip = 0;
  if (pdwFlags) *pdwFlags = CRYPT_STRING_BASE64;
  const DWORD needed = static_cast<DWORD>(bytes.size());
  if (!pbBinary) {
    *pcbBinary = needed;
    return TRUE;
  }
  if (*pcbBinary < needed) {
    *pcbBinary = needed;
    SetLastError(ERROR_MORE_DATA);
    return FALSE;
  }
  for (DWORD i = 0; i < needed; ++i) pbBinary[i] = bytes[i];
  *pcbBinary = needed;
  return TRUE;
}
