/*
 * Runs a step of the life in a child process and turns the text it prints back into a step result,
 * and gives steps the means to work the desktop and the print queues. RunOnItsOwn starts the child
 * through RunProgram, logs the lines before the result and reads the result line. The window
 * helpers build on OthersWindows, a fresh list at each call, and poll until something shows or a
 * limit passes. Printing and job listing go through the Windows spooler calls, and clicks are
 * posted as messages, so a caller has to wait for their effect.
 */
#include "StepTools.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "local_queues.h"
#include "qvplat/text.h"
#include "win/gdi.h"
#include "win/processes.h"
#include "win/user.h"
#include "win/winspool.h"

extern char** environ;

namespace qvlife {

// A program of the build run on the PC (its QV_MACHINE), its output said.
int RunProgram(Life& life, const std::vector<std::string>& args, std::string* output) {
  const std::string program = (life.paths().build / args[0]).string();
  std::vector<std::string> a = args;
  // The list must hold at least the program's name, which is taken as relative to the build
  // directory.
  a[0] = program;
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // The pointers lead into the strings of `a`, so that list must stay unchanged until the spawn.
  std::vector<char*> argv;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end has to go before the reading starts, or read would never
  // report the end of the output.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return -1;
  }
  char buffer[4096];
  // Reading comes before waitpid because a child that fills the pipe stops until someone empties
  // it; waiting first could hang both.
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) output->append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, the same as one that could not be started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

StepResult RunOnItsOwn(Life& life, const char* own, const char* step, int number) {
  // The child inherits this through `environ`, so it is set before the run and taken away straight
  // after it.
  setenv(own, "1", 1);
  std::string output;
  const int code = RunProgram(life, {"qvlife", "--life", life.paths().life.string(), "--step", step}, &output);
  unsetenv(own);
  // Its lines in the life's log; its result is the step's.
  const std::string mark = "   step " + std::to_string(number) + " ";
  // For step 7 the mark is "   step 7 "; the space at its end keeps it from matching step 70.
  const size_t at = output.find(mark);
  for (size_t line = 0; line < (at == std::string::npos ? output.size() : at);) {
    const size_t end = output.find('\n', line);
    // On a last line without a newline `end` is npos, and substr then takes all that remains.
    const std::string text = output.substr(line, end - line);
    if (text.rfind("== step", 0) != 0) life.Say(text);
    if (end == std::string::npos) break;
    line = end + 1;
  }
  if (at == std::string::npos)
    return Failed("the package's own run ended with " + std::to_string(code) + " and no result:\n" + output);
  // A rest of "done: 2 pages (1.4 s)" followed by a line of dashes loses the dashes, then the
  // time, and `after` skips "done: " to leave "2 pages".
  std::string said = output.substr(at + mark.size());
  if (const size_t tail = said.find("\n-----"); tail != std::string::npos) said.erase(tail);
  while (!said.empty() && said.back() == '\n') said.pop_back();
  // Its own run's time goes: the life says the step's whole time.
  if (said.size() > 2 && said.back() == ')')
    if (const size_t open = said.rfind(" ("); open != std::string::npos && said.compare(said.size() - 3, 3, " s)") == 0)
      said.erase(open);
  // The 2 is for the colon and space after the word; the min gives an empty text when the word
  // stands alone.
  auto after = [&](const std::string& word) { return said.substr(std::min(said.size(), word.size() + 2)); };
  if (said.rfind("done", 0) != 0 && said.rfind("skipped", 0) != 0) return Failed(after("FAILED"));
  // A run that said its result and then ended badly (a leak or an error
  // found as it ended) has not lived its step well.
  if (code != 0)
    return Failed("the package's own run ended with " + std::to_string(code) + " after its result:\n" +
                  output.substr(at));
  return said.rfind("done", 0) == 0 ? Done(after("done")) : Skipped(after("skipped"));
}

// The queues of the P7410 driver on the PC, with their ports.
std::vector<std::pair<std::string, std::string>> SuiteQueues() {
  std::vector<std::pair<std::string, std::string>> queues;
  for (const qvtest::LocalQueue& q : qvtest::LocalQueues())
    if (q.driver == kDriver) queues.emplace_back(qvplat::ToUtf8(q.name), qvplat::ToUtf8(q.port));
  return queues;
}

// Gives one line per job without the printed flag. A queue that can't be opened adds nothing, so
// an empty text doesn't prove that each queue was looked at.
std::string JobsLeft() {
  std::string left;
  for (const auto& [name, port] : SuiteQueues()) {
    std::u16string queue = qvplat::FromUtf8(name);
    HANDLE printer = nullptr;
    if (!OpenPrinterW(queue.data(), &printer, nullptr)) continue;
    DWORD needed = 0, count = 0;
    // This first call has no buffer and only asks for the size in bytes.
    EnumJobsW(printer, 0, 0xFFFFFFFFu, 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed + 16);
    if (needed && EnumJobsW(printer, 0, 0xFFFFFFFFu, 1, buffer.data(), needed, &needed, &count)) {
      // The document names are pointers into the same buffer, so it must outlive the loop.
      const auto* jobs = reinterpret_cast<const JOB_INFO_1W*>(buffer.data());
      for (DWORD i = 0; i < count; ++i)
        if (!(jobs[i].Status & JOB_STATUS_PRINTED))
          left += name + ": " + qvplat::ToUtf8(jobs[i].pDocument ? jobs[i].pDocument : u"") + " (status " +
                  std::to_string(jobs[i].Status) + ")\n";
    }
    ClosePrinter(printer);
  }
  return left;
}

// The shown top-level windows of the PC that belong to other processes than
// this one, with their titles.
bool HasStatusWindowFor(DWORD console, const std::u16string& queue) {
  struct Seen {
    DWORD process;
    std::u16string queue;
    bool found = false;
  } seen{console, queue};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Seen*>(p);
        if (ProcessOf(w) != s->process) return TRUE;
        WCHAR title[256] = {};
        GetWindowTextW(w, title, 256);
        const std::u16string t = title;
        // The title must end with the queue's name: for "P1", "Printer Status - P1" fits and
        // "Printer Status - P12" doesn't.
        s->found = t.size() > s->queue.size() && t.compare(t.size() - s->queue.size(), s->queue.size(), s->queue) == 0 &&
                   t.find(u"Printer Status") != std::u16string::npos;
        // Stopping at the first match keeps a later window from overwriting `found`.
        return !s->found;
      },
      reinterpret_cast<LPARAM>(&seen));
  return seen.found;
}

std::vector<std::pair<HWND, std::string>> OthersWindows() {
  std::vector<std::pair<HWND, std::string>> out;
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        DWORD process = 0;
        GetWindowThreadProcessId(w, &process);
        if (process == GetCurrentProcessId() || !IsWindowVisible(w)) return TRUE;
        WCHAR title[256] = {};
        GetWindowTextW(w, title, 256);
        reinterpret_cast<std::vector<std::pair<HWND, std::string>>*>(p)->emplace_back(w, qvplat::ToUtf8(title));
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&out));
  return out;
}

// Ends the owning processes outright, with exit code 1, whoever started them; one that can't be
// opened is passed over.
void EndOthersShowing() {
  for (const auto& [w, title] : OthersWindows()) {
    HANDLE p = OpenProcess(PROCESS_TERMINATE, FALSE, ProcessOf(w));
    if (p) {
      TerminateProcess(p, 1);
      CloseHandle(p);
    }
  }
}

// Waits until `found` picks a window of the others'; null at the limit.
HWND WaitForWindow(const std::function<bool(HWND, const std::string&)>& found, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The time is tested before each look, so a limit of zero gives null without looking.
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& [w, title] : OthersWindows())
      if (found(w, title)) return w;
    Sleep(50);
  }
  return nullptr;
}

HWND Control(HWND top, int id, bool shownOnly) {
  struct Search {
    int id;
    bool shownOnly;
    HWND found = nullptr;
  } search{id, shownOnly};
  // This walks nested children too, where GetDlgItem sees only direct ones; the first match wins
  // if an id occurs twice.
  EnumChildWindows(
      top,
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        if (GetDlgCtrlID(w) != s->id || (s->shownOnly && !IsWindowVisible(w))) return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool WaitUntil(const std::function<bool()>& ready, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is asked before the clock, so it is tried at least once and again after the last
  // sleep.
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Sleep(20);
  }
  return true;
}

int PrintDocument(const std::u16string& queue, const std::u16string& name, const std::u16string& line) {
  HDC dc = CreateDCW(u"WINSPOOL", queue.c_str(), nullptr, nullptr);
  if (!dc) return 0;
  DOCINFOW doc{};
  doc.cbSize = sizeof doc;
  doc.lpszDocName = name.c_str();
  const int job = StartDocW(dc, &doc);
  // Each stage runs only if the one before it worked, and any failure makes the returned job
  // number 0.
  bool ok = job > 0 && StartPage(dc) > 0;
  ok = ok && TextOutW(dc, 400, 400, line.c_str(), static_cast<int>(line.size()));
  ok = ok && EndPage(dc) > 0 && EndDoc(dc) > 0;
  DeleteDC(dc);
  return ok ? job : 0;
}

// Posting returns at once, so a click that opens a modal dialog doesn't hold up the caller; true
// means only that the message was queued.
bool PostClick(HWND button) { return button && PostMessageW(button, BM_CLICK, 0, 0); }

// A user's click on the middle of a control: the mouse input the window
// manager posts, for the module's own loops to take.
void MouseClick(HWND target) {
  RECT r{};
  GetClientRect(target, &r);
  // A client area starts at 0,0, so one of 80 by 20 gives 40,10.
  POINT screen{r.right / 2, r.bottom / 2};
  ClientToScreen(target, &screen);
  // The window actually at that point gets the click, which may be a child of the target or one
  // lying over it; the coordinates are converted to match.
  HWND h = WindowFromPoint(screen);
  POINT at = screen;
  if (h) ScreenToClient(h, &at);
  else h = target, at = POINT{r.right / 2, r.bottom / 2};
  const LPARAM lp = MAKELPARAM(at.x, at.y);
  // The real cursor moves too, so that code asking for its position agrees with the posted
  // messages.
  SetCursorPos(screen.x, screen.y);
  PostMessageW(h, WM_MOUSEMOVE, 0, lp);
  PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, lp);
  PostMessageW(h, WM_LBUTTONUP, 0, lp);
}

DWORD ProcessOf(HWND w) {
  DWORD process = 0;
  GetWindowThreadProcessId(w, &process);
  return process;
}
}  // namespace qvlife
