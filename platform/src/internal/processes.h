// The machine's processes: one record file per process started through
// CreateProcessW (<root>/processes/<pid>), which the toolhelp and process
// status calls read, and the process objects behind process handles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "win/base.h"

namespace qvplat {

struct ProcessRecord {
  uint32_t pid = 0;
  uint64_t start = 0;  // start time, to tell a reused pid
  uint32_t parent = 0;
  std::u16string image;    // the program's Windows path
  std::u16string account;  // the account it runs as
  std::optional<uint32_t> exitCode;
};

std::optional<ProcessRecord> ReadProcessRecord(uint32_t pid);
void WriteProcessRecord(const ProcessRecord& record);
// The machine's running processes, the calling one among them, by id.
std::vector<ProcessRecord> RunningProcesses();

// The record of a process handle (pseudo handle included); null with
// ERROR_INVALID_HANDLE for another handle, ERROR_ACCESS_DENIED when the
// handle lacks every right of `need`.
std::optional<ProcessRecord> ProcessOfHandle(HANDLE process, DWORD need);

// The built program a program file of the machine stands for ("#qvprogram
// <name>"), whose resources are the file's; empty for any other file.
std::string ProgramNamedBy(const std::string& host);

}  // namespace qvplat
