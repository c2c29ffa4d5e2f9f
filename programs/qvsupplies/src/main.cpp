// The supplies program's stand-in: what it was asked is recorded under
// HKCU\Software\Quorvel\Reorder\Requests (values "1", "2", ... in order),
// one line per start: the mode, the model and the order page's parameters.
#include <windows.h>

#include <string>
#include <vector>

#include "OrderRequest.h"
#include "qvplat/text.h"
#include "win/environment.h"

namespace {

std::u16string DriverOf(const std::u16string& printer) {
  std::u16string name = printer;
  HANDLE h = nullptr;
  if (!OpenPrinterW(name.data(), &h, nullptr)) return {};
  DWORD needed = 0;
  GetPrinterDriverW(h, nullptr, 1, nullptr, 0, &needed);
  std::vector<BYTE> info(needed ? needed : 1);
  std::u16string driver;
  if (needed && GetPrinterDriverW(h, nullptr, 1, info.data(), needed, &needed)) {
    const auto* d = reinterpret_cast<const DRIVER_INFO_1W*>(info.data());
    if (d->pName) driver = d->pName;
  }
  ClosePrinter(h);
  return driver;
}

void Record(const std::u16string& line) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Quorvel\\Reorder\\Requests", 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return;
  DWORD count = 0;
  RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                   nullptr);
  std::u16string name = qvplat::FromAnsi(std::to_string(count + 1));
  RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(line.c_str()),
                 static_cast<DWORD>((line.size() + 1) * 2));
  RegCloseKey(key);
}

}  // namespace

int main() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::u16string> arguments;
  for (int i = 1; argv && i < count; ++i) arguments.emplace_back(argv[i]);
  if (argv) LocalFree(argv);
  qvsupplies::OrderRequest request = qvsupplies::MakeRequest(qvsupplies::ParseOptions(arguments), DriverOf);
  Record(qvsupplies::Describe(request));
  return 0;
}
