// Activation contexts: the side-by-side assemblies a module's manifest asks
// for. The layer reads the manifest (an RT_MANIFEST resource of a module or a
// module file) and keeps which version of the common controls it names;
// that is all it honours: the common controls answer as version 6 while a
// context naming "Microsoft.Windows.Common-Controls" 6 is active on the
// thread, or when the program's own manifest (resource 1) names it and no
// context is active. Activations nest per thread.
#pragma once

#include "win/base.h"
#include "win/resources.h"

#define ACTCTX_FLAG_PROCESSOR_ARCHITECTURE_VALID 0x00000001u
#define ACTCTX_FLAG_LANGID_VALID 0x00000002u
#define ACTCTX_FLAG_ASSEMBLY_DIRECTORY_VALID 0x00000004u
#define ACTCTX_FLAG_RESOURCE_NAME_VALID 0x00000008u
#define ACTCTX_FLAG_SET_PROCESS_DEFAULT 0x00000010u
#define ACTCTX_FLAG_APPLICATION_NAME_VALID 0x00000020u
#define ACTCTX_FLAG_HMODULE_VALID 0x00000080u

#define DEACTIVATE_ACTCTX_FLAG_FORCE_EARLY_DEACTIVATION 0x00000001u

// Manifest resource ids.
#define CREATEPROCESS_MANIFEST_RESOURCE_ID MAKEINTRESOURCEW(1)
#define ISOLATIONAWARE_MANIFEST_RESOURCE_ID MAKEINTRESOURCEW(2)
#define ISOLATIONAWARE_NOSTATICIMPORT_MANIFEST_RESOURCE_ID MAKEINTRESOURCEW(3)

#define ERROR_SXS_CANT_GEN_ACTCTX 14001L
#define ERROR_SXS_EARLY_DEACTIVATION 14084L
#define ERROR_SXS_INVALID_DEACTIVATION 14085L

typedef struct tagACTCTXW {
  ULONG cbSize;
  DWORD dwFlags;
  LPCWSTR lpSource;  // a module file, or an .manifest file without RESOURCE_NAME_VALID
  USHORT wProcessorArchitecture;
  LANGID wLangId;
  LPCWSTR lpAssemblyDirectory;
  LPCWSTR lpResourceName;  // with ACTCTX_FLAG_RESOURCE_NAME_VALID; else resource 1
  LPCWSTR lpApplicationName;
  HMODULE hModule;  // with ACTCTX_FLAG_HMODULE_VALID, in place of lpSource
} ACTCTXW, *PACTCTXW;
typedef const ACTCTXW* PCACTCTXW;
static_assert(sizeof(ACTCTXW) == 56);

extern "C" {

// INVALID_HANDLE_VALUE with ERROR_INVALID_PARAMETER for a bad record, the
// loader's error for a module or resource that is not there, and
// ERROR_SXS_CANT_GEN_ACTCTX for a manifest that is no well-formed assembly.
HANDLE WINAPI CreateActCtxW(PCACTCTXW pActCtx);
void WINAPI AddRefActCtx(HANDLE hActCtx);
// The context goes when its last reference and its last activation are gone.
void WINAPI ReleaseActCtx(HANDLE hActCtx);
// Makes hActCtx the thread's active context; the cookie undoes it.
BOOL WINAPI ActivateActCtx(HANDLE hActCtx, ULONG_PTR* lpCookie);
// Undoes the activation of `cookie`, which must be the innermost one (with
// DEACTIVATE_ACTCTX_FLAG_FORCE_EARLY_DEACTIVATION, the ones inside it go
// too); FALSE with ERROR_SXS_INVALID_DEACTIVATION for a cookie of no
// activation of this thread.
BOOL WINAPI DeactivateActCtx(DWORD dwFlags, ULONG_PTR ulCookie);
// The thread's active context with a reference for the caller, or null.
BOOL WINAPI GetCurrentActCtx(HANDLE* lphActCtx);

}  // extern "C"

#define CreateActCtx CreateActCtxW
#define ACTCTX ACTCTXW
#define PCACTCTX PCACTCTXW
