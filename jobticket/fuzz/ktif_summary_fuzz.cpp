// The special-pages summary ("SpecialPagesSummary") as the settings store
// hands it to the KTIF ticket writer: decoded into its records or refused
// whole. Nothing past the summary's bytes is read.
#include <cstdint>
#include <cstring>
#include <memory>

#include "Ktif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto bytes = std::make_unique<BYTE[]>(size ? size : 1);
  if (size) std::memcpy(bytes.get(), data, size);
  Kzpf::KtifSpecialPages pages(nullptr, false);
  const size_t count = pages.ReadSummary(bytes.get(), size);
  // The count leaves out the end record, which the list keeps.
  if (count != 0 && count + 1 != pages.Records().size()) __builtin_trap();
  return 0;
}
