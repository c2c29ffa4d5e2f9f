// The spooler's monitors in this process: loaded monitor modules and the
// ports opened through them, each with the despooler thread that prints the
// port's jobs (spool_monitors.cpp, spool_print.cpp).
#pragma once

#include <memory>
#include <string>

#include "win/registry.h"
#include "win/winsplp.h"

namespace qvplat::spool {

struct Monitor {
  std::u16string name;
  HMODULE module = nullptr;
  HKEY root = nullptr;  // the monitor's own key, handed to it in MONITORINIT
  MONITORINIT init{};
  HANDLE handle = nullptr;  // what InitializePrintMonitor2 gave back
  MONITOR2* table = nullptr;
};

// One open port: its port monitor, the language monitor above it (none
// when the queue's driver names none) and the handle of the top one.
struct PortChain {
  std::u16string port;
  std::shared_ptr<Monitor> portMonitor, languageMonitor;
  HANDLE handle = nullptr;
  const MONITOR2* top = nullptr;
};

// Loads the monitor of that name (its key's "Driver" module) once per
// process; null with *error set when it cannot.
std::shared_ptr<Monitor> LoadMonitor(const std::u16string& name, DWORD* error);
// The port opened through its monitors for the printer's driver (opened on
// first need and kept open); null with *error set.
std::shared_ptr<PortChain> PortChainFor(const std::u16string& portName, const std::u16string& printerName,
                                        DWORD* error);
// Stops and joins every despooler thread (spool_print.cpp).
void StopAllDespoolers();
// Closes every port through its monitors and unloads the monitors.
void CloseAllPorts();

// The "LPR Port" monitor the spooler serves itself (spool_lprmon.cpp): the
// monitor of that name whose key names no module or "lprmon.dll".
bool IsLprPortMonitor(const std::u16string& name, const std::u16string& module);
MONITOR2* WINAPI InitializeLprPortMonitor(PMONITORINIT init, PHANDLE handle);

}  // namespace qvplat::spool
