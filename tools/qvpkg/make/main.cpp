// qvpkgmake: makes the update server's contents on the command line.
//   qvpkgmake signer <folder> <name>
//   qvpkgmake driver <out.exe> <cert.pem> <key.pem> [<language folder> [<result code> [<reboot>]]]
//   qvpkgmake firmware <out.exe> <cert.pem> <key.pem> <built tool> <firmware file> <tool version a.b.c.d>
//   qvpkgmake check <index|model> <description.xml>
//   qvpkgmake scramble <in.xml> <out.xml>
//   qvpkgmake sha256 <file>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "qvpkg/Package.h"

namespace {

int Usage() {
  std::cerr << "usage: qvpkgmake signer|driver|firmware|check|scramble|sha256 ...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string verb = argv[1];
  try {
    if (verb == "signer" && argc == 4) {
      const qvpkg::Signer s = qvpkg::MakeSigner(argv[2], argv[3]);
      std::cout << s.certificate.string() << "\n" << s.key.string() << "\n";
      return 0;
    }
    if (verb == "driver" && argc >= 5) {
      qvpkg::DriverPackageOptions options;
      if (argc > 5) options.languageFolder = argv[5];
      if (argc > 6) options.resultCode = std::atoi(argv[6]);
      if (argc > 7) options.reboot = std::atoi(argv[7]);
      qvpkg::WriteFile(argv[2], qvpkg::DriverPackage(options, {argv[3], argv[4]}));
      return 0;
    }
    if (verb == "firmware" && argc == 8) {
      qvpkg::FirmwarePackageOptions options;
      options.firmware = qvpkg::ReadFile(argv[6]);
      unsigned v[4] = {};
      if (std::sscanf(argv[7], "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]) != 4) return Usage();
      for (int i = 0; i < 4; ++i) options.toolVersion[i] = static_cast<uint16_t>(v[i]);
      qvpkg::WriteFile(argv[2], qvpkg::FirmwarePackage(options, {argv[3], argv[4]}, argv[5]));
      return 0;
    }
    if (verb == "check" && argc == 4) {
      std::string error;
      const std::string kind = argv[2];
      const bool ok = qvpkg::ValidateDescription(qvpkg::ReadFile(argv[3]),
                                                 kind == "index" ? qvpkg::IndexSchema() : qvpkg::ModelSchema(), &error);
      std::cerr << error;
      return ok ? 0 : 1;
    }
    if (verb == "scramble" && argc == 4) {
      qvpkg::WriteFile(argv[3], qvpkg::ScrambleDescription(qvpkg::ReadFile(argv[2])));
      return 0;
    }
    if (verb == "sha256" && argc == 3) {
      std::cout << qvpkg::Sha256Hex(qvpkg::ReadFile(argv[2])) << "\n";
      return 0;
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return Usage();
}
