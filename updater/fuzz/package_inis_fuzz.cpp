// The INI files a firmware package carries: its time-out file, whose wait
// must stay within what a printer's restart takes, and its sending tool's
// scrambled INI, whose firmware name must be a plain name of the package.
#include <windows.h>

#include <cstdint>
#include <string>

#include "fuzz_machine.h"
#include "qvplat/files.h"
#include "qvupd/Programs.h"
#include "qvupd/Scramble.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::Machine();
  const std::u16string timeouts = qvfuzz::WriteInput(u"quorvelfwupto.ini", data, size);
  for (const char16_t* key : {u"USB", u"NET", u"LPT"}) {
    const DWORD ms = qvupd::FirmwareRestartWaitMs(timeouts, key);
    if (ms == 0 || ms > qvupd::kMostRestartMinutes * 60000u) __builtin_trap();
  }
  const std::vector<uint8_t> scrambled = qvupd::UnscrambleBuffer(data, size, qvupd::kDataFileTable);
  qvfuzz::WriteInput(u"FWTOOL.ini", scrambled.data(), scrambled.size());
  std::u16string name;
  if (qvupd::ReadFirmwareFileName(u"C:\\fuzz\\fwtool.exe", &name) &&
      (!qvplat::IsPlainFileName(name) || name.find(u'"') != std::u16string::npos))
    __builtin_trap();
  return 0;
}
