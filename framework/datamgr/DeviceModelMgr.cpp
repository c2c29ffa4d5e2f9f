/*
 * Routes reads and writes of printer features to the feature object entered under that name or,
 * for some calls, to the core driver's model when no such object exists. The setters only store
 * borrowed pointers; Initialize builds the models from them, then the feature objects, and on
 * later runs just rebinds the models. The overloads taking std::string and containers convert to
 * and from the pointer overloads, where most of the routing and output checking is done. Texts,
 * lists and blocks handed out by pointer are borrowed, and the container overloads append to what
 * the caller passes in.
 */
#include "DeviceModelMgr.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "CstHandler.h"
#include "DDAttribute.h"
#include "DeviceModel.h"
#include "DevmodeEmulation.h"
#include "DriverCustomizeInfo.h"
#include "DriverInfo.h"
#include "Feature.h"
#include "FeatureFactory.h"
#include "HostFlag.h"
#include "KzText.h"
#include "PaperSizeFeatures.h"
#include "TmbInfo.h"

namespace Kzpf {

namespace {


// GetInputType answers kNoInputType for an unknown feature and the object's own value otherwise,
// so both constants must agree or callers would see two different codes for "none".
static_assert(kNoInputType == kInputTypeNone);

// Keys whose values a feature or option keeps under its "*CodeRange:" node.
bool IsCodeRangeKey(const std::string& key) {
  // The match is exact, star and colon included: "*ErrMsgID" without the colon is read as a plain
  // attribute.
  return key == "*MinMaxSb:" || key == "*MinMaxDb:" || key == "*InhibitCharsSb:" || key == "*InhibitCharsDb:" ||
         key == "*ErrMsgID:";
}

// These two actions come with a target kept in the attribute's node, so the attribute readers
// return more than one value for them; other actions stand alone.
bool IsMenuAction(const std::string& text) { return text == "OpenMenu" || text == "OpenDialog"; }

// An attribute block as text: narrow text (with or without its terminator
// counted), a number in decimal, wide text in UTF-8. False for other types
// and for a block that does not hold what its type says.
bool AttributeToText(DWORD type, const BYTE* data, DWORD size, std::string& text) {
  if (data == nullptr) return false;
  switch (type) {
    case kAttrTypeString:
    case kAttrTypeBinary: {
      const char* chars = reinterpret_cast<const char*>(data);
      // The length is bounded by the block, so a text without a terminator is not read past its
      // end: "A4" with size 2 and with size 3 both give "A4". A binary block is likewise cut at
      // its first zero byte.
      text.assign(chars, strnlen(chars, size));
      return true;
    }
    case kAttrTypeDword: {
      if (size < sizeof(DWORD)) return false;
      DWORD value;
      // Copied rather than read through a cast pointer, because a byte block need not be aligned
      // for a 32-bit read. A block longer than four bytes is accepted and the rest ignored.
      std::memcpy(&value, data, sizeof value);
      text = std::to_string(value);
      return true;
    }
    // Differs from the case above only in sign: four bytes of FF read as "-1" here and as
    // "4294967295" there.
    case kAttrTypeInt: {
      if (size < sizeof(int32_t)) return false;
      int32_t value;
      std::memcpy(&value, data, sizeof value);
      text = std::to_string(value);
      return true;
    }
    case kAttrTypeWideString: {
      // An odd last byte is dropped: with two-byte units, a block of 7 bytes gives 3 units.
      size_t units = size / sizeof(WCHAR);
      std::u16string wide(units, u'\0');
      std::memcpy(wide.data(), data, units * sizeof(WCHAR));
      // Cuts at the first zero unit, so a counted terminator does not end up in the text. The
      // string's own terminator stops the search when the block has none.
      wide.resize(std::char_traits<char16_t>::length(wide.c_str()));
      text = WideToUtf8(wide);
      return true;
    }
    default:
      return false;
  }
}

// Reads `count` 32-bit integers from an attribute block that must hold them.
bool ReadInts(const BYTE* data, DWORD size, int32_t* out, size_t count) {
  // Two integers need 8 bytes and four need 16; a longer block passes and only its start is
  // copied. On failure the output array is left untouched.
  if (data == nullptr || size < count * sizeof(int32_t)) return false;
  std::memcpy(out, data, count * sizeof(int32_t));
  return true;
}

// A text read that answered success without handing out a text is no answer:
// the caller must never see a stale or missing text with S_OK.
HRESULT CheckedText(HRESULT hr, const char** text) {
  // The text argument itself must not be null; callers test it first. Success codes other than
  // S_OK, such as S_FALSE, pass through unchanged as long as there is a text.
  if (FAILED(hr) || *text == nullptr) {
    *text = nullptr;
    return FAILED(hr) ? hr : E_FAIL;
  }
  return hr;
}

// The same for an attribute block.
HRESULT CheckedBlock(HRESULT hr, DWORD* type, const BYTE** data, DWORD* size) {
  // Only the data pointer decides: a block with an address but size 0 still counts as an answer.
  if (FAILED(hr) || *data == nullptr) {
    *type = 0;
    *data = nullptr;
    *size = 0;
    return FAILED(hr) ? hr : E_FAIL;
  }
  return hr;
}

// Run before asking a model or feature, so that one which reports success but leaves the outputs
// alone is recognised by CheckedBlock as having no block.
void ClearBlock(DWORD* type, const BYTE** data, DWORD* size) {
  *type = 0;
  *data = nullptr;
  *size = 0;
}

// The C library's base-10 conversion, clamped to the int range: leading
// blanks and a sign accepted, stops at the first other character, 0 without
// a digit.
int ParseDecimalInt(const char* text) {
  errno = 0;
  long value = std::strtol(text, nullptr, 10);
  // The two range tests matter where long is wider than int; where both have 32 bits, as on
  // Windows, strtol already stops at the same limits. "12abc" gives 12 and "99999999999" gives
  // INT_MAX.
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

// The process's host flag, which the storages and the devmode handler read too.
int GetCoreDriverKind() { return GetPscriptHostFlag(); }

// ---- Construction ----

CDeviceModelMgr::CDeviceModelMgr() = default;

// The feature objects and tmbInfo_ were built with a pointer to this manager, so they go while the
// models still exist; the container is emptied last.
CDeviceModelMgr::~CDeviceModelMgr() {
  features_.clear();
  cstHandler_.reset();
  tmbInfo_.reset();
  // The smart pointer owns only the cell that holds the table's address. The table itself must go
  // back through FreeDmeSection before the cell is deleted; a null address means none was loaded.
  if (emulationTable_ && *emulationTable_ != nullptr) FreeDmeSection(emulationTable_.get());
  emulationTable_.reset();
  coreKeywords_.clear();
  featureKeywords_.clear();
  container_.ClearModels();
}

// ---- Lookups ----

CFeature* CDeviceModelMgr::FindFeature(const char* feature) const {
  // Several callers pass names on unchecked and rely on this test: a null name counts as an
  // unknown feature and never reaches the map.
  if (feature == nullptr) return nullptr;
  auto it = features_.find(feature);
  return it == features_.end() ? nullptr : it->second.get();
}

bool CDeviceModelMgr::EnterFeature(const char* feature, std::unique_ptr<CFeature> object) {
  if (feature == nullptr || object == nullptr) return false;
  // The first object entered under a name stays. For a duplicate the answer is false and the
  // rejected object is deleted on return, so the caller must not keep a raw pointer to it.
  return features_.try_emplace(feature, std::move(object)).second;
}

CDeviceModel* CDeviceModelMgr::GetModel(int kind) { return container_.GetModel(kind); }

CDeviceModel* CDeviceModelMgr::PpdCoreModel() {
  // While Initialize is still building features, initialized_ is false, so a value read of a name
  // not yet entered fails instead of going to the core driver. A Unidrv core is never used as this
  // fallback.
  if (!initialized_ || container_.IsUnidrvCore()) return nullptr;
  return container_.GetModel(kModelKindCore);
}

// ---- Wiring ----

void CDeviceModelMgr::SetCoreHelperPS(IPrintCoreHelperPS* helper) { coreHelperPS_ = helper; }
// Like the other setters here, this stores a borrowed pointer and touches no model; the models get
// it when Initialize or RefreshModels runs. The object must outlive that use.
void CDeviceModelMgr::SetCoreHelperUni(IPrintCoreHelperUni* helper) { coreHelperUni_ = helper; }
// The kind-0 model takes the description only when it is built; RefreshModels does not pass a
// later one on.
void CDeviceModelMgr::SetDeviceDescription(CDeviceDescription_PlugIn_bin* description) { description_ = description; }
void CDeviceModelMgr::SetPublicDevmode(DEVMODEW* devmode) { publicDevmode_ = devmode; }
void CDeviceModelMgr::SetPrivateDevmode(void* privateDevmode) { privateDevmode_ = privateDevmode; }

void CDeviceModelMgr::RefreshModels() {
  // A null helper is skipped, so an existing core model keeps the interface it had. With both
  // helpers set and no core model yet, the Pscript one comes first and fills the kind.
  if (coreHelperPS_ != nullptr) container_.UpdateCoreHelperPS(coreHelperPS_);
  if (coreHelperUni_ != nullptr) container_.UpdateCoreHelperUni(coreHelperUni_);
  // A public model is made only over a devmode; an existing one is rebound.
  if (publicDevmode_ != nullptr || container_.GetModel(kModelKindPublic) != nullptr) {
    container_.UpdatePublicDevmode(publicDevmode_);
  }
  // Passed on even when null, so an existing model does not keep a pointer to a devmode part that
  // has been taken away. Without a kind-0 model the container does nothing.
  container_.UpdatePrivateDevmode(privateDevmode_);
}

HRESULT CDeviceModelMgr::Initialize(BYTE mode, DWORD /*reserved1*/, DWORD /*reserved2*/) {
  initializeMode_ = mode;
  // Dropped first, so a run that fails leaves the manager uninitialized and value reads and writes
  // without the core fallback.
  initialized_ = false;
  // A filled keyword list is taken as the sign that the features were already built. The feature
  // objects are then kept and only the models' inputs are renewed.
  if (!featureKeywords_.empty()) {
    RefreshModels();
    initialized_ = true;
    return S_OK;
  }

  // The Create calls leave a filled kind alone, so models left by an earlier run that failed would
  // otherwise stay bound to their old inputs.
  container_.ClearModels();
  if (publicDevmode_ != nullptr) container_.CreatePublicModel(publicDevmode_);
  if (coreHelperPS_ != nullptr) {
    container_.CreatePpdModel(coreHelperPS_);
    SetPscriptHostFlag(kCoreKindPscript);
  }
  if (coreHelperUni_ != nullptr) {
    container_.CreateGpdModel(coreHelperUni_);
    // The flag is tested because CreateGpdModel may have done nothing: with both helpers set, the
    // Pscript model already holds kind 1, IsUnidrvCore answers false and the host flag stays at
    // Pscript.
    if (container_.IsUnidrvCore()) SetPscriptHostFlag(kCoreKindUnidrv);
  }
  // The description model throws without a description, so none is built then; calls that need
  // kind 0 answer with a failure or do nothing.
  if (description_ != nullptr) container_.CreatePlugInModel(description_, privateDevmode_, printer_);

  CDriverCustomizeInfo customize(this, printer_);
  // Settled before the features are built, so IsCustomizedDriver already has its answer while
  // BuildFeatures runs.
  customizedDriver_ = customize.IsCustomized(nullptr);

  // On failure the models built above stay in the container until the next run clears them or the
  // manager goes.
  if (!BuildFeatures(this)) return E_FAIL;

  if (!tmbInfo_) tmbInfo_ = std::make_unique<CTmbInfo>(this);
  // The cell is made even without a printer or a .cfg file and then holds null. Its existence
  // alone stops a later run from searching and loading again.
  if (!emulationTable_) {
    std::u16string path = printer_ != nullptr ? FindDependentFile(printer_, u".cfg") : std::u16string();
    emulationTable_ = std::make_unique<DevmodeEmulationTable*>(path.empty() ? nullptr
                                                                            : LoadDmeSection(path.c_str(), 1));
  }
  initialized_ = true;
  return S_OK;
}

// ---- Value reads ----

HRESULT CDeviceModelMgr::GetValue(const std::string& feature, BYTE* buffer, DWORD* size) {
  CFeature* object = FindFeature(feature.c_str());
  // The raw-buffer read works on feature objects only; unlike the text read it has no fallback to
  // the core model.
  if (object == nullptr) return E_FAIL;
  return object->GetValue(buffer, size);
}

HRESULT CDeviceModelMgr::GetValue(const std::string& feature, std::u16string& value) {
  const char* option = nullptr;
  // Passing c_str() selects the pointer overload, which brings the core fallback and guarantees a
  // non-null option on success. On failure the caller's wide string keeps its old content, while
  // the int and narrow overloads reset theirs.
  if (FAILED(GetValue(feature.c_str(), &option))) return E_FAIL;
  value = Utf8ToWide(option);
  return S_OK;
}

HRESULT CDeviceModelMgr::GetValue(const std::string& feature, int& value) {
  const char* option = nullptr;
  if (FAILED(GetValue(feature.c_str(), &option))) {
    // Zero is also what a text without digits gives, with S_OK, so only the result code tells a
    // failed read from a real 0.
    value = 0;
    return E_FAIL;
  }
  value = ParseDecimalInt(option);
  return S_OK;
}

HRESULT CDeviceModelMgr::GetValue(const std::string& feature, std::string& value) {
  const char* option = nullptr;
  if (FAILED(GetValue(feature.c_str(), &option))) {
    value.clear();
    return E_FAIL;
  }
  value = option;
  return S_OK;
}

HRESULT CDeviceModelMgr::GetValue(const char* feature, const char** option) {
  if (feature == nullptr || option == nullptr) return E_FAIL;
  *option = nullptr;
  // An entered feature has the last word: if its read fails, the core model is not asked. The text
  // returned is borrowed, not a copy.
  if (CFeature* object = FindFeature(feature)) return CheckedText(object->GetValue(option), option);
  if (CDeviceModel* core = PpdCoreModel()) return CheckedText(core->GetValue(feature, option), option);
  return E_FAIL;
}

HRESULT CDeviceModelMgr::GetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char* feature,
                                  const char** option) {
  if (feature == nullptr || option == nullptr) return E_FAIL;
  *option = nullptr;
  // Same route as the read above, but the value comes from the caller's devmode instead of the
  // current state.
  if (CFeature* object = FindFeature(feature)) {
    return CheckedText(object->GetValue(devmode, devmodeSize, option), option);
  }
  if (CDeviceModel* core = PpdCoreModel()) {
    return CheckedText(core->GetValueFromDevmode(devmode, devmodeSize, feature, option), option);
  }
  return E_FAIL;
}

// ---- Value writes ----

HRESULT CDeviceModelMgr::SetValueEx(DEVMODEW* devmode, DWORD devmodeSize, BOOL resolveConflicts,
                                    const PRINT_FEATURE_OPTION* pairs, DWORD pairCount, DWORD* pairsWritten,
                                    DWORD* result) {
  if (pairs == nullptr || pairCount == 0) return E_INVALIDARG;
  // The first pair alone chooses the object, which then receives the whole array; the names in
  // later pairs are not looked at here. There is no fallback to the core model, so an unknown
  // first name fails the whole batch.
  CFeature* object = FindFeature(pairs[0].pszFeature);
  if (object == nullptr) return E_FAIL;
  return object->SetValue(devmode, devmodeSize, resolveConflicts, pairs, pairCount, pairsWritten, result);
}

HRESULT CDeviceModelMgr::SetValue(const std::string& feature, const BYTE* data, DWORD size) {
  CFeature* object = FindFeature(feature.c_str());
  // Raw bytes can only go to a feature object, as the core fallback takes option texts.
  if (object == nullptr) return E_FAIL;
  return object->SetValue(data, size);
}

HRESULT CDeviceModelMgr::SetValue(const std::string& feature, const std::u16string& value) {
  std::string text = WideToUtf8(value);
  // An empty value converts to an empty text and is still passed on as an option; only a non-empty
  // value that came out empty is refused.
  if (text.empty() && !value.empty()) return E_FAIL;  // nothing convertible
  DWORD result = 0;
  return SetValue(feature.c_str(), text.c_str(), &result);
}

HRESULT CDeviceModelMgr::SetValue(const std::string& feature, int value) {
  DWORD result = 0;
  // The number travels as its decimal text, so -3 is set as the option "-3", the form
  // ParseDecimalInt reads back.
  return SetValue(feature.c_str(), std::to_string(value).c_str(), &result);
}

HRESULT CDeviceModelMgr::SetValue(const std::string& feature, const std::string& value) {
  DWORD result = 0;
  HRESULT hr = SetValue(feature.c_str(), value.c_str(), &result);
  // Error codes are reduced to E_FAIL here. S_FALSE passes the SUCCEEDED test, so a caller that
  // must notice a refusal has to compare with S_OK.
  if (FAILED(hr)) return E_FAIL;
  // A locked feature's refusal (S_FALSE) is passed on: it is no success.
  return hr == S_FALSE ? S_FALSE : S_OK;
}

HRESULT CDeviceModelMgr::SetValue(const PRINT_FEATURE_OPTION* pair, DWORD* result) {
  if (pair == nullptr) return E_INVALIDARG;
  // Null names inside the pair are caught by the overload called here.
  return SetValue(pair->pszFeature, pair->pszOption, result);
}

HRESULT CDeviceModelMgr::SetValue(const char* feature, const char* option, DWORD* result) {
  if (feature == nullptr || option == nullptr) return E_INVALIDARG;
  DWORD scratch = 0;
  // Gives the feature or core model a place to write even when the caller does not want the result
  // bits.
  if (result == nullptr) result = &scratch;
  if (CFeature* object = FindFeature(feature)) return object->SetValue(option, result);
  if (CDeviceModel* core = PpdCoreModel()) {
    // The pair only borrows both texts and lives on the stack, so it is valid just for this call.
    PRINT_FEATURE_OPTION pair{feature, option};
    return core->SetValue(&pair, result);
  }
  return E_FAIL;
}

HRESULT CDeviceModelMgr::SetValue(DEVMODEW* devmode, DWORD devmodeSize, const char* feature, const char* option) {
  if (feature == nullptr || option == nullptr) return E_INVALIDARG;
  PRINT_FEATURE_OPTION pair{feature, option};
  DWORD written = 0;
  DWORD result = 0;
  // A batch of one, without conflict resolution. Going through SetValueEx means only entered
  // features can be set in a caller's devmode, while the overload without a devmode can also reach
  // a Pscript core.
  return SetValueEx(devmode, devmodeSize, FALSE, &pair, 1, &written, &result);
}

// ---- Lists ----

HRESULT CDeviceModelMgr::GetFeatureList(std::vector<std::string>& features) {
  const char* const* list = nullptr;
  int count = 0;
  if (FAILED(GetFeatureList(&list, &count))) return E_FAIL;
  // Appends, so entries already in the caller's vector stay in front.
  for (int i = 0; i < count; ++i) features.emplace_back(list[i]);
  return S_OK;
}

HRESULT CDeviceModelMgr::GetFeatureList(std::list<std::string>& features) {
  const char* const* list = nullptr;
  int count = 0;
  if (FAILED(GetFeatureList(&list, &count))) return E_FAIL;
  for (int i = 0; i < count; ++i) features.emplace_back(list[i]);
  return S_OK;
}

HRESULT CDeviceModelMgr::GetFeatureList(const char* const** features, int* count) {
  // Hands out the keyword vector's own storage, valid only until that vector changes. Before any
  // feature exists the answer is S_OK with count 0, and the pointer may be null.
  if (features == nullptr || count == nullptr) return E_INVALIDARG;
  *features = featureKeywords_.data();
  *count = static_cast<int>(featureKeywords_.size());
  return S_OK;
}

HRESULT CDeviceModelMgr::GetOptionList(const std::string& feature, std::vector<std::string>& options, int flags) {
  const char* const* list = nullptr;
  DWORD count = 0;
  if (FAILED(GetOptionList(feature.c_str(), &list, &count, flags))) return E_FAIL;
  // As with the feature list, the options are copied and appended, so the result no longer depends
  // on the feature's own array.
  for (DWORD i = 0; i < count; ++i) options.emplace_back(list[i]);
  return S_OK;
}

HRESULT CDeviceModelMgr::GetOptionList(const std::string& feature, std::list<std::string>& options, int flags) {
  const char* const* list = nullptr;
  DWORD count = 0;
  if (FAILED(GetOptionList(feature.c_str(), &list, &count, flags))) return E_FAIL;
  for (DWORD i = 0; i < count; ++i) options.emplace_back(list[i]);
  return S_OK;
}

HRESULT CDeviceModelMgr::GetOptionList(const char* feature, const char* const** options, DWORD* count,
                                       int flags) {
  if (feature == nullptr || options == nullptr || count == nullptr) return E_INVALIDARG;
  *options = nullptr;
  *count = 0;
  CFeature* object = FindFeature(feature);
  if (object == nullptr) return E_FAIL;
  // Only the paper-size list comes in kinds (which forms it holds); every
  // other feature has one list.
  auto* paper = dynamic_cast<CFeature_PaperSize*>(object);
  // The flags matter for paper sizes alone and are silently ignored for other features.
  HRESULT hr = paper != nullptr ? paper->GetOptionList(options, count, flags) : object->GetOptionList(options, count);
  // A count without an array would make callers index through null, so it is turned into a
  // failure. An empty list with a success code is a valid answer.
  if (FAILED(hr) || (*count != 0 && *options == nullptr)) {
    *options = nullptr;
    *count = 0;
    return FAILED(hr) ? hr : E_FAIL;
  }
  return hr;
}

// ---- Attributes ----

HRESULT CDeviceModelMgr::GetGlobalAttribute(const std::string& key, std::string& value) {
  DWORD type = 0;
  const BYTE* data = nullptr;
  DWORD size = 0;
  HRESULT hr = GetGlobalAttribute(key.c_str(), &type, &data, &size);
  if (FAILED(hr)) {
    value.clear();
    return hr;
  }
  // Only narrow text is accepted: a key that exists but holds a number or wide text answers
  // E_INVALIDARG, which sets it apart from a failed search.
  if (type != kAttrTypeString) {
    value.clear();
    return E_INVALIDARG;
  }
  // The result needs no test: the type is known to be text and the block is non-null after a
  // successful read, so the conversion cannot fail.
  AttributeToText(type, data, size, value);
  ResolveMacroValue(value);
  return S_OK;
}

HRESULT CDeviceModelMgr::GetGlobalAttribute(const char* key, DWORD* type, const BYTE** data, DWORD* size) {
  if (key == nullptr || type == nullptr || data == nullptr || size == nullptr) return E_INVALIDARG;
  // The order is a precedence: a key in the description data hides the same key in the core
  // driver, and both hide the public devmode's. The first model with a block ends the search.
  for (int kind : {kModelKindPlugIn, kModelKindCore, kModelKindPublic}) {
    CDeviceModel* model = container_.GetModel(kind);
    if (model == nullptr) continue;
    ClearBlock(type, data, size);
    // A model that answers success without a block does not hold the key.
    if (SUCCEEDED(CheckedBlock(model->GetGlobalAttribute(key, type, data, size), type, data, size))) return S_OK;
  }
  ClearBlock(type, data, size);
  return E_FAIL;
}

HRESULT CDeviceModelMgr::GetDeviceAttribute(const char* key, CDDAttribute* node) {
  // A null key answers E_FAIL, but an empty key or a null node E_INVALIDARG. Only the kind-0 model
  // is asked, with no search through the other kinds.
  if (key == nullptr) return E_FAIL;
  if (*key == '\0' || node == nullptr) return E_INVALIDARG;
  CDeviceModel* model = container_.GetModel(kModelKindPlugIn);
  if (model == nullptr) return E_FAIL;
  return model->GetGlobalAttributeNode(key, node);
}

HRESULT CDeviceModelMgr::ReadFeatureText(const char* feature, const char* key, std::string& text) {
  DWORD type = 0;
  const BYTE* data = nullptr;
  DWORD size = 0;
  HRESULT hr = GetFeatureAttribute(feature, key, &type, &data, &size);
  if (FAILED(hr)) return hr;
  // AttributeToText writes only when it succeeds, so the caller's text is unchanged on failure.
  // Macros are not resolved here.
  return AttributeToText(type, data, size, text) ? S_OK : E_FAIL;
}

HRESULT CDeviceModelMgr::GetFeatureAttribute(const std::string& feature, const std::string& key,
                                             std::vector<std::string>& values) {
  CFeature* object = FindFeature(feature.c_str());
  if (object == nullptr) {
    // Without a feature object the core model's raw attribute, as one value.
    std::string text;
    HRESULT hr = ReadFeatureText(feature.c_str(), key.c_str(), text);
    if (FAILED(hr)) return hr;
    values.push_back(text);
    return S_OK;
  }

  if (IsCodeRangeKey(key)) {
    CDDAttribute range;
    // With a code range node the answer is S_OK even if the key lists nothing under it, so callers
    // must expect an unchanged vector. Without the node the key falls through to the plain read
    // below.
    if (SUCCEEDED(object->GetAttributeNode("*CodeRange:", &range))) {
      range.GetValueList(key.c_str(), &values);
      return S_OK;
    }
  }

  DWORD type = 0;
  const BYTE* data = nullptr;
  DWORD size = 0;
  HRESULT hr = CheckedBlock(object->GetAttribute(key.c_str(), &type, &data, &size), &type, &data, &size);
  if (FAILED(hr)) return hr;
  std::string text;
  if (!AttributeToText(type, data, size, text)) return E_FAIL;

  // A plain action gives one value; a menu action gives its text, its target and, if there is one,
  // the active page.
  if (key == "*Action:") {
    if (!IsMenuAction(text)) {
      values.push_back(text);
      return S_OK;
    }
    CDDAttribute action;
    hr = object->GetAttributeNode("*Action:", &action);
    if (FAILED(hr)) return hr;
    std::string target;
    std::string activePage;
    // Neither read is tested. The target is pushed even when empty, so the active page, when
    // present, is always the third value.
    action.GetValue("*Target:", &target);
    action.GetValue("*ActivePage:", &activePage);
    ResolveMacroValue(target);
    ResolveMacroValue(activePage);
    values.push_back(text);
    values.push_back(target);
    if (!activePage.empty()) values.push_back(activePage);
    return S_OK;
  }

  if (key == "*Bitmap:" || key == "*Bitmap2:") {
    // Callers get two values in either case. "on.bmp=off.bmp" gives "on.bmp" and "off.bmp", a text
    // without an equals sign is given twice, and with several signs the first one splits.
    size_t equals = text.find('=');
    if (equals == std::string::npos) {
      values.push_back(text);
      values.push_back(text);
    } else {
      values.push_back(text.substr(0, equals));
      values.push_back(text.substr(equals + 1));
    }
    return S_OK;
  }

  if (key == "DefaultOption" && description_ != nullptr) {
    std::string dataType;
    if (SUCCEEDED(ReadFeatureText(feature.c_str(), "*DataType:", dataType))) {
      std::vector<std::string> items;
      description_->SplitList(dataType.c_str(), &items);
      // Applies only if the data type has more than one item and starts with BYTE; a lone "BYTE"
      // keeps the plain text. The text made above stops at the first zero byte, so the value is
      // rebuilt from the whole block.
      if (items.size() > 1 && items.front() == "BYTE") {
        // The default of a byte list reads as its bytes in hex.
        DWORD bytes = size;
        // Removes one counted terminator from a text block, so 41 42 00 is turned into hex as two
        // bytes. Binary blocks keep a final zero, since there it is data.
        if (type == kAttrTypeString && bytes > 0 && data[bytes - 1] == 0) --bytes;
        text = BytesToHex(data, bytes);
      }
    }
  }
  ResolveMacroValue(text);
  values.push_back(text);
  return S_OK;
}

HRESULT CDeviceModelMgr::GetFeatureAttribute(const char* feature, const char* key, DWORD* type, const BYTE** data,
                                             DWORD* size) {
  if (feature == nullptr || key == nullptr || type == nullptr || data == nullptr || size == nullptr) {
    return E_INVALIDARG;
  }
  ClearBlock(type, data, size);
  // An entered feature answers alone, even when it lacks the key.
  if (CFeature* object = FindFeature(feature)) {
    return CheckedBlock(object->GetAttribute(key, type, data, size), type, data, size);
  }
  // Unlike the value reads, this accepts either kind of core model and does not wait for
  // Initialize to finish.
  CDeviceModel* core = container_.GetModel(kModelKindCore);
  if (core == nullptr) return E_FAIL;
  return CheckedBlock(core->GetFeatureAttribute(feature, key, type, data, size), type, data, size);
}

HRESULT CDeviceModelMgr::GetOptionAttribute(const std::string& feature, const std::string& option,
                                            const std::string& key, std::vector<std::string>& values) {
  DWORD type = 0;
  const BYTE* data = nullptr;
  DWORD size = 0;

  // These two keys hold packed integers. They are handled before the text path, which would cut a
  // binary block at its first zero byte.
  if (key == "PaperDimension" || key == "ImageableArea") {
    if (FAILED(GetOptionAttribute(feature.c_str(), option.c_str(), key.c_str(), &type, &data, &size))) {
      return E_FAIL;
    }
    if (key == "PaperDimension") {
      int32_t pair[2];
      // Both numbers are given in stored order, and nothing is appended if the block is shorter
      // than two integers.
      if (!ReadInts(data, size, pair, 2)) return E_FAIL;
      values.push_back(std::to_string(pair[0]));
      values.push_back(std::to_string(pair[1]));
    } else {
      int32_t rect[4];  // left, top, right, bottom
      if (!ReadInts(data, size, rect, 4)) return E_FAIL;
      // The values come out as top, bottom, right, left, not in stored order: a block of 10, 20,
      // 30, 40 gives "20", "40", "30", "10". Callers index by position, so the order must stay.
      values.push_back(std::to_string(rect[1]));
      values.push_back(std::to_string(rect[3]));
      values.push_back(std::to_string(rect[2]));
      values.push_back(std::to_string(rect[0]));
    }
    return S_OK;
  }

  CFeature* object = FindFeature(feature.c_str());
  if (key == "*Action:") {
    // Without a feature object the answer is S_OK with nothing appended, so an empty vector has to
    // be read as "no action".
    if (object == nullptr) return S_OK;
    HRESULT hr = CheckedBlock(object->GetOptionAttribute(option.c_str(), key.c_str(), &type, &data, &size), &type,
                              &data, &size);
    if (FAILED(hr)) return hr;
    std::string text;
    if (!AttributeToText(type, data, size, text)) return E_FAIL;
    if (!IsMenuAction(text)) {
      values.push_back(text);
      return S_OK;
    }
    CDDAttribute action;
    hr = object->GetOptionAttributeNode(option.c_str(), "*Action:", &action);
    if (FAILED(hr)) return hr;
    std::string target;
    hr = action.GetValue("*Target:", &target);
    // Stricter than the feature's own action: a menu action whose target cannot be read fails
    // here, and nothing is appended.
    if (FAILED(hr)) return hr;
    ResolveMacroValue(target);
    values.push_back(text);
    values.push_back(target);
    return S_OK;
  }

  if (IsCodeRangeKey(key)) {
    if (object == nullptr) return S_OK;
    CDDAttribute range;
    HRESULT hr = object->GetOptionAttributeNode(option.c_str(), "*CodeRange:", &range);
    if (SUCCEEDED(hr)) range.GetValueList(key.c_str(), &values);
    // The node read's result is the answer. An option without a code range node fails here, with
    // no fall-through to the plain read as for features.
    return hr;
  }

  // The precise error is reduced to E_FAIL on this path, while the action and code range branches
  // pass theirs on.
  if (FAILED(GetOptionAttribute(feature.c_str(), option.c_str(), key.c_str(), &type, &data, &size))) return E_FAIL;
  std::string text;
  if (!AttributeToText(type, data, size, text)) return E_FAIL;
  ResolveMacroValue(text);
  values.push_back(text);
  return S_OK;
}

HRESULT CDeviceModelMgr::GetOptionAttribute(const char* feature, const char* option, const char* key, DWORD* type,
                                            const BYTE** data, DWORD* size) {
  if (feature == nullptr || option == nullptr || key == nullptr || type == nullptr || data == nullptr ||
      size == nullptr) {
    return E_INVALIDARG;
  }
  ClearBlock(type, data, size);
  // The same two steps as for feature attributes: the entered feature decides alone, and any core
  // model stands in when there is none.
  if (CFeature* object = FindFeature(feature)) {
    return CheckedBlock(object->GetOptionAttribute(option, key, type, data, size), type, data, size);
  }
  CDeviceModel* core = container_.GetModel(kModelKindCore);
  if (core == nullptr) return E_FAIL;
  return CheckedBlock(core->GetOptionAttribute(feature, option, key, type, data, size), type, data, size);
}

int CDeviceModelMgr::IsPrinterProperty(const std::string& feature) { return IsPrinterProperty(feature.c_str()); }

int CDeviceModelMgr::IsPrinterProperty(const char* feature) {
  CFeature* object = FindFeature(feature);
  // An unknown feature reads as 0, the same as a feature that answers 0 itself.
  return object == nullptr ? 0 : object->IsPrinterProperty();
}

BYTE CDeviceModelMgr::GetInputType(const std::string& feature) { return GetInputType(feature.c_str()); }

BYTE CDeviceModelMgr::GetInputType(const char* feature) {
  CFeature* object = FindFeature(feature);
  return object == nullptr ? kNoInputType : object->GetInputType();
}

int CDeviceModelMgr::IsOptionAvailable(const std::string& feature, const std::string& option) {
  return IsOptionAvailable(feature.c_str(), option.c_str());
}

int CDeviceModelMgr::IsOptionAvailable(const char* feature, const char* option) {
  CFeature* object = FindFeature(feature);
  if (object == nullptr) return kOptionListUnavailable;
  const char* const* options = nullptr;
  DWORD count = 0;
  // An empty list counts as no list: its "not listed" answer (0) would read
  // as the first position.
  if (FAILED(object->GetOptionList(&options, &count)) || options == nullptr || count == 0) {
    return kOptionListUnavailable;
  }
  // The answer is the option's position, or the list's length when it is not there: in a list of
  // three, the second option gives 1 and a missing one 3. A null option thus simply returns the
  // length. The comparison is case-sensitive.
  if (option != nullptr) {
    for (DWORD i = 0; i < count; ++i) {
      if (options[i] != nullptr && std::strcmp(options[i], option) == 0) return static_cast<int>(i);
    }
  }
  return static_cast<int>(count);
}

bool CDeviceModelMgr::GetFeatureDisplayName(const std::string& feature, std::u16string& name) {
  const WCHAR* text = nullptr;
  if (FAILED(GetFeatureDisplayName(feature.c_str(), &text))) return false;
  // The pointer overload never succeeds with a null text, so the assignment needs no test of its
  // own.
  name = text;
  return true;
}

HRESULT CDeviceModelMgr::GetFeatureDisplayName(const char* feature, const WCHAR** name) {
  if (feature == nullptr || name == nullptr) return E_INVALIDARG;
  *name = nullptr;
  CFeature* object = FindFeature(feature);
  if (object == nullptr) return E_FAIL;
  DWORD type = 0;
  const BYTE* data = nullptr;
  DWORD size = 0;
  HRESULT hr = object->GetAttribute("DisplayName", &type, &data, &size);
  if (FAILED(hr)) return hr;
  // Only wide text can be handed out, because the block's own memory is returned as the name,
  // without conversion or copy. The core model is not asked for display names.
  if (type != kAttrTypeWideString || data == nullptr) return E_FAIL;
  *name = reinterpret_cast<const WCHAR*>(data);
  return S_OK;
}

bool CDeviceModelMgr::GetOptionDisplayName(const std::string& feature, const std::string& option,
                                           std::u16string& name) {
  const WCHAR* text = nullptr;
  // On failure the caller's name keeps its old content.
  if (FAILED(GetOptionDisplayName(feature.c_str(), option.c_str(), &text))) return false;
  name = text;
  return true;
}

HRESULT CDeviceModelMgr::GetOptionDisplayName(const char* feature, const char* option, const WCHAR** name) {
  if (feature == nullptr || option == nullptr || name == nullptr) return E_INVALIDARG;
  *name = nullptr;
  CFeature* object = FindFeature(feature);
  if (object == nullptr) return E_FAIL;
  DWORD type = 0;
  const BYTE* data = nullptr;
  DWORD size = 0;
  HRESULT hr = object->GetOptionAttribute(option, "DisplayName", &type, &data, &size);
  if (FAILED(hr)) return hr;
  // As for the feature's name, the pointer leads into the attribute block and is borrowed.
  if (type != kAttrTypeWideString || data == nullptr) return E_FAIL;
  *name = reinterpret_cast<const WCHAR*>(data);
  return S_OK;
}

// ---- Settings sets ----

std::unique_ptr<SettingsMap> CDeviceModelMgr::GetAllSettings() {
  auto settings = std::make_unique<SettingsMap>();
  const char* const* list = nullptr;
  int count = 0;
  // The caller gets a map in every case, empty here, and never a null pointer.
  if (FAILED(GetFeatureList(&list, &count))) return settings;
  for (int i = 0; i < count; ++i) {
    const char* option = nullptr;
    // A feature whose value cannot be read is left out, so ApplySettings will later leave it as it
    // is.
    if (SUCCEEDED(GetValue(list[i], &option))) settings->emplace(list[i], option);
  }
  return settings;
}

void CDeviceModelMgr::ApplySettings(const SettingsMap& settings) {
  for (const auto& [feature, option] : settings) {
    std::string current;
    // Writes only what differs, which spares features that already hold the value; one that cannot
    // be read is written anyway. Write results are dropped, so a refused or failed setting does
    // not stop the rest.
    if (FAILED(GetValue(feature, current)) || current != option) SetValue(feature, option);
  }
}

bool CDeviceModelMgr::SaveSettings(HANDLE printer, DWORD kind) {
  // For this kind the public and core models also save their part under the current SettingName.
  // If that name cannot be read, both are skipped and the kind-0 model still saves.
  if (kind == 5) {
    std::u16string name;
    if (SUCCEEDED(GetValue(std::string("SettingName"), name))) {
      if (CDeviceModel* model = container_.GetModel(kModelKindPublic)) model->SaveToFavorite(printer, name);
      if (CDeviceModel* model = container_.GetModel(kModelKindCore)) model->SaveToFavorite(printer, name);
    }
  }
  CDeviceModel* model = container_.GetModel(kModelKindPlugIn);
  // The answer reflects only the kind-0 model's save; without that model it is false even if the
  // other two have saved.
  return model != nullptr && model->SaveSettings(printer, kind);
}

void CDeviceModelMgr::LoadSettings(HANDLE printer, DWORD kind, bool markLoaded, bool reset) {
  if (kind == 5) {
    std::u16string name;
    // The name is read before the kind-0 model loads, so it is the one set at the time of the call
    // and not one brought in by the load.
    if (SUCCEEDED(GetValue(std::string("SettingName"), name))) {
      if (CDeviceModel* model = container_.GetModel(kModelKindPublic)) model->LoadFromFavorite(printer, name);
      if (CDeviceModel* model = container_.GetModel(kModelKindCore)) model->LoadFromFavorite(printer, name);
    }
  }
  if (CDeviceModel* model = container_.GetModel(kModelKindPlugIn)) model->LoadSettings(printer, kind);
  // Has to follow the loads, or the loaded values would overwrite what the resets set.
  ApplyPostLoadResets(kind, reset);
  // The mark is only ever set here: a later load with markLoaded false does not take it back. The
  // storage kind below is recorded either way.
  if (markLoaded) settingsLoaded_ = true;
  SetLoadedStorageKind(static_cast<int>(kind));
}

void CDeviceModelMgr::SetPrinterHandle(HANDLE printer) {
  // The handle is borrowed, and the destructor does not close it. Models already built are not
  // told of a new one.
  if (printer != printer_) printer_ = printer;
}

HANDLE CDeviceModelMgr::GetPrinterHandle() { return printer_; }
CDeviceDescription_PlugIn_bin* CDeviceModelMgr::GetDeviceDescription() { return description_; }
bool CDeviceModelMgr::AreSettingsLoaded() { return settingsLoaded_; }

// ---- Fonts ----

HRESULT CDeviceModelMgr::GetFontSubstitution(const WCHAR* trueTypeFace, const WCHAR** deviceFont) {
  if (trueTypeFace == nullptr || deviceFont == nullptr) return E_INVALIDARG;
  *deviceFont = nullptr;
  CDeviceModel* core = container_.GetModel(kModelKindCore);
  if (core == nullptr) return E_FAIL;
  HRESULT hr = core->GetFontSubstitution(trueTypeFace, deviceFont);
  // Success without a font name becomes a failure, the same rule CheckedText applies to narrow
  // texts, so a caller with a success code can use the pointer at once.
  if (SUCCEEDED(hr) && *deviceFont == nullptr) return E_FAIL;
  if (FAILED(hr)) *deviceFont = nullptr;
  return hr;
}

HRESULT CDeviceModelMgr::SetFontSubstitution(const WCHAR* trueTypeFace, const WCHAR* deviceFont) {
  CDeviceModel* core = container_.GetModel(kModelKindCore);
  // Font substitutions belong to the core driver, whichever kind it is; without a core model there
  // is nowhere to store them.
  if (core == nullptr) return E_FAIL;
  return core->SetFontSubstitution(trueTypeFace, deviceFont);
}

DEVMODEW* CDeviceModelMgr::GetPublicDevmode() { return publicDevmode_; }

HRESULT CDeviceModelMgr::GetDeviceFontList(std::vector<std::string>& fonts) {
  CDeviceModel* model = container_.GetModel(kModelKindPlugIn);
  if (model == nullptr) return E_FAIL;
  const char* const* list = nullptr;
  DWORD count = 0;
  HRESULT hr = model->GetDeviceFontList(&list, &count);
  if (FAILED(hr)) return hr;
  // Guards the loop below against a count that comes without an array; nothing has been appended
  // at that point.
  if (count != 0 && list == nullptr) return E_FAIL;
  for (DWORD i = 0; i < count; ++i) fonts.emplace_back(list[i]);
  return S_OK;
}

HRESULT CDeviceModelMgr::GetSubstFont(const std::string& deviceFont, std::vector<std::u16string>& values) {
  CDeviceModel* model = container_.GetModel(kModelKindPlugIn);
  if (model == nullptr) return E_FAIL;
  CDDAttribute node;
  // Done in two steps: the font's "*SubstFont:" node is fetched first, then the names are taken
  // from its "*rcNameID:" entries. A font without the node answers E_FAIL.
  if (FAILED(model->GetDeviceFontAttributeNode(deviceFont.c_str(), "*SubstFont:", &node))) return E_FAIL;
  return node.GetValues("*rcNameID:", &values);
}

HRESULT CDeviceModelMgr::GetDeviceFontAttribute(const std::string& deviceFont, const std::string& key,
                                                std::vector<std::string>& values) {
  DWORD type = 0;
  const BYTE* data = nullptr;
  DWORD size = 0;
  HRESULT hr = GetDeviceFontAttribute(deviceFont.c_str(), key.c_str(), &type, &data, &size);
  if (FAILED(hr)) return hr;
  std::string text;
  // The text is appended as stored; unlike feature and option attributes, its macros are not
  // resolved.
  if (!AttributeToText(type, data, size, text)) return E_FAIL;
  values.push_back(text);
  return hr;
}

HRESULT CDeviceModelMgr::GetDeviceFontAttribute(const char* deviceFont, const char* key, DWORD* type,
                                                const BYTE** data, DWORD* size) {
  if (deviceFont == nullptr || key == nullptr || type == nullptr || data == nullptr || size == nullptr) {
    return E_INVALIDARG;
  }
  ClearBlock(type, data, size);
  CDeviceModel* model = container_.GetModel(kModelKindPlugIn);
  // Device fonts come only from the description data, so there is no fallback to the core model.
  if (model == nullptr) return E_FAIL;
  return CheckedBlock(model->GetDeviceFontAttribute(deviceFont, key, type, data, size), type, data, size);
}

// ---- State ----

int CDeviceModelMgr::GetLoadedStorageKind() { return loadedStorageKind_; }
BYTE CDeviceModelMgr::GetInitializeMode() { return initializeMode_; }

bool CDeviceModelMgr::IsDevmodeEmulationActive() {
  std::string value;
  GetValue(std::string("DevmodeEmulation"), value);  // a failed read counts as empty, which is not "Off"
  if (value == "Off") return false;
  // The order of the tests matters: the cell is missing before Initialize has made it, and it
  // holds null when no table was loaded, so both must be ruled out before the table is read.
  return emulationTable_ && *emulationTable_ != nullptr && (*emulationTable_)->formDbMode == 1;
}

// Null until an Initialize run has got past building the features. The manager keeps ownership, so
// the pointer ends with it.
CTmbInfo* CDeviceModelMgr::GetTmbInfo() { return tmbInfo_.get(); }
bool CDeviceModelMgr::IsCustomizedDriver() { return customizedDriver_; }

// The print-time resolution, the post-load resets, the refreshes and the
// device-data slots live in DeviceModelMgrResolve.cpp.

}  // namespace Kzpf
