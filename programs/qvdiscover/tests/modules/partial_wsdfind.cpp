// "wsdfind.dll" of another set-up, for the tests of the discovery library:
// it has two of the five functions the library binds, and each call it gets
// is counted in the environment variable QVDISCTEST_WSDFIND_CALLS.
#include <cstdlib>
#include <string>

#include <windows.h>

namespace {

void Count() {
  const char* old = std::getenv("QVDISCTEST_WSDFIND_CALLS");
  setenv("QVDISCTEST_WSDFIND_CALLS", std::to_string((old ? std::atoi(old) : 0) + 1).c_str(), 1);
}

}  // namespace

QV_EXPORT void WINAPI SetSearchWSDPrinterName(const char16_t*) { Count(); }
QV_EXPORT int WINAPI EnumWSDPrinter(int) {
  Count();
  return 1;
}
