// The job-information file: the job data of a job the print system renders
// later, left by the UI plug-in (or by the renderer in a helper job) for the
// renderer to read when it begins the job. Both plug-ins derive its name
// from the spooler's record of the job through this one function, so the
// names cannot drift apart: the job's 83-byte key (submission time, the
// last 20 characters of the user's name, the first 15 of the machine's)
// written as 166 hexadecimal digits, then ".fif".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <windows.h>

#include "win/winspool.h"

namespace Kzpf {

inline constexpr size_t kJobInfoKeySize = 83;
inline constexpr size_t kJobInfoFileNameLength = 2 * kJobInfoKeySize + 4;

// Bytes 0-8 the submission time (year and milliseconds 16-bit
// little-endian, the others one byte each; the day of the week left out),
// 9-50 the user's name (21 UTF-16LE characters with its NUL), 51-82 the
// machine's (16 with its NUL); the rest zero.
std::array<uint8_t, kJobInfoKeySize> JobInfoFileKey(const JOB_INFO_1W& job);
std::u16string JobInfoFileName(const JOB_INFO_1W& job);
// A name of that form: nothing else (no folder, no other letters) is
// opened or created under the temporary folder.
bool IsJobInfoFileName(std::u16string_view name);

// The file made new for writing, open to its creator only: never over a
// file (or a link) already there. INVALID_HANDLE_VALUE with the error.
HANDLE CreateJobInfoFile(const std::u16string& path);
// Whether the account `user` owns the file: only then does its content
// count as the job data of that user's job.
bool IsJobInfoFileOwnedBy(const std::u16string& path, const std::u16string& user);

}  // namespace Kzpf
