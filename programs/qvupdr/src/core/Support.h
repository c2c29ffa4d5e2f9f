// The checker's table of the printer drivers the installation registered
// for updates (HKLM Software\Quorvel\Updater\Printers, one subkey per
// driver), its searches, and the user's per-model firmware switch.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qvupdr {

inline constexpr const char16_t* kPrintersKey = u"Software\\Quorvel\\Updater\\Printers";
inline constexpr const char16_t* kModelSwitchKey = u"Software\\Quorvel\\Updater\\PrinterModel";

// One registered driver; as a query, an empty text and a DrvLangStrID of -1
// match anything.
struct CSupportObject {
  virtual ~CSupportObject() = default;
  void Reset() { *this = CSupportObject(); }
  std::u16string AioName, DriverName, ResourceFile, ModelNumber, Pdl, PrinterModel, PsDriver, LangFile;
  int32_t LangStringId = -1;
  std::u16string VersionFile;
};

class CUpdateSupport {
 public:
  // Reads the table at once; without the key it is empty.
  CUpdateSupport() { ReadPrinters(); }
  virtual ~CUpdateSupport() = default;
  // 0 read to the end, -1 when the key cannot be opened.
  int ReadPrinters();
  // From `at` on, the first record matching the query (texts without
  // regard to case): copied into the query, `at` left on it, 1; else 0 with
  // `at` at the end.
  int FindNext(CSupportObject* query, size_t& at) const;
  // The distinct PrinterModel values in table order, the first spelling
  // kept.
  std::vector<std::u16string> Models() const;

  std::vector<CSupportObject> Drivers;
};

// Empties the list, then adds the model unless the user switched the check
// of `kind` ("FW") off for it (a per-user key of the model whose value is
// missing or not 1). 1, or 0 without a list.
int AddModelIfCheckEnabled(const char16_t* kind, const std::u16string& model, std::vector<std::u16string>* list);

// A text value of one driver's subkey (read access only); false when
// missing.
bool ReadDriverString(const std::u16string& driver, const char16_t* name, std::u16string* text);

}  // namespace qvupdr
