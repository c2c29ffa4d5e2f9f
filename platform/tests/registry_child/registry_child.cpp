// Writes a run of registry values for the two-process test:
//   qvplat_registry_child <tag> <count>
// Waits until its standard input reaches end of file (the parent's start
// signal), then for i in [0, count) sets value "<tag>-<i>" in one shared key
// and makes the shared subkey "k<i>" (the other child makes it too) with a
// value "<tag>" of its own. Exits non-zero at the first failed call.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "qvplat/machine.h"
#include "win/registry.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <tag> <count>\n", argv[0]);
    return 2;
  }
  std::u16string tag = qvplat::FromUtf8(argv[1]);
  int count = std::atoi(argv[2]);
  char sink[64];
  while (read(STDIN_FILENO, sink, sizeof(sink)) > 0) {
  }

  HKEY shared = nullptr;
  LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\QvRace\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &shared, nullptr);
  if (rc != ERROR_SUCCESS) {
    std::fprintf(stderr, "create shared key: %ld\n", static_cast<long>(rc));
    return 1;
  }
  for (int i = 0; i < count; ++i) {
    std::u16string name = tag + u"-" + qvplat::FromUtf8(std::to_string(i));
    DWORD data = static_cast<DWORD>(i);
    rc = RegSetValueExW(shared, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof(data));
    if (rc != ERROR_SUCCESS) {
      std::fprintf(stderr, "set value %d: %ld\n", i, static_cast<long>(rc));
      return 1;
    }
    std::u16string sub = u"Software\\QvRace\\Keys\\k" + qvplat::FromUtf8(std::to_string(i));
    rc = RegSetKeyValueW(HKEY_LOCAL_MACHINE, sub.c_str(), tag.c_str(), REG_DWORD, &data, sizeof(data));
    if (rc != ERROR_SUCCESS) {
      std::fprintf(stderr, "set key value %d: %ld\n", i, static_cast<long>(rc));
      return 1;
    }
  }
  RegCloseKey(shared);
  return 0;
}
