// The job data of one print job: the job attribute table of 34 numbered
// entries (document, user, host and printer names, the job type, the
// secure-print values, the accounting record, fax destinations, ...) that the
// UI plug-in gathers at the start of a document and hands to the rendering
// plug-in, and that the job-header writers read. The rendering plug-in can
// also fill a table itself (JobAttributeTableFillIdentity and the collect
// operations below).
//
// The entry numbers, types and sizes are fixed: they are what the serialised
// block carries between the plug-ins. Entry types:
//   1  16-bit number          (stored length 2)
//   2  32-bit number          (stored length 4)
//   3  binary record          (stored length: the entry's size)
//   4  NUL-terminated text in the system ANSI code page, at most size - 1
//      bytes                  (stored length: text length + 1)
// An entry is present once a value was stored in it; entry 0 never is.
//
// Nothing here throws; a null table reads as empty and refuses every store.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

namespace Kzpf {

class IDeviceModelMgr;

inline constexpr int kJobAttributeCount = 34;

// Entry numbers the job data holds.
enum JobAttributeEntry : int {
  kJobAttrJobId = 1,               // type 2: spooler job id
  kJobAttrDocumentName = 2,        // type 4, 261
  kJobAttrUserName = 3,            // type 4, 257 ("UnknownUser" when none)
  kJobAttrPrinterName = 4,         // type 4, 257
  kJobAttrComputerName = 5,        // type 4, 16 ("UnknownHost" when none)
  kJobAttrTrustMarkId = 6,         // type 4, 41
  kJobAttrPortName = 7,            // type 4, 261
  kJobAttrPagesPerSheet = 8,       // type 1
  kJobAttrDocMonitorJobId = 10,    // type 4, 129
  kJobAttrDestination = 11,        // type 4, 81
  kJobAttrOwnerName = 12,          // type 4, 64
  kJobAttrOwnerPassword = 13,      // type 4, 64
  kJobAttrOwnerText = 14,          // type 4, 64
  kJobAttrOwnerAttribute = 15,     // type 4, 64: a complete attribute text
  kJobAttrAccounting = 16,         // type 3, 536: the AccountingRecord
  kJobAttrJobType = 17,            // type 4, 64
  kJobAttrSecureUserId = 18,       // type 4, 64
  kJobAttrSecurePasscode = 19,     // type 4, 64
  kJobAttrMailAddress = 21,        // type 4, 129
  kJobAttrFaxDestinations = 22,    // type 4, 25712: lines, each ended by LF
  kJobAttrMailboxOutputBin = 25,   // type 4, 81
  kJobAttrOverrideMask = 26,       // type 1: enable bits of entries 27 to 33
  kJobAttrOverrideJoau = 27,       // type 4, 65
  kJobAttrOverrideJoep = 28,
  kJobAttrOverrideAcid = 29,
  kJobAttrOverrideAcep = 30,
  kJobAttrOverrideLuna = 32,       // type 4, 261
};

inline constexpr int kJobAttrTypeShort = 1;
inline constexpr int kJobAttrTypeLong = 2;
inline constexpr int kJobAttrTypeRecord = 3;
inline constexpr int kJobAttrTypeText = 4;

inline constexpr const char* kUnknownUser = "UnknownUser";
inline constexpr const char* kUnknownHost = "UnknownHost";
inline constexpr const char* kNormalPrint = "NormalPrint";

// The accounting record of entry 16: a flags word, then the five values of
// the settings and the five entered at the print-time prompt, each a UTF-16
// field (terminated when shorter than the field). Byte offsets:
inline constexpr size_t kAccountingRecordSize = 536;
inline constexpr uint32_t kAccountFlagEnterName = 0x1;     // the owner's name was entered
inline constexpr uint32_t kAccountFlagPromptSet = 0x2;     // the prompt set holds the values
inline constexpr uint32_t kAccountFlagNoOverrides = 0x80000000u;  // entries 27 to 31 do not apply
struct AccountingField {
  size_t offset;
  size_t chars;  // with the terminator
};
// The five fields of one set, in order: owner name, account ID, owner
// password (already in the printer's encoded form), billing ID, billing
// password (encoded).
inline constexpr std::array<AccountingField, 5> kAccountSettingsSet = {
    {{4, 33}, {70, 33}, {136, 17}, {170, 33}, {236, 17}}};
inline constexpr std::array<AccountingField, 5> kAccountPromptSet = {
    {{270, 33}, {336, 33}, {402, 17}, {436, 33}, {502, 17}}};
enum AccountingValue : int { kAccountOwnerName, kAccountId, kAccountOwnerPassword, kAccountBillingId,
                             kAccountBillingPassword };

// The accounting record as the writers read it: the flags and the ten texts.
struct AccountingRecord {
  uint32_t flags = 0;
  std::array<std::u16string, 5> settings;
  std::array<std::u16string, 5> prompt;
  // The set the values of a job come from: the prompt set when flag bit 1
  // is set, else the settings set.
  const std::array<std::u16string, 5>& ActiveSet() const {
    return (flags & kAccountFlagPromptSet) != 0 ? prompt : settings;
  }
};
// Decodes a 536-byte record (little-endian flags, UTF-16 fields).
AccountingRecord DecodeAccountingRecord(const BYTE* bytes);

class JobAttributeTable {
 public:
  // A reset table (JobAttributeTableReset).
  JobAttributeTable();

  // The entry's type and size (0 for an entry that is not defined).
  static int TypeOf(int entry);
  static int SizeOf(int entry);

  bool IsPresent(int entry) const;
  // The stored bytes of a present entry (type 4: the text and its NUL).
  std::string_view Stored(int entry) const;
  // The data source through which the collect operations read settings;
  // not owned.
  IDeviceModelMgr* DataSource() const { return source_; }
  void SetDataSource(IDeviceModelMgr* source) { source_ = source; }

 private:
  friend void JobAttributeTableReset(JobAttributeTable*);
  friend bool JobAttributeTableSetBytes(JobAttributeTable*, int, const void*, size_t);
  struct Entry {
    bool present = false;
    size_t length = 0;  // bytes stored
  };
  IDeviceModelMgr* source_ = nullptr;
  std::array<Entry, kJobAttributeCount> entries_{};
  std::array<std::vector<BYTE>, kJobAttributeCount> data_;
};

// Zeroes every entry, then stores the defaults: 536 zero bytes in entry 16,
// "UnknownUser" (or the user's name) in entry 3 and "UnknownHost" (or the
// computer's name) in entry 5.
void JobAttributeTableReset(JobAttributeTable* table);
// Copies `length` bytes to the start of the entry's data and marks it
// present; false for a null table or data, an undefined entry or a length
// above the entry's size.
bool JobAttributeTableSetBytes(JobAttributeTable* table, int entry, const void* data, size_t length);
// A type-4 entry: the text with its NUL; false for other types, for a text
// that does not fit (the entry keeps its value) and for a text holding a NUL.
bool JobAttributeTableSetText(JobAttributeTable* table, int entry, std::string_view text);
// A type-4 entry from UTF-16 text converted to the ANSI code page; stored only
// when it fits. False only for an entry that is not of type 4.
bool JobAttributeTableSetAnsiText(JobAttributeTable* table, int entry, const std::u16string& text);
// A type-1 entry.
bool JobAttributeTableSetShort(JobAttributeTable* table, int entry, uint16_t value);
bool JobAttributeTableSetLong(JobAttributeTable* table, int entry, uint32_t value);

// 0 when absent; the entry's size for types 1 to 3; text length + 1 for 4.
size_t GetJobAttributeLength(const JobAttributeTable* table, int entry);
// The entry's text; empty unless the entry is present and of type 4.
std::string GetJobAttributeText(const JobAttributeTable* table, int entry);
// The 16-bit value of a present type-1 entry.
bool GetJobAttributeShort(const JobAttributeTable* table, int entry, uint16_t* value);
bool GetJobAttributeLong(const JobAttributeTable* table, int entry, uint32_t* value);
// A present type-4 text widened from the ANSI code page into `buffer`
// (`bufferBytes` bytes, at least twice the entry's length); false otherwise,
// with the buffer unchanged.
bool GetJobAttributeWideText(const JobAttributeTable* table, int entry, WCHAR* buffer, size_t bufferBytes);
// The override texts 27 to 33: true when entry 26 is a present type-1 mask
// with bit (entry - 27) set and, for 27 to 31, the accounting record's
// flags are not negative. The text is then copied with
// GetJobAttributeWideText; one that does not fit leaves the buffer as it
// was, and the answer stays true.
bool GetJobAttributeAccountText(const JobAttributeTable* table, int entry, WCHAR* buffer, size_t bufferBytes);
// What the application and the UI set by the job-owner escapes (the
// renderer's 850-byte job owner information, PrivateEscapes.h) into the
// optional texts 27 to 33 and their enable bits in entry 26, where the job
// header's writers look for them: each text whose set flag is on, cut to
// its field and to the entry. A record with no flag set stores nothing.
// False for a null table or record.
bool JobAttributeTableSetOwnerInfo(JobAttributeTable* table, const BYTE* info);
// Copies entry 16 (zeros when it holds no data) into a 536-byte buffer;
// false, buffer unchanged, when the entry is longer than that.
bool JobAttributeTableCopyAccountData(const JobAttributeTable* table, BYTE* buffer);
// The record of entry 16 (a table without one reads as zeros).
AccountingRecord GetJobAccountingRecord(const JobAttributeTable* table);

// ---- The JobAttributeBlock the UI plug-in hands the renderer ----
// The letters "KzJI", version 2, the entry count and the bytes after the
// 16-byte header, then each present entry in ascending order: index, type,
// length (the entry's size, a text's length and its NUL), the bytes; all
// numbers little-endian. The renderer's LoadJobAttributeBlock reads it.
size_t JobAttributeBlockSize(const JobAttributeTable* table);
// The block into `buffer`: its size, or 0 (nothing written) when the buffer
// holds fewer bytes than the block.
size_t SerializeJobAttributeBlock(const JobAttributeTable* table, BYTE* buffer, size_t bufferSize);

// ---- What the table collects by itself ----
// The identity entries from the printer and the system: printer and port
// names (entries 4 and 7), the job record of entry 1's job (document name,
// user and machine), the user and computer names of this process (3 and 5),
// the pages per sheet (8); then JobAttributeTableCollect and
// JobAttributeTableResolveOwner. False when there is no printer or no data
// source, or the printer cannot be read; entries filled before that stay.
bool JobAttributeTableFillIdentity(JobAttributeTable* table, HANDLE printer);
// The entries that come from the current settings: the accounting record
// (16) and the owner name and password (12, 13) of the account mode, the job
// type (17, unless it holds one already), the secure-print user ID and
// passcode (18, 19) and, with "MailNotify" "On", the mail address (21). The
// rendering plug-in passes mode 1.
void JobAttributeTableCollect(JobAttributeTable* table, int mode);
// The job-owner entries 14 (the owner text the job-owner settings call for)
// and 15 (the host address, a whole attribute text the JOBATTR line carries)
// through the job-owner helper the description names ("*DHDLL:", loaded by
// full path from the plug-in's own folder, JobOwnerHelper.h). True when the
// helper was loaded or made the host address; without a helper the entries
// stay as they were.
bool JobAttributeTableResolveOwner(JobAttributeTable* table);

}  // namespace Kzpf
