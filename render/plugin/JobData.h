// The job data the UI plug-in hands over: its private escapes (start of
// document, render data, questions back, the carrier job's job-information
// file, private job attribute blocks), the render-data block they and the
// job-information file carry, and the file read at StartDoc.
//
// Outside input throughout: every size is checked before a field is read,
// the job-information file name from an escape must be a bare name of the
// form both plug-ins make, the file is made new and never replaces one,
// and device settings apply only to the keywords the description defines.
#pragma once

#include <cstdint>
#include <string>

#include <windows.h>

#include "Plugin.h"
#include "PrivateEscapes.h"
#include "win/winddi.h"
#include "win/winspool.h"

namespace kzr {

constexpr uint32_t FourCc(char a, char b, char c, char d) { return Kzpf::PrivateEscapeCode(a, b, c, d); }
using Kzpf::kDpePageDecoration;
using Kzpf::kDpeJobInfoFile;
using Kzpf::kDpeQuery;
using Kzpf::kDpeRenderData;
using Kzpf::kDpeStartDoc;
inline constexpr uint32_t kPrivateBlock = FourCc('K', 'Z', 'P', 'V'), kPrivateBlockMagic = FourCc('K', 'Z', 'P', 'S');

using Kzpf::kItemEnd;
using Kzpf::kItemEscapeStatus;
using Kzpf::kItemFaxCover;
using Kzpf::kItemHeaderFooter;
using Kzpf::kItemDeviceSettings;
using Kzpf::kItemJobAttributes;
using Kzpf::kItemJobOwnerInfo;
using Kzpf::kItemTrustMarking1;
using Kzpf::kItemTrustMarking2;
using Kzpf::kItemTrustValues;

// The escape object's answer: 0 when the escape is not one of the job-data
// escapes (it goes on to the renderer's escape routine).
ULONG JobDataEscape(SURFOBJ* surface, ULONG escape, ULONG inputSize, const void* input, ULONG outputSize,
                    void* output);

// The items of a render-data block applied to the document: the size, or -1
// for a block whose header is wrong or whose items could not all be applied.
int ParseRenderData(COemPDEVUni* pdev, uint32_t size, const void* data);

// A JobAttributeBlock ("KzJI", version 2) into the table; false when any of
// it does not fit.
bool LoadJobAttributeBlock(Kzpf::JobAttributeTable* table, uint32_t size, const void* data);

// The job-information file name of a spooler job (166 hexadecimal digits
// and ".fif") and whether a name is one.
bool JobInfoFileName(const JOB_INFO_1W& job, std::u16string* name);
bool IsJobInfoFileName(const std::u16string& name);
// The folder the job-information files live in, with its backslash.
bool JobInfoFolder(std::u16string* folder);

// At StartDoc: the job's job-information file read, applied and deleted;
// true when one was read.
bool ReadJobData(COemPDEVUni* pdev, HANDLE printer, DWORD jobId);
// The job data's two trust-marking parts, each into a zero-filled buffer of
// the context (global memory, the sizes beside them), and its two values.
// 0, or -1 when memory runs out (the parts already copied stay).
int TakeTrustMarkingData(COemPDEVUni* pdev, RendererContext* context);
// The job data's fax cover page (side buffer 1) becomes the context's
// pending cover, which the job start prints before the document's pages;
// a block whose byte count exceeds it, or that is too short to name its
// paper, is no cover. False when there is none.
bool TakeFaxCover(COemPDEVUni* pdev, RendererContext* context);

}  // namespace kzr
