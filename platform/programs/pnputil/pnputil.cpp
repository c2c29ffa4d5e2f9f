// pnputil.exe, the system's driver package tool, as far as the suite uses it:
// "pnputil -d oem<N>.inf" deletes the package an OEM INF of the INF folder
// stands for (its driver store folder, which takes the INF and its ".pnf"
// with it, or the INF and its ".pnf" alone when it has none), and
// fails while an installed driver uses the package. Every call is recorded
// ("pnputil <arguments>", qvplat/recorded_calls.h).
#include <string>
#include <vector>

#include "qvplat/machine.h"
#include "qvplat/recorded_calls.h"
#include "qvplat/text.h"
#include "windows.h"
#include "win/setupapi_inf.h"
#include "win/winspool.h"

namespace {

std::vector<std::u16string> Arguments() {
  int count = 0;
  std::vector<std::u16string> out;
  if (LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) out.emplace_back(list[i]);
    LocalFree(list);
  }
  return out;
}

// The INF folder's copy the argument names.
std::u16string OemPath(const std::u16string& inf) {
  if (inf.find_first_of(u"\\/:") != std::u16string::npos) return inf;
  WCHAR windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  return std::u16string(windows) + u"\\inf\\" + inf;
}

int DeletePackage(const std::u16string& inf) {
  WCHAR store[MAX_PATH] = {};
  DWORD needed = 0;
  if (SetupGetInfDriverStoreLocationW(inf.c_str(), nullptr, nullptr, store, MAX_PATH, &needed)) {
    HRESULT hr = E_FAIL;
    for (const char16_t* env : {u"Windows x64", u"Windows NT x86"}) {
      hr = DeletePrinterDriverPackageW(nullptr, store, env);
      if (hr != HRESULT_FROM_WIN32(ERROR_INVALID_ENVIRONMENT)) break;
    }
    if (FAILED(hr)) return static_cast<int>(hr & 0xFFFF);
    // The package took its INF folder copy with it.
    if (GetFileAttributesW(OemPath(inf).c_str()) == INVALID_FILE_ATTRIBUTES) return 0;
  }
  return SetupUninstallOEMInfW(inf.c_str(), SUOI_FORCEDELETE, nullptr) ? 0 : static_cast<int>(GetLastError());
}

}  // namespace

int main() {
  const auto args = Arguments();
  std::string recorded;
  for (const auto& a : args) recorded += (recorded.empty() ? "" : " ") + qvplat::ToUtf8(a);
  qvplat::RecordCall("pnputil", recorded);
  if (args.size() == 2 && (args[0] == u"-d" || args[0] == u"/d")) return DeletePackage(args[1]);
  return ERROR_INVALID_PARAMETER;
}
