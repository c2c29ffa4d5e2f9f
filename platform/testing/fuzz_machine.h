// What the fuzz targets (<folder>/fuzz/) share: one simulated machine for
// the whole fuzzing process, made on first use and removed at its exit, and
// the input written as a file of that machine for parsers that read files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "qvplat/machine.h"

namespace qvfuzz {

inline const std::filesystem::path& Machine() {
  static const std::filesystem::path root = [] {
    std::filesystem::path made = qvplat::CreateFreshMachine("fuzz");
    if (made.empty()) std::abort();
    static std::filesystem::path removed = made;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(removed, ec);
    });
    return made;
  }();
  return root;
}

// Writes the input as C:\fuzz\<name> (made anew) and answers its Windows path.
inline std::u16string WriteInput(const std::u16string& name, const uint8_t* data, size_t size) {
  const std::filesystem::path folder = Machine() / "c" / "fuzz";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::ofstream out(folder / std::string(name.begin(), name.end()), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) std::abort();
  return u"C:\\fuzz\\" + name;
}

}  // namespace qvfuzz
