// Gets a printer's identity for the race test:
//   kzfw_prnid_child <printer name> <machine folder>
// Waits until its standard input reaches end of file (the parent's start
// signal), then prints the identity that GetPrinterId answers, in UTF-8.
// Exits non-zero when the printer does not open or has no identity.
#include <cstdio>
#include <string>

#include <unistd.h>

#include "PrinterData.h"
#include "qvplat/machine.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <printer> <machine>\n", argv[0]);
    return 2;
  }
  qvplat::UseMachine(argv[2]);
  std::u16string name = qvplat::FromUtf8(argv[1]);
  char sink[64];
  while (read(STDIN_FILENO, sink, sizeof(sink)) > 0) {
  }
  PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, &defaults)) {
    std::fprintf(stderr, "open printer: %lu\n", static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  std::u16string id;
  bool ok = Kzpf::GetPrinterId(printer, &id);
  ClosePrinter(printer);
  if (!ok) {
    std::fprintf(stderr, "no identity\n");
    return 1;
  }
  std::fputs(qvplat::ToUtf8(id).c_str(), stdout);
  return 0;
}
