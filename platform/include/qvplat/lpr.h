// An LPD client (RFC 1179) for the port monitors that print by LPR: the
// standard TCP/IP monitor's protocol-2 ports and the "LPR Port" monitor.
// A document is one connection: Start sends "receive a printer job" for the
// queue when the document starts (a printer that cannot be reached fails
// the start, for the spooler to ask again); the document's bytes are kept
// until Finish, because LPD announces a data file by its size, and Finish
// sends the control file and the data file, each acknowledged.
#pragma once

#include <cstdint>
#include <string>

#include "win/base.h"

namespace qvplat {

// What the control file tells of the document.
struct LprDocument {
  DWORD jobId = 0;      // its last three digits number the job's files
  std::string user;     // "P": who printed it
  std::string title;    // "J" and "N": the document's name
};

class LprJob {
 public:
  LprJob() = default;
  LprJob(const LprJob&) = delete;
  LprJob& operator=(const LprJob&) = delete;
  ~LprJob();

  // Connects to host:port and hands the queue "receive a printer job";
  // 0, or the error (a Winsock code, ERROR_INVALID_PARAMETER for a host,
  // port or queue that cannot be named in the protocol, ERROR_TIMEOUT).
  DWORD Start(const std::string& host, DWORD port, const std::string& queue, DWORD timeoutMs);
  bool Started() const { return fd_ >= 0; }
  // The document's bytes, kept for Finish.
  void Append(const BYTE* data, DWORD size) { data_.append(reinterpret_cast<const char*>(data), size); }
  // Sends the control and data files and closes the connection; 0 when the
  // printer acknowledged both, else WSAECONNRESET (the document starts over).
  // Each answer is waited for up to `timeoutMs` (0: Start's).
  DWORD Finish(const LprDocument& doc, DWORD timeoutMs = 0);
  // Drops the connection and what was kept (the document was abandoned).
  void Abandon();

 private:
  bool Put(const std::string& bytes);
  bool Acknowledged();

  int fd_ = -1;
  DWORD timeoutMs_ = 0;
  std::string data_;
};

// The document's job as the spooler keeps it (its user and name), for the
// control file; the printer's name and job as StartDocPort gets them.
LprDocument LprDocumentOf(const char16_t* printerName, DWORD jobId, const BYTE* docInfo);

}  // namespace qvplat
