// Test helpers for calls that fill a caller's buffer, for the tests of every
// layer.
//
// The two-call size protocol of the spooler and the other Windows calls that
// answer a BOOL: a call without a buffer, or with one too small, fails with
// ERROR_INSUFFICIENT_BUFFER and says the size needed; a buffer of that size
// then succeeds. Fetch runs it the way callers do and checks it on the way:
//
//   std::vector<BYTE> record = qvtest::Fetch([&](LPBYTE b, DWORD n, LPDWORD needed) {
//     return GetPrinterW(printer, 2, b, n, needed);
//   });
//
// A pre-filled buffer shows every byte a call writes, and every one it must
// leave alone:
//
//   std::vector<BYTE> out = qvtest::Prefilled(size + 2);
//   ... the call writes `size` bytes from out[0] ...
//   EXPECT_TRUE(qvtest::Untouched(out, size));  // out[size] and on
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include <windows.h>

namespace qvtest {

// The byte a pre-filled buffer holds where nothing has been written.
inline constexpr BYTE kUntouched = 0xEE;

inline std::vector<BYTE> Prefilled(size_t size) { return std::vector<BYTE>(size, kUntouched); }

// Bytes [from, to) of `bytes` (to the end when `to` is beyond it) still hold
// kUntouched; a failure names the first one that does not.
inline ::testing::AssertionResult Untouched(const BYTE* bytes, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    if (bytes[i] != kUntouched) {
      return ::testing::AssertionFailure() << "byte " << i << " was written (0x" << std::hex
                                           << static_cast<int>(bytes[i]) << ")";
    }
  }
  return ::testing::AssertionSuccess();
}
inline ::testing::AssertionResult Untouched(const std::vector<BYTE>& bytes, size_t from,
                                            size_t to = static_cast<size_t>(-1)) {
  return Untouched(bytes.data(), from, to < bytes.size() ? to : bytes.size());
}

// `call(buffer, size, &needed)` through the two-call size protocol: without a
// buffer it must fail with ERROR_INSUFFICIENT_BUFFER, with one a byte short
// it must fail and say the same size, and a buffer of that size must take
// the answer whole. The answer's bytes (empty when the first call said 0).
template <class Call>
std::vector<BYTE> Fetch(const Call& call) {
  DWORD needed = 0;
  SetLastError(0);
  EXPECT_FALSE(call(nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  std::vector<BYTE> buffer(needed);
  if (needed > 1) {
    DWORD again = 0;
    EXPECT_FALSE(call(buffer.data(), needed - 1, &again));
    EXPECT_EQ(again, needed);
  }
  DWORD used = 0;
  EXPECT_TRUE(call(buffer.data(), needed, &used)) << "error " << GetLastError();
  EXPECT_EQ(used, needed);
  return buffer;
}

}  // namespace qvtest
