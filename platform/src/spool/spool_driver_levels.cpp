// What driver records of levels 6 and 8 carry beyond level 3: the INF's
// date, version, manufacturer, URL, hardware ID and provider, and at level 8
// the print processor, vendor set-up, colour profiles, INF path, attribute
// bits, core-driver dependencies and the oldest inbox driver needed. They
// are kept as values of the driver's key, beside the files level 3 names.
#include <cstring>

#include "internal/spool.h"

namespace qvplat::spool {
namespace {

// Moves the extra driver fields between three forms: the DRIVER_INFO structures callers pass or
// receive, the DriverRecord, and the values of the driver's key. One path copies a caller's
// structure into the record and writes that to the key; the other reads the key into a record and
// packs it into an output structure. Templates handle the fields that levels 6 and 8 have in
// common, and level 8 adds its own after them. Null texts and lists become empty ones in the
// record, and empty or zero fields are not written to the key.
std::u16string DriverText(const WCHAR* s) { return s ? std::u16string(s) : std::u16string(); }

// Splits a list of null-terminated strings that ends with an empty one. For "A\0BC\0\0", p moves 2
// characters to "BC", then 3 to the final null, where the loop stops. A null pointer gives an
// empty list; a list without the closing empty string would be read past its end.
std::vector<std::u16string> DriverList(const WCHAR* p) {
  std::vector<std::u16string> entries;
  while (p && *p) {
    entries.emplace_back(p);
    p += entries.back().size() + 1;
  }
  return entries;
}

// Puts the high half in the upper 32 bits: high 1 and low 2 give 0x100000002. ReadDriverExtras
// splits the number the same way.
uint64_t FileTimeWord(const FILETIME& t) { return (uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; }

// Texts and lists are copied into the record, so it does not depend on the caller's buffer
// afterwards.
template <class Info>
void TakeLevel6Fields(const Info* info, DriverRecord* d) {
  d->previousNames = DriverList(info->pszzPreviousNames);
  d->driverDate = info->ftDriverDate;
  d->driverVersion = info->dwlDriverVersion;
  d->manufacturer = DriverText(info->pszMfgName);
  d->oemUrl = DriverText(info->pszOEMUrl);
  d->hardwareId = DriverText(info->pszHardwareID);
  d->provider = DriverText(info->pszProvider);
}

// Numbers and dates go straight into the structure; texts and lists go through the packer, and the
// structure takes the pointers it returns.
template <class Info>
void FillLevel6Fields(Packer& p, Info* info, const DriverRecord& d) {
  info->pszzPreviousNames = p.MultiSz(d.previousNames);
  info->ftDriverDate = d.driverDate;
  info->dwlDriverVersion = d.driverVersion;
  info->pszMfgName = p.OptString(d.manufacturer);
  info->pszOEMUrl = p.OptString(d.oemUrl);
  info->pszHardwareID = p.OptString(d.hardwareId);
  info->pszProvider = p.OptString(d.provider);
}

// The key's 8-byte values (a FILETIME, a version); one of another size is
// not the driver's and reads as none.
void ReadEightBytes(const ValueSet& key, const char16_t* name, void* out) {
  auto bytes = key.Binary(name);
  // A missing or wrongly sized value leaves out as it was, so the caller's initial value is the
  // result.
  if (bytes && bytes->size() == 8) std::memcpy(out, bytes->data(), 8);
}

}  // namespace

// Returns the size of the fixed structure alone, without its texts; 0 marks a level not handled
// here.
size_t DriverInfoSize(DWORD level) {
  switch (level) {
    case 1: return sizeof(DRIVER_INFO_1W);
    case 2: return sizeof(DRIVER_INFO_2W);
    case 3: return sizeof(DRIVER_INFO_3W);
    case 6: return sizeof(DRIVER_INFO_6W);
    case 8: return sizeof(DRIVER_INFO_8W);
    default: return 0;
  }
}

// Level 1 has a size above but is not accepted for adding a driver.
bool IsDriverAddLevel(DWORD level) { return level == 2 || level == 3 || level == 6 || level == 8; }

// The level decides how info is cast, so it must match the structure really passed. Levels other
// than 6 and 8 leave the record unchanged.
void TakeDriverExtras(DWORD level, const BYTE* info, DriverRecord* d) {
  if (level == 6) TakeLevel6Fields(reinterpret_cast<const DRIVER_INFO_6W*>(info), d);
  if (level != 8) return;
  const auto* full = reinterpret_cast<const DRIVER_INFO_8W*>(info);
  TakeLevel6Fields(full, d);
  d->printProcessor = DriverText(full->pszPrintProcessor);
  d->vendorSetup = DriverText(full->pszVendorSetup);
  d->colorProfiles = DriverList(full->pszzColorProfiles);
  d->infPath = DriverText(full->pszInfPath);
  d->attributes = full->dwPrinterDriverAttributes;
  d->coreDependencies = DriverList(full->pszzCoreDriverDependencies);
  d->minInboxDate = full->ftMinInboxDriverVerDate;
  d->minInboxVersion = full->dwlMinInboxDriverVerVersion;
}

LONG WriteDriverExtras(const Key& key, const DriverRecord& d) {
  constexpr LONG kDone = ERROR_SUCCESS;
  auto text = [&](const char16_t* name, const std::u16string& value) -> LONG {
    return value.empty() ? kDone : key.SetString(name, value);
  };
  auto list = [&](const char16_t* name, const std::vector<std::u16string>& value) -> LONG {
    return value.empty() ? kDone : key.SetMultiSz(name, value);
  };
  auto eight = [&](const char16_t* name, uint64_t value) -> LONG {
    // Stores 8 bytes, the size ReadEightBytes insists on.
    return value ? key.SetBinary(name, &value, sizeof value) : kDone;
  };
  const uint64_t date = FileTimeWord(d.driverDate), inboxDate = FileTimeWord(d.minInboxDate);
  // The initialiser makes every call in list order before a result is checked, so one failed write
  // does not stop those after it.
  LONG results[] = {list(u"Previous Names", d.previousNames),
                    eight(u"DriverDate", date),
                    eight(u"DriverVersion", d.driverVersion),
                    text(u"Manufacturer", d.manufacturer),
                    text(u"OEM URL", d.oemUrl),
                    text(u"HardwareID", d.hardwareId),
                    text(u"Provider", d.provider),
                    text(u"Print Processor", d.printProcessor),
                    text(u"VendorSetup", d.vendorSetup),
                    list(u"Color Profiles", d.colorProfiles),
                    text(u"InfPath", d.infPath),
                    d.attributes ? key.SetDword(u"PrinterDriverAttributes", d.attributes) : kDone,
                    list(u"CoreDependencies", d.coreDependencies),
                    eight(u"MinInboxDriverVerDate", inboxDate),
                    eight(u"MinInboxDriverVerVersion", d.minInboxVersion)};
  // With several failures, the earliest in the list is returned; values written successfully stay
  // in the key.
  for (LONG r : results)
    if (r != ERROR_SUCCESS) return r;
  return ERROR_SUCCESS;
}

// The value names and types must match those in WriteDriverExtras.
void ReadDriverExtras(const ValueSet& key, DriverRecord* d) {
  d->previousNames = key.MultiSz(u"Previous Names");
  // Zeroed first, because ReadEightBytes may leave them untouched; a missing date then becomes a
  // zero FILETIME.
  uint64_t date = 0, inboxDate = 0;
  ReadEightBytes(key, u"DriverDate", &date);
  ReadEightBytes(key, u"DriverVersion", &d->driverVersion);
  // The cast keeps the low 32 bits and the shift brings down the high ones: 0x100000002 gives low
  // 2, high 1.
  d->driverDate = FILETIME{static_cast<DWORD>(date), static_cast<DWORD>(date >> 32)};
  d->manufacturer = key.StringOr(u"Manufacturer");
  d->oemUrl = key.StringOr(u"OEM URL");
  d->hardwareId = key.StringOr(u"HardwareID");
  d->provider = key.StringOr(u"Provider");
  d->printProcessor = key.StringOr(u"Print Processor");
  d->vendorSetup = key.StringOr(u"VendorSetup");
  d->colorProfiles = key.MultiSz(u"Color Profiles");
  d->infPath = key.StringOr(u"InfPath");
  d->attributes = key.DwordOr(u"PrinterDriverAttributes", 0);
  d->coreDependencies = key.MultiSz(u"CoreDependencies");
  ReadEightBytes(key, u"MinInboxDriverVerDate", &inboxDate);
  ReadEightBytes(key, u"MinInboxDriverVerVersion", &d->minInboxVersion);
  d->minInboxDate = FILETIME{static_cast<DWORD>(inboxDate), static_cast<DWORD>(inboxDate >> 32)};
}

void FillDriverExtras(Packer& p, DRIVER_INFO_6W* info, const DriverRecord& d) { FillLevel6Fields(p, info, d); }

// The structure's type selects this overload, so the caller passes no level.
void FillDriverExtras(Packer& p, DRIVER_INFO_8W* info, const DriverRecord& d) {
  FillLevel6Fields(p, info, d);
  info->pszPrintProcessor = p.OptString(d.printProcessor);
  info->pszVendorSetup = p.OptString(d.vendorSetup);
  info->pszzColorProfiles = p.MultiSz(d.colorProfiles);
  info->pszInfPath = p.OptString(d.infPath);
  info->dwPrinterDriverAttributes = d.attributes;
  info->pszzCoreDriverDependencies = p.MultiSz(d.coreDependencies);
  info->ftMinInboxDriverVerDate = d.minInboxDate;
  info->dwlMinInboxDriverVerVersion = d.minInboxVersion;
}

}  // namespace qvplat::spool
