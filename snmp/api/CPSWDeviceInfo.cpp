/*
 * Reads a printer's tables over SNMP and keeps them as records that callers fetch by index.
 * initialise binds the object to a printer, and read_endpoint turns that binding into the endpoint
 * of each request. Most count methods hand walk_table a column list and a small function that
 * fills one record from one row; count_jobs has its own loop because each job needs further
 * lookups. Those lookups depend on a character set that char_set reads and keeps. cancel_job is
 * the one method that writes to the printer, with the write community. The firmware-update variant
 * replaces the device entry and adds the serial number.
 */
#include "PSWApi.h"
#include "CPSWDeviceInfo.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "PSWText.h"
#include "PmcResult.h"

namespace {


// Column sets of the table reads; each walk starts at the first column.
const std::vector<const char*> kStorageColumns = {"1.3.6.1.2.1.25.2.3.1.2", "1.3.6.1.2.1.25.2.3.1.4",
                                                  "1.3.6.1.2.1.25.2.3.1.5", "1.3.6.1.2.1.25.2.3.1.3"};
// The fill functions address cells by position in these lists, so a list and its function have to
// be changed together. Here 0 is the type, 1 the status and 2 the description.
const std::vector<const char*> kDeviceColumns = {"1.3.6.1.2.1.25.3.2.1.2", "1.3.6.1.2.1.25.3.2.1.5",
                                                 "1.3.6.1.2.1.25.3.2.1.3"};
const std::vector<const char*> kPrinterColumns = {"1.3.6.1.2.1.25.3.5.1.1", "1.3.6.1.2.1.25.3.5.1.2"};
const std::vector<const char*> kInputColumns = {
    "1.3.6.1.2.1.43.8.2.1.2",  "1.3.6.1.2.1.43.8.2.1.3",  "1.3.6.1.2.1.43.8.2.1.4",  "1.3.6.1.2.1.43.8.2.1.5",
    "1.3.6.1.2.1.43.8.2.1.6",  "1.3.6.1.2.1.43.8.2.1.7",  "1.3.6.1.2.1.43.8.2.1.8",  "1.3.6.1.2.1.43.8.2.1.9",
    "1.3.6.1.2.1.43.8.2.1.10", "1.3.6.1.2.1.43.8.2.1.11", "1.3.6.1.2.1.43.8.2.1.12", "1.3.6.1.2.1.43.8.2.1.13",
    "1.3.6.1.2.1.43.8.2.1.18", "1.3.6.1.2.1.43.8.2.1.21", "1.3.6.1.2.1.43.8.2.1.22"};
const std::vector<const char*> kOutputColumns = {"1.3.6.1.2.1.43.9.2.1.2", "1.3.6.1.2.1.43.9.2.1.6",
                                                 "1.3.6.1.2.1.43.9.2.1.7", "1.3.6.1.2.1.43.9.2.1.12"};
const std::vector<const char*> kTonerColumns = {"1.3.6.1.2.1.43.11.1.1.5", "1.3.6.1.2.1.43.11.1.1.7",
                                                "1.3.6.1.2.1.43.11.1.1.8", "1.3.6.1.2.1.43.11.1.1.9",
                                                "1.3.6.1.2.1.43.11.1.1.6"};
const std::vector<const char*> kAlertColumns = {"1.3.6.1.2.1.43.18.1.1.2", "1.3.6.1.2.1.43.18.1.1.4",
                                                "1.3.6.1.2.1.43.18.1.1.5", "1.3.6.1.2.1.43.18.1.1.6",
                                                "1.3.6.1.2.1.43.18.1.1.7", "1.3.6.1.2.1.43.18.1.1.8"};

#define PSW_JOB "1.3.6.1.4.1.32473.1.8.59."
// Cells 5, 6 and 7 hold numbers that count_jobs looks up as texts, and the index of cell 7 also
// carries the job's indexText. Moving a column means changing those positions too.
const std::vector<const char*> kJobColumns = {
    PSW_JOB "6.1.1.4",  PSW_JOB "6.1.1.9", PSW_JOB "6.1.1.10", PSW_JOB "16.1.1.5", PSW_JOB "16.1.1.6",
    PSW_JOB "6.1.1.5",  PSW_JOB "6.1.1.6", PSW_JOB "10.1.1.7", PSW_JOB "6.1.1.3",  PSW_JOB "10.1.1.10",
    PSW_JOB "16.1.1.4", PSW_JOB "16.1.1.7"};
#undef PSW_JOB

constexpr const char* kJobStrings = "1.3.6.1.4.1.32473.1.8.51.5.1.1.4";
constexpr const char* kCancelJob = "1.3.6.1.4.1.32473.1.8.76.3.2.1.1";
constexpr int kCancelValue = 1414;
constexpr int kJobState17 = 17;
constexpr int kSupplyToner = 3;


// The bound comes from the array type itself, so a field can change its size without a change
// here.
template <size_t N>
void copy_text(char (&field)[N], const PSWRow& row, size_t i) {
  const std::string& text = psw_cell(row, i).text;
  psw_copy_bytes(field, N, text.data(), text.size());
}

// n when `value` is prefix.n and n lies in one of the ranges, else 0.
// Walks one table into `out`, one record per row; `fill` returns false for a
// row that is not wanted. The count is what was kept.
template <class Record, class Fill>
long walk_table(const PSWEndpoint& endpoint, const std::vector<const char*>& columns, std::vector<Record>& out,
                int32_t* count, Fill fill) {
  // The old records go before the request is sent. If the walk fails, the rows it delivered are
  // still turned into records and counted, so the count is set on failure too.
  out.clear();
  std::vector<PSWRow> rows;
  long result = psw_walk(endpoint, columns, &rows);
  for (const PSWRow& row : rows) {
    Record record = {};
    if (fill(row, record)) out.push_back(record);
  }
  *count = static_cast<int32_t>(out.size());
  return result;
}

// With prefix 1.3.6.1.2.1.25.2.1 and range 1 to 8, the value 1.3.6.1.2.1.25.2.1.4 gives 4. One
// ending in .9 gives 0 for being out of range, and one ending in .4.1 gives 0 for having two
// numbers after the prefix.
int code_below(const PSWCell& value, const char* prefix, std::initializer_list<std::pair<unsigned, unsigned>> ranges) {
  std::vector<unsigned> suffix;
  if (value.type != 6 || !psw_oid_suffix(value.text, prefix, &suffix) || suffix.size() != 1) return 0;
  for (const auto& [low, high] : ranges)
    if (suffix[0] >= low && suffix[0] <= high) return static_cast<int>(suffix[0]);
  return 0;
}

// An SNMP DateAndTime (its first 11 octets; missing ones count as zero).
PSWJobTime job_time(const PSWCell& value) {
  // Zeroed first, so a short or empty value gives zeros instead of reading past its end.
  unsigned char octets[11] = {};
  size_t n = value.text.size() < sizeof octets ? value.text.size() : sizeof octets;
  std::memcpy(octets, value.text.data(), n);
  PSWJobTime time;
  // The year comes high byte first: octets 7 and 208 give 7 * 256 + 208 = 2000. Tenths of a second
  // and the UTC offset, octets 7 to 10 of the array, are not passed on.
  time.year = static_cast<uint16_t>((octets[0] << 8) | octets[1]);
  time.month = static_cast<int16_t>(static_cast<signed char>(octets[2]));
  time.day = static_cast<int16_t>(static_cast<signed char>(octets[3]));
  time.hour = static_cast<int16_t>(static_cast<signed char>(octets[4]));
  time.minutes = static_cast<int16_t>(static_cast<signed char>(octets[5]));
  time.seconds = static_cast<int16_t>(static_cast<signed char>(octets[6]));
  return time;
}

// The sub-identifiers of a row variable after its column; a variable that
// does not belong to its column, or has no row number, is no usable answer.
long row_suffix(const PSWCell& value, const char* column, std::vector<unsigned>* suffix) {
  // An empty suffix is refused as well, because callers read suffix[0] without a further check.
  if (!psw_oid_suffix(value.oid, column, suffix) || suffix->empty()) return PMC_E_NOVARBIND;
  return 0;
}

}  // namespace

// The write community starts with a default text, while the read community counts as not given
// until set_read_community is called.
CPSWDeviceInfo::CPSWDeviceInfo() {
  std::memset(address_, 0, sizeof address_);
  std::memset(read_community_, 0, sizeof read_community_);
  std::memset(write_community_, 0, sizeof write_community_);
  std::strcpy(write_community_, "private");
}

// Both communities work like passwords, so they are overwritten before the memory is given back.
CPSWDeviceInfo::~CPSWDeviceInfo() {
  psw_wipe(read_community_, sizeof read_community_);
  psw_wipe(write_community_, sizeof write_community_);
}

// Everything that can be refused is checked before the object is changed, so a failed call leaves
// the earlier binding in force. The port follows from the protocol, and an unknown protocol is an
// error.
long CPSWDeviceInfo::initialise(IPmcNetworkAddress::EProtocol kind, const char* address, IPSWPluginUSM* user,
                                int timeout_ms, int retries, int max_size) {
  if (address == nullptr || user == nullptr || !psw_fits(address, sizeof address_)) return PSW_E_INVALIDARG;
  switch (kind) {
    case IPmcNetworkAddress::PROTOCOL_UDP_IPV4:
    case IPmcNetworkAddress::PROTOCOL_UDP_IPV6: port_ = 161; break;
    case IPmcNetworkAddress::PROTOCOL_IPX: port_ = 36879; break;
    default: return PSW_E_INVALIDARG;
  }
  std::memset(address_, 0, sizeof address_);
  psw_copy_text(address_, address, sizeof address_);
  protocol_ = kind;
  timeout_ = timeout_ms;
  retries_ = retries;
  max_size_ = max_size;
  usm_.take(*user);
  return 0;
}

// The flag makes read_endpoint pass this text on, even an empty one; before the first call it
// passes null.
void CPSWDeviceInfo::set_read_community(const char* community) {
  std::memset(read_community_, 0, sizeof read_community_);
  psw_copy_text(read_community_, community, sizeof read_community_);
  read_community_set_ = true;
}

void CPSWDeviceInfo::set_write_community(const char* community) {
  std::memset(write_community_, 0, sizeof write_community_);
  psw_copy_text(write_community_, community, sizeof write_community_);
}

// Returned by value, so a caller may change its copy, as cancel_job does with the community,
// without touching later reads.
PSWEndpoint CPSWDeviceInfo::read_endpoint() const {
  PSWEndpoint ep;
  ep.kind = protocol_;
  ep.address = address_;
  ep.port = port_;
  psw_set_user(ep, usm_);
  ep.timeout_ms = timeout_;
  ep.retries = retries_;
  ep.max_size = max_size_;
  ep.community = read_community_set_ ? read_community_ : nullptr;
  return ep;
}

// ---- tables -----------------------------------------------------------------------

long CPSWDeviceInfo::count_storage(int32_t* count) {
  return walk_table(read_endpoint(), kStorageColumns, storage_, count, [](const PSWRow& row, PSWStorageInfo& record) {
    record.type = code_below(psw_cell(row, 0), "1.3.6.1.2.1.25.2.1", {{1, 8}});
    record.allocationUnit = psw_int_at(row, 1);
    record.size = psw_int_at(row, 2);
    copy_text(record.description, row, 3);
    return true;
  });
}

long CPSWDeviceInfo::count_devices(int32_t* count) {
  return walk_table(read_endpoint(), kDeviceColumns, devices_, count, [](const PSWRow& row, PSWDeviceInfo& record) {
    // The standard device types are tried first and the vendor's own, numbered from 101, second.
    // The ranges do not overlap, so the code alone tells which list it came from; 0 means neither.
    record.type = code_below(psw_cell(row, 0), "1.3.6.1.2.1.25.3.1", {{1, 6}, {10, 21}});
    if (record.type == 0)
      record.type = code_below(psw_cell(row, 0), "1.3.6.1.4.1.32473.1.8.52.2", {{101, 109}, {151, 154}, {201, 207}});
    record.status = psw_int_at(row, 1);
    copy_text(record.description, row, 2);
    return true;
  });
}

// Serves from the records of the last count_devices, which therefore has to run first. The
// firmware-update variant does its own reading instead.
long CPSWDeviceInfo::copy_device_entry(int index, PSWDeviceInfo* record) { return copy(devices_, index, record); }

// Declared and chosen dimensions are kept apart, and values stay in the units the printer reports,
// so dimensionUnit and capacityUnit are needed to make sense of them.
long CPSWDeviceInfo::count_input_trays(int32_t* count) {
  return walk_table(read_endpoint(), kInputColumns, inputs_, count, [](const PSWRow& row, PSWInputTrayInfo& record) {
    record.type = psw_int_at(row, 0);
    record.dimensionUnit = psw_int_at(row, 1);
    record.feedDimensionDeclared = psw_int_at(row, 2);
    record.crossFeedDimensionDeclared = psw_int_at(row, 3);
    record.feedDimensionChosen = psw_int_at(row, 4);
    record.crossFeedDimensionChosen = psw_int_at(row, 5);
    record.capacityUnit = psw_int_at(row, 6);
    record.maxCapacity = psw_int_at(row, 7);
    record.currentLevel = psw_int_at(row, 8);
    record.status = psw_int_at(row, 9);
    copy_text(record.mediaName, row, 10);
    copy_text(record.name, row, 11);
    copy_text(record.description, row, 12);
    copy_text(record.mediaType, row, 13);
    copy_text(record.mediaColor, row, 14);
    return true;
  });
}

long CPSWDeviceInfo::count_output_trays(int32_t* count) {
  return walk_table(read_endpoint(), kOutputColumns, outputs_, count, [](const PSWRow& row, PSWOutputTrayInfo& record) {
    record.type = psw_int_at(row, 0);
    record.status = psw_int_at(row, 1);
    copy_text(record.name, row, 2);
    copy_text(record.description, row, 3);
    return true;
  });
}

long CPSWDeviceInfo::count_toners(int32_t* count) {
  return walk_table(read_endpoint(), kTonerColumns, toners_, count, [](const PSWRow& row, PSWTonerInfo& record) {
    // The supplies table also lists things such as waste containers; only rows of the toner type
    // are kept. The index of a record is therefore its place among the toners and not its row in
    // the printer's table.
    if (psw_int_at(row, 0) != kSupplyToner) return false;
    record.supplyUnit = psw_int_at(row, 1);
    record.maxCapacity = psw_int_at(row, 2);
    record.level = psw_int_at(row, 3);
    copy_text(record.description, row, 4);
    return true;
  });
}

long CPSWDeviceInfo::count_alerts(int32_t* count) {
  return walk_table(read_endpoint(), kAlertColumns, alerts_, count, [](const PSWRow& row, PSWAlertInfo& record) {
    record.severity = psw_int_at(row, 0);
    record.group = psw_int_at(row, 1);
    record.groupIndex = psw_int_at(row, 2);
    record.location = psw_int_at(row, 3);
    record.code = psw_int_at(row, 4);
    copy_text(record.description, row, 5);
    return true;
  });
}

// Sets the record even when the walk fails or brings no row; status and error bits are then zero
// unless a row was delivered.
long CPSWDeviceInfo::printer_entry(PSWPrinterInfo* record) {
  printer_status_ = 0;
  std::memset(printer_error_, 0, sizeof printer_error_);
  std::vector<PSWRow> rows;
  long result = psw_walk(read_endpoint(), kPrinterColumns, &rows);
  for (const PSWRow& row : rows) {  // the last row wins
    printer_status_ = psw_int_at(row, 0);
    // Cleared again for each row, since the bit string may be shorter than four bytes and the rest
    // would otherwise keep bits of the row before.
    std::memset(printer_error_, 0, sizeof printer_error_);
    const std::string& bits = psw_cell(row, 1).text;
    std::memcpy(printer_error_, bits.data(), bits.size() < 4 ? bits.size() : 4);
  }
  record->status = printer_status_;
  std::memcpy(record->errorState, printer_error_, sizeof printer_error_);
  return result;
}

// ---- character sets and jobs ---------------------------------------------------------

long CPSWDeviceInfo::char_set(int kind, int32_t* value) {
  // Kind 0 asks through the standard printer MIB, kind 1 through the vendor's tables. Both go in
  // two steps: the walk finds which localization entry is in use, and a second read fetches that
  // entry's character set.
  if (kind != 0 && kind != 1) return PSW_E_INVALIDARG;
  const char* walked = kind == 0 ? "1.3.6.1.2.1.43.5.1.1.2" : "1.3.6.1.4.1.32473.1.8.51.3.1.1.1";
  const char* table = kind == 0 ? "1.3.6.1.2.1.43.7.1.1.4" : "1.3.6.1.4.1.32473.1.8.51.4.1.1.7";
  PSWEndpoint ep = read_endpoint();
  std::vector<PSWRow> rows;
  long result = psw_walk(ep, {walked}, &rows);
  if (result != 0) return result;
  int found = 0;
  for (const PSWRow& row : rows) {
    std::vector<unsigned> suffix;
    result = row_suffix(psw_cell(row, 0), walked, &suffix);
    if (result != 0) return result;
    char oid[128];
    // Row 1 with the value 2 leads to table.1.2, that is, entry 2 of device 1.
    std::snprintf(oid, sizeof oid, "%s.%ld.%ld", table, static_cast<long>(suffix[0]),
                  static_cast<long>(psw_int_at(row, 0)));
    result = psw_read_int(ep, oid, false, &found);
    if (result != 0) return result;
  }
  // Kept by kind for count_jobs, which reads slot 1. With several rows the last one is kept; with
  // none the value is 0.
  char_set_[kind] = found;
  *value = found;
  return 0;
}

// Kind 0 keeps all jobs, kind 1 those not in state 17 and kind 2 only those in state 17. Each row
// needs three more requests for its texts, so the time taken grows with the length of the job
// table, whatever the kind.
long CPSWDeviceInfo::count_jobs(int kind, int32_t* count) {
  if (kind < 0 || kind > 2) return PSW_E_INVALIDARG;
  // 0 stands for not read yet. The character set is the last part of each string table index
  // below, so no text can be fetched without it. A failure returns before the old job list is
  // cleared.
  if (char_set_[1] == 0) {
    int32_t unused = 0;
    long result = char_set(1, &unused);
    if (result != 0) return result;
  }
  jobs_.clear();
  PSWEndpoint ep = read_endpoint();
  std::vector<PSWRow> rows;
  long result = psw_walk(ep, kJobColumns, &rows);
  for (const PSWRow& row : rows) {
    PSWJobInfo job = {};
    job.jobType = code_below(psw_cell(row, 0), "1.3.6.1.4.1.32473.1.8.58.2", {{1, 12}});
    job.state = psw_int_at(row, 1);
    job.value10 = psw_int_at(row, 2);
    job.value16_5 = psw_uint_at(row, 3);
    job.value16_6 = psw_uint_at(row, 4);

    // Three texts are looked up in the printer's string table by row and value.
    char* texts[3] = {job.text6_5, job.text6_6, job.text10_7};
    long failure = 0;
    for (size_t i = 0; i < 3 && failure == 0; ++i) {
      std::vector<unsigned> suffix;
      failure = row_suffix(psw_cell(row, 5 + i), kJobColumns[5 + i], &suffix);
      if (failure != 0) break;
      char oid[160];
      // Row, text number and character set make up the index: row 1, text 7 and character set 3
      // give kJobStrings.1.7.3.
      std::snprintf(oid, sizeof oid, "%s.%ld.%ld.%ld", kJobStrings, static_cast<long>(suffix[0]),
                    static_cast<long>(psw_int_at(row, 5 + i)), static_cast<long>(char_set_[1]));
      // The size of text6_5 bounds all three copies, so the other two fields must not be made
      // smaller than that one.
      failure = psw_read_text(ep, oid, false, texts[i], sizeof job.text6_5);
    }
    // The index of the 10.1.1.7 variable carries, after two sub-identifiers,
    // eight bytes of text.
    if (failure == 0) {
      std::vector<unsigned> suffix;
      failure = row_suffix(psw_cell(row, 7), kJobColumns[7], &suffix);
      // Ten numbers are needed at least. A suffix of 1.5.80.83.87.45.48.48.48.49 skips 1 and 5 and
      // gives the text PSW-0001.
      if (failure == 0 && suffix.size() < 2 + 8) failure = PMC_E_BADINDEX;
      for (size_t i = 2; failure == 0 && i < 2 + 8; ++i) {
        // A sub-identifier can be far larger than a byte; cutting it down would yield a wrong
        // text, so the row is refused.
        if (suffix[i] > 255) failure = PMC_E_BADINDEX;
        else job.indexText[i - 2] = static_cast<char>(suffix[i]);
      }
    }
    // The first job that cannot be completed ends the list, and its error replaces the result of
    // the walk. The count below still covers the jobs kept before it.
    if (failure != 0) {
      result = failure;  // rows kept so far stay
      break;
    }
    copy_text(job.name, row, 8);
    job.time10_10 = job_time(psw_cell(row, 9));
    job.time16_4 = job_time(psw_cell(row, 10));
    job.time16_7 = job_time(psw_cell(row, 11));
    // Decided after the lookups, so a failure in a job that the filter would drop ends the list as
    // well.
    bool keep = kind == 0 || (kind == 1 && job.state != kJobState17) || (kind == 2 && job.state == kJobState17);
    if (keep) jobs_.push_back(job);
  }
  *count = static_cast<int32_t>(jobs_.size());
  return result;
}

// Builds the index from the job text and sets one integer there: "AB" becomes 101.2.65.66. An
// empty text gives 101.0.
long CPSWDeviceInfo::cancel_job(const char* job) {
  if (job == nullptr) return PSW_E_INVALIDARG;
  // The job text as a table index with its length first: 101.n.b1...bn.
  size_t length = std::strlen(job);
  if (length > 255) return PSW_E_INVALIDARG;  // no such job can be named in an index
  std::string instance = "101." + std::to_string(length);
  // The cast keeps bytes above 127 positive: 0xE9 has to become 233, since an index cannot hold a
  // negative number.
  for (size_t i = 0; i < length; ++i) instance += "." + std::to_string(static_cast<unsigned char>(job[i]));
  PSWEndpoint ep = read_endpoint();
  // Replaces the read community in this local endpoint only.
  ep.community = write_community_;
  return psw_set_int(ep, kCancelJob, instance.c_str(), kCancelValue);
}

// ---- the firmware-update variant -------------------------------------------------------

CFWUPDeviceInfo::CFWUPDeviceInfo() { std::memset(serial_, 0, sizeof serial_); }
CFWUPDeviceInfo::~CFWUPDeviceInfo() = default;

// Walks the system description on each call, so no count_devices is needed before it. Type and
// status stay 0, as only the description is read.
long CFWUPDeviceInfo::copy_device_entry(int index, PSWDeviceInfo* record) {
  devices_.clear();
  std::vector<PSWRow> rows;
  long result = psw_walk(read_endpoint(), {"1.3.6.1.2.1.1.1"}, &rows);
  for (const PSWRow& row : rows) {
    PSWDeviceInfo entry = {};
    copy_text(entry.description, row, 0);
    devices_.push_back(entry);
  }
  // Checked before the copy, so the caller's record is not filled after a failed walk.
  if (result != 0) return result;
  return copy(devices_, index, record);
}

// Takes the serial number from the printer MIB's general table. The caller's buffer is written
// only when the walk succeeds.
long CFWUPDeviceInfo::serial_number(char* out) {
  std::vector<PSWRow> rows;
  long result = psw_walk(read_endpoint(), {"1.3.6.1.2.1.43.5.1.1.17"}, &rows);
  for (const PSWRow& row : rows) {
    const PSWCell& value = psw_cell(row, 0);
    // Rows without text are passed over, so an empty one cannot erase a number found in a row
    // before it. Among several filled rows the last one counts.
    if (value.has_text && !value.text.empty()) {
      std::memset(serial_, 0, sizeof serial_);
      psw_copy_bytes(serial_, sizeof serial_, value.text.data(), value.text.size());
    }
  }
  if (result != 0) return result;
  psw_copy_text(out, serial_, PSW_SERIAL_NUMBER_SIZE);
  return 0;
}
