#include "ui/Resident.h"

#include <atomic>
#include <memory>

#include "core/Checker.h"
#include "core/Schedule.h"
#include "core/Threads.h"
#include "qvplat/guard.h"
#include "qvplat/object_security.h"
#include "qvupd/Pace.h"
#include "qvupd/Registry.h"
#include "resource.h"
#include "win/commctrl.h"

namespace qvupdr {

using qvupd::CReg;
using qvupd::kUpdaterKey;
using qvupd::UpdaterPace;

namespace {

HWND g_window = nullptr;
CheckThreads g_checks;

CUpdateChecker& Engine() {
  static CUpdateChecker engine;
  return engine;
}

DWORD WINAPI ControlThread(LPVOID) {
  return qvplat::Guarded<DWORD>("qvupdr control thread", 0, [&]() -> DWORD {
    // The global stop event: every account may wait on it, only the
    // system and administrators may set it.
    qvplat::OwnObjectSecurity stopSecurity(/*othersMayWait=*/true, /*ownAccount=*/false);
    HANDLE stop = CreateEventW(stopSecurity.get(), TRUE, FALSE, kStopEvent);
    if (!stop) stop = OpenEventW(SYNCHRONIZE, FALSE, kStopEvent);
    // The reset event has the protection of the log-on's own objects.
    qvplat::OwnObjectSecurity own(/*othersMayWait=*/false);
    HANDLE reset = CreateEventW(own.get(), TRUE, FALSE, kResetEvent);
    // Without both events there is nothing to listen to; the timer still
    // runs the checks.
    if (stop && reset)
      ListenToControlEvents(stop, reset, [](UINT message) {
        if (g_window) PostMessageW(g_window, message, 0, 0);
      });
    if (stop) CloseHandle(stop);
    if (reset) CloseHandle(reset);
    return 0;
  });
}

void RunCheck() {
  CheckHost host;
  host.showOffer = [](const std::u16string& offer, LANGID language) {
    return ShowOfferDialog(offer, language, g_window);
  };
  host.startUpdater = [] { StartUpdater(g_window); };
  const UINT message = RunScheduledCheck(Engine(), host);
  if (g_window) PostMessageW(g_window, message, 0, 0);
}

void StopCheck() {
  Engine().RequestCancel();
  g_checks.Stop(UpdaterPace().Paced(kStopWaitMs));
}

LRESULT CALLBACK CheckerWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return qvplat::Guarded<LRESULT>("qvupdr window", 0, [&]() -> LRESULT {
    switch (message) {
      case WM_CREATE: {
        HANDLE control = CreateThread(nullptr, 0, ControlThread, nullptr, 0, nullptr);
        if (control) CloseHandle(control);
        SetTimer(hwnd, 1, UpdaterPace().Paced(kFirstCheckMs), nullptr);
        return 0;
      }
      case WM_TIMER:
      case WM_UPDR_CHECK_NOW:
        KillTimer(hwnd, 1);
        StopCheck();
        g_checks.Start(RunCheck);
        return 0;
      case WM_UPDR_CHECK_DONE:
        StopCheck();
        SetTimer(hwnd, 1, UpdaterPace().Paced(kNextCheckMs), nullptr);
        return 0;
      case WM_POWERBROADCAST:
        if (wParam == PBT_APMRESUMESUSPEND) {
          KillTimer(hwnd, 1);
          StopCheck();
          SetTimer(hwnd, 1, UpdaterPace().Paced(kFirstCheckMs), nullptr);
        }
        return 0;
      case WM_UPDR_CANCEL_CHECK:
        StopCheck();
        return 0;
      case WM_ENDSESSION:
        // Only a session that really ends ends the checker.
        if (!wParam) return 0;
        [[fallthrough]];
      case WM_UPDR_SHUTDOWN:
      case WM_UPDR_QUIT:
        StopCheck();
        DestroyWindow(hwnd);
        return 0;
      case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
      default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
  });
}

bool RegisterCheckerClass(HINSTANCE instance) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = CheckerWndProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_CHECKER));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = kCheckerClass;
  return RegisterClassExW(&wc) != 0;
}

HWND CreateCheckerWindow(HINSTANCE instance) {
  if (HMODULE imm = LoadLibraryW(u"imm32.dll")) {
    using DisableIme = BOOL(WINAPI*)(DWORD);
    if (auto disable = reinterpret_cast<DisableIme>(GetProcAddress(imm, "ImmDisableIME")))
      disable(static_cast<DWORD>(-1));
  }
  HWND hwnd = CreateWindowExW(0, kCheckerClass, kCheckerTitle, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
  if (!hwnd) return nullptr;
  ShowWindow(hwnd, SW_MINIMIZE);
  ShowWindow(hwnd, SW_HIDE);
  UpdateWindow(hwnd);
  return hwnd;
}

}  // namespace

DWORD ReadUpdateSwitch() {
  DWORD value = 0;
  CReg user;
  if (user.Open(HKEY_CURRENT_USER, kUpdaterKey, KEY_QUERY_VALUE) == ERROR_SUCCESS &&
      user.QueryDWordValue(&value, u"UPDATE") == ERROR_SUCCESS)
    return value;
  CReg machine;
  if (machine.Open(HKEY_LOCAL_MACHINE, kUpdaterKey, KEY_QUERY_VALUE) == ERROR_SUCCESS &&
      machine.QueryDWordValue(&value, u"UPDATE") == ERROR_SUCCESS)
    return value;
  return 0;
}

int ResidentMain(const std::u16string& /*commandLine: "/I" or nothing, alike*/) {
  if (!IsAdministrator()) return 0;
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  // The log-on's own objects get the protection Windows gives them by
  // default: no other account may take the mutex or signal the event.
  qvplat::OwnObjectSecurity own(/*othersMayWait=*/false);
  HANDLE mutex = CreateMutexW(own.get(), FALSE, kInstanceMutex);
  if (!mutex) return 0;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    if (HANDLE reset = CreateEventW(own.get(), TRUE, FALSE, kResetEvent)) {
      SetEvent(reset);
      CloseHandle(reset);
    }
    CloseHandle(mutex);
    return 0;
  }
  if (ReadUpdateSwitch() == 0) {
    CloseHandle(mutex);
    return 0;
  }
  INITCOMMONCONTROLSEX icc{sizeof icc, 0xFF};
  InitCommonControlsEx(&icc);
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  if (!GetClassInfoExW(instance, kCheckerClass, &existing) && !RegisterCheckerClass(instance)) {
    CloseHandle(mutex);
    return 0;
  }
  g_window = CreateCheckerWindow(instance);
  if (!g_window) {
    CloseHandle(mutex);
    return 0;
  }
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  g_window = nullptr;
  CloseHandle(mutex);
  return static_cast<int>(msg.wParam);
}

}  // namespace qvupdr
