// The one guard of every exported edge: COM methods, DDI entries, monitor
// and port-monitor exports, the SNMP library's exports and the window
// system's calls of window procedures. An exception must never unwind into a
// caller that is not C++ of this module (the spooler, the graphics engine, a
// C caller of an export), so the guard turns one that escapes the entry's
// body into the entry's failure value and one line naming the entry and the
// exception, to the debugger output (qvplat::SetDebugOutputHook) and to
// stderr.
//
// Header-only and part of the platform's public headers, so that the window
// system inside the platform guards its dispatch with the same code as the
// modules above it.
#pragma once

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "win/base.h"
#include "win/debugapi.h"

namespace qvplat {

// Windows' "internal error", the last error an entry answers for an exception.
inline constexpr DWORD kGuardInternalError = 1359;

// Writes the guard's line: "<entry>: exception escaped: <what>".
inline void ReportEscapedException(const char* entry, const char* what) noexcept {
  try {
    std::string line = std::string(entry != nullptr ? entry : "?") + ": exception escaped: " +
                       (what != nullptr ? what : "(not a std::exception)") + "\n";
    OutputDebugStringA(line.c_str());
    std::fputs(line.c_str(), stderr);
  } catch (...) {
    // Out of memory while reporting: the failure value still goes back.
  }
}

namespace guard_detail {
// The entry's name out of the compiler's text of GuardedEntry<Fn>::Call:
// GCC's "[with ...; R (* Fn)(A ...) = Name; ...]", clang's "[Fn = &Name, ...]".
inline std::string EntryName(const char* pretty) {
  const std::string text = pretty;
  size_t equals = std::string::npos;
  if (const size_t gcc = text.find("(* Fn)"); gcc != std::string::npos) {
    equals = text.find(" = ", gcc);
  } else if (const size_t clang = text.find("[Fn = "); clang != std::string::npos) {
    equals = clang + 3;
  }
  if (equals == std::string::npos) return text;
  size_t start = equals + 3;
  if (start < text.size() && text[start] == '&') ++start;
  const size_t end = text.find_first_of(",;]", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// `entry` is the entry's name, or with `pretty` the compiler's text that
// holds it (worked out only when there is something to report).
inline void Report(const char* entry, bool pretty, const char* what) noexcept {
  if (!pretty) return ReportEscapedException(entry, what);
  try {
    ReportEscapedException(EntryName(entry).c_str(), what);
  } catch (...) {
    ReportEscapedException(entry, what);
  }
}

template <class Body>
bool RunReporting(const char* entry, Body& body, bool* outOfMemory, bool pretty = false) noexcept {
  try {
    body();
    return true;
  } catch (const std::bad_alloc& e) {
    *outOfMemory = true;
    Report(entry, pretty, e.what());
  } catch (const std::exception& e) {
    Report(entry, pretty, e.what());
  } catch (...) {
    Report(entry, pretty, nullptr);
  }
  return false;
}
}  // namespace guard_detail

// Runs `body`; its result, or `failure` when an exception escaped it.
template <class R, class Body>
R Guarded(const char* entry, R failure, Body&& body) noexcept {
  R result = failure;
  bool outOfMemory = false;
  auto run = [&] { result = body(); };
  if (!guard_detail::RunReporting(entry, run, &outOfMemory)) return failure;
  return result;
}

// Runs a body without a result; an escaped exception is reported and ends it.
template <class Body>
void GuardedVoid(const char* entry, Body&& body) noexcept {
  bool outOfMemory = false;
  guard_detail::RunReporting(entry, body, &outOfMemory);
}

// For COM methods and other HRESULT entries: E_OUTOFMEMORY for bad_alloc,
// E_UNEXPECTED for any other exception.
template <class Body>
HRESULT GuardedHr(const char* entry, Body&& body) noexcept {
  HRESULT result = E_UNEXPECTED;
  bool outOfMemory = false;
  auto run = [&] { result = body(); };
  if (!guard_detail::RunReporting(entry, run, &outOfMemory)) return outOfMemory ? E_OUTOFMEMORY : E_UNEXPECTED;
  return result;
}

// For entries that answer FALSE (or another failure value) with the thread's
// last error: ERROR_NOT_ENOUGH_MEMORY for bad_alloc, Windows' internal error (1359)
// for any other exception.
template <class R, class Body>
R GuardedLastError(const char* entry, R failure, Body&& body) noexcept {
  R result = failure;
  bool outOfMemory = false;
  auto run = [&] { result = body(); };
  if (!guard_detail::RunReporting(entry, run, &outOfMemory)) {
    SetLastError(outOfMemory ? ERROR_NOT_ENOUGH_MEMORY : kGuardInternalError);
    return failure;
  }
  return result;
}

// How a guarded entry of a table answers an escaped exception: with its
// result type's zero (FALSE, 0, null); with that and the thread's last error
// set as GuardedLastError sets it (the monitors' BOOL entries); or, for an
// entry whose result is a Windows error code (a port's XcvDataPort), with
// that code: ERROR_NOT_ENOUGH_MEMORY or the internal error, never the zero
// that would say success.
enum class EntryFailure { kZero, kZeroWithLastError, kErrorCode };


// The function `Fn` behind the guard, for the tables of entry points handed
// to a caller (the hooks a graphics driver gives the engine, a monitor's
// function table): GuardedEntry<Fn>::Call has Fn's signature.
template <auto Fn, EntryFailure How = EntryFailure::kZero>
struct GuardedEntry;

template <class R, class... A, R (*Fn)(A...), EntryFailure How>
struct GuardedEntry<Fn, How> {
  static R Call(A... args) noexcept {
    auto body = [&]() -> R { return Fn(args...); };
    if constexpr (std::is_void_v<R>) {
      bool outOfMemory = false;
      if (!guard_detail::RunReporting(__PRETTY_FUNCTION__, body, &outOfMemory, true) &&
          How == EntryFailure::kZeroWithLastError)
        SetLastError(outOfMemory ? ERROR_NOT_ENOUGH_MEMORY : kGuardInternalError);
    } else {
      R result{};
      bool outOfMemory = false;
      auto run = [&] { result = body(); };
      if (guard_detail::RunReporting(__PRETTY_FUNCTION__, run, &outOfMemory, true))
        return result;
      if constexpr (How == EntryFailure::kErrorCode) {
        static_assert(std::is_same_v<R, DWORD>, "an entry answering an error code returns a DWORD");
        return outOfMemory ? static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY) : kGuardInternalError;
      }
      if (How == EntryFailure::kZeroWithLastError)
        SetLastError(outOfMemory ? ERROR_NOT_ENOUGH_MEMORY : kGuardInternalError);
      return R{};
    }
  }
};

// The guarded form of `Fn` for a table of entry points whose entries answer
// FALSE with the last error (a print monitor's), and of one that answers a
// Windows error code (a port's XcvDataPort).
template <auto Fn>
constexpr auto GuardedWithLastError() {
  return &GuardedEntry<Fn, EntryFailure::kZeroWithLastError>::Call;
}
template <auto Fn>
constexpr auto GuardedWithErrorCode() {
  return &GuardedEntry<Fn, EntryFailure::kErrorCode>::Call;
}

}  // namespace qvplat
