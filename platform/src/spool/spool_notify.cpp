// Printer change notifications: a watch on the printers' keys and on the
// jobs' keys in the machine's registry, so that a printer or job another
// process adds, changes or deletes is seen here.
#include <atomic>
#include <map>
#include <mutex>

#include "internal/spool.h"
#include "qvplat/text.h"
#include "registry/key_watch.h"
#include "win/sync.h"

namespace qvplat::spool {

namespace {

struct ChangeWatch {
  ~ChangeWatch() {
    if (event) CloseHandle(event);
  }
  uint64_t watch = 0;
  uint64_t jobWatch = 0;
  // The watch's own handle of the caller's object, closed with the last
  // holder (the watch thread may still be signalling it after the close).
  HANDLE event = nullptr;
  std::atomic<DWORD> flags{0};
};

struct ChangeWatches {
  std::mutex lock;
  std::map<HANDLE, std::shared_ptr<ChangeWatch>> all;
};

ChangeWatches& TheChangeWatches() {
  static auto* w = new ChangeWatches;  // outlives static destructors
  return *w;
}

// Each printer (a subkey of the printers' key, by its upper-cased name) with
// the last time it or anything below it was written.
std::map<std::u16string, int64_t> Printers(const std::vector<reg::KeyRow>& rows) {
  std::map<std::u16string, int64_t> printers;
  if (rows.empty()) return printers;
  std::map<reg::KeyId, std::u16string> topOf;  // parents come before their subkeys (ids only grow)
  for (size_t i = 1; i < rows.size(); ++i) {
    const reg::KeyRow& r = rows[i];
    std::u16string top;
    if (r.parent == rows[0].id) {
      top = ToUpper(r.name);
    } else {
      auto it = topOf.find(r.parent);
      if (it == topOf.end()) continue;
      top = it->second;
    }
    topOf[r.id] = top;
    int64_t& written = printers[top];
    written = std::max(written, r.written);
  }
  return printers;
}

// The changes between two readings, of every printer or of `only` (upper-cased).
DWORD Changes(const std::vector<reg::KeyRow>& before, const std::vector<reg::KeyRow>& after,
              const std::u16string& only) {
  auto was = Printers(before), is = Printers(after);
  DWORD flags = 0;
  for (auto& [name, written] : is) {
    if (!only.empty() && name != only) continue;
    auto it = was.find(name);
    if (it == was.end())
      flags |= PRINTER_CHANGE_ADD_PRINTER;
    else if (it->second != written)
      flags |= PRINTER_CHANGE_SET_PRINTER;
  }
  for (auto& [name, written] : was)
    if ((only.empty() || name == only) && !is.count(name)) flags |= PRINTER_CHANGE_DELETE_PRINTER;
  return flags;
}

// The printer (upper-cased) each job names, as last read; kept by the job
// watch of a printer's handle, so that a deleted job is still known by its
// printer.
using JobPrinters = std::map<std::u16string, std::u16string>;

std::u16string PrinterOfJob(const std::u16string& idText) {
  Key job = Key::Open(HKEY_LOCAL_MACHINE, Join(kJobsKey, idText));
  return job ? ToUpper(job.StringOr(u"Printer")) : std::u16string();
}

// The job changes between two readings of the jobs' keys, of every printer
// or of `only`. A job is added for a printer once it is seen naming it: the
// spooler writes its key before the values that say whose it is.
DWORD JobChanges(const std::vector<reg::KeyRow>& before, const std::vector<reg::KeyRow>& after,
                 const std::u16string& only, JobPrinters* printers) {
  auto was = Printers(before), is = Printers(after);  // the same shape: one key per job, by its id
  DWORD flags = 0;
  for (auto& [id, written] : is) {
    auto it = was.find(id);
    const bool added = it == was.end();
    if (!added && it->second == written) continue;
    if (only.empty()) {
      flags |= added ? PRINTER_CHANGE_ADD_JOB : PRINTER_CHANGE_SET_JOB;
      continue;
    }
    std::u16string& known = (*printers)[id];
    const std::u16string now = PrinterOfJob(id);
    if (now == only) flags |= known == only ? PRINTER_CHANGE_SET_JOB : PRINTER_CHANGE_ADD_JOB;
    else if (known == only) flags |= PRINTER_CHANGE_DELETE_JOB;  // moved to another printer
    known = now;
  }
  for (auto& [id, written] : was) {
    if (is.count(id)) continue;
    if (only.empty()) {
      flags |= PRINTER_CHANGE_DELETE_JOB;
    } else if (auto it = printers->find(id); it != printers->end()) {
      if (it->second == only) flags |= PRINTER_CHANGE_DELETE_JOB;
      printers->erase(it);
    }
  }
  return flags;
}

// Starts `watch`'s job watch on the jobs' key (made when there is none yet).
bool WatchJobs(const std::shared_ptr<ChangeWatch>& watch, DWORD filter, const std::u16string& only) {
  Key jobs = Key::Create(HKEY_LOCAL_MACHINE, kJobsKey);
  std::shared_ptr<qvplat::reg::Store> store;
  qvplat::reg::KeyId id = 0;
  if (!jobs || !qvplat::reg::KeyOf(jobs.get(), &store, &id)) return false;
  auto printers = std::make_shared<JobPrinters>();
  if (!only.empty())
    for (const std::u16string& job : jobs.SubkeyNames()) (*printers)[ToUpper(job)] = PrinterOfJob(job);
  std::weak_ptr<ChangeWatch> weak = watch;
  watch->jobWatch = qvplat::reg::WatchKey(
      store, id, true, [weak, filter, only, printers](const std::vector<qvplat::reg::KeyRow>& before,
                                                      const std::vector<qvplat::reg::KeyRow>& after) {
        auto w = weak.lock();
        if (!w) return false;
        const DWORD flags = JobChanges(before, after, only, printers.get()) & filter;
        if (flags) {
          w->flags.fetch_or(flags);
          SetEvent(w->event);
        }
        return true;
      });
  return watch->jobWatch != 0;
}

}  // namespace

}  // namespace qvplat::spool

using namespace qvplat::spool;

extern "C" {

HANDLE WINAPI FindFirstPrinterChangeNotification(HANDLE hPrinter, DWORD fdwFilter, DWORD, LPVOID) {
  auto printer = ResolvePrinter(hPrinter, true);
  if (!printer) return INVALID_HANDLE_VALUE;
  const DWORD filter = fdwFilter & (PRINTER_CHANGE_PRINTER | PRINTER_CHANGE_JOB);
  if (!filter) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  Key printers = Key::Create(printer->Root(), printer->kind == PrinterHandle::Kind::Connection
                                                  ? std::u16string_view(kConnectionsKey)
                                                  : std::u16string_view(kPrintersKey));
  std::shared_ptr<qvplat::reg::Store> store;
  qvplat::reg::KeyId id = 0;
  if (!printers || !qvplat::reg::KeyOf(printers.get(), &store, &id)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string only;
  if (printer->kind == PrinterHandle::Kind::Printer) only = qvplat::ToUpper(printer->Name());
  if (printer->kind == PrinterHandle::Kind::Connection) only = qvplat::ToUpper(ConnectionKeyName(printer->Name()));

  HANDLE handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!handle) return INVALID_HANDLE_VALUE;
  auto watch = std::make_shared<ChangeWatch>();
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &watch->event, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    CloseHandle(handle);
    return INVALID_HANDLE_VALUE;
  }
  std::weak_ptr<ChangeWatch> weak = watch;
  watch->watch = qvplat::reg::WatchKey(
      store, id, true, [weak, filter, only](const std::vector<qvplat::reg::KeyRow>& before,
                                            const std::vector<qvplat::reg::KeyRow>& after) {
        auto w = weak.lock();
        if (!w) return false;
        const DWORD flags = Changes(before, after, only) & filter;
        if (flags) {
          w->flags.fetch_or(flags);
          SetEvent(w->event);
        }
        return true;
      });
  if (!watch->watch) {
    CloseHandle(handle);
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return INVALID_HANDLE_VALUE;
  }
  // Jobs name their printer by its name, a connection's by its full name.
  const std::u16string jobsOf =
      printer->kind == PrinterHandle::Kind::Server ? std::u16string() : qvplat::ToUpper(printer->Name());
  if ((filter & PRINTER_CHANGE_JOB) && !WatchJobs(watch, filter & PRINTER_CHANGE_JOB, jobsOf)) {
    qvplat::reg::EndWatch(watch->watch);
    CloseHandle(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return INVALID_HANDLE_VALUE;
  }
  auto& all = TheChangeWatches();
  std::lock_guard guard(all.lock);
  all.all[handle] = std::move(watch);
  return handle;
}

BOOL WINAPI FindNextPrinterChangeNotification(HANDLE hChange, PDWORD pdwChange, LPVOID, LPVOID* ppPrinterNotifyInfo) {
  std::shared_ptr<ChangeWatch> watch;
  {
    auto& all = TheChangeWatches();
    std::lock_guard guard(all.lock);
    auto it = all.all.find(hChange);
    if (it != all.all.end()) watch = it->second;
  }
  if (!watch) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Reset first: a change that comes meanwhile sets the object again.
  ResetEvent(watch->event);
  const DWORD flags = watch->flags.exchange(0);
  if (pdwChange) *pdwChange = flags;
  if (ppPrinterNotifyInfo) *ppPrinterNotifyInfo = nullptr;
  return TRUE;
}

BOOL WINAPI FindClosePrinterChangeNotification(HANDLE hChange) {
  std::shared_ptr<ChangeWatch> watch;
  {
    auto& all = TheChangeWatches();
    std::lock_guard guard(all.lock);
    auto it = all.all.find(hChange);
    if (it != all.all.end()) {
      watch = std::move(it->second);
      all.all.erase(it);
    }
  }
  if (!watch) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  qvplat::reg::EndWatch(watch->watch);
  if (watch->jobWatch) qvplat::reg::EndWatch(watch->jobWatch);
  CloseHandle(hChange);
  return TRUE;
}

BOOL WINAPI FreePrinterNotifyInfo(LPVOID) { return TRUE; }  // none is ever given

}  // extern "C"
