// The job type, the delayed print time, the mailbox number, the job
// passwords and passcodes, and the printer's network address.
#include <iterator>
#include <string>

#include "DdmAdapters.h"
#include "DeviceModelMgrDdm.h"
#include "KzText.h"

namespace Kzpf {
namespace {

// Both ids are views of the one JobType option, so a write through either id changes what the
// other reads back.
constexpr WORD kJobTypeId = 0x014E;
constexpr WORD kFormFlagId = 0x0150;
constexpr WORD kDelayHourId = 0x01C3;
constexpr WORD kDelayMinuteId = 0x01C4;
constexpr WORD kIpv4Id = 0x2011;
constexpr WORD kIpv6Id = 0x2015;

// Ties one JobType option to the number reported under each of the two ids.
struct JobTypeRow {
  const char* option;
  int32_t type;
  int32_t form;
};
// GetValue searches this table by option and SetValue by type. NormalPrint and Form share type 0
// and differ only in the form column, and no row has type 6, so writing 6 is refused.
constexpr JobTypeRow kJobTypes[] = {
    {"NormalPrint", 0, 0},    {"SecurePrint", 1, 0}, {"SamplePrint", 2, 0},    {"SaveToMailBox", 3, 0},
    {"DelayedPrint", 4, 0},   {"Fax", 5, 0},         {"PrivateMailBox", 7, 0}, {"PublicMailBox", 8, 0},
    {"Form", 0, 1},
};

// The eight password features; both families serve them in this order.
constexpr const char* kPasswordFeatures[] = {
    "MailboxPassword",           "SecurePrintPasscode",        "JobOwnerNamePassword_Admin",
    "JobOwnerNamePassword_User", "JobOwnerNamePassword_Popup", "BillingIDPassword_Admin",
    "BillingIDPassword_User",    "BillingIDPassword_Popup",
};
// Paired with kPasswordFeatures by index: 0x0742 at index 0 is MailboxPassword, 0x1427 at index 1
// is SecurePrintPasscode. Reordering one array alone would send a password to another feature.
constexpr WORD kProtectedPasswordIds[] = {0x0742, 0x1427, 0x1428, 0x1429, 0x1437, 0x143D, 0x143E, 0x1441};
constexpr WORD kPlainPasswordIds[] = {0x7201, 0x7202, 0x7203, 0x7204, 0x7205, 0x7206, 0x7207, 0x7208};
// The base class loops over the length of kPasswordFeatures while holding only a bare pointer to
// the ids, so equal lengths keep it inside the arrays. The order of the entries is not checked
// here.
static_assert(std::size(kPasswordFeatures) == std::size(kProtectedPasswordIds) &&
              std::size(kPasswordFeatures) == std::size(kPlainPasswordIds));

}  // namespace

// ---- Job type ----------------------------------------------------------------------------

CDdmAdpt_PrintType::CDdmAdpt_PrintType(CDeviceModelMgrDdm* manager) : CDdmAdapter(manager, kDdmKindOption, 0) {}

void CDdmAdpt_PrintType::GetIds(std::vector<WORD>& ids) {
  ids.push_back(kJobTypeId);
  ids.push_back(kFormFlagId);
}

// For Form the type reads 0 and the flag 1, so a caller needs both ids to tell it from
// NormalPrint. An option outside the table fails and leaves *value untouched.
HRESULT CDdmAdpt_PrintType::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) {
  std::string option;
  if (value == nullptr || (id != kJobTypeId && id != kFormFlagId) ||
      FAILED(Read(devmode, devmodeSize, "JobType", &option))) {
    return E_FAIL;
  }
  for (const JobTypeRow& row : kJobTypes) {
    if (option == row.option) {
      *value = id == kJobTypeId ? row.type : row.form;
      return S_OK;
    }
  }
  return E_FAIL;
}

// The last write wins: type 0 followed by flag 1 ends as Form, while flag 1 followed by type 0
// ends as NormalPrint. GetIds lists the type first, which suits the first order.
HRESULT CDdmAdpt_PrintType::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) {
  if (id == kFormFlagId) {
    // A cleared flag names no job type to switch to, so nothing is written and a type set just
    // before is kept.
    if (value == 0) return S_OK;
    return value == 1 ? Write(devmode, devmodeSize, "JobType", "Form") : E_FAIL;
  }
  if (id != kJobTypeId) return E_FAIL;
  for (const JobTypeRow& row : kJobTypes) {
    // The form test keeps type 0 resolving to NormalPrint wherever the Form row stands in the
    // table.
    if (row.form == 0 && row.type == value) return Write(devmode, devmodeSize, "JobType", row.option);
  }
  return E_FAIL;
}

// Types 7 and 8 are not offered here although SetValue accepts them, and 5 appears only when the
// JobType option list has Fax.
bool CDdmAdpt_PrintType::GetPossibleValues(WORD id, std::vector<int32_t>& values) {
  if (id == kJobTypeId) {
    values.insert(values.end(), {0, 1, 2, 3, 4});
    if (IsOptionListed("JobType", "Fax")) values.push_back(5);
  } else if (id == kFormFlagId) {
    values.insert(values.end(), {0, 1});
  }
  return true;
}

// ---- Delayed print time ------------------------------------------------------------------

CDdmAdpt_DelayedPrintTime::CDdmAdpt_DelayedPrintTime(CDeviceModelMgrDdm* manager)
    : CDdmAdapter(manager, kDdmKindNumber, 0) {}

void CDdmAdpt_DelayedPrintTime::GetIds(std::vector<WORD>& ids) {
  ids.push_back(kDelayHourId);
  ids.push_back(kDelayMinuteId);
}

// Hour and minute are unpacked from one stored number: 3614 is 0x0E1E, which gives hour 14 and
// minute 30. An id that is neither part succeeds without touching *value.
HRESULT CDdmAdpt_DelayedPrintTime::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) {
  std::string text;
  HRESULT hr = Read(devmode, devmodeSize, "DelayedPrintTime", &text);
  if (FAILED(hr)) return hr;
  if (value == nullptr) return E_FAIL;
  const DWORD time = StringToNumber(text.c_str());  // hour in bits 8-15, minute in 0-7
  if (id == kDelayHourId) *value = static_cast<int32_t>((time >> 8) & 0xFF);
  if (id == kDelayMinuteId) *value = static_cast<int32_t>(time & 0xFF);
  return S_OK;
}

// Both parts share one option, so the stored number is read first and only one byte is replaced.
// Setting hour 9 over 3614 (0x0E1E) writes 2334 (0x091E), and the minute stays 30.
HRESULT CDdmAdpt_DelayedPrintTime::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) {
  std::string text;
  if (FAILED(Read(devmode, devmodeSize, "DelayedPrintTime", &text))) return E_FAIL;
  DWORD time = StringToNumber(text.c_str());
  // Each part is one byte: a value that does not fit would be cut into
  // another time, so it is refused.
  if ((id == kDelayHourId || id == kDelayMinuteId) && (value < 0 || value > 0xFF)) return E_FAIL;
  // The mask on the old number keeps the minute and drops the previous hour together with any bits
  // above 15.
  if (id == kDelayHourId) time = ((static_cast<DWORD>(value) << 8) | (time & 0xFF)) & 0xFFFF;
  if (id == kDelayMinuteId) time = (time & 0xFF00) | (static_cast<DWORD>(value) & 0xFF);
  return Write(devmode, devmodeSize, "DelayedPrintTime", IntToString(static_cast<int32_t>(time)));
}

// ---- Mailbox number and network address --------------------------------------------------

CDdmAdpt_KnowledgeBoxNo::CDdmAdpt_KnowledgeBoxNo(CDeviceModelMgrDdm* manager)
    : CDdmAdapter(manager, kDdmKindText, 10) {}
void CDdmAdpt_KnowledgeBoxNo::GetIds(std::vector<WORD>& ids) { ids.push_back(0x01B3); }

HRESULT CDdmAdpt_KnowledgeBoxNo::GetString(DEVMODEW* devmode, DWORD devmodeSize, WORD, std::u16string& text) {
  std::string value;
  if (FAILED(Read(devmode, devmodeSize, "MailboxNumber", &value))) return E_FAIL;
  text = Utf8ToWide(value);
  return S_OK;
}

HRESULT CDdmAdpt_KnowledgeBoxNo::SetString(DEVMODEW* devmode, DWORD devmodeSize, WORD, const std::u16string& text) {
  const std::string value = WideToUtf8(text);
  // An empty result from non-empty text means the conversion failed; writing it would erase the
  // number. Text that is itself empty passes and is written as empty.
  if (value.empty() && !text.empty()) return E_FAIL;
  return Write(devmode, devmodeSize, "MailboxNumber", value);
}

CDdmAdpt_NetworkAddress::CDdmAdpt_NetworkAddress(CDeviceModelMgrDdm* manager)
    : CDdmAdapter(manager, kDdmKindText, 84) {}

void CDdmAdpt_NetworkAddress::GetIds(std::vector<WORD>& ids) {
  ids.push_back(kIpv4Id);
  ids.push_back(kIpv6Id);
}

// There is one stored address, and a colon in it marks it as IPv6. It is returned under the id of
// its own family, while the other id gets empty text and S_OK.
HRESULT CDdmAdpt_NetworkAddress::GetString(DEVMODEW* devmode, DWORD devmodeSize, WORD id, std::u16string& text) {
  std::string address;
  HRESULT hr = Read(devmode, devmodeSize, "NetworkAddress", &address);
  if (FAILED(hr)) return hr;
  const bool ipv6 = address.find(':') != std::string::npos;
  text = (id == kIpv6Id) == ipv6 ? Utf8ToWide(address) : std::u16string();
  return S_OK;
}

HRESULT CDdmAdpt_NetworkAddress::SetString(DEVMODEW* devmode, DWORD devmodeSize, WORD, const std::u16string& text) {
  // GetString gives empty text for the family not in use. Skipping it here lets a caller write
  // both ids back without the empty one erasing the address.
  if (text.empty()) return S_OK;
  const std::string value = WideToUtf8(text);
  if (value.empty()) return E_FAIL;
  return Write(devmode, devmodeSize, "NetworkAddress", value);
}

// ---- Passwords ---------------------------------------------------------------------------

CDdmAdpt_PasswordBase::CDdmAdpt_PasswordBase(CDeviceModelMgrDdm* manager, const WORD* ids)
    : CDdmAdapter(manager, kDdmKindPerField, 0), ids_(ids) {}

void CDdmAdpt_PasswordBase::GetIds(std::vector<WORD>& ids) {
  for (size_t i = 0; i < std::size(kPasswordFeatures); ++i) ids.push_back(ids_[i]);
}

// The index of the id in this family's array selects the feature. An id of the other family yields
// nullptr, which the callers treat as an unknown field.
const char* CDdmAdpt_PasswordBase::FeatureOf(WORD id) const {
  for (size_t i = 0; i < std::size(kPasswordFeatures); ++i) {
    if (ids_[i] == id) return kPasswordFeatures[i];
  }
  return nullptr;
}

// The size comes from the feature's *MaxLength: entry, passed through the family's Characters and
// counted at two bytes a character. For a maximum of 16 the protected family needs 4 * 6 + 1 = 25
// characters, or 50 bytes, and the plain one 17, or 34 bytes. Each output pointer may be null.
bool CDdmAdpt_PasswordBase::GetFieldInfo(WORD id, std::string* feature, int* kind, unsigned* byteSize) {
  const char* keyword = FeatureOf(id);
  if (keyword == nullptr) return false;
  std::string text;
  unsigned chars = 0;
  if (FeatureText(keyword, "*MaxLength:", &text)) {
    const int32_t maxLength = LeadingDecimal(text.c_str());
    // A negative length would turn into a huge unsigned number, and the upper bound keeps the size
    // arithmetic far from overflow. Outside the range the size stays 0, as it does when the entry
    // is absent.
    if (maxLength >= 0 && maxLength < 0x10000) chars = Characters(static_cast<unsigned>(maxLength));
  }
  if (feature != nullptr) feature->clear();
  if (kind != nullptr) *kind = kDdmKindText;
  if (byteSize != nullptr) *byteSize = chars * 2;
  return true;
}

// Counts characters including the NUL, not bytes. An unknown id gives 0 and leaves *type unset.
int CDdmAdpt_PasswordBase::GetFieldSize(WORD id, int* type) {
  unsigned byteSize = 0;
  if (!GetFieldInfo(id, nullptr, nullptr, &byteSize)) return 0;
  if (type != nullptr) *type = kDdmTypeText;
  return static_cast<int>(byteSize / 2);
}

CDdmAdpt_Password::CDdmAdpt_Password(CDeviceModelMgrDdm* manager)
    : CDdmAdpt_PasswordBase(manager, kProtectedPasswordIds) {}

// The Base64 text of L bytes and its NUL.
unsigned CDdmAdpt_Password::Characters(unsigned maxLength) const { return 4 * ((maxLength + 2) / 3) + 1; }

HRESULT CDdmAdpt_Password::GetString(DEVMODEW* devmode, DWORD devmodeSize, WORD id, std::u16string& text) {
  const char* feature = FeatureOf(id);
  if (feature == nullptr) return E_FAIL;
  std::string password;
  HRESULT hr = Read(devmode, devmodeSize, feature, &password);
  if (FAILED(hr)) return hr;
  // A password given through the write-only family is not given out again
  // in a form that can be turned back into it.
  if (manager_->IsWriteOnlyPassword(feature)) {
    text.clear();
    return S_OK;
  }
  text = Utf8ToWide(EncodeScrambledText(password));
  return S_OK;
}

HRESULT CDdmAdpt_Password::SetString(DEVMODEW* devmode, DWORD devmodeSize, WORD id, const std::u16string& text) {
  const char* feature = FeatureOf(id);
  if (feature == nullptr) return E_FAIL;
  // Empty text is not skipped here, unlike in the plain family: it is decoded and written like
  // other input. The mark is dropped only on S_OK, so a refused write leaves the password hidden.
  const HRESULT hr = Write(devmode, devmodeSize, feature, DecodeScrambledText(WideToUtf8(text)));
  // The caller knows a password it set in the protected form.
  if (hr == S_OK) manager_->ForgetWriteOnlyPassword(feature);
  return hr;
}

CDdmAdpt_PasswordWithEncrypting::CDdmAdpt_PasswordWithEncrypting(CDeviceModelMgrDdm* manager)
    : CDdmAdpt_PasswordBase(manager, kPlainPasswordIds) {}

// Plain text does not grow through encoding, so only the NUL is added.
unsigned CDdmAdpt_PasswordWithEncrypting::Characters(unsigned maxLength) const { return maxLength + 1; }

HRESULT CDdmAdpt_PasswordWithEncrypting::GetString(DEVMODEW*, DWORD, WORD id, std::u16string& text) {
  if (FeatureOf(id) == nullptr) return E_FAIL;
  text.clear();  // never given out
  return S_OK;
}

// After this call the protected family returns empty text for the feature, until a password is
// successfully set through that family.
HRESULT CDdmAdpt_PasswordWithEncrypting::SetString(DEVMODEW* devmode, DWORD devmodeSize, WORD id,
                                                   const std::u16string& text) {
  const char* feature = FeatureOf(id);
  if (feature == nullptr) return E_FAIL;
  // Empty text is what GetString returns, so writing it back must neither change the password nor
  // mark the feature.
  if (text.empty()) return S_OK;
  const std::string password = WideToUtf8(text);
  if (password.empty()) return E_FAIL;
  // Marked before the write: also a refused attempt keeps the field
  // write-only for this manager.
  manager_->MarkWriteOnlyPassword(feature);
  return Write(devmode, devmodeSize, feature, password);
}

}  // namespace Kzpf
