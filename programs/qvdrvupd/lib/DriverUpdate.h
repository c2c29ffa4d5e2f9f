// The driver update library's engine (CInstall, one per process) and its
// setup object (CDriverSetup, one per export call): an installed driver's
// variants compared with the update INI's versions, and the variants the
// caller selects installed by the route the running Windows takes (printui's
// model install, the driver store's packages, or on NT 4.0 the file copy).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qvinst/DrvupdExports.h"
#include "windows.h"

namespace qvdrvupd {

// The driver variants by their bits (results and flags).
inline constexpr int kVariant0 = 1;  // "x860", version-0 driver (compared only)
inline constexpr int kVariant2 = qvinst::kUpdateVariantX862;  // "x862", NT 4.0 kernel-mode driver
inline constexpr int kVariant4 = qvinst::kUpdateVariantX863;  // "x863", 32-bit user-mode driver
inline constexpr int kVariant8 = qvinst::kUpdateVariantX643;  // "x643", 64-bit driver

inline constexpr int32_t kRestartPending = 0x10000000;

// Route results of our own beyond the installer's documented ones, each a stop: the
// variant's INF is not named, lies outside the media or is missing; a name
// or path that cannot stand quoted on a command line, or a line over its
// limit; printui did not start; printui failed (its exit code) or the
// spooler does not list the driver after it.
inline constexpr int kNoInf = -19;
inline constexpr int kLineRefused = -20;
inline constexpr int kPrintUiNotStarted = -21;
inline constexpr int kPrintUiFailed = -22;

// The update INI's values for one export call.
struct UpdateIni {
  std::string path, folder, modelSection, kindKey, driverName;
  std::string Read(const std::string& section, const std::string& key) const;
  // A folder or file the INI names, inside the media (the INI's folder); empty otherwise.
  std::string Inside(const std::string& value) const;
};

class CDriverSetup {
 public:
  explicit CDriverSetup(const UpdateIni& ini);

  // The variant's INF from the update INI (2 "x862", 4 "x863", 8 "x643").
  bool LocateInf(int variant);
  int InstallWithPrintUi(int variant, bool cross);
  int InstallFromPackage(int variant, bool cross);
  // The NT 4.0 kernel-mode driver by file copy.
  int UpdateByFileCopy();

  const std::string& InfPath() const { return infPath_; }

 private:
  void NoteRenamesBefore();
  int RestartCheck() const;
  bool DriverListed(const char* environment) const;

  const UpdateIni& ini_;
  int osCode_, environmentKind_;
  std::string infPath_;
  std::vector<std::string> renamesBefore_;
};

class CInstall {
 public:
  CInstall();
  virtual ~CInstall() = default;
  CInstall(const CInstall&) = delete;
  CInstall& operator=(const CInstall&) = delete;

  int IsExistPrinterDriver(const char* updateIni, const char* kindKey, int32_t* result);
  int UpdatePrinterDriver(const char* updateIni, const char* kindKey, int flags, int32_t* done);
  int RegisterINFFile(const char* updateIni, const char* name);
  int RegisterPrinterDriver(const char* updateIni, int ignored);

  int OsCode() const { return osCode_; }

 private:
  // Stores the INI's path and folder and reads `Setting` "0"; false when absent.
  bool Begin(const char* updateIni);

  int osCode_, environmentKind_;
  UpdateIni ini_;
  std::string registeredInf_;
};

CInstall& Engine();
void DestroyEngine();

}  // namespace qvdrvupd
