// The spooler's stop and start with the services that depend on it, for the
// driver install and update libraries (port keys and driver files the
// spooler reads only when it starts). The waits are the caller's: each
// library passes its own limits and its pace reader.
#pragma once

#include <string>
#include <vector>

#include "qvplat/pace.h"
#include "windows.h"

namespace qvinst {

struct ServiceTimings {
  DWORD stopLimitMs = 30000;   // how long one service may take to stop
  DWORD startLimitMs = 29999;  // how long one service may take to start
  DWORD longestHintMs = 5000;  // a longer wait hint is slept as this
  DWORD zeroHintMs = 1000;     // a wait hint of 0 is slept as this
  DWORD settleMs = 1000;       // after the stops, and after a start control
  int startAttempts = 1;       // attempts per service when starting a list
  const qvplat::Pace* pace = nullptr;  // every wait follows it when given
};

// The running dependents of "Spooler" in the order the manager lists them,
// then "Spooler" itself; just "Spooler" when it cannot be opened.
std::vector<std::string> SpoolerAndDependents();
// Stops each service in order; on a failed stop the ones already stopped are
// started again, and false. *stopped gets the services stopped.
bool StopServices(const std::vector<std::string>& services, const ServiceTimings& timings,
                  std::vector<std::string>* stopped);
// Starts the services in reverse order (the spooler first, then its
// dependents); every service is tried, each up to startAttempts times; true
// when all run.
bool StartServices(const std::vector<std::string>& services, const ServiceTimings& timings);
// Stops the spooler with its dependents, runs `work`, and starts them again
// whatever `work` did: what the spooler reads at its start (port keys) is
// written only while it is stopped. False when the stop failed (nothing is
// written then), `work` failed, or a start failed.
template <class Work>
bool WithSpoolerStopped(const ServiceTimings& timings, Work&& work) {
  std::vector<std::string> stopped;
  if (!StopServices(SpoolerAndDependents(), timings, &stopped)) return false;
  Sleep(timings.pace ? timings.pace->Paced(timings.settleMs) : timings.settleMs);
  const bool done = work();
  const bool started = StartServices(stopped, timings);
  return done && started;
}
// Stops and starts the spooler and its dependents.
bool RestartSpooler(const ServiceTimings& timings);

// True when the spooler lists a driver of this name for the environment
// ("Windows x64", "Windows NT x86", ...): EnumPrinterDrivers level 2.
bool DriverListed(const std::string& driverName, const char* environment);

}  // namespace qvinst
