#include "core/Records.h"

namespace qvupdr {

void ApplyStatus(int32_t* field, int status, int force) {
  if (!field) return;
  if (*field == kNotDecided || status == kCheckCancelled || force == 1) *field = status;
}

void CUpdateInfoData::Clear() {
  Model.clear();
  Drivers.clear();
  Printers.clear();
  ModuleFlags = DescriptionLoaded = 0;
  SoftwareInstalledDate = SoftwareOfferedDate = 0;
  VqaInstalledVersion = ZhlInstalledVersion = VqaOfferedVersion = ZhlOfferedVersion = Version4{};
  SoftwareStatus = VqaStatus = ZhlStatus = 0;
}

void CUpdateInfoData::SetDriverStatus(int status, int force) {
  for (CUpdateDriverInfo& d : Drivers) {
    ApplyStatus(&d.X86Status, status, force);
    ApplyStatus(&d.X64Status, status, force);
  }
}

void CUpdateInfoData::SetPrinterStatus(int status, int force) {
  for (CUpdatePrinterInfo& p : Printers) ApplyStatus(&p.FirmwareStatus, status, force);
}

void CUpdateInfoData::SetStatus(int status, int force) {
  if (ModuleFlags & kBitDriver) SetDriverStatus(status, force);
  if (ModuleFlags & kBitSoftware) ApplyStatus(&SoftwareStatus, status, force);
  if (ModuleFlags & kBitFirmware) SetPrinterStatus(status, force);
  if (ModuleFlags & kBitVqa) ApplyStatus(&VqaStatus, status, force);
  if (ModuleFlags & kBitZhl) ApplyStatus(&ZhlStatus, status, force);
}

}  // namespace qvupdr
