/*
 * Hands a print job to a separately installed document-monitor library, loaded at run time from
 * the path in the registry. One process-wide shim counts initialised clients: the first loads the
 * library, the last release unloads it, and a mutex guards module, entry table and count.
 * DocMonJob fills two fixed-layout byte records, header and entry, from the job attributes and the
 * device model; the header carries the entry's address. Open comes first, then Submit, then
 * QdmExecDocMon, while the DocMonJob lives, as its destructor releases the client. A library
 * without QdmSetQdmDataEx gets the records rewritten in the legacy layout.
 */
#include "DocMonitor.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "BidiProgram.h"
#include "DeviceModelMgr.h"
#include "JclText.h"
#include "JobAttributeTable.h"

namespace Kzpf {
namespace {

using InitializeFn = void*(WINAPI*)(int);
using ClientFn = int(WINAPI*)(void*);
using IdFn = int(WINAPI*)(void*, char*);
using DataFn = int(WINAPI*)(void*, const BYTE*);

// The library's exports: the first fourteen must be there, the last three
// come with later releases.
constexpr const char* kExports[] = {
    "QdmSetGroupStyle", "QdmCreateJobId", "QdmSetJobId", "QdmUnInitializeDocMon", "QdmInitializeDocMon",
    "QdmSetDestinationCount", "QdmSetPortName", "QdmSetFriendlyName", "QdmSetParamStyle", "QdmCreateClientId",
    "QdmExecDocMon", "QdmExecDocMonPreferences", "QdmSetJobDestinations", "QdmSetQdmData",
    "QdmExecDocMonWithStatus", "QdmExecDocMonPreferencesWithStatus", "QdmSetQdmDataEx"};
constexpr size_t kRequiredExports = 14;
constexpr size_t kExportCount = std::size(kExports);

// The registry's texts as far as they may go: a longer one is refused,
// never cut (a cut path names another file).
constexpr DWORD kMonitorPathChars = 260;
// The limit counts a stored terminator too: 256 bytes of registry data pass, 258 are refused.
constexpr DWORD kLibraryPathChars = 128;

// Outside the lock a reference above zero means the module is loaded. Without a module the entries
// are null, so the wrappers below answer 0 instead of calling.
struct Shim {
  std::mutex lock;
  HMODULE module = nullptr;
  FARPROC entries[kExportCount] = {};
  bool hasDataEx = false;
  int references = 0;

  // Null means an unknown name, an optional export the library lacks, or no library loaded. The
  // caller holds the lock.
  FARPROC Entry(const char* name) const {
    for (size_t i = 0; i < kExportCount; ++i)
      if (std::strcmp(kExports[i], name) == 0) return entries[i];
    return nullptr;
  }
  // The entries are cleared with the module, or a later lookup would return a pointer into
  // unmapped code.
  void Unload() {
    if (module != nullptr) FreeLibrary(module);
    module = nullptr;
    std::fill(std::begin(entries), std::end(entries), nullptr);
    hasDataEx = false;
  }
};

// Process-wide, as the library is. Clients live no longer than one
// registration, so none is left when the plug-in goes with it.
Shim& TheShim() {
  static Shim shim;
  return shim;
}

// A null name reads the key's default value. False covers a missing value, a type other than
// REG_SZ, a text over the limit and an empty text; out is touched only after both queries succeed.
bool ReadText(HKEY key, const char16_t* name, DWORD maxChars, std::u16string* out) {
  DWORD type = 0, bytes = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ) return false;
  if (bytes == 0 || bytes > maxChars * sizeof(WCHAR)) return false;
  std::vector<WCHAR> text(bytes / sizeof(WCHAR) + 1, 0);
  // The size from the first query is passed as the buffer's size, so a value that grew in between
  // fails here instead of overrunning.
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) != ERROR_SUCCESS)
    return false;
  // Registry strings need not be stored with a terminator, so one is set after the data. An odd
  // size loses its half character: 5 bytes give 3 elements, and the zero goes into element 2.
  text[std::min<size_t>(bytes / sizeof(WCHAR), text.size() - 1)] = 0;
  out->assign(text.data());
  return !out->empty();
}

// The installation's library path; empty when the monitor is not installed.
std::u16string InstalledLibrary() {
  HKEY key = nullptr;
  // The 64-bit view is asked for explicitly, so a 32-bit process reads the same key as a 64-bit
  // one.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDocMonKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
    return {};
  std::u16string monitor, library;
  // The default value must name something that exists on disk before the library's own path is
  // read at all.
  const bool found = ReadText(key, nullptr, kMonitorPathChars, &monitor) &&
                     GetFileAttributesW(monitor.c_str()) != INVALID_FILE_ATTRIBUTES &&
                     ReadText(key, u"QdmApi", kLibraryPathChars, &library);
  RegCloseKey(key);
  if (!found || !IsFullDrivePath(library)) return {};
  return library;
}

// The caller holds the lock and has found no references. On failure the shim is left empty, so a
// later client can try again.
bool LoadLocked(Shim& shim) {
  const std::u16string path = InstalledLibrary();
  if (path.empty()) return false;
  // With this flag the library's own dependencies are searched for in its folder first; it is
  // defined for full paths only, which InstalledLibrary has checked.
  shim.module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (shim.module == nullptr) return false;
  for (size_t i = 0; i < kExportCount; ++i) {
    shim.entries[i] = GetProcAddress(shim.module, kExports[i]);
    // Entries 0 to 13 are required and one gap rejects the whole library; entries 14 to 16 may
    // stay null.
    if (i < kRequiredExports && shim.entries[i] == nullptr) {
      shim.Unload();
      return false;
    }
  }
  shim.hasDataEx = shim.Entry("QdmSetQdmDataEx") != nullptr;
  return true;
}

void ReleaseLocked(Shim& shim) {
  if (shim.references > 0 && --shim.references == 0) shim.Unload();
}

// The lock covers only the lookup, not the call made through the result. The caller's initialised
// client holds the reference that keeps the module loaded meanwhile.
template <class Fn>
Fn Bound(const char* name) {
  Shim& shim = TheShim();
  const std::lock_guard<std::mutex> hold(shim.lock);
  return reinterpret_cast<Fn>(shim.Entry(name));
}

// Little-endian and byte by byte, so the field needs no alignment: 0x12345678 is stored as 78 56
// 34 12.
void Put32(BYTE* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<BYTE>(value >> (8 * i));
}
uint32_t Get32(const BYTE* at) { return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24; }
void Put64(BYTE* at, uint64_t value) {
  Put32(at, static_cast<uint32_t>(value));
  Put32(at + 4, static_cast<uint32_t>(value >> 32));
}

// A text into its field: cut to leave room for the terminator, the rest of
// the field zero, so that a reader never runs past it.
void PutText(BYTE* at, size_t field, std::string_view text) {
  std::memset(at, 0, field);
  std::memcpy(at, text.data(), std::min(text.size(), field - 1));
}

// An ID the library wrote into a 64-byte buffer, taken up to its
// terminator or the buffer's end.
std::string_view TakenId(const char (&id)[64]) { return std::string_view(id, strnlen(id, sizeof id)); }

// Types not listed, PrivateMailBox and PublicMailBox among them, count as normal. Open refines the
// fax kind afterwards.
uint32_t KindOf(const std::string& type) {
  if (type == "SecurePrint") return kDocMonKindSecure;
  if (type == "SamplePrint") return kDocMonKindSample;
  if (type == "DelayedPrint") return kDocMonKindDelayed;
  if (type == "SaveToMailBox") return kDocMonKindMailbox;
  if (type == "Form") return kDocMonKindForm;
  if (type == "Fax") return kDocMonKindFax;
  return kDocMonKindNormal;
}

// A direct fax: one of the fax data's lines names its destination.
bool HasDirectFaxLine(const std::string& lines) {
  static constexpr std::string_view kDirect = "@PJL SET JOBATTR=\"@DESE";
  for (size_t start = 0; start < lines.size();) {
    // The last line may lack its newline: npos then becomes the text's length, and the next start
    // lies past the end and stops the loop.
    const size_t end = std::min(lines.find('\n', start), lines.size());
    if (std::string_view(lines).substr(start, end - start).starts_with(kDirect)) return true;
    start = end + 1;
  }
  return false;
}

// Header and entry offsets.
constexpr size_t kHeaderPort = 16, kHeaderPrinter = 276, kHeaderUser = 532, kHeaderEntry = 600;
// Each field ends where the next begins, for instance the port at 12 + 260 = 272 and the job ID at
// 272 + 64 = 336. After the four-byte delay at 664, bytes 668 to 731 are not written and stay
// zero.
constexpr size_t kEntryKind = 4, kEntryTime = 8, kEntryPort = 12, kEntryJobId = 272, kEntryDocument = 336,
                 kEntryFax1 = 596, kEntryFax2 = 628, kEntryStaple = 660, kEntryDelay = 664, kEntryDestination = 732;
constexpr size_t kLegacyEntryAddress = 528;
// The last field must end exactly at the record's size, 600 + 8 = 608 and 732 + 80 = 812, so a
// shifted offset here stops the build.
static_assert(kHeaderEntry + 8 == kDocMonHeaderSize && kEntryDestination + 80 == kDocMonEntrySize);

}  // namespace

// Each non-null client must go back through QdmUnInitializeDocMon, as it holds one reference on
// the library.
void* QdmInitializeDocMon(int argument) {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (!GetVersionExA(&version) ||
      (version.dwPlatformId != VER_PLATFORM_WIN32_NT && version.dwPlatformId != VER_PLATFORM_WIN32_WINDOWS))
    return nullptr;
  Shim& shim = TheShim();
  InitializeFn initialize = nullptr;
  {
    const std::lock_guard<std::mutex> hold(shim.lock);
    if (shim.references == 0 && !LoadLocked(shim)) return nullptr;
    // Counted before the lock is dropped, so that another thread's release cannot unload the
    // library during the call below.
    ++shim.references;
    initialize = reinterpret_cast<InitializeFn>(shim.Entry("QdmInitializeDocMon"));
  }
  void* client = initialize(argument);
  if (client == nullptr) {
    const std::lock_guard<std::mutex> hold(shim.lock);
    ReleaseLocked(shim);
  }
  return client;
}

// The library's release runs before the reference is dropped, since dropping the last one unmaps
// its code. The reference goes whatever the library answers; with nothing loaded the result is 0.
int QdmUnInitializeDocMon(void* client) {
  Shim& shim = TheShim();
  const std::lock_guard<std::mutex> hold(shim.lock);
  auto release = reinterpret_cast<ClientFn>(shim.Entry("QdmUnInitializeDocMon"));
  if (release == nullptr) return 0;
  const int result = release(client);
  ReleaseLocked(shim);
  return result;
}

// The buffer must hold 64 bytes. Without a loaded library the result is 0 and the buffer stays
// untouched.
int QdmCreateJobId(void* client, char* out64) {
  auto create = Bound<IdFn>("QdmCreateJobId");
  return create != nullptr ? create(client, out64) : 0;
}

int QdmCreateClientId(void* client, char* out64) {
  auto create = Bound<IdFn>("QdmCreateClientId");
  return create != nullptr ? create(client, out64) : 0;
}

int QdmExecDocMon(void* client) {
  auto exec = Bound<ClientFn>("QdmExecDocMon");
  return exec != nullptr ? exec(client) : 0;
}

int DocMonClientCount() {
  Shim& shim = TheShim();
  const std::lock_guard<std::mutex> hold(shim.lock);
  return shim.references;
}

// Both records share one array, the entry directly behind the header. The header's address field
// stays zero here, because the array may still move when it is returned; the caller fills it in.
std::array<BYTE, kDocMonLegacyHeaderSize + kDocMonLegacyEntrySize> ToLegacyRecords(const BYTE* header,
                                                                                  const BYTE* entry) {
  std::array<BYTE, kDocMonLegacyHeaderSize + kDocMonLegacyEntrySize> legacy{};
  BYTE* out = legacy.data();
  Put32(out, 1);
  // The 3 that Reset writes at offset 8 becomes 2. The legacy header has no leading size field, so
  // what follows sits four bytes earlier: the port moves from 16 to 12, the printer from 276 to
  // 272.
  Put32(out + 4, Get32(header + 8) == 3 ? 2 : 0);
  Put32(out + 8, Get32(header + 12));
  std::memcpy(out + 12, header + kHeaderPort, 260);
  std::memcpy(out + 272, header + kHeaderPrinter, 256);
  BYTE* legacyEntry = out + kDocMonLegacyHeaderSize;
  Put32(legacyEntry, kDocMonLegacyEntrySize);
  // The legacy entry tells only a direct fax (1) from everything else (0); secure, delayed and the
  // other kinds are not distinguished.
  Put32(legacyEntry + 4, Get32(entry + kEntryKind) == kDocMonKindDirectFax ? 1 : 0);
  // From the submission time to the second fax line the two layouts agree.
  std::memcpy(legacyEntry + kEntryTime, entry + kEntryTime, kDocMonLegacyEntrySize - kEntryTime);
  return legacy;
}

// Prefers the newer export, which takes the header as it is. Otherwise the entry is found through
// the address in the header and both records are converted.
int QdmSetQdmData(void* client, const BYTE* header) {
  DataFn dataEx = nullptr, data = nullptr;
  {
    Shim& shim = TheShim();
    const std::lock_guard<std::mutex> hold(shim.lock);
    if (shim.hasDataEx) dataEx = reinterpret_cast<DataFn>(shim.Entry("QdmSetQdmDataEx"));
    data = reinterpret_cast<DataFn>(shim.Entry("QdmSetQdmData"));
  }
  if (dataEx != nullptr) return dataEx(client, header);
  if (data == nullptr || header == nullptr) return 0;
  uint64_t address = 0;
  // Put64 stored the lowest byte first, so the address is rebuilt from the highest index down.
  for (int i = 7; i >= 0; --i) address = address << 8 | header[kHeaderEntry + i];
  const auto* entry = reinterpret_cast<const BYTE*>(static_cast<uintptr_t>(address));
  if (entry == nullptr) return 0;
  auto legacy = ToLegacyRecords(header, entry);
  // The array has its final place only now, so its entry's address can be taken. It is a local and
  // lasts just for the library's call.
  Put64(legacy.data() + kLegacyEntryAddress, reinterpret_cast<uintptr_t>(legacy.data() + kDocMonLegacyHeaderSize));
  return data(client, legacy.data());
}

// The hour is the high byte and the minute the low one: 0x1630 is 22:48. At 23:10:20 that time has
// passed today, so tomorrow's is taken, 85060 seconds ahead when no clock change lies between.
int32_t DocMonDelaySeconds(time_t now, uint16_t delayedTime) {
  const int hour = delayedTime >> 8, minute = delayedTime & 0xFF;
  tm local{};
  localtime_r(&now, &local);
  if (local.tm_hour * 60 + local.tm_min > hour * 60 + minute) {
    const time_t tomorrow = now + 86400;
    localtime_r(&tomorrow, &local);
  }
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = 0;
  // Leaves it to mktime whether summer time applies at the target, which may differ from now.
  local.tm_isdst = -1;
  return static_cast<int32_t>(mktime(&local) - now);
}

// ---- DocMonJob -------------------------------------------------------------------

DocMonJob::DocMonJob() { Reset(); }

DocMonJob::~DocMonJob() { Reset(); }

// Releases the client and returns both records to their blank state, sizes and fixed header
// numbers included. Open relies on this to start without leftovers from an earlier job.
void DocMonJob::Reset() {
  if (client_ != nullptr) QdmUnInitializeDocMon(client_);
  client_ = nullptr;
  header_.fill(0);
  entry_.fill(0);
  Put32(header_.data(), kDocMonHeaderSize);
  Put32(header_.data() + 4, 1);
  Put32(header_.data() + 8, 3);
  Put32(header_.data() + 12, 11);
  Put32(entry_.data(), kDocMonEntrySize);
  std::memset(clientId_, 0, sizeof clientId_);
  submitted_ = false;
  delayedTime_ = 0;
}

// Fills everything but the time, the delay and the entry's address, which Submit adds. Without a
// manager stapling counts as on and the delayed time stays 0. It also writes the joined ID back
// into the job's table.
bool DocMonJob::Open(JobAttributeTable* table, IDeviceModelMgr* manager) {
  Reset();
  client_ = QdmInitializeDocMon(0);
  if (client_ == nullptr) return false;
  char jobId[64] = {};
  if (QdmCreateJobId(client_, jobId) == 0 || QdmCreateClientId(client_, clientId_) == 0) {
    Reset();
    return false;
  }
  // The library's texts end within their buffers, whatever it wrote.
  jobId[63] = 0;
  clientId_[63] = 0;
  const std::string_view job = TakenId(jobId);
  PutText(entry_.data() + kEntryJobId, 64, job);

  const std::string port = GetJobAttributeText(table, kJobAttrPortName);
  PutText(entry_.data() + kEntryPort, 260, port);
  PutText(header_.data() + kHeaderPort, 260, port);
  PutText(header_.data() + kHeaderPrinter, 256, GetJobAttributeText(table, kJobAttrPrinterName));
  PutText(header_.data() + kHeaderUser, 64, GetJobAttributeText(table, kJobAttrUserName));
  PutText(entry_.data() + kEntryDocument, 260, GetJobAttributeText(table, kJobAttrDocumentName));
  PutText(entry_.data() + kEntryDestination, 80, GetJobAttributeText(table, kJobAttrDestination));
  const std::string type = GetJobAttributeText(table, kJobAttrJobType);
  uint32_t kind = KindOf(type);

  const std::string_view client(clientId_);
  // Each ID has at most 63 characters, so the longest pair is 63 + 1 + 63 = 127 and fits. Client
  // "A1" and job "B2" give "A1.B2"; two empty IDs store nothing.
  if ((!client.empty() || !job.empty()) && client.size() + 1 + job.size() <= 127)
    JobAttributeTableSetText(table, kJobAttrDocMonitorJobId, std::string(client) + "." + std::string(job));

  std::string staple;
  const bool stapleOff = manager != nullptr && SUCCEEDED(manager->GetValue(std::string("StapleInMenu"), staple)) &&
                         staple == "Off";
  // Only a value read as "Off" clears the flag; a failed read leaves it at 1.
  Put32(entry_.data() + kEntryStaple, stapleOff ? 0 : 1);
  int delayed = 0;
  if (manager != nullptr && SUCCEEDED(manager->GetValue(std::string("DelayedPrintTime"), delayed)))
    delayedTime_ = static_cast<uint16_t>(delayed);

  if (type == "Fax") {
    // The first two fax lines, where the table keeps them.
    if (JobAttributeTable::TypeOf(23) == kJobAttrTypeText)
      PutText(entry_.data() + kEntryFax1, 32, GetJobAttributeText(table, 23));
    if (JobAttributeTable::TypeOf(24) == kJobAttrTypeText)
      PutText(entry_.data() + kEntryFax2, 32, GetJobAttributeText(table, 24));
    kind = HasDirectFaxLine(GetJobAttributeText(table, kJobAttrFaxDestinations)) ? kDocMonKindDirectFax
                                                                                 : kDocMonKindFax;
  }
  Put32(entry_.data() + kEntryKind, kind);
  return true;
}

// The time and the delay are taken from the same moment, so the two agree. After a failed Open
// there is no client and the result is false.
bool DocMonJob::Submit(time_t now) {
  Put32(entry_.data() + kEntryTime, static_cast<uint32_t>(now));
  if (Get32(entry_.data() + kEntryKind) == kDocMonKindDelayed)
    Put32(entry_.data() + kEntryDelay, static_cast<uint32_t>(DocMonDelaySeconds(now, delayedTime_)));
  // The header now points into this object, which must stay in place while the library may read
  // the entry.
  Put64(header_.data() + kHeaderEntry, reinterpret_cast<uintptr_t>(entry_.data()));
  submitted_ = client_ != nullptr && QdmSetQdmData(client_, header_.data()) != 0;
  return submitted_;
}

// ---- The callers' checks ------------------------------------------------------------

bool IsDocumentMonitorAvailable(IDeviceModelMgr* manager, bool onlyNotOff) {
  if (manager == nullptr || !IsDxdFlagTrue(manager, "CapSupport_DOCMON")) return false;
  std::string use;
  if (FAILED(manager->GetValue(std::string("UseDocumentMonitor"), use))) return false;
  // The strict form demands "On"; the lenient one accepts any value but "Off".
  if (onlyNotOff ? use == "Off" : use != "On") return false;
  // Only a trial shows that the library loads and grants a client. If no other client exists, the
  // release unloads it again.
  void* client = QdmInitializeDocMon(0);
  if (client == nullptr) return false;
  QdmUnInitializeDocMon(client);
  return true;
}

bool RegisterWithDocumentMonitor(JobAttributeTable* table, IDeviceModelMgr* manager) {
  if (!IsDocumentMonitorAvailable(manager, false)) return false;
  // A form registered on a PCL model is no job the monitor could follow.
  std::string language;
  // A language that cannot be read does not hold the job back. The manager is known to be non-null
  // after the check above.
  if (SUCCEEDED(manager->GetValue(std::string("PDLKind"), language)) && language == "PCL" &&
      GetJobAttributeText(table, kJobAttrJobType) == "Form")
    return false;
  DocMonJob job;
  if (!job.Open(table, manager) || !job.Submit()) return false;
  // The records are already handed over, so this call's result does not change the answer. The
  // client is released when job goes out of scope.
  QdmExecDocMon(job.Client());
  return true;
}

}  // namespace Kzpf
