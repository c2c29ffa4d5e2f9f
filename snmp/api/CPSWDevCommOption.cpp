/*
 * Reads a printer's options over SNMP into fixed-size members and answers them by name. Init
 * stores the address, timing and user, which fill_endpoint puts into the endpoint of each request.
 * refresh_options then clears the old data and runs the refresh steps in a fixed order. The
 * get_option overloads send nothing: they compare the name with those they know and serve what the
 * last refresh left, so Init and a refresh have to come first. parse_version_value works on the
 * ROM version text that the device table step stores.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "PSWApi.h"
#include "PSWCodePage.h"
#include "PSWApi.h"
#include "PSWDeviceOption.h"
#include "PSWRequest.h"
#include "PSWText.h"
#include "PmcLog.h"

namespace {

// The name is not known to the overload that was called; a name that belongs to another value type
// ends here too.
constexpr long kNoSuchOption = -5;
// The name is known, but the tray index lies outside the trays stored by the last refresh.
constexpr long kNoEntry = -11;

// hrMemorySize counts in kilobytes, which is why the megabyte option divides by 1024.
constexpr const char* kHrMemorySize = "1.3.6.1.2.1.25.2.2";
constexpr const char* kHrStorageIndex = "1.3.6.1.2.1.25.2.3.1.1";
constexpr const char* kPrtMediaPathType = "1.3.6.1.2.1.43.13.4.1.9";
constexpr const char* kNetWareUnitName = "1.3.6.1.4.1.32473.1.8.64.4.2.1.7.10.19159104";

// The shorter side comes first, so one entry serves a sheet fed in either direction. An entry with
// its sides swapped would not be found, because the lookup sorts the measured sides the same way.
struct MediumSize {
  int code;
  long shorter;  // micrometres
  long longer;
};

// Media size codes by their two sides, searched in this order.
constexpr MediumSize kMediumSizes[] = {
    {1, 215900, 279400},     {2, 215900, 355600},     {3, 254000, 330200},     {4, 228600, 304800},
    {5, 104775, 241300},     {6, 177800, 228600},     {7, 228600, 279400},     {8, 254000, 355600},
    {10, 152400, 228600},    {11, 254000, 381000},    {15, 431800, 558800},    {16, 558800, 863600},
    {17, 863600, 1117600},   {21, 841000, 1189000},   {22, 594000, 841000},    {23, 420000, 594000},
    {24, 297000, 420000},    {25, 210000, 297000},    {26, 148000, 210000},    {27, 105000, 148000},
    {28, 74000, 105000},     {29, 52000, 74000},      {30, 37000, 52000},      {31, 26000, 37000},
    {41, 1000000, 1414000},  {42, 707000, 1000000},   {43, 500000, 707000},    {44, 353000, 500000},
    {45, 250000, 353000},    {46, 176000, 250000},    {47, 125000, 176000},    {48, 88000, 125000},
    {49, 62000, 88000},      {50, 44000, 62000},      {51, 31000, 44000},      {61, 917000, 1297000},
    {62, 648000, 917000},    {63, 458000, 648000},    {64, 324000, 458000},    {65, 229000, 324000},
    {66, 162000, 229000},    {67, 114000, 162000},    {68, 81000, 114000},     {69, 57000, 81000},
    {70, 110000, 220000},    {81, 1030000, 1456000},  {82, 728000, 1030000},   {83, 515000, 728000},
    {84, 364000, 515000},    {85, 257000, 364000},    {86, 182000, 257000},    {87, 128000, 182000},
    {88, 91000, 128000},     {89, 64000, 91000},      {90, 45000, 64000},      {91, 32000, 45000},
    {10001, 279400, 431800}, {10002, 215900, 330200}, {10003, 100000, 148000}, {10005, 267000, 388000},
    {10006, 194000, 267000}, {10007, 140000, 215900}, {10008, 203200, 254000}, {10009, 304800, 457200},
    {10010, 304800, 482600}, {10011, 320000, 457200}, {10012, 320000, 450000}, {10013, 120000, 235000},
    {10014, 184200, 266700}, {10015, 270000, 390000}, {10016, 195000, 270000}, {10018, 223000, 297000},
    {10019, 226000, 310000}, {10020, 328000, 453000}, {10021, 148000, 200000}, {10022, 320000, 487700},
    {10023, 330200, 457200}, {10024, 330200, 482600}, {10025, 215000, 351000},
};
// Has to be changed together with the table; a line lost or doubled by accident stops the build.
static_assert(sizeof kMediumSizes / sizeof kMediumSizes[0] == 79);

// Allowed difference for each side, 2 mm either way. Some entries lie close enough to overlap:
// 194500 by 268500 fits both 10006 and 10016, and the table order decides for 10006.
constexpr long kSizeTolerance = 2000;
constexpr int kUnitMicrometres = 4;
constexpr int kUnitSheets = 8;
// The printer MIB's input type for manually fed sheets; one such row turns the InTrayMSI option
// on.
constexpr int kInputTypeManualFeed = 5;


// Callers count trays from 0, while the stored tray number starts at 1, so index 0 answers for
// tray number 1.
bool valid_tray(int index, int count) { return index >= 0 && index < count; }

}  // namespace

// ---- construction -------------------------------------------------------------

CPSWDevCommOption::CPSWDevCommOption() {
  std::memset(address_, 0, sizeof address_);
  std::memset(community_, 0, sizeof community_);
  initialize_data();
}

CPSWDevCommOption::CPSWDevCommOption(const CPSWDevCommOption& other) = default;
CPSWDevCommOption& CPSWDevCommOption::operator=(const CPSWDevCommOption& other) = default;
// The community works like a password, so its bytes are overwritten before the memory is given
// back.
CPSWDevCommOption::~CPSWDevCommOption() { psw_wipe(community_, sizeof community_); }

// The object must have been made with new, and the pointer must not be used after this call.
void CPSWDevCommOption::destroy() { delete this; }

// Resets what a refresh reads and nothing of the connection. Address, community, user and timing
// stay, so refresh_options can call this and still reach the printer.
void CPSWDevCommOption::initialize_data() {
  std::memset(rom_version_, 0, sizeof rom_version_);
  std::memset(system_name_, 0, sizeof system_name_);
  std::memset(netware_name_, 0, sizeof netware_name_);
  duplex_ = manual_feed_ = offset_stacking_ = device105_ = device108_ = ram_disk_ = false;
  memory_size_ = 0;
  rom_version_numbers_[0] = rom_version_numbers_[1] = rom_version_numbers_[2] = 0;
  device_count_ = input_count_ = output_count_ = 0;
  std::memset(devices_, 0, sizeof devices_);
  std::memset(inputs_, 0, sizeof inputs_);
  std::memset(outputs_, 0, sizeof outputs_);
}

// The flag separates an empty community from none at all: fill_endpoint passes null until this has
// been called once. The text must not point into community_ itself, which is cleared before the
// copy.
void CPSWDevCommOption::SetCommunityStr(const char* community) {
  // The context refuses communities that do not fit before they get here.
  std::memset(community_, 0, sizeof community_);
  psw_copy_text(community_, community, sizeof community_);
  community_set_ = true;
}

// Both checks come before the first write, so a refused call leaves the earlier binding whole.
// With keep_kind false the protocol set before stays in force.
long CPSWDevCommOption::init_common(IPmcNetworkAddress::EProtocol kind, const char* address, IPSWPluginUSM* user,
                                    uint32_t timeout_ms, uint32_t retries, uint32_t max_size, bool keep_kind) {
  if (address == nullptr || user == nullptr) return PSW_E_INVALIDARG;
  // An address text that does not fit is refused rather than cut.
  if (!psw_fits(address, sizeof address_)) return PSW_E_INVALIDARG;
  std::memset(address_, 0, sizeof address_);
  psw_copy_text(address_, address, sizeof address_);
  if (keep_kind) protocol_ = kind;
  port_ = 161;
  timeout_ = timeout_ms;
  retries_ = retries;
  max_size_ = max_size;
  usm_.take(*user);
  return 0;
}

long CPSWDevCommOption::Init(IPmcNetworkAddress::EProtocol kind, const char* address, IPSWPluginUSM* user,
                             uint32_t timeout_ms, uint32_t retries, uint32_t max_size) {
  return init_common(kind, address, user, timeout_ms, retries, max_size, true);
}

// Each refresh step builds a new endpoint here, so a change made through Init or SetCommunityStr
// takes effect with the next request.
void CPSWDevCommOption::fill_endpoint(PSWEndpoint* ep) const {
  ep->kind = protocol_;
  ep->address = address_;
  ep->port = port_;
  psw_set_user(*ep, usm_);
  ep->timeout_ms = static_cast<int>(timeout_);
  ep->retries = static_cast<int>(retries_);
  ep->max_size = static_cast<int>(max_size_);
  ep->community = community_set_ ? community_ : nullptr;
}

// ---- reading the printer --------------------------------------------------------

long CPSWDevCommOption::refresh_options() {
  // Must come before the steps: they append to the device and tray arrays and only ever switch
  // flags on. Without it the counts would grow with each refresh, and a duplex unit that has been
  // removed would still be reported.
  initialize_data();
  long (CPSWDevCommOption::*const steps[])() = {
      &CPSWDevCommOption::refresh_system_attributes, &CPSWDevCommOption::refresh_hrdevice_table,
      &CPSWDevCommOption::refresh_input_tray_table,  &CPSWDevCommOption::refresh_output_tray_table,
      &CPSWDevCommOption::refresh_memory_size,       &CPSWDevCommOption::refresh_storage_info,
      &CPSWDevCommOption::refresh_prt_media_table,   &CPSWDevCommOption::refresh_netware_attributes,
  };
  // The first failure ends the refresh. What the earlier steps stored stays, and the members of
  // later steps keep their cleared values: if the memory step fails, the trays are filled but
  // ram_disk_ and duplex_ are false.
  for (auto step : steps) {
    long result = (this->*step)();
    if (result != 0) return result;
  }
  return 0;
}

long CPSWDevCommOption::refresh_system_attributes() {
  PSWEndpoint ep;
  fill_endpoint(&ep);
  return psw_read_text(ep, kPswSysName, true, system_name_, sizeof system_name_);
}

// Stores up to kMaxDeviceRows devices for has_device_index and picks out the ROM version and two
// flags on the way. Those are taken before the limit is tested, so a row that finds no free slot
// still counts for them.
long CPSWDevCommOption::refresh_hrdevice_table() {
  PSWEndpoint ep;
  fill_endpoint(&ep);
  std::vector<PSWRow> rows;
  // hrDeviceIndex, hrDeviceDescr, hrDeviceStatus (2 = running).
  long result = psw_walk(ep, {"1.3.6.1.2.1.25.3.2.1.1", "1.3.6.1.2.1.25.3.2.1.3", "1.3.6.1.2.1.25.3.2.1.5"}, &rows);
  for (const PSWRow& row : rows) {
    int index = psw_int_at(row, 0);
    const PSWCell& description = psw_cell(row, 1);
    int state = psw_int_at(row, 2);
    // The description of device 1 is the text that parse_version_value takes apart.
    if (index == 1) psw_copy_bytes(rom_version_, sizeof rom_version_, description.text.data(), description.text.size());
    // These two flags want the device to be running, whereas has_device_index accepts a stored row
    // in any state.
    if (index == 105 && state == 2) device105_ = true;
    if (index == 108 && state == 2) device108_ = true;
    if (device_count_ < kMaxDeviceRows) {
      PSWOptionDeviceRow& entry = devices_[device_count_++];
      entry.index = index;
      entry.state = state;
      psw_copy_bytes(entry.description, sizeof entry.description, description.text.data(), description.text.size());
    }
  }
  // Handed on only after the rows have been used, so a walk that breaks off still leaves the
  // devices it delivered. The other table steps do the same.
  return result;
}

// The cell numbers below follow the column list: 0 is the type, 1 to 3 the dimension unit with the
// chosen feed and cross-feed sizes, 4 to 6 the capacity unit, maximum and current level, 7 to 10
// the texts. A column put in between shifts the number of each one after it.
long CPSWDevCommOption::refresh_input_tray_table() {
  PSWEndpoint ep;
  fill_endpoint(&ep);
  std::vector<PSWRow> rows;
  long result = psw_walk(ep,
                         {"1.3.6.1.2.1.43.8.2.1.2", "1.3.6.1.2.1.43.8.2.1.3", "1.3.6.1.2.1.43.8.2.1.6",
                          "1.3.6.1.2.1.43.8.2.1.7", "1.3.6.1.2.1.43.8.2.1.8", "1.3.6.1.2.1.43.8.2.1.9",
                          "1.3.6.1.2.1.43.8.2.1.10", "1.3.6.1.2.1.43.8.2.1.13", "1.3.6.1.2.1.43.8.2.1.15",
                          "1.3.6.1.2.1.43.8.2.1.18", "1.3.6.1.2.1.43.8.2.1.21"},
                         &rows);
  // Counts the rows as they arrive. This is the tray number callers see, not an index read from
  // the printer.
  int number = 0;
  for (const PSWRow& row : rows) {
    ++number;
    int type = psw_int_at(row, 0);
    // Values for a size that cannot be told. MediaDimensionToMediumSize leaves both alone when the
    // unit is not micrometres, a side is negative or no entry fits.
    long size = 10000, direction = 1;
    MediaDimensionToMediumSize(psw_int_at(row, 1), psw_int_at(row, 2), psw_int_at(row, 3), &size, &direction);
    // In the same way -1 stays for a tray whose capacity is not counted in sheets.
    long sheets = -1, percent = -1;
    ConvertMediumLevel(psw_int_at(row, 4), psw_int_at(row, 5), psw_int_at(row, 6), &sheets, &percent);
    if (type == kInputTypeManualFeed) manual_feed_ = true;
    // Goes on instead of leaving the loop, so that a manual feed tray beyond the last slot is
    // still noticed by the line above.
    if (input_count_ >= kMaxInputTrays) continue;
    PSWOptionInputTray& tray = inputs_[input_count_++];
    tray.number = number;
    tray.type = type;
    tray.mediaSize = static_cast<int>(size);
    tray.direction = static_cast<int>(direction);
    tray.maxSheets = static_cast<int>(sheets);
    tray.levelPercent = static_cast<int>(percent);
    tray.feedDimension = psw_int_at(row, 2);
    tray.crossFeedDimension = psw_int_at(row, 3);
    const std::string& name = psw_cell(row, 7).text;
    const std::string& model = psw_cell(row, 8).text;
    // Only the description is converted; the other three texts are stored as the bytes received.
    // Converting before the copy means the limit of the field applies to the converted text.
    const std::string description = psw_utf8_to_oem(psw_cell(row, 9).text);
    const std::string& media = psw_cell(row, 10).text;
    psw_copy_bytes(tray.name, sizeof tray.name, name.data(), name.size());
    psw_copy_bytes(tray.modelName, sizeof tray.modelName, model.data(), model.size());
    psw_copy_bytes(tray.description, sizeof tray.description, description.data(), description.size());
    psw_copy_bytes(tray.mediaType, sizeof tray.mediaType, media.data(), media.size());
  }
  return result;
}

long CPSWDevCommOption::refresh_output_tray_table() {
  PSWEndpoint ep;
  fill_endpoint(&ep);
  std::vector<PSWRow> rows;
  // prtOutputType, prtOutputName (read and dropped), prtOutputOffsetStacking.
  long result = psw_walk(ep, {"1.3.6.1.2.1.43.9.2.1.2", "1.3.6.1.2.1.43.9.2.1.7", "1.3.6.1.2.1.43.9.2.1.24"}, &rows);
  int number = 0;
  for (const PSWRow& row : rows) {
    ++number;
    int offset = psw_int_at(row, 2);
    // In the printer MIB 3 means on. One such tray sets the flag for the whole printer, even if
    // the tray itself finds no free slot.
    if (offset == 3) offset_stacking_ = true;
    if (output_count_ >= kMaxOutputTrays) continue;
    PSWOptionOutputTray& tray = outputs_[output_count_++];
    tray.number = number;
    tray.type = psw_int_at(row, 0);
    tray.offsetStacking = offset;
  }
  return result;
}

long CPSWDevCommOption::refresh_memory_size() {
  PSWEndpoint ep;
  fill_endpoint(&ep);
  int kilobytes = 0;
  long result = psw_read_int(ep, kHrMemorySize, true, &kilobytes);
  // Written on success only, so a failed read leaves the 0 from initialize_data.
  if (result == 0) memory_size_ = kilobytes;
  return result;
}

// A storage row with index 2 is what counts as the RAM disk; its type and size are not looked at.
// One hit settles it, so the loop ends there.
long CPSWDevCommOption::refresh_storage_info() {
  PSWEndpoint ep;
  fill_endpoint(&ep);
  std::vector<PSWRow> rows;
  long result = psw_walk(ep, {kHrStorageIndex}, &rows);
  for (const PSWRow& row : rows) {
    if (psw_int_at(row, 0) == 2) {
      ram_disk_ = true;
      break;
    }
  }
  return result;
}

// The printer reports one type for each media path, and a single duplex path is enough to set the
// flag for the device.
long CPSWDevCommOption::refresh_prt_media_table() {
  PSWEndpoint ep;
  fill_endpoint(&ep);
  std::vector<PSWRow> rows;
  long result = psw_walk(ep, {kPrtMediaPathType}, &rows);
  for (const PSWRow& row : rows) {
    int type = psw_int_at(row, 0);
    if (type == 3 || type == 4) duplex_ = true;  // long-edge or short-edge binding duplex
  }
  return result;
}

long CPSWDevCommOption::refresh_netware_attributes() {
  PSWEndpoint ep;
  fill_endpoint(&ep);
  return psw_read_text(ep, kNetWareUnitName, false, netware_name_, sizeof netware_name_);
}

// Splits a text such as "Printer Controller v2.15.3 - Processor" into 2, 15 and 3. Nothing is
// stored unless all three numbers were read. refresh_options clears the numbers and does not call
// this, so it has to be called after a refresh.
long CPSWDevCommOption::parse_version_value() {
  int major = 0, minor = 0, build = 0;
  if (std::sscanf(rom_version_, "Printer Controller v%d.%d.%d - Processor", &major, &minor, &build) == 3) {
    rom_version_numbers_[0] = major;
    rom_version_numbers_[1] = minor;
    rom_version_numbers_[2] = build;
    return 0;
  }
  psw_log_step("invalid PrinterROMVersion format", -1);
  return -1;
}

bool CPSWDevCommOption::has_device_index(int index) const {
  for (int i = 0; i < device_count_; ++i)
    if (devices_[i].index == index) return true;
  return false;
}

// Sorts the two sides and takes the first table entry that fits both. Feed 297000 with cross-feed
// 210000 becomes 210000 by 297000 and gives code 25, direction 3; fed the other way round it gives
// the same code with direction 2. Equal sides count as direction 3.
void CPSWDevCommOption::MediaDimensionToMediumSize(long unit, long feed, long cross_feed, long* size,
                                                   long* direction) const {
  // The printer MIB uses negative dimensions as codes such as "unknown", so they must not be
  // compared as lengths.
  if (unit != kUnitMicrometres || feed < 0 || cross_feed < 0) return;
  long shorter = feed < cross_feed ? feed : cross_feed;
  long longer = feed < cross_feed ? cross_feed : feed;
  for (const MediumSize& entry : kMediumSizes) {
    if (shorter >= entry.shorter - kSizeTolerance && shorter <= entry.shorter + kSizeTolerance &&
        longer >= entry.longer - kSizeTolerance && longer <= entry.longer + kSizeTolerance) {
      if (size != nullptr) *size = entry.code;
      if (direction != nullptr) *direction = feed >= cross_feed ? 3 : 2;
      return;
    }
  }
}

// Passes the maximum on and works out the level. With 123 of 500 sheets left it is (12300 + 250) /
// 500 = 25, where plain division would give 24.
void CPSWDevCommOption::ConvertMediumLevel(long unit, long maximum, long current, long* maximum_out,
                                           long* percent_out) const {
  if (unit != kUnitSheets) return;
  if (maximum_out != nullptr) *maximum_out = maximum;
  if (percent_out != nullptr) {
    // A negative level is a code and not a count, and a maximum of zero cannot be a divisor; both
    // give -1. The product is formed in long long because a 32-bit long would overflow from
    // 21474837 sheets on.
    if (current < 0 || maximum <= 0)
      *percent_out = -1;
    else
      // Rounded to the nearest percent (half a sheet's worth of percent
      // would make an empty one-sheet tray 50 % full).
      *percent_out = static_cast<long>((static_cast<long long>(current) * 100 + maximum / 2) / maximum);
  }
}

// ---- getters ------------------------------------------------------------------------

long CPSWDevCommOption::get_option(const char* name, const char** value, int index) const {
  // The pointer handed out leads into this object. A refresh rewrites the text behind it and
  // destroy() ends its life, so a caller who needs it longer has to copy it.
  if (name == nullptr || value == nullptr) return PSW_E_INVALIDARG;
  if (std::strcmp(name, "PrinterRomVersion") == 0) { *value = rom_version_; return 0; }
  if (std::strcmp(name, "SysName") == 0) { *value = system_name_; return 0; }
  if (std::strcmp(name, "NetWareSAPUnitName") == 0) { *value = netware_name_; return 0; }
  enum { kNone, kName, kModel, kDescription, kMedia } which = kNone;
  if (std::strcmp(name, "InputTrayName") == 0) which = kName;
  else if (std::strcmp(name, "InputTrayModelName") == 0) which = kModel;
  else if (std::strcmp(name, "InputTrayDescription") == 0) which = kDescription;
  else if (std::strcmp(name, "InputTrayMediaType") == 0) which = kMedia;
  // The name is judged before the index: an unknown name gives kNoSuchOption whatever the index,
  // and the three printer-wide texts above ignore the index altogether.
  if (which == kNone) return kNoSuchOption;
  if (!valid_tray(index, input_count_)) return kNoEntry;
  const PSWOptionInputTray& tray = inputs_[index];
  switch (which) {
    case kName: *value = tray.name; break;
    case kModel: *value = tray.modelName; break;
    case kDescription: *value = tray.description; break;
    default: *value = tray.mediaType; break;
  }
  return 0;
}

long CPSWDevCommOption::get_option(const char* name, uint32_t* value, int) const {
  if (name == nullptr || value == nullptr) return PSW_E_INVALIDARG;
  return kNoSuchOption;  // no unsigned option is defined
}

// Printer-wide values are answered at once. For tray values the name only selects a member
// pointer, so one index check and one read serve all of them.
long CPSWDevCommOption::get_option(const char* name, int32_t* value, int index) const {
  if (name == nullptr || value == nullptr) return PSW_E_INVALIDARG;
  if (std::strcmp(name, "MemorySizeInKByte") == 0) { *value = static_cast<int32_t>(memory_size_); return 0; }
  // Whole megabytes, rounded down: 130000 KB gives 126.
  if (std::strcmp(name, "MemorySizeInMByte") == 0) { *value = static_cast<int32_t>(memory_size_ / 1024); return 0; }
  if (std::strcmp(name, "NumberOfInputTray") == 0) { *value = input_count_; return 0; }
  int PSWOptionInputTray::*field = nullptr;
  if (std::strcmp(name, "InputTrayIndex") == 0) field = &PSWOptionInputTray::number;
  else if (std::strcmp(name, "InputTrayType") == 0) field = &PSWOptionInputTray::type;
  else if (std::strcmp(name, "InputTrayMaxCapacityInSheets") == 0) field = &PSWOptionInputTray::maxSheets;
  else if (std::strcmp(name, "InputTrayCurrentLevelInPercent") == 0) field = &PSWOptionInputTray::levelPercent;
  else if (std::strcmp(name, "InputTrayMediaSize") == 0) field = &PSWOptionInputTray::mediaSize;
  else if (std::strcmp(name, "InputTrayMediaDirection") == 0) field = &PSWOptionInputTray::direction;
  else if (std::strcmp(name, "InputTrayMediaDimFeedDirChosen") == 0) field = &PSWOptionInputTray::feedDimension;
  else if (std::strcmp(name, "InputTrayMediaDimXFeedDirChosen") == 0) field = &PSWOptionInputTray::crossFeedDimension;
  if (field == nullptr) return kNoSuchOption;
  if (!valid_tray(index, input_count_)) return kNoEntry;
  *value = inputs_[index].*field;
  return 0;
}

// The index is ignored, as these options describe the whole printer. Scanner, copier and fax are
// true when a device row with index 102, 103 or 104 was stored, in whatever state; the other three
// come from flags set during the refresh.
long CPSWDevCommOption::get_option(const char* name, bool* value, int) const {
  if (name == nullptr || value == nullptr) return PSW_E_INVALIDARG;
  if (std::strcmp(name, "Scanner") == 0) { *value = has_device_index(102); return 0; }
  if (std::strcmp(name, "Copier") == 0) { *value = has_device_index(103); return 0; }
  if (std::strcmp(name, "FAXUnit") == 0) { *value = has_device_index(104); return 0; }
  if (std::strcmp(name, "RamDisk") == 0) { *value = ram_disk_; return 0; }
  if (std::strcmp(name, "DuplexModule") == 0) { *value = duplex_; return 0; }
  if (std::strcmp(name, "InTrayMSI") == 0) { *value = manual_feed_; return 0; }
  return kNoSuchOption;
}
