// Description features with computed defaults.
#include "FeatureText.h"
#include "ComputedFeatures.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "DefaultFolder.h"
#include "DeviceModel.h"
#include "DeviceModelMgr.h"
#include "KzText.h"
#include "PaperInfo.h"
#include "PreConfigInfo.h"
#include "ResourceHandler.h"

namespace Kzpf {

namespace {


// String numbers of the description's default string libraries.
constexpr DWORD kFormFolderString = 26105;
// BuildDefaultFont expects a decimal number in this string, at most 255.
constexpr DWORD kFontCharSetString = 21090;
constexpr DWORD kFontFaceString = 50109;

using featuretext::Equal;

// The one attribute the classes below compute; requests for other names get the base class's
// answer.
bool IsDefaultOption(const char* name) { return Equal(name, kAttrDefaultOption); }

// Gives out a pointer into the caller's string without copying, so the string must outlive the
// answer; the features pass a member for that reason. The size counts the terminating zero:
// "Inches" is answered with 7.
HRESULT AnswerText(const std::string& text, DWORD* type, const BYTE** data, DWORD* size) {
  *type = kAttrTypeString;
  *data = reinterpret_cast<const BYTE*>(text.c_str());
  *size = static_cast<DWORD>(text.size() + 1);
  return S_OK;
}

// The same for a plain text, which has to stay valid after the call, as a literal does.
HRESULT AnswerText(const char* text, DWORD* type, const BYTE** data, DWORD* size) {
  *type = kAttrTypeString;
  *data = reinterpret_cast<const BYTE*>(text);
  *size = static_cast<DWORD>(std::strlen(text) + 1);
  return S_OK;
}

// Whether the feature's current value, read through the manager, is exactly
// `text`; a failed read is a different text.
bool ReadsAs(IDeviceModelMgr* manager, const char* feature, const char* text) {
  if (!manager) return false;
  const char* value = nullptr;
  // Only S_OK counts as a read; another success code is treated like a failure.
  return manager->GetValue(feature, &value) == S_OK && Equal(value, text);
}

// The customisation file's default, then its enforced value, for a keyword.
// Empty values give nothing: an empty option names no option.
std::string CustomizedValue(IDeviceModelMgr* manager, const char* keyword) {
  // Without a manager the lookup runs with a null printer handle.
  CPreConfigInfo info(manager ? manager->GetPrinterHandle() : nullptr, nullptr);
  std::string value;
  if (info.GetDefaultValue(keyword, &value) && !value.empty()) return value;
  // Drops whatever the first lookup left, so that it cannot mix with the second.
  value.clear();
  if (info.GetEnforcedValue(keyword, &value) && !value.empty()) return value;
  return std::string();
}

// A numeric locale value of the user default locale.
std::optional<DWORD> LocaleNumber(LCTYPE type) {
  // With LOCALE_RETURN_NUMBER the function writes a DWORD instead of text, but still counts in
  // WCHARs: 4 bytes are 2 units, both for the buffer size and for the expected result. Any other
  // result gives no number.
  DWORD number = 0;
  if (GetLocaleInfoW(LOCALE_USER_DEFAULT, type | LOCALE_RETURN_NUMBER, reinterpret_cast<LPWSTR>(&number),
                     sizeof(number) / sizeof(WCHAR)) != static_cast<int>(sizeof(number) / sizeof(WCHAR)))
    return std::nullopt;
  return number;
}

// Writes the least significant byte first whatever the processor's order. For example 400, or
// 0x190, becomes 90 01 00 00.
void PutLong(BYTE* out, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(v >> (8 * i));
}

}  // namespace

// ---- CFeature_Units -------------------------------------------------------------

CFeature_Units::~CFeature_Units() = default;

// The text is worked out at the first request and kept in the member, which also keeps the
// returned pointer valid. A later change of the user's locale is not noticed by this object.
HRESULT CFeature_Units::DoGetAttribute(const char* name, DWORD* type, const BYTE** data, DWORD* size) {
  if (!IsDefaultOption(name) || !type || !data || !size) return CFeature_PlugIn::DoGetAttribute(name, type, data, size);
  if (defaultText_.empty()) {
    // Room for one digit and its terminator. Windows answers "0" for metric and "1" for U.S.
    // measure, and a failed call counts as not metric, giving "Inches".
    WCHAR measure[2] = {};
    bool metric = GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_IMEASURE, measure, 2) > 0 && measure[0] == u'0' &&
                  measure[1] == u'\0';
    defaultText_ = metric ? "Millimeter" : "Inches";
  }
  return AnswerText(defaultText_, type, data, size);
}

// ---- CFeature_RegionalPaperSetting / CFeature_SwitchPaperSize --------------------

CFeature_RegionalPaperSetting::~CFeature_RegionalPaperSetting() = default;

// Takes the first source that has a value: the customisation file, then the entry found for the
// region, then a fixed default. The result is kept, so the sources are asked once per object.
HRESULT CFeature_RegionalPaperSetting::DoGetAttribute(const char* name, DWORD* type, const BYTE** data,
                                                      DWORD* size) {
  if (!IsDefaultOption(name) || !type || !data || !size) return CFeature_PlugIn::DoGetAttribute(name, type, data, size);
  if (defaultText_.empty()) {
    defaultText_ = CustomizedValue(manager_, "RegionalPaperSetting");
    if (defaultText_.empty()) {
      const RegionalPaperEntry* entry = FindRegionalPaperEntry();
      // An entry may exist without a paper system, so both are checked before the fixed default is
      // used.
      defaultText_ = entry && entry->paperSystem ? entry->paperSystem : kDefaultPaperSystem;
    }
  }
  return AnswerText(defaultText_, type, data, size);
}

CFeature_SwitchPaperSize::~CFeature_SwitchPaperSize() = default;

// Works like the regional paper setting, with the region's 16K size as the second source.
HRESULT CFeature_SwitchPaperSize::DoGetAttribute(const char* name, DWORD* type, const BYTE** data, DWORD* size) {
  if (!IsDefaultOption(name) || !type || !data || !size) return CFeature_PlugIn::DoGetAttribute(name, type, data, size);
  if (defaultText_.empty()) {
    defaultText_ = CustomizedValue(manager_, "SwitchPaperSize");
    if (defaultText_.empty()) {
      const RegionalPaperEntry* entry = FindRegionalPaperEntry();
      defaultText_ = entry && entry->size16K ? entry->size16K : kDefault16K;
    }
  }
  return AnswerText(defaultText_, type, data, size);
}

// ---- CFeature_TrueTypeFont ------------------------------------------------------

CFeature_TrueTypeFont::~CFeature_TrueTypeFont() = default;

// The default is computed only while "PDLKind" reads as "PCL". That is asked again on every call,
// so a change of it takes effect at once, while the computed text itself is kept.
HRESULT CFeature_TrueTypeFont::DoGetAttribute(const char* name, DWORD* type, const BYTE** data, DWORD* size) {
  bool pcl = ReadsAs(manager_, "PDLKind", "PCL");
  if (!pcl || !IsDefaultOption(name) || !type || !data || !size)
    return CFeature_PlugIn::DoGetAttribute(name, type, data, size);
  if (defaultText_.empty()) {
    // "TTOption" takes its customised value from the "TrueTypeFont" entries.
    defaultText_ = CustomizedValue(manager_, "TrueTypeFont");
    // The regional choice is only reached when the customisation file has neither a default nor an
    // enforced value.
    if (defaultText_.empty()) defaultText_ = GetRegionalTrueTypeDefault();
  }
  return AnswerText(defaultText_, type, data, size);
}

std::string CFeature_TrueTypeFont::GetRegionalTrueTypeDefault() {
  return RegionalTrueTypeOption(keyword_, LocaleNumber(LOCALE_ICOUNTRY));
}

// Works from its arguments alone, so it can be called with any country code. Code 7 gives "Bitmap"
// for "TTOption" and "UseTrueTypeFont" for other keywords; code 1 gives "SubDev" and
// "UseTrueTypeFontReplacePrinterFont". An unknown country is treated like code 1.
const char* CFeature_TrueTypeFont::RegionalTrueTypeOption(const char* keyword, std::optional<DWORD> countryCode) {
  bool download = countryCode && (*countryCode == 7 || *countryCode == 30 || *countryCode == 359);
  if (Equal(keyword, "TTOption")) return download ? "Bitmap" : "SubDev";
  return download ? "UseTrueTypeFont" : "UseTrueTypeFontReplacePrinterFont";
}

// ---- CFeature_AccountingSystem --------------------------------------------------

CFeature_AccountingSystem::~CFeature_AccountingSystem() = default;

// Asks the base class first and then decides whether its text may stand. It stands when the
// feature set cannot be read, or when the set is "KZ" and the accounting tool can be created;
// otherwise the fallback text takes its place.
HRESULT CFeature_AccountingSystem::DoGetAttribute(const char* name, DWORD* type, const BYTE** data, DWORD* size) {
  HRESULT hr = CFeature_PlugIn::DoGetAttribute(name, type, data, size);
  if (!IsDefaultOption(name) || !type || !data || !size || !manager_) return hr;
  const char* featureSet = nullptr;
  if (manager_->GetValue("pfsst_FeatureSet", &featureSet) != S_OK || !featureSet) return hr;
  // The tool is probed only for "KZ", which spares other feature sets the creation of a COM
  // object. The probe is repeated at each request, as its result is not kept.
  if (Equal(featureSet, "KZ") && IsAccountingToolInstalled()) return hr;
  // The description's answer decides the result; only the text is replaced.
  *data = reinterpret_cast<const BYTE*>(fallbackDefault_.c_str());
  *size = static_cast<DWORD>(fallbackDefault_.size() + 1);
  return hr;
}

// Tests for the tool by creating it in the process, so a registration whose object cannot be
// created counts as not installed.
bool CFeature_AccountingSystem::IsAccountingToolInstalled() {
  // S_FALSE, meaning COM was already initialized on this thread, is a success too and needs its
  // own CoUninitialize, so every path after this line reaches that call.
  if (FAILED(CoInitialize(nullptr))) return false;
  IUnknown* tool = nullptr;
  HRESULT hr = CoCreateInstance(kAccountingToolClsid, nullptr, CLSCTX_INPROC_SERVER, kAccountingToolIid,
                                reinterpret_cast<void**>(&tool));
  bool installed = SUCCEEDED(hr) && tool != nullptr;
  // The object has to be released while COM is still initialized.
  if (tool) tool->Release();
  CoUninitialize();
  return installed;
}

// ---- CFeature_FormFolder --------------------------------------------------------

CFeature_FormFolder::~CFeature_FormFolder() = default;

// The folder is a text: its type is given as such.
HRESULT CFeature_FormFolder::DoGetAttribute(const char* name, DWORD* type, const BYTE** data, DWORD* size) {
  if (!IsDefaultOption(name) || !type || !data || !size) return CFeature_PlugIn::DoGetAttribute(name, type, data, size);
  if (defaultText_.empty()) {
    CDeviceDescription_PlugIn* description = manager_ ? manager_->GetDeviceDescription() : nullptr;
    // An empty path is not remembered as a result: the member stays empty and the next request
    // tries again.
    if (description) defaultText_ = WideToUtf8(DefaultFolderPath(description, kFormFolderString).GetPath());
  }
  // No folder is no answer.
  if (defaultText_.empty()) return E_FAIL;
  return AnswerText(defaultText_, type, data, size);
}

// ---- CFeature_LogFont -----------------------------------------------------------

CFeature_LogFont::CFeature_LogFont(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* keyword,
                                   const DxdNodeKey& node, BYTE needOptionUpdate)
    : CFeature_PlugIn(manager, container, keyword, node, needOptionUpdate),
      defaultFont_(new (std::nothrow) BYTE[kLogFontSize]()),
      defaultText_(new (std::nothrow) char[2 * kLogFontSize + 1]()) {
  // The allocations above do not throw; BuildDefaultFont checks them before use. Without a
  // description there is no resource handler either, and the font is then built with its string
  // fields at 0.
  CDeviceDescription_PlugIn* description = manager_ ? manager_->GetDeviceDescription() : nullptr;
  if (description) resources_.reset(new (std::nothrow) CResourceHandler(description->GetSourcePath()));
}

CFeature_LogFont::~CFeature_LogFont() = default;

// Text made only of zeros means "use the default font". The empty text counts as well, a null
// pointer does not: "0000" is true, "0100" is false.
bool CFeature_LogFont::StandsForDefault(const char* text) {
  if (!text) return false;
  for (; *text; ++text)
    if (*text != '0') return false;
  return true;
}

// The same rule for bytes. No bytes at all count as the default, with or without a pointer, while
// a null pointer with a size does not.
bool CFeature_LogFont::StandsForDefault(const BYTE* data, DWORD size) {
  if (!data) return size == 0;
  return std::all_of(data, data + size, [](BYTE b) { return b == 0; });
}

// Builds the font block and its hexadecimal text together, once; the getters and setters below
// call it before using either. The flag is set only at the very end, so a failed attempt is
// repeated at the next call and never leaves a half-built font in use.
bool CFeature_LogFont::BuildDefaultFont() {
  if (defaultBuilt_) return true;
  if (!defaultFont_ || !defaultText_) return false;
  CDeviceDescription_PlugIn* description = manager_ ? manager_->GetDeviceDescription() : nullptr;
  std::u16string charSetText, face;
  // A string that is missing leaves its field 0 (the ANSI character set, no
  // face name), as an unset field of the font would be.
  if (resources_ && description) {
    resources_->LoadDefaultDllString(description, kFontCharSetString, &charSetText);
    resources_->LoadDefaultDllString(description, kFontFaceString, &face);
  }
  DWORD charSet = 0;
  if (!charSetText.empty()) {
    std::string digits = WideToUtf8(charSetText);
    // The character set fills a single byte, so "255" is accepted and "256" fails the whole build
    // instead of being cut to 0.
    if (!ParseDecimalDword(digits.c_str(), &charSet) || charSet > 0xFF) return false;
  }
  // A name of exactly kFaceNameChars would leave no room for the terminating zero, which comes
  // from the cleared block.
  if (face.size() >= kFaceNameChars) return false;

  BYTE* font = defaultFont_.get();
  // Clears the whole block first, so the rest of the face name after its last character is zero.
  std::memset(font, 0, kLogFontSize);
  // The fields are written at the byte offsets of a LOGFONTW: five 4-byte numbers, eight single
  // bytes, then the face name from offset 28.
  PutLong(font + 0, 72);    // lfHeight
  PutLong(font + 4, 0);     // lfWidth
  PutLong(font + 8, 0);     // lfEscapement
  PutLong(font + 12, 0);    // lfOrientation
  PutLong(font + 16, 400);  // lfWeight (normal)
  font[20] = 0;             // lfItalic
  font[21] = 0;             // lfUnderline
  font[22] = 0;             // lfStrikeOut
  font[23] = static_cast<BYTE>(charSet);
  font[24] = 0;  // lfOutPrecision
  font[25] = 0;  // lfClipPrecision
  font[26] = 2;  // lfQuality: proof
  font[27] = 0;  // lfPitchAndFamily
  for (size_t i = 0; i < face.size(); ++i) {  // lfFaceName, little-endian UTF-16
    // Low byte first: the letter A, U+0041, is stored as 41 00.
    font[28 + 2 * i] = static_cast<BYTE>(face[i] & 0xFF);
    font[28 + 2 * i + 1] = static_cast<BYTE>(face[i] >> 8);
  }
  std::string hex = BytesToHex(font, kLogFontSize);
  // The text buffer holds two digits per byte and a terminator, so the length is confirmed before
  // the copy.
  if (hex.size() != 2 * kLogFontSize) return false;
  std::memcpy(defaultText_.get(), hex.c_str(), hex.size() + 1);
  defaultBuilt_ = 1;
  return true;
}

// The font is a block of bytes: its type is given as such.
HRESULT CFeature_LogFont::DoGetAttribute(const char* name, DWORD* type, const BYTE** data, DWORD* size) {
  if (!IsDefaultOption(name) || !type || !data || !size) return CFeature_PlugIn::DoGetAttribute(name, type, data, size);
  // Fails rather than answering with a block that was not completely built.
  if (!BuildDefaultFont()) return E_FAIL;
  *type = kAttrTypeBinary;
  *data = defaultFont_.get();
  *size = valueSize_;
  return S_OK;
}

// Lets the base class read the value and replaces an all-zero one by the default font, so callers
// receive a usable font instead of zeros.
HRESULT CFeature_LogFont::DoGetValue(BYTE* buffer, DWORD* size) {
  if (!size) return E_INVALIDARG;
  // Taken before the base call, which gets the same size variable and may change it. A null buffer
  // has capacity 0.
  DWORD capacity = buffer ? *size : 0;
  HRESULT hr = CFeature_PlugIn::DoGetValue(buffer, size);
  // The smaller of the two sizes keeps the check inside the caller's buffer even if the reported
  // size is larger.
  if (hr != S_OK || !StandsForDefault(buffer, std::min(*size, capacity))) return hr;
  if (!BuildDefaultFont()) return E_FAIL;
  // Zeros may have fitted where the whole font does not. The needed size is reported with the
  // error, so the caller can try again; a null buffer whose base read succeeds ends here too.
  if (capacity < valueSize_) {
    *size = valueSize_;
    return E_OUTOFMEMORY;
  }
  std::memcpy(buffer, defaultFont_.get(), valueSize_);
  *size = valueSize_;
  return S_OK;
}

// Text form of the same replacement. The returned pointer belongs to this object and must not be
// freed or used after it is gone.
HRESULT CFeature_LogFont::DoGetValue(const char** option) {
  HRESULT hr = CFeature_PlugIn::DoGetValue(option);
  if (hr != S_OK || !StandsForDefault(*option)) return hr;
  // The base class has already stored its text in the output, so it is cleared to keep a caller
  // from using zeros along with an error.
  if (!BuildDefaultFont()) {
    *option = nullptr;
    return E_FAIL;
  }
  *option = defaultText_.get();
  return S_OK;
}

// Reads from the given DEVMODE but replaces zeros in the same way; the DEVMODE itself is not
// changed here.
HRESULT CFeature_LogFont::DoGetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char** option) {
  HRESULT hr = CFeature_PlugIn::DoGetValue(devmode, devmodeSize, option);
  if (hr != S_OK || !StandsForDefault(*option)) return hr;
  if (!BuildDefaultFont()) {
    *option = nullptr;
    return E_FAIL;
  }
  *option = defaultText_.get();
  return S_OK;
}

// Zeros are turned into the real font before the base class sees them, so what it is given to set
// is the font itself. Only the first pair is examined; the rest pass through as they came.
HRESULT CFeature_LogFont::DoSetValue(DEVMODEW* devmode, DWORD devmodeSize, BOOL resolveConflicts,
                                     const PRINT_FEATURE_OPTION* pairs, DWORD pairCount, DWORD* pairsWritten,
                                     DWORD* result) {
  if (!pairs || pairCount == 0 || !StandsForDefault(pairs[0].pszOption))
    return CFeature_PlugIn::DoSetValue(devmode, devmodeSize, resolveConflicts, pairs, pairCount, pairsWritten, result);
  if (!BuildDefaultFont()) return E_FAIL;
  // The caller's pairs are constant, so the option is replaced in a copy. The copy is shallow: the
  // other texts still belong to the caller.
  std::vector<PRINT_FEATURE_OPTION> copy(pairs, pairs + pairCount);
  copy[0].pszOption = defaultText_.get();
  return CFeature_PlugIn::DoSetValue(devmode, devmodeSize, resolveConflicts, copy.data(), pairCount, pairsWritten,
                                     result);
}

// The byte form of the same rule. For example, 4 zero bytes become the head of the font, 48 00 00
// 00, which is its height of 72.
HRESULT CFeature_LogFont::DoSetValue(const BYTE* data, DWORD size) {
  // A null pointer is accepted only with size 0, so the checks after this never read through it.
  if (!data && size != 0) return E_INVALIDARG;
  if (!StandsForDefault(data, size)) return CFeature_PlugIn::DoSetValue(data, size);
  if (!BuildDefaultFont()) return E_FAIL;
  // The caller's size, never read past the font: shorter gives its head,
  // longer adds zeros.
  std::vector<BYTE> block(size, 0);
  std::memcpy(block.data(), defaultFont_.get(), std::min(size, valueSize_));
  return CFeature_PlugIn::DoSetValue(block.data(), size);
}

// A null option does not stand for the default and goes to the base class unchanged, as does any
// text with a digit other than 0.
HRESULT CFeature_LogFont::DoSetValue(const char* option, DWORD* result) {
  if (!StandsForDefault(option)) return CFeature_PlugIn::DoSetValue(option, result);
  if (!BuildDefaultFont()) return E_FAIL;
  return CFeature_PlugIn::DoSetValue(defaultText_.get(), result);
}

// ---- CFeature_SpecialPageSummary ------------------------------------------------

CFeature_SpecialPageSummary::CFeature_SpecialPageSummary(IDeviceModelMgr* manager, CDeviceModelContainer* container,
                                                         const char* keyword, const DxdNodeKey& node,
                                                         BYTE needOptionUpdate)
    : CFeature_PlugIn(manager, container, keyword, node, needOptionUpdate) {
  // Finds the size of the summary in the second item of the "*DataType:" entry. If a step fails,
  // or the number is not decimal or is 0, defaultSize_ keeps its initial value.
  CDeviceModel* model = Model(kModelKindPlugIn);
  CDeviceDescription_PlugIn* description = manager_ ? manager_->GetDeviceDescription() : nullptr;
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  if (model && description && model->GetFeatureAttributeOfNode(&node_, "*DataType:", &type, &data, &size) == S_OK &&
      data && (type == kAttrTypeString || type == kAttrTypeBinary)) {
    const char* text = reinterpret_cast<const char*>(data);
    // A text answer is cut at its terminator and, lacking one, at the reported size, so the scan
    // never leaves the data; a binary answer is taken in full.
    std::string entry(text, type == kAttrTypeString ? strnlen(text, size) : size);
    std::vector<std::string> items;
    DWORD count = 0;
    if (description->SplitList(entry.c_str(), &items) && items.size() >= 2 &&
        ParseDecimalDword(items[1].c_str(), &count) && count != 0)
      defaultSize_ = count;
  }
  // The default summary is all zeros. A failed allocation leaves a null pointer, which
  // DoGetAttribute turns into a failure later, as a constructor has no result to return.
  defaultBlock_.reset(new (std::nothrow) BYTE[defaultSize_]());
}

CFeature_SpecialPageSummary::~CFeature_SpecialPageSummary() = default;

// The summary is a block of bytes: its type is given as such.
HRESULT CFeature_SpecialPageSummary::DoGetAttribute(const char* name, DWORD* type, const BYTE** data, DWORD* size) {
  if (!IsDefaultOption(name) || !type || !data || !size) return CFeature_PlugIn::DoGetAttribute(name, type, data, size);
  // A size the process could not allocate has no block to answer.
  if (!defaultBlock_) return E_FAIL;
  *type = kAttrTypeBinary;
  *data = defaultBlock_.get();
  *size = defaultSize_;
  return S_OK;
}

// ---- CFeature_PreviewInColor ----------------------------------------------------

CFeature_PreviewInColor::~CFeature_PreviewInColor() = default;

// Nothing is kept here: both color features are read at each request, so the default follows their
// current values.
HRESULT CFeature_PreviewInColor::DoGetAttribute(const char* name, DWORD* type, const BYTE** data, DWORD* size) {
  if (!IsDefaultOption(name) || !type || !data || !size) return CFeature_PlugIn::DoGetAttribute(name, type, data, size);
  // Either feature alone is enough for "Off". A failed read matches neither text, so without a
  // manager the answer is "On".
  bool mono = ReadsAs(manager_, "ColorSwitch", "Mono") || ReadsAs(manager_, "OutputColor", "Gray");
  return AnswerText(mono ? "Off" : "On", type, data, size);
}

}  // namespace Kzpf
