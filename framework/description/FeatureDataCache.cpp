/*
 * Guards the printer data cached for a driver description with an identifier: reads compare it
 * first, and writes put a fixed header before the data. A missing identifier counts as 0, so a
 * printer without a stored one matches only 0. Writing a block touches neither identifier value.
 */
#include "FeatureDataCache.h"

#include <cstring>
#include <new>

#include "PrinterData.h"

namespace Kzpf {

namespace {

// The value's first four bytes as a little-endian number; false when missing.
bool ReadId(HANDLE printer, const WCHAR* name, DWORD* id) {
  DWORD size = 0;
  std::unique_ptr<BYTE[]> value = GetPrinterDataAlloc(printer, name, &size);
  if (!value) return false;
  DWORD n = 0;
  for (DWORD i = 0; i < size && i < 4; ++i) n |= static_cast<DWORD>(value[i]) << (8 * i);
  *id = n;
  return true;
}

}  // namespace

bool CFeatureDataCache::IsFeatureDataCacheIdMatch(HANDLE printer, DWORD id) {
  DWORD stored = 0;
  if (!ReadId(printer, kFeatureDataCacheId, &stored)) return id == 0;
  return stored == id;
}

std::unique_ptr<BYTE[]> CFeatureDataCache::ReadCachedPrinterData(HANDLE printer, const WCHAR* name, DWORD* size,
                                                                 DWORD id) {
  if (name == nullptr || size == nullptr || !IsFeatureDataCacheIdMatch(printer, id)) return nullptr;
  // The copy is handed on as GetPrinterDataAlloc returns it; the header that WritePrinterDataBlock
  // adds is not stripped here.
  return GetPrinterDataAlloc(printer, name, size);
}

bool CFeatureDataCache::IsFeatureDataCacheIdChecked(HANDLE printer) {
  DWORD id = 0;
  // The result can be ignored because ReadId leaves id at 0 when the value is missing.
  ReadId(printer, kFeatureDataCacheId, &id);
  DWORD check = 0;
  if (!ReadId(printer, kFeatureDataCacheIdCheck, &check)) return id == 0;
  return check == id;
}

bool CFeatureDataCache::WritePrinterDataBlock(HANDLE printer, const WCHAR* name, const void* data, DWORD size) {
  // The upper bound keeps size + 8 from wrapping around in 32 bits.
  if (name == nullptr || data == nullptr || size == 0 || size > 0xFFFFFFFFu - kFeatureDataBlockHeaderBytes) {
    return false;
  }
  const DWORD total = size + kFeatureDataBlockHeaderBytes;
  std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[total]);
  if (!block) return false;
  const BYTE header[kFeatureDataBlockHeaderBytes] = {0, 0, 0, 0, 1, 0, 8, 0};
  std::memcpy(block.get(), header, sizeof(header));
  std::memcpy(block.get() + kFeatureDataBlockHeaderBytes, data, size);
  return SetPrinterDataBinaryRaw(printer, name, block.get(), total);
}

}  // namespace Kzpf
