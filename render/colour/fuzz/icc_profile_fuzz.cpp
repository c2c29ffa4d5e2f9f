// A colour profile of the machine's colour folder, as a user or a driver
// package places it there: read into a transform or refused with its
// result code, and the transform applied to a few colours.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "Colour.h"
#include "fuzz_machine.h"
#include "qvplat/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string host = [] {
    qvfuzz::Machine();
    bool ok = false;
    std::string path = qvplat::ToHostPathForWriting(kzr::ColourFolder() + u"fuzz.icc", &ok);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    return path;
  }();
  {
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  kzr::ColourTransform transform{};
  if (kzr::ReadIccProfile(&transform, u"fuzz.icc") == kzr::kIccOk) {
    const uint8_t in[12] = {0, 0, 0, 255, 255, 255, 255, 0, 0, 12, 200, 77};
    uint8_t out[12];
    kzr::ApplyTransform(&transform, in, out, 4);
  }
  kzr::ReleaseTransform(&transform);
  return 0;
}
