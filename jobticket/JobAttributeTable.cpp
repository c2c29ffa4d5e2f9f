/*
 * Holds a fixed set of typed, numbered values for a print job, fills them from the printer, the
 * spooler, the system and the data source's settings, and writes them out as one flat
 * little-endian block. The typed setters check their entry's type and end in
 * JobAttributeTableSetBytes, which checks the size and marks the entry present. The getters start
 * from that mark. JobAttributeTableFillIdentity gathers the identity, then runs
 * JobAttributeTableCollect and JobAttributeTableResolveOwner; it needs a data source set
 * beforehand, and the job id in entry 1 if the spooler's record is wanted. The accounting values
 * travel as a byte record with fixed offsets.
 */
#include "JobAttributeTable.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "DeviceModelMgr.h"
#include "FeatureState.h"
#include "JclText.h"
#include "JobOwnerHelper.h"
#include "KzText.h"
#include "LocalAddress.h"
#include "PrivateEscapes.h"
#include "win/security.h"
#include "win/winspool.h"

namespace Kzpf {

namespace {

// The size is in bytes and, for a text, counts the NUL: an entry of size 64 takes at most 63 bytes
// of text. The constructor allocates each buffer from it.
struct EntryShape {
  int type;
  int size;
};

// Types and sizes of entries 0 to 33; entry 0 is never defined.
constexpr std::array<EntryShape, kJobAttributeCount> kShapes = {{
    {0, 0},                                                    // 0
    {kJobAttrTypeLong, 4},                                     // 1 job id
    {kJobAttrTypeText, 261},                                   // 2 document name
    {kJobAttrTypeText, 257},                                   // 3 user name
    {kJobAttrTypeText, 257},                                   // 4 printer name
    {kJobAttrTypeText, 16},                                    // 5 host name
    {kJobAttrTypeText, 41},                                    // 6 address of this PC
    {kJobAttrTypeText, 261},                                   // 7 port name
    {kJobAttrTypeShort, 2},                                    // 8 pages per sheet
    {kJobAttrTypeShort, 2},                                    // 9
    {kJobAttrTypeText, 129},                                   // 10 document-monitor key
    {kJobAttrTypeText, 81},                                    // 11 destination
    {kJobAttrTypeText, 64},                                    // 12 owner name
    {kJobAttrTypeText, 64},                                    // 13 owner password
    {kJobAttrTypeText, 64},                                    // 14 owner text
    {kJobAttrTypeText, 64},                                    // 15 owner attribute text
    {kJobAttrTypeRecord, static_cast<int>(kAccountingRecordSize)},  // 16 accounting record
    {kJobAttrTypeText, 64},                                    // 17 job type
    {kJobAttrTypeText, 64},                                    // 18 secure user id
    {kJobAttrTypeText, 64},                                    // 19 secure passcode
    {kJobAttrTypeText, 64},                                    // 20
    {kJobAttrTypeText, 129},                                   // 21 mail address
    {kJobAttrTypeText, 25712},                                 // 22 fax destinations
    {kJobAttrTypeText, 32},                                    // 23
    {kJobAttrTypeText, 32},                                    // 24
    {kJobAttrTypeText, 81},                                    // 25 mailbox output bin
    {kJobAttrTypeShort, 2},                                    // 26 override mask
    {kJobAttrTypeText, 65},                                    // 27
    {kJobAttrTypeText, 65},                                    // 28
    {kJobAttrTypeText, 65},                                    // 29
    {kJobAttrTypeText, 65},                                    // 30
    {kJobAttrTypeText, 65},                                    // 31
    {kJobAttrTypeText, 261},                                   // 32
    {kJobAttrTypeText, 261},                                   // 33
}};

// Guards the lookups by entry number in kShapes, entries_ and data_: a negative number, 0 and 34
// or above are refused before any indexing.
bool Defined(int entry) { return entry > 0 && entry < kJobAttributeCount; }

// A setting as UTF-16; empty when it cannot be read.
std::u16string ReadWide(IDeviceModelMgr* source, const char* feature) {
  std::u16string value;
  // A null source, a failed read and a setting that is really empty look the same to the caller.
  if (source == nullptr || FAILED(source->GetValue(std::string(feature), value))) return {};
  return value;
}

// Follows the same rules as ReadWide; PagesPerSheet and the job type rely on the empty result to
// choose their default.
std::string ReadNarrow(IDeviceModelMgr* source, const char* feature) {
  std::string value;
  if (source == nullptr || FAILED(source->GetValue(std::string(feature), value))) return {};
  return value;
}

// The match is exact and case-sensitive, and an unreadable setting counts as not matching, so a
// switch that is missing is treated as off.
bool ReadsAs(IDeviceModelMgr* source, const char* feature, const char* option) {
  std::string value;
  return source != nullptr && SUCCEEDED(source->GetValue(std::string(feature), value)) && value == option;
}

void PutWideField(BYTE* record, const AccountingField& field, const std::u16string& text) {
  // Clearing comes before the length test, so a value that is left out empties the field instead
  // of leaving the previous text in it. It also supplies the terminator.
  std::memset(record + field.offset, 0, field.chars * 2);
  // A value that does not fit its field is left out, never cut.
  if (text.size() >= field.chars) return;
  // Writes the low byte first, whatever the alignment of the offset: u'A' (0x0041) becomes 41 00.
  // A field of 33 characters takes at most 32, which leaves room for the zero.
  for (size_t i = 0; i < text.size(); ++i) {
    record[field.offset + 2 * i] = static_cast<BYTE>(text[i] & 0xFF);
    record[field.offset + 2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
  }
}

// The printer's encoded form of a password setting, widened character by
// character; a field it does not fill is terminated.
void PutProtectedField(BYTE* record, const AccountingField& field, const std::string& password) {
  std::memset(record + field.offset, 0, field.chars * 2);
  if (password.empty()) return;
  const std::string encoded = EncodeKeyForPrinter(password);
  // Unlike PutWideField, this accepts a text that fills the field exactly: 17 encoded characters
  // fit a field of 17 and leave no terminator. ReadWideField copes, since it stops at the field's
  // end.
  if (encoded.empty() || encoded.size() > field.chars) return;
  // Only the low bytes are written; the high bytes are already zero from the memset above, which
  // makes each encoded byte one UTF-16 unit.
  for (size_t i = 0; i < encoded.size(); ++i) record[field.offset + 2 * i] = static_cast<BYTE>(encoded[i]);
}

// Stops at the first zero or after field.chars units, whichever comes first, so an unterminated
// field does not run into its neighbour.
std::u16string ReadWideField(const BYTE* record, const AccountingField& field) {
  std::u16string text;
  for (size_t i = 0; i < field.chars; ++i) {
    const char16_t c = static_cast<char16_t>(record[field.offset + 2 * i] | (record[field.offset + 2 * i + 1] << 8));
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

// The pages per sheet of a "MultipleUp" option.
uint16_t PagesPerSheet(const std::string& option) {
  static const std::pair<const char*, uint16_t> kPages[] = {{"None", 1}, {"2Up", 2},   {"4Up", 4},  {"6Up", 6},
                                                            {"8Up", 8},  {"9Up", 9},   {"16Up", 16}, {"32Up", 32}};
  for (const auto& [name, pages] : kPages) {
    if (option == name) return pages;
  }
  // An option not in the table, including the empty text of a failed read, counts as one page per
  // sheet.
  return 1;
}

// Treats the ideographic space U+3000 like an ordinary space. An empty name is blank too, because
// the loop finds nothing to reject.
bool IsBlankName(const std::u16string& name) {
  for (char16_t c : name) {
    if (c != u' ' && c != u'\x3000') return false;
  }
  return true;
}

// The document, user and machine of the spooler's record of the job.
void ReadJobRecord(JobAttributeTable* table, HANDLE printer, DWORD jobId) {
  if (jobId == 0) return;
  DWORD needed = 0;
  // The first call passes no buffer and serves only to learn the size; a size of 0 means there is
  // nothing to read.
  GetJobW(printer, jobId, 1, nullptr, 0, &needed);
  if (needed == 0) return;
  std::vector<BYTE> buffer(needed);
  if (!GetJobW(printer, jobId, 1, buffer.data(), needed, &needed)) return;
  // The strings of the record lie inside this buffer, so the pointers are good only as long as it
  // lives. The table keeps converted copies.
  const auto* job = reinterpret_cast<const JOB_INFO_1W*>(buffer.data());
  if (job->pDocument != nullptr) {
    std::u16string document = job->pDocument;
    GetDocNameWithoutAppName(table->DataSource(), &document);
    std::string ansi = WideToAnsi(document);
    // The limit counts ANSI bytes, not UTF-16 units. JobAttributeTableSetText refuses a text of
    // 261 bytes or more for this entry, so a longer document name is first cut to 260 rather than
    // lost.
    if (ansi.size() >= static_cast<size_t>(JobAttributeTable::SizeOf(kJobAttrDocumentName))) {
      CutAnsiText(&ansi, JobAttributeTable::SizeOf(kJobAttrDocumentName) - 1, GetACP());
    }
    JobAttributeTableSetText(table, kJobAttrDocumentName, ansi);
  }
  if (job->pUserName != nullptr) JobAttributeTableSetAnsiText(table, kJobAttrUserName, job->pUserName);
  if (job->pMachineName != nullptr) {
    std::u16string machine = job->pMachineName;
    // A machine name may come with a leading \\, which the entry is kept free of: \\PC01 is stored
    // as PC01. The rfind at position 0 is a starts-with test.
    if (machine.rfind(u"\\\\", 0) == 0) machine.erase(0, 2);
    JobAttributeTableSetAnsiText(table, kJobAttrComputerName, machine);
  }
}

// Rebuilds the settings set from the data source for the given account mode, and the prompt set
// only where a prompt applies, on top of the record the table already holds.
void FillAccountingRecord(JobAttributeTable* table, bool userMode) {
  IDeviceModelMgr* source = table->DataSource();
  std::array<BYTE, kAccountingRecordSize> record{};
  // Starting from the stored record keeps the flags and the prompt fields that this run does not
  // write.
  JobAttributeTableCopyAccountData(table, record.data());
  const char* suffix = userMode ? "_User" : "_Admin";
  // Builds names such as JobOwnerName_User. The returned string is a temporary that lives to the
  // end of the full expression, so its c_str() may be passed straight to a reader but must not be
  // kept.
  auto named = [suffix](const char* base) { return std::string(base) + suffix; };

  PutWideField(record.data(), kAccountSettingsSet[kAccountOwnerName], ReadWide(source, named("JobOwnerName").c_str()));
  PutWideField(record.data(), kAccountSettingsSet[kAccountId], ReadWide(source, named("AccountID").c_str()));
  PutWideField(record.data(), kAccountSettingsSet[kAccountBillingId], ReadWide(source, named("BillingID").c_str()));
  PutProtectedField(record.data(), kAccountSettingsSet[kAccountOwnerPassword],
                    WideToAnsi(ReadWide(source, named("JobOwnerNamePassword").c_str())));
  PutProtectedField(record.data(), kAccountSettingsSet[kAccountBillingPassword],
                    WideToAnsi(ReadWide(source, named("BillingIDPassword").c_str())));

  // Bits are only added below: a flag already in the record, such as kAccountFlagNoOverrides, is
  // kept, and a setting that is not on does not clear its bit.
  uint32_t flags = record[0] | (record[1] << 8) | (record[2] << 16) | (static_cast<uint32_t>(record[3]) << 24);
  if (ReadsAs(source, named("AccountPopup").c_str(), "On")) flags |= kAccountFlagPromptSet;
  if (ReadsAs(source, named("SpecifyJobOwnerName").c_str(), "EnterName")) flags |= kAccountFlagEnterName;
  for (int i = 0; i < 4; ++i) record[i] = static_cast<BYTE>(flags >> (8 * i));

  std::string specify;
  // When this setting can be read, its value alone decides: JobOwner, BillingID, or neither
  // prompt. When it cannot, the mere presence of a popup value decides, and the text read into the
  // probe is ignored.
  const bool specifyRead = source != nullptr && SUCCEEDED(source->GetValue(std::string("AccountSpecify"), specify));
  std::u16string probe;
  const bool ownerPopup =
      specifyRead ? specify == "JobOwner"
                  : source != nullptr && SUCCEEDED(source->GetValue(std::string("JobOwnerName_Popup"), probe));
  // The owner prompt takes precedence, so at most one group of prompt fields is written in a run.
  const bool billingPopup =
      !ownerPopup && (specifyRead ? specify == "BillingID"
                                  : source != nullptr && SUCCEEDED(source->GetValue(std::string("BillingID_Popup"), probe)));
  // The fields of the group not chosen keep what the starting copy held.
  if (ownerPopup) {
    PutWideField(record.data(), kAccountPromptSet[kAccountId], ReadWide(source, "AccountID_Popup"));
    PutProtectedField(record.data(), kAccountPromptSet[kAccountOwnerPassword],
                      WideToAnsi(ReadWide(source, "JobOwnerNamePassword_Popup")));
    PutWideField(record.data(), kAccountPromptSet[kAccountOwnerName], ReadWide(source, "JobOwnerName_Popup"));
  } else if (billingPopup) {
    PutWideField(record.data(), kAccountPromptSet[kAccountBillingId], ReadWide(source, "BillingID_Popup"));
    PutProtectedField(record.data(), kAccountPromptSet[kAccountBillingPassword],
                      WideToAnsi(ReadWide(source, "BillingIDPassword_Popup")));
  }
  JobAttributeTableSetBytes(table, kJobAttrAccounting, record.data(), record.size());
}

}  // namespace

// The caller must supply the full 536 bytes, as no length is passed to check: the last prompt
// field starts at 502 and spans 17 units, which ends at 536. A null pointer gives a record with
// zero flags and empty texts.
AccountingRecord DecodeAccountingRecord(const BYTE* bytes) {
  AccountingRecord record;
  if (bytes == nullptr) return record;
  // The top byte is widened to unsigned before the shift because kAccountFlagNoOverrides is bit
  // 31, which a signed int could not hold. The bytes 02 00 00 80 give 0x80000002.
  record.flags = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  for (size_t i = 0; i < 5; ++i) {
    record.settings[i] = ReadWideField(bytes, kAccountSettingsSet[i]);
    record.prompt[i] = ReadWideField(bytes, kAccountPromptSet[i]);
  }
  return record;
}

JobAttributeTable::JobAttributeTable() {
  // The buffers get their full size here and keep it. This must precede the reset, which stores
  // through JobAttributeTableSetBytes and would be refused by an empty buffer.
  for (int i = 0; i < kJobAttributeCount; ++i) data_[i].assign(static_cast<size_t>(kShapes[i].size), 0);
  JobAttributeTableReset(this);
}

int JobAttributeTable::TypeOf(int entry) { return Defined(entry) ? kShapes[entry].type : 0; }
int JobAttributeTable::SizeOf(int entry) { return Defined(entry) ? kShapes[entry].size : 0; }

bool JobAttributeTable::IsPresent(int entry) const { return Defined(entry) && entries_[entry].present; }

// The view points into the table's own buffer, so a later store or reset changes what it shows.
// For an absent entry it is empty and its data pointer is null.
std::string_view JobAttributeTable::Stored(int entry) const {
  if (!IsPresent(entry)) return {};
  return std::string_view(reinterpret_cast<const char*>(data_[entry].data()), entries_[entry].length);
}

// The data source pointer is left alone, so a reset table can be filled again from the same
// source.
void JobAttributeTableReset(JobAttributeTable* table) {
  if (table == nullptr) return;
  for (int i = 0; i < kJobAttributeCount; ++i) {
    table->entries_[i] = {};
    std::fill(table->data_[i].begin(), table->data_[i].end(), BYTE{0});
  }
  const std::array<BYTE, kAccountingRecordSize> zeros{};
  JobAttributeTableSetBytes(table, kJobAttrAccounting, zeros.data(), zeros.size());
  // The fallback names go in first; the system's names replace them only when the call succeeds
  // and the converted text fits, so the two entries are present either way.
  JobAttributeTableSetText(table, kJobAttrUserName, kUnknownUser);
  JobAttributeTableSetText(table, kJobAttrComputerName, kUnknownHost);
  WCHAR name[257] = {};
  // The size goes in as a count of characters including the terminator, not of bytes.
  DWORD size = 257;
  if (GetUserNameW(name, &size)) JobAttributeTableSetAnsiText(table, kJobAttrUserName, name);
  WCHAR host[16] = {};
  size = 16;
  if (GetComputerNameW(host, &size)) JobAttributeTableSetAnsiText(table, kJobAttrComputerName, host);
}

// The setters below end here. The checks come before any byte is changed, so a refused store
// leaves the entry with its old value and mark.
bool JobAttributeTableSetBytes(JobAttributeTable* table, int entry, const void* data, size_t length) {
  if (table == nullptr || data == nullptr || !Defined(entry)) return false;
  if (length > table->data_[entry].size()) return false;
  std::memcpy(table->data_[entry].data(), data, length);
  // Zeroing the rest keeps the tail of a longer earlier text from surviving behind a shorter one.
  // Numbers and records are not cleared, so storing fewer bytes than their size leaves the old
  // ones after them.
  if (kShapes[entry].type == kJobAttrTypeText) {
    std::fill(table->data_[entry].begin() + static_cast<std::ptrdiff_t>(length), table->data_[entry].end(), BYTE{0});
  }
  table->entries_[entry].present = true;
  table->entries_[entry].length = length;
  return true;
}

bool JobAttributeTableSetText(JobAttributeTable* table, int entry, std::string_view text) {
  if (JobAttributeTable::TypeOf(entry) != kJobAttrTypeText) return false;
  // The getters read a text up to its first NUL, so anything behind an embedded one would be
  // stored but never returned.
  if (text.find('\0') != std::string_view::npos) return false;
  // A string_view need not end in a NUL; the copy provides one, and the size + 1 below stores it
  // with the text.
  std::string stored(text);
  return JobAttributeTableSetBytes(table, entry, stored.c_str(), stored.size() + 1);
}

bool JobAttributeTableSetAnsiText(JobAttributeTable* table, int entry, const std::u16string& text) {
  if (JobAttributeTable::TypeOf(entry) != kJobAttrTypeText) return false;
  const std::string ansi = WideToAnsi(text);
  // The true result means the entry takes text, not that the text was stored. Characters that
  // convert to nothing leave the entry as it was, whereas an empty input is stored as an empty,
  // present text.
  if (ansi.empty() && !text.empty()) return true;  // nothing converted, nothing stored
  // The fit is measured after conversion, since one UTF-16 unit can take more than one ANSI byte.
  // A text that is too long is dropped and the old value stays.
  if (ansi.size() + 1 <= static_cast<size_t>(JobAttributeTable::SizeOf(entry))) {
    JobAttributeTableSetText(table, entry, ansi);
  }
  return true;
}

bool JobAttributeTableSetShort(JobAttributeTable* table, int entry, uint16_t value) {
  if (JobAttributeTable::TypeOf(entry) != kJobAttrTypeShort) return false;
  // The low byte goes first, in the order GetJobAttributeShort reads: 0x0102 is stored as 02 01.
  const BYTE bytes[2] = {static_cast<BYTE>(value & 0xFF), static_cast<BYTE>(value >> 8)};
  return JobAttributeTableSetBytes(table, entry, bytes, 2);
}

bool JobAttributeTableSetLong(JobAttributeTable* table, int entry, uint32_t value) {
  if (JobAttributeTable::TypeOf(entry) != kJobAttrTypeLong) return false;
  const BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
                         static_cast<BYTE>(value >> 24)};
  return JobAttributeTableSetBytes(table, entry, bytes, 4);
}

size_t JobAttributeBlockSize(const JobAttributeTable* table) {
  // The block has 16 bytes of header, then 12 bytes of index, type and length before each entry's
  // data. A freshly reset table with user Ann and host PC1 gives 16 + (12 + 4) + (12 + 4) + (12 +
  // 536) = 596.
  size_t size = 16;
  for (int entry = 0; entry < kJobAttributeCount; ++entry)
    if (const size_t length = GetJobAttributeLength(table, entry)) size += 12 + length;
  return size;
}

// The loop here must skip the same entries and use the same lengths as JobAttributeBlockSize,
// because the buffer is checked against that total once, before anything is written.
size_t SerializeJobAttributeBlock(const JobAttributeTable* table, BYTE* buffer, size_t bufferSize) {
  const size_t size = JobAttributeBlockSize(table);
  if (table == nullptr || buffer == nullptr || bufferSize < size) return 0;
  // Numbers are written byte by byte because texts are not padded: a text of odd length puts the
  // next entry's numbers at an odd offset.
  auto put = [buffer](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) buffer[at + i] = static_cast<BYTE>(value >> (8 * i));
  };
  // The magic's letters lie in memory as the block's reader compares them.
  std::memcpy(buffer, "KzJI", 4);
  put(4, 2);
  uint32_t count = 0;
  size_t at = 16;
  for (int entry = 0; entry < kJobAttributeCount; ++entry) {
    const size_t length = GetJobAttributeLength(table, entry);
    if (length == 0) continue;
    put(at, static_cast<uint32_t>(entry));
    put(at + 4, static_cast<uint32_t>(JobAttributeTable::TypeOf(entry)));
    put(at + 8, static_cast<uint32_t>(length));
    std::memcpy(buffer + at + 12, table->Stored(entry).data(), length);
    at += 12 + length;
    ++count;
  }
  // The count is known only after the loop, so its slot in the header is filled last. The size
  // that follows leaves out the 16 header bytes, 580 in an example block of 596.
  put(8, count);
  put(12, static_cast<uint32_t>(size - 16));
  return size;
}

// Zero means absent: an empty text that is present still has length 1 for its NUL. Numbers and
// records report their fixed size even if fewer bytes were stored, which the entry's buffer can
// always supply.
size_t GetJobAttributeLength(const JobAttributeTable* table, int entry) {
  if (table == nullptr || !table->IsPresent(entry)) return 0;
  if (JobAttributeTable::TypeOf(entry) == kJobAttrTypeText) return GetJobAttributeText(table, entry).size() + 1;
  return static_cast<size_t>(JobAttributeTable::SizeOf(entry));
}

std::string GetJobAttributeText(const JobAttributeTable* table, int entry) {
  if (table == nullptr || JobAttributeTable::TypeOf(entry) != kJobAttrTypeText || !table->IsPresent(entry)) return {};
  const std::string_view stored = table->Stored(entry);
  // Without a NUL in the stored bytes, find gives npos and substr returns them whole, as can
  // happen when a text entry was filled through JobAttributeTableSetBytes.
  return std::string(stored.substr(0, stored.find('\0')));
}

bool GetJobAttributeShort(const JobAttributeTable* table, int entry, uint16_t* value) {
  if (table == nullptr || value == nullptr || JobAttributeTable::TypeOf(entry) != kJobAttrTypeShort ||
      !table->IsPresent(entry))
    return false;
  const std::string_view stored = table->Stored(entry);
  // JobAttributeTableSetBytes accepts fewer bytes than the entry's size, so presence alone does
  // not prove that both are there. The output is untouched on failure.
  if (stored.size() < 2) return false;
  *value = static_cast<uint16_t>(static_cast<BYTE>(stored[0]) | (static_cast<BYTE>(stored[1]) << 8));
  return true;
}

bool GetJobAttributeLong(const JobAttributeTable* table, int entry, uint32_t* value) {
  if (table == nullptr || value == nullptr || JobAttributeTable::TypeOf(entry) != kJobAttrTypeLong ||
      !table->IsPresent(entry))
    return false;
  const std::string_view stored = table->Stored(entry);
  if (stored.size() < 4) return false;
  uint32_t v = 0;
  // Runs from the most significant byte down, undoing the stored order: 2A 01 00 00 gives 0x12A,
  // that is 298.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<BYTE>(stored[static_cast<size_t>(i)]);
  *value = v;
  return true;
}

bool GetJobAttributeWideText(const JobAttributeTable* table, int entry, WCHAR* buffer, size_t bufferBytes) {
  if (table == nullptr || buffer == nullptr || JobAttributeTable::TypeOf(entry) != kJobAttrTypeText ||
      !table->IsPresent(entry))
    return false;
  const size_t length = GetJobAttributeLength(table, entry);
  // Asks for two bytes for each stored ANSI byte, NUL included, so "Bob" needs 8. A double-byte
  // text can therefore be refused although its wide form would have fitted.
  if (bufferBytes < 2 * length) return false;
  const std::u16string wide = AnsiToWide(GetJobAttributeText(table, entry));
  // Checks the actual converted length as well, before anything is copied, so the buffer receives
  // the whole text with its terminator or nothing.
  if (wide.size() + 1 > bufferBytes / 2) return false;
  std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(WCHAR));
  return true;
}

bool GetJobAttributeAccountText(const JobAttributeTable* table, int entry, WCHAR* buffer, size_t bufferBytes) {
  if (table == nullptr || entry < kJobAttrOverrideJoau || entry > 33) return false;
  uint16_t mask = 0;
  if (!GetJobAttributeShort(table, kJobAttrOverrideMask, &mask) || mask == 0) return false;
  // Bit 0 stands for entry 27, so entry 29 is tested with 1 << 2, or 0x4.
  if ((mask & (1u << (entry - kJobAttrOverrideJoau))) == 0) return false;
  // The accounting flag blocks entries 27 to 31 only; 32 and 33 depend on the mask alone.
  if (entry <= 31 && (GetJobAccountingRecord(table).flags & kAccountFlagNoOverrides) != 0) return false;
  // The result of the copy is deliberately not returned, so a caller should put a usable value in
  // the buffer before the call.
  GetJobAttributeWideText(table, entry, buffer, bufferBytes);
  return true;
}

bool JobAttributeTableSetOwnerInfo(JobAttributeTable* table, const BYTE* info) {
  if (table == nullptr || info == nullptr) return false;
  struct Field {
    uint32_t offset, size;
  };
  // In the order of the set flags and of the entries 27 to 33.
  static constexpr Field kFields[] = {{kJobOwnerOffset, 65},  {kJobOwnerPasswordOffset, 65}, {kBillingIdOffset, 65},
                                      {kBillingPasswordOffset, 65}, {kAccountIdOffset, 65}, {kLoginNameOffset, 261},
                                      {kDocNameOffset, 262}};
  // Seven flags for seven fields; higher bits are masked off, so a record with only those set
  // changes nothing.
  const uint16_t flags = static_cast<uint16_t>((info[0] | (info[1] << 8)) & 0x7F);
  if (flags == 0) return true;
  // The mask is built afresh and replaces the earlier one. A text stored by a previous call stays
  // in its entry, but without its bit GetJobAttributeAccountText does not return it.
  uint16_t stored = 0;
  for (int i = 0; i < 7; ++i) {
    if ((flags & (1u << i)) == 0) continue;
    const int entry = kJobAttrOverrideJoau + i;
    const char* text = reinterpret_cast<const char*>(info + kFields[i].offset);
    size_t length = 0;
    // The scan is bounded by the smaller of field and entry, less the NUL, so an unterminated
    // field is not read past its end. For the last one, 262 against 261 gives 260 bytes.
    const size_t room = std::min<size_t>(kFields[i].size, static_cast<size_t>(JobAttributeTable::SizeOf(entry))) - 1;
    while (length < room && text[length] != 0) ++length;
    // A bit is set only when its text was stored, so the mask does not enable an entry that was
    // refused.
    if (JobAttributeTableSetText(table, entry, std::string_view(text, length))) stored |= static_cast<uint16_t>(1u << i);
  }
  return JobAttributeTableSetShort(table, kJobAttrOverrideMask, stored);
}

// A null table has length 0 and so gives zeros and true; the table is dereferenced only when there
// is something to copy.
bool JobAttributeTableCopyAccountData(const JobAttributeTable* table, BYTE* buffer) {
  if (buffer == nullptr) return false;
  const size_t length = GetJobAttributeLength(table, kJobAttrAccounting);
  if (length > kAccountingRecordSize) return false;
  std::memset(buffer, 0, kAccountingRecordSize);
  if (length > 0) std::memcpy(buffer, table->Stored(kJobAttrAccounting).data(), length);
  return true;
}

AccountingRecord GetJobAccountingRecord(const JobAttributeTable* table) {
  std::array<BYTE, kAccountingRecordSize> bytes{};
  if (table == nullptr || !JobAttributeTableCopyAccountData(table, bytes.data())) return {};
  return DecodeAccountingRecord(bytes.data());
}

bool JobAttributeTableFillIdentity(JobAttributeTable* table, HANDLE printer) {
  if (table == nullptr || printer == nullptr || table->DataSource() == nullptr) return false;
  IDeviceModelMgr* source = table->DataSource();
  uint32_t jobId = 0;
  // Without a stored job id this stays 0, and ReadJobRecord then leaves the table alone.
  GetJobAttributeLong(table, kJobAttrJobId, &jobId);

  DWORD needed = 0;
  GetPrinterW(printer, 5, nullptr, 0, &needed);
  if (needed == 0) return false;
  std::vector<BYTE> info(needed);
  if (!GetPrinterW(printer, 5, info.data(), needed, &needed)) return false;
  const auto* printerInfo = reinterpret_cast<const PRINTER_INFO_5W*>(info.data());
  if (printerInfo->pPortName != nullptr) JobAttributeTableSetAnsiText(table, kJobAttrPortName, printerInfo->pPortName);
  if (printerInfo->pPrinterName != nullptr) {
    JobAttributeTableSetAnsiText(table, kJobAttrPrinterName, printerInfo->pPrinterName);
  }
  // Must run before the user and computer names below: those are stored over the spooler's values
  // in entries 3 and 5, which remain only if the later text is not stored.
  ReadJobRecord(table, printer, jobId);
  if (jobId != 0) JobAttributeTableSetLong(table, kJobAttrJobId, jobId);

  std::u16string user;
  // Under the SYSTEM account the process user does not tell who is printing, so the Winlogon
  // default user is tried instead. The comparison ignores case.
  if (!GetCurrentUserName(&user) || CompareStringOrdinal(user.c_str(), -1, u"SYSTEM", -1, TRUE) == CSTR_EQUAL) {
    if (!GetWinlogonDefaultUserName(&user)) user = AnsiToWide(kUnknownUser);
  }
  if (user.empty() || IsBlankName(user)) user = AnsiToWide(kUnknownUser);
  JobAttributeTableSetAnsiText(table, kJobAttrUserName, user);

  WCHAR host[16] = {};
  DWORD size = 16;
  JobAttributeTableSetAnsiText(table, kJobAttrComputerName, GetComputerNameW(host, &size) ? host : u"UnknownHost");

  if (ReadsAs(source, "TrustMarking", "On")) {
    std::string address;
    WORD code = 0;
    if (GetLocalIPv4Address(&address, &code) || GetLocalHostAddress(&address, &code)) {
      // The entry holds 41 bytes, so the address is limited to 40 characters; a longer one would
      // be refused outright.
      JobAttributeTableSetText(table, kJobAttrTrustMarkId, address.substr(0, 40));
    }
  }
  JobAttributeTableSetShort(table, kJobAttrPagesPerSheet, PagesPerSheet(ReadNarrow(source, "MultipleUp")));

  JobAttributeTableCollect(table, 1);
  // The result is not passed on, because a job without an owner helper still has a complete
  // identity.
  JobAttributeTableResolveOwner(table);
  return true;
}

// The mode argument has no effect; the account mode comes from the settings. With no data source
// the reads come back empty, which selects the _Admin names and stores empty texts.
void JobAttributeTableCollect(JobAttributeTable* table, int /*mode*/) {
  if (table == nullptr) return;
  IDeviceModelMgr* source = table->DataSource();
  const bool userMode = ReadsAs(source, "AccountMode", "User");
  FillAccountingRecord(table, userMode);
  const char* suffix = userMode ? "_User" : "_Admin";
  JobAttributeTableSetAnsiText(table, kJobAttrOwnerName,
                               ReadWide(source, (std::string("JobOwnerName") + suffix).c_str()));
  JobAttributeTableSetAnsiText(table, kJobAttrOwnerPassword,
                               ReadWide(source, (std::string("JobOwnerNamePassword") + suffix).c_str()));
  // A job type set beforehand takes precedence over the setting; NormalPrint is used when neither
  // gives one.
  if (GetJobAttributeText(table, kJobAttrJobType).empty()) {
    std::string jobType = ReadNarrow(source, "JobType");
    JobAttributeTableSetText(table, kJobAttrJobType, jobType.empty() ? kNormalPrint : jobType);
  }
  JobAttributeTableSetAnsiText(table, kJobAttrSecureUserId, ReadWide(source, "SecurePrintUserID"));
  JobAttributeTableSetAnsiText(table, kJobAttrSecurePasscode, ReadWide(source, "SecurePrintPasscode"));
  // With the switch off, the entry keeps whatever it already held.
  if (ReadsAs(source, "MailNotify", "On")) {
    JobAttributeTableSetAnsiText(table, kJobAttrMailAddress, ReadWide(source, "EMailAddress"));
  }
}

bool JobAttributeTableResolveOwner(JobAttributeTable* table) {
  if (table == nullptr || table->DataSource() == nullptr) return false;
  JobOwnerHelperBinding binding;
  binding.manager = table->DataSource();
  // A helper that produces nothing leaves the entries as they were: the
  // owner the settings already gave stays.
  char text[256] = {};
  // The helper is told the entry's size of 64, not the buffer's 256. The bounded strnlen covers a
  // result without a NUL, and JobAttributeTableSetText refuses one of 64 bytes or more.
  if (GetJobOwnerFromHelper(binding, text, static_cast<uint16_t>(kShapes[kJobAttrOwnerText].size)))
    JobAttributeTableSetText(table, kJobAttrOwnerText, std::string_view(text, strnlen(text, sizeof text)));
  bool result = false;
  if (LoadJobOwnerHelper(binding) && binding.hostAddress != nullptr) {
    char address[256] = {};
    uint16_t size = static_cast<uint16_t>(kShapes[kJobAttrOwnerAttribute].size);
    uint16_t spare = 0;
    result = binding.hostAddress(address, &size, &spare) != 0;
    if (result)
      JobAttributeTableSetText(table, kJobAttrOwnerAttribute, std::string_view(address, strnlen(address, sizeof address)));
  }
  // Read before the helper is freed, since the answer depends on whether its library had been
  // loaded.
  const bool loaded = binding.library != nullptr;
  FreeJobOwnerHelper(binding);
  return loaded || result;
}

}  // namespace Kzpf
