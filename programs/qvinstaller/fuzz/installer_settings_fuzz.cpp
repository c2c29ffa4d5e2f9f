// The installer's settings file as the media hold it (qvinstaller.ini beside
// the program): loaded as the installer loads it, in a bounded time; its
// lists never longer than the counts a settings file may give, the PIN
// never longer than its room.
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "InstallerCore.h"
#include "InstallerSettings.h"
#include "fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qvfuzz::Machine();
  qvfuzz::WriteInput(u"qvinstaller.ini", data, size);
  qvinst::SetInstallerFolder(u"C:\\fuzz\\");
  qvinst::CInstallerSettings settings;
  if (settings.Load()) {
    const size_t most = qvinst::CInstallerSettings::kMaxListEntries;
    if (settings.LocationInfo.size() > most || settings.UsbIds.size() > most) __builtin_trap();
    for (const auto& list : {settings.LocationInfo, settings.UsbIds})
      for (const auto& entry : list)
        if (entry.empty()) __builtin_trap();  // an empty entry fails the load
    if (settings.PinDummy.size() >= 50) __builtin_trap();
    for (const int language : settings.Languages)
      if (language <= 0) __builtin_trap();
  }
  return 0;
}
