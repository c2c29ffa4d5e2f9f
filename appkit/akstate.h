// What each thread of the framework keeps: its window objects, its
// temporary wrappers, the window it is creating and the message it handles.
// Private to the framework's sources.
#pragma once

#include <map>
#include <unordered_map>
#include <utility>

#include "akwnd.h"
#include "win/hooks.h"

class CWinThread;

namespace ak_detail {

struct TempEntry {
  CObject* object;
  void (*release)(CObject*);
};

struct ThreadState {
  std::unordered_map<HWND, CWnd*> windows;
  std::map<std::pair<const void*, const CRuntimeClass*>, TempEntry> temps;
  CWnd* creating = nullptr;
  HHOOK hook = nullptr;  // the creation hook, set at the thread's first creation
  MSG current{};
  CWinThread* thread = nullptr;
  ~ThreadState();
};

ThreadState& State();
// False once the thread's state is gone (objects of static duration outlive
// the main thread's state at the program's end).
bool StateAlive();

}  // namespace ak_detail
