// Processes of the simulated machine and job objects (included by windows.h).
//
// A program of the machine is a file: either an ELF executable as it is, or a
// small text file whose first line is "#qvprogram <name>", naming the built
// program it stands for (found in the build's output folder, like modules,
// or a host path). CreateProcessW runs it as a real process of the host on
// the same machine (QV_MACHINE), handing on the command line (what
// GetCommandLineW returns there; its argv is the line split as
// CommandLineToArgvW splits it), the environment block, the current folder
// and the account the calling thread acts as. A program that is not there
// fails with ERROR_FILE_NOT_FOUND (ERROR_PATH_NOT_FOUND for a folder that is
// not), a file that is neither form with ERROR_BAD_EXE_FORMAT.
//
// A process handle is waitable; it is signalled when the process has ended.
#pragma once

#include "win/base.h"
#include "win/sync.h"

// ---- Access rights -------------------------------------------------------------
#define PROCESS_TERMINATE 0x0001u
#define PROCESS_CREATE_THREAD 0x0002u
#define PROCESS_VM_OPERATION 0x0008u
#define PROCESS_VM_READ 0x0010u
#define PROCESS_VM_WRITE 0x0020u
#define PROCESS_DUP_HANDLE 0x0040u
#define PROCESS_CREATE_PROCESS 0x0080u
#define PROCESS_SET_QUOTA 0x0100u
#define PROCESS_SET_INFORMATION 0x0200u
#define PROCESS_QUERY_INFORMATION 0x0400u
#define PROCESS_SUSPEND_RESUME 0x0800u
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000u
#define PROCESS_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0xFFFFu)

// ---- Creation flags --------------------------------------------------------------
#define DEBUG_PROCESS 0x00000001u
#define DEBUG_ONLY_THIS_PROCESS 0x00000002u
#define DETACHED_PROCESS 0x00000008u
#define CREATE_NEW_CONSOLE 0x00000010u
#define NORMAL_PRIORITY_CLASS 0x00000020u
#define IDLE_PRIORITY_CLASS 0x00000040u
#define HIGH_PRIORITY_CLASS 0x00000080u
#define CREATE_NEW_PROCESS_GROUP 0x00000200u
#define CREATE_UNICODE_ENVIRONMENT 0x00000400u
#define BELOW_NORMAL_PRIORITY_CLASS 0x00004000u
#define ABOVE_NORMAL_PRIORITY_CLASS 0x00008000u
#define CREATE_BREAKAWAY_FROM_JOB 0x01000000u
#define CREATE_DEFAULT_ERROR_MODE 0x04000000u
#define CREATE_NO_WINDOW 0x08000000u

// STARTUPINFOW.dwFlags
#define STARTF_USESHOWWINDOW 0x00000001u
#define STARTF_USESIZE 0x00000002u
#define STARTF_USEPOSITION 0x00000004u
#define STARTF_USESTDHANDLES 0x00000100u

#define ERROR_ELEVATION_REQUIRED 740L
#define ERROR_NOT_ENOUGH_QUOTA 1816L

typedef struct _STARTUPINFOW {
  DWORD cb;
  LPWSTR lpReserved;
  LPWSTR lpDesktop;
  LPWSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;
static_assert(sizeof(STARTUPINFOW) == 104);

typedef struct _STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;
static_assert(sizeof(STARTUPINFOA) == 104);

typedef struct _PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
} PROCESS_INFORMATION, *PPROCESS_INFORMATION, *LPPROCESS_INFORMATION;
static_assert(sizeof(PROCESS_INFORMATION) == 24);

// ---- Job objects ------------------------------------------------------------------
#define JOB_OBJECT_ASSIGN_PROCESS 0x0001u
#define JOB_OBJECT_SET_ATTRIBUTES 0x0002u
#define JOB_OBJECT_QUERY 0x0004u
#define JOB_OBJECT_TERMINATE 0x0008u
#define JOB_OBJECT_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3Fu)

#define JOB_OBJECT_LIMIT_BREAKAWAY_OK 0x00000800u
#define JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK 0x00001000u
#define JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE 0x00002000u

typedef enum _JOBOBJECTINFOCLASS {
  JobObjectBasicLimitInformation = 2,
  JobObjectExtendedLimitInformation = 9,
} JOBOBJECTINFOCLASS;

typedef struct _JOBOBJECT_BASIC_LIMIT_INFORMATION {
  LARGE_INTEGER PerProcessUserTimeLimit;
  LARGE_INTEGER PerJobUserTimeLimit;
  DWORD LimitFlags;
  SIZE_T MinimumWorkingSetSize;
  SIZE_T MaximumWorkingSetSize;
  DWORD ActiveProcessLimit;
  ULONG_PTR Affinity;
  DWORD PriorityClass;
  DWORD SchedulingClass;
} JOBOBJECT_BASIC_LIMIT_INFORMATION, *PJOBOBJECT_BASIC_LIMIT_INFORMATION;
static_assert(sizeof(JOBOBJECT_BASIC_LIMIT_INFORMATION) == 64);

typedef struct _IO_COUNTERS {
  ULONGLONG ReadOperationCount;
  ULONGLONG WriteOperationCount;
  ULONGLONG OtherOperationCount;
  ULONGLONG ReadTransferCount;
  ULONGLONG WriteTransferCount;
  ULONGLONG OtherTransferCount;
} IO_COUNTERS;

typedef struct _JOBOBJECT_EXTENDED_LIMIT_INFORMATION {
  JOBOBJECT_BASIC_LIMIT_INFORMATION BasicLimitInformation;
  IO_COUNTERS IoInfo;
  SIZE_T ProcessMemoryLimit;
  SIZE_T JobMemoryLimit;
  SIZE_T PeakProcessMemoryUsed;
  SIZE_T PeakJobMemoryUsed;
} JOBOBJECT_EXTENDED_LIMIT_INFORMATION, *PJOBOBJECT_EXTENDED_LIMIT_INFORMATION;
static_assert(sizeof(JOBOBJECT_EXTENDED_LIMIT_INFORMATION) == 144);

extern "C" {

// lpApplicationName, when given, is the program's file as it stands (relative
// to the current folder; no extension added, no search). Otherwise the
// program is the command line's first word: up to the closing quote when it
// begins with one; unquoted, each longer run of words up to a blank is tried
// in turn ("C:\Program Files\a b.exe" tries "C:\Program" first). A name
// without an extension gets ".exe"; a name without a folder is searched in the
// calling program's folder, the current folder, System32, the Windows folder
// and the folders of the environment's "Path". lpEnvironment is a block of
// "name=value" strings (UTF-16 with CREATE_UNICODE_ENVIRONMENT, else ANSI)
// that replaces the caller's environment; lpCurrentDirectory, when given,
// must be a folder. The thread handle and id are the new process's main
// thread. Handles are not inherited (bInheritHandles is accepted for what the
// callers ask: no handle of this layer passes to another process).
BOOL WINAPI CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                           LPSECURITY_ATTRIBUTES lpProcessAttributes, LPSECURITY_ATTRIBUTES lpThreadAttributes,
                           BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment,
                           LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                           LPPROCESS_INFORMATION lpProcessInformation);
// The start-up record this process was started with. CreateProcessW passes
// none of its fields to the host process, so every process has the default
// one: `cb` set, everything else zero.
VOID WINAPI GetStartupInfoW(LPSTARTUPINFOW lpStartupInfo);
BOOL WINAPI CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine, LPSECURITY_ATTRIBUTES lpProcessAttributes,
                           LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles, DWORD dwCreationFlags,
                           LPVOID lpEnvironment, LPCSTR lpCurrentDirectory, LPSTARTUPINFOA lpStartupInfo,
                           LPPROCESS_INFORMATION lpProcessInformation);

// A process of the machine by its id: ERROR_INVALID_PARAMETER when there is
// none (or it has ended and no handle keeps it).
HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwProcessId);
// STILL_ACTIVE (259) while the process runs; then the code it ended with
// (what main returned, ExitProcess's or TerminateProcess's code; a process
// ended by a signal gives 0xC000013A for SIGINT/SIGTERM, else 0xC0000005).
BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode);
// Ends the process at once; its exit code becomes uExitCode. Needs
// PROCESS_TERMINATE on the handle (ERROR_ACCESS_DENIED); a process that
// has ended already is ERROR_ACCESS_DENIED too, as on Windows.
BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode);
DWORD WINAPI GetProcessId(HANDLE Process);
[[noreturn]] void WINAPI ExitProcess(UINT uExitCode);
// Waits until the process's first thread that takes messages waits for
// input with an empty queue: 0 when it did, WAIT_TIMEOUT when the time ran
// out, WAIT_FAILED (ERROR_INVALID_HANDLE, or the process ended first).
DWORD WINAPI WaitForInputIdle(HANDLE hProcess, DWORD dwMilliseconds);
BOOL WINAPI GetProcessTimes(HANDLE hProcess, LPFILETIME lpCreationTime, LPFILETIME lpExitTime,
                            LPFILETIME lpKernelTime, LPFILETIME lpUserTime);

// Job objects are kept by the process that made them; a name is known to
// that process only (the suite opens one to ask whether it runs inside an
// installer's job, which on this machine it never does).
HANDLE WINAPI CreateJobObjectW(LPSECURITY_ATTRIBUTES lpJobAttributes, LPCWSTR lpName);
HANDLE WINAPI OpenJobObjectW(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCWSTR lpName);
HANDLE WINAPI OpenJobObjectA(DWORD dwDesiredAccess, BOOL bInheritHandle, LPCSTR lpName);
// JobObjectBasicLimitInformation and JobObjectExtendedLimitInformation, with
// exactly their sizes (ERROR_BAD_LENGTH otherwise).
BOOL WINAPI QueryInformationJobObject(HANDLE hJob, JOBOBJECTINFOCLASS JobObjectInformationClass,
                                      LPVOID lpJobObjectInformation, DWORD cbJobObjectInformationLength,
                                      LPDWORD lpReturnLength);
BOOL WINAPI SetInformationJobObject(HANDLE hJob, JOBOBJECTINFOCLASS JobObjectInformationClass,
                                    LPVOID lpJobObjectInformation, DWORD cbJobObjectInformationLength);
// Only a process this one started can be assigned; with
// JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE its processes end when the job's last
// handle closes.
BOOL WINAPI AssignProcessToJobObject(HANDLE hJob, HANDLE hProcess);
BOOL WINAPI IsProcessInJob(HANDLE ProcessHandle, HANDLE JobHandle, PBOOL Result);
BOOL WINAPI TerminateJobObject(HANDLE hJob, UINT uExitCode);

}  // extern "C"

// ---- Stand-in extensions (not Windows calls) ---------------------------------------------
namespace qvplat {

// Writes the program file `windowsPath` that stands for the built program
// `builtName` (a file name in the build's output folder, or a host path), as
// the machine's installers do. False (with the last error) when it cannot be
// written.
bool InstallProgram(const char16_t* windowsPath, const char* builtName);
// The same, marked as a 32-bit program: on an x64 machine it runs under WOW64
// (qvplat/wow64.h).
bool InstallProgram32(const char16_t* windowsPath, const char* builtName);

// Tells a parent waiting in WaitForInputIdle that this process takes input
// (the message loop calls it when it first finds its queue empty).
void NoteInputIdle();

}  // namespace qvplat

#define CreateProcess CreateProcessW
#define STARTUPINFO STARTUPINFOW
#define LPSTARTUPINFO LPSTARTUPINFOW
#define CreateJobObject CreateJobObjectW
#define OpenJobObject OpenJobObjectW
