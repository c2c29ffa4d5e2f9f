// A test PC's status database service ("QVSDB") that is slow to stop: asked
// to stop, it reports that its stop is under way and holds there while the
// file C:\QvTest\hold-stop is on its PC (at most two minutes), then stops.
// The remote installer stops it with the PC's spooler, so a test can keep a
// step that stops them running for as long as it needs.
#include <windows.h>

namespace {

SERVICE_STATUS_HANDLE g_status = nullptr;
HANDLE g_stop = nullptr;

void Report(DWORD state, DWORD accepted) {
  SERVICE_STATUS st{SERVICE_WIN32_OWN_PROCESS, state, accepted, NO_ERROR, 0, 0, state == SERVICE_STOP_PENDING ? 120000u : 0u};
  SetServiceStatus(g_status, &st);
}

DWORD WINAPI Control(DWORD control, DWORD, LPVOID, LPVOID) {
  if (control != SERVICE_CONTROL_STOP) return ERROR_CALL_NOT_IMPLEMENTED;
  Report(SERVICE_STOP_PENDING, 0);
  SetEvent(g_stop);
  return NO_ERROR;
}

void WINAPI ServiceMain(DWORD, LPWSTR* argv) {
  g_status = RegisterServiceCtrlHandlerExW(argv[0], Control, nullptr);
  if (!g_status) return;
  Report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP);
  WaitForSingleObject(g_stop, INFINITE);
  for (int i = 0; i < 6000 && GetFileAttributesW(u"C:\\QvTest\\hold-stop") != INVALID_FILE_ATTRIBUTES; ++i) Sleep(20);
  Report(SERVICE_STOPPED, 0);
}

}  // namespace

int main() {
  g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(u"QVSDB"), ServiceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(table) ? 0 : static_cast<int>(GetLastError());
}
