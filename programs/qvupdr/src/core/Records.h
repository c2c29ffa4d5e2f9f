// The check records of one update check: one per registered printer model,
// with the model's registered drivers and its local printer queues, the
// versions found and offered and the result of each. They belong to the
// checker alone (the updater has records of the same names, laid out for
// its own run).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qvupd/Versions.h"

namespace qvupdr {

using qvupd::Version4;

// The result of one module: 0 not decided, 1 an update was found, 2 the
// check was cancelled, 3 nothing to do, -1 the check failed.
enum CheckResult : int32_t {
  kNotDecided = 0, kUpdateFound = 1, kCheckCancelled = 2, kNothingToDo = 3, kCheckFailed = -1
};

// Module-kind bits of a record.
enum ModuleBit : int32_t { kBitDriver = 0x01, kBitSoftware = 0x02, kBitFirmware = 0x04, kBitVqa = 0x10, kBitZhl = 0x20 };

// Writes `status` when the field is still undecided, when it is a
// cancellation, or when the write is forced (force == 1 only).
void ApplyStatus(int32_t* field, int status, int force);

struct CUpdateDriverInfo {
  virtual ~CUpdateDriverInfo() = default;
  std::u16string DriverName;
  std::u16string ModelKey;  // ModelNumber, or ModelNumber "_" PDL
  int32_t LanguageIndex = 0;
  Version4 InstalledX86Version, InstalledX64Version;
  Version4 OfferedX86Version, OfferedX64Version;
  int32_t X86Status = 0, X64Status = 0;
};

struct CUpdatePrinterInfo {
  virtual ~CUpdatePrinterInfo() = default;
  std::u16string PrinterName;
  std::u16string PortName;
  int32_t PortKind = 0;              // 0 USB, 1 TCP/IP, 2 parallel, 3 WSD
  int32_t FirmwareVersionForm = 1;   // qvupd::FirmwareForm
  uint32_t DeviceFwHigh = 0, DeviceFwLow = 0;
  Version4 DeviceFwVersion, DeviceMcuVersion;
  uint32_t OfferedFwHigh = 0, OfferedFwLow = 0;
  Version4 OfferedFwVersion, OfferedMcuVersion;
  int32_t FirmwareStatus = 0;
};

struct CUpdateInfoData {
  CUpdateInfoData() { Clear(); }
  virtual ~CUpdateInfoData() = default;
  void Clear();
  void SetDriverStatus(int status, int force);
  void SetPrinterStatus(int status, int force);
  // The result fields of the kinds whose bits ModuleFlags holds.
  void SetStatus(int status, int force);

  std::u16string Model;
  int32_t ModuleFlags = 0;
  int32_t DescriptionLoaded = 0;
  uint32_t SoftwareInstalledDate = 0;
  Version4 VqaInstalledVersion, ZhlInstalledVersion;
  uint32_t SoftwareOfferedDate = 0;
  Version4 VqaOfferedVersion, ZhlOfferedVersion;
  int32_t SoftwareStatus = 0, VqaStatus = 0, ZhlStatus = 0;
  std::vector<CUpdateDriverInfo> Drivers;
  std::vector<CUpdatePrinterInfo> Printers;
};

}  // namespace qvupdr
