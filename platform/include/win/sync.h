// Synchronisation and threads: critical sections, slim reader/writer locks,
// one-time initialisation, the Interlocked family, events, mutexes,
// semaphores, the wait functions, threads, thread-local storage and Sleep.
//
// Events, mutexes, semaphores and threads are kernel objects: they live in
// the process's handle table and are closed with CloseHandle. An object made
// with a name is an object of the machine: every process that uses the same
// machine folder sees it, and it goes when the last handle to it closes in
// any process (or its process ends). Names are case-sensitive; "Local\" and
// no prefix name the same object, "Global\" a separate namespace.
//
// A mutex whose owner thread ends, or whose owner process ends in any way,
// is abandoned: the next thread that gets it is told WAIT_ABANDONED. A
// machine holds up to 512 named objects, used by up to 64 processes at once
// (beyond that, creation fails with ERROR_NOT_ENOUGH_MEMORY). Handles do not
// pass to child processes, and a process made by fork() without exec must
// not use the named objects its parent opened.
#pragma once

#include <type_traits>

#include "win/base.h"

// ---- Error numbers of this area not in base.h ------------------------------
#ifndef ERROR_INVALID_PRIORITY
#define ERROR_INVALID_PRIORITY 1800L
#endif

// ---- Access rights -----------------------------------------------------------
#define EVENT_MODIFY_STATE 0x0002u
#define EVENT_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3u)
#define MUTEX_MODIFY_STATE 0x0001u
#define MUTEX_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x1u)
#define SEMAPHORE_MODIFY_STATE 0x0002u
#define SEMAPHORE_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3u)
#define THREAD_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0xFFFFu)

// ---- Wait results ---------------------------------------------------------------
#define MAXIMUM_WAIT_OBJECTS 64
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_ABANDONED_0 0x00000080u
#define WAIT_IO_COMPLETION 0x000000C0u
#define WAIT_FAILED 0xFFFFFFFFu
#define STATUS_PENDING 0x00000103u
#define STILL_ACTIVE STATUS_PENDING

// CreateEventExW / CreateMutexExW flags
#define CREATE_EVENT_MANUAL_RESET 0x00000001u
#define CREATE_EVENT_INITIAL_SET 0x00000002u

// ---- Threads ------------------------------------------------------------------
#define CREATE_SUSPENDED 0x00000004u
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000u

#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

#define TLS_OUT_OF_INDEXES 0xFFFFFFFFu

typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

// ---- Critical sections -----------------------------------------------------------
// The Windows x64 layout. DebugInfo holds the lock this layer makes at
// initialisation; OwningThread (the owner's thread id) and RecursionCount are
// kept up to date for code that inspects them. A zero-filled section that was
// never initialised is initialised on first use.
struct _RTL_CRITICAL_SECTION_DEBUG;
typedef struct _RTL_CRITICAL_SECTION {
  struct _RTL_CRITICAL_SECTION_DEBUG* DebugInfo;
  LONG LockCount;
  LONG RecursionCount;
  HANDLE OwningThread;
  HANDLE LockSemaphore;
  ULONG_PTR SpinCount;
} RTL_CRITICAL_SECTION, CRITICAL_SECTION, *PRTL_CRITICAL_SECTION, *PCRITICAL_SECTION, *LPCRITICAL_SECTION;
static_assert(sizeof(CRITICAL_SECTION) == 40);

#define CRITICAL_SECTION_NO_DEBUG_INFO 0x01000000u

// ---- Slim reader/writer locks and one-time initialisation ---------------------
typedef struct _RTL_SRWLOCK {
  PVOID Ptr;
} RTL_SRWLOCK, SRWLOCK, *PSRWLOCK;
static_assert(sizeof(SRWLOCK) == sizeof(void*));
#define SRWLOCK_INIT {nullptr}

typedef union _RTL_RUN_ONCE {
  PVOID Ptr;
} RTL_RUN_ONCE, INIT_ONCE, *PINIT_ONCE, *LPINIT_ONCE;
static_assert(sizeof(INIT_ONCE) == sizeof(void*));
#define INIT_ONCE_STATIC_INIT {nullptr}
// The low bits of a context handed back by an init-once callback are not kept.
#define INIT_ONCE_CTX_RESERVED_BITS 2

typedef BOOL(WINAPI* PINIT_ONCE_FN)(PINIT_ONCE InitOnce, PVOID Parameter, PVOID* Context);

// ---- Interlocked operations (sequentially consistent) ------------------------
// One form for every 32- and 64-bit integer, as the Windows headers' C++
// overloads allow (LONG, ULONG, LONG64, ...).
namespace qvplat_interlocked {
template <class T>
concept Word = std::is_integral_v<T> && (sizeof(T) == 4 || sizeof(T) == 8);
}  // namespace qvplat_interlocked

template <qvplat_interlocked::Word T>
inline T InterlockedIncrement(T volatile* addend) { return __atomic_add_fetch(addend, T(1), __ATOMIC_SEQ_CST); }
template <qvplat_interlocked::Word T>
inline T InterlockedDecrement(T volatile* addend) { return __atomic_sub_fetch(addend, T(1), __ATOMIC_SEQ_CST); }
template <qvplat_interlocked::Word T>
inline T InterlockedExchange(T volatile* target, std::type_identity_t<T> value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
template <qvplat_interlocked::Word T>
inline T InterlockedExchangeAdd(T volatile* addend, std::type_identity_t<T> value) {
  return __atomic_fetch_add(addend, value, __ATOMIC_SEQ_CST);
}
template <qvplat_interlocked::Word T>
inline T InterlockedAdd(T volatile* addend, std::type_identity_t<T> value) {
  return __atomic_add_fetch(addend, value, __ATOMIC_SEQ_CST);
}
// Returns the value found, whether or not it was replaced.
template <qvplat_interlocked::Word T>
inline T InterlockedCompareExchange(T volatile* destination, std::type_identity_t<T> exchange,
                                    std::type_identity_t<T> comparand) {
  __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
template <qvplat_interlocked::Word T>
inline T InterlockedAnd(T volatile* destination, std::type_identity_t<T> value) {
  return __atomic_fetch_and(destination, value, __ATOMIC_SEQ_CST);
}
template <qvplat_interlocked::Word T>
inline T InterlockedOr(T volatile* destination, std::type_identity_t<T> value) {
  return __atomic_fetch_or(destination, value, __ATOMIC_SEQ_CST);
}
template <qvplat_interlocked::Word T>
inline T InterlockedXor(T volatile* destination, std::type_identity_t<T> value) {
  return __atomic_fetch_xor(destination, value, __ATOMIC_SEQ_CST);
}

inline LONG64 InterlockedIncrement64(LONG64 volatile* addend) { return InterlockedIncrement(addend); }
inline LONG64 InterlockedDecrement64(LONG64 volatile* addend) { return InterlockedDecrement(addend); }
inline LONG64 InterlockedExchange64(LONG64 volatile* target, LONG64 value) { return InterlockedExchange(target, value); }
inline LONG64 InterlockedExchangeAdd64(LONG64 volatile* addend, LONG64 value) {
  return InterlockedExchangeAdd(addend, value);
}
inline LONG64 InterlockedAdd64(LONG64 volatile* addend, LONG64 value) { return InterlockedAdd(addend, value); }
inline LONG64 InterlockedCompareExchange64(LONG64 volatile* destination, LONG64 exchange, LONG64 comparand) {
  return InterlockedCompareExchange(destination, exchange, comparand);
}

inline PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* destination, PVOID exchange, PVOID comparand) {
  __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}

inline void MemoryBarrier() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }

extern "C" {

// ---- Critical sections -----------------------------------------------------------
// Re-entrant for the owner thread; LeaveCriticalSection by a thread that does
// not own the section does nothing.
void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount);
BOOL WINAPI InitializeCriticalSectionEx(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount, DWORD Flags);
void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

// Not re-entrant; an SRWLOCK needs no clean-up.
void WINAPI InitializeSRWLock(PSRWLOCK SRWLock);
void WINAPI AcquireSRWLockExclusive(PSRWLOCK SRWLock);
void WINAPI AcquireSRWLockShared(PSRWLOCK SRWLock);
BOOLEAN WINAPI TryAcquireSRWLockExclusive(PSRWLOCK SRWLock);
BOOLEAN WINAPI TryAcquireSRWLockShared(PSRWLOCK SRWLock);
void WINAPI ReleaseSRWLockExclusive(PSRWLOCK SRWLock);
void WINAPI ReleaseSRWLockShared(PSRWLOCK SRWLock);

// Runs the callback once; other callers wait until it has run. A callback
// that returns FALSE leaves the INIT_ONCE untouched, so a later call retries.
void WINAPI InitOnceInitialize(PINIT_ONCE InitOnce);
BOOL WINAPI InitOnceExecuteOnce(PINIT_ONCE InitOnce, PINIT_ONCE_FN InitFn, PVOID Parameter, LPVOID* Context);

// ---- Events, mutexes, semaphores -----------------------------------------------
// Creating with a name that an object of the same kind has returns that object
// and sets ERROR_ALREADY_EXISTS (the other arguments are then ignored); a name
// held by an object of another kind fails with ERROR_INVALID_HANDLE. Open*
// fails with ERROR_FILE_NOT_FOUND when there is no such object.
HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName);
HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName);
HANDLE WINAPI CreateEventExW(LPSECURITY_ATTRIBUTES lpEventAttributes, LPCWSTR lpName, DWORD dwFlags, DWORD dwDesiredAccess);
HANDLE WINAPI OpenEventW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
HANDLE WINAPI OpenEventA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
BOOL WINAPI SetEvent(HANDLE hEvent);
BOOL WINAPI ResetEvent(HANDLE hEvent);
// Releases the threads waiting at this moment (one for an auto-reset event)
// and leaves the event non-signalled.
BOOL WINAPI PulseEvent(HANDLE hEvent);

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCWSTR lpName);
HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName);
HANDLE WINAPI OpenMutexW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
HANDLE WINAPI OpenMutexA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
// Fails with ERROR_NOT_OWNER unless the calling thread owns the mutex.
BOOL WINAPI ReleaseMutex(HANDLE hMutex);

HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount, LONG lMaximumCount,
                               LPCWSTR lpName);
HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount, LONG lMaximumCount,
                               LPCSTR lpName);
HANDLE WINAPI OpenSemaphoreW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
// Fails with ERROR_TOO_MANY_POSTS, leaving the count alone, when the count
// would pass the maximum.
BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount);

// ---- Waiting ---------------------------------------------------------------------
// Events, mutexes, semaphores and threads can be waited on. Wait-any returns
// WAIT_OBJECT_0 + the lowest index that is signalled; wait-all takes every
// object at once or none. WAIT_ABANDONED_0 + index reports an abandoned mutex.
DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds);
// Signals the first object (event set, mutex released, semaphore released by
// one) and then waits on the second; there are no APCs, so bAlertable does
// nothing.
DWORD WINAPI SignalObjectAndWait(HANDLE hObjectToSignal, HANDLE hObjectToWaitOn, DWORD dwMilliseconds, BOOL bAlertable);

// ---- Threads -------------------------------------------------------------------
// A thread handle is signalled when the thread ends. ExitThread unwinds the
// calling thread's stack (destructors run) before it ends.
HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                           LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter, DWORD dwCreationFlags,
                           LPDWORD lpThreadId);
[[noreturn]] void WINAPI ExitThread(DWORD dwExitCode);
// Returns the previous suspend count, (DWORD)-1 on failure.
DWORD WINAPI ResumeThread(HANDLE hThread);
BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
DWORD WINAPI GetThreadId(HANDLE Thread);
// Priorities are kept but do not change scheduling.
BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority);
int WINAPI GetThreadPriority(HANDLE hThread);

DWORD WINAPI TlsAlloc();
BOOL WINAPI TlsFree(DWORD dwTlsIndex);
LPVOID WINAPI TlsGetValue(DWORD dwTlsIndex);
BOOL WINAPI TlsSetValue(DWORD dwTlsIndex, LPVOID lpTlsValue);

void WINAPI Sleep(DWORD dwMilliseconds);
// There are no APCs: SleepEx always returns 0 once the time has passed.
DWORD WINAPI SleepEx(DWORD dwMilliseconds, BOOL bAlertable);
BOOL WINAPI SwitchToThread();

}  // extern "C"
