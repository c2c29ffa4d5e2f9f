// Security descriptors from their text form (SDDL). The layer understands
// the access-list part: "D:" with the flags "P", "AI", "AR" (kept, not
// acted on) and entries "(A;;rights;;;trustee)" (allow) or "(D;...)"
// (deny). Rights are "KA", "KR", "KW", "KX", "GA", "GR", "GW", "GX" or a
// number ("0x..."); trustees are the well-known "SY" (SYSTEM), "BA"
// (administrators), "BU" and "IU" (users: every account but SYSTEM), "AU"
// and "WD" (every account). Anything else is ERROR_INVALID_PARAMETER.
//
// The descriptor is a block of the layer's own form (its text behind a
// small header), freed with LocalFree; only this layer reads it.
#pragma once

#include "win/base.h"
#include "win/registry.h"

#define SDDL_REVISION_1 1

extern "C" {

BOOL WINAPI ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR StringSecurityDescriptor,
                                                                 DWORD StringSDRevision,
                                                                 PSECURITY_DESCRIPTOR* SecurityDescriptor,
                                                                 PULONG SecurityDescriptorSize);

}  // extern "C"

#define ConvertStringSecurityDescriptorToSecurityDescriptor ConvertStringSecurityDescriptorToSecurityDescriptorW
