// The paper-size features: the country default of every paper-size feature,
// and "PaperSize" with its form lists, option attributes, current option and
// size write-back for both core drivers.
#include "FeatureText.h"
#include "PaperSizeFeatures.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "CstHandler.h"
#include "DDAttribute.h"
#include "DeviceModel.h"
#include "DeviceModelContainer.h"
#include "DeviceModelMgr.h"
#include "Form.h"
#include "KzText.h"
#include "PaperQueries.h"
#include "qvplat/text.h"

namespace Kzpf {

namespace {

constexpr const char kPaperSizeKeyword[] = "PaperSize";

// The number of the built-in spooler forms, which are searched last.
constexpr DWORD kBuiltInFormCount = 118;

using featuretext::Equal;

using featuretext::AnswerText;

// A wide text answer, or a narrow one taken as UTF-8.
using featuretext::AnswerWideText;

// `count` 32-bit integers of an attribute block.
bool AnswerInts(const BYTE* data, DWORD size, int32_t* out, size_t count) {
  // Checks the size before copying, and copies with memcpy because the block is a byte pointer
  // with no promised alignment. A longer block is accepted and its tail ignored.
  if (!data || size < count * sizeof(int32_t)) return false;
  std::memcpy(out, data, count * sizeof(int32_t));
  return true;
}

using featuretext::FirstValue;

using featuretext::ParseInt;

// value * 100, when it fits.
bool Times100(int32_t value, int32_t* out) {
  // Widened to 64 bits so that the range check sees the true product: 2100 gives 210000, while
  // 21474837 would give 2147483700, which exceeds 32 bits and is refused. `value` is a copy, so
  // callers may pass the same variable as input and output.
  int64_t v = static_cast<int64_t>(value) * 100;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// The spooler's form name can be null; it then matches nothing.
bool EqualNoCase(const std::u16string& a, const char16_t* b) { return b != nullptr && qvplat::EqualNoCase(a, b); }

// These texts are what StoreSelectedForm writes to "SelectedFormType", and IsSelectedFormLocal
// compares against "Local", so the two must stay in step. An unknown type gives null.
const char* FormTypeText(int32_t formType) {
  switch (formType) {
    case kFormTypeFixed: return "Fixed";
    case kFormTypeCommon: return "Common";
    case kFormTypeLocal: return "Local";
    case kFormTypeCustom: return "Custom";
    default: return nullptr;
  }
}

// The first value of a feature attribute through the manager, as a number.
bool FeatureAttributeNumber(IDeviceModelMgr* manager, const char* feature, const char* key, int32_t* out) {
  // Goes through the manager by feature keyword, since the limits belong to other features than
  // this one. `out` is written only when the whole first value is a number.
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  if (manager->GetFeatureAttribute(feature, key, &type, &data, &size) != S_OK) return false;
  std::optional<std::string> text = AnswerText(type, data, size);
  return text && ParseInt(FirstValue(*text), out);
}

// Hands out a pointer, not a copy: the block has to outlive the call, so callers pass literals,
// members or fields of kept records.
void AnswerBlock(DWORD blockType, const void* block, DWORD blockSize, DWORD* type, const BYTE** data, DWORD* size) {
  *type = blockType;
  *data = static_cast<const BYTE*>(block);
  *size = blockSize;
}

// The size counts the characters in bytes without the terminator, so "A4" answers 4. The pointer
// is into the string itself and is lost when that string changes or its record is destroyed.
void AnswerWide(const std::u16string& text, DWORD* type, const BYTE** data, DWORD* size) {
  AnswerBlock(kAttrTypeWideString, text.c_str(), static_cast<DWORD>(text.size() * sizeof(char16_t)), type, data,
              size);
}

}  // namespace

// ---- Free functions -------------------------------------------------------------

bool ParsePair(const char* text, int32_t* x, int32_t* y) {
  // Reads the first "(x, y)" of the text and ignores what stands before and after it: "(10200,
  // 13200)" gives 10200 and 13200. Both numbers must parse before either output is written.
  if (!text || !x || !y) return false;
  const char* open = std::strchr(text, '(');
  if (!open) return false;
  const char* comma = std::strchr(open + 1, ',');
  if (!comma) return false;
  const char* close = std::strchr(comma + 1, ')');
  if (!close) return false;
  // ParseInt accepts no trailing blank, so the blanks around each number are cut first; an
  // all-blank part becomes empty and fails there.
  auto trim = [](std::string s) {
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
  };
  int32_t a = 0, b = 0;
  if (!ParseInt(trim(std::string(open + 1, comma)), &a) || !ParseInt(trim(std::string(comma + 1, close)), &b))
    return false;
  *x = a;
  *y = b;
  return true;
}

bool GetCustomSizeLimits(IDeviceModelMgr* manager, int32_t* maxWidth, int32_t* minWidth, int32_t* maxLength,
                         int32_t* minLength) {
  // Reads the four limits from the two custom-page features and multiplies them by 100, the unit
  // of the form records: a limit of 2970 becomes 297000. The outputs are written only when all
  // four limits were read and fit.
  if (!manager || !maxWidth || !minWidth || !maxLength || !minLength) return false;
  int32_t v[4];
  if (!FeatureAttributeNumber(manager, "CustomPageLength", "*MaxValue:", &v[0]) ||
      !FeatureAttributeNumber(manager, "CustomPageLength", "*MinValue:", &v[1]) ||
      !FeatureAttributeNumber(manager, "CustomPageWidth", "*MaxValue:", &v[2]) ||
      !FeatureAttributeNumber(manager, "CustomPageWidth", "*MinValue:", &v[3]))
    return false;
  int32_t r[4];
  for (int i = 0; i < 4; ++i)
    if (!Times100(v[i], &r[i])) return false;
  *maxLength = r[0];
  *minLength = r[1];
  *maxWidth = r[2];
  *minWidth = r[3];
  return true;
}

HRESULT GetPaperSizeOptions(IDeviceModelMgr* manager, int kind, std::vector<std::string>* options) {
  // Appends to `options` without clearing it. The texts are copied because the list's pointers
  // belong to whoever answered and may not survive its next option list.
  if (!manager || !options) return E_INVALIDARG;
  const char* const* list = nullptr;
  DWORD count = 0;
  const HRESULT hr = manager->GetOptionList(kPaperSizeKeyword, &list, &count, kind);
  if (FAILED(hr)) return E_FAIL;
  for (DWORD i = 0; list && i < count; ++i)
    if (list[i]) options->emplace_back(list[i]);
  return S_OK;
}

// ---- CFeature_PaperSize_Common ------------------------------------------------------

HRESULT CFeature_PaperSize_Common::DoGetAttribute(const char* name, DWORD* type, const BYTE** data, DWORD* size) {
  if (!name || !type || !data || !size) return E_INVALIDARG;
  // The default option is answered from the locale instead of the description. The size counts the
  // terminator, as narrow answers do, and the literal behind the pointer lives as long as the
  // program.
  if (Equal(name, kAttrDefaultOption)) {
    const char* option = GetRegionalDefaultOption();
    AnswerBlock(kAttrTypeString, option, static_cast<DWORD>(std::strlen(option) + 1), type, data, size);
    return S_OK;
  }
  return CFeature_PlugIn::DoGetAttribute(name, type, data, size);
}

const char* CFeature_PaperSize_Common::GetRegionalDefaultOption() { return IsLetterSizeLocale() ? "Letter" : "A4"; }

// ---- CFeature_PaperSize ---------------------------------------------------------------

CFeature_PaperSize::CFeature_PaperSize(IDeviceModelMgr* manager, CDeviceModelContainer* container,
                                       const char* keyword, const DxdNodeKey& node, BYTE needOptionUpdate)
    : CFeature_PaperSize_Common(manager, container, keyword, node, needOptionUpdate) {}

CFeature_PaperSize::~CFeature_PaperSize() = default;

CDeviceModel* CFeature_PaperSize::PublicModel() const { return Model(kModelKindPublic); }
CDeviceModel* CFeature_PaperSize::CoreModel() const { return Model(kModelKindCore); }

// Gives a text an address that does not depend on the form lists. Inserting a text already in the
// set yields the existing entry, so repeated reads do not let it grow.
const char* CFeature_PaperSize::Keep(const std::string& text) { return keptTexts_.insert(text).first->c_str(); }

bool CFeature_PaperSize::ReadValue(const char* feature, std::string* value) {
  if (!manager_) return false;
  std::string text;
  // Only S_OK counts as read, and `value` stays untouched otherwise, so callers can tell an
  // unreadable feature from an empty one by the result.
  if (manager_->GetValue(std::string(feature), text) != S_OK) return false;
  *value = std::move(text);
  return true;
}

bool CFeature_PaperSize::ReadIntValue(const char* feature, int32_t* value) {
  std::string text;
  return ReadValue(feature, &text) && ParseInt(text, value);
}

// A form source set on the object takes precedence over the manager's instance; the result may be
// null, and callers test it.
CForm* CFeature_PaperSize::Forms() { return forms_ ? forms_ : CForm::GetInstance(manager_); }

// ---- Form lists ----

void CFeature_PaperSize::EnsureSpoolerForms() {
  // An empty list means "not loaded", so a load that failed or found nothing is tried again at the
  // next request.
  if (spoolerForms_.empty()) LoadSpoolerForms();
}

// Builds one record for each description option that a spooler form can be found for, in option
// order, plus the free-size record. Options without a form get no record and so do not appear in
// the paper list.
void CFeature_PaperSize::LoadSpoolerForms() {
  const char* const* options = nullptr;
  DWORD optionCount = 0;
  if (FAILED(GetAllOptions(&options, &optionCount)) || !options) return;
  HANDLE printer = manager_ ? manager_->GetPrinterHandle() : nullptr;
  DWORD needed = 0, returned = 0;
  // This first call has no buffer and just asks for the byte count; a count of 0 means there is
  // nothing to read.
  EnumFormsW(printer, 1, nullptr, 0, &needed, &returned);
  if (needed == 0) return;
  // The forms may change between the two calls: a buffer that became too
  // small is sized again.
  std::vector<BYTE> buffer;
  bool enumerated = false;
  for (int attempt = 0; attempt < 3 && !enumerated; ++attempt) {
    buffer.assign(needed, 0);
    returned = 0;
    // `needed` goes in as the buffer size and comes back as the size wanted. A retry makes sense
    // only if the buffer was too small and the new count is larger; anything else ends the load.
    // Three attempts bound the loop when forms keep changing.
    if (EnumFormsW(printer, 1, buffer.data(), needed, &needed, &returned)) {
      enumerated = true;
    } else if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= buffer.size()) {
      return;
    }
  }
  if (!enumerated) return;
  const auto* forms = reinterpret_cast<const FORM_INFO_1W*>(buffer.data());
  for (DWORD i = 0; i < optionCount; ++i) {
    const char* option = options[i];
    if (!option) continue;
    // The index may be `returned` or beyond it, either for "not found" or because a paper number
    // points past the list, so it is checked before `forms` is indexed.
    DWORD index = FindSpoolerForm(option, forms, returned);
    if (index < returned)
      spoolerForms_.push_back(MakeSpoolerFormRecord(option, forms[index], index));
    else if (Equal(option, kSpecifySize))
      spoolerForms_.push_back(MakeCustomSizeRecord());
  }
}

FormRecord CFeature_PaperSize::MakeSpoolerFormRecord(const char* option, const FORM_INFO_1W& form, DWORD index) {
  FormRecord record;
  // Spooler form positions count from 0 and paper numbers from 1: A4 stands at index 8 and gets id
  // 9, which is DMPAPER_A4. RecordMatchesDevmode compares this id with the devmode's paper size.
  record.id = static_cast<int32_t>(index + 1);
  // The name is copied because form.pName points into the enumeration buffer, which is gone once
  // LoadSpoolerForms returns.
  record.formName = form.pName ? std::u16string(form.pName) : std::u16string();
  record.formType = kFormTypeFixed;
  record.keyword = option;
  record.spoolerFlags = static_cast<int32_t>(form.Flags);
  int32_t width = 0, length = 0;
  // The driver's own dimensions win over the spooler's; the form's size is used only when the
  // driver gives none.
  if (LookupPaperDimension(option, &width, &length)) {
    record.width = width;
    record.length = length;
  } else {
    record.width = form.Size.cx;
    record.length = form.Size.cy;
  }
  int32_t area[4] = {form.ImageableArea.left, form.ImageableArea.top, form.ImageableArea.right,
                     form.ImageableArea.bottom};
  // The spooler's rectangle runs left, top, right, bottom while the record's runs left, bottom,
  // right, top. For {0, 0, 210000, 297000} the exchange gives {0, 297000, 210000, 0}, so
  // areaBottom is the larger value.
  ExchangeTopBottom(area);
  record.areaLeft = area[0];
  record.areaBottom = area[1];
  record.areaRight = area[2];
  record.areaTop = area[3];
  return record;
}

// No size is set here: the free size has none of its own, and GetOptionAttribute computes it at
// each question. The id comes from the core-driver subclass, and a name that cannot be looked up
// does not prevent the record.
FormRecord CFeature_PaperSize::MakeCustomSizeRecord() {
  FormRecord record;
  std::u16string name;
  if (LookupFormName(kSpecifySize, &name)) record.formName = name;
  record.id = GetCustomPaperSizeId();
  record.formType = kFormTypeCustom;
  record.keyword = kSpecifySize;
  return record;
}

void CFeature_PaperSize::EnsureCustomForms(bool force) {
  // Without `force` a filled list is kept. A reload destroys the records, and with them every
  // pointer into customForms_ or its keywords, so a caller must not hold such a pointer across it.
  if (!customForms_.empty() && !force) return;
  customForms_.clear();
  CForm* forms = Forms();
  if (!forms) return;
  forms->GetForms(&customForms_, kFormSelectCommon | kFormSelectLocal, false);
  if (manager_ && manager_->IsDevmodeEmulationActive()) MergeEmulationForms();
}

// A form whose name the spooler list lacks is added to the custom list; for one that is already
// there just the display name is taken over, so that the same form is not listed twice. The
// spooler list must be loaded first, as the comparison is made against it.
void CFeature_PaperSize::MergeEmulationForms() {
  for (const FormRecord& other : OtherSpoolerForms()) {
    auto it = std::find_if(spoolerForms_.begin(), spoolerForms_.end(),
                           [&](const FormRecord& r) { return r.formName == other.formName; });
    if (it == spoolerForms_.end())
      customForms_.push_back(other);
    else
      it->displayName = other.displayName;
  }
}

std::vector<FormRecord> CFeature_PaperSize::OtherSpoolerForms() {
  std::vector<FormRecord> others;
  // Empty unless devmode emulation is active, which makes the "among others" test in
  // AddFormsOfType false for every record in the normal case.
  if (!manager_ || !manager_->IsDevmodeEmulationActive()) return others;
  if (CForm* forms = Forms()) forms->GetForms(&others, kFormSelectCommon, true);
  return others;
}

const std::vector<FormRecord>& CFeature_PaperSize::SpoolerForms() {
  EnsureSpoolerForms();
  return spoolerForms_;
}

const std::vector<FormRecord>& CFeature_PaperSize::CustomForms() {
  EnsureCustomForms(false);
  return customForms_;
}

// ---- Option list ----

HRESULT CFeature_PaperSize::GetOptionList(const char* const** options, DWORD* count) {
  return GetOptionList(options, count, 0);
}

HRESULT CFeature_PaperSize::GetOptionList(const char* const** options, DWORD* count, int kind) {
  if (!options || !count) return E_INVALIDARG;
  // Kind 0 stands for the whole list; the two-argument form passes it.
  if (kind == 0) kind = kPaperKindAll;
  // The spooler list comes first because merging the emulation forms compares against it. The
  // custom list is reread each time so that forms added or deleted meanwhile show up.
  EnsureSpoolerForms();
  EnsureCustomForms(true);
  // The list holds pointers into the keywords of the records just reloaded, so old entries have to
  // go. What is handed out below is good until the next option list is built.
  optionList_.clear();
  if (kind & kPaperKindFixed) AddFixedForms(kind);
  std::string displayUserSize;
  // Common forms are listed only when the setting reads exactly "On"; a setting that cannot be
  // read hides them. Local forms do not depend on it.
  bool showUserSizes = ReadValue("pfsst_DisplayUserSize", &displayUserSize) && displayUserSize == "On";
  if (showUserSizes && (kind & kPaperKindCommon)) AddFormsOfType(customForms_, kFormTypeCommon, true, false);
  if (kind & kPaperKindLocal) AddFormsOfType(customForms_, kFormTypeLocal, true, false);
  // The free-size record carries no size, so it is added without the limit check, which would
  // compare meaningless numbers.
  if (kind & kPaperKindFreeSize) AddFormsOfType(spoolerForms_, kFormTypeCustom, false, false);
  // The last group holds the common forms that come from the emulated source. The call above left
  // them out by passing false for `amongOthers`, so no form is added by both.
  if (manager_ && manager_->IsDevmodeEmulationActive() && showUserSizes && (kind & kPaperKindEmulation))
    AddFormsOfType(customForms_, kFormTypeCommon, true, true);
  *options = optionList_.empty() ? nullptr : optionList_.data();
  *count = static_cast<DWORD>(optionList_.size());
  return S_OK;
}

HRESULT CFeature_PaperSize::AddFixedForms(int kind) {
  std::vector<const char*> added;
  if (IsOversizedPaperHidden()) {
    std::vector<std::string> cannotOutput;
    // While oversized papers are hidden, the macro names the papers to leave out. If it cannot be
    // evaluated, no fixed form is added at all, yet the result is still S_OK and the other groups
    // follow.
    if (!manager_ || !EvaluateConstraintMacro(manager_->GetDeviceDescription(), manager_,
                                              "@CM_PaperSize_Fixed_CannotOutput", kPaperSizeKeyword, cannotOutput))
      return S_OK;
    for (const FormRecord& r : spoolerForms_)
      if (r.formType == kFormTypeFixed &&
          std::find(cannotOutput.begin(), cannotOutput.end(), r.keyword) == cannotOutput.end())
        added.push_back(r.keyword.c_str());
  } else {
    for (const FormRecord& r : spoolerForms_)
      if (r.formType == kFormTypeFixed) added.push_back(r.keyword.c_str());
  }
  // The constraint macro is applied to a separate list, so that it filters the fixed forms alone
  // and not entries already in optionList_. The order of the remaining options is kept.
  if (!(kind & kPaperKindNoMacro)) IsOptionEnabledByMacro(keyword_, &added);
  optionList_.insert(optionList_.end(), added.begin(), added.end());
  return S_OK;
}

HRESULT CFeature_PaperSize::AddFormsOfType(const std::vector<FormRecord>& records, int32_t formType, bool useLimits,
                                           bool amongOthers) {
  // Without limits every record of the type is taken and `amongOthers` plays no part.
  if (!useLimits) {
    for (const FormRecord& r : records)
      if (r.formType == formType) optionList_.push_back(r.keyword.c_str());
    return S_OK;
  }
  int32_t maxWidth = 0, minWidth = 0, maxLength = 0, minLength = 0;
  // When the limits cannot be read nothing is added; GetOptionList ignores the result and simply
  // shows no forms of this group.
  if (!GetCustomSizeLimits(manager_, &maxWidth, &minWidth, &maxLength, &minLength)) return E_FAIL;
  std::vector<FormRecord> others = OtherSpoolerForms();
  for (const FormRecord& r : records) {
    if (r.formType != formType) continue;
    bool isOther = std::find(others.begin(), others.end(), r) != others.end();
    if (isOther != amongOthers) continue;
    // The limits are inclusive and in the records' unit: with a maximum width of 297000, a form
    // exactly that wide is listed.
    if (r.width < minWidth || r.width > maxWidth || r.length < minLength || r.length > maxLength) continue;
    optionList_.push_back(r.keyword.c_str());
  }
  return S_OK;
}

// ---- Finding records ----

const FormRecord* CFeature_PaperSize::FindRecordByKeyword(const std::string& keyword) {
  // Spooler forms are searched before custom ones, so they win when both lists hold the same
  // keyword. The pointer is into a list and ends with its next reload.
  for (const FormRecord& r : spoolerForms_)
    if (r.keyword == keyword) return &r;
  for (const FormRecord& r : customForms_)
    if (r.keyword == keyword) return &r;
  return nullptr;
}

// The same search order as FindRecordByKeyword, so that reading an attribute and writing the
// option meet the same record.
FormRecord* CFeature_PaperSize::FindMutableRecord(const std::string& keyword) {
  for (FormRecord& r : spoolerForms_)
    if (r.keyword == keyword) return &r;
  for (FormRecord& r : customForms_)
    if (r.keyword == keyword) return &r;
  return nullptr;
}

const FormRecord* CFeature_PaperSize::FindRecordByFormName(const std::u16string& name, bool isLocal) {
  // A local and a common form may share a name. Local ones carry the user paper id and live only
  // in the custom list, so a local search skips the spooler forms, and a non-local one refuses
  // custom records with that id.
  if (!isLocal)
    for (const FormRecord& r : spoolerForms_)
      if (r.formName == name) return &r;
  for (const FormRecord& r : customForms_) {
    if (r.formName != name) continue;
    if (isLocal ? r.id == kDmPaperUser : r.id != kDmPaperUser) return &r;
  }
  return nullptr;
}

bool CFeature_PaperSize::RecordMatchesDevmode(const DEVMODEW* devmode, DWORD devmodeSize, const FormRecord& record) {
  // The paper size counts only if the devmode's field mask marks it as valid.
  if (!TestDMFields(devmode, devmodeSize, DM_PAPERSIZE)) return false;
  if (GetDevmodePaperSize(devmode, devmodeSize) != record.id) return false;
  // An ordinary id identifies the form alone. The custom and user ids can be shared by several
  // forms, so for these the size must decide as well.
  if (record.id != GetCustomPaperSizeId() && record.id != GetUserPaperSizeId()) return true;
  // The free-size record stands for whatever size is set and matches on its id alone.
  if (record.formType == kFormTypeCustom) return true;
  int32_t length = 0, width = 0;
  if (FAILED(GetDevmodePaperLength(devmode, devmodeSize, &length)) ||
      FAILED(GetDevmodePaperWidth(devmode, devmodeSize, &width)))
    return true;
  // Records hold thousandths of a millimetre and the devmode tenths, hence the division: a length
  // of 297000 matches 2970. The division truncates, so 297040 matches it too.
  return static_cast<uint32_t>(record.length) / 100 == static_cast<uint32_t>(length) &&
         static_cast<uint32_t>(record.width) / 100 == static_cast<uint32_t>(width);
}

const FormRecord* CFeature_PaperSize::FindRecordForDevmode(const DEVMODEW* devmode, DWORD devmodeSize) {
  const FormRecord* freeSize = nullptr;
  for (const FormRecord& r : spoolerForms_) {
    if (r.formType == kFormTypeCustom) {
      // The free-size record is set aside and tried last. Under Unidrv it has the same id as the
      // user-size forms and matches any size, so tested in list order it would hide a form that
      // fits exactly.
      if (!freeSize) freeSize = &r;
      continue;
    }
    if (RecordMatchesDevmode(devmode, devmodeSize, r)) return &r;
  }
  for (const FormRecord& r : customForms_)
    if (RecordMatchesDevmode(devmode, devmodeSize, r)) return &r;
  if (freeSize && RecordMatchesDevmode(devmode, devmodeSize, *freeSize)) return freeSize;
  return nullptr;
}

// ---- Current option ----

HRESULT CFeature_PaperSize::DoGetValue(const char** option) { return DoGetValue(nullptr, 0, option); }

HRESULT CFeature_PaperSize::DoGetValue(const DEVMODEW* devmode, DWORD devmodeSize, const char** option) {
  if (!option) return E_INVALIDARG;
  int kind = manager_ ? manager_->GetLoadedStorageKind() : kStorageKindNotLoaded;
  // Without loaded settings there is no selected form to consult, so the plain devmode reading
  // answers and the form lists are not even built.
  if (kind == 0 || kind == kStorageKindNotLoaded) return GetDevmodeOptionBase(devmode, devmodeSize, option);
  EnsureSpoolerForms();
  EnsureCustomForms(false);
  const FormRecord* record = nullptr;
  // A devmode passed by the caller is judged by its own fields; the selected form belongs to the
  // current settings and is not looked at.
  if (devmode) {
    record = FindRecordForDevmode(devmode, devmodeSize);
  } else if (formSelected_) {
    record = FindSelectedForm(nullptr, 0);
    if (!record) record = FindRecordForDevmode(nullptr, 0);
  } else if (kind == 3 || kind == 4) {
    record = FindRecordForDevmode(nullptr, 0);
  } else {
    record = FindSelectedForm(nullptr, 0);
    if (!record) record = FindRecordForDevmode(nullptr, 0);
  }
  if (!record) return GetDevmodeOptionBase(devmode, devmodeSize, option);
  // The custom list is rebuilt with every option list: the keyword handed
  // out must not live in it.
  *option = Keep(record->keyword);
  return S_OK;
}

// A virtual step so that the Unidrv class can replace the answer. The base form is called by its
// qualified name: an unqualified DoGetValue would dispatch back to the override above, which falls
// back to this method, and never end.
HRESULT CFeature_PaperSize::GetDevmodeOptionBase(const DEVMODEW* devmode, DWORD devmodeSize, const char** option) {
  return CFeature_PlugIn::DoGetValue(devmode, devmodeSize, option);
}

std::u16string CFeature_PaperSize::GetSelectedFormName(const DEVMODEW* devmode, DWORD devmodeSize) {
  if (!manager_) return std::u16string();
  const char* text = nullptr;
  // An unreadable or missing name becomes an empty text, which FindSelectedForm takes as "no form
  // selected".
  if (manager_->GetValue(devmode, devmodeSize, "SelectedFormName", &text) != S_OK || !text) return std::u16string();
  return Utf8ToWide(text);
}

bool CFeature_PaperSize::IsSelectedFormLocal() {
  std::string type;
  return ReadValue("SelectedFormType", &type) && type == "Local";
}

const FormRecord* CFeature_PaperSize::FindSelectedForm(const DEVMODEW* devmode, DWORD devmodeSize) {
  std::u16string name = GetSelectedFormName(devmode, devmodeSize);
  // Without this check an empty name would match a record whose form name is empty, such as a
  // free-size record that found no name.
  if (name.empty()) return nullptr;
  return FindRecordByFormName(name, IsSelectedFormLocal());
}

// ---- Writing a size ----

HRESULT CFeature_PaperSize::StoreSelectedForm(const FormRecord& record) {
  if (!manager_) return E_FAIL;
  // Name and type are written one after the other: a failure on the name leaves the type
  // unwritten. Both are needed to find the form again, because the type tells a local form from a
  // common one of the same name.
  if (FAILED(manager_->SetValue(std::string("SelectedFormName"), record.formName))) return E_FAIL;
  const char* type = FormTypeText(record.formType);
  if (!type) return E_FAIL;
  return manager_->SetValue(std::string("SelectedFormType"), std::string(type));
}

// Writes the paper in the way its form type needs: a fixed form through the core mapping, the free
// size through the core-driver subclass, a common form by its paper number and a local form as a
// user size. Only the first pair is looked at to find the form.
HRESULT CFeature_PaperSize::DoSetValue(DEVMODEW* devmode, DWORD devmodeSize, BOOL resolveConflicts,
                                       const PRINT_FEATURE_OPTION* pairs, DWORD pairCount, DWORD* pairsWritten,
                                       DWORD* result) {
  if (!pairs || pairCount == 0 || !pairs[0].pszOption) return E_INVALIDARG;
  EnsureSpoolerForms();
  EnsureCustomForms(false);
  const FormRecord* found = FindRecordByKeyword(pairs[0].pszOption);
  if (!found) return E_FAIL;
  // A copy, because the calls below go out to the manager, and a list rebuilt on the way would
  // leave `found` pointing at a destroyed record.
  const FormRecord record = *found;
  StoreSelectedForm(record);  // the bookkeeping does not stop the write

  HRESULT hr = E_FAIL;
  switch (record.formType) {
    case kFormTypeFixed:
      hr = CFeature_PlugIn::DoSetValue(devmode, devmodeSize, resolveConflicts, pairs, pairCount, pairsWritten,
                                       result);
      break;
    case kFormTypeCustom: {
      const char* widthText = nullptr;
      const char* lengthText = nullptr;
      int32_t width = 0, length = 0;
      // The free size takes its numbers from the two custom-page features, so these must be set
      // before the paper size. They are multiplied by 100 to the records' unit; a text that is no
      // number, or a product beyond 32 bits, fails before anything is written to the devmode.
      if (!manager_ || manager_->GetValue(devmode, devmodeSize, "CustomPageWidth", &widthText) != S_OK ||
          !widthText || !ParseInt(widthText, &width) || !Times100(width, &width))
        return E_FAIL;
      if (manager_->GetValue(devmode, devmodeSize, "CustomPageLength", &lengthText) != S_OK || !lengthText ||
          !ParseInt(lengthText, &length) || !Times100(length, &length))
        return E_FAIL;
      hr = SetCustomPaperSize(devmode, devmodeSize, width, length);
      break;
    }
    case kFormTypeCommon: {
      CDeviceModel* pub = PublicModel();
      if (!pub) return E_FAIL;
      // Kept in a local because the pair stores only the pointer; it has to live until
      // SetValueInDevmode returns.
      std::string id = std::to_string(record.id);
      PRINT_FEATURE_OPTION pair{"dmPaperSize", id.c_str()};
      hr = pub->SetValueInDevmode(devmode, devmodeSize, &pair, nullptr);
      // A common form is identified by its number alone. Length, width or form name still marked
      // valid from an earlier choice would compete with it, so their bits are cleared.
      if (hr == S_OK) UpdateDevmodeFields(devmode, devmodeSize, DM_PAPERLENGTH | DM_PAPERWIDTH | DM_FORMNAME, false);
      break;
    }
    case kFormTypeLocal:
      hr = SetDevmodeUserSize(devmode, devmodeSize, record.width, record.length);
      break;
    default:
      return E_FAIL;
  }
  // Set on S_OK alone; S_FALSE or a failure leaves DoGetValue with its former way of finding the
  // current option.
  if (hr == S_OK) formSelected_ = true;
  return hr;
}

HRESULT CFeature_PaperSize::DoSetValue(const char* option, DWORD* result) {
  if (!option) return E_INVALIDARG;
  // Wraps the option in one pair and goes through the devmode form; the null devmode means the
  // current settings, and conflicts are resolved.
  PRINT_FEATURE_OPTION pair{keyword_, option};
  DWORD written = 0;
  return DoSetValue(nullptr, 0, TRUE, &pair, 1, &written, result);
}

// ---- Option attributes ----

HRESULT CFeature_PaperSize::GetOptionAttribute(const char* option, const char* name, DWORD* type, const BYTE** data,
                                               DWORD* size) {
  if (!option || !name || !type || !data || !size) return E_INVALIDARG;
  // These seven attributes are answered from the form records; any other name goes to the
  // description and the core driver.
  const bool ours = Equal(name, kAttrDisplayName) || Equal(name, kAttrDisplayNameBase) || Equal(name, kAttrPaperDimension) ||
                    Equal(name, kAttrImageableArea) || Equal(name, kAttrFormId) || Equal(name, kAttrFormType) ||
                    Equal(name, kAttrFormName);
  if (!ours) return CFeature_PlugIn::GetOptionAttribute(option, name, type, data, size);
  EnsureSpoolerForms();
  EnsureCustomForms(false);
  // Fetched as mutable because the imageable area is computed into the record, and the answer then
  // points at the record's own fields. Such an answer lasts until the form list is reloaded.
  FormRecord* record = FindMutableRecord(option);
  if (!record) return E_FAIL;

  // Under devmode emulation fixed and common forms show the spooler's form name. The base display
  // name is deliberately not part of the condition and still gives the ordinary text.
  if (Equal(name, kAttrDisplayName) && manager_ && manager_->IsDevmodeEmulationActive() &&
      (record->formType == kFormTypeFixed || record->formType == kFormTypeCommon)) {
    AnswerWide(record->formName, type, data, size);
    return S_OK;
  }
  if (Equal(name, kAttrDisplayName) || Equal(name, kAttrDisplayNameBase)) {
    // Fixed and free-size papers are options of the description, which holds their display name;
    // common and local forms are unknown there, so their record supplies it.
    if (record->formType == kFormTypeFixed || record->formType == kFormTypeCustom)
      return CFeature_PlugIn::GetOptionAttribute(option, kAttrDisplayName, type, data, size);
    AnswerWide(record->displayName, type, data, size);
    return S_OK;
  }
  const bool freeSize = Equal(option, kSpecifySize);
  if (Equal(name, kAttrPaperDimension)) {
    if (freeSize) {
      // The free size may have changed since the last question, so size and area are computed anew
      // each time into members the answer can point at.
      if (!UpdateCustomSize()) return E_FAIL;
      AnswerBlock(kAttrTypeSize, customSize_, sizeof(customSize_), type, data, size);
      return S_OK;
    }
    // The answer reads width and length as one block of two integers, so the fields must be
    // neighbours; the assertion stops the build if they are rearranged.
    static_assert(offsetof(FormRecord, length) == offsetof(FormRecord, width) + sizeof(int32_t));
    AnswerBlock(kAttrTypeSize, &record->width, 2 * sizeof(int32_t), type, data, size);
    return S_OK;
  }
  if (Equal(name, kAttrImageableArea)) {
    if (freeSize) {
      if (!UpdateCustomSize()) return E_FAIL;
      AnswerBlock(kAttrTypeRect, customArea_, sizeof(customArea_), type, data, size);
      return S_OK;
    }
    // The area is worked out in stages, each overwriting the one before: the printer's area for
    // the form, then the borderless setting, then margins given by the user. The results are
    // ignored because a stage that cannot read its data leaves the area as it stands.
    if (record->formType == kFormTypeFixed)
      ApplyFixedFormArea(*record);
    else
      ApplyUserFormArea(*record);
    ApplyNoMargins(*record);
    ApplySpecifiedMargins(*record);
    // The four area fields are handed out as one rectangle from areaLeft on; this checks that
    // areaTop is the fourth of them, which the block size below relies on.
    static_assert(offsetof(FormRecord, areaTop) == offsetof(FormRecord, areaLeft) + 3 * sizeof(int32_t));
    AnswerBlock(kAttrTypeRect, &record->areaLeft, 4 * sizeof(int32_t), type, data, size);
    return S_OK;
  }
  if (Equal(name, kAttrFormId)) {
    AnswerBlock(kAttrTypeDword, &record->id, sizeof(record->id), type, data, size);
    return S_OK;
  }
  if (Equal(name, kAttrFormType)) {
    AnswerBlock(kAttrTypeInt, &record->formType, sizeof(record->formType), type, data, size);
    return S_OK;
  }
  AnswerWide(record->formName, type, data, size);  // "FormName"
  return S_OK;
}

// ---- Own operations ----

int CFeature_PaperSize::GetDmPaperSizeOf(const char* option) {
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  // The qualified call skips this class's own attribute handling. 0 means that the option names no
  // paper number; a negative number is passed on and treated by FindSpoolerForm as "no form".
  if (!option || CFeature_PlugIn::GetOptionAttribute(option, "*dmPaperSize:", &type, &data, &size) != S_OK) return 0;
  std::optional<std::string> text = AnswerText(type, data, size);
  int32_t value = 0;
  if (!text || !ParseInt(FirstValue(*text), &value)) return 0;
  return value;
}

// A paper number in the description decides without any name comparison: 9 gives index 8. It is
// not compared with `count` here, so the caller has to check the range. A result of `count` means
// not found.
DWORD CFeature_PaperSize::FindSpoolerForm(const char* option, const FORM_INFO_1W* forms, DWORD count) {
  int dmPaper = GetDmPaperSizeOf(option);
  if (dmPaper != 0) return dmPaper > 0 ? static_cast<DWORD>(dmPaper - 1) : count;
  std::u16string name;
  if (!forms || !LookupFormName(option, &name)) return count;
  // Forms after the built-in block are searched first, so that an added form wins over a built-in
  // one of the same name. With fewer forms than the block the first loop does nothing and the
  // second stops at `count`.
  for (DWORD i = kBuiltInFormCount; i < count; ++i)
    if (EqualNoCase(name, forms[i].pName)) return i;
  for (DWORD i = 0; i < kBuiltInFormCount && i < count; ++i)
    if (EqualNoCase(name, forms[i].pName)) return i;
  return count;
}

void CFeature_PaperSize::ExchangeTopBottom(int32_t* rect) {
  if (rect) std::swap(rect[1], rect[3]);
}

bool CFeature_PaperSize::IsOversizedPaperHidden() {
  std::string value;
  // Only the text "Off" hides them; a setting that cannot be read leaves oversized papers visible.
  return ReadValue("DisplayOversizedPaper", &value) && value == "Off";
}

// Converts a length to points, where `divisor` is the number of input units in a millimetre. For
// 210000 and 1000: 2100 tenths of a millimetre, then 5952 tenths of a point, plus 5 for rounding,
// divided by 10: 595. The sign is split off so that negative values round symmetrically.
int32_t CFeature_PaperSize::ToPoints(int32_t value, int32_t divisor, bool rounding) {
  if (divisor == 0) return 0;
  int64_t t = static_cast<int64_t>(value) * 10 / divisor;
  int64_t u = (t < 0 ? -t : t) * 720 / 254;
  if (rounding) u += 5;
  int64_t r = (t < 0 ? -1 : 1) * (u / 10);
  return static_cast<int32_t>(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}

// The way back, with `factor` as the units wanted per millimetre. 595 points give 20990 hundredths
// of a millimetre, rounded to 2099 tenths, and with factor 1000 the result is 209900. A round trip
// is therefore not exact: 210000 comes back 100 smaller.
int32_t CFeature_PaperSize::FromPoints(int32_t points, int32_t factor, bool rounding) {
  int64_t p = points;
  int64_t u = (p < 0 ? -p : p) * 2540 / 72;
  if (rounding) u += 5;
  int64_t v = (p < 0 ? -1 : 1) * (u / 10);
  int64_t r = v * factor / 10;
  return static_cast<int32_t>(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
}

// 0 stands for "cannot be read". It cannot be confused with a spooler form, as their ids start at
// 1.
int CFeature_PaperSize::GetDevmodePaperSize(const DEVMODEW* devmode, DWORD devmodeSize) {
  CDeviceModel* pub = PublicModel();
  const char* text = nullptr;
  int32_t value = 0;
  if (!pub || pub->GetValueFromDevmode(devmode, devmodeSize, "dmPaperSize", &text) != S_OK || !text ||
      !ParseInt(text, &value))
    return 0;
  return value;
}

// The length is in the devmode's unit, tenths of a millimetre, not that of the records; callers
// scale by 100 on one side or the other.
HRESULT CFeature_PaperSize::GetDevmodePaperLength(const DEVMODEW* devmode, DWORD devmodeSize, int32_t* length) {
  CDeviceModel* pub = PublicModel();
  const char* text = nullptr;
  if (!length || !pub || pub->GetValueFromDevmode(devmode, devmodeSize, "PaperLength", &text) != S_OK || !text ||
      !ParseInt(text, length))
    return E_FAIL;
  return S_OK;
}

HRESULT CFeature_PaperSize::GetDevmodePaperWidth(const DEVMODEW* devmode, DWORD devmodeSize, int32_t* width) {
  CDeviceModel* pub = PublicModel();
  const char* text = nullptr;
  if (!width || !pub || pub->GetValueFromDevmode(devmode, devmodeSize, "PaperWidth", &text) != S_OK || !text ||
      !ParseInt(text, width))
    return E_FAIL;
  return S_OK;
}

HRESULT CFeature_PaperSize::GetDevmodeFormName(std::u16string* name) {
  if (!name) return E_INVALIDARG;
  // Cleared first, so that every failure after this point leaves an empty name rather than an old
  // one.
  name->clear();
  CDeviceModel* pub = PublicModel();
  const char* text = nullptr;
  if (!pub || pub->GetValueFromDevmode(nullptr, 0, "dmFormName", &text) != S_OK || !text) return E_FAIL;
  std::u16string wide = AnsiToWide(text);
  // The name is handed on in a buffer of 256 characters.
  if (wide.size() > 255) return E_INVALIDARG;
  *name = std::move(wide);
  return S_OK;
}

HRESULT CFeature_PaperSize::UpdateDevmodeFields(DEVMODEW* devmode, DWORD devmodeSize, DWORD mask, bool set) {
  CDeviceModel* pub = PublicModel();
  const char* text = nullptr;
  int32_t fields = 0;
  // The mask travels as signed decimal text. If it cannot be read nothing is written, since
  // guessing the old bits would lose the other fields' marks.
  if (!pub || pub->GetValueFromDevmode(devmode, devmodeSize, "DMFields", &text) != S_OK || !text ||
      !ParseInt(text, &fields))
    return E_FAIL;
  DWORD bits = static_cast<DWORD>(fields);
  // Only the bits of `mask` change. With fields 3 and mask 14, setting gives 15 and clearing gives
  // 1.
  bits = set ? (bits | mask) : (bits & ~mask);
  std::string out = std::to_string(static_cast<int32_t>(bits));
  PRINT_FEATURE_OPTION pair{"DMFields", out.c_str()};
  return pub->SetValueInDevmode(devmode, devmodeSize, &pair, nullptr);
}

// Stores a free width and length under the user paper number. Input is in thousandths of a
// millimetre and is cut to tenths: 210000 by 297000 is written as 2100 by 2970.
HRESULT CFeature_PaperSize::SetDevmodeUserSize(DEVMODEW* devmode, DWORD devmodeSize, int32_t width, int32_t length) {
  CDeviceModel* pub = PublicModel();
  if (!pub) return E_FAIL;
  int32_t tenthsLength = length / 100;
  int32_t tenthsWidth = width / 100;
  // The devmode keeps both in 16-bit fields: a size they cannot hold would be
  // written cut short.
  if (tenthsLength < 0 || tenthsLength > SHRT_MAX || tenthsWidth < 0 || tenthsWidth > SHRT_MAX) return E_INVALIDARG;
  std::string paper = std::to_string(kDmPaperUser);
  std::string lengthText = std::to_string(tenthsLength);
  std::string widthText = std::to_string(tenthsWidth);
  // The pairs point into the three strings above, which must outlive the loop.
  const PRINT_FEATURE_OPTION pairs[] = {
      {"dmPaperSize", paper.c_str()}, {"PaperLength", lengthText.c_str()}, {"PaperWidth", widthText.c_str()}};
  for (const PRINT_FEATURE_OPTION& pair : pairs) {
    HRESULT hr = pub->SetValueInDevmode(devmode, devmodeSize, &pair, nullptr);
    // Stops at the first value that was not stored; values already written stay. Results that are
    // no failure but not S_OK either are turned into E_FAIL, so that the caller does not take a
    // partly written size for a good one.
    if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  }
  // The fields are marked valid only after the values are in place. The form name is unmarked
  // afterwards, since a name from an earlier choice does not describe the new size.
  HRESULT hr = UpdateDevmodeFields(devmode, devmodeSize, DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH, true);
  if (FAILED(hr)) return hr;
  return UpdateDevmodeFields(devmode, devmodeSize, DM_FORMNAME, false);
}

// The order matters: the area is computed from customSize_, which the first call fills. If the
// dimensions fail, the area is not attempted.
bool CFeature_PaperSize::UpdateCustomSize() { return LoadCustomDimensions() && LoadCustomImageableArea(); }

bool CFeature_PaperSize::LoadCustomDimensions() {
  // In initialize mode the size comes from the two custom-page features, otherwise from the public
  // devmode. Both give tenths of a millimetre and are scaled by 100.
  if (manager_ && manager_->GetInitializeMode())
    return LoadCustomDimensionsFromFeatures(&customSize_[0], &customSize_[1]);
  return LoadCustomDimensionsFromDevmode(&customSize_[0], &customSize_[1]);
}

bool CFeature_PaperSize::LoadCustomDimensionsFromFeatures(int32_t* width, int32_t* length) {
  int32_t w = 0, l = 0;
  // Reads into locals first, so the members behind the pointers change only when both values were
  // read and fit after scaling.
  if (!width || !length || !ReadIntValue("CustomPageWidth", &w) || !ReadIntValue("CustomPageLength", &l) ||
      !Times100(w, &w) || !Times100(l, &l))
    return false;
  *width = w;
  *length = l;
  return true;
}

bool CFeature_PaperSize::LoadCustomDimensionsFromDevmode(int32_t* width, int32_t* length) {
  int32_t w = 0, l = 0;
  if (!width || !length || FAILED(GetDevmodePaperLength(nullptr, 0, &l)) ||
      FAILED(GetDevmodePaperWidth(nullptr, 0, &w)) || !Times100(w, &w) || !Times100(l, &l))
    return false;
  *width = w;
  *length = l;
  return true;
}

// The base steps change nothing and report success. The Pscript class replaces the user-form and
// fixed-form steps, the Unidrv class all four, so the margin settings take effect only there.
bool CFeature_PaperSize::ApplyUserFormArea(FormRecord& /*record*/) { return true; }
bool CFeature_PaperSize::ApplyFixedFormArea(FormRecord& /*record*/) { return true; }
bool CFeature_PaperSize::ApplyNoMargins(FormRecord& /*record*/) { return true; }
bool CFeature_PaperSize::ApplySpecifiedMargins(FormRecord& /*record*/) { return true; }

int CFeature_PaperSize::GetUserPaperSizeId() { return kDmPaperUser; }

// ---- CFeature_PaperSize_PS ------------------------------------------------------------

HRESULT CFeature_PaperSize_PS::SetCustomPaperSize(DEVMODEW* devmode, DWORD devmodeSize, int32_t width,
                                                  int32_t length) {
  CDeviceModel* core = CoreModel();
  if (!core) return E_FAIL;
  // The size is passed as text in points: 210000 by 297000 becomes "595 842 0 0 ShortEdge".
  std::string size = std::to_string(ToPoints(width, 1000, true)) + " " + std::to_string(ToPoints(length, 1000, true)) +
                     " 0 0 ShortEdge";
  // Two pairs in one write: the first selects the custom page, the second gives its measurements.
  // Both texts need to stay alive until SetValues returns.
  const PRINT_FEATURE_OPTION pairs[] = {{"PageSize", "CustomPageSize"}, {"%CustomPageSize", size.c_str()}};
  DWORD written = 0, result = 0;
  return core->SetValues(devmode, devmodeSize, TRUE, pairs, 2, &written, &result);
}

bool CFeature_PaperSize_PS::LookupPaperDimension(const char* option, int32_t* width, int32_t* length) {
  CDeviceModel* core = CoreModel();
  if (!core || !option || !width || !length) return false;
  // A feature without a core keyword is asked for under its own name.
  std::string keyword = IsMapped() ? GetMappedKeyword() : std::string(keyword_);
  std::string coreOption;
  // The result can be ignored: an option the map does not name comes back unchanged, so coreOption
  // is usable either way.
  MapOptionToCore(option, &coreOption);
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  int32_t pair[2];
  // The answer must hold at least two integers, width first; a shorter one counts as no dimension,
  // and the spooler's size is used instead.
  if (core->GetOptionAttribute(keyword.c_str(), coreOption.c_str(), kAttrPaperDimension, &type, &data, &size) != S_OK ||
      !AnswerInts(data, size, pair, 2))
    return false;
  *width = pair[0];
  *length = pair[1];
  return true;
}

bool CFeature_PaperSize_PS::LookupFormName(const char* option, std::u16string* name) {
  CDeviceModel* core = CoreModel();
  if (!core || !option || !name) return false;
  std::string keyword = IsMapped() ? GetMappedKeyword() : std::string(keyword_);
  std::string coreOption;
  MapOptionToCore(option, &coreOption);
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  // Under Pscript the core driver's display name of the option serves as the name to look for
  // among the spooler forms.
  if (core->GetOptionAttribute(keyword.c_str(), coreOption.c_str(), kAttrDisplayName, &type, &data, &size) != S_OK)
    return false;
  std::optional<std::u16string> text = AnswerWideText(type, data, size);
  // An empty name is refused, since it could only match forms that have no name.
  if (!text || text->empty()) return false;
  *name = std::move(*text);
  return true;
}

// Unlike the base version this compares names only and takes the first match in spooler order;
// paper numbers of the description are not consulted.
DWORD CFeature_PaperSize_PS::FindSpoolerForm(const char* option, const FORM_INFO_1W* forms, DWORD count) {
  std::u16string name;
  if (!forms || !LookupFormName(option, &name)) return count;
  for (DWORD i = 0; i < count; ++i)
    if (EqualNoCase(name, forms[i].pName)) return i;
  return count;
}

bool CFeature_PaperSize_PS::ReadHardwareMargins(int32_t* margins) {
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  if (GetOptionAttribute(kSpecifySize, "HWMargins", &type, &data, &size) != S_OK) return false;
  // The margins come either as a rectangle of four integers or as text; the text form is split
  // below.
  if (type == kAttrTypeRect) return AnswerInts(data, size, margins, 4);
  std::optional<std::string> text = AnswerText(type, data, size);
  if (!text) return false;
  std::string s = *text;
  // Brackets, commas and tabs become blanks, so "(5000, 4000, 5000, 4000)" and "5000 4000 5000
  // 4000" read alike. Values after the fourth are ignored. On failure `margins` may be partly
  // filled, so callers must drop it when the result is false.
  std::replace_if(s.begin(), s.end(), [](char c) { return c == ',' || c == '(' || c == ')' || c == '\t'; }, ' ');
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    size_t begin = s.find_first_not_of(' ', pos);
    if (begin == std::string::npos) return false;
    size_t end = s.find(' ', begin);
    if (!ParseInt(s.substr(begin, end == std::string::npos ? std::string::npos : end - begin), &margins[i]))
      return false;
    pos = end == std::string::npos ? s.size() : end;
  }
  return true;
}

bool CFeature_PaperSize_PS::LoadCustomImageableArea() {
  int32_t m[4];
  if (!ReadHardwareMargins(m)) return false;
  const int32_t w = customSize_[0], l = customSize_[1];
  // The first margin is used for both sides and the fourth for both ends. With 5000 and 4000 on a
  // page of 210000 by 297000 the area is left 5000, bottom 293000, right 205000, top 4000.
  customArea_[0] = m[0];
  customArea_[1] = l - m[3];
  customArea_[2] = w - m[0];
  customArea_[3] = m[3];
  return true;
}

bool CFeature_PaperSize_PS::ApplyUserFormArea(FormRecord& record) {
  int32_t m[4];
  // Uses the margins of the free-size option, as a user form has no entry in the core driver. The
  // record is changed only after all of them were read.
  if (!ReadHardwareMargins(m)) return false;
  record.areaLeft = m[0];
  record.areaBottom = record.length - m[3];
  record.areaRight = record.width - m[0];
  record.areaTop = m[3];
  return true;
}

bool CFeature_PaperSize_PS::ApplyFixedFormArea(FormRecord& record) {
  CDeviceModel* core = CoreModel();
  if (!core) return false;
  std::string keyword = IsMapped() ? GetMappedKeyword() : std::string(keyword_);
  std::string coreOption;
  MapOptionToCore(record.keyword, &coreOption);
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  int32_t area[4];
  // The core driver's rectangle is already in the record's order of left, bottom, right, top, so
  // no exchange is needed. On failure the record keeps the area it had.
  if (core->GetOptionAttribute(keyword.c_str(), coreOption.c_str(), kAttrImageableArea, &type, &data, &size) != S_OK ||
      !AnswerInts(data, size, area, 4))
    return false;
  record.areaLeft = area[0];
  record.areaBottom = area[1];
  record.areaRight = area[2];
  record.areaTop = area[3];
  return true;
}

int CFeature_PaperSize_PS::GetCustomPaperSizeId() { return kDmPaperCustomSize; }

// ---- CFeature_PaperSize_Uni -----------------------------------------------------------

HRESULT CFeature_PaperSize_Uni::SetCustomPaperSize(DEVMODEW* devmode, DWORD devmodeSize, int32_t width,
                                                   int32_t length) {
  // Under Unidrv a free size is simply a user size in the public devmode; the core driver's own
  // settings are not written.
  return SetDevmodeUserSize(devmode, devmodeSize, width, length);
}

DWORD CFeature_PaperSize_Uni::GetMasterUnits() {
  // Kept after the first successful reading. 0 means both "not read yet" and "unusable", so an
  // unusable entry is read again at each call.
  if (masterUnits_ != 0) return masterUnits_;
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  std::optional<std::string> text;
  if (manager_ && manager_->GetGlobalAttribute("*MasterUnits:", &type, &data, &size) == S_OK)
    text = AnswerText(type, data, size);
  int32_t x = 0, y = 0;
  // A description without the entry gets the default. Otherwise a pair such as "(1200, 1200)"
  // supplies its first number, and a text that is no pair its first value.
  if (!text) {
    masterUnits_ = kDefaultMasterUnits;
  } else if (ParsePair(text->c_str(), &x, &y)) {
    // A value the description gives but that is no usable unit stays 0: every
    // conversion then fails rather than dividing by it.
    masterUnits_ = x > 0 ? static_cast<DWORD>(x) : 0;
  } else {
    int32_t single = 0;
    masterUnits_ = ParseInt(FirstValue(*text), &single) && single > 0 ? static_cast<DWORD>(single) : 0;
  }
  return masterUnits_;
}

bool CFeature_PaperSize_Uni::ToMicrons(DWORD value, DWORD* microns) {
  // Master units count per inch, and a hundredth of an inch is 254 thousandths of a millimetre.
  // With 1200 units per inch there are 12 per hundredth, so 10200 gives 10200 * 254 / 12 = 215900,
  // or 8.5 inches.
  DWORD hundredths = GetMasterUnits() / 100;
  if (hundredths == 0 || !microns) return false;
  uint64_t r = static_cast<uint64_t>(value) * 254 / hundredths;
  // The product is formed in 64 bits, and a result that would not fit the signed record fields is
  // refused.
  if (r > INT32_MAX) return false;
  *microns = static_cast<DWORD>(r);
  return true;
}

bool CFeature_PaperSize_Uni::LookupPaperDimension(const char* option, int32_t* width, int32_t* length) {
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  if (!option || !width || !length ||
      CFeature_PlugIn::GetOptionAttribute(option, "*PageDimensions:", &type, &data, &size) != S_OK)
    return false;
  std::optional<std::string> text = AnswerText(type, data, size);
  int32_t x = 0, y = 0;
  DWORD w = 0, l = 0;
  // Negative numbers are refused before the cast, which would turn them into huge unsigned values.
  // With 1200 master units "(10200, 13200)" gives 215900 by 279400.
  if (!text || !ParsePair(text->c_str(), &x, &y) || x < 0 || y < 0 || !ToMicrons(static_cast<DWORD>(x), &w) ||
      !ToMicrons(static_cast<DWORD>(y), &l))
    return false;
  *width = static_cast<int32_t>(w);
  *length = static_cast<int32_t>(l);
  return true;
}

bool CFeature_PaperSize_Uni::LookupFormName(const char* option, std::u16string* name) {
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  if (!option || !name) return false;
  // The description model answers "unknown" for an option without a
  // registered name: only an entry of the option's own counts.
  CDDAttribute entry;
  if (FAILED(CFeature_PlugIn::GetOptionAttributeNode(option, "*rcRegisterNameID:", &entry))) return false;
  if (CFeature_PlugIn::GetOptionAttribute(option, "*rcRegisterNameID:", &type, &data, &size) != S_OK) return false;
  std::optional<std::u16string> text = AnswerWideText(type, data, size);
  if (!text || text->empty()) return false;
  *name = std::move(*text);
  return true;
}

HRESULT CFeature_PaperSize_Uni::GetDevmodeOptionBase(const DEVMODEW* devmode, DWORD devmodeSize,
                                                     const char** option) {
  HRESULT hr = CFeature_PaperSize::GetDevmodeOptionBase(devmode, devmodeSize, option);
  // A user size has no option of its own in the description, so it is reported as the free-size
  // option, whatever the base reading returned. GetDevmodePaperSize is asked on the same devmode,
  // null again meaning the current settings.
  if (option && GetDevmodePaperSize(devmode, devmodeSize) == kDmPaperUser) {
    *option = kSpecifySize;
    return S_OK;
  }
  return hr;
}

// Returns 0 for a missing or unusable attribute as well as for a true 0; where the difference
// matters, as in CustomArea, the attribute has to be read directly.
DWORD CFeature_PaperSize_Uni::GetSpecifySizeMicrons(const char* attribute) {
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  if (!attribute || CFeature_PlugIn::GetOptionAttribute(kSpecifySize, attribute, &type, &data, &size) != S_OK)
    return 0;
  std::optional<std::string> text = AnswerText(type, data, size);
  int32_t value = 0;
  DWORD microns = 0;
  if (!text || !ParseInt(FirstValue(*text), &value) || value < 0 || !ToMicrons(static_cast<DWORD>(value), &microns))
    return 0;
  return microns;
}

DWORD CFeature_PaperSize_Uni::GetCustPrintableOriginX() { return GetSpecifySizeMicrons("*CustPrintableOriginX:"); }
DWORD CFeature_PaperSize_Uni::GetCustPrintableOriginY() { return GetSpecifySizeMicrons("*CustPrintableOriginY:"); }
DWORD CFeature_PaperSize_Uni::GetMaxPrintableWidth() { return GetSpecifySizeMicrons("*MaxPrintableWidth:"); }

bool CFeature_PaperSize_Uni::CustomArea(int32_t width, int32_t length, int32_t* area) {
  DWORD v[3];
  const char* keys[3] = {"*CustPrintableOriginX:", "*CustPrintableOriginY:", "*MaxPrintableWidth:"};
  for (int i = 0; i < 3; ++i) {
    DWORD type = 0, size = 0;
    const BYTE* data = nullptr;
    // Read here and not through GetSpecifySizeMicrons, because a missing entry must fail while an
    // origin of 0 is valid.
    if (CFeature_PlugIn::GetOptionAttribute(kSpecifySize, keys[i], &type, &data, &size) != S_OK) return false;
    std::optional<std::string> text = AnswerText(type, data, size);
    int32_t value = 0;
    if (!text || !ParseInt(FirstValue(*text), &value) || value < 0 || !ToMicrons(static_cast<DWORD>(value), &v[i]))
      return false;
  }
  // Computed in 64 bits so that doubling the origin cannot overflow. With width 210000, origin
  // 5000 and a printable width of 190000, the 200000 between the origins is too wide, so the
  // origin becomes 10000 and the area runs from 10000 to 200000.
  int64_t x = v[0], y = v[1], printable = v[2];
  // A printable band narrower than the paper less both origins is centred.
  if (width - 2 * x > printable) x = (width - printable) / 2;
  area[0] = static_cast<int32_t>(x);
  area[1] = static_cast<int32_t>(length - y);
  area[2] = static_cast<int32_t>(width - x);
  area[3] = static_cast<int32_t>(y);
  return true;
}

bool CFeature_PaperSize_Uni::LoadCustomImageableArea() {
  return CustomArea(customSize_[0], customSize_[1], customArea_);
}

bool CFeature_PaperSize_Uni::ApplyUserFormArea(FormRecord& record) {
  int32_t area[4];
  // The area goes to a local first, so a failure leaves the record as it was.
  if (!CustomArea(record.width, record.length, area)) return false;
  record.areaLeft = area[0];
  record.areaBottom = area[1];
  record.areaRight = area[2];
  record.areaTop = area[3];
  return true;
}

bool CFeature_PaperSize_Uni::ApplyFixedFormArea(FormRecord& record) {
  int32_t pairs[2][2];
  // The description gives an origin and an extent, while the record wants edges. All four numbers
  // are converted before the record is touched.
  const char* keys[2] = {"*PrintableOrigin:", "*PrintableArea:"};
  DWORD microns[2][2];
  for (int i = 0; i < 2; ++i) {
    DWORD type = 0, size = 0;
    const BYTE* data = nullptr;
    if (CFeature_PlugIn::GetOptionAttribute(record.keyword.c_str(), keys[i], &type, &data, &size) != S_OK)
      return false;
    std::optional<std::string> text = AnswerText(type, data, size);
    if (!text || !ParsePair(text->c_str(), &pairs[i][0], &pairs[i][1])) return false;
    for (int j = 0; j < 2; ++j)
      if (pairs[i][j] < 0 || !ToMicrons(static_cast<DWORD>(pairs[i][j]), &microns[i][j])) return false;
  }
  // With 1200 master units, origin "(120, 120)" and area "(9960, 12960)" become 2540, 2540, 210820
  // and 274320, so right is 213360 and bottom 276860. The sums are taken in 64 bits and capped at
  // the largest 32-bit value.
  int64_t x = microns[0][0], y = microns[0][1], w = microns[1][0], h = microns[1][1];
  record.areaLeft = static_cast<int32_t>(x);
  record.areaBottom = static_cast<int32_t>(std::min<int64_t>(y + h, INT32_MAX));
  record.areaRight = static_cast<int32_t>(std::min<int64_t>(x + w, INT32_MAX));
  record.areaTop = static_cast<int32_t>(y);
  return true;
}

bool CFeature_PaperSize_Uni::ApplyNoMargins(FormRecord& record) {
  std::string margins;
  if (!ReadValue("Margins", &margins)) return false;
  // "None" extends the area to the full sheet; any other setting leaves the area of the step
  // before.
  if (margins == "None") {
    record.areaLeft = 0;
    record.areaBottom = record.length;
    record.areaRight = record.width;
    record.areaTop = 0;
  }
  return true;
}

bool CFeature_PaperSize_Uni::ApplySpecifiedMargins(FormRecord& record) {
  std::string specify;
  if (!ReadValue("SpecifyMargins", &specify)) return false;
  // Anything but "On" keeps the area of the earlier steps and still counts as success.
  if (specify != "On") return true;
  std::string key = GetMarginsEntryKey(record);
  int32_t m[4];  // left, right, top, bottom
  const char* suffixes[4] = {"_Left", "_Right", "_Top", "_Bottom"};
  for (int i = 0; i < 4; ++i) {
    // Margins that cannot be read leave the printer's area as it is.
    if (!ReadIntValue((key + suffixes[i]).c_str(), &m[i]) || !Times100(m[i], &m[i])) return true;
  }
  record.areaLeft = m[0];
  record.areaBottom = record.length - m[2];
  record.areaRight = record.width - m[1];
  record.areaTop = m[3];
  return true;
}

std::string CFeature_PaperSize_Uni::GetMarginsEntryKey(const FormRecord& record) {
  std::string perPaper;
  // Entries are searched from 1 upwards and the first for this paper wins. If the second one holds
  // the record's keyword, the result is "MarginsEntry2", and the caller reads "MarginsEntry2_Left"
  // and so on. The first entry that cannot be read ends the search, so the numbering must have no
  // gaps; without a match the common "Margins" values apply.
  if (ReadValue("SpecifyMarginsPaperSize", &perPaper) && perPaper == "On") {
    for (int n = 1; n <= 99; ++n) {
      std::string entry = "MarginsEntry" + std::to_string(n);
      std::string value;
      if (!ReadValue((entry + "_PaperSize").c_str(), &value)) break;
      if (value == record.keyword) return entry;
    }
  }
  return "Margins";
}

// The free size shares the user paper id here. That is why RecordMatchesDevmode also compares
// sizes and why FindRecordForDevmode tries the free-size record last.
int CFeature_PaperSize_Uni::GetCustomPaperSizeId() { return GetUserPaperSizeId(); }

}  // namespace Kzpf
