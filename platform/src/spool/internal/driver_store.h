// The driver store's upload and the INF folder's copy that goes with every
// package it takes (spool_packages.cpp, setupapi_inf.cpp).
#pragma once

#include <string>
#include <vector>

#include "win/winspool.h"

namespace qvplat::spool {

// UploadPrinterDriverPackageW without the INF folder's copy, for the caller
// that makes that copy itself (SetupCopyOEMInf).
HRESULT UploadToStore(LPCWSTR server, LPCWSTR infPath, LPCWSTR environment, DWORD flags, LPWSTR destInfPath,
                      PULONG destChars);

// The INF folder's oem<N>.inf and .pnf of the package the store keeps at
// `stored` (its INF's path there), made from `source` unless a copy whose
// record names that store INF is there already; an error number or 0.
DWORD LeaveOemInfFor(const std::u16string& source, const std::u16string& stored);

// A model of the store's packages that Plug and Play would install for a
// device with these hardware IDs (compared ignoring case): the INF's model
// lines of the native architecture that list one of them, of several
// packages the newest DriverVer's. False when the store has none.
struct StoreModel {
  std::u16string inf;           // the store's INF
  std::u16string model;         // the model line's name: the driver's
  std::u16string manufacturer;  // its [Manufacturer] line's name
};
bool FindStoreModel(const std::vector<std::u16string>& hardwareIds, StoreModel* found);

}  // namespace qvplat::spool
