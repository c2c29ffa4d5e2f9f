// Print jobs. Each job is a key below the spooler's jobs key, named by its id
// (unique on the machine) and naming its printer, so that every process sees
// the same queue. Ids are claimed by creating their key, which only one
// process can do.
#include <algorithm>
#include <filesystem>
#include <string>

#include "internal/spool.h"
#include "internal/wait.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/time.h"

using namespace qvplat;
using namespace qvplat::spool;

namespace {

std::u16string IdText(DWORD id) {
  std::string s = std::to_string(id);
  return std::u16string(s.begin(), s.end());
}

std::optional<DWORD> ParseId(std::u16string_view s) {
  if (s.empty() || s.size() > 10) return std::nullopt;
  uint64_t v = 0;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return std::nullopt;
    v = v * 10 + (c - u'0');
  }
  if (v == 0 || v > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<DWORD>(v);
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace

namespace qvplat::spool {

std::vector<DWORD> JobIdsOf(std::u16string_view printerName) {
  std::vector<DWORD> ids;
  Key jobs = Key::Open(HKEY_LOCAL_MACHINE, kJobsKey);
  for (auto& sub : jobs.SubkeyNames()) {
    auto id = ParseId(sub);
    if (!id) continue;
    Key job = Key::Open(jobs.get(), sub);
    if (EqualNoCase(job.StringOr(u"Printer"), printerName)) ids.push_back(*id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

void DeleteJobsOf(std::u16string_view printerName) {
  // A deleted printer's jobs go whole: their spool files with their records
  // (a job kept complete for its monitor's last report has its file still).
  for (DWORD id : JobIdsOf(printerName)) RemoveJobRecord(id);
}

void RenameJobsOf(std::u16string_view oldName, std::u16string_view newName) {
  for (DWORD id : JobIdsOf(oldName)) {
    Key job = Key::Open(HKEY_LOCAL_MACHINE, Join(kJobsKey, IdText(id)), KEY_ALL_ACCESS);
    if (job) job.SetString(u"Printer", newName);
  }
}

}  // namespace qvplat::spool

namespace qvplat::spool {

std::u16string JobKeyPath(DWORD jobId) { return Join(kJobsKey, IdText(jobId)); }

void RemoveJobRecord(DWORD jobId) {
  std::u16string spool;
  if (Key job = Key::Open(HKEY_LOCAL_MACHINE, JobKeyPath(jobId))) spool = job.StringOr(u"SpoolFile");
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, JobKeyPath(jobId).c_str());
  if (spool.empty()) return;
  bool ok = false;
  const std::string host = ToHostPath(spool, &ok);
  std::error_code ec;
  if (ok) std::filesystem::remove(host, ec);
}

bool ReadJob(DWORD jobId, std::u16string_view printerName, JobRecord* r) {
  Key job = jobId ? Key::Open(HKEY_LOCAL_MACHINE, JobKeyPath(jobId)) : Key();
  if (!job || !EqualNoCase(job.StringOr(u"Printer"), printerName)) return false;
  *r = JobRecord{};
  r->id = jobId;
  r->printer = std::u16string(printerName);
  auto ids = JobIdsOf(printerName);
  r->position = static_cast<DWORD>(std::find(ids.begin(), ids.end(), jobId) - ids.begin()) + 1;
  if (auto bytes = job.Binary(u"Submitted"); bytes && bytes->size() == sizeof(r->submitted))
    std::memcpy(&r->submitted, bytes->data(), sizeof(r->submitted));
  r->machine = job.StringOr(u"Machine");
  r->user = job.StringOr(u"User");
  r->document = job.StringOr(u"Document");
  r->datatype = job.StringOr(u"Datatype", u"RAW");
  r->statusText = job.StringOr(u"StatusText");
  r->status = job.DwordOr(u"Status", 0);
  r->priority = job.DwordOr(u"Priority", DEF_PRIORITY);
  r->totalPages = job.DwordOr(u"TotalPages", 0);
  r->pagesPrinted = job.DwordOr(u"PagesPrinted", 0);
  return true;
}

void FillJobInfo1(Packer& p, size_t index, const JobRecord& r) {
  auto* info = p.Slot<JOB_INFO_1W>(index);
  info->JobId = r.id;
  info->pPrinterName = p.String(r.printer);
  info->pMachineName = p.String(r.machine);
  info->pUserName = p.String(r.user);
  info->pDocument = p.String(r.document);
  info->pDatatype = p.String(r.datatype);
  info->pStatus = p.OptString(r.statusText);
  info->Status = r.status;
  info->Priority = r.priority;
  info->Position = r.position;
  info->TotalPages = r.totalPages;
  info->PagesPrinted = r.pagesPrinted;
  info->Submitted = r.submitted;
}

}  // namespace qvplat::spool

extern "C" BOOL WINAPI GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf,
                               LPDWORD pcbNeeded) {
  auto printer = ResolvePrinter(hPrinter);
  if (!printer) return FALSE;
  if (!CheckBufferArgs(pJob, cbBuf, pcbNeeded)) return FALSE;
  if (Level != 1) return Fail(ERROR_INVALID_LEVEL);
  JobRecord record;
  if (!ReadJob(JobId, printer->Name(), &record)) return Fail(ERROR_INVALID_PARAMETER);
  return PackRecords(sizeof(JOB_INFO_1W), pJob, cbBuf, pcbNeeded,
                     [&](Packer& p) { FillJobInfo1(p, 0, record); });
}

namespace qvplat {

DWORD SubmitJob(HANDLE hPrinter, const char16_t* document, const char16_t* datatype) {
  auto printer = spool::ResolvePrinter(hPrinter);
  if (!printer) return 0;
  Key jobs = Key::Create(HKEY_LOCAL_MACHINE, kJobsKey);
  if (!jobs) {
    SetLastError(ERROR_CANTWRITE);
    return 0;
  }
  DWORD id = std::max<DWORD>(jobs.DwordOr(u"NextJobId", 1), 1);
  Key job;
  for (int tries = 0; tries < 100000 && !job; ++tries, id = id == 0xFFFFFFFFu ? 1 : id + 1) {
    bool created = false;
    Key candidate = Key::Create(jobs.get(), IdText(id), &created);
    if (!candidate) break;
    if (created) {
      job = std::move(candidate);
      break;
    }
  }
  if (!job) {
    SetLastError(ERROR_CANTWRITE);
    return 0;
  }
  jobs.SetDword(u"NextJobId", id == 0xFFFFFFFFu ? 1 : id + 1);
  SYSTEMTIME now;
  GetSystemTime(&now);
  job.SetString(u"Printer", printer->Name());
  job.SetString(u"Document", document ? document : u"");
  job.SetString(u"Datatype", datatype && *datatype ? datatype : u"RAW");
  job.SetString(u"User", CurrentUserName());
  job.SetString(u"Machine", u"\\\\" + NetBiosComputerName());
  job.SetDword(u"Status", JOB_STATUS_SPOOLING);
  // Who spools it: a job whose spooling process is gone was never finished
  // (the process was killed) and is swept with its spool file.
  const ThreadIdentity self = CurrentThreadIdentity();
  job.SetDword(u"SpoolingProcess", self.pid);
  job.SetBinary(u"SpoolingProcessStart", &self.processStart, sizeof self.processStart);
  job.SetDword(u"Priority", DEF_PRIORITY);
  job.SetBinary(u"Submitted", &now, sizeof(now));
  return id;
}

bool RemoveJob(HANDLE hPrinter, DWORD jobId) {
  auto printer = spool::ResolvePrinter(hPrinter);
  if (!printer) return false;
  Key job = jobId ? Key::Open(HKEY_LOCAL_MACHINE, Join(kJobsKey, IdText(jobId))) : Key();
  if (!job || !EqualNoCase(job.StringOr(u"Printer"), printer->Name())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  job = Key();
  return RegDeleteTreeW(HKEY_LOCAL_MACHINE, Join(kJobsKey, IdText(jobId)).c_str()) == ERROR_SUCCESS;
}

}  // namespace qvplat
