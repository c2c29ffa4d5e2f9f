// The update server's contents as the tests and the package-maker tool make
// them: self-unpacking packages (programs of the machine that unpack
// themselves with "-auto \"folder\""), the driver package with its
// installer, the firmware package with its sending tool, its INI and its
// time-out file, signed in the form WinVerifyTrust reads; and the XML update
// descriptions, checked against the schema of the tree, scrambled, with the
// packages' sizes and hashes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qvpkg {

// A publisher's certificate and key (PEM files).
struct Signer {
  std::filesystem::path certificate;
  std::filesystem::path key;
};
// Makes a self-signed publisher in `folder` ("<name>.pem", "<name>.key").
Signer MakeSigner(const std::filesystem::path& folder, const std::string& name);
// `bytes` followed by a detached CMS signature of them and the footer.
std::string Sign(const std::string& bytes, const Signer& signer);

// One file of a package: its path inside the package's folder ("\"-separated
// plain names) and its bytes.
struct PackageFile {
  std::string path;
  std::string bytes;
};
// A program of the machine that runs the unpacker, with the files after it.
std::string MakePackage(const std::vector<PackageFile>& files);
// The one-line program file that runs a built program.
std::string MarkerProgram(const std::string& builtProgram);
// The version of a program or module's version resource, replaced in its
// bytes (file and product version); false when it has none.
bool StampVersion(std::string* bytes, const uint16_t version[4]);

// The driver package: <language>\Updater\<installer> (the installer
// stand-in, signed) with its settings: the result its setup.log reports,
// whether it asks for a restart, and whether it installs the driver at all
// (an installer that reports success without installing).
struct DriverPackageOptions {
  std::string languageFolder = "English";
  std::string installerName = "setup.exe";
  int resultCode = 0;
  int reboot = 0;
  bool install = true;
};
std::string DriverPackage(const DriverPackageOptions& options, const Signer& signer);

// The firmware package: the sending tool (a copy of the built tool with
// `toolVersion` stamped, signed), its INI naming the firmware file, the
// firmware file (`firmware`, the job the tool sends), and the time-out file
// when `timeoutMinutes` is not negative.
struct FirmwarePackageOptions {
  std::string toolName = "FWTOOL.EXE";
  uint16_t toolVersion[4] = {1, 0, 61, 212};
  std::string firmwareName = "P7410FW.BIN";
  std::string firmware;
  // The INI's File1 as written (empty: the firmware name).
  std::string file1;
  int timeoutMinutes = 1;
  int toolExitCode = 0;
};
std::string FirmwarePackage(const FirmwarePackageOptions& options, const Signer& signer,
                            const std::filesystem::path& builtTool);

// ---- Descriptions

// One module of a model document.
struct DescribedModule {
  std::string kind;  // "drv", "fw"
  std::string file, http, ftpServer, ftpDir, ftpUser, ftpPassword;
  // drv
  std::string driverName, ver32, ver64, language = "0409";
  // fw
  std::string essver, mcuver;
  uint64_t size = 0;
  std::string sha256;  // empty: none
  std::vector<std::pair<std::string, std::string>> lists;  // ("update64", "6.7.2.1") ...
};
// Where the index sends the model's document.
struct DescribedModel {
  std::string key;  // "Quorvel_P7410"
  std::string file, http, ftpServer, ftpDir, ftpUser, ftpPassword;
};
std::string IndexDocument(const std::vector<DescribedModel>& models);
// A module from a package on disk (its file name, size and SHA-256) and
// "name=value" fields named as the document's elements ("http=...",
// "drvname=...", "update64=6.7.2.1"); a model's record from its key and
// fields. An unknown or repeated field, or one without "=", is an error.
DescribedModule DescribeModule(const std::string& kind, const std::filesystem::path& package,
                               const std::vector<std::string>& fields);
DescribedModel DescribeModel(const std::string& key, const std::vector<std::string>& fields);
std::string ModelDocument(const std::string& model, const std::vector<DescribedModule>& modules);
// The document checked against the schema with libxml2's schema
// validation (nothing fetched); false with libxml2's words.
bool ValidateDescription(const std::string& document, const std::filesystem::path& schema, std::string* error);
// The schemas kept in the tree: the index's and the model document's.
std::filesystem::path IndexSchema();
std::filesystem::path ModelSchema();
// A description as the server keeps it (scrambled with the data-file table).
std::string ScrambleDescription(const std::string& document);
// The bytes scrambled with a registry value's table (the XDATA kinds).
std::string ScrambleValue(const std::string& text, int kind);

std::string Sha256Hex(const std::string& bytes);
std::string ReadFile(const std::filesystem::path& file);
void WriteFile(const std::filesystem::path& file, const std::string& bytes);

}  // namespace qvpkg
