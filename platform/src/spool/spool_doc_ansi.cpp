// StartDocPrinterA: the document's texts made wide for StartDocPrinterW.
#include <string>

#include "qvplat/text.h"
#include "win/winspool.h"

// Widens the texts of a level 1 record and passes them on; any other level, or a null record, is
// forwarded with a null record, so StartDocPrinterW decides the outcome.
extern "C" DWORD WINAPI StartDocPrinterA(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo) {
  if (Level != 1 || !pDocInfo) return StartDocPrinterW(hPrinter, Level, nullptr);
  const auto* a = reinterpret_cast<const DOC_INFO_1A*>(pDocInfo);
  auto wide = [](LPCSTR s) { return s ? qvplat::FromAnsi(s) : std::u16string(); };
  std::u16string name = wide(a->pDocName), output = wide(a->pOutputFile), datatype = wide(a->pDatatype);
  // Null texts stay null, not empty.
  DOC_INFO_1W w{a->pDocName ? name.data() : nullptr, a->pOutputFile ? output.data() : nullptr,
                a->pDatatype ? datatype.data() : nullptr};
  return StartDocPrinterW(hPrinter, 1, reinterpret_cast<LPBYTE>(&w));
}
