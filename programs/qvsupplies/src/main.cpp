// The supplies program's stand-in: what it was asked is recorded under
// HKCU\Software\Quorvel\Reorder\Requests (values "1", "2", ... in order),
// one line per start: the mode, the model and the order page's parameters.
#include <windows.h>

#include <string>
#include <vector>

#include "ModelData.h"
#include "OrderRequest.h"
#include "qvplat/text.h"
#include "win/environment.h"

namespace {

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
  qvsupplies::OrderRequest request = qvsupplies::MakeRequest(
      qvsupplies::ParseOptions(arguments), [](const std::u16string& printer) {
        return qvsupplies::PrinterDriverName(printer).value_or(std::u16string());
      });
  Record(qvsupplies::Describe(request));
  return 0;
}
