// Environment variables, their expansion, and the process's command line.
//
// The environment is the simulated machine's, never the host's:
// - the system's variables: SystemRoot, windir, SystemDrive, ComputerName,
//   ProgramData, ProgramFiles, ALLUSERSPROFILE, PUBLIC, OS, TEMP and TMP
//   (C:\Windows\Temp), then the values of the machine's registry key
//   HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment, which
//   add to or replace them;
// - the user's: the system's, then USERNAME, USERPROFILE, HOMEDRIVE,
//   HOMEPATH, APPDATA, LOCALAPPDATA, TEMP and TMP (the user's temp folder),
//   then the values of HKCU\Environment;
// - the process's: the user's, with the changes this process made through
//   SetEnvironmentVariableW (forgotten when the process moves to another
//   machine).
// Registry values of type REG_EXPAND_SZ are expanded against the block they
// join. Names compare without regard to case.
#pragma once

#include "win/base.h"

extern "C" {

// Returns the length of the value without the NUL; with a buffer too small
// (or none) the size needed including the NUL, the buffer left alone. 0 with
// ERROR_ENVVAR_NOT_FOUND for a variable that is not set.
DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);
// A null value removes the variable. Names that are empty or hold '=' are
// refused (ERROR_INVALID_PARAMETER).
BOOL WINAPI SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue);

// Replaces every "%name%" of a set variable with its value, from the
// process's environment; a reference to a variable that is not set, and a
// lone '%', stay as they are. Returns the characters of the result with its
// NUL; when that exceeds nSize, the same count (the buffer's content is then
// undefined, but nothing is written past nSize). 0 on error.
DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize);
// The same against a user's environment: a null token means the system's
// variables only; any other token stands for the machine's user (the layer
// has one). FALSE with ERROR_INSUFFICIENT_BUFFER when the result and its NUL
// exceed dwSize characters (nothing is written past dwSize).
BOOL WINAPI ExpandEnvironmentStringsForUserW(HANDLE hToken, LPCWSTR lpSrc, LPWSTR lpDest, DWORD dwSize);

// The command line of the process, valid while the process runs (see
// qvplat::SetProcessCommandLine). By default the host program's arguments,
// the program as its Windows path, each argument quoted as CommandLineToArgvW
// reads it back.
LPWSTR WINAPI GetCommandLineW();

// Splits a command line as the shell does:
// - the program name (the first argument) ends at the next space or tab, or,
//   when it begins with '"', at the next '"'; backslashes are plain there;
// - later arguments are separated by spaces and tabs outside quotes; 2n
//   backslashes before '"' give n backslashes and the '"' opens or closes a
//   quoted part; 2n+1 backslashes before '"' give n backslashes and a literal
//   '"'; backslashes before anything else stay as they are; inside a quoted
//   part, '""' gives a literal '"' and ends the quoted part;
// - an empty line gives the program's path as the only argument.
// Returns one LocalAlloc block (free it with LocalFree) holding the array of
// *pNumArgs pointers, a null pointer after them, and the strings; null with
// ERROR_INVALID_PARAMETER for a null line or count.
LPWSTR* WINAPI CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs);

}  // extern "C"

// ---- Stand-in extensions (not Windows calls) ---------------------------------------------
namespace qvplat {

// Makes `commandLine` what GetCommandLineW returns from now on (tests use it
// to run as a program of another name). Pointers returned before stay valid.
void SetProcessCommandLine(const char16_t* commandLine);

}  // namespace qvplat

#define GetEnvironmentVariable GetEnvironmentVariableW
#define SetEnvironmentVariable SetEnvironmentVariableW
#define ExpandEnvironmentStrings ExpandEnvironmentStringsW
#define ExpandEnvironmentStringsForUser ExpandEnvironmentStringsForUserW
#define GetCommandLine GetCommandLineW
#define CommandLineToArgv CommandLineToArgvW
