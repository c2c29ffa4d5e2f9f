// Devmode, printer data and fax records of an old PLI driver rewritten in
// the current driver's layout for a driver update. One converter per loader call;
// it owns the buffers it hands out.
#pragma once

#include <cstdint>
#include <vector>

#include "windows.h"

namespace qvez {

class CDevModeConverter {
 public:
  virtual ~CDevModeConverter() = default;
  // The converted devmode, or null (a source too old).
  const BYTE* ConvertDevMode95(const char* printer, const std::vector<BYTE>& saved, const char* from, const char* to);
  const BYTE* ConvertDevModeNT(const char* printer, const std::vector<BYTE>& saved, const char* from, const char* to);
  uint16_t GetSize() const { return size_; }
  // The 252-byte printer data, or null when the printer's own cannot be read.
  const BYTE* ConvertPrinterData(const char* printer, const std::vector<BYTE>& saved, const char* from);
  int PatchDefaultDevMode(const char* printer, const char* from);
  int PatchUserDevMode(const char* printer, const char* from);
  enum class FaxLayout { kDevMode, kOldFax };
  // out: 1655 bytes.
  static void ConvertFaxInfo(const std::vector<BYTE>& source, FaxLayout layout, BYTE* out);
  // The body routine's code maps, for the tests.
  static int MapA(int v);
  static int MapB(int v);
  static int MapC(int v);
  static int Reindex(uint16_t number, uint32_t oldBits, uint32_t newBits, uint16_t deviceWord, bool decoding100);

 private:
  int Patch(std::vector<BYTE>* devmode, uint16_t word) const;
  uint16_t size_ = 0;
  std::vector<BYTE> dm95_, dmNt_, printerData_;
  uint16_t printerDataWord_ = 0, firstFlag_ = 0, secondFlag_ = 1;
};

}  // namespace qvez
