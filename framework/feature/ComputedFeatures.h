// Description features whose default is computed rather than read from the
// description: from the user's locale, the driver customisation file, the
// description's resource libraries, another feature's value or an outside
// accounting tool. Each answers the attribute "DefaultOption" itself and
// leaves every other attribute, and the values, to CFeature_PlugIn; the
// watermark font ("wmLogfont") also takes an all-zero value as a request for
// the default. The factory makes them by keyword.
//
// A cached default is computed at the first "DefaultOption" request and kept
// for the life of the object; a later change of the locale, the
// customisation file or another feature does not change it. Text defaults
// answer as narrow text (kAttrTypeString, the terminator counted); block
// defaults (the font, the special-pages summary) as kAttrTypeBinary.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <windows.h>

#include "Feature.h"

namespace Kzpf {

class CResourceHandler;

// "Units", "PerfectBindingUnits": "Millimeter" for a metric user locale,
// "Inches" otherwise (a failed locale query included).
class CFeature_Units : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;
  ~CFeature_Units() override;

 protected:
  HRESULT DoGetAttribute(const char* name, DWORD* type, const BYTE** data, DWORD* size) override;

  std::string defaultText_;  // empty until first computed
};

// "RegionalPaperSetting": the customisation file's default, then its
// enforced value, then the paper system of the user's country, then
// "Legal13".
class CFeature_RegionalPaperSetting : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;
  ~CFeature_RegionalPaperSetting() override;

 protected:
  HRESULT DoGetAttribute(const char* name, DWORD* type, const BYTE** data, DWORD* size) override;

  std::string defaultText_;
};

// "SwitchPaperSize": as "RegionalPaperSetting" with the 16K size of the
// user's country, then "Taiwan".
class CFeature_SwitchPaperSize : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;
  ~CFeature_SwitchPaperSize() override;

 protected:
  HRESULT DoGetAttribute(const char* name, DWORD* type, const BYTE** data, DWORD* size) override;

  std::string defaultText_;
};

// "TrueTypeFont" (under Unidrv only), "TTOption". While "PDLKind" reads
// "PCL", the default is the customisation file's default or enforced value
// for "TrueTypeFont", else the regional rule; otherwise the description's.
class CFeature_TrueTypeFont : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;
  ~CFeature_TrueTypeFont() override;

 protected:
  HRESULT DoGetAttribute(const char* name, DWORD* type, const BYTE** data, DWORD* size) override;

 public:
  // The default of the user's country (LOCALE_ICOUNTRY of the user default
  // locale) by the regional rule.
  virtual std::string GetRegionalTrueTypeDefault();

  // The regional rule: countries 7, 30 and 359 download TrueType fonts
  // ("Bitmap" for "TTOption", "UseTrueTypeFont" for "TrueTypeFont"); any
  // other country, or none known, substitutes printer fonts ("SubDev",
  // "UseTrueTypeFontReplacePrinterFont").
  static const char* RegionalTrueTypeOption(const char* keyword, std::optional<DWORD> countryCode);

 protected:
  std::string defaultText_;
};

// "AccountingSystem". The factory sets the text that stands in when no
// accounting tool answers ("Standard"): unless "pfsst_FeatureSet" is "KZ"
// and the tool is installed, "DefaultOption" answers that text.
class CFeature_AccountingSystem : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;
  ~CFeature_AccountingSystem() override;

  void SetFallbackDefault(const std::string& text) { fallbackDefault_ = text; }
  const std::string& FallbackDefault() const { return fallbackDefault_; }

  // Whether the outside accounting tool's in-process COM class can be made.
  // COM is initialised and uninitialised around the probe; the object made
  // is released at once and never used.
  static bool IsAccountingToolInstalled();

 protected:
  HRESULT DoGetAttribute(const char* name, DWORD* type, const BYTE** data, DWORD* size) override;

  std::string fallbackDefault_;
};

// The accounting tool's class and the interface asked for by the probe.
inline constexpr CLSID kAccountingToolClsid = {
    0x96BB824E, 0xDAFC, 0x4321, {0xAF, 0xC5, 0x0E, 0xC8, 0x34, 0xC2, 0x2F, 0xBA}};
inline constexpr IID kAccountingToolIid = {
    0xDE241A1A, 0x38F1, 0x4B41, {0xA6, 0xB9, 0xAA, 0xB0, 0xF9, 0x26, 0xE4, 0x78}};

// "FormFolder": the default folder of the form files (string 26105 below
// the driver's folder in the all-users documents), as UTF-8.
class CFeature_FormFolder : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;
  ~CFeature_FormFolder() override;

 protected:
  HRESULT DoGetAttribute(const char* name, DWORD* type, const BYTE** data, DWORD* size) override;

  std::string defaultText_;
};

// "wmLogfont": the watermark font, a LOGFONTW: binary as its 92 bytes, as
// text as 184 lower-case hex digits (two per byte, in memory order). A value
// that stands for the default (a text of "0"s only, the empty text too, or
// all-zero bytes) is read and written as the default font: height 72,
// weight 400, proof quality, the character set of string 21090 and the face
// of string 50109 of the description's string libraries.
class CFeature_LogFont : public CFeature_PlugIn {
 public:
  static constexpr DWORD kLogFontSize = 92;
  static constexpr DWORD kFaceNameChars = 32;  // with the terminator

  CFeature_LogFont(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* keyword,
                   const DxdNodeKey& node, BYTE needOptionUpdate);
  ~CFeature_LogFont() override;

 protected:
  HRESULT DoGetAttribute(const char* name, DWORD* type, const BYTE** data, DWORD* size) override;
  // A binary read needs a buffer of 92 bytes for the default font:
  // E_OUTOFMEMORY with the needed count otherwise.
  HRESULT DoGetValue(BYTE* buffer, DWORD* size) override;
  HRESULT DoGetValue(const char** option) override;
  HRESULT DoGetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char** option) override;
  // Further pairs are handed on as they are.
  HRESULT DoSetValue(DEVMODEW* devmode, DWORD devmodeSize, BOOL resolveConflicts, const PRINT_FEATURE_OPTION* pairs,
                     DWORD pairCount, DWORD* pairsWritten, DWORD* result) override;
  // An all-zero block writes the default font at the caller's size (cut
  // short, or followed by zeros).
  HRESULT DoSetValue(const BYTE* data, DWORD size) override;
  HRESULT DoSetValue(const char* option, DWORD* result) override;

 public:
  // Builds the default font once. False, and nothing kept, when the face
  // name does not fit the font's 31 characters or the character set is not
  // a number from 0 to 255: a shortened face would name another font.
  bool BuildDefaultFont();

  static bool StandsForDefault(const char* text);
  static bool StandsForDefault(const BYTE* data, DWORD size);

 protected:
  BYTE defaultBuilt_ = 0;
  DWORD valueSize_ = kLogFontSize;
  std::unique_ptr<BYTE[]> defaultFont_;  // kLogFontSize bytes, zeroed at construction
  std::unique_ptr<char[]> defaultText_;  // 2 * kLogFontSize hex digits and a zero; empty at construction
  std::unique_ptr<CResourceHandler> resources_;
};

// "SpecialPagesSummary": a zeroed block as large as the second item of the
// feature's "*DataType:" entry ("BYTE(512)"), 8283 bytes without one.
class CFeature_SpecialPageSummary : public CFeature_PlugIn {
 public:
  static constexpr DWORD kDefaultSummarySize = 8283;

  CFeature_SpecialPageSummary(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* keyword,
                              const DxdNodeKey& node, BYTE needOptionUpdate);
  ~CFeature_SpecialPageSummary() override;

  DWORD DefaultSize() const { return defaultSize_; }

 protected:
  HRESULT DoGetAttribute(const char* name, DWORD* type, const BYTE** data, DWORD* size) override;

  DWORD defaultSize_ = kDefaultSummarySize;
  std::unique_ptr<BYTE[]> defaultBlock_;  // null when it could not be allocated
};

// "wmPreviewInColor": "Off" when "ColorSwitch" reads "Mono" or else
// "OutputColor" reads "Gray"; otherwise "On". Computed at every request.
class CFeature_PreviewInColor : public CFeature_PlugIn {
 public:
  using CFeature_PlugIn::CFeature_PlugIn;
  ~CFeature_PreviewInColor() override;

 protected:
  HRESULT DoGetAttribute(const char* name, DWORD* type, const BYTE** data, DWORD* size) override;
};

}  // namespace Kzpf
