// The document-monitor client: the maker's document monitor (an outside
// program that follows each job through the printer) is told of every job
// at STARTDOCPOST, through a library that the monitor's installation names
// in the registry. The shim finds that library, loads it on first use with
// a count of the clients it handed out, and forwards to its exports; a
// `DocMonJob` fills the two records the library takes from the job
// attribute table.
//
// The library is outside input: it is loaded only by the absolute path the
// registry names, every text it writes is kept within its field and
// terminated, and the shim's process-wide state is locked.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include <windows.h>

namespace Kzpf {

class IDeviceModelMgr;
class JobAttributeTable;

// Where the monitor's installation is recorded (HKEY_LOCAL_MACHINE, the
// 64-bit view): the default value names the installed monitor, which must
// exist, and "QdmApi" the library.
inline constexpr const char16_t* kDocMonKey = u"SOFTWARE\\Brenlow\\Quillsuite\\Client\\DocMon";

// The shim. Each forwards to the library's export of the same name while it
// is bound, else answers 0 (or nothing).
void* QdmInitializeDocMon(int argument);
int QdmUnInitializeDocMon(void* client);
int QdmCreateJobId(void* client, char* out64);
int QdmCreateClientId(void* client, char* out64);
// The records of `header` (a DocMonJob header whose entry address is set):
// as they are when the library takes the current layout, else converted to
// the older one.
int QdmSetQdmData(void* client, const BYTE* header);
int QdmExecDocMon(void* client);
// The clients handed out and not released (the library is loaded while
// there are any).
int DocMonClientCount();

// Job kinds of the record, from the job type.
inline constexpr uint32_t kDocMonKindNormal = 0;
inline constexpr uint32_t kDocMonKindFax = 1;
inline constexpr uint32_t kDocMonKindSecure = 3;
inline constexpr uint32_t kDocMonKindSample = 4;
inline constexpr uint32_t kDocMonKindDelayed = 5;
inline constexpr uint32_t kDocMonKindDirectFax = 6;
inline constexpr uint32_t kDocMonKindForm = 8;
inline constexpr uint32_t kDocMonKindMailbox = 9;

inline constexpr size_t kDocMonHeaderSize = 608;
inline constexpr size_t kDocMonEntrySize = 812;
inline constexpr size_t kDocMonLegacyHeaderSize = 536;
inline constexpr size_t kDocMonLegacyEntrySize = 660;

// Seconds from `now` to the next hh:mm of `delayedTime` (hour in the high
// byte, minute in the low one), by local time: today when that minute has
// not passed yet (or is the current one), else tomorrow.
int32_t DocMonDelaySeconds(time_t now, uint16_t delayedTime);

// The older layout of `header` and its entry, as a library without
// "QdmSetQdmDataEx" takes it (536 bytes and 660 for the entry).
std::array<BYTE, kDocMonLegacyHeaderSize + kDocMonLegacyEntrySize> ToLegacyRecords(const BYTE* header,
                                                                                  const BYTE* entry);

// One registration with the document monitor.
class DocMonJob {
 public:
  DocMonJob();
  ~DocMonJob();
  DocMonJob(const DocMonJob&) = delete;
  DocMonJob& operator=(const DocMonJob&) = delete;

  // A client of the monitor, its IDs and the records from the job's table
  // (and entry 10, the job key, into the table); false when the monitor is
  // not there or gave no IDs.
  bool Open(JobAttributeTable* table, IDeviceModelMgr* manager);
  // The records to the library (with the submission time `now`); true when
  // it took them.
  bool Submit(time_t now = time(nullptr));
  // Gives the client back and clears the records.
  void Reset();

  void* Client() const { return client_; }
  bool Submitted() const { return submitted_; }
  const BYTE* Header() const { return header_.data(); }
  const BYTE* Entry() const { return entry_.data(); }
  const char* ClientId() const { return clientId_; }

 private:
  void* client_ = nullptr;
  std::array<BYTE, kDocMonHeaderSize> header_{};
  std::array<BYTE, kDocMonEntrySize> entry_{};
  char clientId_[64] = {};
  bool submitted_ = false;
  uint16_t delayedTime_ = 0;
};

// The document monitor applies to a job: the model supports it
// ("CapSupport_DOCMON"), `UseDocumentMonitor` reads `required` ("On"; the
// form registration asks only that it is not "Off") and a client can be
// opened (given back at once).
bool IsDocumentMonitorAvailable(IDeviceModelMgr* manager, bool onlyNotOff);

// The whole registration of one job: open, submit, hand over, release.
// True when the monitor took the job.
bool RegisterWithDocumentMonitor(JobAttributeTable* table, IDeviceModelMgr* manager);

}  // namespace Kzpf
