// A driver source's PATH.INI as the start-up tool reads it on every system
// it knows: each folder it lists stays inside the program's folder and fits
// a path.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_machine.h"
#include "qvez/model.h"
#include "qvplat/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 14) return 0;
  qvfuzz::WriteInput(u"PATH.INI", data, size);
  static const char* const kSystems[] = {"4.0.1381", "5.1.2600", "6.1.7601", "4.10.67766446"};
  for (const char* system : kSystems) {
    qvplat::SetMachineSetting("platform", system[0] == '4' && system[2] == '1' ? "9x" : "");
    qvplat::SetMachineSetting("winver", system);
    CKZEzPath path("C:\\fuzz");
    KZEzStringList folders;
    path.GetDriverPathList(folders);
    for (const std::string& folder : folders) {
      const std::string root = "C:\\fuzz";
      if (folder.size() >= MAX_PATH || folder.compare(0, root.size(), root) != 0 ||
          (folder.size() > root.size() && folder[root.size()] != '\\') ||
          (folder + "\\").find("\\..\\") != std::string::npos)
        __builtin_trap();
    }
  }
  qvplat::SetMachineSetting("platform", "");
  qvplat::SetMachineSetting("winver", "");
  return 0;
}
