// The printer data files a set-up disk carries, as its installer writes
// them back onto the new printer: the input names the driver family (PLI,
// KOVA, QTL2, iDPF), the data file or the favourite's or user setting's
// file, the system that saved it and whether the INI states a size larger
// than the file's, and holds the file's bytes. The loaders take a file that
// is not whole records, or shorter than stated, as refused and never read
// past it.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_machine.h"
#include "qvez/helpers.h"
#include "qvez/inst.h"
#include "qvez/records.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"

namespace {

constexpr char kPrinter[] = "QV P7410";
constexpr char kDriver[] = "Quorvel Printer P7410 PCL6";
// A kind of each family: PLI, KOVA (with favourites), QTL2, iDPF.
constexpr int kKinds[] = {0, 18, 14, 36};
// The favourite's and the user setting's files after the data files.
const char* const kNamed[] = {"FAVORITE_01", "DEVMODE_01", "PAPERMARGIN_01", "USERSETTING_01",
                              "DEVMODE_01",  "PRINTERDATA_01", "FONT_01"};

void Put(const std::string& winPath, const std::string& bytes) {
  bool ok = false;
  const std::filesystem::path host = qvplat::ToHostPathForWriting(qvplat::FromAnsi(winPath), &ok);
  std::error_code ec;
  std::filesystem::create_directories(host.parent_path(), ec);
  std::ofstream(host, std::ios::binary) << bytes;
}

// The P7410's driver with a queue that has the identity the KOVA family's
// keys go by.
void MakePrinter() {
  char folder[MAX_PATH] = {};
  DWORD needed = 0;
  GetPrinterDriverDirectoryA(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(folder), sizeof folder, &needed);
  for (const char* file : {"render.dll", "ui.dll", "P7410.gpd"}) Put(std::string(folder) + "\\" + file, "");
  std::string driver = kDriver, env = "Windows x64", render = "render.dll", ui = "ui.dll", data = "P7410.gpd";
  DRIVER_INFO_3A info{};
  info.cVersion = 3;
  info.pName = driver.data();
  info.pEnvironment = env.data();
  info.pDriverPath = render.data();
  info.pDataFile = data.data();
  info.pConfigFile = ui.data();
  if (!AddPrinterDriverA(nullptr, 3, reinterpret_cast<BYTE*>(&info))) std::abort();
  std::string queue = kPrinter, port = "LPT1:", processor = "winprint";
  PRINTER_INFO_2A p{};
  p.pPrinterName = queue.data();
  p.pPortName = port.data();
  p.pDriverName = driver.data();
  p.pPrintProcessor = processor.data();
  HANDLE h = AddPrinterA(nullptr, 2, reinterpret_cast<BYTE*>(&p));
  if (!h) std::abort();
  std::string id = "ID42";
  SetPrinterDataExA(h, "PrinterDriverData", "PrnID", REG_SZ, reinterpret_cast<BYTE*>(id.data()),
                    static_cast<DWORD>(id.size() + 1));
  ClosePrinter(h);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qvfuzz::Machine();
  KZEz_SetAppName("fuzz");
  MakePrinter();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > 1 << 15) return 0;
  const int kind = kKinds[data[0] % 4];
  const size_t file = data[1] % (std::size(qvez::kFileSizeFields) + std::size(kNamed));
  const int savedOn = data[2] & 3;
  const std::string bytes(reinterpret_cast<const char*>(data) + 3, size - 3);
  const std::string folder = "C:\\fuzz\\data";
  std::error_code ec;
  std::filesystem::remove_all(qvplat::ToHostPath(qvplat::FromAnsi(folder)), ec);
  CKZEzInst inst;
  inst.SetSilentMode(1);
  inst.SetDrvKind(kind);
  inst.SetSourceOsKind(savedOn);
  const int32_t stated = static_cast<int32_t>(bytes.size()) + ((data[2] & 4) ? 1 + (data[2] >> 3) : 0);
  if (file < std::size(qvez::kFileSizeFields)) {
    const auto& field = qvez::kFileSizeFields[file];
    Put(folder + "\\" + field.name, bytes);
    _KZEZ_FILESIZE_INFO sizes{};
    sizes.*field.field = stated;
    inst.LoadProperties(kPrinter, folder.c_str(), &sizes);
  } else if (const size_t named = file - std::size(qvez::kFileSizeFields); named < 3) {
    Put(folder + "\\" + kNamed[named], bytes);
    KZEZ_FAVORITE_INFO favourite{};
    (named == 0 ? favourite.FAVORITE : named == 1 ? favourite.DEVMODE : favourite.PAPERMARGIN) = stated;
    inst.LoadFavorite(kPrinter, 0, folder.c_str(), &favourite);
  } else {
    Put(folder + "\\" + kNamed[named], bytes);
    KZEZ_USERSETTING_INFO setting{};
    (named == 3   ? setting.USERSETTING
     : named == 4 ? setting.DEVMODE
     : named == 5 ? setting.PRINTERDATA
                  : setting.FONT) = stated;
    inst.LoadUserSetting(0, folder.c_str(), &setting);
  }
  return 0;
}
