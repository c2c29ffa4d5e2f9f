// The features that choose a paper size without being "PaperSize": output
// size, margin entries, preview and navigator papers, and the free-size
// limits.
#include "FeatureText.h"
#include "DerivedPaperSizeFeatures.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "CstHandler.h"
#include "DeviceDescription.h"
#include "DeviceModel.h"
#include "DeviceModelContainer.h"
#include "DeviceModelMgr.h"
#include "KzText.h"
#include "ResourceHandler.h"
#include "ValueConversions.h"

namespace Kzpf {

namespace {

// Builds paper lists for several features out of the "PaperSize" options, narrows them by
// constraint macros and the free-size limits, and sends most attribute questions back to
// "PaperSize". Option texts are kept in a per-feature set and handed out through a per-feature
// pointer buffer, so a list stays usable until that feature builds the next one. The output size
// stores an option together with a checksum of its form name, which a later read compares to
// notice a changed form. The margin entries store a number instead of the option, so their write
// and read must apply the same mapping in opposite directions. The custom size limits are read
// once and then kept as text.
constexpr const char kPaperSize[] = "PaperSize";
constexpr const char kMaxValue[] = "*MaxValue:";
constexpr const char kMinValue[] = "*MinValue:";
constexpr const char kLocalFormPrefix[] = "KZL_";

using featuretext::Equal;

// A null text has no prefix, so callers can pass a stored value without testing it first.
bool StartsWith(const char* text, const char* prefix) {
  return text && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

using featuretext::AnswerText;

using featuretext::AnswerWideText;

using featuretext::FirstValue;

void AnswerBlock(DWORD blockType, const void* block, DWORD blockSize, DWORD* type, const BYTE** data, DWORD* size) {
  *type = blockType;
  *data = static_cast<const BYTE*>(block);
  *size = blockSize;
}

// The size is in bytes and leaves the terminator out: three characters give 6. Only a pointer is
// handed out, so the text must outlive the call; the callers pass members for that reason.
void AnswerWide(const std::u16string& text, DWORD* type, const BYTE** data, DWORD* size) {
  AnswerBlock(kAttrTypeWideString, text.c_str(), static_cast<DWORD>(text.size() * sizeof(char16_t)), type, data,
              size);
}

// Unlike the wide form, the size includes the terminator: "210" gives 4.
void AnswerAscii(const char* text, DWORD* type, const BYTE** data, DWORD* size) {
  AnswerBlock(kAttrTypeString, text, static_cast<DWORD>(std::strlen(text) + 1), type, data, size);
}

// Without a manager the result is false and `options` stays as it was, so a caller that ignores
// the result works with the list it passed in.
bool EvaluateMacro(IDeviceModelMgr* manager, const char* macro, const char* feature,
                   std::vector<std::string>* options) {
  if (!manager) return false;
  return EvaluateConstraintMacro(manager->GetDeviceDescription(), manager, macro, feature, *options);
}

bool Holds(const std::vector<std::string>& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// The "PaperDimension" of a PaperSize option, micrometres.
bool PaperDimension(IDeviceModelMgr* manager, const std::string& option, int32_t* width, int32_t* length) {
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  // An answer shorter than two 32-bit numbers counts as unreadable, which keeps the copy below
  // inside the block.
  if (manager->GetOptionAttribute(kPaperSize, option.c_str(), kAttrPaperDimension, &type, &data, &size) != S_OK ||
      !data || size < 2 * sizeof(int32_t))
    return false;
  int32_t pair[2];
  // Copied rather than read through a cast pointer, because a byte block need not be aligned for
  // int32_t.
  std::memcpy(pair, data, sizeof(pair));
  *width = pair[0];
  *length = pair[1];
  return true;
}

// The options among `options` whose dimension lies within the free-size
// limits (bounds included); E_FAIL without limits.
HRESULT WithinLimits(IDeviceModelMgr* manager, const std::vector<std::string>& options,
                     std::vector<std::string>* out) {
  int32_t maxWidth = 0, minWidth = 0, maxLength = 0, minLength = 0;
  if (!GetCustomSizeLimits(manager, &maxWidth, &minWidth, &maxLength, &minLength)) return E_FAIL;
  for (const std::string& option : options) {
    int32_t width = 0, length = 0;
    // A paper whose dimension cannot be read is left out; it does not fail the whole list.
    if (!PaperDimension(manager, option, &width, &length)) continue;
    if (width >= minWidth && width <= maxWidth && length >= minLength && length <= maxLength) out->push_back(option);
  }
  return S_OK;
}

// A text of the default string library, loaded once into `cache`.
bool LoadDefaultString(IDeviceModelMgr* manager, DWORD id, std::u16string* cache) {
  // An empty cache means "not loaded yet". A failed load leaves it empty, so the next call tries
  // again.
  if (!cache->empty()) return true;
  CDeviceDescription_PlugIn_bin* description = manager ? manager->GetDeviceDescription() : nullptr;
  if (!description) return false;
  CResourceHandler resources(description->GetSourcePath());
  std::u16string text;
  if (!resources.LoadDefaultDllString(description, id, &text) || text.empty()) return false;
  *cache = std::move(text);
  return true;
}

// Forwards an option attribute to "PaperSize", with "DisplayName" asked as
// "DisplayNameBase".
HRESULT Forward(IDeviceModelMgr* manager, const char* option, const char* name, DWORD* type, const BYTE** data,
                DWORD* size) {
  if (!manager) return E_FAIL;
  // Only the manager is checked here; the callers have already refused null arguments.
  return manager->GetOptionAttribute(kPaperSize, option, Equal(name, kAttrDisplayName) ? kAttrDisplayNameBase : name, type,
                                     data, size);
}

// Fills the feature's buffer from texts kept in `texts`.
void FillBuffer(const std::vector<std::string>& options, std::set<std::string>* texts,
                std::vector<const char*>* buffer) {
  buffer->clear();
  // The pointers lead into the set's own strings. A std::set does not move its elements when
  // others are added, so pointers handed out earlier stay valid, and an option inserted twice
  // gives the same pointer.
  for (const std::string& option : options) buffer->push_back(texts->insert(option).first->c_str());
}

// An empty list is answered as a null pointer with count 0. Otherwise the pointer leads into
// `buffer`, so refilling that buffer ends its validity.
void HandOut(std::vector<const char*>& buffer, const char* const** options, DWORD* count) {
  *options = buffer.empty() ? nullptr : buffer.data();
  *count = static_cast<DWORD>(buffer.size());
}

// The preview papers: the PaperSize list of kind 15 without the long papers
// and without the free size.
HRESULT PreviewPaperList(IDeviceModelMgr* manager, std::set<std::string>* texts, std::vector<const char*>* buffer,
                         const char* const** options, DWORD* count) {
  if (!options || !count) return E_INVALIDARG;
  buffer->clear();
  std::vector<std::string> list;
  HRESULT hr = GetPaperSizeOptions(manager, kPaperKindFixed | kPaperKindFreeSize | kPaperKindCommon | kPaperKindLocal,
                                   &list);
  if (FAILED(hr)) {
    // The buffer was cleared above, so a failing call still sets both outputs, to null and 0,
    // instead of leaving them undefined.
    HandOut(*buffer, options, count);
    return E_FAIL;
  }
  std::vector<std::string> longPapers;
  // When the macro cannot be evaluated, no paper is taken for a long one and the list keeps them.
  if (EvaluateMacro(manager, "@CM_PaperSize_LONGX", "", &longPapers))
    list.erase(std::remove_if(list.begin(), list.end(), [&](const std::string& o) { return Holds(longPapers, o); }),
               list.end());
  auto freeSize = std::find(list.begin(), list.end(), kSpecifySize);
  if (freeSize != list.end()) list.erase(freeSize);
  FillBuffer(list, texts, buffer);
  HandOut(*buffer, options, count);
  return S_OK;
}

}  // namespace

// Derives a number for a form from its display name, since such a form is recognised by name. 0
// means that no number could be made: no manager or option, no display name, or no text before a
// "(". Other results lie between 20000 and 65535. OptionToDdmCode stores this number and
// DoGetValue recomputes it for each candidate, so changing the calculation makes stored margin
// entries unreadable.
WORD CommonFormDdmCode(IDeviceModelMgr* manager, const char* option) {
  if (!manager || !option) return 0;
  std::u16string name;
  if (!manager->GetOptionDisplayName(kPaperSize, option, name)) return 0;
  // The last "(" is taken, so parentheses within the form's own name survive: "A (B) (210 x 297)"
  // is cut to "A (B) ", with its trailing blank. The blank counts in the checksum.
  size_t open = name.rfind(u'(');
  if (open == std::u16string::npos || open == 0) return 0;
  std::vector<BYTE> bytes;
  bytes.reserve((open + 1) * 2);
  // The characters are laid out low byte first, followed by a two-byte terminator, so the checksum
  // does not depend on how the machine stores char16_t.
  for (size_t i = 0; i < open; ++i) {
    bytes.push_back(static_cast<BYTE>(name[i] & 0xFF));
    bytes.push_back(static_cast<BYTE>(name[i] >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  WORD crc = ComputeCrc16(bytes.data(), static_cast<DWORD>(bytes.size()));
  // Lifts low checksums out of the range below 20000: 123 becomes 20123 and 19999 becomes 39999,
  // while 20000 and above stay. The largest sum is 39999, so the WORD cannot overflow here.
  return crc > 19999 ? crc : static_cast<WORD>(crc + 20000);
}

// ---- CFeature_CustomSize ----------------------------------------------------------------

HRESULT CFeature_CustomSize::DoGetAttribute(const char* name, DWORD* type, const BYTE** data, DWORD* size) {
  if (!name || !type || !data || !size) return E_INVALIDARG;
  const bool isMax = Equal(name, kMaxValue);
  // Just the two limit names are worked out here; any other attribute takes the ordinary path.
  if (!isMax && !Equal(name, kMinValue)) return CFeature_PlugIn::DoGetAttribute(name, type, data, size);
  HRESULT hr = E_FAIL;
  if (container_ && container_->IsUnidrvCore()) {
    hr = LoadLimitsFromDescription();
  } else {
    DWORD vType = 0, vSize = 0;
    const BYTE* vData = nullptr;
    std::optional<std::string> version;
    if (manager_ && manager_->GetGlobalAttribute("*DXDSpecVersion:", &vType, &vData, &vSize) == S_OK)
      version = AnswerText(vType, vData, vSize);
    char* end = nullptr;
    double number = version ? std::strtod(version->c_str(), &end) : 0.0;
    bool read = version && end != version->c_str();
    // The tolerance absorbs rounding in the parsed decimal. "1.2" gives a difference of 0 and
    // "1.3" a negative one, so both read the limits from the description; "1.1" leaves 0.1 and
    // goes to the core driver's parameters. So does a version that is missing or does not start
    // with a number.
    hr = read && 1.2 - number < 0.0005 ? LoadLimitsFromDescription() : LoadLimitsFromCoreParams();
  }
  if (FAILED(hr)) return hr;
  // A narrow text answer counts its terminator, as every other one does.
  AnswerAscii(isMax ? maxText_.c_str() : minText_.c_str(), type, data, size);
  return S_OK;
}

// Fills whichever limit text is still empty, so once both are known no further query is made.
// Success needs both texts, even though the caller asks for one of them.
HRESULT CFeature_CustomSize::LoadLimitsFromDescription() {
  auto load = [this](const char* key, std::string* text) {
    if (!text->empty()) return;
    DWORD type = 0, size = 0;
    const BYTE* data = nullptr;
    // The base class is named explicitly because the override would come back to this function for
    // these two keys and recurse without end.
    if (CFeature_PlugIn::DoGetAttribute(key, &type, &data, &size) != S_OK) return;
    *text = AnswerText(type, data, size).value_or(std::string());
  };
  load(kMaxValue, &maxText_);
  load(kMinValue, &minText_);
  return maxText_.empty() || minText_.empty() ? E_FAIL : S_OK;
}

HRESULT CFeature_CustomSize::LoadLimitsFromCoreParams() {
  CDeviceModel* core = Model(kModelKindCore);
  if (!core) return E_FAIL;
  // Index of the triple to use within the six parameters: 0 for the width, 3 for the height. Other
  // keywords have no triple and fail.
  size_t first = 0;
  if (Equal(keyword_, "CustomPageWidth"))
    first = 0;
  else if (Equal(keyword_, "CustomPageLength"))
    first = 3;
  else
    return E_FAIL;
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  if (core->GetOptionAttribute("PageSize", "CustomPageSize", "ParamCustomPageSize", &type, &data, &size) != S_OK ||
      !data || size < 6 * sizeof(int32_t))
    return E_FAIL;
  int32_t params[6];  // per parameter: order, minimum, maximum; width, then height
  std::memcpy(params, data, sizeof(params));
  // Minimum and maximum are the second and third number of the triple. Integer division drops the
  // remainder, so 14850 becomes "148". A text that is already filled is kept.
  if (minText_.empty()) minText_ = std::to_string(params[first + 1] / 100);
  if (maxText_.empty()) maxText_ = std::to_string(params[first + 2] / 100);
  return S_OK;
}

// ---- CFeature_OutputPaperSize --------------------------------------------------------------

HRESULT CFeature_OutputPaperSize::GetOptionList(const char* const** options, DWORD* count) {
  if (!options || !count) return E_INVALIDARG;
  std::vector<const char*> list{kSameAsPaperSize};
  std::vector<std::string> fixed;
  HRESULT hr = GetPaperSizeOptions(manager_, kPaperKindFixed | kPaperKindNoMacro, &fixed);
  if (SUCCEEDED(hr)) {
    std::vector<std::string> cannotOutput;
    // The result is not tested: if the macro yields nothing, the list stays empty and no fixed
    // paper is held back.
    EvaluateMacro(manager_, "@CM_PaperSize_Fixed_CannotOutput", kPaperSize, &cannotOutput);
    for (const std::string& option : fixed)
      if (!Holds(cannotOutput, option)) list.push_back(optionTexts_.insert(option).first->c_str());
  }
  // Runs before the common and local papers are appended, so the macro of this keyword is put only
  // to the "same as" option and the fixed papers. Those added below are held to the size limits
  // instead.
  IsOptionEnabledByMacro(keyword_, &list);
  if (SUCCEEDED(hr)) {
    std::vector<std::string> custom, within;
    hr = GetPaperSizeOptions(manager_, kPaperKindCommon | kPaperKindLocal, &custom);
    if (SUCCEEDED(hr)) hr = WithinLimits(manager_, custom, &within);
    for (const std::string& option : within) list.push_back(optionTexts_.insert(option).first->c_str());
  }
  // Moved into the member before it is handed out, because the caller's pointer must outlive this
  // call. After a failure the options gathered so far are still handed out, together with E_FAIL.
  optionList_ = std::move(list);
  HandOut(optionList_, options, count);
  return FAILED(hr) ? E_FAIL : S_OK;
}

HRESULT CFeature_OutputPaperSize::DoGetAttribute(const char* name, DWORD* type, const BYTE** data, DWORD* size) {
  if (!name || !type || !data || !size) return E_INVALIDARG;
  if (Equal(name, kAttrDefaultOption)) {
    // The "same as" option becomes the default only when the macro lists it; otherwise the
    // description's own default answers.
    std::vector<std::string> allowed;
    if (EvaluateMacro(manager_, "@CM_OutputPaperSize", "", &allowed) && Holds(allowed, kSameAsPaperSize)) {
      AnswerAscii(kSameAsPaperSize, type, data, size);
      return S_OK;
    }
  }
  return CFeature_PaperSize_Common::DoGetAttribute(name, type, data, size);
}

// Takes over a value from the feature named by "*InheritFrom:", then marks that source "INITIAL".
// The mark makes this a one-time move: later reads find "INITIAL" and leave this feature's value
// alone.
void CFeature_OutputPaperSize::InheritInitialValue() {
  if (!manager_) return;
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  if (CFeature_PlugIn::DoGetAttribute("*InheritFrom:", &type, &data, &size) != S_OK) return;
  std::optional<std::string> text = AnswerText(type, data, size);
  if (!text) return;
  std::string source = FirstValue(*text);
  std::string value;
  if (source.empty() || manager_->GetValue(source, value) != S_OK || value == "INITIAL") return;
  // The source is marked only after the value has been written here. In the other order a failed
  // write would lose the value in both places.
  if (SUCCEEDED(manager_->SetValue(std::string(keyword_), value)))
    manager_->SetValue(source, std::string("INITIAL"));
}

// The name is asked through this feature's own GetOptionAttribute, so the "same as" option gives
// the checksum of a single backslash, whatever paper is current.
bool CFeature_OutputPaperSize::FormNameCrc(const char* option, WORD* crc) {
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  if (!option || GetOptionAttribute(option, kAttrFormName, &type, &data, &size) != S_OK || !data) return false;
  *crc = ComputeCrc16(data, size);
  return true;
}

void CFeature_OutputPaperSize::ResetIfFormChanged(const char** value) {
  WORD now = 0;
  // A form whose name can no longer be read counts as checksum 0. That differs from a recorded
  // one, so a form that has vanished is reset just as a changed one is.
  if (!FormNameCrc(*value, &now)) now = 0;
  int stored = 0;
  if (!manager_ || manager_->GetValue(std::string("SelectedOutputFormCRC"), stored) != S_OK) stored = 0;
  // A stored 0 means that nothing was recorded, and no reset takes place. The mask undoes the sign
  // extension made when the checksum was stored.
  if (stored == 0 || (static_cast<DWORD>(stored) & 0xFFFF) == now) return;
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  if (GetAttribute("*FactoryDefault:", &type, &data, &size) != S_OK) return;
  std::optional<std::string> text = AnswerText(type, data, size);
  if (!text) return;
  std::string factory = FirstValue(*text);
  if (factory.empty()) return;
  DWORD result = 0;
  // This is the class's own write, so it also records the checksum of the factory option and the
  // next read finds the two in agreement. The value is then read again; if that fails, the caller
  // keeps the text it had.
  DoSetValue(factory.c_str(), &result);
  const char* again = nullptr;
  if (CFeature_PlugIn::DoGetValue(&again) == S_OK && again) *value = again;
}

HRESULT CFeature_OutputPaperSize::DoGetValue(const char** option) {
  if (!option) return E_INVALIDARG;
  // Must come before the stored value is read, or this read would still answer with the value from
  // before the takeover.
  InheritInitialValue();
  HRESULT hr = CFeature_PlugIn::DoGetValue(option);
  if (hr != S_OK) return hr;
  // Outside initialize mode a stored local form is reported as the free size, and its checksum is
  // not compared. The stored text itself stays, and GetLocalFormSize relies on it.
  if (manager_ && !manager_->GetInitializeMode() && StartsWith(*option, kLocalFormPrefix)) {
    *option = kSpecifySize;
    return S_OK;
  }
  ResetIfFormChanged(option);
  return S_OK;
}

void CFeature_OutputPaperSize::StoreSelectedOutputFormCrc(const char* option) {
  WORD crc = 0;
  if (!manager_ || !FormNameCrc(option, &crc)) return;
  // Stored as a signed 16-bit number: checksum 0x9ABC becomes -25924. ResetIfFormChanged masks the
  // low 16 bits to get 0x9ABC back.
  manager_->SetValue(std::string("SelectedOutputFormCRC"), static_cast<int>(static_cast<int16_t>(crc)));
}

void CFeature_OutputPaperSize::StoreSelectedLocalFormSize(const char* option) {
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  if (!manager_ || GetOptionAttribute(option, kAttrFormType, &type, &data, &size) != S_OK || !data ||
      size < sizeof(int32_t))
    return;
  int32_t formType = 0;
  std::memcpy(&formType, data, sizeof(formType));
  // Other form types record nothing, so the width and length of the last recorded form stay in
  // place.
  if (formType != 2) return;
  if (GetOptionAttribute(option, kAttrPaperDimension, &type, &data, &size) != S_OK || !data ||
      size < 2 * sizeof(int32_t))
    return;
  int32_t dimension[2];
  std::memcpy(dimension, data, sizeof(dimension));
  manager_->SetValue(std::string("SelectedLocalFormWidth"), static_cast<int>(dimension[0]));
  manager_->SetValue(std::string("SelectedLocalFormLength"), static_cast<int>(dimension[1]));
}

HRESULT CFeature_OutputPaperSize::DoSetValue(DEVMODEW* devmode, DWORD devmodeSize, BOOL resolveConflicts,
                                             const PRINT_FEATURE_OPTION* pairs, DWORD pairCount, DWORD* pairsWritten,
                                             DWORD* result) {
  HRESULT hr = CFeature_PlugIn::DoSetValue(devmode, devmodeSize, resolveConflicts, pairs, pairCount, pairsWritten,
                                           result);
  // Records only after a plain S_OK and only for the first pair. After any other result the
  // earlier checksum and size stay.
  if (hr == S_OK && pairs && pairCount > 0 && pairs[0].pszOption) {
    std::string option = pairs[0].pszOption;
    StoreSelectedOutputFormCrc(option.c_str());
    StoreSelectedLocalFormSize(option.c_str());
  }
  return hr;
}

HRESULT CFeature_OutputPaperSize::DoSetValue(const char* option, DWORD* result) {
  HRESULT hr = CFeature_PlugIn::DoSetValue(option, result);
  if (hr == S_OK && option) {
    std::string written = option;
    StoreSelectedOutputFormCrc(written.c_str());
    StoreSelectedLocalFormSize(written.c_str());
  }
  return hr;
}

bool CFeature_OutputPaperSize::GetLocalFormSize() {
  // Reads the raw stored text through the base class. This class's own DoGetValue would already
  // have turned a local form into the free size, and the prefix test could never succeed.
  const char* stored = nullptr;
  if (!manager_ || CFeature_PlugIn::DoGetValue(&stored) != S_OK || manager_->GetInitializeMode() ||
      !StartsWith(stored, kLocalFormPrefix))
    return false;
  int width = 0, length = 0;
  if (manager_->GetValue(std::string("SelectedLocalFormWidth"), width) != S_OK ||
      manager_->GetValue(std::string("SelectedLocalFormLength"), length) != S_OK)
    return false;
  localSize_[0] = width;
  localSize_[1] = length;
  return true;
}

HRESULT CFeature_OutputPaperSize::GetOptionAttribute(const char* option, const char* name, DWORD* type,
                                                     const BYTE** data, DWORD* size) {
  if (!option || !name || !type || !data || !size) return E_INVALIDARG;
  // The "same as" option is no "PaperSize" option, so its display name and form name are made up
  // here. Any other attribute is answered for the paper "PaperSize" holds at the moment, so its
  // dimension follows that setting.
  if (Equal(option, kSameAsPaperSize)) {
    if (Equal(name, kAttrDisplayName)) {
      if (!LoadDefaultString(manager_, kSameAsPaperSizeNameId, &sameAsName_)) return E_FAIL;
      AnswerWide(sameAsName_, type, data, size);
      return S_OK;
    }
    if (Equal(name, kAttrFormName)) {
      static const char16_t kBackslash[] = u"\\";
      AnswerBlock(kAttrTypeWideString, kBackslash, sizeof(char16_t), type, data, size);
      return S_OK;
    }
    std::string paper;
    if (!manager_ || manager_->GetValue(std::string(kPaperSize), paper) != S_OK) return E_FAIL;
    return manager_->GetOptionAttribute(kPaperSize, paper.c_str(), name, type, data, size);
  }
  // While a local form is stored, a read reports the free size, so a caller asking for its
  // dimension gets the size recorded for that form rather than that of the free-size option.
  if (Equal(name, kAttrPaperDimension) && Equal(option, kSpecifySize) && GetLocalFormSize()) {
    AnswerBlock(kAttrTypeSize, localSize_, sizeof(localSize_), type, data, size);
    return S_OK;
  }
  return Forward(manager_, option, name, type, data, size);
}

// ---- CFeature_MarginsPaperSize ---------------------------------------------------------------

HRESULT CFeature_MarginsPaperSize::AddMarginsPaperSizes(std::vector<std::string>* options) {
  std::vector<std::string> fixed;
  if (FAILED(GetPaperSizeOptions(manager_, kPaperKindFixed | kPaperKindNoMacro, &fixed))) return E_FAIL;
  std::vector<const char*> list;
  for (const std::string& option : fixed) list.push_back(optionTexts_.insert(option).first->c_str());
  IsOptionEnabledByMacro(keyword_, &list);
  for (const char* option : list) options->emplace_back(option);
  return S_OK;
}

HRESULT CFeature_MarginsPaperSize::AddCommonFormsWithinLimits(std::vector<std::string>* options) {
  std::vector<std::string> common;
  if (FAILED(GetPaperSizeOptions(manager_, kPaperKindCommon, &common))) return E_FAIL;
  return WithinLimits(manager_, common, options);
}

HRESULT CFeature_MarginsPaperSize::GetOptionList(const char* const** options, DWORD* count) {
  if (!options || !count) return E_INVALIDARG;
  std::vector<std::string> list{kMarginsNotDefined};
  // If the fixed papers cannot be listed, the common forms are not tried. The entries gathered by
  // then, at least "not defined", are handed out even when the call fails.
  HRESULT hr = AddMarginsPaperSizes(&list);
  if (SUCCEEDED(hr)) hr = AddCommonFormsWithinLimits(&list);
  FillBuffer(list, &optionTexts_, &optionList_);
  HandOut(optionList_, options, count);
  return FAILED(hr) ? E_FAIL : S_OK;
}

HRESULT CFeature_MarginsPaperSize::DoGetAttribute(const char* name, DWORD* type, const BYTE** data, DWORD* size) {
  if (!name || !type || !data || !size) return E_INVALIDARG;
  // Only the first entry takes its default from the description; further entries start as "not
  // defined".
  if (Equal(name, kAttrDefaultOption) && !Equal(keyword_, "MarginsEntry1_PaperSize")) {
    AnswerAscii(kMarginsNotDefined, type, data, size);
    return S_OK;
  }
  return CFeature_PaperSize_Common::DoGetAttribute(name, type, data, size);
}

// Gives the decimal text that is stored in place of the option. A paper in the fixed list takes
// the first value of its "*DdmMap:" entry, and any other one the number made from its form name.
// "0" stands for "not defined" and also for a number that cannot be found, so a read then gives
// "not defined".
std::string CFeature_MarginsPaperSize::OptionToDdmCode(const char* option) {
  if (!option || Equal(option, kMarginsNotDefined)) return "0";
  std::vector<std::string> fixed;
  if (SUCCEEDED(AddMarginsPaperSizes(&fixed)) && Holds(fixed, option)) {
    DWORD type = 0, size = 0;
    const BYTE* data = nullptr;
    if (!manager_ || manager_->GetOptionAttribute(kPaperSize, option, "*DdmMap:", &type, &data, &size) != S_OK)
      return "0";
    std::optional<std::string> text = AnswerText(type, data, size);
    if (!text) return "0";
    return std::to_string(StringToNumber(FirstValue(*text).c_str()));
  }
  return std::to_string(CommonFormDdmCode(manager_, option));
}

void CFeature_MarginsPaperSize::StoreEntrySelectedFormName(const char* option) {
  std::string key = keyword_;
  size_t underscore = key.rfind('_');
  if (underscore == std::string::npos || !manager_) return;
  // Replaces what follows the last underscore: "MarginsEntry1_PaperSize" becomes
  // "MarginsEntry1_SelectedFormName". If the form name cannot be read, the name recorded earlier
  // stays.
  key = key.substr(0, underscore) + "_SelectedFormName";
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  if (GetOptionAttribute(option, kAttrFormName, &type, &data, &size) != S_OK) return;
  std::optional<std::u16string> name = AnswerWideText(type, data, size);
  if (name) manager_->SetValue(key, *name);
}

HRESULT CFeature_MarginsPaperSize::DoSetValue(DEVMODEW* devmode, DWORD devmodeSize, BOOL resolveConflicts,
                                              const PRINT_FEATURE_OPTION* pairs, DWORD pairCount,
                                              DWORD* pairsWritten, DWORD* result) {
  if (!pairs || pairCount == 0 || !pairs[0].pszOption) return E_INVALIDARG;
  CDeviceModel* description = Model(kModelKindPlugIn);
  if (!description) return E_FAIL;
  std::string option = pairs[0].pszOption;
  std::string code = OptionToDdmCode(option.c_str());
  // The pair borrows the text of `code`, which must therefore live until SetValues returns. The
  // feature name is passed on as given; pairs after the first are not written.
  PRINT_FEATURE_OPTION pair{pairs[0].pszFeature, code.c_str()};
  HRESULT hr = description->SetValues(devmode, devmodeSize, resolveConflicts, &pair, 1, pairsWritten, result);
  if (hr == S_OK) StoreEntrySelectedFormName(option.c_str());
  return hr;
}

HRESULT CFeature_MarginsPaperSize::DoSetValue(const char* option, DWORD* result) {
  if (!option) return E_INVALIDARG;
  // The option is still needed after the write: the stored text is only a number, and the form
  // name has to be looked up by the option.
  std::string chosen = option;
  std::string code = OptionToDdmCode(chosen.c_str());
  HRESULT hr = CFeature_PlugIn::DoSetValue(code.c_str(), result);
  if (hr == S_OK) StoreEntrySelectedFormName(chosen.c_str());
  return hr;
}

// Turns the stored number back into an option by searching for a paper that yields it. "Not
// defined" is set beforehand, so a text that is not a number, a 0 and a number no paper matches
// all end there with S_OK; just a failed read of the stored value is passed on.
HRESULT CFeature_MarginsPaperSize::DoGetValue(const char** option) {
  if (!option) return E_INVALIDARG;
  const char* stored = nullptr;
  HRESULT hr = CFeature_PlugIn::DoGetValue(&stored);
  *option = kMarginsNotDefined;
  if (FAILED(hr)) return hr;
  DWORD code = 0;
  if (!stored || !ParseDecimalDword(stored, &code) || code == 0) return S_OK;
  std::string storedText = stored;
  std::vector<std::string> candidates;
  if (code < kDdmCommonFormBase) {
    // The search covers the fixed papers without the macro check of this keyword, so a stored
    // paper is still recognised when that macro would keep it out of the option list.
    if (FAILED(GetPaperSizeOptions(manager_, kPaperKindFixed | kPaperKindNoMacro, &candidates))) return S_OK;
    DWORD wanted = StringToNumber(storedText.c_str());
    for (const std::string& candidate : candidates) {
      DWORD type = 0, size = 0;
      const BYTE* data = nullptr;
      if (manager_->GetOptionAttribute(kPaperSize, candidate.c_str(), "*DdmMap:", &type, &data, &size) != S_OK)
        continue;
      std::optional<std::string> text = AnswerText(type, data, size);
      // Both sides go through StringToNumber, so they are compared as numbers, not by spelling. If
      // two papers share a number, the first in the list wins.
      if (text && StringToNumber(FirstValue(*text).c_str()) == wanted) {
        *option = optionTexts_.insert(candidate).first->c_str();
        return S_OK;
      }
    }
    return S_OK;
  }
  // A checksum cannot be turned back into a name, so each candidate's number is computed anew. A
  // form that was renamed or now lies outside the limits is not found and reads as "not defined".
  if (FAILED(AddCommonFormsWithinLimits(&candidates))) return S_OK;
  for (const std::string& candidate : candidates) {
    if (CommonFormDdmCode(manager_, candidate.c_str()) == code) {
      *option = optionTexts_.insert(candidate).first->c_str();
      return S_OK;
    }
  }
  return S_OK;
}

HRESULT CFeature_MarginsPaperSize::GetOptionAttribute(const char* option, const char* name, DWORD* type,
                                                      const BYTE** data, DWORD* size) {
  if (!option || !name || !type || !data || !size) return E_INVALIDARG;
  // Only the display name belongs to this feature; other attributes of "not defined" are still
  // asked of "PaperSize".
  if (Equal(option, kMarginsNotDefined) && Equal(name, kAttrDisplayName)) {
    if (!LoadDefaultString(manager_, kNotDefinedNameId, &notDefinedName_)) return E_FAIL;
    AnswerWide(notDefinedName_, type, data, size);
    return S_OK;
  }
  return Forward(manager_, option, name, type, data, size);
}

// ---- Preview papers ---------------------------------------------------------------------------

HRESULT CFeature_wmPreviewPaperSize::GetOptionList(const char* const** options, DWORD* count) {
  return PreviewPaperList(manager_, &optionTexts_, &optionList_, options, count);
}

HRESULT CFeature_wmPreviewPaperSize::GetOptionAttribute(const char* option, const char* name, DWORD* type,
                                                        const BYTE** data, DWORD* size) {
  // Null arguments are refused here because Forward passes them on without a check.
  if (!option || !name || !type || !data || !size) return E_INVALIDARG;
  return Forward(manager_, option, name, type, data, size);
}

// Gives the same papers as the other preview feature but keeps its own texts and buffer, so
// listing one leaves a list obtained from the other intact.
HRESULT CFeature_MFNaviPaperSize::GetOptionList(const char* const** options, DWORD* count) {
  return PreviewPaperList(manager_, &optionTexts_, &optionList_, options, count);
}

HRESULT CFeature_MFNaviPaperSize::GetOptionAttribute(const char* option, const char* name, DWORD* type,
                                                     const BYTE** data, DWORD* size) {
  if (!option || !name || !type || !data || !size) return E_INVALIDARG;
  return Forward(manager_, option, name, type, data, size);
}

}  // namespace Kzpf
