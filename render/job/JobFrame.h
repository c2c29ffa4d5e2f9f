// The frame of every print job: the PJL job header of the job-ticket
// writers, the PCL XL stream header line, the session and data-source
// operators and a few diagnostic comments before the first page; the
// closing operators and the PJL end of job after the last. A form-creation
// job carries only the stream header and the page content.
#pragma once

#include <cstdint>

#include <windows.h>

namespace kzr {

struct RendererContext;

// Device parameter 8205 clamped to 0x02000000 .. 0x02010000.
uint32_t StreamVersion(RendererContext* context);

int BeginJob(RendererContext* context);
int EndJob(RendererContext* context);
// start 1: the PJL job header; start 0: the PJL end of job.
int WriteJobControl(RendererContext* context, int start);
int WriteStreamHeader(RendererContext* context);
int WriteSessionStart(RendererContext* context);
int WriteBuildComments(RendererContext* context);

inline constexpr int kTraceTakeStart = 0x1;
inline constexpr int kTraceElapsed = 0x2;
inline constexpr int kTraceStamp = 0x4;
// A Comment of the message between double quotes, with the elapsed time and
// the time stamp, document and port as the flags ask; a null text writes
// nothing.
int WriteTraceComment(RendererContext* context, const WCHAR* text, int flags);

// The 9-byte UEL and a terminating zero; 9, or -310 for a null buffer.
int WriteUel(char* buffer);
// The text in the ANSI code page with its terminator; its byte length, or
// -340 (conversion), -310 (copy), -320 (length).
int CopyAsAnsi(const WCHAR* text, char* buffer, size_t size);

}  // namespace kzr
