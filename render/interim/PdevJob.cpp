// The job-ticket interface the renderer calls, with the least body that a
// plain PCL XL job needs: settings read through the PDEV's device-model
// manager, and a job header of the UEL, "@PJL JOB" and the language switch.
#include "PdevJob.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "DeviceDescription.h"
#include "DeviceModelMgr.h"
#include "DxdAccess.h"
#include "ResourceHandler.h"
#include "qvplat/machine.h"
#include "win/winspool.h"

namespace Kzpf {
namespace {

// Copies text with its terminator when it fits in `size` bytes.
bool CopyBounded(const std::string& text, char* buffer, size_t size) {
  // The extra one is the terminator: "PCLXL" needs size 6, and a size of 5 is refused before
  // anything is written.
  if (buffer == nullptr || text.size() + 1 > size) return false;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

// The limit here counts characters, not bytes, so only the copy length is scaled by sizeof(WCHAR).
bool CopyWideBounded(const std::u16string& text, WCHAR* buffer, size_t chars) {
  if (buffer == nullptr || text.size() + 1 > chars) return false;
  std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return true;
}

}  // namespace

// Only the job id entry has a type, so SetLong refuses the document name entry and GetLong never
// finds it present.
int JobAttributeTable::TypeOf(int entry) { return entry == kJobAttrJobId ? kJobAttrTypeLong : 0; }

// Entry 0 is not valid; the range test comes first so that the array is never indexed outside 1 to
// 33.
bool JobAttributeTable::IsPresent(int entry) const {
  return entry > 0 && entry < kJobAttributeCount && entries_[entry].present;
}

bool JobAttributeTable::SetLong(int entry, uint32_t value) {
  // This type test is also the bounds check for the write below, since only entry 1 passes it.
  if (TypeOf(entry) != kJobAttrTypeLong) return false;
  entries_[entry] = {true, value};
  return true;
}

bool JobAttributeTable::GetLong(int entry, uint32_t* value) const {
  if (!IsPresent(entry) || value == nullptr) return false;
  *value = entries_[entry].value;
  return true;
}

DocumentInfoBase::DocumentInfoBase(DWORD jobId) {
  // A zero id leaves the entry absent, so GetLong later returns false instead of reporting job 0.
  if (jobId != 0) table_.SetLong(kJobAttrJobId, jobId);
}
DocumentInfoBase::~DocumentInfoBase() = default;
// Frees the document information through its unique_ptr; the printer handle and the description
// are plain members and are not released here.
COemPDEVBase::~COemPDEVBase() = default;

int PdevMakeJcl(COemPDEVBase* pdev, BYTE** text, DWORD* length, int start, const JclJobNumbers* /*numbers*/) {
  // The manager and the document only have to exist; nothing in the text is taken from them.
  if (pdev == nullptr || text == nullptr || length == nullptr || pdev->GetDeviceModelMgr() == nullptr) return 0;
  if (pdev->GetDocumentInfo() == nullptr) return 0;
  const std::string uel = "\x1B%-12345X";
  // A nonzero start gives the 46-byte opening, which ends by switching to PCL XL. Zero gives the
  // 28-byte closing, where the first UEL leaves the page language so that the EOJ line is read as
  // PJL, and the second ends the PJL.
  const std::string job = start ? uel + "@PJL JOB\r\n@PJL ENTER LANGUAGE=PCLXL\r\n" : uel + "@PJL EOJ\r\n" + uel;
  auto* buffer = static_cast<BYTE*>(std::malloc(job.size()));
  // The outputs are set only after this test, so a failed allocation leaves them untouched too.
  if (buffer == nullptr) return 0;
  std::memcpy(buffer, job.data(), job.size());
  *text = buffer;
  *length = static_cast<DWORD>(job.size());
  return 1;
}

int PdevGetFeatureValue(COemPDEVBase* pdev, const char* feature, WORD bufferSize, char* buffer) {
  IDeviceModelMgr* manager = pdev != nullptr ? pdev->GetDeviceModelMgr() : nullptr;
  if (manager == nullptr || feature == nullptr) return 0;
  // Building the strings can throw as well as the manager call, so both stay inside the try.
  try {
    std::string value;
    if (FAILED(manager->GetValue(std::string(feature), value))) return 0;
    // An empty value still succeeds when the buffer holds at least one byte: just the terminator
    // is written.
    return CopyBounded(value, buffer, bufferSize) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int PdevGetDeviceValue(COemPDEVBase* pdev, const char* keyword, WORD bufferSize, char* buffer) {
  IDeviceModelMgr* manager = pdev != nullptr ? pdev->GetDeviceModelMgr() : nullptr;
  if (manager == nullptr || keyword == nullptr) return 0;
  try {
    std::string value;
    if (FAILED(manager->GetGlobalAttribute(std::string(keyword), value))) return 0;
    return CopyBounded(value, buffer, bufferSize) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int PdevGetFeatureKeywordValue(COemPDEVBase* pdev, const char* feature, const char* keyword, WORD bufferSize,
                               char* buffer) {
  IDeviceModelMgr* manager = pdev != nullptr ? pdev->GetDeviceModelMgr() : nullptr;
  if (manager == nullptr || feature == nullptr || keyword == nullptr) return 0;
  try {
    std::vector<std::string> values;
    // An empty list counts as failure even when the call succeeds, because front() needs an
    // element; further values are ignored.
    if (FAILED(manager->GetFeatureAttribute(std::string(feature), std::string(keyword), values)) || values.empty())
      return 0;
    return CopyBounded(values.front(), buffer, bufferSize) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int PdevGetStringResourceDllName(COemPDEVBase* pdev, WCHAR* buffer) {
  if (pdev == nullptr || buffer == nullptr) return 0;
  try {
    WCHAR stored[MAX_PATH] = {};
    DWORD type = 0, needed = 0;
    // A mutable string, because GetPrinterDataW takes a non-const name pointer.
    std::u16string valueName = u"ResourseStringdll";
    // The size offered is one character short of the zeroed array, so the text stays terminated
    // even if the stored data has no terminator. A missing, non-string or empty value falls
    // through to the description.
    if (GetPrinterDataW(pdev->GetPrinterHandle(), valueName.data(), &type, reinterpret_cast<LPBYTE>(stored),
                        sizeof(stored) - sizeof(WCHAR), &needed) == ERROR_SUCCESS &&
        type == REG_SZ && stored[0] != 0)
      return CopyWideBounded(stored, buffer, MAX_PATH) ? 1 : 0;
    CDeviceDescription_PlugIn_bin* description = pdev->GetDeviceDescription();
    if (description == nullptr) return 0;
    std::u16string entry;
    CDXDAccess reader(description);
    if (!ReadResourceDllName(reader, "*DefaultStringDLL:", &entry)) {
      if (!GetDefaultResourceDllName(description, "String", &entry)) return 0;
      // Only the default entry is cut to the part after its last comma: "a,b.dll" becomes "b.dll".
      // A trailing comma leaves it empty, which the final test turns into 0.
      const size_t comma = entry.rfind(u',');
      if (comma != std::u16string::npos) entry.erase(0, comma + 1);
    }
    return !entry.empty() && CopyWideBounded(entry, buffer, MAX_PATH) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int PdevHasPreConfigOutputColor(const WCHAR* /*printerName*/) { return 0; }

int PdevGetJobInfoMaxLength(COemPDEVBase* pdev, const char* key, int* value) {
  IDeviceModelMgr* manager = pdev != nullptr ? pdev->GetDeviceModelMgr() : nullptr;
  if (manager == nullptr || key == nullptr || value == nullptr) return 0;
  try {
    std::vector<std::string> values;
    // The caller's key is the option looked up under the PJLInfo feature.
    if (FAILED(manager->GetOptionAttribute(std::string("PJLInfo"), std::string(key), std::string("*MaxLength:"),
                                           values)) ||
        values.empty())
      return 0;
    *value = std::atoi(values.front().c_str());
    // Success means an entry was found, not that it was numeric: atoi gives 80 for "80" and 0 for
    // text without leading digits.
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // namespace Kzpf
