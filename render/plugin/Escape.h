// The escapes the renderer answers on the printer DC: the standard ones
// (QUERYESCSUPPORT, GETTECHNOLOGY, SETCOPYCOUNT, PASSTHROUGH), the
// job-generation escapes of the UI plug-in's page decoration (KOVAESC_*)
// and the application private escapes (PESC_*), with the escape status and
// the capability table they answer from.
//
// Every handler checks the sizes it was given before it reads a byte of
// the input or writes one of the output: a size of 0 is no licence to read.
// Results: 1 done, 0 not supported (or a closed gate), negative codes for
// malformed input or failures, as each escape defines.
#pragma once

#include <cstdint>

#include <windows.h>

#include "EscapeRequests.h"
#include "PrivateEscapes.h"
#include "RendererContext.h"
#include "win/winddi.h"

namespace kzr {

// Standard escapes.
inline constexpr ULONG kEscQuerySupport = 8, kEscSetCopyCount = 17, kEscPassThrough = 19, kEscGetTechnology = 20;
// Application private escapes.
inline constexpr uint16_t kPescPrivateGate = 0x1071, kPescDirectBlt = 0x1072, kPescSetPageColorMode = 0x1073,
                          kPescLayout = 0x1074, kPescTmbInteraction = 0x1078, kPescJobOwner = 0x1080,
                          kPescAccountId = 0x1081, kPescJobOwnerPassword = 0x1082, kPescBillingId = 0x1083,
                          kPescBillingIdPassword = 0x1084, kPescLoginName = 0x1085, kPescDocName = 0x1086;
// Job-generation escapes: the codes both plug-ins share.
using Kzpf::kKovaDisableFormFile, Kzpf::kKovaGetHeaderFooter, Kzpf::kKovaGetHeaderFooterPageNum,
    Kzpf::kKovaGetJobId, Kzpf::kKovaGetJobOwnerInfo, Kzpf::kKovaGetPageInfo, Kzpf::kKovaGetPescStatus,
    Kzpf::kKovaGetSetCallStartPage, Kzpf::kKovaGetSetHeaderMode, Kzpf::kKovaGetSetStampMode,
    Kzpf::kKovaGetTmbData, Kzpf::kKovaSetHeaderFooter, Kzpf::kKovaSetJobOwnerInfo, Kzpf::kKovaSetPaperOffset,
    Kzpf::kKovaSetPescStatus;

// The job owner information exchanged by KOVAESC_SET/GET_JOBOWNERINFO.
using Kzpf::kJobOwnerInfoSize, Kzpf::kJobOwnerOffset, Kzpf::kJobOwnerPasswordOffset, Kzpf::kBillingIdOffset,
    Kzpf::kBillingPasswordOffset, Kzpf::kAccountIdOffset, Kzpf::kLoginNameOffset, Kzpf::kDocNameOffset,
    Kzpf::kPasswordFieldSize;

inline constexpr uint32_t kHeaderFooterBlockSize = 768;
inline constexpr uint32_t kPageInfoSize = 44;


// The renderer's escape routine behind DrvEscape.
ULONG RendererEscape(SURFOBJ* surface, ULONG escape, ULONG inputSize, const void* input, ULONG outputSize,
                     void* output);
// The same on a context (null where the surface has none).
ULONG RendererEscapeOn(RendererContext* context, ULONG escape, ULONG inputSize, const void* input, ULONG outputSize,
                       void* output);

int SetStampMode(RendererContext* context, int on, int headerMode);

// The job's end: the passwords of the job owner information are wiped and
// the header/footer texts freed.
void EndJobEscapes(RendererContext* context);

}  // namespace kzr
