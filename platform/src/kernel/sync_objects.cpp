// Events, mutexes and semaphores, unnamed (process-local) and named
// (machine-wide), and SignalObjectAndWait.
#include <algorithm>
#include <string>
#include <vector>

#include "registry/key_security.h"
#include "internal/sync_named.h"
#include "internal/sync_objects.h"
#include "qvplat/accounts.h"
#include "win/securitybase.h"
#include "win/sync.h"
#include "win/text.h"

namespace qvplat {

namespace {

// A mutex the calling thread owns. Owning it keeps its state reachable but
// not its handle: a named mutex goes (with its name) when its last handle
// closes, owned or not, so for a named one only the shared table is kept
// (the slot is checked by its owner under the lock, since it may have been
// freed); an unnamed one lives in the object, which is kept.
struct OwnedMutex {
  std::shared_ptr<void> keep;  // the table of a named mutex, or the object
  WaitDomain* domain;
  ObjectState* state;
};

// The mutexes the calling thread owns; abandoned when the thread ends.
struct OwnedMutexes {
  std::vector<OwnedMutex> items;
  ~OwnedMutexes() { AbandonMutexesOfThisThread(); }
};
thread_local OwnedMutexes t_owned;

bool OwnedByMe(const ObjectState& st) {
  ThreadIdentity me = CurrentThreadIdentity();
  return st.ownerPid == me.pid && st.ownerTid == me.tid;
}

void Forget(const void* identity) {
  auto& items = t_owned.items;
  auto it = std::find_if(items.begin(), items.end(), [&](auto& m) { return m.state == identity; });
  if (it == items.end()) return;
  std::shared_ptr<void> gone = std::move(it->keep);
  items.erase(it);
  // `gone` may be the last reference: it is dropped here, outside any lock.
}

}  // namespace

ObjectState MakeEventState(bool manualReset, bool initialState) {
  ObjectState st{};
  st.kind = ObjectKind::Event;
  st.manualReset = manualReset ? 1 : 0;
  st.count = initialState ? 1 : 0;
  return st;
}

ObjectState MakeMutexState() {
  ObjectState st{};
  st.kind = ObjectKind::Mutex;
  return st;
}

ObjectState MakeSemaphoreState(int32_t initial, int32_t maximum) {
  ObjectState st{};
  st.kind = ObjectKind::Semaphore;
  st.count = initial;
  st.maximum = maximum;
  return st;
}

void TakeMutexState(ObjectState& st) {
  ThreadIdentity me = CurrentThreadIdentity();
  st.ownerPid = me.pid;
  st.ownerTid = me.tid;
  st.ownerStart = me.processStart;
  st.recursion = 1;
}

void ClampEventCount(ObjectState& st) {
  if (st.kind == ObjectKind::Event && !st.manualReset && static_cast<uint32_t>(st.count) > st.sleepers + 1)
    st.count = static_cast<int32_t>(st.sleepers + 1);
}

void MarkAbandoned(ObjectState& st) {
  st.ownerPid = 0;
  st.ownerTid = 0;
  st.ownerStart = 0;
  st.recursion = 0;
  st.abandoned = 1;
}

bool AbandonIfOwnerGone(ObjectState& st) {
  // Threads of this process abandon their mutexes themselves as they end.
  if (st.ownerPid == 0 || st.ownerPid == CurrentThreadIdentity().pid) return false;
  if (ProcessAlive(st.ownerPid, st.ownerStart)) return false;
  MarkAbandoned(st);
  return true;
}

void AbandonMutexesOfThisThread() {
  std::vector<OwnedMutex> items = std::move(t_owned.items);
  t_owned.items.clear();
  for (auto& mutex : items) {
    mutex.domain->Lock();
    // A freed slot, or one reused by another object, is not ours any more.
    if (mutex.state->kind == ObjectKind::Mutex && OwnedByMe(*mutex.state)) {
      MarkAbandoned(*mutex.state);
      mutex.domain->Notify();
    }
    mutex.domain->Unlock();
  }
}

SyncObject::SyncObject(const ObjectState& initial) : local_(initial), state_(&local_), domain_(&LocalDomain()) {}

SyncObject::SyncObject(std::shared_ptr<NamedTable> table, int slot)
    : table_(std::move(table)), slot_(slot), state_(&table_->State(slot)), domain_(table_.get()) {}

SyncObject::~SyncObject() {
  if (table_) table_->Release(slot_);
}

void SyncObject::NoteOwned() {
  std::shared_ptr<void> keep = table_ ? std::shared_ptr<void>(table_) : std::shared_ptr<void>(shared_from_this());
  t_owned.items.push_back(OwnedMutex{std::move(keep), domain_, state_});
}

uint32_t SyncObject::Token() { return state_->kind == ObjectKind::Event ? state_->signalSeq : 0; }

void SyncObject::Sleepers(int delta) {
  ObjectState& st = *state_;
  if (st.kind != ObjectKind::Event || st.manualReset) return;
  st.sleepers += static_cast<uint32_t>(delta);
  if (table_) table_->NoteSleepers(slot_, delta);
  // Signals owed to sleepers that left without them fold into the one state.
  ClampEventCount(st);
}

bool SyncObject::Ready(uint32_t token) {
  ObjectState& st = *state_;
  switch (st.kind) {
    case ObjectKind::Event:
      return st.count > 0 || (st.manualReset && token != st.signalSeq);
    case ObjectKind::Semaphore:
      return st.count > 0;
    case ObjectKind::Mutex:
      if (st.ownerPid == 0 || OwnedByMe(st)) return true;
      if (AbandonIfOwnerGone(st)) {
        domain_->Notify();
        return true;
      }
      return false;
    case ObjectKind::None:
      break;
  }
  return false;
}

bool SyncObject::Take(uint32_t) {
  ObjectState& st = *state_;
  switch (st.kind) {
    case ObjectKind::Event:
      if (!st.manualReset) --st.count;
      return false;
    case ObjectKind::Semaphore:
      --st.count;
      return false;
    case ObjectKind::Mutex: {
      if (st.ownerPid != 0) {
        ++st.recursion;
        return false;
      }
      TakeMutexState(st);
      bool abandoned = st.abandoned != 0;
      st.abandoned = 0;
      NoteOwned();
      return abandoned;
    }
    case ObjectKind::None:
      break;
  }
  return false;
}

bool SyncObject::NeedsPolling() {
  const ObjectState& st = *state_;
  return st.kind == ObjectKind::Mutex && st.ownerPid != 0 && st.ownerPid != CurrentThreadIdentity().pid;
}

}  // namespace qvplat

namespace {

using qvplat::ObjectKind;
using qvplat::ObjectState;
using qvplat::SyncObject;

DWORD MapToObjectRights(DWORD access) {
  const auto& m = qvplat::reg::kSyncMapping;
  DWORD out = access & ~(GENERIC_ALL | GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE);
  if (access & GENERIC_ALL) out |= m.all;
  if (access & GENERIC_READ) out |= m.read;
  if (access & GENERIC_WRITE) out |= m.write;
  if (access & GENERIC_EXECUTE) out |= m.execute;
  return out;
}

// Every right of an object of the kind.
DWORD AllRights(ObjectKind kind) {
  return kind == ObjectKind::Mutex ? MUTEX_ALL_ACCESS : kind == ObjectKind::Event ? EVENT_ALL_ACCESS : SEMAPHORE_ALL_ACCESS;
}

// `access`: what an Open* asks for (Create* of an existing object asks for
// every right). A named object made with a descriptor keeps its access list,
// and every later opening is checked against the opening account.
HANDLE CreateOrOpen(LPCWSTR name, ObjectKind kind, bool open, const ObjectState& initial,
                    void (*onCreate)(ObjectState&), const SECURITY_ATTRIBUTES* sa = nullptr, DWORD access = 0) {
  qvplat::ObjectName parsed;
  if (!qvplat::ParseObjectName(name, &parsed)) return nullptr;
  auto security = qvplat::reg::TextOfAttributes(sa);
  if (!security.valid) {
    SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return nullptr;
  }
  if (open && access == 0) access = AllRights(kind);
  if (!open) access = AllRights(kind);
  if (parsed.name.empty()) {
    if (open) {
      SetLastError(name ? ERROR_INVALID_NAME : ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    auto object = std::make_shared<SyncObject>(initial);
    if (onCreate) {
      onCreate(object->state());  // nobody else can see it yet
      if (kind == ObjectKind::Mutex) object->NoteOwned();
    }
    HANDLE handle = qvplat::RegisterHandle(object);
    SetLastError(ERROR_SUCCESS);
    return handle;
  }
  auto table = qvplat::NamedTable::ForCurrentMachine();
  if (!table) return nullptr;
  auto found = table->Acquire(parsed, kind, !open, initial, onCreate, security.sddl.value_or(u""));
  if (found.slot < 0) {
    SetLastError(found.error);
    return nullptr;
  }
  DWORD granted = AllRights(kind);
  if (found.existed) {
    if (!found.security.empty() &&
        !qvplat::reg::AccessGrantedTo(found.security, access, qvplat::reg::kSyncMapping, qvplat::CurrentAccount())) {
      table->Release(found.slot);
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    if (!(access & MAXIMUM_ALLOWED)) granted = MapToObjectRights(access);
  }
  auto object = std::make_shared<SyncObject>(table, found.slot);
  object->set_access(granted);
  if (onCreate && !found.existed && kind == ObjectKind::Mutex) object->NoteOwned();
  HANDLE handle = qvplat::RegisterHandle(object);
  if (!open) SetLastError(found.existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

// An ANSI object name in the machine's code page. False (last error set)
// when it cannot be converted.
bool WideName(LPCSTR name, std::u16string* out) {
  out->clear();
  if (!name || !*name) return true;
  int n = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
  if (n <= 0) return false;
  out->resize(static_cast<size_t>(n));
  if (MultiByteToWideChar(CP_ACP, 0, name, -1, out->data(), n) <= 0) return false;
  out->resize(static_cast<size_t>(n - 1));
  return true;
}

// `need`: the right the handle must carry (ERROR_ACCESS_DENIED otherwise).
std::shared_ptr<SyncObject> Resolve(HANDLE handle, ObjectKind kind, DWORD need = 0) {
  auto object = qvplat::ResolveHandleAs<SyncObject>(handle);
  if (object && object->kind() != kind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (object && need && !(object->access() & need)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return object;
}

template <class F>
BOOL Change(const std::shared_ptr<SyncObject>& object, F&& change) {
  if (!object) return FALSE;
  qvplat::WaitDomain& domain = object->Domain();
  domain.Lock();
  DWORD error = change(object->state());
  if (error == ERROR_SUCCESS) domain.Notify();
  domain.Unlock();
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

// Windows hands the signal to a sleeping waiter at once, so an auto-reset
// event set twice while two threads wait releases both. Here the count keeps
// the signals owed to sleepers plus the event's own state: at most one more
// than the threads asleep on it.
BOOL SetEventObject(const std::shared_ptr<SyncObject>& object) {
  return Change(object, [](ObjectState& st) {
    if (st.manualReset) {
      st.count = 1;
      ++st.signalSeq;  // sleepers are released even if it is reset before they run
    } else if (static_cast<uint32_t>(st.count) <= st.sleepers) {
      ++st.count;
    }
    return DWORD(ERROR_SUCCESS);
  });
}

BOOL ReleaseMutexObject(const std::shared_ptr<SyncObject>& object) {
  if (!object) return FALSE;
  qvplat::WaitDomain& domain = object->Domain();
  domain.Lock();
  ObjectState& st = object->state();
  qvplat::ThreadIdentity me = qvplat::CurrentThreadIdentity();
  if (st.ownerPid != me.pid || st.ownerTid != me.tid) {
    domain.Unlock();
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  bool freed = --st.recursion == 0;
  if (freed) {
    st.ownerPid = st.ownerTid = 0;
    st.ownerStart = 0;
    domain.Notify();
  }
  domain.Unlock();
  if (freed) qvplat::Forget(object->Identity());
  return TRUE;
}

BOOL ReleaseSemaphoreObject(const std::shared_ptr<SyncObject>& object, LONG count, LPLONG previous) {
  if (count <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return Change(object, [&](ObjectState& st) {
    if (st.count > st.maximum - count) return DWORD(ERROR_TOO_MANY_POSTS);
    if (previous) *previous = st.count;
    st.count += count;
    return DWORD(ERROR_SUCCESS);
  });
}

void TakeForCreator(ObjectState& st) { qvplat::TakeMutexState(st); }

}  // namespace

extern "C" {

// ---- Events ----------------------------------------------------------------------

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES sa, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
  return CreateOrOpen(lpName, ObjectKind::Event, false, qvplat::MakeEventState(bManualReset, bInitialState), nullptr,
                      sa);
}

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
  std::u16string name;
  if (!WideName(lpName, &name)) return nullptr;
  return CreateEventW(sa, bManualReset, bInitialState, lpName ? name.c_str() : nullptr);
}

HANDLE WINAPI CreateEventExW(LPSECURITY_ATTRIBUTES sa, LPCWSTR lpName, DWORD dwFlags, DWORD) {
  if (dwFlags & ~(CREATE_EVENT_MANUAL_RESET | CREATE_EVENT_INITIAL_SET)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateEventW(sa, (dwFlags & CREATE_EVENT_MANUAL_RESET) != 0, (dwFlags & CREATE_EVENT_INITIAL_SET) != 0, lpName);
}

HANDLE WINAPI OpenEventW(DWORD dwDesiredAccess, BOOL, LPCWSTR lpName) {
  return CreateOrOpen(lpName, ObjectKind::Event, true, {}, nullptr, nullptr, dwDesiredAccess);
}

HANDLE WINAPI OpenEventA(DWORD access, BOOL inherit, LPCSTR lpName) {
  std::u16string name;
  if (!WideName(lpName, &name)) return nullptr;
  return OpenEventW(access, inherit, lpName ? name.c_str() : nullptr);
}

BOOL WINAPI SetEvent(HANDLE hEvent) { return SetEventObject(Resolve(hEvent, ObjectKind::Event, EVENT_MODIFY_STATE)); }

BOOL WINAPI ResetEvent(HANDLE hEvent) {
  return Change(Resolve(hEvent, ObjectKind::Event, EVENT_MODIFY_STATE), [](ObjectState& st) {
    // Signals already owed to sleepers stay theirs.
    st.count = st.manualReset ? 0 : static_cast<int32_t>(std::min(static_cast<uint32_t>(st.count), st.sleepers));
    return DWORD(ERROR_SUCCESS);
  });
}

BOOL WINAPI PulseEvent(HANDLE hEvent) {
  return Change(Resolve(hEvent, ObjectKind::Event, EVENT_MODIFY_STATE), [](ObjectState& st) {
    if (st.manualReset) {
      ++st.signalSeq;  // releases the sleepers, whose token is older
      st.count = 0;
    } else {
      // The event's own state goes; one more sleeper, if any, is released.
      st.count = std::min(static_cast<uint32_t>(st.count), st.sleepers);
      if (static_cast<uint32_t>(st.count) < st.sleepers) ++st.count;
    }
    return DWORD(ERROR_SUCCESS);
  });
}

// ---- Mutexes ----------------------------------------------------------------------

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES sa, BOOL bInitialOwner, LPCWSTR lpName) {
  return CreateOrOpen(lpName, ObjectKind::Mutex, false, qvplat::MakeMutexState(), bInitialOwner ? TakeForCreator : nullptr,
                      sa);
}

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES sa, BOOL bInitialOwner, LPCSTR lpName) {
  std::u16string name;
  if (!WideName(lpName, &name)) return nullptr;
  return CreateMutexW(sa, bInitialOwner, lpName ? name.c_str() : nullptr);
}

HANDLE WINAPI OpenMutexW(DWORD dwDesiredAccess, BOOL, LPCWSTR lpName) {
  return CreateOrOpen(lpName, ObjectKind::Mutex, true, {}, nullptr, nullptr, dwDesiredAccess);
}

HANDLE WINAPI OpenMutexA(DWORD access, BOOL inherit, LPCSTR lpName) {
  std::u16string name;
  if (!WideName(lpName, &name)) return nullptr;
  return OpenMutexW(access, inherit, lpName ? name.c_str() : nullptr);
}

BOOL WINAPI ReleaseMutex(HANDLE hMutex) { return ReleaseMutexObject(Resolve(hMutex, ObjectKind::Mutex)); }

// ---- Semaphores ---------------------------------------------------------------------

HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES sa, LONG lInitialCount, LONG lMaximumCount, LPCWSTR lpName) {
  if (lMaximumCount <= 0 || lInitialCount < 0 || lInitialCount > lMaximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateOrOpen(lpName, ObjectKind::Semaphore, false, qvplat::MakeSemaphoreState(lInitialCount, lMaximumCount),
                      nullptr, sa);
}

HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES sa, LONG lInitialCount, LONG lMaximumCount, LPCSTR lpName) {
  std::u16string name;
  if (!WideName(lpName, &name)) return nullptr;
  return CreateSemaphoreW(sa, lInitialCount, lMaximumCount, lpName ? name.c_str() : nullptr);
}

HANDLE WINAPI OpenSemaphoreW(DWORD dwDesiredAccess, BOOL, LPCWSTR lpName) {
  return CreateOrOpen(lpName, ObjectKind::Semaphore, true, {}, nullptr, nullptr, dwDesiredAccess);
}

BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount) {
  return ReleaseSemaphoreObject(Resolve(hSemaphore, ObjectKind::Semaphore, SEMAPHORE_MODIFY_STATE), lReleaseCount,
                                lpPreviousCount);
}

// ---- Signal and wait ------------------------------------------------------------------

DWORD WINAPI SignalObjectAndWait(HANDLE hObjectToSignal, HANDLE hObjectToWaitOn, DWORD dwMilliseconds, BOOL) {
  auto signal = qvplat::ResolveHandleAs<SyncObject>(hObjectToSignal);
  auto wait = qvplat::ResolveHandleAs<qvplat::Waitable>(hObjectToWaitOn);
  if (!signal || !wait) return WAIT_FAILED;
  BOOL ok = FALSE;
  switch (signal->kind()) {
    case ObjectKind::Event:
      ok = SetEventObject(signal);
      break;
    case ObjectKind::Mutex:
      ok = ReleaseMutexObject(signal);
      break;
    case ObjectKind::Semaphore:
      ok = ReleaseSemaphoreObject(signal, 1, nullptr);
      break;
    case ObjectKind::None:
      SetLastError(ERROR_INVALID_HANDLE);
      break;
  }
  if (!ok) return WAIT_FAILED;
  std::shared_ptr<qvplat::Waitable> objects[] = {wait};
  return qvplat::WaitForObjects(objects, false, dwMilliseconds);
}

}  // extern "C"
