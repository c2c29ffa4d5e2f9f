// A DEVMODE as an application or stored data hands it in: the plug-ins'
// private block located behind either core driver's part, its header read
// and its feature data walked to the block's own size. Nothing outside the
// bytes the caller holds is read.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "PrivateDevmode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly the bytes held, so that a read past them is caught.
  auto bytes = std::make_unique<uint8_t[]>(size ? size : 1);
  if (size) std::memcpy(bytes.get(), data, size);
  auto* devmode = reinterpret_cast<const DEVMODEW*>(bytes.get());
  unsigned sum = 0;
  for (int host : {0, 1}) {
    DWORD blockSize = 0;
    const Kzpf::PrivateDevmodeBlock* block =
        Kzpf::LocatePrivateDevmodeBlock(devmode, static_cast<DWORD>(size), host, &blockSize);
    if (block == nullptr) continue;
    // The offset word may place the block at any byte; the header is read
    // through an aligned copy.
    Kzpf::PrivateDevmodeBlock header;
    std::memcpy(&header, block, sizeof header);
    sum += Kzpf::EffectiveBlockVersion(header) + header.dwModelId + header.bFirstUse;
    const auto* features = reinterpret_cast<const uint8_t*>(block) + Kzpf::kPrivateDevmodeHeaderBytes;
    for (DWORD i = 0; i + Kzpf::kPrivateDevmodeHeaderBytes < blockSize; ++i) sum += features[i];
  }
  (void)Kzpf::VersionStringToDword(std::string_view(reinterpret_cast<const char*>(data), size));
  return static_cast<int>(sum & 0);
}
