#include <atomic>
#include <mutex>
#include <unordered_map>

#include <sys/syscall.h>
#include <unistd.h>

#include "internal/kobject.h"
#include "internal/threads.h"

namespace {

thread_local DWORD t_lastError = 0;

struct HandleTable {
  std::mutex lock;
  std::unordered_map<uintptr_t, std::shared_ptr<qvplat::KernelObject>> entries;
  uintptr_t next = 0x100;
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable;  // outlives static destructors
  return *table;
}

constexpr uintptr_t kProcessPseudo = static_cast<uintptr_t>(-1);
constexpr uintptr_t kThreadPseudo = static_cast<uintptr_t>(-2);

}  // namespace

namespace qvplat {

HANDLE RegisterHandle(std::shared_ptr<KernelObject> object) {
  auto& table = Table();
  std::lock_guard guard(table.lock);
  uintptr_t value = table.next;
  table.next += 4;
  table.entries.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> ResolveHandle(HANDLE handle) {
  auto& table = Table();
  std::lock_guard guard(table.lock);
  auto it = table.entries.find(reinterpret_cast<uintptr_t>(handle));
  if (it == table.entries.end()) return nullptr;
  return it->second;
}

bool UnregisterHandle(HANDLE handle) {
  std::shared_ptr<KernelObject> object;
  {
    auto& table = Table();
    std::lock_guard guard(table.lock);
    auto it = table.entries.find(reinterpret_cast<uintptr_t>(handle));
    if (it == table.entries.end()) return false;
    object = std::move(it->second);
    table.entries.erase(it);
  }
  object->OnHandleClosed();
  return true;  // the object itself goes when its last reference does
}

}  // namespace qvplat

extern "C" {

DWORD WINAPI GetLastError() { return t_lastError; }
void WINAPI SetLastError(DWORD code) { t_lastError = code; }

BOOL WINAPI CloseHandle(HANDLE handle) {
  if (!qvplat::UnregisterHandle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI DuplicateHandle(HANDLE, HANDLE source, HANDLE, LPHANDLE target, DWORD, BOOL, DWORD options) {
  if (!target) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The current thread's pseudo handle becomes a real handle of it.
  auto object = source == GetCurrentThread() ? qvplat::CurrentThreadObject() : qvplat::ResolveHandle(source);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *target = qvplat::RegisterHandle(object);
  if (options & DUPLICATE_CLOSE_SOURCE) qvplat::UnregisterHandle(source);
  return TRUE;
}

HANDLE WINAPI GetCurrentProcess() { return reinterpret_cast<HANDLE>(kProcessPseudo); }
HANDLE WINAPI GetCurrentThread() { return reinterpret_cast<HANDLE>(kThreadPseudo); }
DWORD WINAPI GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
DWORD WINAPI GetCurrentThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

}  // extern "C"
