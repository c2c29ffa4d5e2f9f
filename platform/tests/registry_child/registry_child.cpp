// Writes a run of registry values for the two-process test:
//   qvplat_registry_child <tag> <count>
// Waits until its standard input reaches end of file (the parent's start
// signal), then for i in [0, count) sets value "<tag>-<i>" in one shared key
// and makes the shared subkey "k<i>" (the other child makes it too) with a
// value "<tag>" of its own. Exits non-zero at the first failed call.
//
//   qvplat_registry_child kept <count>
// Writes <count> values of 400 bytes into HKLM\Software\Kept and ends
// normally, as a process that closes its registry.
//
//   qvplat_registry_child install <driver> <printer>
// Installs the driver and changes the queue again and again until it is
// killed: stages its files, adds the driver again, moves the queue between
// two ports and adds and deletes a second queue. Writes "ready" to its
// standard output after the first round.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "qvplat/machine.h"
#include "win/registry.h"
#include "win/winspool.h"

namespace {

void Stage(const std::u16string& dir, const char16_t* file, int round) {
  std::string path = qvplat::ToHostPath(dir + u"\\" + file);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fprintf(f, "round %d\n", round);
    std::fclose(f);
  }
}

int InstallForever(std::u16string driverName, std::u16string printerName) {
  WCHAR dir[MAX_PATH];
  DWORD needed = 0;
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<LPBYTE>(dir), sizeof dir, &needed)) return 1;
  std::u16string env = u"Windows x64", render = u"render.dll", ui = u"ui.dll", data = u"main.dxd", type = u"RAW";
  std::u16string deps = std::u16string(u"main.dxd") + u'\0' + u"part.dxi" + u'\0' + u"custom.cfg" + u'\0' + u'\0';
  std::u16string second = printerName + u" (copy)", processor = u"winprint";
  for (int round = 0;; ++round) {
    for (const char16_t* file : {u"render.dll", u"ui.dll", u"main.dxd", u"part.dxi", u"custom.cfg"})
      Stage(dir, file, round);
    DRIVER_INFO_3W info{};
    info.cVersion = 3;
    info.pName = driverName.data();
    info.pEnvironment = env.data();
    info.pDriverPath = render.data();
    info.pDataFile = data.data();
    info.pConfigFile = ui.data();
    info.pDependentFiles = deps.data();
    info.pDefaultDataType = type.data();
    if (!AddPrinterDriverExW(nullptr, 3, reinterpret_cast<LPBYTE>(&info), APD_COPY_ALL_FILES)) return 1;

    std::u16string port = round % 2 ? u"LPT2:" : u"LPT1:";
    PRINTER_INFO_2W queue{};
    queue.pPrinterName = printerName.data();
    queue.pPortName = port.data();
    queue.pDriverName = driverName.data();
    queue.pPrintProcessor = processor.data();
    PRINTER_DEFAULTSW all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE h = nullptr;
    if (!OpenPrinterW(printerName.data(), &h, &all)) return 1;
    BOOL ok = SetPrinterW(h, 2, reinterpret_cast<LPBYTE>(&queue), 0);
    ClosePrinter(h);
    if (!ok) return 1;

    queue.pPrinterName = second.data();
    if (HANDLE added = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&queue))) {
      ClosePrinter(added);
    } else if (OpenPrinterW(second.data(), &h, &all)) {
      DeletePrinter(h);
      ClosePrinter(h);
    }
    if (round == 0) {
      std::fputs("ready\n", stdout);
      std::fflush(stdout);
    }
  }
}

}  // namespace

int WriteKept(int count) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Kept", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr))
    return 1;
  std::u16string filler(200, u'x');
  for (int i = 0; i < count; ++i) {
    std::u16string name = qvplat::FromUtf8("v" + std::to_string(i));
    if (RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(filler.c_str()),
                       static_cast<DWORD>(filler.size() * 2)))
      return 2;
  }
  RegCloseKey(key);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "kept") return WriteKept(std::atoi(argv[2]));
  if (argc == 4 && std::string(argv[1]) == "install")
    return InstallForever(qvplat::FromUtf8(argv[2]), qvplat::FromUtf8(argv[3]));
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
