// Toolhelp snapshots, the process status calls and job objects.
#include <sys/types.h>
#include <signal.h>

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "internal/kobject.h"
#include "internal/processes.h"
#include "internal/wait.h"
#include "qvplat/text.h"
#include "win/processes.h"
#include "win/psapi.h"
#include "win/tlhelp32.h"

namespace qvplat {
namespace {

class Snapshot : public KernelObject {
 public:
  std::vector<ProcessRecord> processes;
  size_t next = 0;
};

std::u16string FileNameOf(const std::u16string& path) {
  size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// The one module value of a process's program.
HMODULE ProgramModule(const ProcessRecord& r) {
  if (r.pid == static_cast<uint32_t>(getpid())) return GetModuleHandleW(nullptr);
  return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x400000));
}

constexpr DWORD kReadRights = PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ |
                              GENERIC_ALL | GENERIC_READ;

template <class Entry>
BOOL NextEntry(HANDLE h, Entry* entry, bool first) {
  auto snap = ResolveHandleAs<Snapshot>(h);
  if (!snap) return FALSE;
  if (!entry || entry->dwSize != sizeof(Entry)) {
    SetLastError(ERROR_BAD_LENGTH);
    return FALSE;
  }
  if (first) snap->next = 0;
  if (snap->next >= snap->processes.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  const ProcessRecord& r = snap->processes[snap->next++];
  std::memset(reinterpret_cast<BYTE*>(entry) + sizeof(DWORD), 0, sizeof(Entry) - sizeof(DWORD));
  entry->cntUsage = 0;
  entry->th32ProcessID = r.pid;
  entry->cntThreads = 1;
  entry->th32ParentProcessID = r.parent;
  entry->pcPriClassBase = 8;
  std::u16string name = FileNameOf(r.image);
  if constexpr (sizeof(entry->szExeFile[0]) == 2) {
    size_t n = std::min<size_t>(name.size(), MAX_PATH - 1);
    std::memcpy(entry->szExeFile, name.data(), n * 2);
  } else {
    std::string ansi = ToAnsi(name);
    size_t n = std::min<size_t>(ansi.size(), MAX_PATH - 1);
    std::memcpy(entry->szExeFile, ansi.data(), n);
  }
  return TRUE;
}

DWORD CopyOut(const std::u16string& text, LPWSTR buffer, DWORD size) {
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  size_t n = std::min<size_t>(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n * 2);
  buffer[n] = 0;
  if (n < text.size()) SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return static_cast<DWORD>(n);
}

std::optional<ProcessRecord> ModuleOwner(HANDLE process, HMODULE module) {
  auto r = ProcessOfHandle(process, kReadRights);
  if (!r) return std::nullopt;
  if (module && module != ProgramModule(*r)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return std::nullopt;
  }
  return r;
}

// ---- Job objects ----------------------------------------------------------------------

struct JobState {
  std::mutex lock;
  std::u16string name;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  std::set<uint32_t> processes;
  int handles = 0;
};

class JobObject : public KernelObject {
 public:
  explicit JobObject(std::shared_ptr<JobState> s) : state(std::move(s)) {
    std::lock_guard guard(state->lock);
    ++state->handles;
  }
  void OnHandleClosed() override {
    std::set<uint32_t> doomed;
    {
      std::lock_guard guard(state->lock);
      if (--state->handles > 0) return;
      if (state->limits.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE) doomed = state->processes;
    }
    for (uint32_t pid : doomed) {
      if (auto r = ReadProcessRecord(pid); r && ProcessAlive(r->pid, r->start)) kill(static_cast<pid_t>(pid), SIGKILL);
    }
  }
  std::shared_ptr<JobState> state;
};

std::mutex g_jobsLock;
std::map<std::u16string, std::weak_ptr<JobState>>& NamedJobs() {
  static auto* jobs = new std::map<std::u16string, std::weak_ptr<JobState>>;  // outlives static destructors
  return *jobs;
}

}  // namespace
}  // namespace qvplat

using namespace qvplat;

extern "C" {

HANDLE WINAPI CreateToolhelp32Snapshot(DWORD dwFlags, DWORD) {
  if ((dwFlags & TH32CS_SNAPPROCESS) == 0 || (dwFlags & ~TH32CS_SNAPPROCESS & 0xFu)) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return INVALID_HANDLE_VALUE;
  }
  auto snap = std::make_shared<Snapshot>();
  snap->processes = RunningProcesses();
  return RegisterHandle(snap);
}

BOOL WINAPI Process32FirstW(HANDLE h, LPPROCESSENTRY32W e) { return NextEntry(h, e, true); }
BOOL WINAPI Process32NextW(HANDLE h, LPPROCESSENTRY32W e) { return NextEntry(h, e, false); }
BOOL WINAPI Process32First(HANDLE h, LPPROCESSENTRY32 e) { return NextEntry(h, e, true); }
BOOL WINAPI Process32Next(HANDLE h, LPPROCESSENTRY32 e) { return NextEntry(h, e, false); }

BOOL WINAPI EnumProcesses(DWORD* lpidProcess, DWORD cb, LPDWORD lpcbNeeded) {
  if (!lpcbNeeded || (!lpidProcess && cb)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto all = RunningProcesses();
  size_t n = std::min<size_t>(all.size(), cb / sizeof(DWORD));
  for (size_t i = 0; i < n; ++i) lpidProcess[i] = all[i].pid;
  *lpcbNeeded = static_cast<DWORD>(n * sizeof(DWORD));
  return TRUE;
}

BOOL WINAPI EnumProcessModules(HANDLE hProcess, HMODULE* lphModule, DWORD cb, LPDWORD lpcbNeeded) {
  if (!lpcbNeeded || (!lphModule && cb)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto r = ProcessOfHandle(hProcess, kReadRights);
  if (!r) return FALSE;
  *lpcbNeeded = sizeof(HMODULE);
  if (cb >= sizeof(HMODULE)) lphModule[0] = ProgramModule(*r);
  return TRUE;
}

DWORD WINAPI GetModuleFileNameExW(HANDLE hProcess, HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  auto r = ModuleOwner(hProcess, hModule);
  return r ? CopyOut(r->image, lpFilename, nSize) : 0;
}

DWORD WINAPI GetModuleBaseNameW(HANDLE hProcess, HMODULE hModule, LPWSTR lpBaseName, DWORD nSize) {
  auto r = ModuleOwner(hProcess, hModule);
  return r ? CopyOut(FileNameOf(r->image), lpBaseName, nSize) : 0;
}

BOOL WINAPI QueryFullProcessImageNameW(HANDLE hProcess, DWORD dwFlags, LPWSTR lpExeName, PDWORD lpdwSize) {
  if (dwFlags != 0 || !lpdwSize) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto r = ProcessOfHandle(hProcess, kReadRights);
  if (!r) return FALSE;
  if (!lpExeName || *lpdwSize <= r->image.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(lpExeName, r->image.c_str(), (r->image.size() + 1) * 2);
  *lpdwSize = static_cast<DWORD>(r->image.size());
  return TRUE;
}

HANDLE WINAPI CreateJobObjectW(LPSECURITY_ATTRIBUTES, LPCWSTR lpName) {
  std::lock_guard guard(g_jobsLock);
  if (lpName && *lpName) {
    if (auto existing = NamedJobs()[lpName].lock()) {
      HANDLE h = RegisterHandle(std::make_shared<JobObject>(existing));
      SetLastError(ERROR_ALREADY_EXISTS);
      return h;
    }
  }
  auto state = std::make_shared<JobState>();
  if (lpName && *lpName) {
    state->name = lpName;
    NamedJobs()[lpName] = state;
  }
  SetLastError(ERROR_SUCCESS);
  return RegisterHandle(std::make_shared<JobObject>(state));
}

HANDLE WINAPI OpenJobObjectW(DWORD, BOOL, LPCWSTR lpName) {
  if (!lpName || !*lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard guard(g_jobsLock);
  auto it = NamedJobs().find(lpName);
  std::shared_ptr<JobState> state = it == NamedJobs().end() ? nullptr : it->second.lock();
  if (!state) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return RegisterHandle(std::make_shared<JobObject>(state));
}

HANDLE WINAPI OpenJobObjectA(DWORD access, BOOL inherit, LPCSTR lpName) {
  std::u16string name = lpName ? FromAnsi(lpName) : u"";
  return OpenJobObjectW(access, inherit, lpName ? name.c_str() : nullptr);
}

BOOL WINAPI QueryInformationJobObject(HANDLE hJob, JOBOBJECTINFOCLASS cls, LPVOID info, DWORD size, LPDWORD returned) {
  auto job = ResolveHandleAs<JobObject>(hJob);
  if (!job) return FALSE;
  DWORD need = cls == JobObjectBasicLimitInformation      ? sizeof(JOBOBJECT_BASIC_LIMIT_INFORMATION)
               : cls == JobObjectExtendedLimitInformation ? sizeof(JOBOBJECT_EXTENDED_LIMIT_INFORMATION)
                                                          : 0;
  if (!need) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!info || size != need) {
    SetLastError(ERROR_BAD_LENGTH);
    return FALSE;
  }
  std::lock_guard guard(job->state->lock);
  std::memcpy(info, &job->state->limits, need);
  if (returned) *returned = need;
  return TRUE;
}

BOOL WINAPI SetInformationJobObject(HANDLE hJob, JOBOBJECTINFOCLASS cls, LPVOID info, DWORD size) {
  auto job = ResolveHandleAs<JobObject>(hJob);
  if (!job) return FALSE;
  DWORD need = cls == JobObjectBasicLimitInformation      ? sizeof(JOBOBJECT_BASIC_LIMIT_INFORMATION)
               : cls == JobObjectExtendedLimitInformation ? sizeof(JOBOBJECT_EXTENDED_LIMIT_INFORMATION)
                                                          : 0;
  if (!need) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!info || size != need) {
    SetLastError(ERROR_BAD_LENGTH);
    return FALSE;
  }
  std::lock_guard guard(job->state->lock);
  std::memcpy(&job->state->limits, info, need);
  return TRUE;
}

BOOL WINAPI AssignProcessToJobObject(HANDLE hJob, HANDLE hProcess) {
  auto job = ResolveHandleAs<JobObject>(hJob);
  if (!job) return FALSE;
  auto r = ProcessOfHandle(hProcess, PROCESS_SET_QUOTA | PROCESS_TERMINATE | GENERIC_ALL);
  if (!r) return FALSE;
  std::lock_guard guard(job->state->lock);
  job->state->processes.insert(r->pid);
  return TRUE;
}

BOOL WINAPI IsProcessInJob(HANDLE ProcessHandle, HANDLE JobHandle, PBOOL Result) {
  if (!Result) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto r = ProcessOfHandle(ProcessHandle, 0);
  if (!r) return FALSE;
  if (!JobHandle) {
    // Any job of this process that holds it.
    std::lock_guard guard(g_jobsLock);
    *Result = FALSE;
    for (auto& [name, weak] : NamedJobs())
      if (auto s = weak.lock()) {
        std::lock_guard g(s->lock);
        if (s->processes.count(r->pid)) *Result = TRUE;
      }
    return TRUE;
  }
  auto job = ResolveHandleAs<JobObject>(JobHandle);
  if (!job) return FALSE;
  std::lock_guard guard(job->state->lock);
  *Result = job->state->processes.count(r->pid) ? TRUE : FALSE;
  return TRUE;
}

BOOL WINAPI TerminateJobObject(HANDLE hJob, UINT uExitCode) {
  auto job = ResolveHandleAs<JobObject>(hJob);
  if (!job) return FALSE;
  std::set<uint32_t> pids;
  {
    std::lock_guard guard(job->state->lock);
    pids = job->state->processes;
  }
  for (uint32_t pid : pids) {
    HANDLE p = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
    if (!p) continue;
    TerminateProcess(p, uExitCode);
    CloseHandle(p);
  }
  return TRUE;
}

}  // extern "C"
