// GUID text forms: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".

#include "win/com.h"

namespace {

constexpr int kGuidChars = 38;  // without the NUL

int HexValue(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads `digits` hex digits at `p`; false on anything that is not one.
bool ReadHex(const WCHAR* p, int digits, uint64_t* out) {
  uint64_t v = 0;
  for (int i = 0; i < digits; ++i) {
    int h = HexValue(p[i]);
    if (h < 0) return false;
    v = (v << 4) | static_cast<uint64_t>(h);
  }
  *out = v;
  return true;
}

bool ParseGuid(LPCOLESTR s, GUID* g) {
  // Length first, so that reads never run past a short string's NUL.
  int len = 0;
  while (len <= kGuidChars && s[len]) ++len;
  if (len != kGuidChars) return false;
  if (s[0] != u'{' || s[37] != u'}' || s[9] != u'-' || s[14] != u'-' || s[19] != u'-' || s[24] != u'-')
    return false;
  uint64_t v = 0;
  if (!ReadHex(s + 1, 8, &v)) return false;
  g->Data1 = static_cast<DWORD>(v);
  if (!ReadHex(s + 10, 4, &v)) return false;
  g->Data2 = static_cast<WORD>(v);
  if (!ReadHex(s + 15, 4, &v)) return false;
  g->Data3 = static_cast<WORD>(v);
  static constexpr int kByteAt[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(s + kByteAt[i], 2, &v)) return false;
    g->Data4[i] = static_cast<BYTE>(v);
  }
  return true;
}

HRESULT GuidFromString(LPCOLESTR lpsz, GUID* out) {
  if (!out) return E_INVALIDARG;
  if (!lpsz) {
    *out = GUID_NULL;
    return S_OK;
  }
  GUID g{};
  if (!ParseGuid(lpsz, &g)) {
    *out = GUID_NULL;
    return CO_E_CLASSSTRING;
  }
  *out = g;
  return S_OK;
}

HRESULT StringFromGuidAlloc(REFGUID g, LPOLESTR* out) {
  if (!out) return E_INVALIDARG;
  *out = static_cast<LPOLESTR>(CoTaskMemAlloc((kGuidChars + 1) * sizeof(OLECHAR)));
  if (!*out) return E_OUTOFMEMORY;
  StringFromGUID2(g, *out, kGuidChars + 1);
  return S_OK;
}

}  // namespace

extern "C" {

int WINAPI StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  if (!lpsz || cchMax < kGuidChars + 1) return 0;
  static constexpr char kHex[] = "0123456789ABCDEF";
  int pos = 0;
  auto put = [&](uint64_t v, int digits) {
    for (int i = digits - 1; i >= 0; --i) lpsz[pos++] = static_cast<OLECHAR>(kHex[(v >> (i * 4)) & 0xF]);
  };
  lpsz[pos++] = u'{';
  put(rguid.Data1, 8);
  lpsz[pos++] = u'-';
  put(rguid.Data2, 4);
  lpsz[pos++] = u'-';
  put(rguid.Data3, 4);
  lpsz[pos++] = u'-';
  put(rguid.Data4[0], 2);
  put(rguid.Data4[1], 2);
  lpsz[pos++] = u'-';
  for (int i = 2; i < 8; ++i) put(rguid.Data4[i], 2);
  lpsz[pos++] = u'}';
  lpsz[pos++] = 0;
  return pos;
}

HRESULT WINAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) { return GuidFromString(lpsz, pclsid); }

HRESULT WINAPI IIDFromString(LPCOLESTR lpsz, LPIID lpiid) { return GuidFromString(lpsz, lpiid); }

HRESULT WINAPI StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) { return StringFromGuidAlloc(rclsid, lplpsz); }

HRESULT WINAPI StringFromIID(REFIID rclsid, LPOLESTR* lplpsz) { return StringFromGuidAlloc(rclsid, lplpsz); }

}  // extern "C"
