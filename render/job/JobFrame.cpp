/*
 * Job bytes go straight to the output channel, in an order the printer depends on. At the start
 * come the job header built by the device object, the stream header line, then the session and
 * data-source operators, and last the diagnostic comments. The end runs the other way: data
 * source, session, then the PJL end of job. A waiting fax cover is shared by two steps: the job
 * control step looks at it, and the session start sends and clears it. Errors travel back as
 * nonzero results.
 */
#include "JobFrame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DeviceData.h"
#include "DeviceDataSet.h"
#include "DeviceParams.h"
#include "JobAttrTable.h"
#include "JobServices.h"
#include "PclXl.h"
#include "PdevJob.h"
#include "RendererContext.h"
#include "Support.h"
#include "TraceLog.h"
#include "qvplat/text.h"
#include "win/winspool.h"

namespace kzr {
namespace {

constexpr uint16_t kParamStreamVersion = 8205;
constexpr uint16_t kParamErrorReport = 1336;
constexpr uint16_t kParamJobCode = 1358;

// A short write counts as a failure, so callers need to test only for nonzero.
int WriteRaw(RendererContext* context, const void* bytes, size_t count) {
  return PxlWriteBlock(context->channel, static_cast<uint32_t>(count), bytes) == static_cast<int64_t>(count) ? 0 : -1;
}

bool FormCreation(const RendererContext* context) { return context->jobSettings.formCreation != 0; }

OSVERSIONINFOW WindowsVersion(bool* ok) {
  OSVERSIONINFOW info{};
  // GetVersionExW refuses a structure whose size field is not set beforehand.
  info.dwOSVersionInfoSize = sizeof(info);
  *ok = GetVersionExW(&info) != FALSE;
  return info;
}

}  // namespace

uint32_t StreamVersion(RendererContext* context) {
  uint64_t v = GetParamChecked(context, kParamStreamVersion, 5, 4);
  // A failed read must end at the lower bound; left as 0xFFFFFFFF it would be clamped to the upper
  // one. A value of 0x02010005 becomes 0x02010000.
  if (v == kParamError) v = 0;
  if (v < 0x02000000) v = 0x02000000;
  if (v > 0x02010000) v = 0x02010000;
  return static_cast<uint32_t>(v);
}

int WriteUel(char* buffer) {
  if (buffer == nullptr) return -310;
  // Ten bytes are copied, the nine of the sequence and its zero, so the caller's buffer must hold
  // at least 10; no size is passed in to check.
  std::memcpy(buffer, "\x1B%-12345X", 10);
  return 9;
}

int CopyAsAnsi(const WCHAR* text, char* buffer, size_t size) {
  if (text == nullptr || buffer == nullptr) return -310;
  // The length -1 makes the count include the terminator: "abc" gives n = 4, needs a size of 4 or
  // more, and returns 3.
  const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return -340;
  if (static_cast<size_t>(n) > size) return -320;
  if (WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, n, nullptr, nullptr) <= 0) return -340;
  return n - 1;
}

int WriteJobControl(RendererContext* context, int start) {
  if (context == nullptr) return -1;
  if (start) {
    JobSettings& s = context->jobSettings;
    int32_t booklet = 0;
    if (s.comboBookletFinishing) {
      // Pages are rounded up to groups of four, two per group. With recordedPageCount 8, n is 7
      // and the result is (11 / 4) * 2 = 4. A single first sheet counts 1 for itself and 2 for
      // each started group after it: (14 / 4) * 2 - 1 = 5.
      const uint16_t n = static_cast<uint16_t>(context->counters.recordedPageCount - 1);
      booklet = s.firstSheetSingle ? ((n + 7) / 4) * 2 - 1 : ((n + 4) / 4) * 2;
    }
    int32_t side2 = -1;
    if (s.manualDuplex) {
      const int32_t sides = CountReplaySides(context);
      // Half the sides, plus one. Copies multiply the count only under driverCollation: 8 sides
      // and 3 copies give 3 * 4 + 1 = 13, otherwise 5. Without manual duplex the value stays -1.
      side2 = (s.driverCollation ? s.copies : 1) * (sides / 2) + 1;
    }
    context->pageCountHints.bookletSheets = booklet;
    context->pageCountHints.manualDuplexFirstPass = static_cast<int16_t>(side2);
    const Kzpf::JclJobNumbers numbers{booklet, side2};
    BYTE* text = nullptr;
    DWORD length = 0;
    if (context->pdev == nullptr || !Kzpf::PdevMakeJcl(context->pdev, &text, &length, 1, &numbers)) return -1;
    const int written = WriteRaw(context, text, length);
    // The text belongs to this routine once made, and is released with free before the write
    // result is tested, so a failed write does not leak it.
    std::free(text);
    if (written != 0) return -1;
    // This test relies on running before WriteSessionStart, which clears the pointer.
    if (context->pendingFaxCover != nullptr) JobAttrTableEnd(context);
    return 0;
  }
  // The UEL has to go out first: it takes the printer out of the page language, so that the @PJL
  // line after it is read as a command.
  char* uel = static_cast<char*>(HeapAlloc(context->heap, HEAP_ZERO_MEMORY, 16));
  if (uel == nullptr) return -1;
  const int n = WriteUel(uel);
  int result = n < 0 ? -1 : WriteRaw(context, uel, static_cast<size_t>(n));
  HeapFree(context->heap, 0, uel);
  if (result != 0) return -1;
  char* eoj = static_cast<char*>(HeapAlloc(context->heap, HEAP_ZERO_MEMORY, 16));
  if (eoj == nullptr) return -1;
  std::memcpy(eoj, "@PJL EOJ\n", 10);
  result = WriteRaw(context, eoj, 9);
  HeapFree(context->heap, 0, eoj);
  return result;
}

int WriteStreamHeader(RendererContext* context) {
  const uint32_t v = StreamVersion(context);
  char line[128];
  // The version goes out byte by byte, 0x02010000 as "2.1.0". There is no newline yet, because the
  // header line continues with the next write.
  int n = std::snprintf(line, sizeof(line), ") HP-PCL XL;2;1;KZQTL2-%d.%d.%d,", static_cast<int>((v >> 16) & 0xFF),
                        static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF));
  if (n <= 0 || WriteRaw(context, line, static_cast<size_t>(n)) != 0) return -1;
  bool ok = false;
  OSVERSIONINFOW windows = WindowsVersion(&ok);
  if (!ok) {
    windows.dwMajorVersion = 5;
    windows.dwMinorVersion = 0;
  }
  // The final 0x0A ends the stream header line; the binary operators start right behind it.
  n = std::snprintf(line, sizeof(line), "%s%x.%x,%s%d.%d.%d.%d%c", "WINNT-", windows.dwMajorVersion,
                    windows.dwMinorVersion, "QTL2DRV-", 6, 7, 2, 2, 0x0A);
  if (n <= 0 || WriteRaw(context, line, static_cast<size_t>(n)) != 0) return -1;
  return 0;
}

int WriteSessionStart(RendererContext* context) {
  const uint16_t x = GetParamUShort(context, 20), y = GetParamUShort(context, 21);
  const uint8_t report = GetParamFlag(context, kParamErrorReport) != 0 ? 3 : 0;
  // In PCL XL a value comes before its attribute id, and the operator follows its whole attribute
  // list, so the order of these writes is fixed.
  if (PxlWriteUInt16XY(context, x, y) != 0 || PxlWriteAttrId(context, pxl::kUnitsPerMeasure) != 0 ||
      PxlWriteUByte(context, 0) != 0 || PxlWriteAttrId(context, pxl::kMeasure) != 0 ||
      PxlWriteUByte(context, report) != 0 || PxlWriteAttrId(context, pxl::kErrorReport) != 0 ||
      PxlWriteByte(context, pxl::kBeginSession) != 0)
    return -1;
  if (PxlWriteUByte(context, 0) != 0 || PxlWriteAttrId(context, pxl::kSourceType) != 0 ||
      PxlWriteUByte(context, 1) != 0 || PxlWriteAttrId(context, pxl::kDataOrganization) != 0 ||
      PxlWriteByte(context, pxl::kOpenDataSource) != 0)
    return -1;
  if (context->pendingFaxCover != nullptr) {
    uint32_t count = 0;
    // The block starts with a 4-byte payload length, and the payload itself begins at offset 8.
    std::memcpy(&count, context->pendingFaxCover, 4);
    const int written = WriteRaw(context, context->pendingFaxCover + 8, count);
    // Cleared before the result is tested, so the cover is not sent again even after a failed
    // write.
    context->pendingFaxCover = nullptr;
    if (written != 0) return -1;
  }
  return 0;
}

int WriteBuildComments(RendererContext* context) {
  int result = WriteTraceComment(context, u"", kTraceStamp);
  const std::u16string file = FindDeviceDataFile(context->printer);
  if (file.empty()) return result;
  const size_t slash = file.find_last_of(u'\\');
  if (slash == std::u16string::npos) return result;
  bool ok = false;
  const OSVERSIONINFOW windows = WindowsVersion(&ok);
  if (!ok) return result;
  const uint32_t definition = context->definitionPart != nullptr ? context->definitionPart->version : 0;
  const uint32_t companion = context->companionPart != nullptr ? context->companionPart->version : 0;
  // Read afresh rather than through StreamVersion, so the comment shows the unclamped value; a
  // failed read shows as 0.
  uint64_t raw = GetParamChecked(context, kParamStreamVersion, 5, 4);
  if (raw == kParamError) raw = 0;
  const std::u16string text = qvplat::Format(u"[%s:%lx:%lx][%lx:%lx:%lx:%lx:%s][%lx]", file.substr(slash + 1).c_str(),
                                             definition, companion, windows.dwMajorVersion, windows.dwMinorVersion,
                                             windows.dwBuildNumber, windows.dwPlatformId, windows.szCSDVersion,
                                             static_cast<uint32_t>(raw));
  // Results are combined with OR, so a failed comment does not stop the next one, yet still makes
  // the total nonzero.
  result |= WriteTraceComment(context, text.c_str(), kTraceElapsed);
  const std::u16string driver = qvplat::Format(u"[PF%s][DRV-x64]", u"06070202");
  result |= WriteTraceComment(context, driver.c_str(), kTraceElapsed);
  return result;
}

int WriteTraceComment(RendererContext* context, const WCHAR* text, int flags) {
  if (context == nullptr) return -1;
  // The start time is taken before the text and log tests, so a call with a null text or with
  // logging off still starts the clock.
  if (flags & kTraceTakeStart) context->startTick = GetTickCount();
  if (text == nullptr) return 0;
  // Switched-off comments count as success, and nothing reaches the stream.
  if (!IsLogOn() || !(LogSwitchMask() & kLogStreamComments)) return 0;
  std::string comment = "\"";
  if (flags & kTraceStamp) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char stamp[64];
    std::snprintf(stamp, sizeof(stamp), "[%04d,%02d/%02d,%02d:%02d:%02d]", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond);
    comment += stamp;
    const std::u16string document = std::u16string(context->jobSettings.documentName).substr(0, 64);
    comment.append("[").append(WideToAnsi(document)).append("]");
    std::string port;
    std::vector<BYTE> info = GetPrinterInfo5(context->printer);
    if (!info.empty()) {
      const auto* printer = reinterpret_cast<const PRINTER_INFO_5W*>(info.data());
      // The port name points into the info buffer, so it is converted while that buffer is still
      // alive.
      if (printer->pPortName != nullptr) port = WideToAnsi(printer->pPortName);
    }
    comment += "[" + port + "]";
  }
  if (flags & kTraceElapsed) {
    char elapsed[32];
    // The unsigned subtraction survives a wrap of the tick counter: from 0xFFFFFFF0 to 0x10 it
    // gives 32 ms.
    std::snprintf(elapsed, sizeof(elapsed), "[%ldms]", static_cast<long>(GetTickCount() - context->startTick));
    comment += elapsed;
  }
  std::string message = WideToAnsi(text);
  // The limit covers the message alone; the stamp, document, port and elapsed time come on top of
  // it.
  if (message.size() > 261) message.resize(261);
  comment += message + "\"";
  return PxlComment(context, comment.c_str());
}

int BeginJob(RendererContext* context) {
  if (context == nullptr) return -1;
  const bool form = FormCreation(context);
  if (!form) {
    const int header = WriteJobControl(context, 1);
    if (header != 0) return header;
  }
  if (WriteStreamHeader(context) != 0) return -1;
  if (!form && WriteSessionStart(context) != 0) return -1;
  int result = 0;
  if (!form) result |= WriteBuildComments(context);
  // A form-creation job arrives here with result 0, so it gets this comment too when the parameter
  // is set.
  if (result == 0 && GetParamFlag(context, kParamJobCode) != 0) return PxlComment(context, "KZPT=01");
  return result;
}

int EndJob(RendererContext* context) {
  if (context == nullptr) return -1;
  WriteTraceComment(context, u"EndJob", kTraceElapsed);
  // A failed operator is remembered rather than returned at once, so the remaining closing steps
  // and the PJL end are still attempted before -1 is reported.
  bool closed = true;
  const bool form = FormCreation(context);
  if (!form) {
    if (PxlWriteByte(context, pxl::kCloseDataSource) != 0) closed = false;
    if (PxlWriteByte(context, pxl::kEndSession) != 0) closed = false;
  }
  // Runs for form-creation jobs as well, and ahead of the PJL end of job.
  JobAttrTableSetJob(context);
  if (form) return 0;
  const int end = WriteJobControl(context, 0);
  return closed ? end : -1;
}

}  // namespace kzr
