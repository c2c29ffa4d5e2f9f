// Printing: documents spooled into a job's spool file, the despooler thread
// of each port that hands finished jobs to the port's monitors, job control
// and the job list.
//
// A job's key holds, besides what spool_jobs.cpp reads: "SpoolFile" (its
// spool file, C:\Windows\System32\spool\PRINTERS\<id>.SPL), "Size",
// "Spooled" (1 once EndDocPrinter ran) and "Ejected" (1 when a monitor
// reported the last page ejected while the job was still being despooled).
//
// A document's writes gather in a buffer of the printing process, as the
// spooler's client side gathers them, and reach the spool file when the
// buffer fills, a page ends or the document ends: a disk that is full (the
// machine setting "spoolspace" sets the room the spool folder's disk has)
// fails that WritePrinter, EndPagePrinter or EndDocPrinter.
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "kernel/files.h"
#include "win/files.h"
#include "internal/spool.h"
#include "qvplat/accounts.h"
#include "internal/spool_monitors.h"
#include "internal/spool_remote.h"
#include "internal/wait.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"

namespace fs = std::filesystem;
using namespace qvplat;
using namespace qvplat::spool;

namespace {

constexpr DWORD kChunk = 4096;  // bytes handed to WritePort at a time
constexpr size_t kWriteBuffer = 64 * 1024;  // a document's writes gathered before they go to its spool file
constexpr DWORD kNotReady =
    JOB_STATUS_PAUSED | JOB_STATUS_DELETING | JOB_STATUS_PRINTING | JOB_STATUS_COMPLETE | JOB_STATUS_PRINTED |
    JOB_STATUS_SPOOLING | JOB_STATUS_DELETED;

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// ---- Open documents ---------------------------------------------------------------
struct Document {
  DWORD jobId = 0;
  int fd = -1;           // the spool file
  std::string pending;   // written, not yet in the spool file
  DWORD size = 0;
  DWORD pages = 0;
  bool pageOpen = false;
  std::u16string outputFile;
};
std::mutex g_docsLock;
std::map<HANDLE, Document>& Documents() {
  static auto* docs = new std::map<HANDLE, Document>;
  return *docs;
}

// Jobs that leave the queue wake WaitForEmptyQueue.
std::mutex g_queueLock;
// The jobs this process spooled that its despoolers may still have to send
// (guarded by g_queueLock).
std::vector<DWORD>& OwnJobs() {
  static auto* jobs = new std::vector<DWORD>;
  return *jobs;
}
std::condition_variable g_queueChanged;
void QueueChanged() {
  std::lock_guard guard(g_queueLock);
  g_queueChanged.notify_all();
}

std::u16string SpoolFolder() { return SystemDir() + u"\\spool\\PRINTERS"; }

std::u16string SpoolFilePath(DWORD jobId) { return SpoolFolder() + Format(u"\\%05u.SPL", jobId); }

// The room the spool folder's disk has for spool files, all jobs' together
// (machine setting "spoolspace", in bytes); none set: the host disk's own.
std::optional<uint64_t> SpoolSpace() {
  const std::string text = MachineSetting("spoolspace");
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::stoull(text);
}

uint64_t SpoolFolderBytes() {
  bool ok = false;
  const std::string folder = ToHostPath(SpoolFolder(), &ok);
  uint64_t bytes = 0;
  std::error_code ec;
  if (!ok) return bytes;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code sized;
    if (it->is_regular_file(sized)) bytes += it->file_size(sized);
  }
  return bytes;
}

// Appends to a spool file; 0 or the Windows error (ERROR_DISK_FULL when the
// disk has no room for all of it: nothing is written then).
DWORD PutSpoolBytes(int fd, const char* data, size_t count) {
  if (count == 0) return 0;
  if (const std::optional<uint64_t> space = SpoolSpace(); space && SpoolFolderBytes() + count > *space) {
    return ERROR_DISK_FULL;
  }
  while (count > 0) {
    const ssize_t n = ::write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return files::ErrorFromErrno(errno, {});
    if (n == 0) return ERROR_DISK_FULL;
    data += n;
    count -= static_cast<size_t>(n);
  }
  return 0;
}

// The document's gathered writes into its spool file; kept for another try
// when they do not go.
DWORD FlushDocument(Document& doc) {
  const DWORD error = PutSpoolBytes(doc.fd, doc.pending.data(), doc.pending.size());
  if (error == 0) doc.pending.clear();
  return error;
}

Key JobKey(DWORD jobId) { return Key::Open(HKEY_LOCAL_MACHINE, JobKeyPath(jobId), KEY_ALL_ACCESS); }

DWORD JobStatus(DWORD jobId, bool* exists) {
  Key key = JobKey(jobId);
  *exists = static_cast<bool>(key);
  return key ? key.DwordOr(u"Status", 0) : 0;
}

void ChangeStatus(DWORD jobId, DWORD set, DWORD clear) {
  Key key = JobKey(jobId);
  if (key) key.SetDword(u"Status", (key.DwordOr(u"Status", 0) & ~clear) | set);
}

void RemoveJobFiles(DWORD jobId) {
  if (!JobKey(jobId)) return;
  RemoveJobRecord(jobId);
  QueueChanged();
}

// Copies the spool file into the job's output file through a temporary
// file beside it, renamed over it once whole. 0 or the Windows error.
DWORD CopyOutput(const std::string& from, const std::string& to) {
  const fs::path target(to);
  std::error_code ec;
  if (const fs::file_status st = fs::status(target, ec); fs::exists(st) && !fs::is_regular_file(st)) {
    // A device or pipe named as the output takes the bytes as they are.
    fs::copy_file(from, target, fs::copy_options::overwrite_existing, ec);
    return ec ? files::ErrorFromErrno(ec.value(), to) : 0;
  }
  const fs::path temporary = target.parent_path() / ("." + target.filename().string() + ".qvtmp" + std::to_string(getpid()));
  fs::remove(temporary, ec);
  if (!CopyFileW(FromUtf8(from).c_str(), FromUtf8(temporary.string()).c_str(), FALSE)) return GetLastError();
  fs::rename(temporary, target, ec);
  if (!ec) return 0;
  std::error_code ignored;
  fs::remove(temporary, ignored);
  return files::ErrorFromErrno(ec.value(), to);
}

// Jobs whose spooling process ended before it finished them (a killed
// print) and spool files that belong to no job: nothing will ever finish,
// print or remove them, and they would stay in the queue and the disk.
void SweepAbandonedJobs() {
  Key jobs = Key::Open(HKEY_LOCAL_MACHINE, kJobsKey, KEY_READ);
  std::vector<DWORD> abandoned;
  std::vector<std::u16string> ids = jobs ? jobs.SubkeyNames() : std::vector<std::u16string>();
  for (const std::u16string& name : ids) {
    Key job = Key::Open(jobs.get(), name, KEY_READ);
    if (!job || !(job.DwordOr(u"Status", 0) & JOB_STATUS_SPOOLING)) continue;
    const std::optional<DWORD> pid = job.Dword(u"SpoolingProcess");
    const std::optional<std::vector<BYTE>> start = job.Binary(u"SpoolingProcessStart");
    if (!pid || !start || start->size() != sizeof(uint64_t)) continue;  // says not who spools it
    uint64_t started = 0;
    std::memcpy(&started, start->data(), sizeof started);
    const std::string id = ToUtf8(name);
    if (!id.empty() && id.size() <= 10 && id.find_first_not_of("0123456789") == std::string::npos &&
        !ProcessAlive(*pid, started))
      abandoned.push_back(static_cast<DWORD>(std::stoull(id)));
  }
  jobs = Key();
  for (DWORD id : abandoned) RemoveJobFiles(id);

  bool ok = false;
  const std::string folder = ToHostPathForWriting(SpoolFolder(), &ok);
  std::error_code ec;
  if (!ok) return;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    if (file.size() < 5 || !EqualNoCase(FromUtf8(file.substr(file.size() - 4)), u".SPL")) continue;
    const std::string digits = file.substr(0, file.size() - 4);
    if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    if (Key::Open(HKEY_LOCAL_MACHINE, JobKeyPath(static_cast<DWORD>(std::stoull(digits))), KEY_READ)) continue;
    std::error_code removed;
    fs::remove(it->path(), removed);
  }
}

std::u16string PortOfPrinter(const std::u16string& printerName) {
  PrinterRecord record;
  if (!ReadPrinter(PrinterHandle(PrinterHandle::Kind::Printer, printerName, 0), &record)) return {};
  return record.port;
}

// ---- Despoolers: one thread per port, started when a job is scheduled on it ---------
struct Despooler {
  std::u16string port;
  std::mutex lock;
  std::condition_variable wake;
  bool woken = false;
  bool stopping = false;
  std::thread thread;

  // Waits up to `ms` for a wake-up; false when the despooler stops.
  bool Pause(DWORD ms) {
    std::unique_lock guard(lock);
    wake.wait_for(guard, std::chrono::milliseconds(ms), [&] { return woken || stopping; });
    woken = false;
    return !stopping;
  }
  bool Stopping() {
    std::lock_guard guard(lock);
    return stopping;
  }
};
std::mutex g_despoolersLock;
std::map<std::u16string, std::shared_ptr<Despooler>>& Despoolers() {
  static auto* despoolers = new std::map<std::u16string, std::shared_ptr<Despooler>>;
  return *despoolers;
}

// The oldest job of the port that is ready to print, and its printer.
DWORD NextJob(const std::u16string& port, std::u16string* printer) {
  DWORD best = 0;
  for (auto& name : LocalPrinterNames()) {
    PrinterRecord record;
    if (!ReadPrinter(PrinterHandle(PrinterHandle::Kind::Printer, name, 0), &record)) continue;
    if (!EqualNoCase(record.port, port) || (record.status & PRINTER_STATUS_PAUSED)) continue;
    for (DWORD id : JobIdsOf(name)) {
      Key key = Key::Open(HKEY_LOCAL_MACHINE, JobKeyPath(id));
      if (!key || key.DwordOr(u"Spooled", 0) != 1 || (key.DwordOr(u"Status", 0) & kNotReady)) continue;
      if (!best || id < best) {
        best = id;
        *printer = name;
      }
      break;
    }
  }
  return best;
}

void MarkError(DWORD jobId, const char16_t* text) {
  Key key = JobKey(jobId);
  if (!key) return;
  key.SetDword(u"Status", key.DwordOr(u"Status", 0) | JOB_STATUS_ERROR);
  key.SetString(u"StatusText", text);
}

void ClearError(DWORD jobId) {
  Key key = JobKey(jobId);
  if (!key || !(key.DwordOr(u"Status", 0) & JOB_STATUS_ERROR)) return;
  key.SetDword(u"Status", key.DwordOr(u"Status", 0) & ~JOB_STATUS_ERROR);
  RegDeleteValueW(key.get(), u"StatusText");
}

std::vector<BYTE> ReadSpoolFile(DWORD jobId) {
  Key key = JobKey(jobId);
  std::vector<BYTE> data;
  if (!key) return data;
  bool ok = false;
  std::string host = ToHostPath(key.StringOr(u"SpoolFile"), &ok);
  std::FILE* f = ok ? std::fopen(host.c_str(), "rb") : nullptr;
  if (!f) return data;
  BYTE buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + n);
  std::fclose(f);
  return data;
}

// A write that failed because the printer's connection is gone (the
// printer restarted or dropped it): asking again on that connection never
// succeeds, the document starts over on a new one.
bool ConnectionLost(DWORD error) {
  return error == 10054 /* WSAECONNRESET */ || error == 10053 /* WSAECONNABORTED */ ||
         error == 10057 /* WSAENOTCONN */ || error == 10058 /* WSAESHUTDOWN */;
}

// How often a job starts over after its connection was lost before it is
// paused with its reason and the next job goes.
constexpr int kMaxRestarts = 3;

// One pass of a job through the port's monitors; `lost` tells that the
// printer's connection went before every byte was taken.
void PrintJobOnce(Despooler& d, const std::u16string& printer, DWORD jobId, bool* lost) {
  ChangeStatus(jobId, JOB_STATUS_PRINTING, JOB_STATUS_ERROR);
  // What a monitor said of an earlier pass that lost its connection is not
  // said of this one.
  if (Key k = JobKey(jobId)) k.SetDword(u"Ejected", 0);
  *lost = false;
  bool exists = true;
  auto deleting = [&] { return (JobStatus(jobId, &exists) & JOB_STATUS_DELETING) || !exists; };
  auto giveBack = [&] { ChangeStatus(jobId, 0, JOB_STATUS_PRINTING | JOB_STATUS_ERROR); };

  std::shared_ptr<PortChain> chain;
  for (;;) {
    DWORD error = 0;
    chain = PortChainFor(d.port, printer, &error);
    if (chain) break;
    MarkError(jobId, u"The port cannot be opened");
    if (!d.Pause(1000)) return giveBack();
    if (deleting()) return RemoveJobFiles(jobId);
  }
  std::vector<BYTE> data = ReadSpoolFile(jobId);
  Key key = JobKey(jobId);
  if (!key) return;
  std::u16string document = key.StringOr(u"Document"), datatype = key.StringOr(u"Datatype", u"RAW");
  key = Key();
  DOC_INFO_1W doc{document.data(), nullptr, datatype.data()};
  std::u16string printerName = printer;
  while (!chain->top->pfnStartDocPort(chain->handle, printerName.data(), jobId, 1, reinterpret_cast<LPBYTE>(&doc))) {
    MarkError(jobId, u"The printer cannot be reached");
    if (!d.Pause(1000)) return giveBack();
    if (deleting()) return RemoveJobFiles(jobId);
  }
  ClearError(jobId);

  size_t offset = 0;
  bool stopped = false;
  while (offset < data.size()) {
    if (d.Stopping()) {
      stopped = true;
      break;
    }
    if (deleting()) break;
    DWORD n = static_cast<DWORD>(std::min<size_t>(kChunk, data.size() - offset));
    DWORD written = 0;
    if (chain->top->pfnWritePort(chain->handle, data.data() + offset, n, &written)) {
      offset += std::min(written, n);
      ClearError(jobId);
      if (written == 0 && !d.Pause(100)) stopped = true;
    } else if (ConnectionLost(GetLastError())) {
      MarkError(jobId, u"The printer dropped the connection; the job starts over");
      *lost = true;
      break;
    } else {
      MarkError(jobId, u"The printer does not take the job");
      if (!d.Pause(1000)) stopped = true;
    }
    if (stopped) break;
  }
  // Bytes the port took may still lie in the connection when the printer
  // restarts: the end of the document tells, and the job starts over.
  if (!chain->top->pfnEndDocPort(chain->handle) && !*lost && !stopped && ConnectionLost(GetLastError())) {
    MarkError(jobId, u"The printer dropped the connection; the job starts over");
    *lost = true;
  }

  DWORD status = JobStatus(jobId, &exists);
  if (!exists) return;  // the monitor reported it done meanwhile
  if (stopped && offset < data.size()) return giveBack();  // printed again when the port opens next
  if (*lost) {
    if (status & JOB_STATUS_DELETING) {
      *lost = false;
      return RemoveJobFiles(jobId);
    }
    return;  // started over by the caller
  }
  Key done = JobKey(jobId);
  bool ejected = done && done.DwordOr(u"Ejected", 0) == 1;
  done = Key();
  if ((status & JOB_STATUS_DELETING) || ejected || !chain->languageMonitor) return RemoveJobFiles(jobId);
  // Sent to the printer: the language monitor reports its last page. An
  // error left now is the monitor's verdict of this pass (the spooler's own
  // went with the write that followed it): the job stays failed with it.
  ChangeStatus(jobId, JOB_STATUS_COMPLETE, JOB_STATUS_PRINTING);
}

// Hands one job to the port's monitors: StartDocPort, WritePort until every
// byte is taken, EndDocPort. A monitor that fails is asked again after a
// pause, with the job in error, until it takes the data or the job is
// deleted; the job is never dropped for a failure of the printer. A job
// whose connection was lost starts over from its first byte; one that
// lost it kMaxRestarts times is paused with the reason.
void PrintJob(Despooler& d, const std::u16string& printer, DWORD jobId) {
  for (int restarts = 0;; ++restarts) {
    bool lost = false;
    PrintJobOnce(d, printer, jobId, &lost);
    if (!lost) return;
    if (restarts + 1 >= kMaxRestarts) {
      Key key = JobKey(jobId);
      if (!key) return;
      key.SetDword(u"Status", (key.DwordOr(u"Status", 0) & ~(JOB_STATUS_PRINTING | JOB_STATUS_COMPLETE)) |
                                  JOB_STATUS_ERROR | JOB_STATUS_PAUSED);
      key.SetString(u"StatusText", u"The printer dropped the connection three times; the job is paused");
      return;
    }
    if (!d.Pause(1000)) return ChangeStatus(jobId, 0, JOB_STATUS_PRINTING | JOB_STATUS_ERROR);
  }
}

void RunDespooler(std::shared_ptr<Despooler> d) {
  // The despooler is the spooler's own thread: it acts as SYSTEM.
  qvplat::RunAs spooler(qvplat::kSystemAccount);
  while (!d->Stopping()) {
    std::u16string printer;
    DWORD job = NextJob(d->port, &printer);
    if (!job) {
      // Jobs spooled by other processes show only in the registry.
      if (!d->Pause(1000)) break;
      continue;
    }
    PrintJob(*d, printer, job);
  }
}

void Schedule(const std::u16string& port) {
  if (port.empty()) return;
  std::lock_guard guard(g_despoolersLock);
  auto& d = Despoolers()[ToUpper(port)];
  if (!d) {
    // At the process's end the despoolers stop taking jobs, before the
    // statics they use are gone.
    static const bool stopAtExit = [] {
      std::atexit([] {
        std::lock_guard all(g_despoolersLock);
        for (auto& [name, each] : Despoolers()) {
          std::lock_guard one(each->lock);
          each->stopping = true;
          each->wake.notify_all();
        }
      });
      return true;
    }();
    (void)stopAtExit;
    d = std::make_shared<Despooler>();
    d->port = port;
    d->thread = std::thread(RunDespooler, d);
    return;
  }
  std::lock_guard wake(d->lock);
  d->woken = true;
  d->wake.notify_all();
}

// A queue of this machine, or a connection: a connection's documents are
// rendered and spooled here, as client-side rendering does, and wait in its
// queue (there is no print server to take them), unless printed to a file.
std::shared_ptr<PrinterHandle> DocPrinter(HANDLE hPrinter) {
  auto printer = ResolvePrinter(hPrinter);
  if (printer && printer->kind == PrinterHandle::Kind::Server) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  return printer;
}

// The printer of a document being written. The driver writes a page in many
// small pieces: the handle is checked, the printer's key is not looked up
// for each (a printer deleted while one of its jobs spools stays until the
// job is done, as the spooler keeps it "pending deletion").
std::shared_ptr<PrinterHandle> WritingPrinter(HANDLE hPrinter) {
  auto printer = ResolveHandleAs<PrinterHandle>(hPrinter);
  if (!printer || printer->kind == PrinterHandle::Kind::Server) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (printer->Deleted()) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return nullptr;
  }
  return printer;
}

}  // namespace

namespace qvplat::spool {

void StopAllDespoolers() {
  std::map<std::u16string, std::shared_ptr<Despooler>> despoolers;
  {
    std::lock_guard guard(g_despoolersLock);
    despoolers.swap(Despoolers());
  }
  for (auto& [port, d] : despoolers) {
    {
      std::lock_guard guard(d->lock);
      d->stopping = true;
      d->wake.notify_all();
    }
    if (d->thread.joinable()) d->thread.join();
  }
}

void PrinterHandleClosing(HANDLE handle) {
  bool open = false;
  {
    std::lock_guard guard(g_docsLock);
    open = Documents().count(handle) != 0;
  }
  if (open) EndDocPrinter(handle);
}

}  // namespace qvplat::spool

extern "C" {

DWORD WINAPI StartDocPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo) {
  if (IsRemotePrinter(hPrinter)) return RemoteStartDoc(hPrinter, Level, pDocInfo);
  auto printer = DocPrinter(hPrinter);
  if (!printer) return 0;
  if (Level != 1) {
    SetLastError(ERROR_INVALID_LEVEL);
    return 0;
  }
  if (!pDocInfo) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  {
    std::lock_guard guard(g_docsLock);
    if (Documents().count(hPrinter)) {
      SetLastError(ERROR_INVALID_PRINTER_STATE);
      return 0;
    }
  }
  const auto* info = reinterpret_cast<const DOC_INFO_1W*>(pDocInfo);
  PrinterRecord record;
  if (!ReadPrinter(*printer, &record)) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return 0;
  }
  std::u16string datatype = info->pDatatype && *info->pDatatype ? info->pDatatype : record.datatype;
  SweepAbandonedJobs();
  DWORD id = SubmitJob(hPrinter, info->pDocName ? info->pDocName : u"", datatype.c_str());
  if (!id) return 0;
  std::u16string spool = SpoolFilePath(id);
  bool ok = false;
  std::string host = ToHostPathForWriting(spool, &ok);
  std::error_code ec;
  if (ok) fs::create_directories(fs::path(host).parent_path(), ec);
  // A new file only: a link planted where the spool file goes is not followed.
  const int fd = ok ? open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666) : -1;
  if (fd < 0) {
    const DWORD error = !ok ? ERROR_ACCESS_DENIED : files::ErrorFromErrno(errno, host);
    RemoveJobFiles(id);
    SetLastError(error);
    return 0;
  }
  if (Key key = JobKey(id)) key.SetString(u"SpoolFile", spool);
  std::lock_guard guard(g_docsLock);
  Document& doc = Documents()[hPrinter];
  doc.jobId = id;
  doc.fd = fd;
  if (info->pOutputFile && *info->pOutputFile) doc.outputFile = info->pOutputFile;
  return id;
}

BOOL WINAPI StartPagePrinter(HANDLE hPrinter) {
  if (!DocPrinter(hPrinter)) return FALSE;
  std::lock_guard guard(g_docsLock);
  auto it = Documents().find(hPrinter);
  if (it == Documents().end()) return Fail(ERROR_SPL_NO_STARTDOC);
  it->second.pageOpen = true;
  return TRUE;
}

BOOL WINAPI EndPagePrinter(HANDLE hPrinter) {
  if (!DocPrinter(hPrinter)) return FALSE;
  std::lock_guard guard(g_docsLock);
  auto it = Documents().find(hPrinter);
  if (it == Documents().end()) return Fail(ERROR_SPL_NO_STARTDOC);
  if (const DWORD error = FlushDocument(it->second)) return Fail(error);
  if (it->second.pageOpen) ++it->second.pages;
  it->second.pageOpen = false;
  return TRUE;
}

BOOL WINAPI WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten) {
  if (IsRemotePrinter(hPrinter)) return RemoteWriteDoc(hPrinter, pBuf, cbBuf, pcWritten);
  if (!WritingPrinter(hPrinter)) return FALSE;
  if (!pcWritten || (!pBuf && cbBuf)) return Fail(ERROR_INVALID_PARAMETER);
  *pcWritten = 0;
  std::lock_guard guard(g_docsLock);
  auto it = Documents().find(hPrinter);
  if (it == Documents().end()) return Fail(ERROR_SPL_NO_STARTDOC);
  Document& doc = it->second;
  const char* bytes = static_cast<const char*>(pBuf);
  if (doc.pending.size() + cbBuf > kWriteBuffer) {
    if (const DWORD error = FlushDocument(doc)) return Fail(error);
  }
  if (cbBuf >= kWriteBuffer) {
    if (const DWORD error = PutSpoolBytes(doc.fd, bytes, cbBuf)) return Fail(error);
  } else if (cbBuf != 0) {
    doc.pending.append(bytes, cbBuf);
  }
  doc.size += cbBuf;
  *pcWritten = cbBuf;
  return TRUE;
}

BOOL WINAPI EndDocPrinter(HANDLE hPrinter) {
  if (IsRemotePrinter(hPrinter)) return RemoteEndDoc(hPrinter);
  auto printer = DocPrinter(hPrinter);
  if (!printer) return FALSE;
  Document doc;
  {
    std::lock_guard guard(g_docsLock);
    auto it = Documents().find(hPrinter);
    if (it == Documents().end()) return Fail(ERROR_SPL_NO_STARTDOC);
    doc = it->second;
    Documents().erase(it);
  }
  DWORD error = FlushDocument(doc);
  if (::close(doc.fd) != 0 && error == 0) error = files::ErrorFromErrno(errno, {});
  if (error != 0) {
    // What the job holds is not what was printed: it goes.
    RemoveJobFiles(doc.jobId);
    return Fail(error);
  }
  if (!doc.outputFile.empty()) {
    // Printed to a file: the spool file is the output, written through the
    // machine's guarded path (a link there may not lead the job out of the
    // machine) and never left half-written under the file's name.
    bool ok = false, okOut = false;
    std::string from = ToHostPath(SpoolFilePath(doc.jobId), &ok), to = ToHostPathForWriting(doc.outputFile, &okOut);
    error = !ok ? ERROR_FILE_NOT_FOUND : !okOut ? ERROR_ACCESS_DENIED : CopyOutput(from, to);
    RemoveJobFiles(doc.jobId);
    return error == 0 ? TRUE : Fail(error);
  }
  Key key = JobKey(doc.jobId);
  if (!key) return Fail(ERROR_INVALID_PARAMETER);  // deleted while it was spooled
  key.SetDword(u"Size", doc.size);
  key.SetDword(u"TotalPages", doc.pages);
  key.SetDword(u"Status", key.DwordOr(u"Status", 0) & ~JOB_STATUS_SPOOLING);
  key.SetDword(u"Spooled", 1);
  key = Key();
  // No despooler of this machine sends a connection's job: it waits for the
  // print server.
  if (printer->kind == PrinterHandle::Kind::Connection) return TRUE;
  {
    std::lock_guard guard(g_queueLock);
    OwnJobs().push_back(doc.jobId);
  }
  Schedule(PortOfPrinter(printer->Name()));
  return TRUE;
}

BOOL WINAPI AbortPrinter(HANDLE hPrinter) {
  if (!DocPrinter(hPrinter)) return FALSE;
  Document doc;
  {
    std::lock_guard guard(g_docsLock);
    auto it = Documents().find(hPrinter);
    if (it == Documents().end()) return Fail(ERROR_SPL_NO_STARTDOC);
    doc = it->second;
    Documents().erase(it);
  }
  ::close(doc.fd);
  RemoveJobFiles(doc.jobId);
  return TRUE;
}

BOOL WINAPI EnumJobsW(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob, DWORD cbBuf,
                      LPDWORD pcbNeeded, LPDWORD pcReturned) {
  if (!pcReturned) return Fail(ERROR_INVALID_PARAMETER);
  *pcReturned = 0;
  auto printer = ResolvePrinter(hPrinter);
  if (!printer) return FALSE;
  if (!CheckBufferArgs(pJob, cbBuf, pcbNeeded)) return FALSE;
  if (Level != 1) return Fail(ERROR_INVALID_LEVEL);
  std::u16string name = printer->Name();
  auto ids = JobIdsOf(name);
  std::vector<JobRecord> records;
  for (size_t i = FirstJob; i < ids.size() && records.size() < NoJobs; ++i) {
    JobRecord record;
    if (ReadJob(ids[i], name, &record)) records.push_back(std::move(record));
  }
  BOOL ok = PackRecords(sizeof(JOB_INFO_1W) * records.size(), pJob, cbBuf, pcbNeeded, [&](Packer& p) {
    for (size_t i = 0; i < records.size(); ++i) FillJobInfo1(p, i, records[i]);
  });
  if (ok) *pcReturned = static_cast<DWORD>(records.size());
  return ok;
}

BOOL WINAPI SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command) {
  auto printer = ResolvePrinter(hPrinter);
  if (!printer) return FALSE;
  JobRecord record;
  if (!ReadJob(JobId, printer->Name(), &record)) return Fail(ERROR_INVALID_PARAMETER);
  if (Level != 0 && Level != 1) return Fail(ERROR_INVALID_LEVEL);
  if (Level == 0 && Command == 0) return Fail(ERROR_INVALID_PARAMETER);
  Key key = JobKey(JobId);
  if (!key) return Fail(ERROR_INVALID_PARAMETER);
  if (Level == 1) {
    if (!pJob) return Fail(ERROR_INVALID_PARAMETER);
    const auto* info = reinterpret_cast<const JOB_INFO_1W*>(pJob);
    if (info->pDocument) key.SetString(u"Document", info->pDocument);
    if (info->Priority >= MIN_PRIORITY && info->Priority <= MAX_PRIORITY) key.SetDword(u"Priority", info->Priority);
    if (info->pStatus) key.SetString(u"StatusText", info->pStatus);
    if (info->Status & JOB_STATUS_ERROR) key.SetDword(u"Status", key.DwordOr(u"Status", 0) | JOB_STATUS_ERROR);
  }
  const DWORD status = key.DwordOr(u"Status", 0);
  const bool printing = (status & JOB_STATUS_PRINTING) != 0;
  switch (Command) {
    case 0: break;
    case JOB_CONTROL_PAUSE: key.SetDword(u"Status", status | JOB_STATUS_PAUSED); break;
    case JOB_CONTROL_RESUME:
      key.SetDword(u"Status", status & ~JOB_STATUS_PAUSED);
      key = Key();
      Schedule(PortOfPrinter(printer->Name()));
      break;
    case JOB_CONTROL_CANCEL:
    case JOB_CONTROL_DELETE:
      if (printing) {
        key.SetDword(u"Status", status | JOB_STATUS_DELETING);
      } else {
        key = Key();
        RemoveJobFiles(JobId);
      }
      break;
    case JOB_CONTROL_RESTART:
      if (!printing) {
        key.SetDword(u"Status", status & ~(JOB_STATUS_COMPLETE | JOB_STATUS_PRINTED | JOB_STATUS_ERROR));
        key = Key();
        Schedule(PortOfPrinter(printer->Name()));
      }
      break;
    case JOB_CONTROL_SENT_TO_PRINTER:
      if (!printing) key.SetDword(u"Status", status | JOB_STATUS_COMPLETE);
      break;
    case JOB_CONTROL_LAST_PAGE_EJECTED: {
      if (printing) {
        key.SetDword(u"Ejected", 1);
        break;
      }
      PrinterRecord queue;
      if (ReadPrinter(*printer, &queue) && (queue.attributes & PRINTER_ATTRIBUTE_KEEPPRINTEDJOBS)) {
        key.SetDword(u"Status", (status & ~JOB_STATUS_COMPLETE) | JOB_STATUS_PRINTED);
        break;
      }
      key = Key();
      RemoveJobFiles(JobId);
      break;
    }
    default: return Fail(ERROR_INVALID_PARAMETER);
  }
  return TRUE;
}

}  // extern "C"

namespace qvplat {

bool WaitForSpooledJobsSent(DWORD timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Still to go: a job that exists, is neither sent, nor held (paused, in
  // error, being deleted), and whose printer is not paused.
  auto stillToGo = [](DWORD id) {
    Key key = Key::Open(HKEY_LOCAL_MACHINE, spool::JobKeyPath(id));
    if (!key) return false;
    constexpr DWORD kSentOrHeld = JOB_STATUS_COMPLETE | JOB_STATUS_PRINTED | JOB_STATUS_ERROR | JOB_STATUS_PAUSED |
                                  JOB_STATUS_DELETING | JOB_STATUS_DELETED | JOB_STATUS_BLOCKED_DEVQ;
    if (key.DwordOr(u"Status", 0) & kSentOrHeld) return false;
    PrinterRecord record;
    const std::u16string printer = key.StringOr(u"Printer");
    return printer.empty() || !ReadPrinter(PrinterHandle(PrinterHandle::Kind::Printer, printer, 0), &record) ||
           !(record.status & PRINTER_STATUS_PAUSED);
  };
  std::unique_lock guard(g_queueLock);
  for (;;) {
    auto& jobs = OwnJobs();
    jobs.erase(std::remove_if(jobs.begin(), jobs.end(), [&](DWORD id) { return !stillToGo(id); }), jobs.end());
    if (jobs.empty()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    g_queueChanged.wait_for(guard, std::chrono::milliseconds(100));
  }
}

bool WaitForEmptyQueue(const char16_t* printerName, DWORD timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::u16string name = printerName ? printerName : u"";
  std::unique_lock guard(g_queueLock);
  for (;;) {
    if (spool::JobIdsOf(name).empty()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // A job may also leave from another process: look again now and then.
    g_queueChanged.wait_for(guard, std::chrono::milliseconds(200));
  }
}

}  // namespace qvplat
