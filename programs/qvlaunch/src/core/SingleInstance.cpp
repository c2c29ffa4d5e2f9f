#include "SingleInstance.h"

#include "qvplat/object_security.h"

namespace qvlaunch {

ForegroundPipe::~ForegroundPipe() { Stop(); }

bool ForegroundPipe::Start(HWND* window) {
  window_ = window;
  event_ = CreateEventW(nullptr, FALSE, FALSE, kEventName);
  if (!event_) return false;
  serving_ = true;
  thread_ = CreateThread(nullptr, 0, Thread, this, 0, nullptr);
  if (!thread_) serving_ = false;
  return thread_ != nullptr;
}

void ForegroundPipe::Stop() {
  if (thread_) {
    exit_ = true;
    SetEvent(event_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  if (event_) {
    CloseHandle(event_);
    event_ = nullptr;
  }
}

DWORD WINAPI ForegroundPipe::Thread(LPVOID parameter) {
  auto* self = static_cast<ForegroundPipe*>(parameter);
  qvplat::UserObjectSecurity security(GENERIC_READ | GENERIC_WRITE | SYNCHRONIZE, 0);
  while (!self->exit_) {
    // Every instance is made as the first: a pipe of the name that someone
    // else made in between ends the service instead of serving beside it.
    const DWORD mode = PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE;
    HANDLE pipe = security.Attributes() ? CreateNamedPipeW(kPipeName, mode, PIPE_TYPE_BYTE | PIPE_WAIT |
                                                                                PIPE_REJECT_REMOTE_CLIENTS,
                                                           1, 0, 0, 0, security.Attributes())
                                        : INVALID_HANDLE_VALUE;
    if (pipe == INVALID_HANDLE_VALUE) break;
    WaitForSingleObject(self->event_, INFINITE);
    if (self->exit_) {
      CloseHandle(pipe);
      break;
    }
    if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
      char16_t text[260] = {};
      DWORD got = 0;
      if (ReadFile(pipe, text, sizeof text - sizeof(char16_t), &got, nullptr) &&
          std::u16string(text) == kForegroundText && self->window_ && *self->window_)
        PostMessageW(*self->window_, WM_LAUNCHER_FOREGROUND, 0, 0);
    }
    DisconnectNamedPipe(pipe);
    CloseHandle(pipe);
  }
  self->serving_ = false;
  return 0;
}

bool SendForegroundRequest() {
  HANDLE pipe = CreateFileW(kPipeName, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE event = OpenEventW(EVENT_ALL_ACCESS, FALSE, kEventName);
  const bool ok = pipe != INVALID_HANDLE_VALUE && event;
  if (ok) {
    SetEvent(event);
    const std::u16string text = kForegroundText;
    DWORD written = 0;
    WriteFile(pipe, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)), &written, nullptr);
  }
  if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
  if (event) CloseHandle(event);
  return ok;
}

bool HandToFirstInstance(const std::u16string& title, int attempts, DWORD pause) {
  HWND first = nullptr;
  for (int i = 0; i <= attempts && !(first = FindWindowW(kWindowClass, title.c_str())); ++i)
    if (i < attempts) Sleep(pause);
  if (!first) return false;
  HWND popup = GetLastActivePopup(first);
  HWND front = popup ? popup : first;
  if (IsWindowVisible(first)) {
    SetForegroundWindow(front);
    return true;
  }
  ShowWindow(first, SW_SHOWNORMAL);
  if (!PostMessageW(first, WM_LAUNCHER_SHOWHIDE, 0, 0)) {
    if (GetLastError() == ERROR_ACCESS_DENIED) SendForegroundRequest();
    return true;
  }
  SetForegroundWindow(front);
  return true;
}

}  // namespace qvlaunch
