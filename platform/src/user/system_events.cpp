// The system's messages to the programs' windows: power, the end of the
// session, session changes and the display; the session registrations; the
// ANSI forms of sending and posting.
#include <algorithm>
#include <mutex>
#include <set>
#include <string>

#include "internal/window.h"
#include "qvplat/system_events.h"
#include "qvplat/text.h"
#include "win/wtsapi32.h"

namespace {

// The set holds each window once, so registering the same window twice and unregistering it once
// leaves it unregistered. Code that touches the set holds `lock`.
struct Registrations {
  std::mutex lock;
  std::set<HWND> windows;
};

Registrations& Registered() {
  static auto* r = new Registrations;  // outlives static destructors
  return *r;
}

using qvplat::user::CarriesText;

}  // namespace

namespace qvplat {

LRESULT SendPowerEvent(WPARAM event, LPARAM data) {
  // Only a denied PBT_APMQUERYSUSPEND changes this result; a denial of another power event is
  // ignored. One denial is enough, yet the remaining windows still get the message.
  LRESULT result = TRUE;
  for (HWND w : user::TopLevelWindows())
    if (SendMessageW(w, WM_POWERBROADCAST, event, data) == BROADCAST_QUERY_DENY && event == PBT_APMQUERYSUSPEND)
      result = BROADCAST_QUERY_DENY;
  return result;
}

bool EndSession(LPARAM reason) {
  // Both passes use this one list, so each window that was asked is also told the outcome. The
  // passes stay separate because the answer is not known until the last window has replied. A
  // handler may destroy windows meanwhile, hence the IsWindow checks.
  const auto windows = user::TopLevelWindows();
  bool agreed = true;
  for (HWND w : windows)
    if (IsWindow(w) && !SendMessageW(w, WM_QUERYENDSESSION, 0, reason)) agreed = false;
  for (HWND w : windows)
    if (IsWindow(w)) SendMessageW(w, WM_ENDSESSION, agreed ? TRUE : FALSE, reason);
  return agreed;
}

void SendSessionChange(WPARAM change) {
  std::set<HWND> windows;
  {
    // The set is copied under the lock and the messages go out after it is released. A handler
    // that registers or unregisters a window takes the same non-recursive mutex, and would
    // deadlock if it were still held here.
    auto& r = Registered();
    std::lock_guard guard(r.lock);
    windows = r.windows;
  }
  for (HWND w : windows)
    if (IsWindow(w)) SendMessageW(w, WM_WTSSESSION_CHANGE, change, 1);
}

void SendDisplayChange(UINT bitsPerPixel, int width, int height) {
  // Width goes in the low word and height in the high word: 1920 by 1080 becomes 0x04380780.
  for (HWND w : user::TopLevelWindows())
    SendMessageW(w, WM_DISPLAYCHANGE, bitsPerPixel, MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
}

}  // namespace qvplat

extern "C" {

BOOL WINAPI WTSRegisterSessionNotification(HWND hWnd, DWORD dwFlags) {
  if (dwFlags != NOTIFY_FOR_THIS_SESSION && dwFlags != NOTIFY_FOR_ALL_SESSIONS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!qvplat::user::Get(hWnd)) return FALSE;
  auto& r = Registered();
  std::lock_guard guard(r.lock);
  r.windows.insert(hWnd);
  return TRUE;
}

BOOL WINAPI WTSUnRegisterSessionNotification(HWND hWnd) {
  auto& r = Registered();
  std::lock_guard guard(r.lock);
  // Erasing a window that was not registered does nothing, and the call still succeeds.
  r.windows.erase(hWnd);
  return TRUE;
}

DWORD WINAPI WTSGetActiveConsoleSessionId() { return 1; }

BOOL WINAPI ProcessIdToSessionId(DWORD, DWORD* pSessionId) {
  if (!pSessionId) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pSessionId = 1;  // every process of the machine runs in its one session
  return TRUE;
}

long WINAPI BroadcastSystemMessageW(DWORD flags, LPDWORD info, UINT msg, WPARAM wp, LPARAM lp) {
  constexpr DWORD kKnownFlags = BSF_QUERY | BSF_IGNORECURRENTTASK | BSF_FLUSHDISK | BSF_NOHANG | BSF_POSTMESSAGE |
                                BSF_FORCEIFHUNG | BSF_NOTIMEOUTIFNOTHUNG | BSF_ALLOWSFW | BSF_SENDNOTIFYMESSAGE;
  // A query needs the windows' answers, and posted or notify messages bring none back, so those
  // combinations are refused along with unknown flags.
  if ((flags & ~kKnownFlags) || ((flags & BSF_QUERY) && (flags & (BSF_POSTMESSAGE | BSF_SENDNOTIFYMESSAGE)))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // A null `info` addresses applications. Otherwise `info` is also an output: it is overwritten
  // with the recipients actually served, which is 0 when applications were not asked for.
  const bool toApplications = !info || *info == BSM_ALLCOMPONENTS || (*info & BSM_APPLICATIONS);
  if (info) *info = toApplications ? BSM_APPLICATIONS : 0;
  if (!toApplications) return 1;
  if ((flags & BSF_POSTMESSAGE) && CarriesText(msg) && lp) {
    SetLastError(ERROR_MESSAGE_SYNC_ONLY);  // the text would be read after the caller's buffer is gone
    return -1;
  }
  // This process's windows, unless the caller is to be left out.
  if (!(flags & BSF_IGNORECURRENTTASK)) {
    for (HWND w : qvplat::user::TopLevelWindows()) {
      if (flags & BSF_POSTMESSAGE) {
        PostMessageW(w, msg, wp, lp);
        continue;
      }
      DWORD_PTR answer = 0;
      const UINT timeout = (flags & BSF_NOHANG) ? 5000 : 30000;
      // The first denial ends the broadcast with 0, so later windows and the other processes do
      // not get the message. A window that times out makes the call return 0 and does not count as
      // a denial.
      if (SendMessageTimeoutW(w, msg, wp, lp, SMTO_ABORTIFHUNG, timeout, &answer) && (flags & BSF_QUERY) &&
          answer == BROADCAST_QUERY_DENY)
        return 0;
    }
  }
  // BSF_IGNORECURRENTTASK skips only the loop above; other processes are still reached.
  if (flags & BSF_POSTMESSAGE) {
    for (auto& [h, f] : qvplat::user::shared::ForeignTopLevel()) qvplat::user::shared::PostTo(h, f.pid, msg, wp, lp);
  } else {
    qvplat::user::shared::SendToOtherProcesses(msg, wp, lp);
  }
  return 1;
}

long WINAPI BroadcastSystemMessageA(DWORD flags, LPDWORD info, UINT msg, WPARAM wp, LPARAM lp) {
  // The converted text lives in a local string, which is enough because the sending call returns
  // after the windows have read it. A posted text is passed on unconverted, and the wide form
  // refuses it.
  if (CarriesText(msg) && lp && !(flags & BSF_POSTMESSAGE)) {
    std::u16string text = qvplat::FromAnsi(reinterpret_cast<const char*>(lp));
    return BroadcastSystemMessageW(flags, info, msg, wp, reinterpret_cast<LPARAM>(text.c_str()));
  }
  return BroadcastSystemMessageW(flags, info, msg, wp, lp);
}

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  // `text` must outlive the synchronous send, so it stays in this scope until SendMessageW
  // returns.
  if (CarriesText(Msg) && lParam) {
    std::u16string text = qvplat::FromAnsi(reinterpret_cast<const char*>(lParam));
    return SendMessageW(hWnd, Msg, wParam, reinterpret_cast<LPARAM>(text.c_str()));
  }
  return SendMessageW(hWnd, Msg, wParam, lParam);
}

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (CarriesText(Msg) && lParam) {
    // A posted text would be read after the sender's buffer is gone.
    SetLastError(ERROR_MESSAGE_SYNC_ONLY);
    return FALSE;
  }
  return PostMessageW(hWnd, Msg, wParam, lParam);
}

}  // extern "C"
