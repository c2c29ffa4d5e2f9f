// The found-printer and queue records the discovery library hands to the
// driver install and the remote installer, and the vector that carries each
// list across the library boundary. The callers read the records in place, so
// every byte is fixed: 32-bit little-endian integers, ANSI texts NUL-ended and
// zero-filled to their field's width, no padding beyond what the offsets show.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qvinst {

static_assert(std::endian::native == std::endian::little, "the records are read in place as little-endian");

// Where a found printer came from, and so which port the install makes.
enum PrinterSource : uint32_t {
  kSourceTcpIp = 1,         // found by the search, or added by address
  kSourceNetworkPath = 2,   // added by network path ("\\server\share")
  kSourceParallel = 3,      // added on a parallel port
  kSourceExistingPort = 4,  // an installed printer's port, or a WSD device that has one
  kSourceRemote = 5,        // the remote installer's own records; discovery makes none
  kSourceWsdDevice = 6,     // a WSD device without a port yet
};

// Which driver a queue is made with.
enum DriverKind : uint32_t {
  kDriverMain = 1,        // the main (PCL) driver
  kDriverPostScript = 2,  // PostScript (colour)
  kDriverPostScriptMono = 3,
  kDriverFax = 4,
  kDriverHostBased = 5,
  kDriverXps = 6,
};

// The queue's first device settings.
enum ColourMode : uint32_t {
  kColourAndMono = 1,
  kMonoOnly = 2,
  kColourWithPassword = 3,
};

inline constexpr size_t kNameChars = 260;
inline constexpr size_t kAddressChars = 129;
inline constexpr size_t kMacChars = 18;

// One printer the user can choose: found on the network, added by the user, or
// already installed on a port.
struct DiscoveredPrinterInfo {
  char displayName[kNameChars];  // or the existing queue's name
  char modelName[kNameChars];
  uint32_t optionBits;           // the printer's installed options as bits
  char portName[kNameChars];
  uint32_t source;               // PrinterSource
  char ipAddress[kAddressChars]; // "0.0.0.0" while an auto-IP printer has no address yet
  char hostName[kAddressChars];  // a typed host name, or a WSD device's identifier
  char macText[kMacChars];       // 12 upper-case hex digits; "-%.5d" for a printer added by port
  uint32_t autoIpAddress;        // link-local IPv4 address in network byte order, else 0
  uint32_t hasPort;              // the port already exists on this PC
  uint32_t addedByUser;          // added on the add-printer page
  uint32_t selected;             // the user wants queues for it
  uint32_t readyMade;            // its queue records come ready-made
};
static_assert(sizeof(DiscoveredPrinterInfo) == 1084);
static_assert(offsetof(DiscoveredPrinterInfo, modelName) == 260 &&
              offsetof(DiscoveredPrinterInfo, optionBits) == 520 &&
              offsetof(DiscoveredPrinterInfo, portName) == 524 && offsetof(DiscoveredPrinterInfo, source) == 784 &&
              offsetof(DiscoveredPrinterInfo, ipAddress) == 788 &&
              offsetof(DiscoveredPrinterInfo, hostName) == 917 && offsetof(DiscoveredPrinterInfo, macText) == 1046 &&
              offsetof(DiscoveredPrinterInfo, autoIpAddress) == 1064 &&
              offsetof(DiscoveredPrinterInfo, hasPort) == 1068 &&
              offsetof(DiscoveredPrinterInfo, addedByUser) == 1072 &&
              offsetof(DiscoveredPrinterInfo, selected) == 1076 &&
              offsetof(DiscoveredPrinterInfo, readyMade) == 1080);

inline constexpr size_t kPasswordBlockBytes = 260;

// One printer queue to create (or one that exists already).
struct LogicalPrinterInfo {
  char driverName[kNameChars];  // empty from discovery; the install fills its own copy
  uint32_t driverKind;          // DriverKind
  char queueName[kNameChars];
  uint32_t share;
  char shareName[kNameChars];
  uint32_t isDefault;
  uint32_t colourMode;          // ColourMode
  char colourPassword[kNameChars];
  // For kColourWithPassword: the password's first bytes, each complemented
  // (13 ANSI bytes on the oldest systems, else 26 bytes of UTF-16LE); the rest 0.
  uint8_t complementedPassword[kPasswordBlockBytes];
  int32_t foundIndex;           // its DiscoveredPrinterInfo in the found vector
  uint32_t install;             // the queue is to be created
  uint32_t existingQueue;       // the queue exists already (under the found record's display name)
  uint32_t installWord;         // cleared and used by the install library
};
static_assert(sizeof(LogicalPrinterInfo) == 1332);
static_assert(offsetof(LogicalPrinterInfo, driverKind) == 260 && offsetof(LogicalPrinterInfo, queueName) == 264 &&
              offsetof(LogicalPrinterInfo, share) == 524 && offsetof(LogicalPrinterInfo, shareName) == 528 &&
              offsetof(LogicalPrinterInfo, isDefault) == 788 && offsetof(LogicalPrinterInfo, colourMode) == 792 &&
              offsetof(LogicalPrinterInfo, colourPassword) == 796 &&
              offsetof(LogicalPrinterInfo, complementedPassword) == 1056 &&
              offsetof(LogicalPrinterInfo, foundIndex) == 1316 && offsetof(LogicalPrinterInfo, install) == 1320 &&
              offsetof(LogicalPrinterInfo, existingQueue) == 1324 &&
              offsetof(LogicalPrinterInfo, installWord) == 1328);

// The vector object whose address the discovery library hands out: a reserved
// word, then the first record, one past the last, and the end of the reserved
// room. Four pointer-sized words, as this platform's pointers do not fit the
// 32-bit words of the original layout. An empty vector has null pointers or
// first == last.
struct RecordVector {
  uintptr_t reserved;
  void* first;
  void* last;
  void* capacityEnd;
};
static_assert(sizeof(RecordVector) == 4 * sizeof(void*));
static_assert(offsetof(RecordVector, first) == sizeof(void*) && offsetof(RecordVector, last) == 2 * sizeof(void*) &&
              offsetof(RecordVector, capacityEnd) == 3 * sizeof(void*));

// The records of a vector, read as the callers read them: (last - first) / size.
template <class Record>
std::span<Record> RecordsOf(const RecordVector& v) {
  if (!v.first || !v.last) return {};
  auto* begin = static_cast<Record*>(v.first);
  auto bytes = static_cast<size_t>(static_cast<const char*>(v.last) - static_cast<const char*>(v.first));
  return {begin, bytes / sizeof(Record)};
}

}  // namespace qvinst
