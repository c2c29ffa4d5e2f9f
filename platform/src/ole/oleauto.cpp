// BSTRs and VARIANTs.
#include <cstdlib>
#include <cstring>

#include "win/oleauto.h"
#include "win/propsys.h"

namespace {

// The length prefix sits in front of the text; the block is one allocation.
BSTR Allocate(UINT bytes) {
  // The prefix counts text bytes only, without itself or the terminator. Three characters need 4 +
  // 6 + 2 = 12 bytes, and the prefix holds 6.
  auto* block = static_cast<BYTE*>(std::malloc(sizeof(UINT) + bytes + sizeof(OLECHAR)));
  if (!block) return nullptr;
  std::memcpy(block, &bytes, sizeof bytes);
  std::memset(block + sizeof(UINT) + bytes, 0, sizeof(OLECHAR));
  // The caller gets the address just after the prefix, so the string must be released with
  // SysFreeString, which steps back to the start of the block.
  return reinterpret_cast<BSTR>(block + sizeof(UINT));
}

BYTE* BlockOf(BSTR s) { return reinterpret_cast<BYTE*>(s) - sizeof(UINT); }

}  // namespace

extern "C" {

BSTR WINAPI SysAllocString(const OLECHAR* psz) {
  if (!psz) return nullptr;
  size_t n = 0;
  while (psz[n]) ++n;
  return SysAllocStringLen(psz, static_cast<UINT>(n));
}

BSTR WINAPI SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  // The check comes before the multiplication because the byte count must fit the 32-bit prefix:
  // 0x80000001 characters would otherwise be cut down to 2 bytes.
  if (ui > 0x7FFFFFF0u / sizeof(OLECHAR)) return nullptr;
  BSTR s = Allocate(ui * sizeof(OLECHAR));
  if (!s) return nullptr;
  // Exactly ui characters are copied, zeros included. A null source gives a zeroed string of that
  // length for the caller to fill.
  if (strIn)
    std::memcpy(s, strIn, ui * sizeof(OLECHAR));
  else
    std::memset(s, 0, ui * sizeof(OLECHAR));
  return s;
}

BSTR WINAPI SysAllocStringByteLen(LPCSTR psz, UINT len) {
  if (len > 0x7FFFFFF0u) return nullptr;
  BSTR s = Allocate(len);
  if (!s) return nullptr;
  auto* bytes = reinterpret_cast<BYTE*>(s);
  if (psz)
    std::memcpy(bytes, psz, len);
  else
    std::memset(bytes, 0, len);
  bytes[len] = 0;
  return s;
}

// The new string is made before the old one is freed, so psz may point into *pbstr, and a failed
// allocation leaves the old string in place. A null psz stores null and still returns TRUE.
INT WINAPI SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  if (!pbstr) return FALSE;
  BSTR fresh = SysAllocString(psz);
  if (psz && !fresh) return FALSE;
  SysFreeString(*pbstr);
  *pbstr = fresh;
  return TRUE;
}

void WINAPI SysFreeString(BSTR s) {
  if (s) std::free(BlockOf(s));
}

UINT WINAPI SysStringByteLen(BSTR s) {
  if (!s) return 0;
  UINT bytes = 0;
  std::memcpy(&bytes, BlockOf(s), sizeof bytes);
  return bytes;
}

// An odd byte length rounds down: 5 bytes count as 2 characters.
UINT WINAPI SysStringLen(BSTR s) { return SysStringByteLen(s) / sizeof(OLECHAR); }

void WINAPI VariantInit(VARIANTARG* v) {
  if (!v) return;
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT WINAPI VariantClear(VARIANTARG* v) {
  if (!v) return E_INVALIDARG;
  // A by-reference variant does not own what it points at, so it is reset and nothing is released.
  if (v->vt & VT_BYREF) {
    VariantInit(v);
    return S_OK;
  }
  switch (v->vt) {
    case VT_BSTR: SysFreeString(v->bstrVal); break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (v->punkVal) v->punkVal->Release();
      break;
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_DATE: case VT_ERROR:
    case VT_BOOL: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT:
    case VT_UINT:
      break;
    // An unlisted type returns before VariantInit, so the variant keeps its contents.
    default: return DISP_E_BADVARTYPE;
  }
  VariantInit(v);
  return S_OK;
}

HRESULT WINAPI VariantCopy(VARIANTARG* dest, const VARIANTARG* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (dest == src) return S_OK;
  // The old contents of dest are released here, so dest must already be initialised.
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) return hr;
  *dest = *src;
  if (src->vt & VT_BYREF) return S_OK;
  if (src->vt == VT_BSTR && src->bstrVal) {
    // The assignment above left both variants with the same pointer, and two clears would free one
    // block twice. Copying by byte length keeps embedded zeros and odd lengths.
    dest->bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(src->bstrVal), SysStringByteLen(src->bstrVal));
    if (!dest->bstrVal) {
      VariantInit(dest);
      return E_OUTOFMEMORY;
    }
  } else if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal) {
    src->punkVal->AddRef();
  }
  return S_OK;
}

HRESULT WINAPI PropVariantClear(PROPVARIANT* pv) {
  if (!pv) return E_INVALIDARG;
  // The strings and the byte vector come from the COM task allocator, while a BSTR has its own
  // prefix and needs SysFreeString.
  switch (pv->vt) {
    case VT_LPSTR: CoTaskMemFree(pv->pszVal); break;
    case VT_LPWSTR: CoTaskMemFree(pv->pwszVal); break;
    case VT_VECTOR | VT_UI1: CoTaskMemFree(pv->caub.pElems); break;
    case VT_BSTR: SysFreeString(pv->bstrVal); break;
    case VT_UNKNOWN:
      if (pv->punkVal) pv->punkVal->Release();
      break;
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R8: case VT_ERROR: case VT_BOOL: case VT_I1:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
      break;
    default: return DISP_E_BADVARTYPE;
  }
  PropVariantInit(pv);
  return S_OK;
}

HRESULT WINAPI OleRun(LPUNKNOWN pUnknown) { return pUnknown ? S_OK : E_INVALIDARG; }

}  // extern "C"
