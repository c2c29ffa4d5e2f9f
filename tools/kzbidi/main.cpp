// kzbidi: the stand-in of the printer's Bidi program. The driver starts it
// with the printer's name (quoted) and " -u" when it is to update at once.
// It appends its whole command line to "kzbidi.log" beside itself, one line
// a start, and, when the first argument names a printer of the machine,
// reports the bidirectional link up: "BidiLink" 1 under the printer's
// per-user "Printer Bidi" key, which the driver's link picture polls.
// Exit code 0 when the link was reported, 1 otherwise.
#include <string>

#include "DxdSingleton.h"
#include "UserRegistry.h"
#include "qvplat/machine.h"
#include "standin_log.h"
#include "win/shellapi.h"
#include "win/winspool.h"
#include "windows.h"

namespace {

// The log is UTF-8, a line a start.
void Record(const std::u16string& line) { qvtest::AppendStandInLine(u"kzbidi.log", qvplat::ToUtf8(line)); }

}  // namespace

int main() {
  const std::u16string line = GetCommandLineW();
  Record(line);
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(line.c_str(), &count);
  if (arguments == nullptr) return 1;
  std::u16string printerName = count > 1 ? arguments[1] : u"";
  LocalFree(arguments);
  HANDLE printer = nullptr;
  if (printerName.empty() || !OpenPrinterW(printerName.data(), &printer, nullptr)) return 1;
  bool reported = false;
  try {
    const std::u16string driverKey = Kzpf::GetDriverRegKeyPath(printer);
    reported = !driverKey.empty() && Kzpf::WriteUserPrinterDword(printer, driverKey, u"Printer Bidi", u"BidiLink", 1);
  } catch (...) {
    reported = false;
  }
  ClosePrinter(printer);
  return reported ? 0 : 1;
}
