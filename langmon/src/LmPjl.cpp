// The PJL texts the monitor adds to a wrapped job (its job header and its
// end of job), the job names by which it knows the job in the printer's
// replies, and the look at the job's first data (its language, and the job
// id that the driver may already have put into its own PJL header).
#include <cstdio>
#include <cstring>

#include "LangMon.h"

namespace qvlm {

namespace {

bool Starts(const BYTE* line, size_t length, const char* prefix, size_t n) {
  return length >= n && std::memcmp(line, prefix, n) == 0;
}

bool ValueIs(const BYTE* line, size_t length, size_t offset, const char* value) {
  size_t n = std::strlen(value);
  return length >= offset + n && std::memcmp(line + offset, value, n) == 0;
}

void Append(char* out, size_t size, size_t* at, const char* text) {
  size_t n = std::strlen(text);
  if (*at + n >= size) n = *at + 1 < size ? size - 1 - *at : 0;
  std::memcpy(out + *at, text, n);
  *at += n;
  out[*at] = '\0';
}

}  // namespace

void SniffJobData(PortContext* port, BYTE* data, DWORD length) {
  port->jcidInData = 0;
  if (port->dataLanguage == 1 || port->dataLanguage == 2) return;
  if (length >= kUelLength && std::memcmp(data, kUel, kUelLength) == 0) {
    port->dataStartsWithUel = 1;
    port->headerScanDone = 0;
    size_t at = kUelLength;
    while (at < length && !port->headerScanDone) {
      BYTE* line = data + at;
      size_t n = 0;
      while (at + n < length && line[n] != '\n') ++n;
      size_t lineLength = at + n < length ? n + 1 : n;
      if (Starts(line, lineLength, "@PJL JOB", 8)) {
        if (ValueIs(line, lineLength, 14, "PRINTER"))
          UpdateJobStatusBits(port, 0x1000000, true);
        else if (ValueIs(line, lineLength, 14, "DIRECTFAX"))
          UpdateJobStatusBits(port, 0x10000000, true);
      } else if (Starts(line, lineLength, "@PJL SET JOBATTR=\"@JCID=", 24)) {
        const BYTE* value = line + 24;
        size_t valueLength = 0;
        while (24 + valueLength < lineLength && value[valueLength] != '"' && value[valueLength] != '\r' &&
               value[valueLength] != '\n')
          ++valueLength;
        if (valueLength == 0 && 24 < lineLength && value[0] == '"') {
          // An empty job id: the driver's "@JCID=" is blanked so that the
          // printer does not take an empty id for the job's.
          std::memset(line + 18, ' ', 6);
        } else if (valueLength > 0) {
          CopyBounded(port->jobName, sizeof port->jobName, reinterpret_cast<const char*>(value), valueLength);
          port->jcidInData = 1;
        }
      } else if (Starts(line, lineLength, "@PJL ENTER", 10)) {
        port->headerScanDone = 1;
        if (ValueIs(line, lineLength, 20, "POSTSCRIPT") && !port->postScriptData) {
          port->dataLanguage = 1;
          port->postScriptData = 1;
        } else if (ValueIs(line, lineLength, 20, "PCLXL") || ValueIs(line, lineLength, 20, "RHDL")) {
          port->dataLanguage = 2;
          port->postScriptData = 0;
        }
        CopyBounded(port->trailerJobName, sizeof port->trailerJobName, port->jobName);
      }
      at += lineLength;
    }
    if (port->dataLanguage == 0) port->dataLanguage = -1;
    return;
  }
  if (length >= 10 && std::memcmp(data, "%!PS-Adobe", 10) == 0) {
    port->dataLanguage = 1;
    port->postScriptData = 1;
  } else {
    port->dataLanguage = -1;
    port->postScriptData = 0;
  }
  CopyBounded(port->trailerJobName, sizeof port->trailerJobName, port->jobName);
}

size_t BuildJobHeader(char* out, size_t size, const JobLineOptions& options, const PortContext* port) {
  if (size) out[0] = '\0';
  if (!options.statusRequests && !options.jobLine) return 0;
  size_t at = 0;
  Append(out, size, &at, kUel);
  bool bidi = (port->portKind & kKindBidi) != 0;
  if (options.statusRequests && bidi) {
    Append(out, size, &at, "@PJL USTATUS DEVICE=ON\r\n");
    Append(out, size, &at, "@PJL USTATUS JOB=ON\r\n");
    Append(out, size, &at, "@PJL USTATUS PAGE=ON\r\n");
    Append(out, size, &at, "@PJL INFO STATUS\r\n");
  }
  if (options.jobLine) {
    char line[200];
    if (port->portKind & kKindNetwork) {
      std::snprintf(line, sizeof line, "@PJL SET JOBATTR=\"@JCID=%s\"\r\n", options.jobName);
    } else {
      char name[120] = "";
      if (options.name && bidi) std::snprintf(name, sizeof name, " NAME=\"%s\"", options.jobName);
      std::snprintf(line, sizeof line, "@PJL JOB%s%s\r\n", name, "");
    }
    Append(out, size, &at, line);
  }
  return at;
}

size_t BuildJobTrailer(char* out, size_t size, const JobLineOptions& options, const PortContext* port) {
  if (size) out[0] = '\0';
  if (!options.jobLine) return 0;
  size_t at = 0;
  // The end of job always follows a universal exit, so that it is read as
  // PJL and never lands inside the page data of a language still active.
  if (port->psTrailerPrefix) Append(out, size, &at, "\x04");
  Append(out, size, &at, kUel);
  char name[120] = "";
  if (options.name && (port->portKind & kKindBidi)) std::snprintf(name, sizeof name, " NAME=\"%s\"", options.jobName);
  char line[200];
  std::snprintf(line, sizeof line, "@PJL EOJ%s\r\n", name);
  Append(out, size, &at, line);
  Append(out, size, &at, kUel);
  return at;
}

uint16_t Crc16Arc(const uint8_t* data, size_t length) {
  uint16_t crc = 0;
  for (size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

void MakeLocalJobName(char* out) {
  char16_t wide[256] = {};
  DWORD size = 255;
  char name[256] = {};
  if (!GetComputerNameW(wide, &size) && size > 0 && size < 256) GetComputerNameW(wide, &size);
  if (char* ansi = WideToAnsi(wide)) {
    CopyBounded(name, sizeof name, ansi);
    FreeText(ansi);
  }
  size_t n = std::strlen(name);
  char bytes[11] = {};
  for (size_t i = 0; i < 5; ++i)
    std::snprintf(bytes + i * 2, 3, "%02X", i < n ? static_cast<unsigned char>(name[i]) : 0u);
  const char* summed = n ? name : "********";
  uint16_t crc = Crc16Arc(reinterpret_cast<const uint8_t*>(summed), std::strlen(summed));
  std::snprintf(out, kJobNameSize, "03%s%04X%08X", bytes, crc, static_cast<unsigned>(GetTickCount()));
}

void MakeNetworkJobName(char* out) {
  UUID guid{};
  UuidCreate(&guid);
  // Two digits for every byte of the last part, so that every name has the
  // same 32 characters and no two GUIDs print alike.
  std::snprintf(out, kJobNameSize, "%08X%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X", guid.Data1, guid.Data2,
                guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
                guid.Data4[5], guid.Data4[6], guid.Data4[7]);
}

}  // namespace qvlm
