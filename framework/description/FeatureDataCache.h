// The feature data that the settings code caches in the printer's data
// ("PrinterDriverData" values whose names begin with "FeatureDataCache_"),
// tied to the description it was made from by the description's fingerprint
// (CDeviceDescription_PlugIn::GetOption), stored as "FeatureDataCache_ID"
// and "FeatureDataCache_ID_Check". Made on the stack for the calls; no state.
#pragma once

#include <memory>

#include <windows.h>

namespace Kzpf {

inline constexpr const char16_t* kFeatureDataCacheId = u"FeatureDataCache_ID";
inline constexpr const char16_t* kFeatureDataCacheIdCheck = u"FeatureDataCache_ID_Check";

// The 8-byte header in front of every block that WritePrinterDataBlock writes:
// 32-bit 0, 16-bit 1, 16-bit 8 (its own size), little-endian.
inline constexpr DWORD kFeatureDataBlockHeaderBytes = 8;

class CFeatureDataCache {
 public:
  virtual ~CFeatureDataCache() = default;

  // "FeatureDataCache_ID" (its first four bytes, whatever its type; a shorter
  // value is zero-extended) equals `id`; with no stored value, true only for 0.
  bool IsFeatureDataCacheIdMatch(HANDLE printer, DWORD id);
  // A copy of the named value when the stored identifier matches `id`; null
  // otherwise or without a name.
  std::unique_ptr<BYTE[]> ReadCachedPrinterData(HANDLE printer, const WCHAR* name, DWORD* size, DWORD id);
  // "FeatureDataCache_ID_Check" equals "FeatureDataCache_ID" (0 when missing);
  // with no check value, true only when the identifier is 0.
  bool IsFeatureDataCacheIdChecked(HANDLE printer);
  // Writes the header and the data as one REG_BINARY value. False for a null
  // name or data, a size of 0 or one too large for the header, or a failed
  // write.
  bool WritePrinterDataBlock(HANDLE printer, const WCHAR* name, const void* data, DWORD size);
};

}  // namespace Kzpf
