// The ANSI forms of the file calls: names in the ANSI code page, converted
// and handed to the wide forms. An ANSI path is at most MAX_PATH - 1
// characters: a longer one is refused (ERROR_FILENAME_EXCED_RANGE), never
// cut; a text handed back follows the wide form's rule (the length, or the
// size needed with its NUL when the buffer is too small).
#include <cstring>
#include <optional>
#include <string>

#include "qvplat/text.h"
#include "win/files.h"

namespace {

// The wide form of an ANSI path, or nothing (the last error set) when it is
// too long for an ANSI call.
std::optional<std::u16string> AnsiPath(LPCSTR path) {
  // A null path gives an empty string, not nullopt, so nullopt always means a path that was too
  // long. Callers that must not get a null path test the original pointer themselves.
  if (!path) return std::u16string();
  // The limit counts the bytes of the ANSI text before conversion, without the NUL: with MAX_PATH
  // at 260, 259 bytes pass and 260 are refused.
  if (std::strlen(path) >= MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return std::nullopt;
  }
  return qvplat::FromAnsi(path);
}
// Turns the empty string that stands for a null path back into a null pointer, so the wide call
// sees what the caller passed. The optional must hold a value, so callers test it first, and it
// must outlive the pointer.
const char16_t* AnsiPathPtr(const std::optional<std::u16string>& s, LPCSTR original) { return original ? s->c_str() : nullptr; }

// The size counts bytes including the NUL. For the 7 bytes of "C:\Temp", a buffer of 8 is filled
// and 7 returned; a buffer of 7, or a null one, is left untouched and 8 returned. A result below
// the size therefore means the text was delivered.
DWORD DeliverAnsi(const std::u16string& text, LPSTR buffer, DWORD size) {
  const std::string ansi = qvplat::ToAnsi(text);
  if (!buffer || size <= ansi.size()) return static_cast<DWORD>(ansi.size() + 1);
  std::memcpy(buffer, ansi.data(), ansi.size());
  buffer[ansi.size()] = 0;
  return static_cast<DWORD>(ansi.size());
}

// A wide call that hands back a text, asked with room for any path.
template <class Call>
DWORD WideAsAnsi(Call call, LPSTR buffer, DWORD size) {
  WCHAR wide[32768];
  DWORD n = call(wide, 32768);
  // The wide call returns the length without the NUL on success, so n can size the string below.
  // On 0 the last error it set is left for the caller.
  if (n == 0 || n >= 32768) return 0;
  return DeliverAnsi(std::u16string(wide, n), buffer, size);
}

// Clearing the record first is what terminates both names: the copies stop at 259 of 260 and 13 of
// 14 bytes, so at least one zero stays behind each. A name that is longer in ANSI is cut there.
void ToAnsiFind(const WIN32_FIND_DATAW& w, LPWIN32_FIND_DATAA a) {
  std::memset(a, 0, sizeof(*a));
  a->dwFileAttributes = w.dwFileAttributes;
  a->ftCreationTime = w.ftCreationTime;
  a->ftLastAccessTime = w.ftLastAccessTime;
  a->ftLastWriteTime = w.ftLastWriteTime;
  a->nFileSizeHigh = w.nFileSizeHigh;
  a->nFileSizeLow = w.nFileSizeLow;
  std::string name = qvplat::ToAnsi(w.cFileName), alternate = qvplat::ToAnsi(w.cAlternateFileName);
  std::memcpy(a->cFileName, name.data(), std::min<size_t>(name.size(), MAX_PATH - 1));
  std::memcpy(a->cAlternateFileName, alternate.data(), std::min<size_t>(alternate.size(), 13));
}

}  // namespace

extern "C" {

HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) {
  auto path = AnsiPath(lpFileName);
  // The last error is already set by AnsiPath; only the failure value differs from call to call,
  // here INVALID_HANDLE_VALUE rather than null.
  if (!path) return INVALID_HANDLE_VALUE;
  return CreateFileW(AnsiPathPtr(path, lpFileName), dwDesiredAccess, dwShareMode, lpSecurityAttributes,
                     dwCreationDisposition, dwFlagsAndAttributes, hTemplateFile);
}

DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName) {
  auto path = AnsiPath(lpFileName);
  return path ? GetFileAttributesW(AnsiPathPtr(path, lpFileName)) : INVALID_FILE_ATTRIBUTES;
}

BOOL WINAPI SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes) {
  auto path = AnsiPath(lpFileName);
  return path ? SetFileAttributesW(AnsiPathPtr(path, lpFileName), dwFileAttributes) : FALSE;
}

BOOL WINAPI DeleteFileA(LPCSTR lpFileName) {
  auto path = AnsiPath(lpFileName);
  return path ? DeleteFileW(AnsiPathPtr(path, lpFileName)) : FALSE;
}

BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes) {
  auto path = AnsiPath(lpPathName);
  return path ? CreateDirectoryW(AnsiPathPtr(path, lpPathName), lpSecurityAttributes) : FALSE;
}

BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName) {
  auto path = AnsiPath(lpPathName);
  return path ? RemoveDirectoryW(AnsiPathPtr(path, lpPathName)) : FALSE;
}

BOOL WINAPI CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
  // Both names are converted before either is tested, so one that is too long stops the call
  // before the wide form touches any file.
  auto from = AnsiPath(lpExistingFileName), to = AnsiPath(lpNewFileName);
  return from && to ? CopyFileW(AnsiPathPtr(from, lpExistingFileName), AnsiPathPtr(to, lpNewFileName), bFailIfExists) : FALSE;
}

BOOL WINAPI MoveFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName) {
  auto from = AnsiPath(lpExistingFileName), to = AnsiPath(lpNewFileName);
  return from && to ? MoveFileW(AnsiPathPtr(from, lpExistingFileName), AnsiPathPtr(to, lpNewFileName)) : FALSE;
}

BOOL WINAPI MoveFileExA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, DWORD dwFlags) {
  auto from = AnsiPath(lpExistingFileName), to = AnsiPath(lpNewFileName);
  return from && to ? MoveFileExW(AnsiPathPtr(from, lpExistingFileName), AnsiPathPtr(to, lpNewFileName), dwFlags) : FALSE;
}

HANDLE WINAPI FindFirstFileA(LPCSTR lpFileName, LPWIN32_FIND_DATAA lpFindFileData) {
  auto path = AnsiPath(lpFileName);
  if (!path) return INVALID_HANDLE_VALUE;
  if (!lpFindFileData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  WIN32_FIND_DATAW wide{};
  HANDLE h = FindFirstFileW(AnsiPathPtr(path, lpFileName), &wide);
  // The caller's record is written only on success. The handle is the wide search's own and is
  // handed back as it is, so FindNextFileA can pass it straight to FindNextFileW.
  if (h != INVALID_HANDLE_VALUE) ToAnsiFind(wide, lpFindFileData);
  return h;
}

BOOL WINAPI FindNextFileA(HANDLE hFindFile, LPWIN32_FIND_DATAA lpFindFileData) {
  if (!lpFindFileData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  WIN32_FIND_DATAW wide{};
  // At the end of the search or on an error the caller's record keeps its former contents, and the
  // wide call's last error stands.
  if (!FindNextFileW(hFindFile, &wide)) return FALSE;
  ToAnsiFind(wide, lpFindFileData);
  return TRUE;
}

DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer) {
  // GetTempPathW takes the size before the buffer, so the lambda swaps the two into the order
  // WideAsAnsi uses.
  return WideAsAnsi([](LPWSTR b, DWORD n) { return GetTempPathW(n, b); }, lpBuffer, nBufferLength);
}

UINT WINAPI GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique, LPSTR lpTempFileName) {
  auto folder = AnsiPath(lpPathName);
  if (!folder) return 0;
  // This test is still needed after AnsiPath, which lets a null path through as an empty string.
  if (!lpPathName || !lpTempFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::u16string prefix = lpPrefixString ? qvplat::FromAnsi(lpPrefixString) : std::u16string();
  WCHAR wide[MAX_PATH] = {};
  UINT n = GetTempFileNameW(folder->c_str(), prefix.c_str(), uUnique, wide);
  if (n == 0) return 0;
  // One wide character can take several ANSI bytes, so a name that fits in MAX_PATH wide
  // characters can outgrow it here: 150 characters of two bytes each make 300.
  const std::string name = qvplat::ToAnsi(wide);
  if (name.size() >= MAX_PATH) {
    // The wide name fits and its ANSI form does not: refused, and a file
    // made for it taken away again.
    if (uUnique == 0) DeleteFileW(wide);
    // Set after DeleteFileW, which may change the last error itself.
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return 0;
  }
  // The call has no size parameter: the caller's buffer must hold MAX_PATH bytes, and the test
  // above keeps the name and its NUL within that.
  std::memcpy(lpTempFileName, name.c_str(), name.size() + 1);
  // This is the unique number used in the name, not a text length.
  return n;
}

UINT WINAPI GetWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) {
  return WideAsAnsi([](LPWSTR b, DWORD n) { return GetWindowsDirectoryW(b, n); }, lpBuffer, uSize);
}

UINT WINAPI GetSystemWindowsDirectoryA(LPSTR lpBuffer, UINT uSize) {
  return WideAsAnsi([](LPWSTR b, DWORD n) { return GetSystemWindowsDirectoryW(b, n); }, lpBuffer, uSize);
}

UINT WINAPI GetSystemDirectoryA(LPSTR lpBuffer, UINT uSize) {
  return WideAsAnsi([](LPWSTR b, DWORD n) { return GetSystemDirectoryW(b, n); }, lpBuffer, uSize);
}

DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
  return WideAsAnsi([](LPWSTR b, DWORD n) { return GetCurrentDirectoryW(n, b); }, lpBuffer, nBufferLength);
}

DWORD WINAPI GetShortPathNameA(LPCSTR lpszLongPath, LPSTR lpszShortPath, DWORD cchBuffer) {
  auto path = AnsiPath(lpszLongPath);
  if (!path) return 0;
  if (!lpszLongPath) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return WideAsAnsi([&](LPWSTR b, DWORD n) { return GetShortPathNameW(path->c_str(), b, n); }, lpszShortPath,
                  cchBuffer);
}

DWORD WINAPI GetLongPathNameA(LPCSTR lpszShortPath, LPSTR lpszLongPath, DWORD cchBuffer) {
  auto path = AnsiPath(lpszShortPath);
  if (!path) return 0;
  if (!lpszShortPath) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return WideAsAnsi([&](LPWSTR b, DWORD n) { return GetLongPathNameW(path->c_str(), b, n); }, lpszLongPath, cchBuffer);
}

DWORD WINAPI GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer, LPSTR* lpFilePart) {
  auto path = AnsiPath(lpFileName);
  if (!path) return 0;
  if (!lpFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The file part is not asked of the wide call, since it would point into WideAsAnsi's local
  // buffer; it is found again in the ANSI text below.
  DWORD n = WideAsAnsi([&](LPWSTR b, DWORD size) { return GetFullPathNameW(path->c_str(), size, b, nullptr); },
                     lpBuffer, nBufferLength);
  // Only a result below the buffer size means the text was written. Otherwise the buffer may hold
  // anything, so it is not searched and lpFilePart is left as it was.
  if (lpFilePart && lpBuffer && n && n < nBufferLength) {
    // "C:\dir\a.txt" gives a pointer to "a.txt" inside the caller's buffer; "C:\dir\" ends in the
    // slash, has no file part and gives null.
    char* slash = std::strrchr(lpBuffer, '\\');
    *lpFilePart = slash && slash[1] ? slash + 1 : nullptr;
  }
  return n;
}

}  // extern "C"
