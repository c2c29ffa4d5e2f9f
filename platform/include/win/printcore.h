// The core printer driver's side of the driver plug-in interfaces: the helper
// interfaces that Unidrv and Pscript hand a plug-in (IPrintCoreHelperUni,
// IPrintCoreHelperPS) and the UI callback of the UI plug-in (IPrintCoreUI2),
// with the attribute data types and the SetOptions flags and result words.
//
// Feature and option keywords are narrow texts; a feature/option list in a
// byte buffer is a sequence of zero-terminated texts ended by an empty one
// (feature\0option\0feature\0option\0\0).
#pragma once

#include "win/base.h"
#include "win/com.h"
#include "win/devmode.h"

#ifndef QV_PSTR_DEFINED
#define QV_PSTR_DEFINED
typedef CHAR* PSTR;
#endif

// ---- Attribute data -----------------------------------------------------------------
typedef enum _EATTRIBUTE_DATATYPE {
  kADT_UNKNOWN = 0,
  kADT_BOOL = 1,     // one byte, 0 or 1
  kADT_INT = 2,      // 32-bit signed
  kADT_LONG = 3,     // 32-bit signed
  kADT_DWORD = 4,    // 32-bit unsigned
  kADT_ASCII = 5,    // narrow text; the size counts the terminating zero
  kADT_UNICODE = 6,  // UTF-16 text; the size counts the terminating zero (2 bytes)
  kADT_BINARY = 7,   // bytes
  kADT_SIZE = 8,     // two 32-bit signed: cx, cy
  kADT_RECT = 9,     // four 32-bit signed: left, top, right, bottom
  kADT_CUSTOMSIZEPARAMS = 10,  // CUSTOMSIZEPARAM[CUSTOMPARAM_MAX]
} EATTRIBUTE_DATATYPE;

// One parameter of a PostScript custom page size: its order in the custom
// size invocation and its range.
typedef struct _CUSTOMSIZEPARAM {
  LONG dwOrder;
  LONG lMinVal;
  LONG lMaxVal;
} CUSTOMSIZEPARAM, *PCUSTOMSIZEPARAM;
static_assert(sizeof(CUSTOMSIZEPARAM) == 12);

#define CUSTOMPARAM_WIDTH 0
#define CUSTOMPARAM_HEIGHT 1
#define CUSTOMPARAM_WIDTHOFFSET 2
#define CUSTOMPARAM_HEIGHTOFFSET 3
#define CUSTOMPARAM_ORIENTATION 4
#define CUSTOMPARAM_MAX 5

// ---- SetOptions ---------------------------------------------------------------------
// Flags of IPrintCoreUI2::SetOptions (exactly one of them).
#define SETOPTIONS_FLAG_RESOLVE_CONFLICT 0x00000001u
#define SETOPTIONS_FLAG_KEEP_CONFLICT 0x00000002u
// Result words of both SetOptions forms.
#define SETOPTIONS_RESULT_NO_CONFLICT 0u
#define SETOPTIONS_RESULT_CONFLICT_RESOLVED 1u
#define SETOPTIONS_RESULT_CONFLICT_REMAINED 2u

// The opaque object that the core driver hands a UI plug-in and wants back
// in every IPrintCoreUI2 call.
typedef struct _OEMUIOBJ {
  DWORD cbSize;
  void* pOemUIProcs;
} OEMUIOBJ, *POEMUIOBJ;

// ---- Interface identifiers -------------------------------------------------------------
inline constexpr IID IID_IPrintCoreHelperUni = {0xA89EC53E, 0x3905, 0x49C6,
                                                {0x9C, 0x1A, 0xC0, 0xA8, 0x81, 0x17, 0xFD, 0xB6}};
inline constexpr IID IID_IPrintCoreHelperPS = {0xC2C14F6F, 0x95D3, 0x4D63,
                                               {0x96, 0xCF, 0x6B, 0xD9, 0xE6, 0xC9, 0x07, 0xC2}};
inline constexpr IID IID_IPrintCoreUI2 = {0x085CCFCA, 0x3ADF, 0x4C9E,
                                          {0xB4, 0x91, 0xD8, 0x51, 0xA6, 0xED, 0xC9, 0x97}};

// ---- The helper interfaces -------------------------------------------------------------
// Everything a helper hands out (option texts, lists, attribute blocks, font
// names) stays owned by the helper; a list stays valid until the next call of
// the same method. A null devmode with size 0 means the current settings.
struct IPrintCoreHelper : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetOption(const DEVMODEW* pDevmode, DWORD cbSize, PCSTR pszFeatureRequested,
                                              PCSTR* ppszOption) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOptions(DEVMODEW* pDevmode, DWORD cbSize, BOOL bResolveConflicts,
                                               const PRINT_FEATURE_OPTION* pFOPairs, DWORD cPairs,
                                               DWORD* pcPairsWritten, DWORD* pdwResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumConstrainedOptions(const DEVMODEW* pDevmode, DWORD cbSize,
                                                           PCSTR pszFeatureKeyword, PCSTR** pConstrainedOptionList,
                                                           DWORD* pdwNumOptions) = 0;
  virtual HRESULT STDMETHODCALLTYPE WhyConstrained(const DEVMODEW* pDevmode, DWORD cbSize, PCSTR pszFeatureKeyword,
                                                   PCSTR pszOptionKeyword,
                                                   const PRINT_FEATURE_OPTION** ppFOConstraints,
                                                   DWORD* pdwNumOptions) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumFeatures(PCSTR** pFeatureList, DWORD* pdwNumFeatures) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumOptions(PCSTR pszFeatureKeyword, PCSTR** pOptionList,
                                                DWORD* pdwNumOptions) = 0;
  // S_OK with a null name when the face has no substitution.
  virtual HRESULT STDMETHODCALLTYPE GetFontSubstitution(PCWSTR pszTrueTypeFontName, PCWSTR* ppszDevFontName) = 0;
  // A null device font removes the face's substitution.
  virtual HRESULT STDMETHODCALLTYPE SetFontSubstitution(PCWSTR pszTrueTypeFontName, PCWSTR pszDevFontName) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateInstanceOfMSXMLObject(REFCLSID rclsid, IUnknown* pUnkOuter,
                                                                DWORD dwClsContext, REFIID riid, LPVOID* ppv) = 0;

 protected:
  ~IPrintCoreHelper() = default;
};

// Unidrv's helper. (Its GDL snapshot methods are not part of this layer.)
struct IPrintCoreHelperUni : public IPrintCoreHelper {
 protected:
  ~IPrintCoreHelperUni() = default;
};

// Pscript's helper: adds the attribute reads; *ppbData points into the helper.
struct IPrintCoreHelperPS : public IPrintCoreHelper {
  virtual HRESULT STDMETHODCALLTYPE GetBaseAttribute(PCSTR pszAttribute, DWORD* pdwDataType, PBYTE* ppbData,
                                                     DWORD* pcbSize) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFeatureAttribute(PCSTR pszFeatureKeyword, PCSTR pszAttribute,
                                                        DWORD* pdwDataType, PBYTE* ppbData, DWORD* pcbSize) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetOptionAttribute(PCSTR pszFeatureKeyword, PCSTR pszOptionKeyword,
                                                       PCSTR pszAttribute, DWORD* pdwDataType, PBYTE* ppbData,
                                                       DWORD* pcbSize) = 0;

 protected:
  ~IPrintCoreHelperPS() = default;
};

// ---- The UI callback ------------------------------------------------------------------
// The older driver-setting calls of the UI callback; this layer answers them
// with E_NOTIMPL.
struct IPrintOemDriverUI : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE DrvGetDriverSetting(PVOID pci, PCSTR Feature, PVOID pOutput, DWORD cbSize,
                                                        PDWORD pcbNeeded, PDWORD pdwOptionsReturned) = 0;
  virtual HRESULT STDMETHODCALLTYPE DrvUpgradeRegistrySetting(HANDLE hPrinter, PCSTR pFeature, PCSTR pOption) = 0;
  virtual HRESULT STDMETHODCALLTYPE DrvUpdateUISetting(PVOID pci, PVOID pOptItem, DWORD dwPreviousSelection,
                                                       DWORD dwMode) = 0;

 protected:
  ~IPrintOemDriverUI() = default;
};

// Works on the current settings of the UI session. Every output buffer follows
// the two-call protocol: a null buffer or one smaller than needed gives
// E_OUTOFMEMORY with *pcbNeeded set; dwFlags must be 0 where no flag is named.
struct IPrintCoreUI2 : public IPrintOemDriverUI {
  // pmszFeaturesRequested: a list of feature keywords (null: every feature).
  virtual HRESULT STDMETHODCALLTYPE GetOptions(POEMUIOBJ poemuiobj, DWORD dwFlags, PCSTR pmszFeaturesRequested,
                                               DWORD cbIn, PSTR pmszFeatureOptionBuf, DWORD cbSize,
                                               PDWORD pcbNeeded) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOptions(POEMUIOBJ poemuiobj, DWORD dwFlags, PCSTR pmszFeatureOptionBuf,
                                               DWORD cbIn, PDWORD pdwResult) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumConstrainedOptions(POEMUIOBJ poemuiobj, DWORD dwFlags,
                                                           PCSTR pszFeatureKeyword, PSTR pmszConstrainedOptionList,
                                                           DWORD cbSize, PDWORD pcbNeeded) = 0;
  virtual HRESULT STDMETHODCALLTYPE WhyConstrained(POEMUIOBJ poemuiobj, DWORD dwFlags, PCSTR pszFeatureKeyword,
                                                   PCSTR pszOptionKeyword, PSTR pmszReasonList, DWORD cbSize,
                                                   PDWORD pcbNeeded) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetGlobalAttribute(POEMUIOBJ poemuiobj, DWORD dwFlags, PCSTR pszAttribute,
                                                       PDWORD pdwDataType, PBYTE pbData, DWORD cbSize,
                                                       PDWORD pcbNeeded) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFeatureAttribute(POEMUIOBJ poemuiobj, DWORD dwFlags, PCSTR pszFeatureKeyword,
                                                        PCSTR pszAttribute, PDWORD pdwDataType, PBYTE pbData,
                                                        DWORD cbSize, PDWORD pcbNeeded) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetOptionAttribute(POEMUIOBJ poemuiobj, DWORD dwFlags, PCSTR pszFeatureKeyword,
                                                       PCSTR pszOptionKeyword, PCSTR pszAttribute,
                                                       PDWORD pdwDataType, PBYTE pbData, DWORD cbSize,
                                                       PDWORD pcbNeeded) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumFeatures(POEMUIOBJ poemuiobj, DWORD dwFlags, PSTR pmszFeatureList,
                                                 DWORD cbSize, PDWORD pcbNeeded) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumOptions(POEMUIOBJ poemuiobj, DWORD dwFlags, PCSTR pszFeatureKeyword,
                                                PSTR pmszOptionList, DWORD cbSize, PDWORD pcbNeeded) = 0;
  virtual HRESULT STDMETHODCALLTYPE QuerySimulationSupport(HANDLE hPrinter, DWORD dwLevel, PBYTE pCaps,
                                                           DWORD cbSize, PDWORD pcbNeeded) = 0;

 protected:
  ~IPrintCoreUI2() = default;
};
