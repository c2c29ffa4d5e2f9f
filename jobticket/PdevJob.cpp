/*
 * Answers the renderer's C-style calls by going from the PDEV to its device model manager or
 * document and copying the result into the caller's buffer. Building the job text first completes
 * the job attributes when they were not loaded, applies the mailbox settings to them, then has the
 * ticket writer and the header writer fill one string. The string-library functions share one
 * module handle and reference count under a numbered lock, which does nothing until
 * InitializeRendererLocks has run, so that call has to come first. The font and fax lookups work
 * on the passed memory alone.
 */
#include "PdevJob.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "CstHandler.h"
#include "DebugLog.h"
#include "DeviceDescription.h"
#include "DeviceModelMgr.h"
#include "DxdAccess.h"
#include "JclMaker.h"
#include "KzText.h"
#include "PreConfigInfo.h"
#include "PrinterData.h"
#include "ResourceHandler.h"
#include "win/modules.h"
#include "win/winspool.h"

namespace Kzpf {

namespace {

constexpr const char16_t* kStringDllValue = u"ResourseStringdll";
constexpr size_t kStringDllChars = 260;

// Copies the text with its terminator when it fits `size` bytes.
bool CopyBounded(const std::string& value, char* buffer, size_t size) {
  // The terminator counts towards the size, so 16 characters need 17 bytes. The test precedes the
  // copy, so a refused text leaves the buffer unchanged.
  if (buffer == nullptr || value.size() + 1 > size) return false;
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  return true;
}

bool CopyWideBounded(const std::u16string& value, WCHAR* buffer, size_t chars) {
  if (buffer == nullptr || value.size() + 1 > chars) return false;
  // Capacity is given in characters but memcpy takes bytes, hence the factor.
  std::memcpy(buffer, value.c_str(), (value.size() + 1) * sizeof(WCHAR));
  return true;
}

// Accepts a null PDEV, so callers cover both a missing PDEV and a missing manager with one null
// test.
IDeviceModelMgr* ManagerOf(COemPDEVBase* pdev) { return pdev != nullptr ? pdev->GetDeviceModelMgr() : nullptr; }

// The printer's name through the spooler (level 4).
std::u16string PrinterNameOf(HANDLE printer) {
  DWORD needed = 0;
  // This call has no buffer and serves only to obtain the byte count, which includes the strings
  // stored behind the structure.
  GetPrinterW(printer, 4, nullptr, 0, &needed);
  if (needed == 0) return {};
  std::vector<BYTE> buffer(needed);
  if (!GetPrinterW(printer, 4, buffer.data(), needed, &needed)) return {};
  const auto* info = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
  // The name pointer leads into the local buffer, so the text must be copied before the buffer
  // goes away.
  return info->pPrinterName != nullptr ? std::u16string(info->pPrinterName) : std::u16string();
}

// ---- The renderer's numbered locks ----
constexpr int kRendererLockCount = 4;
struct RendererLocks {
  // Recursive, so a thread that holds a lock can enter it again; every enter still needs its own
  // leave.
  std::array<std::recursive_mutex, kRendererLockCount> locks;
  bool initialised = false;
};
RendererLocks& Locks() {
  static RendererLocks locks;
  return locks;
}

// The handle is read once without the lock (to answer null at once while
// nothing is loaded), so it is atomic; the count only changes under lock 1.
struct StringModule {
  std::atomic<HMODULE> module{nullptr};
  // Successful loads not yet matched by a free; the module handle is non-null while this is above
  // 0.
  int references = 0;
};
StringModule& StringLibrary() {
  static StringModule library;
  return library;
}

constexpr int kStringModuleLock = 1;

}  // namespace

DocumentInfoBase::DocumentInfoBase(DWORD jobId) {
  if (jobId != 0) JobAttributeTableSetLong(&table_, kJobAttrJobId, jobId);
}

DocumentInfoBase::~DocumentInfoBase() = default;

COemPDEVBase::~COemPDEVBase() = default;

int PdevMakeJcl(COemPDEVBase* pdev, BYTE** text, DWORD* length, int start, const JclJobNumbers* numbers) {
  if (text == nullptr || length == nullptr) return 0;
  try {
    IDeviceModelMgr* manager = ManagerOf(pdev);
    DocumentInfoBase* document = pdev != nullptr ? pdev->GetDocumentInfo() : nullptr;
    if (manager == nullptr || document == nullptr) return 0;
    JobAttributeTable* table = document->JobAttributes();
    // Collecting the attributes and resolving the owner run only when the identity fill returns
    // false. Nothing here sets the loaded flag, so a later call for the same document fills the
    // table again.
    if (!document->JobAttributesLoaded()) {
      table->SetDataSource(manager);
      if (!JobAttributeTableFillIdentity(table, pdev->GetPrinterHandle())) {
        JobAttributeTableCollect(table, 1);
        JobAttributeTableResolveOwner(table);
      }
    }
    ApplyMailboxOutputSettings(manager, table);

    std::string job;
    CKTIFMaker ticket(manager, table);
    // The ticket has to stand before the job header, so it goes into the string first.
    if (ticket.IsSpecialPagesOn()) ticket.MakeJobStart(job);
    CJclMaker maker(manager, table, numbers);
    const bool made = start != 0 ? maker.MakeJobStart(job) : maker.MakeJobEnd(job);
    // Refusing an empty text here also means malloc is not asked for zero bytes.
    if (!made || job.empty()) return 0;
    // The outputs are assigned only after allocation and copy have succeeded, so a failure leaves
    // the caller's pointer and length alone.
    auto* buffer = static_cast<BYTE*>(std::malloc(job.size()));
    if (buffer == nullptr) return 0;
    std::memcpy(buffer, job.data(), job.size());
    *text = buffer;
    *length = static_cast<DWORD>(job.size());
    return 1;
  } catch (...) {
    return 0;
  }
}

int PdevGetFeatureValue(COemPDEVBase* pdev, const char* feature, WORD bufferSize, char* buffer) {
  IDeviceModelMgr* manager = ManagerOf(pdev);
  std::string value;
  if (manager == nullptr || feature == nullptr || FAILED(manager->GetValue(std::string(feature), value))) return 0;
  return CopyBounded(value, buffer, bufferSize) ? 1 : 0;
}

int PdevPaperTypeAllowsDuplex(COemPDEVBase* pdev, const char* paperType) {
  IDeviceModelMgr* manager = ManagerOf(pdev);
  if (manager == nullptr || paperType == nullptr) return 0;
  try {
    std::vector<std::string> options;
    // The PDEV's own description takes precedence; the manager's is used only when the PDEV has
    // none.
    CDeviceDescription_PlugIn_bin* description =
        pdev->GetDeviceDescription() != nullptr ? pdev->GetDeviceDescription() : manager->GetDeviceDescription();
    if (!EvaluateConstraintMacro(description, manager, "@CM_PaperType_CanSelectWhen_Duplex", "BypassPaperType",
                                 options)) {
      return 0;
    }
    // The macro delivers a list of option names, and the paper type must equal one exactly,
    // including case. An exception ends in the same 0 as no match.
    for (const std::string& option : options) {
      if (option == paperType) return 1;
    }
  } catch (...) {
  }
  return 0;
}

int PdevGetDeviceValue(COemPDEVBase* pdev, const char* keyword, WORD bufferSize, char* buffer) {
  IDeviceModelMgr* manager = ManagerOf(pdev);
  std::string value;
  if (manager == nullptr || keyword == nullptr || FAILED(manager->GetGlobalAttribute(std::string(keyword), value))) {
    return 0;
  }
  return CopyBounded(value, buffer, bufferSize) ? 1 : 0;
}

int PdevGetFeatureKeywordValue(COemPDEVBase* pdev, const char* feature, const char* keyword, WORD bufferSize,
                               char* buffer) {
  IDeviceModelMgr* manager = ManagerOf(pdev);
  std::vector<std::string> values;
  if (manager == nullptr || feature == nullptr || keyword == nullptr ||
      FAILED(manager->GetFeatureAttribute(std::string(feature), std::string(keyword), values)) || values.empty()) {
    return 0;
  }
  // The attribute can have several values; only the first is handed out.
  return CopyBounded(values.front(), buffer, bufferSize) ? 1 : 0;
}

int PdevGetStringResourceDllName(COemPDEVBase* pdev, WCHAR* buffer) {
  if (pdev == nullptr || buffer == nullptr) return 0;
  try {
    const HANDLE printer = pdev->GetPrinterHandle();
    std::u16string name;
    // Stored printer data wins over the description, and an empty value counts as missing. A
    // stored name too long for the buffer fails the call instead of falling back to the
    // description.
    if (GetPrinterDataString(printer, nullptr, kStringDllValue, &name) && !name.empty()) {
      return CopyWideBounded(name, buffer, kStringDllChars) ? 1 : 0;
    }
    CDeviceDescription_PlugIn_bin* description = pdev->GetDeviceDescription();
    if (description == nullptr) return 0;
    std::u16string entry;
    CDXDAccess reader(description);
    // The entry names the library through the description's library list,
    // or is itself a list whose last part is the file name.
    if (!ReadResourceDllName(reader, "*DefaultStringDLL:", &entry)) {
      if (!GetDefaultResourceDllName(description, "String", &entry)) return 0;
      // Keeps what follows the last comma: "a,b,text.dll" becomes "text.dll", and an entry without
      // a comma stays whole.
      const size_t comma = entry.rfind(u',');
      if (comma != std::u16string::npos) entry.erase(0, comma + 1);
    }
    if (entry.empty() || !CopyWideBounded(entry, buffer, kStringDllChars)) return 0;
    std::u16string printerName = PrinterNameOf(printer);
    HANDLE writable = nullptr;
    // Storing the name needs more rights than the PDEV's handle is known to have, so the printer
    // is opened again by name. Storing is optional: the caller's buffer is already filled, and if
    // nothing was stored the next call searches the description again.
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!printerName.empty() && OpenPrinterW(printerName.data(), &writable, &access)) {
      SetPrinterDataString(writable, nullptr, kStringDllValue, entry);
      ClosePrinter(writable);
    }
    return 1;
  } catch (...) {
    return 0;
  }
}

int PdevGetJobType(char* buffer, DocumentInfoBase* document) {
  if (buffer == nullptr || document == nullptr) return 0;
  return CopyBounded(GetJobAttributeText(document->JobAttributes(), kJobAttrJobType), buffer, 256) ? 1 : 0;
}

int PdevGetJobIdentity(COemPDEVBase* pdev, JobIdentityRecord* record) {
  DocumentInfoBase* document = pdev != nullptr ? pdev->GetDocumentInfo() : nullptr;
  if (document == nullptr || record == nullptr) return 0;
  const JobAttributeTable* table = document->JobAttributes();
  // The sizes passed are in bytes, not characters: 522 for the 261-character computer name.
  GetJobAttributeWideText(table, kJobAttrComputerName, record->computerName, sizeof record->computerName);
  IDeviceModelMgr* manager = pdev->GetDeviceModelMgr();
  std::string trust;
  // Unless the feature is "On", trustMarkId is not written and keeps what the caller had in it.
  if (manager != nullptr && SUCCEEDED(manager->GetValue(std::string("TrustMarking"), trust)) && trust == "On") {
    GetJobAttributeWideText(table, kJobAttrTrustMarkId, record->trustMarkId, sizeof record->trustMarkId);
  }
  GetJobAttributeWideText(table, kJobAttrDocumentName, record->documentName, sizeof record->documentName);
  GetJobAttributeWideText(table, kJobAttrUserName, record->userName, sizeof record->userName);
  GetJobAttributeWideText(table, kJobAttrPrinterName, record->printerName, sizeof record->printerName);
  return 1;
}

int PdevHasPreConfigOutputColor(const WCHAR* printerName) {
  if (printerName == nullptr) return 0;
  try {
    // OpenPrinterW takes a non-const name, so it gets a local copy.
    std::u16string name = printerName;
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, nullptr)) return 0;
    std::string option;
    const bool enforced = CPreConfigInfo(printer, nullptr).GetEnforcedValue("OutputColor", &option);
    ClosePrinter(printer);
    return enforced ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

void PdevEncodePassword(const char* password, char* buffer) {
  if (buffer == nullptr) return;
  // Emptied first because CopyBounded writes nothing on failure; a null or overlong password
  // therefore leaves an empty text. The limit of 17 allows 16 encoded characters and the
  // terminator.
  buffer[0] = '\0';
  if (password == nullptr) return;
  const std::string encoded = EncodeKeyForPrinter(password);
  if (!CopyBounded(encoded, buffer, 17)) {
    CLog log;
    log << "Job header: a password is too long for its encoded field\n";
  }
}

int PdevGetJobInfoMaxLength(COemPDEVBase* pdev, const char* key, int* value) {
  IDeviceModelMgr* manager = ManagerOf(pdev);
  std::vector<std::string> values;
  if (manager == nullptr || key == nullptr || value == nullptr ||
      FAILED(manager->GetOptionAttribute(std::string("PJLInfo"), std::string(key), std::string("*MaxLength:"),
                                         values)) ||
      values.empty()) {
    return 0;
  }
  // Parsed into a local so that text that is not a number leaves the caller's value unchanged.
  int32_t parsed = 0;
  if (!ParseDecimalInt(values.front().c_str(), &parsed)) return 0;
  *value = parsed;
  return 1;
}

const WCHAR* FindDeviceFontEntry(const WCHAR* table, const char* faceName) {
  if (table == nullptr || faceName == nullptr) return nullptr;
  constexpr size_t kEntryChars = 96;
  constexpr size_t kFaceOffset = 64;
  constexpr size_t kFaceChars = kEntryChars - kFaceOffset;
  WCHAR wide[kFaceChars + 1] = {};
  // The length of -1 makes the count include the terminator, so 1 means an empty name and 0 a
  // failed conversion; either leads to the UTF-8 attempt. Strict flags make invalid bytes fail
  // instead of being replaced.
  int converted = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, faceName, -1, wide, static_cast<int>(kFaceChars));
  if (converted <= 1) converted = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, faceName, -1, wide,
                                                      static_cast<int>(kFaceChars));
  const std::u16string name = converted > 1 ? std::u16string(wide) : std::u16string();
  // Entry n has its face name at character 96 * n + 64, so the third one's is at 256. The walk
  // ends at an empty face name before comparing, so a name that could not be converted, left empty
  // above, matches nothing.
  for (const WCHAR* entry = table; entry[kFaceOffset] != 0; entry += kEntryChars) {
    const WCHAR* face = entry + kFaceOffset;
    size_t length = 0;
    while (length < kFaceChars && face[length] != 0) ++length;
    if (std::u16string_view(face, length) == name) return entry;
  }
  return nullptr;
}

void ClearRenderDataReader(RenderDataReader* reader) {
  if (reader == nullptr) return;
  // Only the copy is owned; the next pointer is just reset. Freeing null is harmless, so clearing
  // twice works.
  std::free(reader->copy);
  *reader = RenderDataReader{};
}

// The flag is a plain bool, so set it before other threads use the locks.
void InitializeRendererLocks() { Locks().initialised = true; }

void EnterRendererLock(int number) {
  // Enter and leave apply the same test, so a skipped enter is matched by a skipped leave. Setting
  // the flag between the two would unlock a mutex that was not locked.
  if (!Locks().initialised || number < 0 || number >= kRendererLockCount) return;
  Locks().locks[static_cast<size_t>(number)].lock();
}

void LeaveRendererLock(int number) {
  if (!Locks().initialised || number < 0 || number >= kRendererLockCount) return;
  Locks().locks[static_cast<size_t>(number)].unlock();
}

bool LoadStringResourceModule(COemPDEVBase* pdev) {
  EnterRendererLock(kStringModuleLock);
  StringModule& library = StringLibrary();
  bool loaded = library.module.load() != nullptr;
  if (!loaded) {
    WCHAR name[kStringDllChars] = {};
    WCHAR self[MAX_PATH] = {};
    HMODULE own = nullptr;
    // Looking the module up by this function's address gives the plug-in's own path rather than
    // the host program's. The unchanged reference count means there is no handle to release.
    if (PdevGetStringResourceDllName(pdev, name) &&
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&LoadStringResourceModule), &own) &&
        GetModuleFileNameW(own, self, MAX_PATH) > 0) {
      std::u16string path = self;
      const size_t slash = path.rfind(u'\\');
      path = (slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1));
      // A folder in the configured name is dropped, so "sub\text.dll" is sought as "text.dll" in
      // the plug-in's folder.
      std::u16string file = name;
      const size_t fileSlash = file.rfind(u'\\');
      if (fileSlash != std::u16string::npos) file.erase(0, fileSlash + 1);
      // The library is mapped without resolving its imports or running its entry point, which is
      // enough for reading resources but not for calling its functions.
      library.module =
          LoadLibraryExW((path + file).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH | DONT_RESOLVE_DLL_REFERENCES);
      loaded = library.module.load() != nullptr;
    }
  }
  // A failed load is not counted, so it must not be paired with a free; the next call tries again.
  if (loaded) ++library.references;
  LeaveRendererLock(kStringModuleLock);
  return loaded;
}

void FreeStringResourceModule() {
  EnterRendererLock(kStringModuleLock);
  StringModule& library = StringLibrary();
  // A free without a matching load is ignored. The handle is exchanged for null before unloading,
  // so later readers no longer see it.
  if (library.references > 0 && --library.references == 0) {
    if (HMODULE module = library.module.exchange(nullptr)) FreeLibrary(module);
  }
  LeaveRendererLock(kStringModuleLock);
}

HMODULE GetStringResourceModule() {
  if (StringLibrary().module.load() == nullptr) return nullptr;
  // Reading again under the lock waits for a load or free in progress. The result adds no
  // reference, so the caller must hold one from LoadStringResourceModule while using the handle.
  EnterRendererLock(kStringModuleLock);
  HMODULE module = StringLibrary().module.load();
  LeaveRendererLock(kStringModuleLock);
  return module;
}

int GetDirectFaxRecord(const BYTE* block, size_t blockSize, WORD number, BYTE* record) {
  if (block == nullptr || record == nullptr || blockSize < kDirectFaxHeaderSize) return 0;
  // The header size check above guarantees these two bytes. They are little-endian: 0x02, 0x01
  // gives 258.
  const WORD count = static_cast<WORD>(block[16] | (block[17] << 8));
  if (number >= count) return 0;
  // Record 2 starts at 1442 + 2 * 742 = 2926, so the block must have at least 3668 bytes.
  const size_t offset = kDirectFaxHeaderSize + kDirectFaxRecordSize * number;
  if (offset + kDirectFaxRecordSize > blockSize) return 0;
  std::memcpy(record, block + offset, kDirectFaxRecordSize);
  return 1;
}

}  // namespace Kzpf
