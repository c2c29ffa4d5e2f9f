/*
 * Turns the paper settings held by the device-model manager into names, numeric codes, dimensions
 * and margins, and asks the spooler about a printer's forms. CCWPaperUtility reads the current
 * settings as text and looks the chosen option up in the manager's attributes. The PaperUtil
 * functions fetch the manager from a PDEV, check it and reach the same data directly or through a
 * temporary CCWPaperUtility. The form functions need no manager: they probe for the buffer size,
 * read the block and copy out what must outlive it.
 */
#include "PaperUtility.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "DeviceModelMgr.h"
#include "PdevJob.h"
#include "qvplat/machine.h"

namespace kzr {
namespace {

// Stands both for a custom size and for a paper option that has no mapped code, so it does not
// prove that the user entered dimensions.
constexpr uint16_t kUserSizeCode = 256;
constexpr uint16_t kFollowsDocument = 267;

// The output paper that follows the document's: "INITIAL", or the feature
// model's own name for it.
bool FollowsDocument(const std::string& value) { return value == "INITIAL" || value == "SameAsPaperSize"; }

// "0x"/"0X" and one to eight hexadecimal digits, or an optional '-' and
// decimal digits whose value fits; a null text is 0.
bool ParseHexOrDecimalInt(const char* text, int32_t* out) {
  if (text == nullptr) {
    *out = 0;
    return true;
  }
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    const char* p = text + 2;
    uint32_t v = 0;
    int digits = 0;
    for (; *p; ++p, ++digits) {
      int d;
      if (*p >= '0' && *p <= '9') d = *p - '0';
      else if (*p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
      else if (*p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
      else return false;
      // Unsigned arithmetic lets a longer text wrap harmlessly, because the digit count is checked
      // after the loop. "0x1F" gives 1 * 16 + 15 = 31, and "0xFFFFFFFF" is accepted and becomes
      // -1.
      v = v * 16 + static_cast<uint32_t>(d);
    }
    if (digits < 1 || digits > 8) return false;
    *out = static_cast<int32_t>(v);
    return true;
  }
  const char* p = text;
  const bool negative = *p == '-';
  if (negative) ++p;
  // Rejects an empty text and a lone "-", unlike a null text, which counts as 0.
  if (*p == 0) return false;
  int64_t v = 0;
  for (; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    // The limit is one above INT_MAX so that "-2147483648" survives until the sign is applied; the
    // same digits without the sign fail the range check below. Stopping here also keeps a long
    // digit string from overflowing the 64-bit sum.
    if (v > int64_t{INT_MAX} + 1) return false;
  }
  if (negative) v = -v;
  if (v > INT_MAX || v < INT_MIN) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// The first value of "*DdmMap:" of a "PaperSize" option as a code: 256
// without the attribute, 0 when it is no number.
uint16_t DdmCodeOf(Kzpf::IDeviceModelMgr* manager, const std::string& option) {
  std::vector<std::string> values;
  if (FAILED(manager->GetOptionAttribute(std::string("PaperSize"), option, std::string("*DdmMap:"), values)) ||
      values.empty())
    return kUserSizeCode;
  int32_t code = 0;
  if (!ParseHexOrDecimalInt(values.front().c_str(), &code)) return 0;
  // Only the low 16 bits of the parsed number are kept.
  return static_cast<uint16_t>(code);
}

// Reads the first `count` values of an option attribute, two or four for the present callers.
// Extra values are ignored, and with too few the call fails and leaves `out` as it was. A value
// that does not start with a number becomes 0 through atol instead of failing the read.
bool ReadTwo(Kzpf::IDeviceModelMgr* manager, const char* feature, const std::string& option, const char* key,
             size_t count, std::vector<int32_t>* out) {
  std::vector<std::string> values;
  if (FAILED(manager->GetOptionAttribute(std::string(feature), option, std::string(key), values)) ||
      values.size() < count)
    return false;
  out->clear();
  for (size_t i = 0; i < count; ++i) out->push_back(static_cast<int32_t>(std::atol(values[i].c_str())));
  return true;
}

Kzpf::IDeviceModelMgr* ManagerOf(Kzpf::COemPDEVBase* pdev) {
  return pdev != nullptr ? pdev->GetDeviceModelMgr() : nullptr;
}

// Copies the text whole or not at all: one that does not fit with its terminator leaves an empty
// string and returns false. The callers pass 32, so names of up to 31 characters fit.
bool CopyNarrow(const std::string& text, char* out, size_t size) {
  if (out == nullptr) return false;
  if (text.size() + 1 > size) {
    out[0] = 0;
    return false;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

// Also serves as the null check for the manager: once it has returned true, callers may use
// manager_ directly, as the two code getters below do.
bool CCWPaperUtility::ReadText(const char* setting, std::string* value) {
  return manager_ != nullptr && SUCCEEDED(manager_->GetValue(std::string(setting), *value));
}

bool CCWPaperUtility::IsSpecifyMarginsOn() {
  std::string value;
  return ReadText("SpecifyMargins", &value) && value == "On";
}

// 0 means that the setting could not be read or that its mapped code is no number; a custom size
// and an option without a mapping both give 256.
uint16_t CCWPaperUtility::GetPaperSizeCode() {
  std::string value;
  if (!ReadText("PaperSize", &value)) return 0;
  if (value == "SpecifySize") return kUserSizeCode;
  return DdmCodeOf(manager_, value);
}

uint16_t CCWPaperUtility::GetOutputPaperSizeCode() {
  std::string value;
  if (!ReadText("OutputPaperSize", &value)) return 0;
  if (FollowsDocument(value)) return kFollowsDocument;
  if (value == "SpecifySize") return kUserSizeCode;
  // The output paper's name is looked up among the "PaperSize" options, since DdmCodeOf knows no
  // other feature. An output option with no namesake there that carries a mapping gives 256.
  return DdmCodeOf(manager_, value);
}

// Searches the options in the manager's order and returns the first whose two sides are close
// enough and whose code is usable. Width and height are compared as given, so a rotated sheet does
// not match. 0 means that nothing was found.
uint16_t CCWPaperUtility::FindPaperSizeCode(int32_t width, int32_t height) {
  if (manager_ == nullptr) return 0;
  std::vector<std::string> options;
  if (FAILED(manager_->GetOptionList(std::string("PaperSize"), options, 0))) return 0;
  for (const std::string& option : options) {
    DWORD type = 0, size = 0;
    const BYTE* data = nullptr;
    if (FAILED(manager_->GetOptionAttribute("PaperSize", option.c_str(), "PaperDimension", &type, &data, &size)) ||
        data == nullptr || size < 8)
      continue;
    int32_t w = 0, h = 0;
    std::memcpy(&w, data, 4);
    std::memcpy(&h, data + 4, 4);
    // Each side may differ by up to 999 units: against an option of 210000 by 297000, a width of
    // 210999 still matches and 211000 does not. Widening to 64 bits before subtracting prevents
    // overflow for extreme arguments.
    if (std::llabs(int64_t{w} - width) >= 1000 || std::llabs(int64_t{h} - height) >= 1000) continue;
    if (FAILED(manager_->GetOptionAttribute("PaperSize", option.c_str(), "*DdmMap:", &type, &data, &size)) ||
        data == nullptr)
      continue;
    // The attribute arrives as counted bytes, so the string is built from the size and then cut at
    // the first NUL. Without a NUL, find returns npos and the min keeps the full length.
    std::string text(reinterpret_cast<const char*>(data), size);
    text.resize(std::min(text.find('\0'), text.size()));
    int32_t code = 0;
    // Codes 0 and 256 identify no particular paper, so the search goes on to a later option of
    // similar size.
    if (ParseHexOrDecimalInt(text.c_str(), &code) && code != 0 && code != kUserSizeCode)
      return static_cast<uint16_t>(code);
  }
  return 0;
}

// Both outputs are written only after both lookups succeed, so a caller can preload them with
// fallback values, as PaperUtilGetDefaultPaper does.
bool CCWPaperUtility::GetDefaultPaperSize(uint16_t* code, std::string* option) {
  if (manager_ == nullptr || code == nullptr || option == nullptr) return false;
  std::vector<std::string> defaults, map;
  if (FAILED(manager_->GetFeatureAttribute(std::string("PaperSize"), std::string("*DefaultOption:"), defaults)) ||
      defaults.empty())
    return false;
  if (FAILED(manager_->GetOptionAttribute(std::string("PaperSize"), defaults.front(), std::string("*DdmMap:"), map)) ||
      map.empty())
    return false;
  *code = static_cast<uint16_t>(std::atol(map.front().c_str()));
  *option = defaults.front();
  return true;
}

// Gives an empty string for any failure and for an option whose FormType is neither 0 nor 1.
std::u16string CCWPaperUtility::GetFormName(const std::string& option) {
  if (manager_ == nullptr) return {};
  DWORD type = 0, size = 0;
  const BYTE* data = nullptr;
  if (FAILED(manager_->GetOptionAttribute("PaperSize", option.c_str(), "FormType", &type, &data, &size)) ||
      data == nullptr || size < 4)
    return {};
  int32_t formType = 0;
  // The number is copied out before `data` is reused for the name.
  std::memcpy(&formType, data, 4);
  if (formType != 0 && formType != 1) return {};
  if (FAILED(manager_->GetOptionAttribute("PaperSize", option.c_str(), "FormName", &type, &data, &size)) ||
      data == nullptr)
    return {};
  // `size` counts bytes, hence the halving to UTF-16 units; the next line drops a terminator and
  // whatever follows it.
  std::u16string name(reinterpret_cast<const char16_t*>(data), size / 2);
  name.resize(std::min(name.find(u'\0'), name.size()));
  return name;
}

// Set 0 reads the general margins and a higher set the per-paper entry of that number, so set 3
// reads "MarginsEntry3_Left" and its three companions. The caller must already have checked the
// manager and `margins`.
bool CCWPaperUtility::FillMargins(int set, int16_t dmCode, int16_t boundCode, PaperMargins* margins) {
  static constexpr const char* kGeneral[4] = {"Margins_Left", "Margins_Right", "Margins_Top", "Margins_Bottom"};
  static constexpr const char* kParts[4] = {"_Left", "_Right", "_Top", "_Bottom"};
  margins->dmPaperCode = dmCode;
  margins->boundPaperCode = boundCode;
  int16_t* fields[4] = {&margins->left, &margins->right, &margins->top, &margins->bottom};
  bool all = true;
  for (int i = 0; i < 4; ++i) {
    const std::string name =
        set == 0 ? kGeneral[i] : "MarginsEntry" + std::to_string(set) + kParts[i];
    int value = 0;
    if (FAILED(manager_->GetValue(name, value))) all = false;  // every read is made
    *fields[i] = static_cast<int16_t>(value);
  }
  // One failed read discards the whole result, including the two paper codes stored above, so no
  // half-filled margins are returned.
  if (!all) *margins = PaperMargins{};
  return all;
}

// Prefers the margins entered for the current paper and otherwise takes the general ones. The
// bound code tells the two apart: the paper's own code for a matching entry, 256 for the general
// set. When "PaperSize" cannot be read, `margins` stays untouched.
bool CCWPaperUtility::GetPaperMargins(PaperMargins* margins) {
  if (manager_ == nullptr || margins == nullptr) return false;
  int dmPaper = 0;
  if (FAILED(manager_->GetValue(std::string("dmPaperSize"), dmPaper))) dmPaper = 0;
  const uint16_t code = GetPaperSizeCode();
  std::string paper;
  if (!ReadText("PaperSize", &paper)) return false;
  std::string perPaper;
  if (ReadText("SpecifyMarginsPaperSize", &perPaper) && perPaper == "On") {
    for (int n = 1; n <= 6; ++n) {
      std::string entry;
      if (!ReadText(("MarginsEntry" + std::to_string(n) + "_PaperSize").c_str(), &entry)) continue;
      if (entry == "NotDefined" || entry != paper) continue;
      // The first matching entry decides: if its margins cannot be read the call fails, with no
      // fall-back to the general set.
      return FillMargins(n, static_cast<int16_t>(dmPaper), static_cast<int16_t>(code), margins);
    }
  }
  return FillMargins(0, static_cast<int16_t>(dmPaper), static_cast<int16_t>(kUserSizeCode), margins);
}

bool CCWPaperUtility::GetPaperDimension(const std::string& option, int32_t* width, int32_t* height) {
  std::vector<int32_t> v;
  if (manager_ == nullptr || !ReadTwo(manager_, "PaperSize", option, "PaperDimension", 2, &v)) return false;
  *width = v[0];
  *height = v[1];
  return true;
}

bool CCWPaperUtility::GetOutputPaperDimension(const std::string& option, int32_t* width, int32_t* height) {
  std::vector<int32_t> v;
  if (manager_ == nullptr) return false;
  // An output option without dimensions of its own takes those of the "PaperSize" option of the
  // same name.
  if (!ReadTwo(manager_, "OutputPaperSize", option, "PaperDimension", 2, &v))
    return GetPaperDimension(option, width, height);
  *width = v[0];
  *height = v[1];
  return true;
}

// The attribute's order differs from the parameters': stored values 10, 20, 30, 40 come out as a =
// 40, b = 10, c = 30, d = 20. All four outputs are left alone on failure.
bool CCWPaperUtility::GetImageableArea(const std::string& option, int32_t* a, int32_t* b, int32_t* c, int32_t* d) {
  std::vector<int32_t> v;
  if (manager_ == nullptr || !ReadTwo(manager_, "PaperSize", option, "ImageableArea", 4, &v)) return false;
  *b = v[0];
  *d = v[1];
  *c = v[2];
  *a = v[3];
  return true;
}

int PaperUtilGetPaperSizeName(Kzpf::COemPDEVBase* pdev, char* name) {
  Kzpf::IDeviceModelMgr* manager = ManagerOf(pdev);
  std::string value;
  if (manager == nullptr || FAILED(manager->GetValue(std::string("PaperSize"), value))) return 0;
  return CopyNarrow(value, name, 32) ? 1 : 0;
}

// Falls back to A4 and its Windows paper code 9 when there is no manager or no usable default. A
// name that does not fit leaves the buffer unwritten while the code is still returned, so the
// return value says nothing about the name.
uint16_t PaperUtilGetDefaultPaper(Kzpf::COemPDEVBase* pdev, char* name, size_t size) {
  Kzpf::IDeviceModelMgr* manager = ManagerOf(pdev);
  if (manager == nullptr) {
    if (name != nullptr && size > 2) std::memcpy(name, "A4", 3);
    return 9;
  }
  uint16_t code = 9;
  std::string option = "A4";
  const bool found = CCWPaperUtility(manager).GetDefaultPaperSize(&code, &option);
  if (name != nullptr && option.size() < size) std::memcpy(name, option.c_str(), option.size() + 1);
  return found ? code : 9;
}

int PaperUtilGetOutputPaperName(Kzpf::COemPDEVBase* pdev, char* name) {
  Kzpf::IDeviceModelMgr* manager = ManagerOf(pdev);
  std::string value;
  if (manager == nullptr || FAILED(manager->GetValue(std::string("OutputPaperSize"), value))) return 0;
  // A setting that follows the document has no paper name of its own, so the document's paper is
  // reported in its place.
  if (FollowsDocument(value)) return PaperUtilGetPaperSizeName(pdev, name);
  return CopyNarrow(value, name, 32) ? 1 : 0;
}

// On a missing or overlong form name the buffer is set to an empty string, but with a null
// argument nothing is written. The limit is 31 characters and the terminator.
int PaperUtilGetFormName(Kzpf::COemPDEVBase* pdev, const char* option, WCHAR* name) {
  Kzpf::IDeviceModelMgr* manager = ManagerOf(pdev);
  if (manager == nullptr || option == nullptr || name == nullptr) return 0;
  const std::u16string form = CCWPaperUtility(manager).GetFormName(option);
  if (form.empty() || form.size() + 1 > 32) {
    name[0] = 0;
    return 0;
  }
  std::memcpy(name, form.c_str(), (form.size() + 1) * sizeof(WCHAR));
  return 1;
}

int PaperUtilGetPaperDimension(Kzpf::COemPDEVBase* pdev, const char* option, int32_t* width, int32_t* height) {
  Kzpf::IDeviceModelMgr* manager = ManagerOf(pdev);
  if (manager == nullptr || option == nullptr || width == nullptr || height == nullptr) return 0;
  return CCWPaperUtility(manager).GetPaperDimension(option, width, height) ? 1 : 0;
}

int PaperUtilGetImageableArea(Kzpf::COemPDEVBase* pdev, const char* option, int32_t* a, int32_t* b, int32_t* c,
                              int32_t* d) {
  Kzpf::IDeviceModelMgr* manager = ManagerOf(pdev);
  if (manager == nullptr || option == nullptr || !a || !b || !c || !d) return 0;
  return CCWPaperUtility(manager).GetImageableArea(option, a, b, c, d) ? 1 : 0;
}

int PaperUtilGetOutputPaperDimension(Kzpf::COemPDEVBase* pdev, const char* option, int32_t* width,
                                     int32_t* height) {
  Kzpf::IDeviceModelMgr* manager = ManagerOf(pdev);
  if (manager == nullptr || option == nullptr || width == nullptr || height == nullptr) return 0;
  return CCWPaperUtility(manager).GetOutputPaperDimension(option, width, height) ? 1 : 0;
}

// Fills `forms` with an array of FORM_INFO_1W whose name pointers point into the same block, so
// the vector must stay alive and unchanged while they are used. `count` is set only on success.
int EnumPrinterForms(HANDLE printer, std::vector<BYTE>* forms, DWORD* count) {
  if (forms == nullptr || count == nullptr) return kFormBadArg;
  DWORD needed = 0, returned = 0;
  // The probe without a buffer is expected to fail and report the needed bytes. If it succeeds
  // there was nothing to return, which counts as a failure here; the error code is read only after
  // a failed call.
  if (EnumFormsW(printer, 1, nullptr, 0, &needed, &returned) || GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return kFormFailed;
  try {
    forms->assign(needed, 0);
  } catch (...) {
    return kFormBadArg;
  }
  if (!EnumFormsW(printer, 1, forms->data(), needed, &needed, &returned)) return kFormFailed;
  *count = returned;
  return kFormDone;
}

int GetFormByName(HANDLE printer, const WCHAR* name, std::vector<BYTE>* form) {
  if (name == nullptr || form == nullptr) return kFormBadArg;
  // GetFormW takes a pointer to non-const text, so it is given a copy.
  std::u16string n = name;
  DWORD needed = 0;
  if (GetFormW(printer, n.data(), 1, nullptr, 0, &needed)) return kFormFailed;
  // Any error of the probe other than a short buffer is reported as "no such form", including one
  // caused by the printer handle.
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return kFormNone;
  if (needed == 0) return kFormFailed;
  form->assign(needed, 0);
  if (!GetFormW(printer, n.data(), 1, form->data(), needed, &needed)) return kFormFailed;
  return kFormDone;
}

// The index counts from 1, so index 1 is the first array element and 0 is a bad argument. Every
// call enumerates all forms again, so an index holds only while the printer's list stays the same.
int GetFormByIndex(HANDLE printer, DWORD index, FORM_INFO_1W* form, std::u16string* name) {
  if (form == nullptr || name == nullptr || index == 0) return kFormBadArg;
  std::vector<BYTE> forms;
  DWORD count = 0;
  const int status = EnumPrinterForms(printer, &forms, &count);
  if (status != kFormDone) return status;
  if (count == 0) return kFormFailed;
  if (index > count) return kFormNone;
  const auto* all = reinterpret_cast<const FORM_INFO_1W*>(forms.data());
  *form = all[index - 1];
  *name = all[index - 1].pName != nullptr ? std::u16string(all[index - 1].pName).substr(0, 31) : std::u16string();
  // The block with the name dies on return, so the pointer is cleared; the name, cut to 31
  // characters, travels in `name`.
  form->pName = nullptr;
  return kFormDone;
}

int GetFormNameByIndex(HANDLE printer, DWORD index, std::u16string* name) {
  FORM_INFO_1W form{};
  return GetFormByIndex(printer, index, &form, name);
}

// 0 covers a user-defined form as well as any failure, such as an index past the end.
int IsBuiltinForm(HANDLE printer, DWORD index) {
  FORM_INFO_1W form{};
  std::u16string name;
  return GetFormByIndex(printer, index, &form, &name) == kFormDone && (form.Flags & FORM_BUILTIN) ? 1 : 0;
}

// A non-null name takes precedence and the index is then ignored. `block` is declared at function
// level because the copied structure's pName still points into it when the name is read.
int GetFormMetrics(HANDLE printer, const WCHAR* name, DWORD index, FormMetrics* metrics) {
  if (metrics == nullptr) return kFormBadArg;
  FORM_INFO_1W form{};
  std::u16string formName;
  std::vector<BYTE> block;
  if (name != nullptr) {
    const int status = GetFormByName(printer, name, &block);
    if (status != kFormDone) return status;
    form = *reinterpret_cast<const FORM_INFO_1W*>(block.data());
    formName = form.pName != nullptr ? form.pName : u"";
  } else {
    if (index == 0) return kFormBadArg;
    const int status = GetFormByIndex(printer, index, &form, &formName);
    if (status != kFormDone) return status;
  }
  // Spooler forms are measured in thousandths of a millimetre, and this rounds them to tenths:
  // 88949 gives 889 and 88950 gives 890. An A4 width of 210000 becomes 2100.
  auto tenth = [](LONG v) { return static_cast<int16_t>((v + 50) / 100); };
  metrics->width = tenth(form.Size.cx);
  metrics->height = tenth(form.Size.cy);
  metrics->left = tenth(form.ImageableArea.left);
  metrics->top = tenth(form.ImageableArea.top);
  metrics->right = tenth(form.ImageableArea.right);
  metrics->bottom = tenth(form.ImageableArea.bottom);
  std::memset(metrics->name, 0, sizeof(metrics->name));
  std::memcpy(metrics->name, formName.c_str(), std::min<size_t>(formName.size(), 32) * sizeof(WCHAR));
  return kFormDone;
}

}  // namespace kzr
