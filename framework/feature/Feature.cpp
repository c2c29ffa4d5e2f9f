// The feature base and the description-data feature.
#include "FeatureText.h"
#include "Feature.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "CstHandler.h"
#include "DDAttribute.h"
#include "DeviceModel.h"
#include "DeviceModelContainer.h"
#include "DeviceModelMgr.h"
#include "KzText.h"

namespace Kzpf {

namespace {

// This name is answered from the feature's own needOptionUpdate_ byte; no model is asked for it.
constexpr const char kNeedOptionUpdate[] = "NeedOptionUpdate";
constexpr const char kCustomizeFlagKey[] = "*CustomizeFlag:";
constexpr const char kCustomizedDefaultKey[] = "*CustomizedDefault:";
constexpr const char kFactoryDefaultKey[] = "*FactoryDefault:";
constexpr const char kSecurityKey[] = "*Security:";
constexpr const char kGpdKeywordMap[] = "*GPDKeywordMap:";
constexpr const char kPpdKeywordMap[] = "*PPDKeywordMap:";
constexpr const char kMacroPrefix[] = "@CM_";

using featuretext::Equal;

using featuretext::AnswerText;

// The size counts bytes, so an odd last byte is dropped. The units are copied because a BYTE
// pointer promises no alignment for char16_t. Cutting at the first zero makes the terminator
// optional: "unknown" stored in 16 bytes gives 8 units and is cut to 7 before the comparison.
bool IsWideText(DWORD type, const BYTE* data, DWORD size, std::u16string_view expected) {
  if (type != kAttrTypeWideString || !data) return false;
  size_t units = size / sizeof(char16_t);
  std::u16string text(units, u'\0');
  std::memcpy(text.data(), data, units * sizeof(char16_t));
  size_t end = text.find(u'\0');
  if (end != std::u16string::npos) text.resize(end);
  return text == expected;
}

// The answer points into the given text, so pass a string that outlives the call, such as a
// member. The size includes the terminating zero: "None" gives 5.
void AnswerAscii(const std::string& text, DWORD* type, const BYTE** data, DWORD* size) {
  *type = kAttrTypeString;
  *data = reinterpret_cast<const BYTE*>(text.c_str());
  *size = static_cast<DWORD>(text.size() + 1);
}

}  // namespace

// ---- CFeature -------------------------------------------------------------------

CFeature::CFeature(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* keyword, int modelKind,
                   BYTE needOptionUpdate)
    : container_(container),
      keyword_(keyword),
      modelKind_(modelKind),
      manager_(manager),
      needOptionUpdate_(needOptionUpdate),
      noCustomizeText_("None") {
  // Must stay in the body, after the members are set: the reads inside use manager_, container_
  // and keyword_, and may hand out noCustomizeText_.
  LoadCustomization();
}

CFeature::~CFeature() = default;

// Null when there is no container, so a caller tests the result before using it.
CDeviceModel* CFeature::Model(int kind) const { return container_ ? container_->GetModel(kind) : nullptr; }

// Runs while the object is still a plain CFeature: the reads below use the
// base overlay and the model of the feature's kind, whatever the subclass.
void CFeature::LoadCustomization() {
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  // No flag has been parsed yet, so this read gets "None" for a driver that is not customized, and
  // otherwise the model's text or, when the model has none, "None" again.
  HRESULT hr = CFeature::GetAttribute(kCustomizeFlagKey, &type, &data, &size);
  if (FAILED(hr)) return;
  // The text is kept besides the parsed state because GetAttribute later answers the flag key with
  // a pointer to it.
  customize_.flagText = AnswerText(type, data, size).value_or(std::string());
  ParseSpecialOptionKeyword(&customize_.state, customize_.flagText.c_str());
  if (!(customize_.state.flags & kCustomizeDefault)) return;

  type = 0, size = 0, data = nullptr;
  // Asks under the customized-default key on purpose. The default bit is already set, so a read of
  // the default option would be answered from customizedDefault, which is still empty. If the
  // model fails on this key, GetAttribute falls back to the model's own default.
  if (CFeature::GetAttribute(kCustomizedDefaultKey, &type, &data, &size) != S_OK) return;
  std::optional<std::string> text = AnswerText(type, data, size);
  if (!text) {
    // A default that is not a text (a number, a size pair) is kept as bytes.
    if (!data) return;
    // The length comes from the size, since such bytes may contain zeros.
    text = std::string(reinterpret_cast<const char*>(data), size);
  } else {
    const char* security = nullptr;
    // The decoding is done once, here, so that the locked reads and the comparisons in SetValue
    // work on the plain text.
    if (CFeature::GetAttributeText(kSecurityKey, &security) == S_OK && Equal(security, "Encrypt"))
      text = DecodeScrambledText(*text);
  }
  customize_.customizedDefault = std::move(*text);
  // The type decides how the size below is counted: the narrow text "A4" gives 3 with its
  // terminator, while a number of 4 bytes stays at 4.
  customizedDefaultType_ = type;
  // The size follows the text actually kept (a decoded secret is shorter
  // than its stored form): never a size that reaches past the text.
  if (type == kAttrTypeString)
    customizedDefaultSize_ = static_cast<DWORD>(customize_.customizedDefault.size() + 1);
  else
    customizedDefaultSize_ = static_cast<DWORD>(customize_.customizedDefault.size());
}

// The filtered list is built at the first call that yields options and then reused, so a later
// change in the macro's result does not show. An empty result is not remembered and is worked out
// again at the next call; it is answered as S_OK with a null list and a count of 0. The array
// belongs to the feature and must not be freed by the caller.
HRESULT CFeature::GetOptionList(const char* const** options, DWORD* count) {
  if (!options || !count) return E_INVALIDARG;
  *options = nullptr;
  *count = 0;
  if (optionList_.empty()) {
    const char* const* all = nullptr;
    DWORD allCount = 0;
    if (FAILED(GetAllOptions(&all, &allCount))) return E_FAIL;
    if (FAILED(FilterOptionsByMacro(all, allCount, &optionList_))) return E_FAIL;
  }
  *options = optionList_.empty() ? nullptr : optionList_.data();
  *count = static_cast<DWORD>(optionList_.size());
  return S_OK;
}

// A binary read is not replaced by the customized default, unlike the two text reads below.
HRESULT CFeature::GetValue(BYTE* buffer, DWORD* size) { return DoGetValue(buffer, size); }

HRESULT CFeature::GetValue(const char** option) {
  if (!option) return E_INVALIDARG;
  HRESULT hr = DoGetValue(option);
  // The lock replaces the answer only after a successful read, so a feature that cannot be read
  // still reports its failure. The pointer handed out belongs to the feature.
  if (SUCCEEDED(hr) && IsLocked()) *option = customize_.customizedDefault.c_str();
  return hr;
}

HRESULT CFeature::GetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char** option) {
  if (!option) return E_INVALIDARG;
  HRESULT hr = DoGetValue(devmode, devmodeSize, option);
  // A locked feature shows its customized default whatever the given devmode holds.
  if (SUCCEEDED(hr) && IsLocked()) *option = customize_.customizedDefault.c_str();
  return hr;
}

HRESULT CFeature::SetValue(DEVMODEW* devmode, DWORD devmodeSize, BOOL resolveConflicts,
                           const PRINT_FEATURE_OPTION* pairs, DWORD pairCount, DWORD* pairsWritten, DWORD* result) {
  if (!pairs || pairCount == 0) return E_INVALIDARG;
  // S_FALSE passes SUCCEEDED(), so a caller that needs to know whether the value was written must
  // compare with S_OK. In this case pairsWritten and result are not touched. Setting the
  // customized default itself goes through to the models.
  if (IsLocked() && !Equal(pairs[0].pszOption, customize_.customizedDefault.c_str())) return S_FALSE;
  return DoSetValue(devmode, devmodeSize, resolveConflicts, pairs, pairCount, pairsWritten, result);
}

HRESULT CFeature::SetValue(const BYTE* data, DWORD size) {
  // Bytes are not compared with the customized default, so a locked feature refuses every binary
  // write, and with E_FAIL rather than S_FALSE.
  if (IsLocked()) return E_FAIL;
  return DoSetValue(data, size);
}

HRESULT CFeature::SetValue(const char* option, DWORD* result) {
  if (!option) return E_INVALIDARG;
  // As in the devmode write: only the customized default is let through, and anything else gives
  // S_FALSE with result untouched.
  if (IsLocked() && !Equal(option, customize_.customizedDefault.c_str())) return S_FALSE;
  return DoSetValue(option, result);
}

// Answers in layers: first the customized default, then the customize flag, then DoGetAttribute.
// The outputs are cleared first, so a refused request does not leave the caller's old pointer in
// place.
HRESULT CFeature::GetAttribute(const char* name, DWORD* type, const BYTE** data, DWORD* size) {
  if (!name || !type || !data || !size) return E_INVALIDARG;
  *type = 0;
  *data = nullptr;
  *size = 0;
  WORD flags = customize_.state.flags;
  // This comes before the model is asked, so that a customized default hides the model's default.
  // The model's value can still be read under "*FactoryDefault:", which does not match here.
  if (Equal(name, kAttrDefaultOption) && (flags & kCustomizeDefault)) {
    *type = customizedDefaultType_;
    *data = reinterpret_cast<const BYTE*>(customize_.customizedDefault.c_str());
    *size = customizedDefaultSize_;
    return S_OK;
  }
  bool isFlag = Equal(name, kCustomizeFlagKey);
  if (isFlag) {
    // The flag text read at construction wins. With no flag set, a driver that is not customized
    // answers "None" at once, and a customized one goes on to ask the model.
    if (flags != 0) {
      AnswerAscii(customize_.flagText, type, data, size);
      return S_OK;
    }
    if (!manager_ || !manager_->IsCustomizedDriver()) {
      AnswerAscii(noCustomizeText_, type, data, size);
      return S_OK;
    }
  }
  // "*FactoryDefault:" is translated only here, past the check for the customized default, so it
  // reaches the model as a plain request for the default option.
  HRESULT hr = DoGetAttribute(Equal(name, kFactoryDefaultKey) ? kAttrDefaultOption : name, type, data, size);
  // Tests for S_OK and not for failure, so another success code is replaced by "None" too. With
  // valid pointers the flag key therefore always gets a text and S_OK.
  if (hr != S_OK && isFlag) {
    AnswerAscii(noCustomizeText_, type, data, size);
    return S_OK;
  }
  // Without a customized default in the model, the model's ordinary default answers.
  // LoadCustomization relies on this when only the flag is given.
  if (FAILED(hr) && Equal(name, kCustomizedDefaultKey)) return DoGetAttribute(kAttrDefaultOption, type, data, size);
  return hr;
}

// The plain feature addresses its models by keyword and has no description node to hand out;
// CFeature_PlugIn has one.
HRESULT CFeature::GetAttributeNode(const char* /*name*/, CDDAttribute* /*out*/) { return E_FAIL; }

HRESULT CFeature::GetOptionAttribute(const char* option, const char* name, DWORD* type, const BYTE** data,
                                     DWORD* size) {
  CDeviceModel* model = OwnModel();
  if (!model) return E_FAIL;
  return model->GetOptionAttribute(keyword_, option, name, type, data, size);
}

HRESULT CFeature::GetOptionAttributeNode(const char* /*option*/, const char* /*name*/, CDDAttribute* /*out*/) {
  return E_FAIL;
}

// 0 sets the plain feature apart from CFeature_PlugIn, which answers 1 or 2.
int CFeature::IsPrinterProperty() { return 0; }

BYTE CFeature::GetInputType() { return kInputTypeNone; }

const char* CFeature::GetKeyword() { return keyword_; }

HRESULT CFeature::DoGetAttribute(const char* name, DWORD* type, const BYTE** data, DWORD* size) {
  if (!name || !type || !data || !size) return E_INVALIDARG;
  // Must come before the model lookup, so that it is answered even when the feature has no model.
  if (Equal(name, kNeedOptionUpdate)) return GetSelectedOptions(type, data, size);
  CDeviceModel* model = OwnModel();
  if (!model) return E_FAIL;
  return model->GetFeatureAttribute(keyword_, name, type, data, size);
}

HRESULT CFeature::DoGetValue(BYTE* /*buffer*/, DWORD* /*size*/) { return E_FAIL; }

// The reads and writes below ask the models of kinds 0, 1 and 2 in turn and
// stop at the first that answers S_OK. A read that answers S_OK without a
// text has not answered: the caller would otherwise take a null option for a
// value.
HRESULT CFeature::DoGetValue(const char** option) {
  if (!option) return E_INVALIDARG;
  HRESULT hr = E_FAIL;
  for (int kind = kModelKindPlugIn; kind <= kModelKindPublic; ++kind) {
    CDeviceModel* model = Model(kind);
    // A kind without a model is skipped and leaves hr as it was, so with no model at all the
    // result is E_FAIL.
    if (!model) continue;
    *option = nullptr;
    hr = model->GetValue(keyword_, option);
    if (hr == S_OK) {
      if (*option) return S_OK;
      // Without this, an S_OK without a text from the last model would be returned as success
      // together with a null option.
      hr = E_FAIL;
    }
  }
  *option = nullptr;
  // The result is that of the last model asked, and the option has been cleared, so nothing a
  // failing model wrote there gets out.
  return hr;
}

HRESULT CFeature::DoGetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char** option) {
  if (!option) return E_INVALIDARG;
  HRESULT hr = E_FAIL;
  for (int kind = kModelKindPlugIn; kind <= kModelKindPublic; ++kind) {
    CDeviceModel* model = Model(kind);
    if (!model) continue;
    *option = nullptr;
    hr = model->GetValueFromDevmode(devmode, devmodeSize, keyword_, option);
    if (hr == S_OK) {
      if (*option) return S_OK;
      // The same rule as in the read above: S_OK without a text counts as a failure.
      hr = E_FAIL;
    }
  }
  *option = nullptr;
  return hr;
}

HRESULT CFeature::DoSetValue(DEVMODEW* devmode, DWORD devmodeSize, BOOL resolveConflicts,
                             const PRINT_FEATURE_OPTION* pairs, DWORD pairCount, DWORD* pairsWritten, DWORD* result) {
  // Each model gets the whole array of pairs until one answers S_OK. Another success code does not
  // stop the loop; it is returned only when it comes from the last model asked.
  HRESULT hr = E_FAIL;
  for (int kind = kModelKindPlugIn; kind <= kModelKindPublic; ++kind) {
    CDeviceModel* model = Model(kind);
    if (!model) continue;
    hr = model->SetValues(devmode, devmodeSize, resolveConflicts, pairs, pairCount, pairsWritten, result);
    if (hr == S_OK) return S_OK;
  }
  return hr;
}

HRESULT CFeature::DoSetValue(const BYTE* /*data*/, DWORD /*size*/) { return E_FAIL; }

HRESULT CFeature::DoSetValue(const char* option, DWORD* result) {
  if (!option) return E_INVALIDARG;
  // The models take a pair, so the option is joined with the feature's own keyword; the pair lives
  // only for this call.
  PRINT_FEATURE_OPTION pair{keyword_, option};
  HRESULT hr = E_FAIL;
  for (int kind = kModelKindPlugIn; kind <= kModelKindPublic; ++kind) {
    CDeviceModel* model = Model(kind);
    if (!model) continue;
    hr = model->SetValue(&pair, result);
    if (hr == S_OK) return S_OK;
  }
  return hr;
}

// The data points at the member itself, so it is valid as long as the feature; the size of 1 is
// that one byte.
HRESULT CFeature::GetSelectedOptions(DWORD* type, const BYTE** data, DWORD* size) {
  if (!type || !data || !size) return E_INVALIDARG;
  *type = kAttrTypeBoolean;
  *data = &needOptionUpdate_;
  *size = 1;
  return S_OK;
}

// Hands out a C-string, so only a terminated narrow text answers: a block of
// another type, or one without its terminator inside its size, is E_FAIL.
HRESULT CFeature::GetAttributeText(const char* name, const char** text) {
  if (!text) return E_INVALIDARG;
  *text = nullptr;
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  // Goes to DoGetAttribute and so past the customization layer: a default read this way is the
  // model's, not the customized one.
  HRESULT hr = DoGetAttribute(name, &type, &data, &size);
  if (FAILED(hr)) return hr;
  // The size is tested before the search, which stays inside the block. "A4" in a block of 2 bytes
  // has no terminator and is refused; in 3 bytes it is accepted.
  if (type != kAttrTypeString || !data || size == 0 || std::memchr(data, 0, size) == nullptr) return E_FAIL;
  *text = reinterpret_cast<const char*>(data);
  return hr;
}

HRESULT CFeature::GetAllOptions(const char* const** options, DWORD* count) {
  if (!options || !count) return E_INVALIDARG;
  *options = nullptr;
  *count = 0;
  CDeviceModel* model = OwnModel();
  if (!model) return E_FAIL;
  HRESULT hr = model->GetOptionList(keyword_, options, count);
  // A null list with a count above 0 would lead a caller's loop through a null pointer, so the
  // count follows the list.
  if (SUCCEEDED(hr) && !*options) *count = 0;
  return hr;
}

// The macro's name is the prefix plus the given name, as in "@CM_OutputPaperSize". False means
// that no macro applies and the callers then leave the options unfiltered. True with an empty list
// is different: it removes every option.
bool CFeature::EvaluateOptionMacro(const char* name, std::vector<std::string>* allowed) {
  if (!manager_ || !name) return false;
  std::string macro = std::string(kMacroPrefix) + name;
  return EvaluateConstraintMacro(manager_->GetDeviceDescription(), manager_, macro, std::string(), *allowed);
}

// Filters the caller's list in place and keeps its order. S_OK does not tell whether a macro
// applied.
HRESULT CFeature::IsOptionEnabledByMacro(const char* name, std::vector<const char*>* options) {
  if (!options) return S_OK;
  std::vector<std::string> allowed;
  if (!EvaluateOptionMacro(name, &allowed)) return S_OK;
  options->erase(std::remove_if(options->begin(), options->end(),
                                [&](const char* option) {
                                  // The null test must come first: comparing a std::string with a
                                  // null pointer is undefined. The comparison is by text, not by
                                  // address.
                                  return !option || std::find(allowed.begin(), allowed.end(), option) == allowed.end();
                                }),
                 options->end());
  return S_OK;
}

// Works like IsOptionEnabledByMacro, but under the feature's own keyword and into a new list, and
// it drops null entries even when no macro applies. From "A4", null, "A5" it keeps "A4" and "A5"
// without a macro, and only "A5" when the macro allows just that.
HRESULT CFeature::FilterOptionsByMacro(const char* const* options, DWORD count, std::vector<const char*>* out) {
  if (!out) return S_OK;
  out->clear();
  if (!options) return S_OK;
  std::vector<std::string> allowed;
  bool applies = EvaluateOptionMacro(keyword_, &allowed);
  for (DWORD i = 0; i < count; ++i) {
    const char* option = options[i];
    if (!option) continue;
    if (!applies || std::find(allowed.begin(), allowed.end(), option) != allowed.end()) out->push_back(option);
  }
  return S_OK;
}

// True when at least one bit of the mask is set: with the text "3", mask 2 gives true and mask 4
// gives false. False also stands for a value that could not be read, so it does not prove that the
// bits are clear.
bool CFeature::TestDMFields(const DEVMODEW* devmode, DWORD devmodeSize, DWORD mask) {
  CDeviceModel* model = Model(kModelKindPublic);
  if (!model) return false;
  const char* text = nullptr;
  if (model->GetValueFromDevmode(devmode, devmodeSize, "DMFields", &text) != S_OK || !text) return false;
  DWORD fields = 0;
  if (!ParseDecimalDword(text, &fields)) return false;
  return (fields & mask) != 0;
}

// ---- CFeature_PlugIn ------------------------------------------------------------

CFeature_PlugIn::CFeature_PlugIn(IDeviceModelMgr* manager, CDeviceModelContainer* container, const char* keyword,
                                 const DxdNodeKey& node, BYTE needOptionUpdate)
    : CFeature(manager, container, keyword, kModelKindPlugIn, needOptionUpdate), node_(node) {
  // The map entry on the node names the core driver's feature that this one stands for. Without it
  // coreKeyword_ stays empty and no option map is built.
  if (CDeviceModel* model = Model(kModelKindPlugIn)) {
    DWORD type = 0, size = 0;
    const BYTE* data = nullptr;
    if (model->GetFeatureAttributeOfNode(&node_, KeywordMapKey(), &type, &data, &size) == S_OK)
      coreKeyword_ = AnswerText(type, data, size).value_or(std::string());
  }
  // The options are translated with the same map key as the feature, and only for a feature that
  // has a core keyword.
  if (!coreKeyword_.empty()) BuildOptionMap(container_);
}

CFeature_PlugIn::~CFeature_PlugIn() = default;

// The constructor, BuildOptionMap and GetMappedOptions share this choice, so features and options
// are read under the same key. Without a container it is the PPD key.
const char* CFeature_PlugIn::KeywordMapKey() const {
  return container_ && container_->IsUnidrvCore() ? kGpdKeywordMap : kPpdKeywordMap;
}

HRESULT CFeature_PlugIn::GetAttributeNode(const char* name, CDDAttribute* out) {
  CDeviceModel* model = Model(kModelKindPlugIn);
  if (!model) return E_FAIL;
  return model->GetFeatureAttributeNodeOfNode(&node_, name, out);
}

HRESULT CFeature_PlugIn::GetOptionAttribute(const char* option, const char* name, DWORD* type, const BYTE** data,
                                            DWORD* size) {
  if (!option || !name || !type || !data || !size) return E_INVALIDARG;
  CDeviceModel* description = Model(kModelKindPlugIn);
  // The description's own entry wins; the core driver is asked only when that entry does not
  // answer S_OK and the feature is mapped.
  HRESULT hr = description ? description->GetOptionAttributeOfNode(&node_, option, name, type, data, size) : E_FAIL;
  CDeviceModel* core = Model(kModelKindCore);
  if (hr == S_OK || !IsMapped() || !core) return hr;
  std::string coreOption;
  // The return value can be ignored: an option without a map entry is passed to the core under its
  // own name.
  MapOptionToCore(option, &coreOption);
  return core->GetOptionAttribute(coreKeyword_.c_str(), coreOption.c_str(), name, type, data, size);
}

HRESULT CFeature_PlugIn::GetOptionAttributeNode(const char* option, const char* name, CDDAttribute* out) {
  CDeviceModel* model = Model(kModelKindPlugIn);
  if (!model) return E_FAIL;
  return model->GetOptionAttributeNodeOfNode(&node_, option, name, out);
}

// 2 for a feature whose node is marked "PRINTER_PROPERTY", 1 for the others, including one without
// a model or without the attribute.
int CFeature_PlugIn::IsPrinterProperty() {
  CDeviceModel* model = Model(kModelKindPlugIn);
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  if (model && model->GetFeatureAttributeOfNode(&node_, "*Featuretype:", &type, &data, &size) == S_OK &&
      AnswerText(type, data, size) == std::string("PRINTER_PROPERTY"))
    return 2;
  return 1;
}

BYTE CFeature_PlugIn::GetInputType() {
  CDeviceModel* model = Model(kModelKindPlugIn);
  if (!model) return kInputTypeComboBox;
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  // The input type is looked at before the action, so a node with both is shown by its input type.
  if (model->GetFeatureAttributeOfNode(&node_, "*InputType:", &type, &data, &size) == S_OK) {
    if (std::optional<std::string> input = AnswerText(type, data, size)) {
      if (*input == "Integer") return kInputTypeUpDown;
      if (*input == "Text") return kInputTypeEditBox;
      return kInputTypeComboBox;  // "PickOne" and any other text
    }
  }
  type = 0, size = 0, data = nullptr;
  // Only the presence of an action counts; its content is not read.
  if (model->GetFeatureAttributeOfNode(&node_, "*Action:", &type, &data, &size) == S_OK && data)
    return kInputTypePushButton;
  return kInputTypeComboBox;
}

HRESULT CFeature_PlugIn::DoGetAttribute(const char* name, DWORD* type, const BYTE** data, DWORD* size) {
  if (!name || !type || !data || !size) return E_INVALIDARG;
  if (Equal(name, kNeedOptionUpdate)) return GetSelectedOptions(type, data, size);
  CDeviceModel* description = Model(kModelKindPlugIn);
  // The description model is required even for a mapped feature, since the core driver stands in
  // only for the display name.
  if (!description) return E_FAIL;
  HRESULT hr = description->GetFeatureAttributeOfNode(&node_, name, type, data, size);
  CDeviceModel* core = Model(kModelKindCore);
  if (!IsMapped() || !core) return hr;
  // The description model's last resort for a display name is "unknown":
  // a mapped feature shows the core driver's name instead.
  if (Equal(name, kAttrDisplayName) && (FAILED(hr) || IsWideText(*type, *data, *size, u"unknown")))
    return core->GetFeatureAttribute(coreKeyword_.c_str(), kAttrDisplayName, type, data, size);
  return hr;
}

// Binary values are kept in the plug-in model under the feature's own keyword; the core mapping
// plays no part.
HRESULT CFeature_PlugIn::DoGetValue(BYTE* buffer, DWORD* size) {
  CDeviceModel* model = Model(kModelKindPlugIn);
  if (!model) return E_FAIL;
  return model->GetBinaryValue(keyword_, buffer, size);
}

HRESULT CFeature_PlugIn::DoGetValue(const char** option) {
  if (!IsMapped()) return CFeature::DoGetValue(option);
  if (!option) return E_INVALIDARG;
  *option = nullptr;
  CDeviceModel* core = Model(kModelKindCore);
  if (!core) return E_FAIL;
  // A mapped feature reads from the core driver alone and does not go through the three models.
  HRESULT hr = core->GetValue(coreKeyword_.c_str(), option);
  if (hr != S_OK) return hr;
  if (!*option) return E_FAIL;
  // Turns the core driver's name into the feature's own option. A name without an entry stays as
  // it is, so a caller may get a core name here.
  MapOptionFromCore(option);
  return S_OK;
}

HRESULT CFeature_PlugIn::DoGetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char** option) {
  if (!IsMapped()) return CFeature::DoGetValue(devmode, devmodeSize, option);
  if (!option) return E_INVALIDARG;
  *option = nullptr;
  CDeviceModel* core = Model(kModelKindCore);
  if (!core) return E_FAIL;
  HRESULT hr = core->GetValueFromDevmode(devmode, devmodeSize, coreKeyword_.c_str(), option);
  if (hr != S_OK) return hr;
  if (!*option) return E_FAIL;
  // The same translation as for the current value, here for the value in the given devmode.
  MapOptionFromCore(option);
  return S_OK;
}

// Writes under the given keywords through the three models, without translating anything.
// DoSetValue uses it for a feature without mapping and as the second attempt under Unidrv.
HRESULT CFeature_PlugIn::BaseSetValue(DEVMODEW* devmode, DWORD devmodeSize, BOOL resolveConflicts,
                                      const PRINT_FEATURE_OPTION* pairs, DWORD pairCount, DWORD* pairsWritten,
                                      DWORD* result) {
  return CFeature::DoSetValue(devmode, devmodeSize, resolveConflicts, pairs, pairCount, pairsWritten, result);
}

// The core model gets one pair, translated from the first pair given.
HRESULT CFeature_PlugIn::DoSetValue(DEVMODEW* devmode, DWORD devmodeSize, BOOL resolveConflicts,
                                    const PRINT_FEATURE_OPTION* pairs, DWORD pairCount, DWORD* pairsWritten,
                                    DWORD* result) {
  if (!IsMapped()) return BaseSetValue(devmode, devmodeSize, resolveConflicts, pairs, pairCount, pairsWritten, result);
  if (!pairs || pairCount == 0 || !pairs[0].pszOption) return E_INVALIDARG;
  std::string coreOption;
  MapOptionToCore(pairs[0].pszOption, &coreOption);
  // The pair only points at the two strings, so coreOption must stay alive until SetValues has
  // returned.
  PRINT_FEATURE_OPTION pair{coreKeyword_.c_str(), coreOption.c_str()};
  CDeviceModel* core = Model(kModelKindCore);
  HRESULT hr = core ? core->SetValues(devmode, devmodeSize, resolveConflicts, &pair, 1, pairsWritten, result) : E_FAIL;
  // Only with a Unidrv core is a write that did not give S_OK tried again, with all the original
  // pairs and untranslated options. Otherwise the core's result is final.
  if (!container_ || !container_->IsUnidrvCore() || hr == S_OK) return hr;
  return BaseSetValue(devmode, devmodeSize, resolveConflicts, pairs, pairCount, pairsWritten, result);
}

HRESULT CFeature_PlugIn::DoSetValue(const BYTE* data, DWORD size) {
  CDeviceModel* model = Model(kModelKindPlugIn);
  if (!model) return E_FAIL;
  return model->SetBinaryValue(keyword_, data, size);
}

HRESULT CFeature_PlugIn::DoSetValue(const char* option, DWORD* result) {
  if (!IsMapped()) return CFeature::DoSetValue(option, result);
  if (!option) return E_INVALIDARG;
  std::string coreOption;
  MapOptionToCore(option, &coreOption);
  PRINT_FEATURE_OPTION pair{coreKeyword_.c_str(), coreOption.c_str()};
  CDeviceModel* core = Model(kModelKindCore);
  HRESULT hr = core ? core->SetValue(&pair, result) : E_FAIL;
  // The same second attempt as in the devmode write, under the feature's own keyword and with the
  // untranslated option.
  if (!container_ || !container_->IsUnidrvCore() || hr == S_OK) return hr;
  return CFeature::DoSetValue(option, result);
}

// Both ways fill the same cache, allOptions_.
HRESULT CFeature_PlugIn::GetAllOptions(const char* const** options, DWORD* count) {
  return IsMapped() ? GetMappedOptions(options, count) : GetOwnOptions(options, count);
}

// The output is always usable: the option's own name is written first and replaced only when there
// is an entry. With "A4" mapped to "ISOA4", "A4" gives "ISOA4" and true, while an unmapped "A5"
// gives "A5" and false.
bool CFeature_PlugIn::MapOptionToCore(const std::string& option, std::string* coreOption) {
  if (!coreOption) return false;
  *coreOption = option;
  auto it = optionMap_.find(option);
  if (it == optionMap_.end()) return false;
  *coreOption = it->second;
  return true;
}

std::string CFeature_PlugIn::GetMappedKeyword() { return coreKeyword_; }

HRESULT CFeature_PlugIn::BuildOptionMap(CDeviceModelContainer* container) {
  CDeviceModel* model = container ? container->GetModel(kModelKindPlugIn) : nullptr;
  if (!model) return E_FAIL;
  const char* const* options = nullptr;
  DWORD count = 0;
  HRESULT hr = model->GetOptionListOfNode(&node_, &options, &count);
  if (FAILED(hr)) return hr;
  if (!options) return S_OK;
  const char* key = KeywordMapKey();
  for (DWORD i = 0; i < count; ++i) {
    if (!options[i]) continue;
    DWORD type = 0, size = 0;
    const BYTE* data = nullptr;
    // An option without the map key gets no entry, which makes MapOptionToCore pass on its own
    // name.
    if (model->GetOptionAttributeOfNode(&node_, options[i], key, &type, &data, &size) != S_OK) continue;
    if (std::optional<std::string> core = AnswerText(type, data, size))
      optionMap_.emplace(options[i], std::move(*core));  // the first entry of an option stays
  }
  return S_OK;
}

// Lists the feature's own options that the core driver also offers, in the order of the
// description. With own options "A4" and "A5", the latter mapped to "ISOA5", and a core list of
// "A4" and "Letter", only "A4" is left. The cache holds pointers to the models' texts, not copies.
HRESULT CFeature_PlugIn::GetMappedOptions(const char* const** options, DWORD* count) {
  if (!options || !count) return E_INVALIDARG;
  *options = nullptr;
  *count = 0;
  if (allOptions_.empty()) {
    CDeviceModel* description = Model(kModelKindPlugIn);
    CDeviceModel* core = Model(kModelKindCore);
    if (!description || !core) return E_FAIL;
    const char* const* coreOptions = nullptr;
    DWORD coreCount = 0;
    if (FAILED(core->GetOptionList(coreKeyword_.c_str(), &coreOptions, &coreCount))) return E_FAIL;
    if (!coreOptions) coreCount = 0;
    const char* const* own = nullptr;
    DWORD ownCount = 0;
    HRESULT hr = description->GetOptionListOfNode(&node_, &own, &ownCount);
    // A description without options of its own leaves the choice to the core driver, whose names
    // are then taken over unchanged.
    if (FAILED(hr) || !own || ownCount == 0) {
      for (DWORD i = 0; i < coreCount; ++i)
        if (coreOptions[i]) allOptions_.push_back(coreOptions[i]);
    } else {
      const char* key = KeywordMapKey();
      for (DWORD i = 0; i < ownCount; ++i) {
        if (!own[i]) continue;
        // The own name is the fallback when the option has no map entry or the entry is not a
        // text.
        std::string coreName = own[i];
        DWORD type = 0, size = 0;
        const BYTE* data = nullptr;
        if (GetOptionAttribute(own[i], key, &type, &data, &size) == S_OK)
          coreName = AnswerText(type, data, size).value_or(coreName);
        for (DWORD j = 0; j < coreCount; ++j) {
          if (Equal(coreOptions[j], coreName.c_str())) {
            allOptions_.push_back(own[i]);
            // Stops at the first match, so a name that the core lists twice does not add the
            // option twice.
            break;
          }
        }
      }
    }
  }
  *options = allOptions_.empty() ? nullptr : allOptions_.data();
  *count = static_cast<DWORD>(allOptions_.size());
  return S_OK;
}

// Needs no core driver: the list is the description's, without its null entries. As long as it is
// empty, the description is asked again at each call.
HRESULT CFeature_PlugIn::GetOwnOptions(const char* const** options, DWORD* count) {
  if (!options || !count) return E_INVALIDARG;
  *options = nullptr;
  *count = 0;
  if (allOptions_.empty()) {
    CDeviceModel* description = Model(kModelKindPlugIn);
    if (!description) return E_FAIL;
    const char* const* own = nullptr;
    DWORD ownCount = 0;
    if (FAILED(description->GetOptionListOfNode(&node_, &own, &ownCount))) return E_FAIL;
    // The test of own covers a model that reports success without a list.
    for (DWORD i = 0; own && i < ownCount; ++i)
      if (own[i]) allOptions_.push_back(own[i]);
  }
  *options = allOptions_.empty() ? nullptr : allOptions_.data();
  *count = static_cast<DWORD>(allOptions_.size());
  return S_OK;
}

// Searches the map backwards, from the core's name to the option. When several options share one
// core name, the first one met in the map's order is returned, so reading back a written option
// can give another one of the group. The new pointer refers to the map's key and lasts as long as
// that entry.
bool CFeature_PlugIn::MapOptionFromCore(const char** option) {
  if (!option || !*option) return false;
  for (const auto& [own, core] : optionMap_) {
    if (core == *option) {
      *option = own.c_str();
      return true;
    }
  }
  return false;
}

}  // namespace Kzpf
