// Usage: kzfw_description_loader_child PRINTER
// Loads the printer's description on the machine named by QV_MACHINE and
// prints one line: "parsed" or "cache", then "Duplex=" and the default option
// of the feature Duplex. Exit status 1 with "error: ..." when it cannot.
#include <cstdio>
#include <exception>
#include <string>

#include <windows.h>

#include "DxdAccess.h"
#include "DxdSingleton.h"
#include "qvplat/machine.h"
#include "win/winspool.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("error: usage: %s PRINTER\n", argv[0]);
    return 1;
  }
  std::u16string name = qvplat::FromUtf8(argv[1]);
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) {
    std::printf("error: cannot open the printer\n");
    return 1;
  }
  int status = 0;
  try {
    Kzpf::CDXDSingleton* loader = Kzpf::CDXDSingleton::GetInstance();
    Kzpf::CDeviceDescription_PlugIn_bin* description = loader->GetDeviceDescription(printer);
    const Kzpf::DescriptionOrigin origin = loader->LastLoadInfo().origin;
    Kzpf::CDXDAccess access(description);
    Kzpf::DxdNodeKey duplex;
    std::string value = "<none>";
    if (access.FindEntry(nullptr, "*Feature:", "Duplex", &duplex)) access.GetValue(&duplex, "*DefaultOption:", 0, &value);
    std::printf("%s Duplex=%s\n", origin == Kzpf::DescriptionOrigin::kCache ? "cache" : "parsed", value.c_str());
  } catch (const std::exception& e) {
    std::printf("error: %s\n", e.what());
    status = 1;
  }
  ClosePrinter(printer);
  return status;
}
