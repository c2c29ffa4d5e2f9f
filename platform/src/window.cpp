// Window records: a window is an entry of the handle table that knows its
// class, title, parent, style, creating module and thread. The queries answer
// from the record; a handle that names no window is refused as Windows does.
#include "win/window.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

#include "internal/kobject.h"

namespace {

class WindowObject : public qvplat::KernelObject {
 public:
  std::u16string className;
  std::u16string title;
  HWND parent = nullptr;
  HINSTANCE instance = nullptr;
  LONG_PTR style = 0;
  DWORD threadId = 0;
  DWORD processId = 0;
};

// Titles change after creation; one lock guards every record's fields.
std::mutex& WindowLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

// Every live window, so that DestroyWindow finds the children of a window.
std::vector<HWND>& AllWindows() {
  static std::vector<HWND>* windows = new std::vector<HWND>;
  return *windows;
}

std::shared_ptr<WindowObject> Resolve(HWND hwnd) {
  DWORD saved = GetLastError();
  auto object = std::dynamic_pointer_cast<WindowObject>(qvplat::ResolveHandle(reinterpret_cast<HANDLE>(hwnd)));
  SetLastError(object ? saved : static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  return object;
}

// Copies text into a caller's buffer of nMaxCount characters, truncating.
int CopyOut(const std::u16string& text, LPWSTR buffer, int nMaxCount) {
  if (buffer == nullptr || nMaxCount <= 0) return 0;
  const size_t n = std::min(text.size(), static_cast<size_t>(nMaxCount - 1));
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
  return static_cast<int>(n);
}

HWND ParentOf(HWND hwnd) {
  auto window = Resolve(hwnd);
  if (!window) return nullptr;
  std::lock_guard guard(WindowLock());
  return window->parent;
}

}  // namespace

namespace qvplat {

HWND CreateWindowRecord(const char16_t* className, const char16_t* title, HWND parent, HINSTANCE instance) {
  if (className == nullptr || *className == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (parent != nullptr && !Resolve(parent)) return nullptr;
  auto window = std::make_shared<WindowObject>();
  window->className = className;
  if (title != nullptr) window->title = title;
  window->parent = parent;
  window->instance = instance;
  window->style = parent != nullptr ? WS_CHILD : WS_OVERLAPPED;
  window->threadId = static_cast<DWORD>(syscall(SYS_gettid));
  window->processId = static_cast<DWORD>(getpid());
  HWND hwnd = reinterpret_cast<HWND>(RegisterHandle(std::move(window)));
  std::lock_guard guard(WindowLock());
  AllWindows().push_back(hwnd);
  return hwnd;
}

}  // namespace qvplat

extern "C" {

BOOL WINAPI IsWindow(HWND hWnd) {
  DWORD saved = GetLastError();
  bool is = hWnd != nullptr && Resolve(hWnd) != nullptr;
  SetLastError(saved);  // IsWindow sets no error of its own
  return is ? TRUE : FALSE;
}

HWND WINAPI GetParent(HWND hWnd) {
  HWND parent = ParentOf(hWnd);
  // A parent destroyed before its child would leave a stale handle behind.
  if (parent != nullptr && !IsWindow(parent)) return nullptr;
  return parent;
}

HWND WINAPI GetAncestor(HWND hwnd, UINT gaFlags) {
  if (!Resolve(hwnd)) return nullptr;
  switch (gaFlags) {
    case GA_PARENT:
      return GetParent(hwnd);
    case GA_ROOT:
    case GA_ROOTOWNER: {
      // Records have no owners, so the root and the root owner are the same.
      HWND current = hwnd;
      for (HWND up = GetParent(current); up != nullptr; up = GetParent(current)) current = up;
      return current;
    }
    default:
      return nullptr;
  }
}

int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
  auto window = Resolve(hWnd);
  if (!window) {
    if (lpString != nullptr && nMaxCount > 0) lpString[0] = 0;
    return 0;
  }
  std::lock_guard guard(WindowLock());
  return CopyOut(window->title, lpString, nMaxCount);
}

int WINAPI GetWindowTextLengthW(HWND hWnd) {
  auto window = Resolve(hWnd);
  if (!window) return 0;
  std::lock_guard guard(WindowLock());
  return static_cast<int>(window->title.size());
}

BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  auto window = Resolve(hWnd);
  if (!window) return FALSE;
  std::lock_guard guard(WindowLock());
  window->title = lpString != nullptr ? lpString : u"";
  return TRUE;
}

int WINAPI GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount) {
  auto window = Resolve(hWnd);
  if (!window) return 0;
  if (lpClassName == nullptr || nMaxCount <= 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  return CopyOut(window->className, lpClassName, nMaxCount);
}

DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
  auto window = Resolve(hWnd);
  if (!window) return 0;
  if (lpdwProcessId != nullptr) *lpdwProcessId = window->processId;
  return window->threadId;
}

LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex) {
  auto window = Resolve(hWnd);
  if (!window) return 0;
  switch (nIndex) {
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(window->instance);
    case GWLP_HWNDPARENT: {
      std::lock_guard guard(WindowLock());
      return reinterpret_cast<LONG_PTR>(window->parent);
    }
    case GWLP_ID:
    case GWL_EXSTYLE:
      return 0;
    case GWL_STYLE:
      return window->style;
    default:
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
  if (!Resolve(hWnd)) return FALSE;
  // The window and every record whose parent chain reaches it.
  std::vector<HWND> doomed{hWnd};
  {
    std::lock_guard guard(WindowLock());
    auto& all = AllWindows();
    for (size_t i = 0; i < doomed.size(); ++i)
      for (HWND candidate : all) {
        auto object = std::dynamic_pointer_cast<WindowObject>(qvplat::ResolveHandle(reinterpret_cast<HANDLE>(candidate)));
        if (object && object->parent == doomed[i] &&
            std::find(doomed.begin(), doomed.end(), candidate) == doomed.end())
          doomed.push_back(candidate);
      }
    for (HWND gone : doomed) all.erase(std::remove(all.begin(), all.end(), gone), all.end());
  }
  for (size_t i = doomed.size(); i-- > 1;) qvplat::UnregisterHandle(reinterpret_cast<HANDLE>(doomed[i]));
  qvplat::UnregisterHandle(reinterpret_cast<HANDLE>(hWnd));
  return TRUE;
}

}  // extern "C"
