// The driver store's upload and the INF folder's copy that goes with every
// package it takes (spool_packages.cpp, setupapi_inf.cpp).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "win/winspool.h"

namespace qvplat::spool {

// UploadPrinterDriverPackageW without the INF folder's copy, for the caller
// that makes that copy itself (SetupCopyOEMInf).
HRESULT UploadToStore(LPCWSTR server, LPCWSTR infPath, LPCWSTR environment, DWORD flags, LPWSTR destInfPath,
                      PULONG destChars);

// Whether two host files hold the same bytes (false when either cannot be
// read).
bool SameFileBytes(const std::filesystem::path& a, const std::filesystem::path& b);

// The older copies of the package whose store INF that is (those of the
// same INF name and architecture the store took before another) that no
// installed driver uses any more go, each with its INF folder copy; the copy
// taken last stays.
void RemoveUnusedOlderCopies(const std::u16string& storeInf);

// Finishes the removals of store copies a kill cut short (each marked
// before its removal began); every operation of the store does this first.
void FinishCutStoreRemovals();

// Removes the INF folder's oem<N>.inf and .pnf whose record names that store
// INF (a package leaving the store).
void ForgetOemInfsOf(const std::u16string& stored);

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
