// The two form lists: the spooler's custom forms and the user's own forms in
// the per-user registry store.
#include <cstdlib>
#include <exception>
#include <string>

#include "DxdSingleton.h"
#include "Form.h"
#include "KzText.h"
#include "PaperQueries.h"
#include "ResourceHandler.h"
#include "UserRegistry.h"

namespace Kzpf {
namespace {

// The printer's own form names: strings 20110 to 20129 of the default string
// library.
constexpr DWORD kFirstPrinterFormName = 20110;
constexpr DWORD kPrinterFormNameCount = 20;

// The paper code of a user-defined size, the id of every local form.
constexpr int32_t kLocalFormId = 256;

std::string Number(int value) { return std::to_string(value); }

// Negative sizes are clamped to 0 before the cast, because -1 would otherwise reach the formatter
// as 4294967295.
std::u16string DisplayName(const CPaperNameFormat& names, const std::u16string& name, int32_t width, int32_t length) {
  return names.Format(name, static_cast<uint32_t>(width < 0 ? 0 : width),
                      static_cast<uint32_t>(length < 0 ? 0 : length));
}

// The result borrows the name: pName points into record.formName, so the record must outlive the
// structure and its name must not change while the spooler call runs. The const_cast only
// satisfies the field's type.
FORM_INFO_1W ToSpoolerForm(const FormRecord& record) {
  FORM_INFO_1W form{};
  form.Flags = static_cast<DWORD>(record.spoolerFlags);
  form.pName = const_cast<LPWSTR>(record.formName.c_str());
  form.Size.cx = record.width;
  form.Size.cy = record.length;
  form.ImageableArea.left = record.areaLeft;
  form.ImageableArea.bottom = record.areaBottom;
  form.ImageableArea.right = record.areaRight;
  form.ImageableArea.top = record.areaTop;
  return form;
}

// A local form's name must make a subkey name: not empty, and its hex form
// within the registry's key-name length.
bool IsStorableLocalName(const std::u16string& name) {
  // WideToHex spends four digits on each UTF-16 unit, so the limit applies to the plain name and
  // not to the longer subkey name.
  if (name.empty() || name.size() > kMaxLocalFormNameLength) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  return true;
}

}  // namespace

// ---- CAbstractForm -------------------------------------------------------------------------

bool CAbstractForm::FindByName(const std::u16string& name, FormRecord* out) {
  for (const FormRecord& record : records_) {
    if (record.formName == name) {
      if (out != nullptr) *out = record;
      return true;
    }
  }
  return false;
}

// Keywords are numbered by position at load time, so one kept across a reload may find another
// form or none.
bool CAbstractForm::FindByKeyword(const std::string& keyword, FormRecord* out) {
  for (const FormRecord& record : records_) {
    if (record.keyword == keyword) {
      if (out != nullptr) *out = record;
      return true;
    }
  }
  return false;
}

// Records are appended and what the caller already has in the vector stays, so several lists can
// be gathered into one vector in the order they are called.
bool CAbstractForm::GetAll(std::vector<FormRecord>* out, bool otherForms) {
  if (out == nullptr) return false;
  std::vector<FormRecord> records = GetRecords(otherForms);
  out->insert(out->end(), records.begin(), records.end());
  return true;
}

// The record's type is compared directly with the list's kind, so the form type and form list
// constants must share values for a list to accept its own records.
bool CAbstractForm::Accepts(const FormRecord& record) { return record.formType == kind_; }

std::vector<FormRecord> CAbstractForm::GetRecords(bool /*otherForms*/) { return records_; }

// ---- CFormLocal ---------------------------------------------------------------------------------

CFormLocal::CFormLocal(HANDLE printer, const std::u16string& decimalSeparator, int maxCount)
    : CAbstractForm(printer, decimalSeparator, kFormListLocal, maxCount) {
  // Without the printer's driver key there is no place for the forms: the
  // path stays empty and every operation fails (never a key at the root).
  const std::u16string driverKey = GetDriverRegKeyPath(printer);
  if (!driverKey.empty()) keyPath_ = driverKey + u"\\" + kCustomFormsSubKey;
  // The accessor is created even for an empty path; Write, Delete and Load test keyPath_ before
  // any registry work, and that test must stay first.
  registry_ = std::make_unique<CCurrentUserRegAccess>(keyPath_);
}

CFormLocal::~CFormLocal() = default;

// Add and Update share this path because the name alone selects the subkey: adding a name that
// exists overwrites its size, and updating one that does not exist creates it. Only the two sizes
// are stored; Load rebuilds the other fields.
bool CFormLocal::Write(const FormRecord& record) {
  if (keyPath_.empty() || !IsStorableLocalName(record.formName)) return false;
  if (record.width <= 0 || record.length <= 0) {
    SetLastError(ERROR_INVALID_FORM_SIZE);
    return false;
  }
  const std::u16string path = keyPath_ + u"\\" + WideToHex(record.formName);
  if (!WriteHkcuDword(path, u"FormLength", static_cast<DWORD>(record.length)) ||
      !WriteHkcuDword(path, u"FormWidth", static_cast<DWORD>(record.width))) {
    return false;
  }
  // The values are already stored here, so the result of the reload does not change the answer.
  // The reload refreshes positions, keywords and display names.
  Load();
  return true;
}

bool CFormLocal::Add(const FormRecord& record) { return Write(record); }

bool CFormLocal::Update(const FormRecord& record) { return Write(record); }

bool CFormLocal::Delete(const FormRecord& record) {
  // The name check also protects the key itself: an empty name would give an empty subkey, which
  // addresses the parent of all local forms.
  if (keyPath_.empty() || !IsStorableLocalName(record.formName)) return false;
  const std::u16string subkey = WideToHex(record.formName);
  if (!registry_->DeleteKey(subkey.c_str())) return false;
  Load();
  return true;
}

bool CFormLocal::Load() {
  if (keyPath_.empty()) return false;
  WideList names;
  // The enumeration comes before the clear, so a missing or unreadable key leaves the previous
  // records in place.
  if (!registry_->EnumKeys(&names)) return false;
  records_.clear();
  const size_t cap = static_cast<size_t>(GetMaxCount());
  const CPaperNameFormat displayNames(Printer(), GetDecimalSeparator());
  for (const std::u16string& name : names) {
    // The cap counts records loaded, not subkeys seen, so a skipped entry does not use up a place.
    if (records_.size() >= cap) break;
    const std::u16string path = keyPath_ + u"\\" + name;
    DWORD length = 0;
    DWORD width = 0;
    // A damaged entry (another program's, a write cut short) costs only
    // itself: the forms after it are still the user's.
    if (!ReadHkcuDword(path, u"FormLength", &length) || !ReadHkcuDword(path, u"FormWidth", &width)) continue;
    FormRecord record;
    record.id = kLocalFormId;
    record.width = static_cast<int32_t>(width);
    record.length = static_cast<int32_t>(length);
    // Only width and length are stored, so the printable area is taken as the whole sheet, with
    // the origin at the top left and bottom equal to the length.
    record.areaLeft = 0;
    record.areaBottom = record.length;
    record.areaRight = record.width;
    record.areaTop = 0;
    record.formType = kFormTypeLocal;
    // The number is taken before the record is pushed: an empty list gives KZL_1, and a skipped
    // subkey leaves no gap in the numbering.
    record.keyword = MakeKeyword(static_cast<int>(records_.size()) + 1);
    record.formName = HexToWide(name);
    record.spoolerFlags = 0;
    record.displayName = DisplayName(displayNames, record.formName, record.width, record.length);
    records_.push_back(std::move(record));
  }
  return true;
}

// Searches the loaded records with an exact comparison, unlike the common list, which asks the
// spooler and ignores case. Local forms have no spooler flags, so 0 is reported.
bool CFormLocal::FindNameInKind(const std::u16string& name, int kind, DWORD* flags) {
  if (kind != kFormListLocal) return false;
  for (const FormRecord& record : records_) {
    if (record.formName == name) {
      if (flags != nullptr) *flags = 0;
      return true;
    }
  }
  return false;
}

bool CFormLocal::IsEditable(const FormRecord& /*record*/, int /*accessLevel*/) { return true; }

std::string CFormLocal::MakeKeyword(int number) { return "KZL_" + Number(number); }

// ---- CFormCommon ---------------------------------------------------------------------------------

CFormCommon::CFormCommon(HANDLE printer, const std::u16string& decimalSeparator, int maxCount)
    : CFormCommon(printer, decimalSeparator, maxCount, std::make_unique<CFormDBAccess>(printer)) {}

// The access object can be supplied by the caller and is owned from here on; a null one is
// replaced, so access_ can be used without a check everywhere else.
CFormCommon::CFormCommon(HANDLE printer, const std::u16string& decimalSeparator, int maxCount,
                         std::unique_ptr<CFormDBAccess> access)
    : CAbstractForm(printer, decimalSeparator, kFormListCommon, maxCount), access_(std::move(access)) {
  if (access_ == nullptr) access_ = std::make_unique<CFormDBAccess>(printer);
  access_->SetPrinter(printer);
  CDeviceDescription_PlugIn_bin* description = nullptr;
  try {
    description = CDXDSingleton::GetInstance()->GetDeviceDescription(printer);
  } catch (const std::exception&) {
    description = nullptr;
  }
  // Without a description the name list stays empty, and then every FORM_PRINTER form is filed
  // among the others and is not editable.
  if (description == nullptr) return;
  CResourceHandler handler(description->GetSourcePath());
  for (DWORD i = 0; i < kPrinterFormNameCount; ++i) {
    std::u16string name;
    // A string that cannot be loaded is left out, so the list may hold fewer names than were asked
    // for.
    if (handler.LoadDefaultDllString(description, kFirstPrinterFormName + i, &name)) {
      printerFormNames_.push_back(std::move(name));
    }
  }
}

CFormCommon::~CFormCommon() = default;

bool CFormCommon::IsPrinterFormName(const std::u16string& name) const {
  for (const std::u16string& listed : printerFormNames_) {
    if (listed == name) return true;
  }
  return false;
}

// Fills the buffer with the spooler's FORM_INFO_1 array. The name pointers in it lead into the
// same buffer, so it must stay alive and unresized while the forms are read. An empty database
// counts as failure, because needed stays 0 and the loop never runs.
bool CFormCommon::EnumAll(std::vector<BYTE>* buffer, DWORD* count) {
  // The database may grow between the size query and the read: ask again.
  DWORD needed = 0;
  DWORD returned = 0;
  // This call only asks for the size and is expected to fail, so its result is ignored.
  access_->EnumForms(nullptr, 0, &needed, &returned);
  for (int attempt = 0; attempt < 3 && needed != 0; ++attempt) {
    buffer->assign(needed, 0);
    returned = 0;
    DWORD size = needed;
    if (access_->EnumForms(buffer->data(), size, &needed, &returned)) {
      *count = returned;
      return true;
    }
    // Another try makes sense only if the required size grew. If 400 bytes were passed and 480 are
    // now needed, the next attempt allocates 480; any other error, or no growth, ends the loop at
    // once.
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= size) return false;
  }
  return false;
}

FormRecord CFormCommon::MakeRecord(const FORM_INFO_1W& form, int position, const CPaperNameFormat& displayNames) {
  FormRecord record;
  record.id = position;
  record.width = form.Size.cx;
  record.length = form.Size.cy;
  record.areaLeft = form.ImageableArea.left;
  record.areaBottom = form.ImageableArea.bottom;
  record.areaRight = form.ImageableArea.right;
  record.areaTop = form.ImageableArea.top;
  record.formType = kFormTypeCommon;
  record.keyword = MakeKeyword(position);
  // The name is copied into the record's own string, so the record stays valid after the
  // enumeration buffer is gone.
  if (form.pName != nullptr) record.formName = form.pName;
  record.spoolerFlags = static_cast<int32_t>(form.Flags);
  record.displayName = DisplayName(displayNames, record.formName, record.width, record.length);
  return record;
}

bool CFormCommon::Load() {
  std::vector<BYTE> buffer;
  DWORD count = 0;
  // Read first, so that a failed read keeps the lists as they were.
  if (!EnumAll(&buffer, &count)) return false;
  const auto* forms = reinterpret_cast<const FORM_INFO_1W*>(buffer.data());
  std::vector<FormRecord> custom;
  std::vector<FormRecord> others;
  const size_t cap = static_cast<size_t>(GetMaxCount());
  const CPaperNameFormat displayNames(Printer(), GetDecimalSeparator());
  for (DWORD i = 0; i < count; ++i) {
    // The position counts every spooler form from 1, whichever list it ends in. With 100 forms
    // ahead of it, the first custom form gets id 101 and keyword KZC_101.
    FormRecord record = MakeRecord(forms[i], static_cast<int>(i) + 1, displayNames);
    const DWORD flags = forms[i].Flags;
    bool isCustom = false;
    // Flags are compared as whole values, since FORM_USER is 0 and cannot be tested as a bit. Once
    // the custom list is full, every later form goes to the others, so spooler order decides which
    // forms get a place.
    if (custom.size() < cap && flags != FORM_BUILTIN) {
      if (flags == FORM_PRINTER) {
        isCustom = IsPrinterFormName(record.formName);
      } else if (flags == FORM_USER) {
        isCustom = record.formName.empty() || record.formName[0] != u'\\';
      } else {
        isCustom = true;
      }
    }
    (isCustom ? custom : others).push_back(std::move(record));
  }
  // Both lists are replaced together after the loop, so they describe the same enumeration.
  records_ = std::move(custom);
  otherRecords_ = std::move(others);
  return true;
}

bool CFormCommon::Add(const FormRecord& record) {
  FORM_INFO_1W form = ToSpoolerForm(record);
  if (!access_->AddForm(&form)) return false;
  Load();
  return true;
}

// The record's name both selects the form and fills the new data, so this changes sizes and area
// but cannot rename a form.
bool CFormCommon::Update(const FormRecord& record) {
  FORM_INFO_1W form = ToSpoolerForm(record);
  if (!access_->SetForm(record.formName, &form)) return false;
  Load();
  return true;
}

bool CFormCommon::Delete(const FormRecord& record) {
  if (!access_->DeleteForm(record.formName)) return false;
  Load();
  return true;
}

// Enumerates the spooler anew instead of searching the loaded lists, so it also finds built-in
// forms, forms beyond the cap and forms added since the last Load.
bool CFormCommon::FindNameInKind(const std::u16string& name, int kind, DWORD* flags) {
  if (kind != kFormListCommon) return false;
  std::vector<BYTE> buffer;
  DWORD count = 0;
  if (!EnumAll(&buffer, &count)) return false;
  const auto* forms = reinterpret_cast<const FORM_INFO_1W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) {
    if (forms[i].pName == nullptr) continue;
    // The -1 marks the spooler's name as null-terminated, while the other length is explicit; TRUE
    // ignores case, so "PHOTO 4X6" matches "Photo 4x6".
    if (CompareStringOrdinal(forms[i].pName, -1, name.c_str(), static_cast<int>(name.size()), TRUE) == CSTR_EQUAL) {
      if (flags != nullptr) *flags = forms[i].Flags;
      return true;
    }
  }
  return false;
}

// Being in the custom list is not enough: full access is needed, and a printer form must also
// carry one of this driver's names. Flag values other than the three tested are refused.
bool CFormCommon::IsEditable(const FormRecord& record, int accessLevel) {
  if (accessLevel != kFormDBAccessFull) return false;
  const auto flags = static_cast<DWORD>(record.spoolerFlags);
  if (flags == FORM_BUILTIN) return false;
  if (flags == FORM_USER) return true;
  if (flags == FORM_PRINTER) return IsPrinterFormName(record.formName);
  return false;
}

void CFormCommon::SetPrinter(HANDLE printer) {
  CAbstractForm::SetPrinter(printer);
  // Load enumerates through access_ but formats display names with Printer(), so both must refer
  // to the same handle.
  access_->SetPrinter(printer);
}

std::vector<FormRecord> CFormCommon::GetRecords(bool otherForms) { return otherForms ? otherRecords_ : records_; }

std::string CFormCommon::MakeKeyword(int number) { return "KZC_" + Number(number); }

}  // namespace Kzpf
