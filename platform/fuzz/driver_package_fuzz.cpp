// A driver package's INF as an installer hands it over: read through the
// profile reader, uploaded into the driver store, its models installed from
// there and the package deleted again. Whatever the INF says, the store
// keeps nothing after the delete, the installer's own folder is left as it
// was, and every file an installed driver names is one of the package's.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_machine.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/ini.h"
#include "win/winspool.h"

namespace fs = std::filesystem;

namespace {

// The files beside the INF, as a package ships them; the INF's models name
// them (and sometimes others).
const char* const kShipped[] = {"kzrender.dll", "kzdrvui.dll", "kzdrvui.hlp", "p7410.dxd", "p7410.dxi", "qvlangmon.dll"};

constexpr char kSecret[] = "not part of any package";

fs::path SetupFolder() { return fs::path(qvplat::ToHostPath(u"C:\\Setup")); }

void PrepareSetup() {
  static const bool done = [] {
    qvfuzz::Machine();
    fs::create_directories(SetupFolder());
    for (const char* name : kShipped) std::ofstream(SetupFolder() / name, std::ios::binary) << "content of " << name;
    // A file outside the package that no INF may pull in.
    std::ofstream(fs::path(qvplat::ToHostPath(u"C:\\secret.dll")), std::ios::binary) << kSecret;
    return true;
  }();
  (void)done;
}

// Every section of the INF read whole, and each section's entries one by
// one: the profile reader answers within the buffers it is given.
void ReadEveryEntry(const std::u16string& inf) {
  std::vector<char16_t> names(1 << 16);
  const DWORD got = GetPrivateProfileSectionNamesW(names.data(), static_cast<DWORD>(names.size()), inf.c_str());
  if (got >= names.size()) __builtin_trap();
  size_t sections = 0;
  for (const char16_t* name = names.data(); *name && sections < 64;
       name += std::char_traits<char16_t>::length(name) + 1, ++sections) {
    std::vector<char16_t> lines(1 << 14);
    if (GetPrivateProfileSectionW(name, lines.data(), static_cast<DWORD>(lines.size()), inf.c_str()) >=
        lines.size())
      __builtin_trap();
    std::vector<char16_t> keys(1 << 14);
    GetPrivateProfileStringW(name, nullptr, u"", keys.data(), static_cast<DWORD>(keys.size()), inf.c_str());
    size_t n = 0;
    for (const char16_t* key = keys.data(); *key && n < 64; key += std::char_traits<char16_t>::length(key) + 1, ++n) {
      char16_t value[64];
      const DWORD len = GetPrivateProfileStringW(name, key, u"", value, 64, inf.c_str());
      if (len >= 64 || value[len] != 0) __builtin_trap();
      GetPrivateProfileIntW(name, key, 0, inf.c_str());
    }
  }
}

// No file of the machine but the one outside the package holds its bytes:
// nothing the INF named was taken from outside its own folder.
void CheckNothingCameFromOutside() {
  const fs::path secret = fs::path(qvplat::ToHostPath(u"C:\\secret.dll"));
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(qvfuzz::Machine(), ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->file_size(ec) != sizeof kSecret - 1 || it->path() == secret) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes == kSecret) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  PrepareSetup();
  {
    std::ofstream out(SetupFolder() / "p7410.inf", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::u16string inf = u"C:\\Setup\\p7410.inf";
  ReadEveryEntry(inf);

  WCHAR dest[MAX_PATH] = {};
  ULONG chars = MAX_PATH;
  if (UploadPrinterDriverPackageW(nullptr, inf.c_str(), nullptr, 0, nullptr, dest, &chars) != S_OK) __builtin_trap();
  const fs::path package = fs::path(qvplat::ToHostPath(dest)).parent_path();

  // The model names an installer would ask for; the seeds use the first.
  for (const char16_t* model : {u"QV P7410", u"Other Model"}) {
    const HRESULT hr = InstallPrinterDriverFromPackageW(nullptr, dest, model, nullptr, 0);
    if (hr != S_OK) continue;
    CheckNothingCameFromOutside();
    if (!DeletePrinterDriverExW(nullptr, nullptr, const_cast<LPWSTR>(model),
                                DPD_DELETE_UNUSED_FILES, 0))
      __builtin_trap();
  }
  if (DeletePrinterDriverPackageW(nullptr, dest, nullptr) != S_OK) __builtin_trap();

  std::error_code ec;
  if (fs::exists(package, ec)) __builtin_trap();
  for (const char* name : kShipped)
    if (!fs::is_regular_file(SetupFolder() / name, ec)) __builtin_trap();
  if (!fs::is_regular_file(fs::path(qvplat::ToHostPath(u"C:\\secret.dll")), ec)) __builtin_trap();
  return 0;
}
