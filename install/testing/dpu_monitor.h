// Test helper for the DPU port monitor the install routines hand ports to.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "qvinst/Ports.h"
#include "windows.h"
#include "win/registry.h"

namespace qvinsttest {

// The printer simulator keeps its side open after a job, so the end of a
// document waits the monitor's write time-out: shortened to `ms` for a test.
inline void ShortenDpuWriteTimeout(DWORD ms = 300) {
  HKEY monitor = nullptr;
  const std::string key = std::string("System\\CurrentControlSet\\Control\\Print\\Monitors\\") + qvinst::kDpuMonitor;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, &monitor), ERROR_SUCCESS);
  RegSetValueExA(monitor, "WriteTimeout", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&ms), sizeof ms);
  RegCloseKey(monitor);
}

}  // namespace qvinsttest
