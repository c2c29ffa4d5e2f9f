// The driver store's upload and the INF folder's copy that goes with every
// package it takes (spool_packages.cpp, setupapi_inf.cpp).
#pragma once

#include <string>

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

}  // namespace qvplat::spool
