// The fields that are fields of the public DEVMODE, and the read-only
// identity and version fields.
#include <cstddef>
#include <cstring>
#include <string>

#include "DdmAdapters.h"
#include "DeviceModelMgrDdm.h"
#include "DriverInfo.h"
#include "KzText.h"

namespace Kzpf {
namespace {

// The adapters below hand these ids out in GetIds and get them back as the id argument.
// kDriverVersionFieldId reads dmDriverVersion from the DEVMODE, while kDriverVersionId answers
// with this driver's own packed version, so the two must not be swapped.
constexpr WORD kDeviceNameId = 0x0001;
constexpr WORD kSpecVersionId = 0x0002;
constexpr WORD kDriverVersionFieldId = 0x0003;
constexpr WORD kFieldsId = 0x0006;
constexpr WORD kPaperLengthId = 0x0009;
constexpr WORD kPaperWidthId = 0x000A;
constexpr WORD kPrintQualityId = 0x000E;
constexpr WORD kFormNameId = 0x0013;
constexpr WORD kQualityId = 0x0014;
constexpr WORD kYResolutionId = 0x0015;
constexpr WORD kDriverVersionId = 0x0102;
constexpr WORD kModelNameId = 0x0103;
constexpr WORD kModelIdId = 0x1411;
// Three ids that share one answer: CDdmAdpt_DMStructVersion ignores which of them was asked for.
constexpr WORD kStructVersionIds[] = {0x0101, 0x0701, 0x200C};

// PackDriverVersion takes the first three parts, so this text gives 6, 7 and 2, and the last "2"
// is not used. A change here changes the value of kDriverVersionId and, through it, of the
// kStructVersionIds fields.
constexpr const char* kDriverVersionText = "6.7.2.2";

// The public DEVMODE of the call (else the manager's) when its public part
// holds the bytes up to `end`: a caller's DEVMODE is checked against the
// size it says it holds and its own dmSize.
DEVMODEW* PublicPart(DEVMODEW* devmode, DWORD devmodeSize, DEVMODEW* managers, size_t end) {
  // A caller's DEVMODE wins even when it turns out too small: the checks below then fail the call
  // instead of falling back to the manager's.
  DEVMODEW* dm = devmode != nullptr ? devmode : managers;
  if (dm == nullptr) return nullptr;
  // dmSize lies just before dmFields, so this has to come before the dmSize test below, which
  // would otherwise read past a very short buffer. It also sets a floor of 76 bytes for a caller's
  // DEVMODE, even for fields that end earlier.
  if (devmode != nullptr && devmodeSize < offsetof(DEVMODEW, dmFields) + sizeof(DWORD)) return nullptr;
  if (devmode != nullptr && devmodeSize < end) return nullptr;
  // This test holds for the manager's DEVMODE too. A DEVMODEW with dmSize 100 can serve
  // dmYResolution, which ends at byte 98, but not dmFormName, which ends at byte 166.
  if (dm->dmSize < end) return nullptr;
  return dm;
}

}  // namespace

WORD PackDriverVersion(const char* version) {
  int32_t parts[3] = {0, 0, 0};
  const char* at = version;
  for (int32_t& part : parts) {
    if (at == nullptr) break;
    const char* dot = std::strchr(at, '.');
    if (dot == nullptr) break;  // no further "." : this part and the rest are 0
    // The copy ends the text at the dot, so the conversion sees this part alone.
    part = LeadingDecimal(std::string(at, dot).c_str());
    at = dot + 1;
  }
  // The masks keep a large part out of its neighbour's bits by wrapping it: a second part of 64 is
  // stored as 0, and a first part of 16 as 0.
  return static_cast<WORD>(((parts[0] & 0xF) << 12) | ((parts[1] & 0x3F) << 6) | (parts[2] & 0x3F));
}

// ---- Device name and form name -----------------------------------------------------------

CDdmAdpt_DeviceName::CDdmAdpt_DeviceName(CDeviceModelMgrDdm* manager) : CDdmAdapter(manager, kDdmKindText, 64) {}
void CDdmAdpt_DeviceName::GetIds(std::vector<WORD>& ids) { ids.push_back(kDeviceNameId); }

// Fails without touching text when no usable DEVMODE is there. The name is the first member and
// ends at byte 64, so for a caller's buffer the 76-byte floor in PublicPart is the stricter limit.
HRESULT CDdmAdpt_DeviceName::GetString(DEVMODEW* devmode, DWORD devmodeSize, WORD, std::u16string& text) {
  DEVMODEW* dm = PublicPart(devmode, devmodeSize, manager_->GetPublicDevmode(),
                            offsetof(DEVMODEW, dmDeviceName) + sizeof(DEVMODEW::dmDeviceName));
  if (dm == nullptr) return E_FAIL;
  // The length is passed because a name that fills all 32 characters may have no NUL.
  text = BoundedWide(dm->dmDeviceName, CCHDEVICENAME);
  return S_OK;
}

// Answers success and changes nothing, so a caller that writes back what it read gets no error for
// this field. The other setters here with unnamed parameters behave the same way.
HRESULT CDdmAdpt_DeviceName::SetString(DEVMODEW*, DWORD, WORD, const std::u16string&) { return S_OK; }

CDdmAdpt_FormName::CDdmAdpt_FormName(CDeviceModelMgrDdm* manager) : CDdmAdapter(manager, kDdmKindText, 64) {}
void CDdmAdpt_FormName::GetIds(std::vector<WORD>& ids) { ids.push_back(kFormNameId); }

HRESULT CDdmAdpt_FormName::GetString(DEVMODEW* devmode, DWORD devmodeSize, WORD, std::u16string& text) {
  DEVMODEW* dm = PublicPart(devmode, devmodeSize, manager_->GetPublicDevmode(),
                            offsetof(DEVMODEW, dmFormName) + sizeof(DEVMODEW::dmFormName));
  if (dm == nullptr) return E_FAIL;
  text = BoundedWide(dm->dmFormName, CCHFORMNAME);
  return S_OK;
}

// Replaces the form name in the caller's DEVMODE, or in the manager's when none is given. The
// dmFields mask is left as it is, here and in the other setters of single members; it is written
// through CDdmAdpt_DMFields.
HRESULT CDdmAdpt_FormName::SetString(DEVMODEW* devmode, DWORD devmodeSize, WORD, const std::u16string& text) {
  DEVMODEW* dm = PublicPart(devmode, devmodeSize, manager_->GetPublicDevmode(),
                            offsetof(DEVMODEW, dmFormName) + sizeof(DEVMODEW::dmFormName));
  // The field holds 31 characters and its NUL: a longer name would be cut
  // into another form's name, so it is refused.
  if (dm == nullptr || text.size() >= CCHFORMNAME) return E_FAIL;
  // The copy below brings no NUL, so this fill ends the name and removes the tail of a longer one.
  // Writing "A4" over "Letter" copies 4 bytes, and the rest of the field stays zero.
  std::memset(dm->dmFormName, 0, sizeof(DEVMODEW::dmFormName));
  std::memcpy(dm->dmFormName, text.data(), text.size() * sizeof(WCHAR));
  return S_OK;
}

// ---- Version words and the field mask ------------------------------------------------------

CDdmAdpt_SpecVersion::CDdmAdpt_SpecVersion(CDeviceModelMgrDdm* manager) : CDdmAdapter(manager, kDdmKindNumber, 0) {}
void CDdmAdpt_SpecVersion::GetIds(std::vector<WORD>& ids) { ids.push_back(kSpecVersionId); }

// The end passed to PublicPart is the start of dmFields, which covers the members before it, this
// word among them. The word is unsigned and reads as 0 to 65535.
HRESULT CDdmAdpt_SpecVersion::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t* value) {
  DEVMODEW* dm = PublicPart(devmode, devmodeSize, manager_->GetPublicDevmode(), offsetof(DEVMODEW, dmFields));
  if (dm == nullptr || value == nullptr) return E_FAIL;
  *value = dm->dmSpecVersion;
  return S_OK;
}

HRESULT CDdmAdpt_SpecVersion::SetValue(DEVMODEW*, DWORD, WORD, int32_t) { return S_OK; }

CDdmAdpt_DMDriverVersion::CDdmAdpt_DMDriverVersion(CDeviceModelMgrDdm* manager)
    : CDdmAdapter(manager, kDdmKindNumber, 0) {}
void CDdmAdpt_DMDriverVersion::GetIds(std::vector<WORD>& ids) { ids.push_back(kDriverVersionFieldId); }

// Reads the version word stored in the DEVMODE, which may come from whoever filled that DEVMODE;
// it is not computed from kDriverVersionText.
HRESULT CDdmAdpt_DMDriverVersion::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t* value) {
  DEVMODEW* dm = PublicPart(devmode, devmodeSize, manager_->GetPublicDevmode(), offsetof(DEVMODEW, dmFields));
  if (dm == nullptr || value == nullptr) return E_FAIL;
  *value = dm->dmDriverVersion;
  return S_OK;
}

HRESULT CDdmAdpt_DMDriverVersion::SetValue(DEVMODEW*, DWORD, WORD, int32_t) { return S_OK; }

CDdmAdpt_DMFields::CDdmAdpt_DMFields(CDeviceModelMgrDdm* manager) : CDdmAdapter(manager, kDdmKindNumber, 0) {}
void CDdmAdpt_DMFields::GetIds(std::vector<WORD>& ids) { ids.push_back(kFieldsId); }

// The mask is passed bit for bit, so a mask with bit 31 set reads as a negative number. SetValue
// casts it back without loss.
HRESULT CDdmAdpt_DMFields::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t* value) {
  DEVMODEW* dm = PublicPart(devmode, devmodeSize, manager_->GetPublicDevmode(),
                            offsetof(DEVMODEW, dmFields) + sizeof(DWORD));
  if (dm == nullptr || value == nullptr) return E_FAIL;
  *value = static_cast<int32_t>(dm->dmFields);
  return S_OK;
}

// Replaces the whole mask and merges nothing: to add one bit, a caller must read the mask, set the
// bit and write the result back.
HRESULT CDdmAdpt_DMFields::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t value) {
  DEVMODEW* dm = PublicPart(devmode, devmodeSize, manager_->GetPublicDevmode(),
                            offsetof(DEVMODEW, dmFields) + sizeof(DWORD));
  if (dm == nullptr) return E_FAIL;
  dm->dmFields = static_cast<DWORD>(value);
  return S_OK;
}

// ---- Print quality and resolution --------------------------------------------------------

CDdmAdpt_PrintQuality::CDdmAdpt_PrintQuality(CDeviceModelMgrDdm* manager) : CDdmAdapter(manager, kDdmKindOption, 0) {}
void CDdmAdpt_PrintQuality::GetIds(std::vector<WORD>& ids) { ids.push_back(kPrintQualityId); }

// Joins two members in one number, so both must be inside the DEVMODE; dmYResolution is the later
// one and sets the end. Quality 600 with resolution 600 reads 600 * 65536 + 600 = 39322200.
HRESULT CDdmAdpt_PrintQuality::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) {
  DEVMODEW* dm = PublicPart(devmode, devmodeSize, manager_->GetPublicDevmode(),
                            offsetof(DEVMODEW, dmYResolution) + sizeof(short));
  if (dm == nullptr || value == nullptr || id != kPrintQualityId) return E_FAIL;
  // Quality -3 with resolution 0 reads -196608: the sum of the sign-extended
  // fields, the quality in the upper half.
  *value = static_cast<int32_t>(static_cast<int64_t>(dm->dmPrintQuality) * 65536 + dm->dmYResolution);
  return S_OK;
}

HRESULT CDdmAdpt_PrintQuality::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) {
  DEVMODEW* dm = PublicPart(devmode, devmodeSize, manager_->GetPublicDevmode(),
                            offsetof(DEVMODEW, dmYResolution) + sizeof(short));
  if (dm == nullptr || id != kPrintQualityId) return E_FAIL;
  // The upper half alone is stored: 39322200 gives quality 600, and -196608 gives -3 because the
  // shift keeps the sign. dmYResolution keeps its value; CDdmAdpt_ResolutionPQYR writes that
  // member under its own id.
  dm->dmPrintQuality = static_cast<short>(value >> 16);
  return S_OK;
}

CDdmAdpt_ResolutionPQYR::CDdmAdpt_ResolutionPQYR(CDeviceModelMgrDdm* manager)
    : CDdmAdapter(manager, kDdmKindOption, 0) {}

// One adapter serves both ids, so its GetValue and SetValue choose the member by id and fail for
// an id not listed here.
void CDdmAdpt_ResolutionPQYR::GetIds(std::vector<WORD>& ids) {
  ids.push_back(kQualityId);
  ids.push_back(kYResolutionId);
}

// Both ids are checked against the end of dmYResolution, the later member. A DEVMODE that stops
// after dmPrintQuality therefore fails for the quality as well. Values are sign-extended, so the
// negative standard qualities stay negative.
HRESULT CDdmAdpt_ResolutionPQYR::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) {
  DEVMODEW* dm = PublicPart(devmode, devmodeSize, manager_->GetPublicDevmode(),
                            offsetof(DEVMODEW, dmYResolution) + sizeof(short));
  if (dm == nullptr || value == nullptr) return E_FAIL;
  if (id == kQualityId) {
    *value = dm->dmPrintQuality;
  } else if (id == kYResolutionId) {
    *value = dm->dmYResolution;
  } else {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CDdmAdpt_ResolutionPQYR::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) {
  DEVMODEW* dm = PublicPart(devmode, devmodeSize, manager_->GetPublicDevmode(),
                            offsetof(DEVMODEW, dmYResolution) + sizeof(short));
  if (dm == nullptr) return E_FAIL;
  // Keeps the low 16 bits and reads them as signed, so -3 and 0xFFFD both store -3, and 66136
  // (65536 + 600) stores 600.
  const short low = static_cast<short>(static_cast<uint16_t>(value & 0xFFFF));
  if (id == kQualityId) {
    dm->dmPrintQuality = low;
  } else if (id == kYResolutionId) {
    dm->dmYResolution = low;
  } else {
    return E_FAIL;
  }
  return S_OK;
}

// ---- Paper width and length --------------------------------------------------------------

CDdmAdpt_PaperWidthLength::CDdmAdpt_PaperWidthLength(CDeviceModelMgrDdm* manager)
    : CDdmAdapter(manager, kDdmKindNumber, 0) {}

void CDdmAdpt_PaperWidthLength::GetIds(std::vector<WORD>& ids) {
  ids.push_back(kPaperLengthId);
  ids.push_back(kPaperWidthId);
}

// dmPaperWidth follows dmPaperLength, so its end covers both members. Windows gives these sizes in
// tenths of a millimetre: an A4 length reads 2970.
HRESULT CDdmAdpt_PaperWidthLength::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) {
  DEVMODEW* dm = PublicPart(devmode, devmodeSize, manager_->GetPublicDevmode(),
                            offsetof(DEVMODEW, dmPaperWidth) + sizeof(short));
  if (dm == nullptr || value == nullptr) return E_FAIL;
  if (id == kPaperLengthId) {
    *value = dm->dmPaperLength;
  } else if (id == kPaperWidthId) {
    *value = dm->dmPaperWidth;
  } else {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CDdmAdpt_PaperWidthLength::SetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t value) {
  DEVMODEW* dm = PublicPart(devmode, devmodeSize, manager_->GetPublicDevmode(),
                            offsetof(DEVMODEW, dmPaperWidth) + sizeof(short));
  if (dm == nullptr) return E_FAIL;
  // The members are 16-bit signed, so the largest size that keeps its value is 32767, about 3.27
  // metres; higher bits are dropped without an error.
  const short low = static_cast<short>(static_cast<uint16_t>(value & 0xFFFF));
  if (id == kPaperLengthId) {
    dm->dmPaperLength = low;
  } else if (id == kPaperWidthId) {
    dm->dmPaperWidth = low;
  } else {
    return E_FAIL;
  }
  return S_OK;
}

// ---- Identity and versions -----------------------------------------------------------------

CDdmAdpt_DriverVersion::CDdmAdpt_DriverVersion(CDeviceModelMgrDdm* manager) : CDdmAdapter(manager, kDdmKindNumber, 0) {}
void CDdmAdpt_DriverVersion::GetIds(std::vector<WORD>& ids) { ids.push_back(kDriverVersionId); }

// Needs no DEVMODE: the answer is the packed kDriverVersionText, 0x61C2 or 25026, whatever the
// caller passes.
HRESULT CDdmAdpt_DriverVersion::GetValue(DEVMODEW*, DWORD, WORD, int32_t* value) {
  if (value == nullptr) return E_FAIL;
  *value = PackDriverVersion(kDriverVersionText);
  return S_OK;
}

HRESULT CDdmAdpt_DriverVersion::SetValue(DEVMODEW*, DWORD, WORD, int32_t) { return S_OK; }

CDdmAdpt_DMStructVersion::CDdmAdpt_DMStructVersion(CDeviceModelMgrDdm* manager)
    : CDdmAdapter(manager, kDdmKindNumber, 0) {}

void CDdmAdpt_DMStructVersion::GetIds(std::vector<WORD>& ids) {
  for (WORD id : kStructVersionIds) ids.push_back(id);
}

// Asks for the kDriverVersionId field through Field instead of packing the text again, so these
// ids follow the answer given for that field. If that read fails, this one fails too and the
// caller's value is not touched.
HRESULT CDdmAdpt_DMStructVersion::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD, int32_t* value) {
  int32_t version = 0;
  if (value == nullptr || FAILED(Field(devmode, devmodeSize, kDriverVersionId, &version))) return E_FAIL;
  *value = version & 0xFFFF;
  return S_OK;
}

HRESULT CDdmAdpt_DMStructVersion::SetValue(DEVMODEW*, DWORD, WORD, int32_t) { return S_OK; }

CDdmAdpt_ModelName::CDdmAdpt_ModelName(CDeviceModelMgrDdm* manager) : CDdmAdapter(manager, kDdmKindText, 64) {}
void CDdmAdpt_ModelName::GetIds(std::vector<WORD>& ids) { ids.push_back(kModelNameId); }

// Takes the model name from the driver name that the spooler holds for the printer, not from a
// DEVMODE. text is assigned at the very end, so a failure leaves it unchanged.
HRESULT CDdmAdpt_ModelName::GetString(DEVMODEW*, DWORD, WORD, std::u16string& text) {
  DWORD needed = 0;
  HANDLE printer = manager_->GetPrinterHandle();
  // This first call has no buffer and is expected to fail; it is made for the byte count it puts
  // in needed. On another error, such as a bad handle, needed can stay 0, which the next test
  // catches.
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_2W)) return E_FAIL;
  std::vector<BYTE> buffer(needed);
  // The count covers the structure and the strings behind it. The call can still fail, for example
  // when the printer's data grew between the two calls.
  if (!GetPrinterW(printer, 2, buffer.data(), needed, &needed)) return E_FAIL;
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  if (info->pDriverName == nullptr) return E_FAIL;
  // pDriverName points into buffer, so the name is copied out while buffer is still alive.
  std::u16string name = info->pDriverName;
  // A name of more than 32 characters is refused, not cut, so a caller never gets a shortened name
  // that could match another model.
  if (name.size() > 32) return E_FAIL;
  text = std::move(name);
  return S_OK;
}

HRESULT CDdmAdpt_ModelName::SetString(DEVMODEW*, DWORD, WORD, const std::u16string&) { return S_OK; }

CDdmAdpt_ModelID::CDdmAdpt_ModelID(CDeviceModelMgrDdm* manager) : CDdmAdapter(manager, kDdmKindNumber, 0) {}
void CDdmAdpt_ModelID::GetIds(std::vector<WORD>& ids) { ids.push_back(kModelIdId); }

// The number comes from the "*ModelID:" text, not from a DEVMODE. Without that text the call fails
// and reports no default.
HRESULT CDdmAdpt_ModelID::GetValue(DEVMODEW*, DWORD, WORD id, int32_t* value) {
  std::string text;
  if (id != kModelIdId || value == nullptr || !GlobalText("*ModelID:", &text)) return E_FAIL;
  *value = TextToNumber(text);
  return S_OK;
}

HRESULT CDdmAdpt_ModelID::SetValue(DEVMODEW*, DWORD, WORD, int32_t) { return S_OK; }

CDdmAdpt_FewColorPrint::CDdmAdpt_FewColorPrint(CDeviceModelMgrDdm* manager)
    : CDdmAdapter(manager, kDdmKindOption, 0) {}

void CDdmAdpt_FewColorPrint::GetIds(std::vector<WORD>& ids) {
  ids.push_back(0x1406);
  ids.push_back(0x1421);
}

// Neither answer is read from a DEVMODE member: 0x1406 is a constant, and 0x1421 depends on the
// PDL kind.
HRESULT CDdmAdpt_FewColorPrint::GetValue(DEVMODEW* devmode, DWORD devmodeSize, WORD id, int32_t* value) {
  if (value == nullptr) return E_FAIL;
  if (id == 0x1406) {
    *value = 0x0204;
    return S_OK;
  }
  if (id == 0x1421) {
    std::string kind;
    // The result of Read is not tested: if kind stays empty, it differs from both names below and
    // the answer is 1. "PCL" and "RHDL" give 0.
    Read(devmode, devmodeSize, "PDLKind", &kind);
    *value = kind != "PCL" && kind != "RHDL" ? 1 : 0;
    return S_OK;
  }
  return E_FAIL;
}

HRESULT CDdmAdpt_FewColorPrint::SetValue(DEVMODEW*, DWORD, WORD, int32_t) { return S_OK; }

}  // namespace Kzpf
