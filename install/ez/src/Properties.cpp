// A printer's properties saved into a data folder and written back, by its
// driver kind: the devmodes every kind has, then the family's own data.
#include <cstring>
#include <string>

#include "datafiles.h"
#include "qvez/helpers.h"
#include "qvez/inst.h"
#include "windows.h"

namespace {

bool IsFaxModel(const KZEzStringList& models, const std::string& driver) {
  for (const std::string& model : models)
    if (lstrcmpiA(model.c_str(), driver.c_str()) == 0) return true;
  return false;
}

}  // namespace

// The driver recovery library (KZZPDR32.dll of the program folder) is
// called around a KOVA printer's save and load where it lies there; without
// it its steps are skipped.
int CKZEzInst::SaveProperties(const char* printer, const char* folder, _KZEZ_FILESIZE_INFO* record) {
  std::memset(fileSizes_, 0, sizeof(_KZEZ_FILESIZE_INFO));
  const bool kova = IsKOVADriver(drvKind_), idpf = IsiDPFDriver(drvKind_);
  const bool nt = KZEz_IsNtKind(osKind_);
  // A KOVA printer's settings are first put right by the driver's recovery
  // library, where it ships beside the program, from its backup.
  CDllPdr recovery;
  if (kova && recovery.IsLoaded()) {
    WORD key = 0;
    if (!GetBackupKey(printer, &key)) return 0;
    recovery.CheckAndRecover(1, 0, 0, key, printer);
  }
  if (!SaveDefaultDevMode(printer, folder)) return 0;
  if (osKind_ == kKzEzOsNt5 && !SaveDevModeUser(printer, folder)) return 0;
  if (IsPLIDriver(drvKind_)) {
    if (nt) {
      if (!SavePrinterData(printer, folder) || !SaveFontSubTable_NT(printer, folder) ||
          !SaveUserInfoPLI_NT(printer, folder, 0))
        return 0;
    } else if (!SaveSubPLI_95(printer, folder) || !SavePrivateEnvPLI_95(printer, folder, 0) ||
               !SaveFaxInfoPLI_95(printer, folder) || !SaveUserInfoPLI_95(printer, folder)) {
      return 0;
    }
  } else if (IsQTL2Driver(drvKind_)) {
    if (nt && (!SavePrinterData(printer, folder) || !SaveFontSubTable_NT(printer, folder))) return 0;
    if (folder && !SaveStampsQTL2(folder)) return 0;
    if (!nt && !SaveFontSubTable_95(printer, folder)) return 0;
  } else if (kova) {
    const bool user = osKind_ == kKzEzOsNt5;
    if (!SaveNonDevKOVA(printer, folder)) return 0;
    if (nt && (!SavePrinterData(printer, folder) || !SaveFontSubTable_NT(printer, folder))) return 0;
    if (user && !SaveNonDevUserKOVA(printer, folder)) return 0;
    if (!SaveSPInfoKOVA(printer, folder)) return 0;
    if (user && !SaveSPInfoUserKOVA(printer, folder)) return 0;
    if (!SaveTMBInfoKOVA(printer, folder)) return 0;
    if (user && !SaveTMBInfoUserKOVA(printer, folder)) return 0;
    if (!SaveStampsKOVA(printer, folder) || !SavePaperMarginKOVA(printer, folder) ||
        !SavePaperMarginUserKOVA(printer, folder) || !SaveFavoriteKOVA(printer, folder))
      return 0;
    if (!nt && (!SavePrinterData(printer, folder) || !SaveFontSubTable_95(printer, folder))) return 0;
    if (nt && !SaveDefinePaperKOVA_NT(printer, folder)) return 0;
    const std::string driver = GetDriverName(printer);
    if (driver.empty()) return 0;
    if (IsFaxModel(GetSupportFAXModelList(), driver) && (!SaveFaxSendListKOVA(printer, folder) || (folder && !SaveSenderInfoKOVA(folder))))
      return 0;
  } else if (idpf && !SaveiDPFProperties(printer, folder)) {
    return 0;
  }
  if (record) *record = GetFileSizes();
  SetDataFilesInfo();
  return 1;
}

int CKZEzInst::LoadProperties(const char* printer, const char* folder, const _KZEZ_FILESIZE_INFO* record) {
  if (record) SetFileSizes(*record);
  const bool kova = IsKOVADriver(drvKind_), idpf = IsiDPFDriver(drvKind_);
  const bool nt = KZEz_IsNtKind(osKind_);
  // The recovery library backs a KOVA printer's settings up before they are
  // replaced, and again once its key is in the new settings.
  CDllPdr recovery;
  const bool recovering = kova && recovery.IsLoaded();
  WORD key = 0;
  if (recovering) recovery.CopyToBackupReg(1, 0, 0, &key, printer);
  if (!LoadDefaultDevMode(printer, folder)) return 0;
  if (osKind_ == kKzEzOsNt5 && !LoadDevModeUser(printer, folder)) return 0;
  if (IsPLIDriver(drvKind_)) {
    if (nt) {
      if (!LoadPrinterData(printer, folder) || !LoadFontSubTable_NT(printer, folder) ||
          !LoadUserInfoPLI_NT(printer, folder, nullptr) || !LoadUserInfo2PLI_NT(printer, folder, nullptr))
        return 0;
    } else if (!LoadSubPLI_95(printer, folder) || !LoadPrivateEnvPLI_95(printer, folder, 0) ||
               !LoadFaxInfoPLI_95(printer, folder, 0) || !LoadUserInfoPLI_95(printer, folder)) {
      return 0;
    }
  } else if (IsQTL2Driver(drvKind_)) {
    if (nt && (!LoadPrinterData(printer, folder) || !LoadFontSubTable_NT(printer, folder))) return 0;
    if (!LoadStampsQTL2(folder)) return 0;
    if (!nt && !LoadFontSubTable_95(printer, folder)) return 0;
  } else if (kova) {
    const bool user = osKind_ == kKzEzOsNt5;
    if (nt && (!LoadPrinterData(printer, folder) || !LoadFontSubTable_NT(printer, folder))) return 0;
    if (!LoadNonDevKOVA(printer, folder)) return 0;
    if (user && !LoadNonDevUserKOVA(printer, folder)) return 0;
    if (!LoadSPInfoKOVA(printer, folder)) return 0;
    if (user && !LoadSPInfoUserKOVA(printer, folder)) return 0;
    if (!LoadTMBInfoKOVA(printer, folder)) return 0;
    if (user && !LoadTMBInfoUserKOVA(printer, folder)) return 0;
    if (!LoadStampsKOVA(printer, folder) || !LoadPaperMarginKOVA(printer, folder) ||
        !LoadPaperMarginUserKOVA(printer, folder) || !LoadFavoriteKOVA(printer, folder))
      return 0;
    if (!nt && (!LoadPrinterData(printer, folder) || !LoadFontSubTable_95(printer, folder))) return 0;
    if (nt && !LoadDefinePaperKOVA_NT(printer, folder)) return 0;
    const std::string driver = GetDriverName(printer);
    if (driver.empty()) return 0;
    if (IsFaxModel(GetSupportFAXModelList(), driver) && (!LoadFaxSendListKOVA(printer, folder) || !LoadSenderInfoKOVA(folder))) return 0;
  } else if (idpf) {
    LoadiDPFProperties_iDPF(printer, folder);
  }
  if (recovering) {
    if (!SetBackupKey(printer, key)) return 0;
    recovery.CopyToBackupReg(1, 0, 0, &key, printer);
  }
  return 1;
}
