// qvpkgmake: makes the update server's contents on the command line.
//   qvpkgmake signer <folder> <name>
//   qvpkgmake driver <out.exe> <cert.pem> <key.pem> [<language folder> [<result code> [<reboot>]]]
//   qvpkgmake firmware <out.exe> <cert.pem> <key.pem> <built tool> <firmware file> <tool version a.b.c.d>
//   qvpkgmake index <out.xml> <model key> [<field>=<value> ...] [+ <model key> ...]
//   qvpkgmake model <out.xml> <model> <drv|fw> <package> [<field>=<value> ...] [+ <drv|fw> <package> ...]
//   qvpkgmake check <index|model> <description.xml>
//   qvpkgmake scramble <in.xml> <out.xml>
//   qvpkgmake sha256 <file>
//   qvpkgmake stamp <module> <version a.b.c.d>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <iostream>
#include <string>
#include <vector>

#include "qvpkg/Package.h"

namespace {

int Usage() {
  std::cerr << "usage: qvpkgmake signer|driver|firmware|index|model|check|scramble|sha256|stamp ...\n";
  return 2;
}

// A whole decimal number within [low, high], or an error naming the argument.
long Number(const char* text, long low, long high, const char* what) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end || errno || value < low || value > high)
    throw std::runtime_error(std::string("qvpkgmake: not a ") + what + ": " + text);
  return value;
}

// A version "a.b.c.d" (each part at most 65535), or an error naming `what`.
void ReadVersion(const char* text, const char* what, uint16_t version[4]) {
  unsigned v[4] = {};
  char tail = 0;
  if (std::sscanf(text, "%u.%u.%u.%u%c", &v[0], &v[1], &v[2], &v[3], &tail) != 4 ||
      std::max({v[0], v[1], v[2], v[3]}) > 65535)
    throw std::runtime_error(std::string("qvpkgmake: not a ") + what + " a.b.c.d (each at most 65535): " + text);
  for (int i = 0; i < 4; ++i) version[i] = static_cast<uint16_t>(v[i]);
}

// The records after the first arguments, each started by a "+".
std::vector<std::vector<std::string>> Records(int first, int argc, char** argv) {
  std::vector<std::vector<std::string>> records(1);
  for (int i = first; i < argc; ++i) {
    if (std::string(argv[i]) == "+") records.emplace_back();
    else records.back().push_back(argv[i]);
  }
  return records;
}

// The document written only when the schema takes it.
int WriteChecked(const char* out, const std::string& document, const std::filesystem::path& schema) {
  std::string error;
  if (!qvpkg::ValidateDescription(document, schema, &error)) {
    std::cerr << error;
    return 1;
  }
  qvpkg::WriteFile(out, document);
  return 0;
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
      if (argc > 6) options.resultCode = static_cast<int>(Number(argv[6], -2147483647L, 2147483647L, "result code"));
      if (argc > 7) options.reboot = static_cast<int>(Number(argv[7], 0, 1, "reboot (0 or 1)"));
      qvpkg::WriteFile(argv[2], qvpkg::DriverPackage(options, {argv[3], argv[4]}));
      return 0;
    }
    if (verb == "firmware" && argc == 8) {
      qvpkg::FirmwarePackageOptions options;
      options.firmware = qvpkg::ReadFile(argv[6]);
      ReadVersion(argv[7], "tool version", options.toolVersion);
      qvpkg::WriteFile(argv[2], qvpkg::FirmwarePackage(options, {argv[3], argv[4]}, argv[5]));
      return 0;
    }
    if (verb == "index" && argc >= 4) {
      std::vector<qvpkg::DescribedModel> models;
      for (const auto& record : Records(3, argc, argv)) {
        if (record.empty()) return Usage();
        models.push_back(qvpkg::DescribeModel(record[0], {record.begin() + 1, record.end()}));
      }
      return WriteChecked(argv[2], qvpkg::IndexDocument(models), qvpkg::IndexSchema());
    }
    if (verb == "model" && argc >= 6) {
      std::vector<qvpkg::DescribedModule> modules;
      for (const auto& record : Records(4, argc, argv)) {
        if (record.size() < 2) return Usage();
        modules.push_back(qvpkg::DescribeModule(record[0], record[1], {record.begin() + 2, record.end()}));
      }
      return WriteChecked(argv[2], qvpkg::ModelDocument(argv[3], modules), qvpkg::ModelSchema());
    }
    if (verb == "check" && argc == 4) {
      std::string error;
      const std::string kind = argv[2];
      if (kind != "index" && kind != "model") {
        std::cerr << "qvpkgmake: a description is index or model: " << kind << "\n";
        return 2;
      }
      const bool ok = qvpkg::ValidateDescription(qvpkg::ReadFile(argv[3]),
                                                 kind == "index" ? qvpkg::IndexSchema() : qvpkg::ModelSchema(), &error);
      std::cerr << error;
      return ok ? 0 : 1;
    }
    if (verb == "scramble" && argc == 4) {
      qvpkg::WriteFile(argv[3], qvpkg::ScrambleDescription(qvpkg::ReadFile(argv[2])));
      return 0;
    }
    if (verb == "stamp" && argc == 4) {
      // A module's file and product version replaced (an older release of
      // a driver's file made from the build's).
      uint16_t version[4] = {};
      ReadVersion(argv[3], "version", version);
      std::string bytes = qvpkg::ReadFile(argv[2]);
      if (!qvpkg::StampVersion(&bytes, version)) {
        std::cerr << "qvpkgmake: " << argv[2] << " has no version resource\n";
        return 1;
      }
      qvpkg::WriteFile(argv[2], bytes);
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
