// The driver data of the maker's colour models on a remote PC: the installed
// options the search found copied into the driver's private data, and the
// colour access control switched on (with or without its password) for a
// new queue. The suite's own model has no row and is left as its driver
// made it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qvinst/discovery_records.h"

namespace qvrinst {

inline constexpr int kColorModelRows = 22;

// The 22 colour models in their fixed order (the order decides each row's
// mapping and layout); the names are the build's setting QVRINST_COLOR_MODELS.
class ColorModelTable {
 public:
  explicit ColorModelTable(std::vector<std::string> names) : names_(std::move(names)) {}
  // The build's table.
  static const ColorModelTable& Built();
  // 1 to 22, ignoring case; 0 for a model without a row.
  int RowOf(const std::string& model) const;

 private:
  std::vector<std::string> names_;
};

// The options mapping of a row: 1 to 10 (M1 ... M10), 0 none.
int OptionsMappingOf(int row);
// The colour access layout of a row: 'A' to 'D', 'S' the driver settings
// values (rows 21, 22), 0 none.
char ColorAccessLayoutOf(int row);

// The options word applied to the assembled driver data, bit 0x80000000 of
// DW8 set after; false (nothing changed) when the data is too short for the
// mapping's offsets.
bool ApplyOptionsMapping(int mapping, uint32_t options, std::vector<uint8_t>* data);
// The colour access control switched on in the data (mode 3 with the
// record's 28-byte block); false (nothing changed) when it is too short.
bool ApplyColorAccessLayout(char layout, uint32_t mode, const uint8_t block[28], std::vector<uint8_t>* data);

// The printer's driver data key on the PC:
// "SYSTEM\CurrentControlSet\Control\Print\Printers\<printer>\PrinterDriverData".
std::string PrinterDriverDataKey(const std::string& printer);
// The pieces "PrinterData1", "PrinterData2" ... into `data` (of the total
// size); `pieces` the number after the last read. 0 when a piece is missing,
// of another type, empty, or would run past the total size.
int ReadChunkedPrinterData(const std::string& pc, const std::string& key, std::vector<uint8_t>* data,
                           int* pieces);
// The pieces written back with their sizes; 0 on a failure.
int WriteChunkedPrinterData(const std::string& pc, const std::string& key, const std::vector<uint8_t>& data,
                            int pieces);

// 1 done (or nothing to do for the model), 0 failure.
int ApplyModelOptions(const std::string& pc, const std::string& printer, uint32_t options, const std::string& model,
                      const ColorModelTable& table = ColorModelTable::Built());
// 1 done, 0 failure (a model without a row too).
int WriteColorAccessData(const std::string& pc, const std::string& printer, const qvinst::LogicalPrinterInfo& record,
                         const std::string& model, const ColorModelTable& table = ColorModelTable::Built());
// The "DriverSettings" values of rows 21 and 22; a password whose scrambled
// form does not fit the value's 26 bytes is refused (0), not cut.
int WriteColorAccessSettings(const std::string& pc, const std::string& printer,
                             const qvinst::LogicalPrinterInfo& record);

// The default settings of a row's queues: '1' (P1), '0' (P0), 'Q', 0 none.
char DefaultSettingsOf(int row);
// Monochrome 600 dpi and the driver's private defaults in a DEVMODE (its
// public part, then the driver's); false (nothing changed) when the
// driver's part does not reach the offsets.
bool ApplyDefaultSettings(char settings, std::vector<uint8_t>* devmode);
// The queue's defaults for colour access (its global DEVMODE; on NT 4.0 the
// printer's own, always P1): 1, or 0 (a model without a row too).
int SetColorAccessDefaults(const std::string& pc, const std::string& printer, const std::string& model,
                           const ColorModelTable& table = ColorModelTable::Built());
// The colour access data, then the defaults: 1, or 0.
int ApplyColorAccess(const std::string& pc, const std::string& printer, const qvinst::LogicalPrinterInfo& record,
                     const std::string& model, const ColorModelTable& table = ColorModelTable::Built());

}  // namespace qvrinst
