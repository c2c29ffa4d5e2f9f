// A DEVMODEA as an older application hands it to the spooler's ANSI calls:
// converted to the DEVMODEW the printer keeps (SetPrinterA, the user's own
// default) and back (GetPrinterA), or refused. Only the bytes its dmSize and
// dmDriverExtra claim are read; what comes back has the given record's
// sizes, fields and private bytes.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_machine.h"
#include "qvplat/machine.h"
#include "win/devmode.h"
#include "win/winspool.h"

namespace {

// A printer of a driver whose files are only named, made once for the process.
HANDLE ThePrinter() {
  static HANDLE printer = [] {
    qvfuzz::Machine();
    std::u16string driver = u"Fuzz Driver", env = u"Windows x64", render = u"render.dll", ui = u"ui.dll",
                   data = u"main.dxd";
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = driver.data();
    di.pEnvironment = env.data();
    di.pDriverPath = render.data();
    di.pDataFile = data.data();
    di.pConfigFile = ui.data();
    if (!AddPrinterDriverExW(nullptr, 3, reinterpret_cast<LPBYTE>(&di), APD_COPY_NEW_FILES)) __builtin_trap();
    std::u16string name = u"Fuzz Printer", port = u"LPT1:", processor = u"winprint";
    PRINTER_INFO_2W pi{};
    pi.pPrinterName = name.data();
    pi.pPortName = port.data();
    pi.pDriverName = driver.data();
    pi.pPrintProcessor = processor.data();
    HANDLE made = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    if (!made) __builtin_trap();
    return made;
  }();
  return printer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HANDLE printer = ThePrinter();
  if (size < offsetof(DEVMODEA, dmFields)) return 0;
  WORD dmSize, extra;
  std::memcpy(&dmSize, data + offsetof(DEVMODEA, dmSize), 2);
  std::memcpy(&extra, data + offsetof(DEVMODEA, dmDriverExtra), 2);
  // The caller's part of the bargain: the record holds what it claims; the
  // bytes of the name fields are there even in a record too short for them.
  const size_t claimed = std::max<size_t>(size_t{dmSize} + extra, offsetof(DEVMODEA, dmFields));
  if (claimed > size) return 0;
  auto held = std::make_unique<BYTE[]>(claimed);  // exactly the claimed bytes, so a read past them is caught
  std::memcpy(held.get(), data, claimed);
  PRINTER_INFO_9A info{reinterpret_cast<LPDEVMODEA>(held.get())};
  if (!SetPrinterA(printer, 9, reinterpret_cast<LPBYTE>(&info), 0)) {
    if (GetLastError() != ERROR_INVALID_PARAMETER) __builtin_trap();
    return 0;
  }
  DWORD needed = 0;
  GetPrinterA(printer, 9, nullptr, 0, &needed);
  std::vector<BYTE> back(needed);
  if (!GetPrinterA(printer, 9, back.data(), needed, &needed)) __builtin_trap();
  const auto* dm = reinterpret_cast<PRINTER_INFO_9A*>(back.data())->pDevMode;
  if (!dm || dm->dmSize != dmSize || dm->dmDriverExtra != extra) __builtin_trap();
  // The fields after dmSize up to the form name, and the private bytes, as given.
  const BYTE* out = reinterpret_cast<const BYTE*>(dm);
  const size_t fieldsEnd = std::min<size_t>(dmSize, offsetof(DEVMODEA, dmFormName));
  const size_t at = offsetof(DEVMODEA, dmDriverExtra);
  if (std::memcmp(out + at, held.get() + at, fieldsEnd - at) != 0) __builtin_trap();
  if (extra && std::memcmp(out + dmSize, held.get() + dmSize, extra) != 0) __builtin_trap();
  return 0;
}
