// A program of its own that looks at a printer's default settings after
// another one committed changes: `kzui_ddm_child <printer> <mode> <external
// id>...` prints the form name of the printer's default DEVMODE as the
// spooler gives it (level 8 for mode 1, level 2 for mode 0) as
// "dmFormName=<name>", then opens the device-data interface on it as an
// outside program would and prints one line "<id>=<value>" per id (a text
// field's text, "-" for a field the block does not carry); exits 0, or says
// what failed and exits 1.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "DevmodeHandler.h"
#include "HostFlag.h"
#include "ddm_escape.h"
#include "installed_p7410.h"
#include "qvcoredrv/CoreDriver.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kzui_ddm_child <printer> <mode> <id>...\n");
    return 1;
  }
  Kzpf::SetPscriptHostFlag(Kzpf::kHostUnidrv);
  std::u16string name = qvplat::FromUtf8(argv[1]);
  HANDLE printer = nullptr;
  PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ACCESS_USE};
  if (!OpenPrinterW(name.data(), &printer, &access)) {
    std::fprintf(stderr, "OpenPrinterW %s: %u\n", argv[1], static_cast<unsigned>(GetLastError()));
    return 1;
  }
  const int mode = std::atoi(argv[2]) == 1 ? 1 : 0;
  DWORD needed = 0;
  GetPrinterW(printer, mode == 1 ? 8 : 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed + 1);
  if (needed == 0 || !GetPrinterW(printer, mode == 1 ? 8 : 2, info.data(), needed, &needed)) {
    std::fprintf(stderr, "GetPrinterW: %u\n", static_cast<unsigned>(GetLastError()));
    ClosePrinter(printer);
    return 1;
  }
  const DEVMODEW* stored = mode == 1 ? reinterpret_cast<PRINTER_INFO_8W*>(info.data())->pDevMode
                                     : reinterpret_cast<PRINTER_INFO_2W*>(info.data())->pDevMode;
  if (stored == nullptr) {
    std::fprintf(stderr, "no default DEVMODE\n");
    ClosePrinter(printer);
    return 1;
  }
  size_t length = 0;  // within the field's 32 characters
  while (length < 32 && stored->dmFormName[length] != u'\0') ++length;
  std::printf("dmFormName=%s\n", qvplat::ToUtf8(std::u16string(stored->dmFormName, length)).c_str());
  int status = 0;
  {
    Kzpf::CDevmodeHandler handler(printer, Kzpf::CDevmodeHandler::kUiPlugIn);
    qvcoredrv::CoreDriverInstance core(kzfwtest::ShippedDataFile("P7410.gpd"), name, handler.GetSize(nullptr));
    if (!core.Ok()) {
      std::fprintf(stderr, "core driver: %s\n", core.Error().c_str());
      ClosePrinter(printer);
      return 1;
    }
    Kzpf::CDocEvent dc(printer);
    ddmif::Record create(Kzpf::kDdmGroupControl, Kzpf::kDdmOpCreate, static_cast<DWORD>(mode), 0);
    ddmif::Record open(Kzpf::kDdmGroupControl, Kzpf::kDdmOpOpen, 0, 0);
    if (ddmif::Send(dc, core.Uni(), create) != 1 || ddmif::Send(dc, core.Uni(), open) != 1 ||
        open.Result() != Kzpf::kDdmOk) {
      std::fprintf(stderr, "open: %d\n", open.Result());
      status = 1;
    } else {
      const auto fields = ddmif::ReadAllFields(dc, core.Uni());
      for (int i = 3; i < argc; ++i) {
        const WORD id = static_cast<WORD>(std::strtoul(argv[i], nullptr, 0));
        const auto found = fields.find(id);
        std::string value = "-";
        if (found != fields.end())
          value = found->second.type == Kzpf::kDdmBlockText ? found->second.text
                                                             : std::to_string(found->second.number);
        std::printf("%s=%s\n", argv[i], value.c_str());
      }
    }
  }
  ClosePrinter(printer);
  return status;
}
