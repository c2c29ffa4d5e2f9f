#include "SingleInstance.h"

#include "qvplat/object_security.h"

namespace qvlaunch {

ForegroundPipe::~ForegroundPipe() { Stop(); }

bool ForegroundPipe::Start(HWND* window) {
  window_ = window;
  event_ = CreateEventW(nullptr, FALSE, FALSE, kEventName);
  stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!event_ || !stop_) return false;
  serving_ = true;
  thread_ = CreateThread(nullptr, 0, Thread, this, 0, nullptr);
  if (!thread_) serving_ = false;
  return thread_ != nullptr;
}

void ForegroundPipe::Stop() {
  if (thread_) {
    exit_ = true;
    SetEvent(stop_);
    SetEvent(event_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  for (HANDLE* handle : {&event_, &stop_})
    if (*handle) {
      CloseHandle(*handle);
      *handle = nullptr;
    }
}

namespace {

// Waits for an overlapped connect or read on the pipe, at most `limit` ms
// and never past the stop; what did not finish is cancelled and waited for.
bool Finish(HANDLE pipe, OVERLAPPED* ov, HANDLE stop, DWORD limit, DWORD* done) {
  const HANDLE waits[2] = {ov->hEvent, stop};
  if (WaitForMultipleObjects(2, waits, FALSE, limit) == WAIT_OBJECT_0 && GetOverlappedResult(pipe, ov, done, FALSE))
    return true;
  CancelIo(pipe);
  GetOverlappedResult(pipe, ov, done, TRUE);
  return false;
}

}  // namespace

DWORD WINAPI ForegroundPipe::Thread(LPVOID parameter) {
  auto* self = static_cast<ForegroundPipe*>(parameter);
  qvplat::UserObjectSecurity security(GENERIC_READ | GENERIC_WRITE | SYNCHRONIZE, 0);
  HANDLE completed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  while (!self->exit_ && completed) {
    // Every instance is made as the first: a pipe of the name that someone
    // else made in between ends the service instead of serving beside it.
    const DWORD mode = PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED;
    HANDLE pipe = security.Attributes() ? CreateNamedPipeW(kPipeName, mode, PIPE_TYPE_BYTE | PIPE_WAIT |
                                                                                PIPE_REJECT_REMOTE_CLIENTS,
                                                           1, 0, 0, 0, security.Attributes())
                                        : INVALID_HANDLE_VALUE;
    if (pipe == INVALID_HANDLE_VALUE) break;
    const HANDLE rung[2] = {self->event_, self->stop_};
    WaitForMultipleObjects(2, rung, FALSE, INFINITE);
    if (self->exit_) {
      CloseHandle(pipe);
      break;
    }
    // The client that rang connects and writes within the limit, or is let go.
    OVERLAPPED ov{};
    ov.hEvent = completed;
    DWORD done = 0;
    bool connected = ConnectNamedPipe(pipe, &ov) != FALSE;
    if (!connected) {
      const DWORD error = GetLastError();
      connected = error == ERROR_PIPE_CONNECTED ||
                  (error == ERROR_IO_PENDING && Finish(pipe, &ov, self->stop_, self->limit_, &done));
    }
    if (connected && !self->exit_) {
      char16_t text[260] = {};
      ov = OVERLAPPED{};
      ov.hEvent = completed;
      bool read = ReadFile(pipe, text, sizeof text - sizeof(char16_t), &done, &ov) != FALSE;
      if (!read && GetLastError() == ERROR_IO_PENDING) read = Finish(pipe, &ov, self->stop_, self->limit_, &done);
      if (read && std::u16string(text) == kForegroundText && self->window_ && *self->window_)
        PostMessageW(*self->window_, WM_LAUNCHER_FOREGROUND, 0, 0);
    }
    DisconnectNamedPipe(pipe);
    CloseHandle(pipe);
  }
  if (completed) CloseHandle(completed);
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
