// Property keys, PROPVARIANT and the property store (propsys): what a
// Function Discovery instance's properties are read through. The records are
// the published ones.
#pragma once

#include "win/com.h"
#include "win/oleauto.h"

typedef struct _tagpropertykey {
  GUID fmtid;
  DWORD pid;
} PROPERTYKEY;
static_assert(sizeof(PROPERTYKEY) == 20);
typedef const PROPERTYKEY& REFPROPERTYKEY;

inline bool operator==(const PROPERTYKEY& a, const PROPERTYKEY& b) { return a.fmtid == b.fmtid && a.pid == b.pid; }

// The property variant's kinds beyond VARIANT's.
#define VT_LPSTR 30
#define VT_LPWSTR 31
#define VT_VECTOR 0x1000

typedef struct tagCAUB {
  ULONG cElems;
  UCHAR* pElems;
} CAUB;

typedef struct tagPROPVARIANT {
  VARTYPE vt;
  WORD wReserved1, wReserved2, wReserved3;
  union {
    CHAR cVal;
    UCHAR bVal;
    SHORT iVal;
    USHORT uiVal;
    LONG lVal;
    ULONG ulVal;
    INT intVal;
    UINT uintVal;
    LONGLONG hVal;
    ULONGLONG uhVal;
    VARIANT_BOOL boolVal;
    LONG scode;
    double dblVal;
    BSTR bstrVal;
    LPSTR pszVal;
    LPWSTR pwszVal;
    IUnknown* punkVal;
    CAUB caub;
  };
} PROPVARIANT;
static_assert(sizeof(PROPVARIANT) == 24);
typedef const PROPVARIANT& REFPROPVARIANT;

#define STGM_READ 0x00000000L
#define STGM_WRITE 0x00000001L
#define STGM_READWRITE 0x00000002L
#define STG_E_ACCESSDENIED (static_cast<HRESULT>(0x80030005L))

inline void PropVariantInit(PROPVARIANT* pv) { *pv = PROPVARIANT{}; }

extern "C" {
// Frees what the value holds (texts and vectors from CoTaskMemAlloc, BSTRs,
// references) and empties it.
HRESULT WINAPI PropVariantClear(PROPVARIANT* pvar);
}

struct IPropertyStore : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCount(DWORD* cProps) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAt(DWORD iProp, PROPERTYKEY* pkey) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* pv) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY key, REFPROPVARIANT propvar) = 0;
  virtual HRESULT STDMETHODCALLTYPE Commit() = 0;

 protected:
  ~IPropertyStore() = default;
};
inline constexpr IID IID_IPropertyStore = {0x886d8eeb, 0x8cf2, 0x4446, {0x8d, 0x02, 0xcd, 0xba, 0x1d, 0xbd, 0xcf, 0x99}};

struct IServiceProvider : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryService(REFGUID guidService, REFIID riid, void** ppvObject) = 0;

 protected:
  ~IServiceProvider() = default;
};
inline constexpr IID IID_IServiceProvider = {0x6d5140c1, 0x7436, 0x11ce, {0x80, 0x34, 0x00, 0xaa, 0x00, 0x60, 0x09, 0xfa}};
