// A favorites export file from another PC as the import takes it, on the
// installed P7410: the header checked, the favorite read and every value
// checked against the model, and a favorite that passes stored and removed
// again. A file that fails any check leaves the store as it was.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "DxdSingleton.h"
#include "FavoriteFile.h"
#include "FavoriteStore.h"
#include "installed_p7410.h"
#include "qvplat/machine.h"

namespace {

struct Session {
  HANDLE printer = nullptr;
  kzfwtest::InstalledManager made;
};

Session& TheSession() {
  static Session s = [] {
    Session made;
    const kzfwtest::InstalledTemplate& installed = kzfwtest::InstalledTemplate::Get();
    if (!installed.error.empty()) {
      std::fprintf(stderr, "fuzz_favorites_import: %s\n", installed.error.c_str());
      std::abort();
    }
    qvplat::UseMachine(installed.root);
    std::u16string name = installed.installed.printerName;
    PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!OpenPrinterW(name.data(), &made.printer, &access)) std::abort();
    Kzpf::CDeviceDescription_PlugIn_bin* description =
        Kzpf::CDXDSingleton::GetInstance()->GetDeviceDescription(made.printer);
    if (!description) std::abort();
    made.made.Start(made.printer, description, "P7410.gpd", u"P7410", 0, true);
    if (!made.made.data) std::abort();
    return made;
  }();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QV_MODULE_PATH", QV_MODULE_PATH_VALUE, 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  Session& s = TheSession();
  const std::u16string path = qvplat::TempDir() + u"\\import.mrw";
  {
    bool writable = false;
    std::ofstream out(qvplat::ToHostPathForWriting(path, &writable), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  Kzpf::CUICmd_Favorite store(*s.made.data);
  Kzpf::WideNames before;
  store.GetFavoriteList(before);
  Kzpf::CFavoriteINIFileInfo info(path, *s.made.data, store);
  Kzpf::FavoriteEntry entry{u"untouched", u"", {}};
  if (!info.CheckHeader() || !info.ReadFavorite(entry)) {
    if (entry.name != u"untouched") __builtin_trap();  // refused whole, the entry as it was
  } else if (Kzpf::StoreFavoriteEntry(store, entry, nullptr)) {
    store.DeleteFavorite(entry.name);
  }
  Kzpf::WideNames after;
  store.GetFavoriteList(after);
  if (after != before) __builtin_trap();
  return 0;
}
