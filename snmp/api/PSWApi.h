// The exported device-communication API of qvsnmp: the PSW family (search a
// network for printers, bind a context to one, read its options and tables)
// and the FWUP family (the firmware-update side: search by system
// description, bind to any model, read the serial number).
//
// Callers load the library by name ("QVSNMP.DLL") and look the functions up
// by these names; the PFN_ typedefs give the matching pointer types. Every
// function runs on the caller's thread and returns when its SNMP exchanges
// have ended. The records below are filled by the library and copied whole;
// their layout is fixed (32-bit little-endian integers, zero-terminated
// texts, every record zero-filled before it is built).
#pragma once

#include <cstddef>
#include <cstdint>

#include "PSWUsmParams.h"

#ifndef QVSNMP_API
#define QVSNMP_API extern "C"
#endif

// ---- result codes of the library's own code ---------------------------------
enum : int32_t {
  PSW_OK = 0,
  PSW_E_CONTEXT_ALLOC = 3,       // the context itself could not be allocated (positive)
  PSW_E_VERSION_FORMAT = -1,     // the ROM version text does not have the expected form
  PSW_E_INVALIDARG = -2,         // missing or bad argument, wrong transport, not the supported model
  PSW_E_OUTOFMEMORY = -3,
  PSW_E_NOTSUPPORTED = -5,       // command, option name or transport outside the defined set
  PSW_E_NODEVICE = -8,           // no device bound
  PSW_E_NOENTRY = -11,           // the index names no entry of the table
};
// Framework codes that pass through unchanged include -203 (no answer within
// the time-out), -201/-202 (socket), -204 (receive), -205 (send), -214
// (SNMPv3 security failure) and -7 (an answer without a usable variable, or
// the agent refused).

// ---- transport codes of the search and bind functions -----------------------
enum : int32_t {
  PSW_TRANSPORT_UDP = 1,   // UDP over IPv4, port 161, search address "255.255.255.255"
  PSW_TRANSPORT_IPX = 2,   // IPX, socket 36879
  PSW_TRANSPORT_NONE = 3,  // accepted by the entry checks, served by nothing
  PSW_TRANSPORT_UDP6 = 5,  // UDP over IPv6, port 161, search address "ff02::1"
};

// SNMP version codes: 0 and 1 community-based, 2 SNMPv3 with the user block.
enum : int32_t {
  PSW_SNMP_V1 = 0,
  PSW_SNMP_V2C = 1,
  PSW_SNMP_V3 = 2,
};

// Kinds of the job list.
enum : int32_t {
  PSW_JOBS_ALL = 0,
  PSW_JOBS_NOT_17 = 1,  // rows whose state column is not 17
  PSW_JOBS_17 = 2,      // rows whose state column is 17
};

// Buffer sizes the callers provide.
constexpr size_t PSW_FOUND_ADDRESS_SIZE = 64;
constexpr size_t PSW_FOUND_NAME_SIZE = 64;
constexpr size_t PSW_FOUND_RESERVED_SIZE = 1;
constexpr size_t PSW_FOUND_OBJECT_ID_SIZE = 512;
constexpr size_t PSW_OPTION_TEXT_SIZE = 256;
constexpr size_t PSW_SERIAL_NUMBER_SIZE = 256;

// ---- records -----------------------------------------------------------------

// hrStorageTable row.
struct PSWStorageInfo {
  int32_t type;             // n of hrStorageTypes.n for n = 1..8, else 0
  int32_t allocationUnit;
  int32_t size;
  char description[512];
};
static_assert(sizeof(PSWStorageInfo) == 524);
static_assert(offsetof(PSWStorageInfo, description) == 12);

// hrDeviceTable row.
struct PSWDeviceInfo {
  int32_t type;             // n of hrDeviceTypes.n or of the private device types, else 0
  int32_t status;
  char description[512];
};
static_assert(sizeof(PSWDeviceInfo) == 520);
static_assert(offsetof(PSWDeviceInfo, description) == 8);

// hrPrinterTable entry.
struct PSWPrinterInfo {
  int32_t status;
  uint8_t errorState[4];    // first four octets of hrPrinterDetectedErrorState, zero-filled
};
static_assert(sizeof(PSWPrinterInfo) == 8);

// prtInputTable row.
struct PSWInputTrayInfo {
  int32_t type;
  int32_t dimensionUnit;
  int32_t feedDimensionDeclared;
  int32_t crossFeedDimensionDeclared;
  int32_t feedDimensionChosen;
  int32_t crossFeedDimensionChosen;
  int32_t capacityUnit;
  int32_t maxCapacity;
  int32_t currentLevel;
  int32_t status;
  char mediaName[64];
  char name[64];
  char description[512];
  char mediaType[64];
  char mediaColor[64];
};
static_assert(sizeof(PSWInputTrayInfo) == 808);
static_assert(offsetof(PSWInputTrayInfo, mediaName) == 40);
static_assert(offsetof(PSWInputTrayInfo, name) == 104);
static_assert(offsetof(PSWInputTrayInfo, description) == 168);
static_assert(offsetof(PSWInputTrayInfo, mediaType) == 680);
static_assert(offsetof(PSWInputTrayInfo, mediaColor) == 744);

// prtOutputTable row.
struct PSWOutputTrayInfo {
  int32_t type;
  int32_t status;
  char name[64];
  char description[512];
};
static_assert(sizeof(PSWOutputTrayInfo) == 584);
static_assert(offsetof(PSWOutputTrayInfo, description) == 72);

// prtMarkerSuppliesTable row of supply type 3 (toner).
struct PSWTonerInfo {
  int32_t supplyUnit;
  int32_t maxCapacity;
  int32_t level;
  char description[512];
};
static_assert(sizeof(PSWTonerInfo) == 524);
static_assert(offsetof(PSWTonerInfo, description) == 12);

// prtAlertTable row.
struct PSWAlertInfo {
  int32_t severity;
  int32_t group;
  int32_t groupIndex;
  int32_t location;
  int32_t code;
  char description[512];
};
static_assert(sizeof(PSWAlertInfo) == 532);
static_assert(offsetof(PSWAlertInfo, description) == 20);

// An SNMP DateAndTime (octets 1-2 the year, high byte first; 3-7 month, day,
// hour, minutes, seconds); missing octets count as zero.
struct PSWJobTime {
  uint16_t year;
  int16_t month;
  int16_t day;
  int16_t hour;
  int16_t minutes;
  int16_t seconds;
};
static_assert(sizeof(PSWJobTime) == 12);

// One row of the printer's private job tables.
struct PSWJobInfo {
  int32_t jobType;          // n of the private job-type identifier ...58.2.n (1..12), else 0
  int32_t state;            // 17 marks the rows of PSW_JOBS_17
  int32_t value10;
  uint32_t value16_5;
  uint32_t value16_6;
  char text6_5[256];        // string looked up for column 6.1.1.5
  char text6_6[256];        // string looked up for column 6.1.1.6
  char text10_7[256];       // string looked up for column 10.1.1.7
  char indexText[256];      // the eight-byte text carried in the index of column 10.1.1.7
  char name[256];           // column 6.1.1.3
  PSWJobTime time10_10;
  PSWJobTime time16_4;
  PSWJobTime time16_7;
};
static_assert(sizeof(PSWJobInfo) == 1336);
static_assert(offsetof(PSWJobInfo, text6_5) == 20);
static_assert(offsetof(PSWJobInfo, text6_6) == 276);
static_assert(offsetof(PSWJobInfo, text10_7) == 532);
static_assert(offsetof(PSWJobInfo, indexText) == 788);
static_assert(offsetof(PSWJobInfo, name) == 1044);
static_assert(offsetof(PSWJobInfo, time10_10) == 1300);
static_assert(offsetof(PSWJobInfo, time16_4) == 1312);
static_assert(offsetof(PSWJobInfo, time16_7) == 1324);

// ---- life of a context ---------------------------------------------------------
QVSNMP_API int32_t PSWInit(void** context);
QVSNMP_API int32_t FWUPInit(void** context);
QVSNMP_API void PSWUnInit(void* context);
QVSNMP_API void FWUPUnInit(void* context);

// ---- community commands ----------------------------------------------------------
// "CmdSetCommunityGetOption", "CmdSetCommunityFind", "CmdSetCommunityWrite".
QVSNMP_API int32_t PSWCommandString(void* context, const char* command, const char* text, const void* reserved);
QVSNMP_API int32_t PSWCommandInteger(void* context, const char* command, int32_t* value);

// ---- search and iteration --------------------------------------------------------
QVSNMP_API int32_t PSWFindDeviceSNMPEx(void* context, const char* address, int32_t transport, int32_t version,
                                       PSWUsmParams user, int32_t timeoutMs, int32_t retries, int32_t* found);
QVSNMP_API int32_t PSWFindDeviceSNMP(void* context, const char* address, int32_t transport, int32_t timeoutMs,
                                     int32_t retries, int32_t* found);
QVSNMP_API int32_t FWUPFindDeviceSNMPEx(void* context, const char* address, int32_t transport, int32_t version,
                                        PSWUsmParams user, int32_t timeoutMs, int32_t retries,
                                        const char* community, int32_t* found);
QVSNMP_API int32_t PSWFindAddFilter(void* context, const char* filter);
QVSNMP_API void PSWFindClearFilter(void* context);
QVSNMP_API void PSWFindResetPosition(void* context);
QVSNMP_API void FWUPFindResetPosition(void* context);
// 1 when a device was copied (buffers of PSW_FOUND_*_SIZE bytes), 0 otherwise.
QVSNMP_API int16_t PSWGetDeviceNext(void* context, char* address, char* name, char* reserved, char* objectId);
QVSNMP_API int16_t FWUPGetDeviceNext(void* context, char* address, char* name, char* reserved, char* objectId);

// ---- binding a device and reading options ------------------------------------------
QVSNMP_API int32_t PSWInitDeviceEx(void* context, const char* address, int32_t transport, int32_t version,
                                   PSWUsmParams user, int32_t timeoutMs, int32_t retries);
QVSNMP_API int32_t PSWInitDevice(void* context, const char* address, int32_t transport, int32_t timeoutMs,
                                 int32_t retries);
QVSNMP_API int32_t FWUPInitDeviceEx(void* context, const char* address, int32_t version, PSWUsmParams user,
                                    int32_t timeoutMs, int32_t retries, const char* community);
QVSNMP_API int32_t PSWRefreshOptions(void* context);
QVSNMP_API int16_t PSWIsSupportedOID(void* context, const char* oid);
QVSNMP_API int32_t PSWGetOptionValueBoolean(void* context, const char* name, uint16_t index, int16_t* value);
QVSNMP_API int32_t PSWGetOptionValueInteger(void* context, const char* name, uint16_t index, int32_t* value);
QVSNMP_API int32_t PSWGetOptionValueUInteger(void* context, const char* name, uint16_t index, uint32_t* value);
// `value` must hold PSW_OPTION_TEXT_SIZE bytes.
QVSNMP_API int32_t PSWGetOptionValueString(void* context, const char* name, uint16_t index, char* value);
QVSNMP_API int16_t PSWTransportAvailable(int32_t transport);

// ---- information readers ------------------------------------------------------------
QVSNMP_API int32_t PSWGetNumberOfStorageInfo(void* context, int32_t* count);
QVSNMP_API int32_t PSWGetNumberOfDeviceInfo(void* context, int32_t* count);
QVSNMP_API int32_t PSWGetNumberOfInputTrayInfo(void* context, int32_t* count);
QVSNMP_API int32_t PSWGetNumberOfOutputTrayInfo(void* context, int32_t* count);
QVSNMP_API int32_t PSWGetNumberOfTonerInfo(void* context, int32_t* count);
QVSNMP_API int32_t PSWGetNumberOfAlertInfo(void* context, int32_t* count);
QVSNMP_API int32_t PSWGetNumberOfJobInfo(void* context, int32_t kind, int32_t* count);
QVSNMP_API int32_t PSWGetStorageInfo(void* context, int32_t index, PSWStorageInfo* record);
QVSNMP_API int32_t PSWGetDeviceInfo(void* context, int32_t index, PSWDeviceInfo* record);
QVSNMP_API int32_t PSWGetInputTrayInfo(void* context, int32_t index, PSWInputTrayInfo* record);
QVSNMP_API int32_t PSWGetOutputTrayInfo(void* context, int32_t index, PSWOutputTrayInfo* record);
QVSNMP_API int32_t PSWGetTonerInfo(void* context, int32_t index, PSWTonerInfo* record);
QVSNMP_API int32_t PSWGetAlertInfo(void* context, int32_t index, PSWAlertInfo* record);
QVSNMP_API int32_t PSWGetJobInfo(void* context, int32_t index, PSWJobInfo* record);
QVSNMP_API int32_t PSWGetPrinterInfo(void* context, PSWPrinterInfo* record);
QVSNMP_API int32_t PSWCancelJob(void* context, const char* job);
QVSNMP_API int32_t PSWGetCharSet(void* context, int32_t kind, int32_t* charSet);
QVSNMP_API int32_t FWUPGetDeviceInfo(void* context, PSWDeviceInfo* record);
// `serial` must hold PSW_SERIAL_NUMBER_SIZE bytes.
QVSNMP_API int32_t FWUPGetPrtSerialNumberInfo(void* context, char* serial);

// ---- pointer types for callers that bind by name --------------------------------------
typedef int32_t (*PFN_PSWInit)(void**);
typedef void (*PFN_PSWUnInit)(void*);
typedef int32_t (*PFN_PSWFindDeviceSNMPEx)(void*, const char*, int32_t, int32_t, PSWUsmParams, int32_t, int32_t,
                                           int32_t*);
typedef void (*PFN_PSWFindResetPosition)(void*);
typedef int16_t (*PFN_PSWGetDeviceNext)(void*, char*, char*, char*, char*);
