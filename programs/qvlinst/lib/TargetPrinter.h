// The driver install library's engine: the one object of the process that
// the fourteen exports forward to. It copies the caller's found-printer and
// queue records, reads the media's model INI into its work lists (one
// accepted record per queue, one driver-install record per driver), installs
// each driver by the route the running Windows takes, makes the ports and
// queues with their first settings, and prints the test page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qvinst/InfFiles.h"
#include "qvinst/Services.h"
#include "qvinst/discovery_records.h"
#include "windows.h"

namespace qvlinst {

using qvinst::DiscoveredPrinterInfo;
using qvinst::LogicalPrinterInfo;

// CreatePrinter's and InstallPrinterDriver's result bits.
inline constexpr int32_t kRestartPending = 0x10000000;
inline constexpr int32_t kX86DriverFailed = 0x00000004;
inline constexpr int32_t kDevModeUnreadable = 0x00000002;
inline constexpr int32_t kSettingFailed = 0x00000010;
// No colour-profile entry for the queue's driver kind (the queue is made and
// its settings applied; a bit, not a stop).
inline constexpr int32_t kNoProfileEntry = 0x00000200;
inline constexpr int32_t kNoDriverOrInf = static_cast<int32_t>(0x80000001u);
inline constexpr int32_t kInfReadFailed = static_cast<int32_t>(0x80000002u);
inline constexpr int32_t kMonitorCopyNotDeleted = static_cast<int32_t>(0x80000020u);
inline constexpr int32_t kPackageFailed = static_cast<int32_t>(0x80000100u);
// printui ran but failed (its exit code), or the spooler does not list the driver after it.
inline constexpr int32_t kPrintUiFailed = static_cast<int32_t>(0x80000400u);
inline constexpr int32_t kProfileFailed = static_cast<int32_t>(0x80001000u);
inline constexpr int32_t kDpuFailed = static_cast<int32_t>(0x80008000u);
inline constexpr int32_t kPortFailed = static_cast<int32_t>(0x80010000u);
inline constexpr int32_t kQueueFailed = static_cast<int32_t>(0x80020000u);
// The longest printer name the spooler takes.
inline constexpr size_t kLongestPrinterName = 220;
inline constexpr int32_t kPortLate = static_cast<int32_t>(0x80040000u);
inline constexpr int32_t kKernelNotLoaded = static_cast<int32_t>(0x82000000u);
inline constexpr int32_t kNoRedirectionSwitch = static_cast<int32_t>(0x84000000u);
inline constexpr int32_t kPrintUiNotStarted = static_cast<int32_t>(0x88000000u);

// One distinct driver to install.
struct DriverInstallRecord {
  std::string model, driverName, infPath;
  int driverKind = 0;
  int extraDrivers = 0;  // additional drivers for other environments wanted
  int followUp = 0;      // 4: also the 32-bit x86 driver of the same name
  int existingPrinter = 0;
};

// The model INI's driver-kind keys by code (1 to 6), or null.
const char* DriverKindKey(int kind);

class CTargetPrinter {
 public:
  CTargetPrinter();
  virtual ~CTargetPrinter();
  CTargetPrinter(const CTargetPrinter&) = delete;
  CTargetPrinter& operator=(const CTargetPrinter&) = delete;

  // ---- The exports ---------------------------------------------------------------------
  int InitializePrinterInfo(const qvinst::RecordVector* const* models, const qvinst::RecordVector* const* printers,
                            const char* modelIni, int postScript);
  int SetSetupMode(int mode);
  int SetDefaultDuplexMode(int mode);
  int GetInstallNumber();
  int GetPrinterNumber(const char* modelIni, const char* kindKey);
  int GetExistPrinterNumber(const char* modelIni, const char* kindKey);
  int CopyDriverFilePnP(const char* modelIni);
  int InstallPrinterDriver();
  int GetCreatePrinterName(int index, char* buffer);
  int CreatePrinter(int index);
  int PrintTestPage();
  void SendFaxParams(const char* text);
  int ExecuteFaxSetupTool(const char* folder, const char* option);
  int FreeINFFile();

  // What the engine made of the calls, for its tests.
  int OsCode() const { return osCode_; }
  int EnvironmentKind() const { return environmentKind_; }
  const std::vector<LogicalPrinterInfo>& Accepted() const { return accepted_; }
  const std::vector<DriverInstallRecord>& DriverRecords() const { return drivers_; }
  const std::string& ModelIniPath() const { return modelIni_; }
  // The name CreatePrinter made the queue under (the requested one until then).
  std::string CreatedName(size_t index) const;

 private:
  // Model INI and work lists.
  // False (ERROR_FILENAME_EXCED_RANGE) for a path over 259 characters.
  bool StoreModelIni(const std::string& path);
  std::string Ini(const std::string& section, const std::string& key, const std::string& fallback = "") const;
  bool IniHasKey(const std::string& section, const std::string& key) const;
  bool LoadModelNames();
  bool LoadDriverNameList();
  bool IsListedModel(const std::string& model) const;
  bool ReadDriverName(LogicalPrinterInfo* printer, const DiscoveredPrinterInfo& model) const;
  bool IsKindInstallable(int kind) const;
  std::string LocateInf(const std::string& iniPath, const std::string& model, int kind, int environmentKind) const;
  std::string MediaPath(const std::string& value) const;
  int FindDriverRecord(const std::string& driverName) const;
  int ComputeFollowUpFlags(int kind) const;
  int CountPrinters(const char* modelIni, const char* kindKey, bool olderOnly);
  int IsInstalledDriverOlder(const std::string& printerName, const std::string& kindKey);

  // Driver routes.
  int InstallFromPackage(DriverInstallRecord record);
  int InstallX86DriverFromPackage(DriverInstallRecord record);
  int InstallWithPrintUi(DriverInstallRecord record, bool additional);
  int InstallWithPrintUi64(DriverInstallRecord record);
  int InstallX86DriverWithPrintUi(DriverInstallRecord record);
  int RunPrintUi(const std::string& line, const DriverInstallRecord& record, const char* environment);
  bool IsRestartPending() const;
  void NoteRenamesBefore();
  bool DriverListed(const std::string& driverName, const char* environment) const;

  // Ports and queues.
  int CreatePrinterPort(const DiscoveredPrinterInfo& model);
  bool MakePort(const DiscoveredPrinterInfo& model);
  bool WritePortWithSpoolerStopped(const DiscoveredPrinterInfo& model);
  int AddQueue(const DiscoveredPrinterInfo& model, LogicalPrinterInfo* printer);
  bool FinishQueue(const DiscoveredPrinterInfo& model, const LogicalPrinterInfo& printer);
  bool MakeUniqueName(std::string* name, const char* format, size_t longest) const;
  void RenameExistingPrinter(const DiscoveredPrinterInfo& model, const LogicalPrinterInfo& printer);
  bool SetDefaultPrinter(const std::string& name);
  void WritePnPData(const LogicalPrinterInfo& printer);
  bool UnsharePrinter(const LogicalPrinterInfo& printer);
  bool ReshareExistingPrinter(const LogicalPrinterInfo& printer);
  bool CanReadDefaultDevMode(const std::string& name);
  bool QueueExists(const std::string& name) const;
  std::string DpuMediaFolder() const;

  // The device-data manager and colour profiles.
  std::string DdmLibraryPath();
  bool WriteInitialDeviceData(const LogicalPrinterInfo& printer);
  bool ApplyDefaultDuplex(const LogicalPrinterInfo& printer);
  bool UpdateDeviceOptions(const DiscoveredPrinterInfo& model, const LogicalPrinterInfo& printer);
  bool InstallColorProfileForQueue(const std::string& profile, const std::string& queue);

  qvinst::ServiceTimings Timings() const;
  qvinst::Expander ExpanderOf() const;

  std::vector<DiscoveredPrinterInfo> models_;
  std::vector<LogicalPrinterInfo> printers_;
  std::vector<LogicalPrinterInfo> accepted_;
  std::vector<std::string> createdNames_;  // per accepted record, once CreatePrinter made it
  std::vector<DriverInstallRecord> drivers_;
  std::vector<std::string> driverNames_;
  std::vector<std::string> modelNames_;
  std::string iniFolder_, modelIni_;
  std::string driverFolder_, colourFolder_;
  std::string savedSourcePath_;
  bool sourcePathSaved_ = false;
  int osCode_ = 0;
  int environmentKind_ = 128;
  int hostEnvironmentKind_ = 128;
  int postScript_ = 0;
  int setupMode_ = 0;
  int defaultChosen_ = 0;
  int hadLocalPrinter_ = 0;
  std::vector<HANDLE> lockedInfs_;
  bool infsLocked_ = false;
  int defaultDuplex_ = 0;
  std::string ddmPath_;
  std::vector<std::string> renamesBefore_;
};

// The process's one engine, made when the library is loaded and gone when
// it is unloaded (DestroyEngine).
CTargetPrinter& Engine();
void DestroyEngine();

}  // namespace qvlinst
