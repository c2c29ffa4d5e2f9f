// The checker's schedule as the registry holds it, which any program of
// the user can write: the switches, the interval, the stored base times and
// the last check's day, decided by one check thread's run (no driver is
// registered, so a due check stops before the server).
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/Schedule.h"
#include "fuzz_machine.h"
#include "qvupd/Registry.h"

namespace {

// The next `n` bytes of the input, fewer at its end.
std::string Take(const uint8_t*& data, size_t& size, size_t n) {
  n = std::min(n, size);
  std::string out(reinterpret_cast<const char*>(data), n);
  data += n;
  size -= n;
  return out;
}

void Put(HKEY root, const char16_t* name, DWORD type, const std::string& bytes) {
  qvupd::CReg key;
  if (key.Create(root, qvupd::kUpdaterKey, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS) != ERROR_SUCCESS) return;
  RegSetValueExW(key.GetKey(), name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                 static_cast<DWORD>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::Machine();
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) RegDeleteTreeW(root, qvupd::kUpdaterKey);
  // The input, field by field: which values are there and their bytes.
  const std::string present = Take(data, size, 1);
  const uint8_t bits = present.empty() ? 0xFF : static_cast<uint8_t>(present[0]);
  struct Field {
    HKEY root;
    const char16_t* name;
    DWORD type;
    size_t bytes;
  } fields[] = {{HKEY_CURRENT_USER, u"UPDATE", REG_DWORD, 4},        {HKEY_CURRENT_USER, u"DAY", REG_DWORD, 4},
                {HKEY_CURRENT_USER, u"UPDATETIME_RUN", REG_SZ, 40},  {HKEY_CURRENT_USER, u"CheckTime", REG_BINARY, 8},
                {HKEY_CURRENT_USER, u"UPDATETIME", REG_BINARY, 8},   {HKEY_LOCAL_MACHINE, u"UPDATE", REG_DWORD, 4},
                {HKEY_LOCAL_MACHINE, u"DAY", REG_DWORD, 4},          {HKEY_LOCAL_MACHINE, u"UPDATETIME", REG_SZ, 40}};
  for (size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
    const std::string bytes = Take(data, size, fields[i].bytes);
    if (bits & (1u << i)) Put(fields[i].root, fields[i].name, fields[i].type, bytes);
  }
  uint64_t now = 0;
  const std::string clock = Take(data, size, 8);
  std::memcpy(&now, clock.data(), clock.size());
  qvupdr::CUpdateChecker engine;
  qvupdr::CheckHost host;
  host.utcNow = [now] { return now; };
  host.showOffer = [](const std::u16string&, LANGID) { return IDNO; };
  const UINT result = qvupdr::RunScheduledCheck(engine, host);
  if (result != qvupdr::WM_UPDR_SHUTDOWN && result != qvupdr::WM_UPDR_CHECK_DONE) __builtin_trap();
  return 0;
}
