// The stand-in for the two outside services the status programs rely on:
//   qvstandin install   registers QVSDB (after the spooler) and QVPWD (after
//                       both) with the service manager, starting on demand, as
//                       runs of this program; exit code the error (0 when done)
//   qvstandin <service> what the manager runs: the service program of QVSDB
//                       or QVPWD.
// What the status programs see of them is their service states and their
// named events: QVSDB sets "QVSDB:START_STATUS" once it runs; QVPWD sets
// "QVPWD:INITIALIZED" once it runs and, while it runs, "QVPWD:ADD_DEL_PRN_TSE"
// when a printer is added or deleted and "QVPWD:DEL_PRN:<printer>" when that
// printer is deleted. Each event is set in both the session's and the global
// name space, since the programs open one or the other by the system they run
// on; "Global\PWDJOBEVENT:<printer>", which the language monitor's status
// thread of that printer opens, when a job of the printer is added or changes.
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "windows.h"

namespace {

constexpr char16_t kProgramPath[] = u"C:\\Program Files\\Quorvel\\Status Monitor\\qvstandin.exe";

SERVICE_STATUS_HANDLE g_status = nullptr;
HANDLE g_stop = nullptr;

void Report(DWORD state, DWORD accepted = 0) {
  SERVICE_STATUS st{SERVICE_WIN32_OWN_PROCESS, state, accepted, NO_ERROR, 0, 0, 0};
  SetServiceStatus(g_status, &st);
}

DWORD WINAPI Control(DWORD control, DWORD, LPVOID, LPVOID) {
  if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
    Report(SERVICE_STOP_PENDING);
    SetEvent(g_stop);
    return NO_ERROR;
  }
  return control == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

// Sets the named event in both name spaces; a missing event is made as the
// programs make it (manual reset for the flags they test, automatic for the
// per-printer ones), so a program that opens it later still sees it set.
// A flag the service raises (manual reset) stays held for the service's
// life: closed, a flag nobody else held yet would go with its last handle,
// and a program that opens it later would never see it set.
void SetNamed(const std::u16string& name, bool manualReset, bool onlyExisting = false) {
  static std::map<std::u16string, HANDLE> held;
  for (const std::u16string& full : {name, u"Global\\" + name}) {
    if (auto it = held.find(full); it != held.end()) {
      SetEvent(it->second);
      continue;
    }
    HANDLE e = onlyExisting ? OpenEventW(EVENT_MODIFY_STATE, FALSE, full.c_str())
                            : CreateEventW(nullptr, manualReset, FALSE, full.c_str());
    if (!e) continue;
    SetEvent(e);
    if (manualReset && !onlyExisting) held.emplace(full, e);
    else CloseHandle(e);
  }
}

std::set<std::u16string> PrinterNames() {
  std::set<std::u16string> names;
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  if (needed && EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 4, buffer.data(), needed, &needed, &count)) {
    auto* info = reinterpret_cast<PRINTER_INFO_4W*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) names.insert(info[i].pPrinterName);
  }
  return names;
}

// Each job of a printer (by its id) as what a watcher of it would see change.
using JobStates = std::map<DWORD, std::u16string>;

JobStates JobsOf(const std::u16string& printerName) {
  JobStates jobs;
  std::u16string name = printerName;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(name.data(), &printer, nullptr)) return jobs;
  DWORD needed = 0, count = 0;
  EnumJobsW(printer, 0, 0xFFFFFFFFu, 1, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  if (needed && EnumJobsW(printer, 0, 0xFFFFFFFFu, 1, buffer.data(), needed, &needed, &count)) {
    auto* info = reinterpret_cast<JOB_INFO_1W*>(buffer.data());
    for (DWORD i = 0; i < count; ++i) {
      const JOB_INFO_1W& j = info[i];
      jobs[j.JobId] = qvplat::FromUtf8(std::to_string(j.Status) + "/" + std::to_string(j.Priority) + "/" +
                                      std::to_string(j.TotalPages) + "/" + std::to_string(j.PagesPrinted)) +
                      u"/" + (j.pDocument ? j.pDocument : u"") + u"/" + (j.pStatus ? j.pStatus : u"");
    }
  }
  ClosePrinter(printer);
  return jobs;
}

// Sets the job event of each printer with a job that is new or changed since
// `known`, which becomes what the printers hold now. The event is only ever
// one a status thread made (it is automatic: one set before would wake the
// thread for a job long gone).
void TellJobChanges(const std::set<std::u16string>& printers, std::map<std::u16string, JobStates>* known) {
  std::map<std::u16string, JobStates> now;
  for (const auto& printer : printers) now[printer] = JobsOf(printer);
  for (const auto& [printer, jobs] : now) {
    const JobStates& before = (*known)[printer];
    const bool changed = std::any_of(jobs.begin(), jobs.end(), [&](const auto& job) {
      auto it = before.find(job.first);
      return it == before.end() || it->second != job.second;
    });
    if (!changed) continue;
    const std::u16string name = (u"Global\\PWDJOBEVENT:" + printer).substr(0, 260);  // as the opener cuts it
    if (HANDLE e = OpenEventW(EVENT_MODIFY_STATE, FALSE, name.c_str())) {
      SetEvent(e);
      CloseHandle(e);
    }
  }
  *known = std::move(now);
}

// QVPWD's watch: the server's printer and job changes until the service stops.
void WatchPrinters() {
  HANDLE server = nullptr;
  HANDLE change = nullptr;
  if (OpenPrinterW(nullptr, &server, nullptr))
    change = FindFirstPrinterChangeNotification(
        server, PRINTER_CHANGE_ADD_PRINTER | PRINTER_CHANGE_DELETE_PRINTER | PRINTER_CHANGE_ADD_JOB | PRINTER_CHANGE_SET_JOB,
        0, nullptr);
  std::set<std::u16string> known = PrinterNames();
  std::map<std::u16string, JobStates> jobs;
  for (const auto& printer : known) jobs[printer] = JobsOf(printer);
  // Initialised once the watch is in place: a printer added by someone who
  // waited for the event is always told of.
  SetNamed(u"QVPWD:INITIALIZED", true);
  if (change == INVALID_HANDLE_VALUE || !change) {
    if (server) ClosePrinter(server);
    return;
  }
  HANDLE waits[] = {g_stop, change};
  while (WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
    DWORD what = 0;
    FindNextPrinterChangeNotification(change, &what, nullptr, nullptr);
    const std::set<std::u16string> now = PrinterNames();
    if (what & (PRINTER_CHANGE_ADD_PRINTER | PRINTER_CHANGE_DELETE_PRINTER)) {
      for (const auto& gone : known)
        if (!now.count(gone)) SetNamed(u"QVPWD:DEL_PRN:" + gone, false, true);  // only a status thread's own event
      SetNamed(u"QVPWD:ADD_DEL_PRN_TSE", true);
    }
    known = now;
    if (what & PRINTER_CHANGE_JOB) TellJobChanges(known, &jobs);
  }
  FindClosePrinterChangeNotification(change);
  ClosePrinter(server);
}

void WINAPI ServiceMain(DWORD, LPWSTR* argv) {
  const std::u16string name = argv[0];
  g_status = RegisterServiceCtrlHandlerExW(argv[0], Control, nullptr);
  if (!g_status) return;
  g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN);
  if (qvplat::EqualNoCase(name, u"QVSDB")) {
    SetNamed(u"QVSDB:START_STATUS", false);
    WaitForSingleObject(g_stop, INFINITE);
  } else {
    WatchPrinters();
    WaitForSingleObject(g_stop, INFINITE);
  }
  Report(SERVICE_STOPPED);
}

DWORD Install() {
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE | SC_MANAGER_CONNECT);
  if (!scm) return GetLastError();
  struct Service {
    const char16_t* name;
    const char16_t* display;
    const char16_t* dependencies;  // a MULTI_SZ
  };
  const Service services[] = {
      {u"QVSDB", u"Quorvel Status Database", u"Spooler\0"},
      {u"QVPWD", u"Quorvel Printer Watch", u"QVSDB\0Spooler\0"},
  };
  DWORD result = NO_ERROR;
  for (const Service& s : services) {
    const std::u16string image = u"\"" + std::u16string(kProgramPath) + u"\" " + s.name;
    SC_HANDLE svc = CreateServiceW(scm, s.name, s.display, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                   SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, image.c_str(), nullptr, nullptr,
                                   s.dependencies, nullptr, nullptr);
    if (!svc && GetLastError() != ERROR_SERVICE_EXISTS) {
      result = GetLastError();
      break;
    }
    if (svc) CloseServiceHandle(svc);
  }
  CloseServiceHandle(scm);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return ERROR_INVALID_PARAMETER;
  const std::string command = argv[1];
  if (command == "install") {
    // The program itself goes where the services' image path names it.
    if (GetFileAttributesW(kProgramPath) == INVALID_FILE_ATTRIBUTES && !qvplat::InstallProgram(kProgramPath, "qvstandin"))
      return ERROR_FILE_NOT_FOUND;
    return static_cast<int>(Install());
  }
  if (command != "QVSDB" && command != "QVPWD") return ERROR_INVALID_PARAMETER;
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(u"QVSDB"), ServiceMain},
                                  {const_cast<LPWSTR>(u"QVPWD"), ServiceMain},
                                  {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(table) ? 0 : static_cast<int>(GetLastError());
}
