// Threads, thread-local storage and sleeping.
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "internal/sync_objects.h"
#include "internal/threads.h"
#include "internal/wait.h"
#include "qvplat/accounts.h"
#include "win/modules.h"
#include "win/process.h"
#include "win/sync.h"

namespace {

using qvplat::LocalDomain;
using qvplat::WaitDomain;

// A thread made by CreateThread; its state is guarded by the local domain.
class ThreadObject : public qvplat::Waitable {
 public:
  WaitDomain& Domain() override { return LocalDomain(); }
  bool Ready(uint32_t) override { return finished; }
  bool Take(uint32_t) override { return false; }

  uint32_t tid = 0;  // set by the thread before CreateThread returns
  DWORD suspendCount = 0;
  bool finished = false;
  DWORD exitCode = STILL_ACTIVE;
  std::atomic<int> priority{THREAD_PRIORITY_NORMAL};
};

struct StartInfo {
  std::shared_ptr<ThreadObject> self;
  std::function<DWORD()> body;
};

thread_local std::shared_ptr<ThreadObject> t_self;  // null for threads made otherwise
thread_local DWORD t_exitCode = 0;
thread_local HMODULE t_releaseOnExit = nullptr;  // FreeLibraryAndExitThread's module
thread_local int t_priority = THREAD_PRIORITY_NORMAL;  // of threads made otherwise

bool IsCurrentThreadPseudo(HANDLE h) { return h == GetCurrentThread(); }

// Sleeps on the local domain until `done` holds; lock held on entry and exit.
template <class F>
void AwaitLocal(F&& done) {
  WaitDomain& domain = LocalDomain();
  while (!done()) {
    uint32_t seen = domain.Epoch();
    domain.Unlock();
    domain.Sleep(seen, std::nullopt);
    domain.Lock();
  }
}

void* ThreadMain(void* arg) {
  std::unique_ptr<StartInfo> info(static_cast<StartInfo*>(arg));
  std::shared_ptr<ThreadObject> self = info->self;
  t_self = self;
  WaitDomain& domain = LocalDomain();
  domain.Lock();
  self->tid = qvplat::CurrentTid();
  domain.Notify();
  AwaitLocal([&] { return self->suspendCount == 0; });
  domain.Unlock();

  // Runs when the body returns and when ExitThread unwinds the thread: the
  // thread's mutexes are abandoned before its handle becomes signalled.
  struct Finish {
    std::shared_ptr<ThreadObject> self;
    ~Finish() {
      // The stack has unwound out of the module's code: it may go now.
      if (HMODULE m = std::exchange(t_releaseOnExit, nullptr)) FreeLibrary(m);
      qvplat::AbandonMutexesOfThisThread();
      WaitDomain& domain = LocalDomain();
      domain.Lock();
      self->exitCode = t_exitCode;
      self->finished = true;
      domain.Notify();
      domain.Unlock();
      t_self.reset();
    }
  } finish{self};
  t_exitCode = info->body();
  return nullptr;
}

HANDLE StartThread(SIZE_T stackSize, std::function<DWORD()> body, DWORD flags, DWORD* threadId) {
  auto self = std::make_shared<ThreadObject>();
  if (flags & CREATE_SUSPENDED) self->suspendCount = 1;
  auto* info = new StartInfo{self, std::move(body)};

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stackSize > 0) {
    // Windows rounds a small request up as well; keep room for the host's needs.
    constexpr SIZE_T kMinimum = 256 * 1024;
    SIZE_T page = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
    SIZE_T size = (std::max(stackSize, kMinimum) + page - 1) / page * page;
    pthread_attr_setstacksize(&attr, size);
  }
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, ThreadMain, info);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete info;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  WaitDomain& domain = LocalDomain();
  domain.Lock();
  AwaitLocal([&] { return self->tid != 0; });
  uint32_t tid = self->tid;
  domain.Unlock();
  if (threadId) *threadId = tid;
  return qvplat::RegisterHandle(self);
}

std::shared_ptr<ThreadObject> ResolveThread(HANDLE h) { return qvplat::ResolveHandleAs<ThreadObject>(h); }

// A thread made otherwise (the process's first, a library's) gets its
// object when a real handle of it is first asked for; it is signalled as
// the thread ends.
struct AdoptedThread {
  std::shared_ptr<ThreadObject> self;
  ~AdoptedThread() {
    if (!self) return;
    WaitDomain& domain = LocalDomain();
    domain.Lock();
    self->exitCode = 0;
    self->finished = true;
    domain.Notify();
    domain.Unlock();
  }
};
thread_local AdoptedThread t_adopted;

bool ValidPriority(int priority) {
  switch (priority) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
      return true;
    default:
      return false;
  }
}

// ---- Thread-local storage ---------------------------------------------------------
// A slot's generation moves on every TlsAlloc and TlsFree, so values stored
// under an earlier allocation of the index read as null.
constexpr DWORD kTlsSlots = 1088;  // what Windows offers a process

struct TlsIndexTable {
  std::mutex lock;
  std::atomic<bool> used[kTlsSlots]{};
  std::atomic<uint32_t> generation[kTlsSlots]{};
};
TlsIndexTable& TlsTable() {
  static TlsIndexTable* table = new TlsIndexTable;  // outlives static destructors
  return *table;
}

struct TlsValue {
  uint32_t generation = 0;
  void* value = nullptr;
};
thread_local std::vector<TlsValue> t_tls;

bool ValidTlsIndex(DWORD index) {
  if (index < kTlsSlots && TlsTable().used[index].load()) return true;
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

}  // namespace

namespace qvplat {

std::shared_ptr<KernelObject> CurrentThreadObject() {
  if (t_self) return t_self;
  if (!t_adopted.self) {
    auto self = std::make_shared<ThreadObject>();
    self->tid = qvplat::CurrentTid();
    t_adopted.self = self;
  }
  return t_adopted.self;
}

}  // namespace qvplat

extern "C" {

// ---- Threads ---------------------------------------------------------------------

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                           LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId) {
  if (!lpStartAddress) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The new thread acts as the account its maker acts as.
  return StartThread(
      dwStackSize,
      [lpStartAddress, lpParameter, account = qvplat::ThreadAccount()] {
        if (account.empty()) return lpStartAddress(lpParameter);
        qvplat::RunAs as(account);
        return lpStartAddress(lpParameter);
      },
      dwCreationFlags, lpThreadId);
}

void WINAPI ExitThread(DWORD dwExitCode) {
  t_exitCode = dwExitCode;
  pthread_exit(nullptr);
}

void WINAPI FreeLibraryAndExitThread(HMODULE module, DWORD exitCode) {
  if (t_self) {
    t_releaseOnExit = module;
  } else {
    FreeLibrary(module);  // a thread made otherwise: nothing runs after its unwinding
  }
  ExitThread(exitCode);
}

DWORD WINAPI ResumeThread(HANDLE hThread) {
  if (IsCurrentThreadPseudo(hThread)) return 0;  // a running thread is not suspended
  auto thread = ResolveThread(hThread);
  if (!thread) return static_cast<DWORD>(-1);
  WaitDomain& domain = LocalDomain();
  domain.Lock();
  DWORD previous = thread->suspendCount;
  if (previous > 0 && --thread->suspendCount == 0) domain.Notify();
  domain.Unlock();
  return previous;
}

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  if (!lpExitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (IsCurrentThreadPseudo(hThread)) {
    *lpExitCode = STILL_ACTIVE;
    return TRUE;
  }
  auto thread = ResolveThread(hThread);
  if (!thread) return FALSE;
  WaitDomain& domain = LocalDomain();
  domain.Lock();
  *lpExitCode = thread->finished ? thread->exitCode : STILL_ACTIVE;
  domain.Unlock();
  return TRUE;
}

DWORD WINAPI GetThreadId(HANDLE Thread) {
  if (IsCurrentThreadPseudo(Thread)) return GetCurrentThreadId();
  auto thread = ResolveThread(Thread);
  return thread ? thread->tid : 0;  // written before the handle existed
}

BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority) {
  if (!ValidPriority(nPriority)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (IsCurrentThreadPseudo(hThread)) {
    if (t_self)
      t_self->priority.store(nPriority);
    else
      t_priority = nPriority;
    return TRUE;
  }
  auto thread = ResolveThread(hThread);
  if (!thread) return FALSE;
  thread->priority.store(nPriority);
  return TRUE;
}

int WINAPI GetThreadPriority(HANDLE hThread) {
  if (IsCurrentThreadPseudo(hThread)) return t_self ? t_self->priority.load() : t_priority;
  auto thread = ResolveThread(hThread);
  return thread ? thread->priority.load() : THREAD_PRIORITY_ERROR_RETURN;
}

uintptr_t __cdecl _beginthreadex(void*, unsigned stack_size, unsigned(__stdcall* start_address)(void*), void* arglist,
                                 unsigned initflag, unsigned* thrdaddr) {
  if (!start_address) {
    errno = EINVAL;
    return 0;
  }
  DWORD tid = 0;
  HANDLE h = StartThread(
      stack_size,
      [start_address, arglist, account = qvplat::ThreadAccount()] {
        if (account.empty()) return static_cast<DWORD>(start_address(arglist));
        qvplat::RunAs as(account);
        return static_cast<DWORD>(start_address(arglist));
      },
      initflag, &tid);
  if (!h) {
    errno = EAGAIN;
    return 0;
  }
  if (thrdaddr) *thrdaddr = tid;
  return reinterpret_cast<uintptr_t>(h);
}

void __cdecl _endthreadex(unsigned retval) { ExitThread(retval); }

// ---- Thread-local storage -------------------------------------------------------------

DWORD WINAPI TlsAlloc() {
  auto& table = TlsTable();
  std::lock_guard guard(table.lock);
  for (DWORD i = 0; i < kTlsSlots; ++i) {
    if (table.used[i].load()) continue;
    table.generation[i].fetch_add(1);
    table.used[i].store(true);
    return i;
  }
  SetLastError(ERROR_NO_MORE_ITEMS);
  return TLS_OUT_OF_INDEXES;
}

BOOL WINAPI TlsFree(DWORD dwTlsIndex) {
  auto& table = TlsTable();
  std::lock_guard guard(table.lock);
  if (!ValidTlsIndex(dwTlsIndex)) return FALSE;
  table.used[dwTlsIndex].store(false);
  table.generation[dwTlsIndex].fetch_add(1);
  return TRUE;
}

LPVOID WINAPI TlsGetValue(DWORD dwTlsIndex) {
  if (!ValidTlsIndex(dwTlsIndex)) return nullptr;
  SetLastError(ERROR_SUCCESS);  // tells a stored null from a failure
  if (dwTlsIndex >= t_tls.size()) return nullptr;
  const TlsValue& v = t_tls[dwTlsIndex];
  return v.generation == TlsTable().generation[dwTlsIndex].load() ? v.value : nullptr;
}

BOOL WINAPI TlsSetValue(DWORD dwTlsIndex, LPVOID lpTlsValue) {
  if (!ValidTlsIndex(dwTlsIndex)) return FALSE;
  if (dwTlsIndex >= t_tls.size()) t_tls.resize(dwTlsIndex + 1);
  t_tls[dwTlsIndex] = TlsValue{TlsTable().generation[dwTlsIndex].load(), lpTlsValue};
  return TRUE;
}

// ---- Sleeping -----------------------------------------------------------------------

void WINAPI Sleep(DWORD dwMilliseconds) {
  if (dwMilliseconds == 0) {
    sched_yield();
    return;
  }
  if (dwMilliseconds == INFINITE) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(dwMilliseconds));
}

DWORD WINAPI SleepEx(DWORD dwMilliseconds, BOOL) {
  Sleep(dwMilliseconds);
  return 0;
}

BOOL WINAPI SwitchToThread() {
  sched_yield();
  return TRUE;
}

}  // extern "C"
