/*
 * Polls the printers' status on worker threads and reports to the windows by posted messages.
 * BuildPollGroups gathers printers on the same port behind one primary, so that a port is asked
 * once. StartPoll hands the groups to a PollMaster thread, which waits its turn on a named mutex,
 * runs each group on a thread of its own and tells the console when the wait for them is over. The
 * counters in PollState link these threads: `waiting` limits the queue and `running` is what
 * WaitForPolls watches.
 */
#include "Poll.h"

#include <cstring>
#include <thread>

#include "StatusMonitorTree.h"
#include "qvplat/text.h"

namespace qvstatprov {

namespace {

constexpr char kRefreshNames[] = "PrinterStatus;PrinterDisplay;ServiceTag;DisplayLang";

bool ReadModel(const std::shared_ptr<ManagerHandle>& h, std::u16string* out) {
  std::vector<BYTE> value;
  if (!h || !h->Read(u"PrinterModel", &value, 256)) return false;
  // The monitor writes the model in single-byte text.
  std::string text;
  // Stops at the first zero or at the end of the value, so text without a final zero is read
  // correctly too.
  for (BYTE b : value) {
    if (!b) break;
    text.push_back(static_cast<char>(b));
  }
  *out = qvplat::FromAnsi(text);
  return true;
}

// A printer without a manager handle is left out here, which is why BuildPollGroups can use
// `p.manager` unchecked afterwards.
bool TakesPart(const MonitoredPrinter& p) {
  DWORD status = 0;
  return p.manager && p.manager->ReadDword(u"SpoolerStatus", &status) && (status & 8);
}

void RunGroup(const PollGroup& g) {
  Manager().direct(g.primary->get(), "RefreshStatus", kRefreshNames, sizeof kRefreshNames);
  // Only the primary was refreshed, so its values are copied to the partners. A value that cannot
  // be read is skipped, and the partners keep their old one.
  if (g.flags & kAddSharedPort) {
    for (const char16_t* name : {u"DisStatus", u"PrinterModel", u"PrinterBinConfig", u"PrinterOptConfig"}) {
      std::vector<BYTE> value;
      if (!g.primary->Read(name, &value, 1024)) continue;
      for (const auto& partner : g.partners)
        partner->Write(name, value.data(), static_cast<DWORD>(value.size()));
    }
  }
  // Posted after the copying, so that a partner's window finds the new values when it reads them.
  if (g.primaryWindow) PostMessageW(g.primaryWindow, kPollDoneMessage, 0, 0);
  if (g.flags & kAddSharedPort)
    for (HWND w : g.partnerWindows)
      if (w) PostMessageW(w, kPollDoneMessage, 0, 0);
}

struct Job {
  HWND console;
  std::vector<std::shared_ptr<PollGroup>> groups;
};

DWORD WINAPI PollMaster(LPVOID param) {
  std::unique_ptr<Job> job(static_cast<Job*>(param));
  PollState& state = Polling();
  HANDLE mutex = CreateMutexW(nullptr, FALSE, kPollingMutex);
  DWORD w = mutex ? WaitForSingleObject(mutex, state.mutexWaitMs.load()) : WAIT_FAILED;
  // A holder that ended without giving the mutex back leaves it to us; one
  // that keeps it past the wait is passed by: the poll runs without it.
  bool owned = w == WAIT_OBJECT_0 || w == WAIT_ABANDONED;
  // Lowered as soon as the wait for the mutex is over, so one further poll can queue up while this
  // one runs.
  --state.waiting;
  state.busy = true;
  std::vector<HANDLE> done;
  for (auto& g : job->groups) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event) continue;
    HANDLE copy = nullptr;
    // The group's thread gets its own handle to the event, because this thread closes its handle
    // after the wait even if the group is still working.
    DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
    if (!copy) {
      CloseHandle(event);
      continue;
    }
    done.push_back(event);
    // The group and its handles live as long as its thread needs them,
    // even when the wait below gives up on it.
    std::thread([g, copy] {
      RunGroup(*g);
      SetEvent(copy);
      CloseHandle(copy);
    }).detach();
  }
  // More than 64 groups are waited for in batches.
  DWORD start = GetTickCount();
  // All batches share one time limit: 70 groups are waited for as 64 and then 6, and once the time
  // is used up a later batch is only checked, with a wait of 0.
  for (size_t i = 0; i < done.size(); i += MAXIMUM_WAIT_OBJECTS) {
    DWORD n = static_cast<DWORD>(std::min<size_t>(MAXIMUM_WAIT_OBJECTS, done.size() - i));
    DWORD elapsed = GetTickCount() - start;
    WaitForMultipleObjects(n, done.data() + i, TRUE, elapsed < kPollGroupsWait ? kPollGroupsWait - elapsed : 0);
  }
  for (HANDLE e : done) CloseHandle(e);
  // Only the owner may release a mutex, so a poll that went ahead without it must not try.
  if (owned) ReleaseMutex(mutex);
  if (mutex) CloseHandle(mutex);
  // The interval is read again after each poll, so the message carries the user's present setting.
  PostMessageW(job->console, kPollFinishedMessage, 0, static_cast<LPARAM>(ReadPollSettings().intervalMs));
  state.busy = false;
  PostMessageW(job->console, kIconUpdateMessage, 0, 0);
  // Lowered after both messages are posted. Group threads that outlast the wait are not counted in
  // it.
  --state.running;
  return 0;
}

}  // namespace

DWORD ClampPollingTime(DWORD seconds, bool present) {
  // A value out of range becomes 30, not the nearest limit: 10 and 900 both give 30.
  if (!present || seconds < 15 || seconds > 600) return 30;
  return seconds;
}

PollSettings ReadPollSettings() {
  PollSettings s;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, qvstatus::kPspKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return s;
  DWORD value = 0, size = 4, type = 0;
  if (RegQueryValueExW(key, u"Polling", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
      type == REG_DWORD && size == 4)
    s.polling = value != 0;
  // The query before this one overwrote `size` with the length of its own data.
  size = 4;
  bool present = RegQueryValueExW(key, u"PollingTime", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                     ERROR_SUCCESS &&
                 type == REG_DWORD && size == 4;
  s.intervalMs = ClampPollingTime(value, present) * 1000;
  RegCloseKey(key);
  return s;
}

std::vector<PollGroup> BuildPollGroups(const PrinterList& printers) {
  std::vector<PollGroup> groups;
  auto readExt = [](const MonitoredPrinter& p, DWORD* out) { p.manager->ReadDword(u"PrinterExtStatus", out); };
  for (const auto& owned : printers) {
    const MonitoredPrinter& p = *owned;
    if (!TakesPart(p)) continue;
    // This pointer into `groups` stays good because the vector grows only in the branch where it
    // is null.
    PollGroup* g = nullptr;
    for (auto& candidate : groups)
      if (qvplat::EqualNoCase(candidate.port, p.port.port)) g = &candidate;
    auto takePrimary = [&](PollGroup& group) {
      group.primary = p.manager;
      group.primaryWindow = p.statusWindow;
      group.flags = p.addFunc;
      group.deviceName = p.deviceName;
      group.driverName = p.driverName;
    };
    std::u16string model;
    if (!g) {
      PollGroup fresh;
      takePrimary(fresh);
      fresh.port = p.port.port;
      // The preferred primary is the printer whose device name is the model the port reports.
      // Until one is found, the first printer on the port holds the place.
      if (ReadModel(p.manager, &model) && qvplat::EqualNoCase(model, p.deviceName)) {
        fresh.modelMatched = true;
        if (p.addFunc & kAddSharedPort) readExt(p, &fresh.extStatus);
      }
      groups.push_back(std::move(fresh));
    } else if (!g->modelMatched) {
      if (ReadModel(p.manager, &model) && qvplat::EqualNoCase(model, p.deviceName)) {
        takePrimary(*g);
        g->modelMatched = true;
        if (p.addFunc & kAddSharedPort) readExt(p, &g->extStatus);
      }
    } else if ((p.addFunc & kAddSharedPort) && !(g->extStatus & 7) && g->deviceName == p.deviceName &&
               g->driverName != p.driverName) {
      DWORD ext = 0;
      // A matched primary gives way to the same device under another driver only if its own low
      // three bits are all clear and the newcomer's are all set: 0 yields to 7 but not to 3.
      if (p.manager->ReadDword(u"PrinterExtStatus", &ext) && (ext & 7) == 7) {
        g->primary = p.manager;
        g->primaryWindow = p.statusWindow;
        g->flags = p.addFunc;
        g->extStatus = ext;
        g->driverName = p.driverName;
      }
    }
  }
  // Partners are gathered in a second pass, since the first may still change a group's primary.
  // They need a manager handle but not the status bit TakesPart asks for.
  for (auto& g : groups) {
    if (!(g.flags & kAddSharedPort)) continue;
    for (const auto& p : printers) {
      if (!(p->addFunc & kAddSharedPort) || !p->manager) continue;
      if (!qvplat::EqualNoCase(p->port.port, g.port) || p->deviceName != g.deviceName ||
          p->driverName == g.driverName)
        continue;
      g.partners.push_back(p->manager);
      g.partnerWindows.push_back(p->statusWindow);
    }
  }
  return groups;
}

PollState& Polling() {
  static PollState state;
  return state;
}

bool StartPoll(HWND console, std::vector<PollGroup> groups) {
  PollState& state = Polling();
  // One poll may wait for its turn; a further request adds nothing to it.
  if (state.waiting > 0) return false;
  auto job = std::make_unique<Job>();
  job->console = console;
  for (auto& g : groups) job->groups.push_back(std::make_shared<PollGroup>(std::move(g)));
  // Counted before the thread exists, because PollMaster lowers both counters and may do so before
  // CreateThread returns.
  ++state.waiting;
  ++state.running;
  HANDLE thread = CreateThread(nullptr, 0, PollMaster, job.get(), 0, nullptr);
  if (!thread) {
    --state.waiting;
    --state.running;
    return false;
  }
  // The thread now owns the job and may already have deleted it, so it must not be used from here
  // on.
  job.release();
  CloseHandle(thread);
  return true;
}

bool WaitForPolls(DWORD wait) {
  DWORD start = GetTickCount();
  while (Polling().running > 0) {
    // The unsigned difference stays right when the tick count wraps round to 0.
    if (GetTickCount() - start >= wait) return false;
    Sleep(20);
  }
  return true;
}

}  // namespace qvstatprov
