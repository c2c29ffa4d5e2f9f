// A printer's properties saved into a data folder and written back, by its
// driver kind: the devmodes every kind has, then the family's own data.
#include <cstring>

#include "datafiles.h"
#include "qvez/helpers.h"
#include "qvez/inst.h"
#include "windows.h"

int CKZEzInst::SaveProperties(const char* printer, const char* folder, _KZEZ_FILESIZE_INFO* record) {
  std::memset(fileSizes_, 0, sizeof(_KZEZ_FILESIZE_INFO));
  // The KOVA, PLI and QTL2 families keep data whose files are not written
  // yet: their properties are refused rather than carried in part.
  if (!IsiDPFDriver(drvKind_)) return 0;
  if (!SaveDefaultDevMode(printer, folder)) return 0;
  if (osKind_ == 3 && !SaveDevModeUser(printer, folder)) return 0;
  SaveiDPFProperties(printer, folder);
  if (record) *record = GetFileSizes();
  SetDataFilesInfo();
  return 1;
}

int CKZEzInst::LoadProperties(const char* printer, const char* folder, const _KZEZ_FILESIZE_INFO* record) {
  if (record) SetFileSizes(*record);
  if (!IsiDPFDriver(drvKind_)) return 0;
  if (!LoadDefaultDevMode(printer, folder)) return 0;
  if (osKind_ == 3 && !LoadDevModeUser(printer, folder)) return 0;
  LoadiDPFProperties_iDPF(printer, folder);
  return 1;
}
