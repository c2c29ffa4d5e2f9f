// kzddgen: writes the P7410's device data files (P7410.ddd and its
// companion P7410.cdd) into a folder, as data/P7410 ships them.
//
//   kzddgen <folder>
#include <fstream>
#include <iostream>
#include <string>

#include "DeviceDataWriter.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]) == "--help") {
    std::cerr << "usage: kzddgen FOLDER\n\nWrites P7410.ddd and P7410.cdd into FOLDER.\n";
    return argc == 2 ? 0 : 2;
  }
  const auto [definition, companion] = kzrtest::P7410DeviceData();
  for (const auto& [name, bytes] : {std::pair{"P7410.ddd", &definition}, std::pair{"P7410.cdd", &companion}}) {
    const std::string path = std::string(argv[1]) + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    if (!out) {
      std::cerr << "kzddgen: cannot write " << path << "\n";
      return 1;
    }
  }
  return 0;
}
