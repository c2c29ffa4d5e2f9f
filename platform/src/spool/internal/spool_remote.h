// The spooler calls on another computer (spool_remote.cpp): the W calls
// hand a server name of another computer, or a printer handle opened
// there, to these, which keep the call's own contract.
#pragma once

#include <cstdint>

#include "win/winspool.h"

namespace qvplat::spool {

// "\\pc" of another computer.
bool IsRemoteServer(const char16_t* name);
bool IsRemotePrinter(HANDLE printer);

// What RemoteEnum lists.
inline constexpr uint32_t kRemotePrinters = 1, kRemoteDrivers = 2, kRemotePorts = 3, kRemoteMonitors = 4;
BOOL RemoteEnum(uint32_t what, const char16_t* server, DWORD flags, const char16_t* environment, DWORD level,
                LPBYTE out, DWORD cbBuf, LPDWORD pcbNeeded, LPDWORD pcReturned);
BOOL RemoteDriverDirectory(const char16_t* server, const char16_t* environment, DWORD level, LPBYTE out, DWORD cbBuf,
                           LPDWORD pcbNeeded);
BOOL RemoteAddMonitor(const char16_t* server, DWORD level, LPBYTE info);
BOOL RemoteAddDriver(const char16_t* server, DWORD level, LPBYTE info, DWORD copyFlags);
HANDLE RemoteAddPrinter(const char16_t* server, DWORD level, LPBYTE info);
BOOL RemoteSetPrinter(HANDLE printer, DWORD level, LPBYTE info, DWORD command);
BOOL RemoteGetPrinter(HANDLE printer, DWORD level, LPBYTE out, DWORD cbBuf, LPDWORD pcbNeeded);
BOOL RemoteGetDriver(HANDLE printer, const char16_t* environment, DWORD level, LPBYTE out, DWORD cbBuf,
                     LPDWORD pcbNeeded);
// "\\server\printer" of another computer, opened there with that access.
HANDLE RemoteOpenPrinter(const char16_t* server, const char16_t* printer, ACCESS_MASK access);
BOOL RemoteDeletePrinter(HANDLE printer);
// A document printed on a printer of another computer: spooled there and
// sent by that computer's spooler. The job's number, or 0.
DWORD RemoteStartDoc(HANDLE printer, DWORD level, LPBYTE info);
BOOL RemoteWriteDoc(HANDLE printer, const void* data, DWORD size, LPDWORD written);
BOOL RemoteEndDoc(HANDLE printer);
BOOL RemoteClosePrinter(HANDLE printer);

}  // namespace qvplat::spool
