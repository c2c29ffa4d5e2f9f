/*
 * Answers questions about a printer's features, options, device fonts and global attributes from a
 * device description, and passes current values to and from a settings object. Calls by name first
 * find the node, then go on to a variant that takes the node. Plain attribute texts are handed on
 * as the description gives them, while resource strings, display names, bitmap references and the
 * fixed page-size answers are built once and kept in a cache shared by these lookups. Callers get
 * borrowed pointers into the description, the cache, the kept texts or constants, and must not
 * free them.
 */
#include "DeviceModelPlugIn.h"

#include <array>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "KzText.h"

namespace Kzpf {

namespace {

// The keys carry their leading star and closing colon because lookups hand them to the description
// unchanged. MakeAttributeKey builds the same shape from a bare name.
constexpr char kPlugInFeatureKey[] = "*Feature:";
constexpr char kPlugInOptionKey[] = "*Option:";
constexpr char kDeviceFontKey[] = "*DeviceFont:";
constexpr char kNameKey[] = "*Name:";
constexpr char kNameIdKey[] = "*rcNameID:";
// Has a second use as the attribute name of a cache key and as the name that
// GetOptionAttributeOfNode compares against.
constexpr char kRegisterNameIdKey[] = "*rcRegisterNameID:";
// Values that name a string of the default string library.
constexpr char kStringReference[] = "RESDLL.StringRes.";

// The last resort of every display name; a constant, so it outlives any
// model that hands it out.
constexpr char16_t kUnknown[] = u"unknown";
// GetBooleanAttribute hands out the addresses of these two bytes, so they need static storage; a
// local would be gone when the caller reads it.
constexpr BYTE kFalseByte = 0;
constexpr BYTE kTrueByte = 1;

// The fixed custom-page and media values of "PageSize", in micrometres.
constexpr int32_t kA4Width = 210000;
// Micrometres: 210000 by 297000 is 210 mm by 297 mm, the A4 sheet.
constexpr int32_t kA4Height = 297000;
// 1116000 micrometres are 1116 mm, and the width below, 840000, is 840 mm.
constexpr int32_t kMaxMediaHeight = 1116000;
constexpr int32_t kMaxMediaWidth = 840000;

// Fills the three outputs without copying the data, so `d` must stay valid after the caller
// returns. Only `type` may be null; `data` and `size` are written unchecked, which is why the
// public methods test them first.
void Answer(DWORD* type, const BYTE** data, DWORD* size, DWORD t, const BYTE* d, DWORD s) {
  if (type != nullptr) *type = t;
  *data = d;
  *size = s;
}

// Reports success, so a missing name looks to the caller like any other wide string. The size is
// in bytes and counts the terminator: seven letters and the null, two bytes each, make 16.
HRESULT AnswerUnknown(DWORD* type, const BYTE** data, DWORD* size) {
  Answer(type, data, size, kAttrTypeWideString, reinterpret_cast<const BYTE*>(kUnknown), sizeof(kUnknown));
  return S_OK;
}

// A new block holding the bytes of `bytes`.
std::unique_ptr<BYTE[]> NewBlock(const void* bytes, size_t length) {
  // A zero length still gives a non-null block, which matters because Cached takes a null block
  // for a failed load.
  auto block = std::make_unique<BYTE[]>(length);
  if (length != 0) std::memcpy(block.get(), bytes, length);
  return block;
}

// A new block of the wide text with its terminator; `size` its byte count.
std::unique_ptr<BYTE[]> NewWideBlock(const std::u16string& text, DWORD* size) {
  // Sizes are in bytes, not characters: "ab" gives (2 + 1) * 2 = 6. GetAttributeWideText undoes
  // this sum to get the length back.
  const size_t bytes = (text.size() + 1) * sizeof(char16_t);
  *size = static_cast<DWORD>(bytes);
  // c_str() guarantees the terminator that the byte count includes, so the copy ends with it.
  return NewBlock(text.c_str(), bytes);
}

// A new block of the narrow text with its terminator.
std::unique_ptr<BYTE[]> NewTextBlock(const std::string& text, DWORD* size) {
  *size = static_cast<DWORD>(text.size() + 1);
  return NewBlock(text.c_str(), text.size() + 1);
}

// Finds the marker anywhere in the text, not only at its start, and compares case-sensitively.
bool IsStringReference(const char* text) { return std::strstr(text, kStringReference) != nullptr; }

}  // namespace

// The description is needed from the start: the settings are built on it and the resource handler
// on its source path. Later methods use description_ without a null test, so a null one has to be
// refused here, by exception, before either helper is made.
CDeviceModel_PlugIn::CDeviceModel_PlugIn(CDeviceDescription_PlugIn* description, void* privateDevmode, HANDLE printer)
    : description_(description) {
  if (description == nullptr) throw std::invalid_argument("CDeviceModel_PlugIn");
  settings_ = std::make_unique<CPrinterDriverSettings>(description, printer, privateDevmode);
  resources_ = std::make_unique<CResourceHandler>(description->GetSourcePath());
}

// Texts handed out by KeepWideText end here, so callers must not hold them beyond the model's
// life. The settings were built on the description and are therefore dropped before description_
// is cleared.
CDeviceModel_PlugIn::~CDeviceModel_PlugIn() {
  keptTexts_.clear();
  settings_.reset();
  resources_.reset();
  description_ = nullptr;
  // The text cache frees its blocks as it goes.
}

// ---- Lookups --------------------------------------------------------------

HRESULT CDeviceModel_PlugIn::FindFeature(const char* keyword, DxdNodeKey* out) {
  // A null parent node stands for the root of the description, where the features are looked up.
  if (keyword == nullptr) return E_FAIL;
  return description_->FindEntry(nullptr, out, kPlugInFeatureKey, keyword);
}

// Searches only below the given feature node, so the same option keyword can occur under several
// features without a clash.
HRESULT CDeviceModel_PlugIn::FindOption(const DxdNodeKey* feature, const char* option, DxdNodeKey* out) {
  if (option == nullptr) return E_FAIL;
  return description_->FindEntry(feature, out, kPlugInOptionKey, option);
}

// Device fonts are looked up at the root like features, but under their own key, so a font and a
// feature may share a name.
HRESULT CDeviceModel_PlugIn::FindDeviceFont(const char* font, DxdNodeKey* out) {
  if (font == nullptr) return E_FAIL;
  return description_->FindEntry(nullptr, out, kDeviceFontKey, font);
}

// Returns a copy, with an empty string for a null node or a node without text. Callers use the
// result to build cache keys and to pick the special cases for single features.
std::string CDeviceModel_PlugIn::KeywordOf(const DxdNodeKey* feature) {
  if (feature == nullptr) return {};
  const char* text = description_->GetText(feature);
  return text != nullptr ? text : "";
}

// Looks `key` up first and runs `load` only on a miss, then stores the block and answers with a
// pointer into it. The type is stored along with the bytes, so a hit gives the same type as the
// first call. Whatever changes the result has to be part of the key, because a hit never looks at
// the loader.
template <typename Loader>
HRESULT CDeviceModel_PlugIn::Cached(const std::string& key, DWORD* type, const BYTE** data, DWORD* size,
                                    Loader load) {
  DWORD cachedType = 0;
  BYTE* block = nullptr;
  DWORD blockSize = 0;
  if (cache_.Lookup(key.c_str(), &cachedType, &block, &blockSize)) {
    Answer(type, data, size, cachedType, block, blockSize);
    return S_OK;
  }
  DWORD newType = 0;
  std::unique_ptr<BYTE[]> newBlock;
  DWORD newSize = 0;
  // A loader may come back into this method under another key: LoadOptionBitmap reads through
  // ReadAttribute, which caches a resource string under its reference. Nothing from the failed
  // lookup above is used after this call.
  HRESULT hr = load(&newType, &newBlock, &newSize);
  // Failures are not stored, so the next request for the same key runs the loader again.
  if (FAILED(hr)) return hr;
  if (newBlock == nullptr) return E_FAIL;
  // The address is taken before the move, because newBlock is null afterwards. Moving a unique_ptr
  // hands over ownership and leaves the block where it is, so `kept` points at the stored bytes.
  BYTE* kept = newBlock.get();
  cache_.Store(key.c_str(), newType, std::move(newBlock), newSize);
  Answer(type, data, size, newType, kept, newSize);
  return S_OK;
}

// The answer is not put in the cache, so a name that could not be loaded is tried again on the
// next request.
HRESULT CDeviceModel_PlugIn::Unknown(DWORD* type, const BYTE** data, DWORD* size) {
  return AnswerUnknown(type, data, size);
}

// Turns a reference into its text in two steps: the description resolves it to a library and a
// string id, then the resource handler loads that string. `out` is written only on success.
bool CDeviceModel_PlugIn::LoadReferencedString(const std::string& reference, std::u16string* out) {
  std::u16string library;
  DWORD id = 0;
  if (!ResolveResDllReference(reference.c_str(), &library, &id)) return false;
  // An empty library name or id 0 counts as unresolved, even when the resolver reported success.
  if (library.empty() || id == 0) return false;
  std::u16string text;
  if (!resources_->LoadStringFromList(library, id, &text)) return false;
  *out = std::move(text);
  return true;
}

// Tries key1 and, on any failure, key2. For display names that means a string id whose resource
// cannot be loaded still falls back to the plain "*Name:" text. With a null key2 the first error
// goes straight to the caller.
HRESULT CDeviceModel_PlugIn::ReadWideName(const DxdNodeKey* node, const char* key1, const char* key2, DWORD* type,
                                          std::unique_ptr<BYTE[]>* data, DWORD* size) {
  HRESULT hr = ReadWideAttribute(node, key1, type, data, size);
  if (SUCCEEDED(hr) || key2 == nullptr) return hr;
  return ReadWideAttribute(node, key2, type, data, size);
}

// ---- Features, options, lists ---------------------------------------------

HRESULT CDeviceModel_PlugIn::EnumFeatureNodes(std::vector<DxdNodeKey>* nodes) {
  // Yields nodes instead of keywords, for use with the methods that take a node and so need no
  // further search by name.
  if (nodes == nullptr) return E_INVALIDARG;
  return description_->FindChildByKey(nullptr, kPlugInFeatureKey, nodes);
}

HRESULT CDeviceModel_PlugIn::GetFeatureList(const char* const** features, DWORD* count) {
  if (features == nullptr || count == nullptr) return E_INVALIDARG;
  // Whatever the description reports is reduced to E_FAIL here, while GetOptionListOfNode below
  // passes the description's own code on.
  if (FAILED(description_->GetValueList(nullptr, features, count, kPlugInFeatureKey, false))) return E_FAIL;
  return S_OK;
}

HRESULT CDeviceModel_PlugIn::GetOptionListOfNode(const DxdNodeKey* feature, const char* const** options,
                                                 DWORD* count) {
  if (options == nullptr || count == nullptr) return E_FAIL;
  return description_->GetValueList(feature, options, count, kPlugInOptionKey, false);
}

HRESULT CDeviceModel_PlugIn::GetOptionList(const char* feature, const char* const** options, DWORD* count) {
  DxdNodeKey node;
  // FindFeature also refuses a null keyword, so no separate test is needed here.
  if (FAILED(FindFeature(feature, &node))) return E_FAIL;
  return GetOptionListOfNode(&node, options, count);
}

HRESULT CDeviceModel_PlugIn::GetDeviceFontList(const char* const** fonts, DWORD* count) {
  if (fonts == nullptr || count == nullptr) return E_INVALIDARG;
  if (FAILED(description_->GetValueList(nullptr, fonts, count, kDeviceFontKey, false))) return E_FAIL;
  return S_OK;
}

// ---- Values ---------------------------------------------------------------

HRESULT CDeviceModel_PlugIn::GetBinaryValue(const char* feature, BYTE* buffer, DWORD* size) {
  return settings_->GetBinaryValue(feature, buffer, size);
}

HRESULT CDeviceModel_PlugIn::GetValue(const char* feature, const char** value) {
  // The null devmode of size 0 tells the settings that the caller supplied none;
  // GetValueFromDevmode makes the same call with the caller's block.
  return settings_->GetValue(nullptr, 0, feature, value);
}

HRESULT CDeviceModel_PlugIn::GetValueFromDevmode(const DEVMODEW* devmode, DWORD devmodeSize, const char* feature,
                                                 const char** value) {
  return settings_->GetValue(devmode, devmodeSize, feature, value);
}

HRESULT CDeviceModel_PlugIn::SetBinaryValue(const char* feature, const BYTE* data, DWORD size) {
  return settings_->SetBinaryValue(feature, data, size);
}

HRESULT CDeviceModel_PlugIn::SetValue(const PRINT_FEATURE_OPTION* pair, DWORD* result) {
  // Shares the checks and the result handling of SetValueInDevmode, with no devmode supplied.
  return SetValueInDevmode(nullptr, 0, pair, result);
}

HRESULT CDeviceModel_PlugIn::SetValueInDevmode(DEVMODEW* devmode, DWORD devmodeSize, const PRINT_FEATURE_OPTION* pair,
                                               DWORD* result) {
  // The pair and both of its strings must be present; a missing one is refused before the settings
  // are touched.
  if (pair == nullptr || pair->pszFeature == nullptr || pair->pszOption == nullptr) return E_INVALIDARG;
  HRESULT hr = settings_->SetValue(devmode, devmodeSize, pair->pszFeature, pair->pszOption);
  // `result` is optional and is set to 0 only on success. After a failure it keeps what the caller
  // had in it, so the HRESULT has to be checked first.
  if (SUCCEEDED(hr) && result != nullptr) *result = 0;
  return hr;
}

// Stores one pair per call, always the first. The conflict test runs before the empty-list test,
// so a resolving request with no pairs gives E_FAIL and a plain one gives E_INVALIDARG.
HRESULT CDeviceModel_PlugIn::SetValues(DEVMODEW* devmode, DWORD devmodeSize, BOOL resolveConflicts,
                                       const PRINT_FEATURE_OPTION* pairs, DWORD pairCount, DWORD* written,
                                       DWORD* result) {
  // The model resolves no conflicts: it takes a resolving request only for
  // a single pair.
  if (resolveConflicts && pairCount != 1) return E_FAIL;
  // Without a pair there is nothing to store; the first pair is never read
  // from an empty list.
  if (pairs == nullptr || pairCount == 0) return E_INVALIDARG;
  HRESULT hr = SetValueInDevmode(devmode, devmodeSize, &pairs[0], nullptr);
  if (FAILED(hr)) return hr;
  // Tells the caller how far the call got: with three pairs and no conflict resolution, pairs[0]
  // is stored and `written` becomes 1.
  if (written != nullptr) *written = 1;
  if (result != nullptr) *result = 0;
  return hr;
}

bool CDeviceModel_PlugIn::SaveSettings(HANDLE printer, DWORD kind) { return settings_->SaveSettings(printer, kind); }

void CDeviceModel_PlugIn::LoadSettings(HANDLE printer, DWORD kind) { settings_->LoadSettings(printer, kind); }

void CDeviceModel_PlugIn::SetPrivateDevmode(void* privateDevmode) { settings_->AttachPrivateDevmode(privateDevmode); }

DWORD CDeviceModel_PlugIn::GetStorageState(DWORD index, const char* feature) {
  // Valid indexes run from 0 to kStorageCount - 1. Anything beyond is reported as not kept, so the
  // settings never see an index out of range.
  if (index >= CPrinterDriverSettings::kStorageCount) return kStorageStateNotKept;
  return settings_->GetFeatureState(index, feature);
}

// ---- Reading attribute values ---------------------------------------------

HRESULT CDeviceModel_PlugIn::ReadAttribute(const DxdNodeKey* node, const char* key, DWORD* type, const BYTE** data,
                                           DWORD* size) {
  // `type` may be null here, as Answer and Cached both allow it. A null `node` reads from the root
  // of the description.
  if (key == nullptr || data == nullptr || size == nullptr) return E_FAIL;
  if (*key == '\0') return E_INVALIDARG;
  const char* text = nullptr;
  DWORD length = 0;
  HRESULT hr = description_->GetValue(node, &text, &length, key, 0);
  if (FAILED(hr)) return hr;
  if (text == nullptr) return E_FAIL;
  // An ordinary value is handed on without a copy and without the cache: pointer and length are
  // those the description gave.
  if (!IsStringReference(text)) {
    Answer(type, data, size, kAttrTypeString, reinterpret_cast<const BYTE*>(text), length);
    return S_OK;
  }
  // A resource string: loaded once, then served from the cache under the
  // reference as the description holds it.
  const std::string reference = text;
  // The loader captures its surroundings by reference, which works because Cached calls it before
  // returning and does not keep it. The wide resource text is stored as UTF-8, so the caller gets
  // the narrow string type in both cases.
  return Cached(reference, type, data, size, [&](DWORD* t, std::unique_ptr<BYTE[]>* d, DWORD* s) -> HRESULT {
    std::u16string loaded;
    if (!LoadReferencedString(reference, &loaded)) return E_FAIL;
    *t = kAttrTypeString;
    *d = NewTextBlock(WideToUtf8(loaded), s);
    return S_OK;
  });
}

// The wide counterpart of ReadAttribute. It gives the caller a new block to own instead of a
// borrowed pointer, and it does not use the cache itself; callers that want the result kept wrap
// it in Cached.
HRESULT CDeviceModel_PlugIn::ReadWideAttribute(const DxdNodeKey* node, const char* key, DWORD* type,
                                               std::unique_ptr<BYTE[]>* data, DWORD* size) {
  if (key == nullptr || data == nullptr || size == nullptr) return E_FAIL;
  if (*key == '\0') return E_INVALIDARG;
  const char* text = nullptr;
  DWORD length = 0;
  HRESULT hr = description_->GetValue(node, &text, &length, key, 0);
  if (FAILED(hr)) return hr;
  if (text == nullptr) return E_FAIL;
  std::u16string wide;
  if (IsStringReference(text)) {
    // A reference that cannot be loaded is an error and its raw text is not shown. This lets
    // ReadWideName go on to its second key.
    if (!LoadReferencedString(text, &wide)) return E_FAIL;
  } else {
    // A value without the marker is taken literally, whichever key it came from.
    wide = Utf8ToWide(text);
  }
  if (type != nullptr) *type = kAttrTypeWideString;
  *data = NewWideBlock(wide, size);
  return S_OK;
}

bool CDeviceModel_PlugIn::ResolveResDllReference(const char* text, std::u16string* library, DWORD* id) {
  if (text == nullptr) return false;
  // The qualifier is needed: inside the class the bare name finds this member, which hides the
  // namespace function of the same name.
  return Kzpf::ResolveResDllReference(description_, text, library, id);
}

HRESULT CDeviceModel_PlugIn::GetRootAttributeText(const char* key, const char** text) {
  return GetAttributeText(nullptr, key, text);
}

HRESULT CDeviceModel_PlugIn::GetAttributeWideText(const DxdNodeKey* node, const char* key, std::u16string* text) {
  if (text == nullptr) return E_FAIL;
  std::unique_ptr<BYTE[]> block;
  DWORD size = 0;
  HRESULT hr = ReadWideAttribute(node, key, nullptr, &block, &size);
  if (FAILED(hr)) return hr;
  // The byte count includes the terminator, so 6 bytes give 6 / 2 - 1 = 2 characters. The text is
  // copied because the block is freed on return.
  text->assign(reinterpret_cast<const char16_t*>(block.get()), size / sizeof(char16_t) - 1);
  return S_OK;
}

// The returned text belongs to the description or, for a resource string, to the cache, and must
// not be freed. `text` is left alone on failure.
HRESULT CDeviceModel_PlugIn::GetAttributeText(const DxdNodeKey* node, const char* key, const char** text) {
  if (text == nullptr) return E_FAIL;
  const BYTE* data = nullptr;
  DWORD size = 0;
  HRESULT hr = ReadAttribute(node, key, nullptr, &data, &size);
  if (FAILED(hr)) return hr;
  *text = reinterpret_cast<const char*>(data);
  return S_OK;
}

HRESULT CDeviceModel_PlugIn::GetOptionAttributeWideText(const char* feature, const char* option, const char* key,
                                                        std::u16string* text) {
  DxdNodeKey featureNode, optionNode;
  // A feature that is not found gives E_FAIL, whereas a failed option lookup returns the
  // description's own code.
  if (FAILED(FindFeature(feature, &featureNode))) return E_FAIL;
  HRESULT hr = FindOption(&featureNode, option, &optionNode);
  if (FAILED(hr)) return hr;
  return GetAttributeWideText(&optionNode, key, text);
}

HRESULT CDeviceModel_PlugIn::GetOptionAttributeTextOfNode(const DxdNodeKey* feature, const char* option,
                                                          const char* key, const char** text) {
  DxdNodeKey optionNode;
  HRESULT hr = FindOption(feature, option, &optionNode);
  if (FAILED(hr)) return hr;
  return GetAttributeText(&optionNode, key, text);
}

HRESULT CDeviceModel_PlugIn::GetOptionAttributeText(const char* feature, const char* option, const char* key,
                                                    const char** text) {
  DxdNodeKey featureNode;
  if (FAILED(FindFeature(feature, &featureNode))) return E_FAIL;
  return GetOptionAttributeTextOfNode(&featureNode, option, key, text);
}

HRESULT CDeviceModel_PlugIn::GetBooleanAttribute(const DxdNodeKey* node, const char* key, DWORD* type,
                                                 const BYTE** data, DWORD* size) {
  if (data == nullptr || size == nullptr) return E_FAIL;
  const char* text = nullptr;
  HRESULT hr = GetAttributeText(node, key, &text);
  if (FAILED(hr)) return hr;
  // Only the two spellings of the description format mean false.
  const bool isFalse = std::strcmp(text, "FALSE") == 0 || std::strcmp(text, "False") == 0;
  // Points at a constant byte instead of the text, so the size is 1 however the value was spelled.
  Answer(type, data, size, kAttrTypeBoolean, isFalse ? &kFalseByte : &kTrueByte, 1);
  return S_OK;
}

HRESULT CDeviceModel_PlugIn::GetBinaryTextAttribute(const DxdNodeKey* node, const char* key, DWORD* type,
                                                    const BYTE** data, DWORD* size) {
  if (data == nullptr || size == nullptr) return E_FAIL;
  const BYTE* text = nullptr;
  DWORD length = 0;
  HRESULT hr = ReadAttribute(node, key, nullptr, &text, &length);
  if (FAILED(hr)) return hr;
  // Binary data goes out one byte shorter than the text; for a loaded resource string this removes
  // the terminator that NewTextBlock counted. The test keeps a length of 0 from wrapping round to
  // the largest DWORD.
  Answer(type, data, size, kAttrTypeBinary, text, length > 0 ? length - 1 : 0);
  return S_OK;
}

// ---- Display names and other worked-out blocks ----------------------------

HRESULT CDeviceModel_PlugIn::GetFeatureDisplayName(const DxdNodeKey* feature, const char* keyword, DWORD* type,
                                                   const BYTE** data, DWORD* size) {
  if (data == nullptr || size == nullptr) return E_FAIL;
  HRESULT hr = Cached(MakeCacheKey(keyword, nullptr, "DisplayName"), type, data, size,
                      [&](DWORD* t, std::unique_ptr<BYTE[]>* d, DWORD* s) {
                        return LoadFeatureDisplayName(feature, t, d, s);
                      });
  // Once the output pointers are accepted, the caller gets a name in any case: a failed load is
  // answered with the constant text and S_OK.
  if (FAILED(hr)) return Unknown(type, data, size);
  return hr;
}

// Works down three sources: the cached or newly loaded name, then the option text itself for
// integer features, then the constant text. An option that is not listed under the feature fails
// the first step and can still be answered by the second.
HRESULT CDeviceModel_PlugIn::GetOptionDisplayName(const DxdNodeKey* feature, const char* keyword, const char* option,
                                                  DWORD* type, const BYTE** data, DWORD* size) {
  if (data == nullptr || size == nullptr || option == nullptr) return E_FAIL;
  HRESULT hr = Cached(MakeCacheKey(keyword, option, "DisplayName"), type, data, size,
                      [&](DWORD* t, std::unique_ptr<BYTE[]>* d, DWORD* s) -> HRESULT {
                        DxdNodeKey optionNode;
                        HRESULT found = FindOption(feature, option, &optionNode);
                        if (FAILED(found)) return found;
                        return LoadOptionDisplayName(&optionNode, t, d, s);
                      });
  if (SUCCEEDED(hr)) return hr;
  // A number that an integer feature takes is its own name.
  const char* inputType = nullptr;
  // For example, option "42" of an integer feature without a name entry is shown as the wide text
  // "42", with a size of (2 + 1) * 2 = 6 bytes.
  if (SUCCEEDED(GetAttributeText(feature, "*InputType:", &inputType)) && std::strcmp(inputType, "Integer") == 0) {
    // The converted text needs a lasting home because only its pointer is handed out; a local
    // string would be gone on return.
    const WCHAR* kept = KeepWideText(option);
    Answer(type, data, size, kAttrTypeWideString, reinterpret_cast<const BYTE*>(kept),
           static_cast<DWORD>((std::char_traits<char16_t>::length(kept) + 1) * sizeof(char16_t)));
    return S_OK;
  }
  return Unknown(type, data, size);
}

HRESULT CDeviceModel_PlugIn::GetOptionRegisterName(const DxdNodeKey* feature, const char* keyword,
                                                   const char* option, DWORD* type, const BYTE** data, DWORD* size) {
  if (data == nullptr || size == nullptr || option == nullptr) return E_FAIL;
  // Uses the key text as the third part, so the register name and the display name of one option
  // are cached side by side.
  HRESULT hr = Cached(MakeCacheKey(keyword, option, kRegisterNameIdKey), type, data, size,
                      [&](DWORD* t, std::unique_ptr<BYTE[]>* d, DWORD* s) -> HRESULT {
                        DxdNodeKey optionNode;
                        HRESULT found = FindOption(feature, option, &optionNode);
                        if (FAILED(found)) return found;
                        return LoadOptionRegisterName(&optionNode, t, d, s);
                      });
  if (FAILED(hr)) return Unknown(type, data, size);
  return hr;
}

HRESULT CDeviceModel_PlugIn::GetFeatureDefaultOption(const DxdNodeKey* feature, DWORD* type, const BYTE** data,
                                                     DWORD* size) {
  if (data == nullptr || size == nullptr) return E_FAIL;
  // An explicit default wins. If it is absent or cannot be read, the feature's first option stands
  // in for it, and a feature without options returns an error.
  if (SUCCEEDED(ReadAttribute(feature, "*DefaultOption:", type, data, size))) return S_OK;
  const char* first = nullptr;
  DWORD length = 0;
  HRESULT hr = description_->GetValue(feature, &first, &length, kPlugInOptionKey, 0);
  if (FAILED(hr)) return hr;
  if (first == nullptr) return E_FAIL;
  Answer(type, data, size, kAttrTypeString, reinterpret_cast<const BYTE*>(first), length);
  return S_OK;
}

namespace {

// The loader of a fixed answer of "PageSize": 32-bit values (a rectangle, a
// size or one length) in a new block, as the rectangle and size answers carry
// them.
template <size_t N>
auto FixedValues(DWORD attributeType, std::array<int32_t, N> values) {
  // The values are captured by copy because the returned loader outlives this function's
  // parameters. Each value takes 4 bytes, so a rectangle gives 16, a size 8 and a single length 4.
  return [attributeType, values](DWORD* t, std::unique_ptr<BYTE[]>* d, DWORD* s) {
    *t = attributeType;
    *s = static_cast<DWORD>(sizeof(values));
    *d = NewBlock(values.data(), sizeof(values));
    return S_OK;
  };
}

}  // namespace

HRESULT CDeviceModel_PlugIn::GetCustomPageImageableArea(const char* option, DWORD* type, const BYTE** data,
                                                        DWORD* size) {
  if (data == nullptr || size == nullptr) return E_FAIL;
  // The count 4 is spelled out because a template cannot deduce an array's length from a braced
  // list. The option is part of the key, here and in the similar methods below.
  return Cached(MakeCacheKey("PageSize", option, "ImageableArea"), type, data, size,
                FixedValues<4>(kAttrTypeRect, {0, 0, kA4Width, kA4Height}));
}

HRESULT CDeviceModel_PlugIn::GetCustomPagePaperDimension(const char* option, DWORD* type, const BYTE** data,
                                                         DWORD* size) {
  if (data == nullptr || size == nullptr) return E_FAIL;
  // Only width and height, 210000 and 297000, in a block of 8 bytes.
  return Cached(MakeCacheKey("PageSize", option, "PaperDimension"), type, data, size,
                FixedValues<2>(kAttrTypeSize, {kA4Width, kA4Height}));
}

HRESULT CDeviceModel_PlugIn::GetHWMargins(const char* option, DWORD* type, const BYTE** data, DWORD* size) {
  if (data == nullptr || size == nullptr) return E_FAIL;
  return Cached(MakeCacheKey("PageSize", option, "HWMargins"), type, data, size,
                FixedValues<4>(kAttrTypeRect, {0, 0, kA4Width, kA4Height}));
}

HRESULT CDeviceModel_PlugIn::GetMaxMediaHeight(const char* option, DWORD* type, const BYTE** data, DWORD* size) {
  if (data == nullptr || size == nullptr) return E_FAIL;
  return Cached(MakeCacheKey("PageSize", option, "MaxMediaHeight"), type, data, size,
                FixedValues<1>(kAttrTypeDword, {kMaxMediaHeight}));
}

HRESULT CDeviceModel_PlugIn::GetMaxMediaWidth(const char* option, DWORD* type, const BYTE** data, DWORD* size) {
  if (data == nullptr || size == nullptr) return E_FAIL;
  return Cached(MakeCacheKey("PageSize", option, "MaxMediaWidth"), type, data, size,
                FixedValues<1>(kAttrTypeDword, {kMaxMediaWidth}));
}

HRESULT CDeviceModel_PlugIn::GetFeatureBitmap(const DxdNodeKey* feature, const char* keyword, const char* attribute,
                                              DWORD* type, const BYTE** data, DWORD* size) {
  if (data == nullptr || size == nullptr || attribute == nullptr) return E_FAIL;
  return Cached(MakeCacheKey(keyword, nullptr, attribute), type, data, size,
                [&](DWORD* t, std::unique_ptr<BYTE[]>* d, DWORD* s) {
                  return LoadFeatureBitmap(feature, attribute, t, d, s);
                });
}

HRESULT CDeviceModel_PlugIn::GetOptionBitmap(const DxdNodeKey* feature, const char* keyword, const char* option,
                                             const char* attribute, DWORD* type, const BYTE** data, DWORD* size) {
  if (data == nullptr || size == nullptr || attribute == nullptr || option == nullptr) return E_FAIL;
  // The option is searched for only on a cache miss, inside the loader; a hit skips both the
  // search and the parsing of the reference.
  return Cached(MakeCacheKey(keyword, option, attribute), type, data, size,
                [&](DWORD* t, std::unique_ptr<BYTE[]>* d, DWORD* s) -> HRESULT {
                  DxdNodeKey optionNode;
                  HRESULT found = FindOption(feature, option, &optionNode);
                  if (FAILED(found)) return found;
                  return LoadOptionBitmap(&optionNode, attribute, t, d, s);
                });
}

HRESULT CDeviceModel_PlugIn::LoadFeatureDisplayName(const DxdNodeKey* feature, DWORD* type,
                                                    std::unique_ptr<BYTE[]>* data, DWORD* size) {
  return ReadWideName(feature, kNameIdKey, kNameKey, type, data, size);
}

HRESULT CDeviceModel_PlugIn::LoadOptionDisplayName(const DxdNodeKey* option, DWORD* type,
                                                   std::unique_ptr<BYTE[]>* data, DWORD* size) {
  return ReadWideName(option, kNameIdKey, kNameKey, type, data, size);
}

HRESULT CDeviceModel_PlugIn::LoadOptionRegisterName(const DxdNodeKey* option, DWORD* type,
                                                    std::unique_ptr<BYTE[]>* data, DWORD* size) {
  // There is no second key, so an option without a register name fails here and
  // GetOptionRegisterName supplies the constant text.
  return ReadWideName(option, kRegisterNameIdKey, nullptr, type, data, size);
}

HRESULT CDeviceModel_PlugIn::LoadDeviceFontDisplayName(const DxdNodeKey* font, DWORD* type,
                                                       std::unique_ptr<BYTE[]>* data, DWORD* size) {
  return ReadWideName(font, kNameIdKey, kNameKey, type, data, size);
}

HRESULT CDeviceModel_PlugIn::LoadFeatureBitmap(const DxdNodeKey* feature, const char* attribute, DWORD* type,
                                               std::unique_ptr<BYTE[]>* data, DWORD* size) {
  // The loader only reads an attribute of the node it is given, so a feature node serves as well
  // as an option node.
  return LoadOptionBitmap(feature, attribute, type, data, size);
}

// Produces a text of the form "library=id", not image data. The attribute names a feature and an
// option whose "*Name:" is the library, so two further lookups are needed before the answer can be
// put together.
HRESULT CDeviceModel_PlugIn::LoadOptionBitmap(const DxdNodeKey* option, const char* attribute, DWORD* type,
                                              std::unique_ptr<BYTE[]>* data, DWORD* size) {
  if (data == nullptr || size == nullptr) return E_FAIL;
  const char* reference = nullptr;
  HRESULT hr = GetAttributeText(option, attribute, &reference);
  if (FAILED(hr)) return hr;
  // "<feature>.<option>.<id>": the library is the "*Name:" of that option.
  const std::string text = reference;
  // With "Res.Lib.123" the dots are at 3 and 7: the feature is "Res", the option is the 7 - 3 - 1
  // = 3 characters "Lib", and the id is "123". If that option's name is "icons.dll", the answer is
  // "icons.dll=123", 14 bytes with the terminator. Later dots stay in the id, so the first two
  // names cannot contain one.
  const size_t first = text.find('.');
  if (first == std::string::npos) return E_FAIL;
  const size_t second = text.find('.', first + 1);
  if (second == std::string::npos) return E_FAIL;
  const std::string featureName = text.substr(0, first);
  const std::string optionName = text.substr(first + 1, second - first - 1);
  DxdNodeKey libraryFeature, libraryOption;
  if (FAILED(FindFeature(featureName.c_str(), &libraryFeature))) return E_FAIL;
  if (FAILED(FindOption(&libraryFeature, optionName.c_str(), &libraryOption))) return E_FAIL;
  const char* library = nullptr;
  DWORD length = 0;
  // Read straight from the description, so the library name is used as written and is not resolved
  // as a string reference.
  if (FAILED(description_->GetValue(&libraryOption, &library, &length, kNameKey, 0)) || library == nullptr) {
    return E_FAIL;
  }
  if (type != nullptr) *type = kAttrTypeString;
  *data = NewTextBlock(std::string(library) + "=" + text.substr(second + 1), size);
  return S_OK;
}

// ---- Attributes by feature, option, root and device font ------------------

HRESULT CDeviceModel_PlugIn::GetFeatureAttributeOfNode(const DxdNodeKey* feature, const char* attribute, DWORD* type,
                                                       const BYTE** data, DWORD* size) {
  if (attribute == nullptr || data == nullptr || size == nullptr) return E_FAIL;
  if (std::strcmp(attribute, "DisplayName") == 0) {
    // The keyword comes from the node itself, so the cache key and the node that is read always
    // agree.
    const std::string keyword = KeywordOf(feature);
    return GetFeatureDisplayName(feature, keyword.c_str(), type, data, size);
  }
  if (std::strcmp(attribute, "DefaultOption") == 0) return GetFeatureDefaultOption(feature, type, data, size);
  if (std::strcmp(attribute, "*Bitmap:") == 0 || std::strcmp(attribute, "*Bitmap2:") == 0) {
    const std::string keyword = KeywordOf(feature);
    return GetFeatureBitmap(feature, keyword.c_str(), attribute, type, data, size);
  }
  return ReadAttribute(feature, attribute, type, data, size);
}

HRESULT CDeviceModel_PlugIn::GetFeatureAttribute(const char* feature, const char* attribute, DWORD* type,
                                                 const BYTE** data, DWORD* size) {
  DxdNodeKey node;
  if (FAILED(FindFeature(feature, &node))) return E_FAIL;
  return GetFeatureAttributeOfNode(&node, attribute, type, data, size);
}

// Four attributes of a watermark entry are answered as wide text and cached by feature, option and
// attribute; the others come back as narrow text. "*Bitmap:" gives the entry's own text here, not
// the "library=id" form that other options get.
HRESULT CDeviceModel_PlugIn::GetWatermarkListAttribute(const char* feature, const DxdNodeKey* option,
                                                       const char* optionName, const char* attribute, DWORD* type,
                                                       const BYTE** data, DWORD* size) {
  if (option == nullptr || attribute == nullptr || data == nullptr || size == nullptr) return E_FAIL;
  for (const char* wide : {"*Name:", "*Text:", "*Bitmap:", "*FontFaceName:"}) {
    if (std::strcmp(attribute, wide) != 0) continue;
    return Cached(MakeCacheKey(feature, optionName, attribute), type, data, size,
                  [&](DWORD* t, std::unique_ptr<BYTE[]>* d, DWORD* s) {
                    return ReadWideAttribute(option, attribute, t, d, s);
                  });
  }
  return ReadAttribute(option, attribute, type, data, size);
}

HRESULT CDeviceModel_PlugIn::GetOptionAttributeOfNode(const DxdNodeKey* feature, const char* option,
                                                      const char* attribute, DWORD* type, const BYTE** data,
                                                      DWORD* size) {
  // Stricter than the feature variant: `type` must be given as well, even though the helpers below
  // would accept null.
  if (feature == nullptr || option == nullptr || attribute == nullptr || type == nullptr || data == nullptr ||
      size == nullptr) {
    return E_FAIL;
  }
  const std::string keyword = KeywordOf(feature);
  if (keyword == "WaterMarkDefaultList") {
    DxdNodeKey optionNode;
    HRESULT hr = FindOption(feature, option, &optionNode);
    if (FAILED(hr)) return hr;
    return GetWatermarkListAttribute(keyword.c_str(), &optionNode, option, attribute, type, data, size);
  }
  if (std::strcmp(attribute, "DisplayName") == 0) {
    return GetOptionDisplayName(feature, keyword.c_str(), option, type, data, size);
  }
  if (keyword == "PageSize") {
    // Fixed answers of the page-size feature; the description's own values
    // of these attributes are not used.
    if (std::strcmp(option, "CustomPageSize") == 0) {
      // The fixed answers are given without looking for the option in the description. Attributes
      // not matched in this branch fall through to the ordinary read at the end, as do the bitmap
      // and register-name keys of "PageSize".
      if (std::strcmp(attribute, "ImageableArea") == 0) return GetCustomPageImageableArea(option, type, data, size);
      if (std::strcmp(attribute, "PaperDimension") == 0) {
        return GetCustomPagePaperDimension(option, type, data, size);
      }
    } else {
      // These three are fixed only for the other page sizes; asked of "CustomPageSize" they are
      // read from the description.
      if (std::strcmp(attribute, "HWMargins") == 0) return GetHWMargins(option, type, data, size);
      if (std::strcmp(attribute, "MaxMediaHeight") == 0) return GetMaxMediaHeight(option, type, data, size);
      if (std::strcmp(attribute, "MaxMediaWidth") == 0) return GetMaxMediaWidth(option, type, data, size);
    }
  } else {
    if (std::strcmp(attribute, "*Bitmap:") == 0 || std::strcmp(attribute, "*Bitmap2:") == 0 ||
        std::strcmp(attribute, "*Icon:") == 0) {
      return GetOptionBitmap(feature, keyword.c_str(), option, attribute, type, data, size);
    }
    if (std::strcmp(attribute, kRegisterNameIdKey) == 0) {
      return GetOptionRegisterName(feature, keyword.c_str(), option, type, data, size);
    }
  }
  // The common path for what no case above has answered: here the option must exist, and its
  // attribute is read under the key as given.
  DxdNodeKey optionNode;
  HRESULT hr = FindOption(feature, option, &optionNode);
  if (FAILED(hr)) return hr;
  return ReadAttribute(&optionNode, attribute, type, data, size);
}

HRESULT CDeviceModel_PlugIn::GetOptionAttribute(const char* feature, const char* option, const char* attribute,
                                                DWORD* type, const BYTE** data, DWORD* size) {
  DxdNodeKey node;
  if (option == nullptr || FAILED(FindFeature(feature, &node))) return E_FAIL;
  return GetOptionAttributeOfNode(&node, option, attribute, type, data, size);
}

HRESULT CDeviceModel_PlugIn::GetGlobalAttribute(const char* attribute, DWORD* type, const BYTE** data, DWORD* size) {
  if (attribute == nullptr || type == nullptr || data == nullptr || size == nullptr) return E_FAIL;
  // These two names come bare and are turned into keys, "ColorDevice" into "*ColorDevice:". Other
  // attributes are used as given, so the caller writes them as full keys.
  if (std::strcmp(attribute, "ColorDevice") == 0) {
    return GetBooleanAttribute(nullptr, MakeAttributeKey(attribute).c_str(), type, data, size);
  }
  if (std::strcmp(attribute, "Product") == 0) {
    return GetBinaryTextAttribute(nullptr, MakeAttributeKey(attribute).c_str(), type, data, size);
  }
  // The null node makes this a read from the root.
  return ReadAttribute(nullptr, attribute, type, data, size);
}

HRESULT CDeviceModel_PlugIn::GetDeviceFontAttribute(const char* font, const char* attribute, DWORD* type,
                                                    const BYTE** data, DWORD* size) {
  if (attribute == nullptr || data == nullptr || size == nullptr) return E_FAIL;
  DxdNodeKey node;
  // The font is looked up before the attribute is examined, so an unknown font is an error even
  // for "DisplayName"; the constant text covers only a known font without a usable name.
  HRESULT hr = FindDeviceFont(font, &node);
  if (FAILED(hr)) return hr;
  if (std::strcmp(attribute, "DisplayName") == 0) {
    // Fonts and features share the cache: a font's key is marked as one, so
    // that a feature of the same name keeps its own display name.
    hr = Cached(kDeviceFontKey + MakeCacheKey(font, nullptr, "DisplayName"), type, data, size,
                [&](DWORD* t, std::unique_ptr<BYTE[]>* d, DWORD* s) {
                  return LoadDeviceFontDisplayName(&node, t, d, s);
                });
    if (FAILED(hr)) return Unknown(type, data, size);
    return hr;
  }
  return ReadAttribute(&node, attribute, type, data, size);
}

HRESULT CDeviceModel_PlugIn::GetDeviceFontWideAttribute(const char* font, const char* attribute,
                                                        std::u16string* text) {
  DxdNodeKey node;
  HRESULT hr = FindDeviceFont(font, &node);
  if (FAILED(hr)) return hr;
  return GetAttributeWideText(&node, attribute, text);
}

// ---- Attribute nodes ------------------------------------------------------

HRESULT CDeviceModel_PlugIn::AttachAttributeNode(const DxdNodeKey* node, const char* key, CDDAttribute* out) {
  if (key == nullptr) return E_FAIL;
  if (*key == '\0' || out == nullptr) return E_INVALIDARG;
  DxdNodeKey child;
  HRESULT hr = description_->FindChild(node, &child, key, 0);
  if (FAILED(hr)) return hr;
  out->Attach(description_, &child);
  return S_OK;
}

HRESULT CDeviceModel_PlugIn::GetGlobalAttributeNode(const char* attribute, CDDAttribute* out) {
  // The null node makes the attribute a child of the root.
  return AttachAttributeNode(nullptr, attribute, out);
}

HRESULT CDeviceModel_PlugIn::GetFeatureAttributeNodeOfNode(const DxdNodeKey* feature, const char* attribute,
                                                           CDDAttribute* out) {
  return AttachAttributeNode(feature, attribute, out);
}

HRESULT CDeviceModel_PlugIn::GetFeatureAttributeNode(const char* feature, const char* attribute, CDDAttribute* out) {
  DxdNodeKey node;
  HRESULT hr = FindFeature(feature, &node);
  // The lookup's own error code is kept, unlike in GetFeatureAttribute, which turns it into
  // E_FAIL.
  if (FAILED(hr)) return hr;
  return AttachAttributeNode(&node, attribute, out);
}

HRESULT CDeviceModel_PlugIn::GetOptionAttributeNodeOfNode(const DxdNodeKey* feature, const char* option,
                                                          const char* attribute, CDDAttribute* out) {
  DxdNodeKey node;
  HRESULT hr = FindOption(feature, option, &node);
  if (FAILED(hr)) return hr;
  return AttachAttributeNode(&node, attribute, out);
}

HRESULT CDeviceModel_PlugIn::GetOptionAttributeNode(const char* feature, const char* option, const char* attribute,
                                                    CDDAttribute* out) {
  DxdNodeKey node;
  HRESULT hr = FindFeature(feature, &node);
  if (FAILED(hr)) return hr;
  // The option search and the attaching are left to the variant that takes a node, so both routes
  // give the same errors for a missing option.
  return GetOptionAttributeNodeOfNode(&node, option, attribute, out);
}

HRESULT CDeviceModel_PlugIn::GetDeviceFontAttributeNode(const char* font, const char* attribute, CDDAttribute* out) {
  DxdNodeKey node;
  HRESULT hr = FindDeviceFont(font, &node);
  if (FAILED(hr)) return hr;
  return AttachAttributeNode(&node, attribute, out);
}

// ---- Keys and kept texts --------------------------------------------------

std::string CDeviceModel_PlugIn::MakeAttributeKey(const char* name) {
  // A null name gives an empty key, which ReadAttribute refuses with E_INVALIDARG.
  if (name == nullptr) return {};
  return std::string("*") + name + ":";
}

// Joins the three parts, with a separator before, between and after them. ("PageSize", null,
// "DisplayName") becomes "*%*PageSize*%**%*DisplayName*%*".
std::string CDeviceModel_PlugIn::MakeCacheKey(const char* first, const char* second, const char* third) {
  static constexpr char kSeparator[] = "*%*";
  std::string key = kSeparator;
  for (const char* part : {first, second, third}) {
    // A missing part still gets its separator, so the parts keep their places: a feature's
    // attribute cannot be mistaken for an option of the same name. Null and empty parts give the
    // same key.
    if (part != nullptr) key += part;
    key += kSeparator;
  }
  return key;
}

const WCHAR* CDeviceModel_PlugIn::KeepWideText(const char* text) {
  if (text == nullptr) return nullptr;
  std::u16string wide = Utf8ToWide(text);
  // An equal text is reused, so repeated requests for the same option do not make the collection
  // grow.
  for (const std::u16string& kept : keptTexts_) {
    if (kept == wide) return kept.c_str();
  }
  keptTexts_.push_back(std::move(wide));
  // The pointer is handed to callers and must survive later additions. keptTexts_ therefore has to
  // leave its strings in place as it grows, since a short string can hold its characters inside
  // the object itself.
  return keptTexts_.back().c_str();
}

}  // namespace Kzpf
