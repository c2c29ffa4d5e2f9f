// Processes: CreateProcessW over posix_spawn, process handles, exit codes
// and the machine's process records.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "internal/files.h"
#include "internal/process_start.h"
#include "internal/processes.h"
#include "internal/wait.h"
#include "kernel/actctx.h"
#include "kernel/resources.h"
#include "qvplat/accounts.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/actctx.h"
#include "win/environment.h"
#include "win/memory.h"
#include "win/modules.h"
#include "win/processes.h"
#include "win/time.h"

// Starts, opens, watches and ends Windows-style processes on a POSIX host. CreateProcessW finds
// the program, passes start data in environment variables and writes a text record named by pid,
// where other processes find the image, account and exit code. CreateProcessW and OpenProcess give
// their handles a shared ProcessState, and a watcher thread ends in Finish, which stores the code
// and wakes waiters. g_statesLock guards the pid map; the local wait domain guards the finished
// flag and the code. A code must reach the record before its process ends, because the host status
// keeps just 8 bits.
extern char** environ;

namespace fs = std::filesystem;

namespace qvplat {

namespace {

// The trailing space belongs to the marker. sizeof counts the terminating null too, hence the "-
// 1" wherever the length of 11 characters is needed.
constexpr char kProgramMarker[] = "#qvprogram ";
constexpr DWORD kExitBySignal = 0xC000013Au;  // as a console program ended by Ctrl+C
// Reported for a child ended by a signal other than SIGINT, SIGTERM or SIGKILL, such as SIGSEGV,
// when its record names no code.
constexpr DWORD kExitByFault = 0xC0000005u;

// One file per process, named by the decimal pid. Scans of this folder skip names that are not all
// digits, which leaves out the temporary files of WriteProcessRecord.
fs::path RecordDir() { return MachineRoot() / "processes"; }

uint32_t SelfPid() { return static_cast<uint32_t>(getpid()); }

// ---- Records ------------------------------------------------------------------------

ProcessRecord SelfRecord() {
  ProcessRecord r;
  // The stored record supplies parent, image and account. Pid and start time are taken afresh, and
  // the gaps of a process without a record are filled below.
  if (auto stored = ReadProcessRecord(SelfPid())) r = *stored;
  r.pid = SelfPid();
  r.start = ProcessStartTime(r.pid);
  if (r.image.empty()) {
    char16_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A result of MAX_PATH means the path was cut off. The image then stays empty rather than
    // naming half a path.
    r.image.assign(path, n < MAX_PATH ? n : 0);
  }
  if (r.account.empty()) r.account = CurrentAccount();
  // ExitProcess or TerminateProcess may already have written a code, but a process that can ask is
  // still running.
  r.exitCode.reset();
  return r;
}

// ---- Process objects ---------------------------------------------------------------

// What every handle of one process shares in this process.
struct ProcessState {
  // Filled in before a handle or watcher thread sees the state and not changed afterwards, so it
  // is read without a lock.
  ProcessRecord record;
  // Set by CreateProcessW alone. It lets the destructor remove the record; a process merely opened
  // leaves its record to others.
  bool child = false;
  bool finished = false;  // guarded by the local domain
  // Means something only once finished is set; Finish writes both under one lock.
  DWORD exitCode = STILL_ACTIVE;
  // Made for children. Null tells WaitForInputIdle that this process did not start the other.
  HANDLE idleEvent = nullptr;
  fs::path recordFile;  // a child's record, kept while a handle of this process may ask for its exit code
  // A watcher thread holds its own reference until after Finish, so by the time the state of a
  // watched process is destroyed nobody else can touch finished, and no lock is needed.
  ~ProcessState() {
    if (idleEvent) CloseHandle(idleEvent);
    // The last handle of an ended child is closed: nothing here needs its
    // record any more, and it would stay in the machine for good.
    if (child && finished && !recordFile.empty()) {
      std::error_code ec;
      fs::remove(recordFile, ec);
    }
  }
};

// Records of processes that ended while no process held a handle of them
// (their parent ended first, or was killed): nobody reads them again.
void SweepEndedRecords() {
  // With an error code the iterator does not throw when the folder is missing; the loop then has
  // nothing to visit.
  std::error_code ec;
  for (auto& entry : fs::directory_iterator(RecordDir(), ec)) {
    const std::string name = entry.path().filename().string();
    // At most nine digits, so the number fits in 32 bits: 999999999 is below 4294967295.
    if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto r = ReadProcessRecord(static_cast<uint32_t>(std::stoul(name)));
    // The start time goes along with the pid because the host reuses pids.
    if (!r || ProcessAlive(r->pid, r->start)) continue;
    // A record holds its parent's pid but not the parent's start time, hence the 0. A record
    // without a parent is removed at once.
    if (r->parent && ProcessAlive(r->parent, 0)) continue;  // its parent may still ask
    std::error_code removed;
    fs::remove(entry.path(), removed);
  }
}

// Held by CreateProcessW from the spawn until the child is in the map, and by OpenProcess from
// lookup to insertion, so that two threads cannot make separate states for one pid.
std::mutex g_statesLock;
// Weak pointers let a second OpenProcess find the state without keeping it alive. An expired entry
// is erased when OpenProcess meets it, or overwritten when a new child gets the same pid.
std::map<uint32_t, std::weak_ptr<ProcessState>>& States() {
  static auto* states = new std::map<uint32_t, std::weak_ptr<ProcessState>>;  // outlives static destructors
  return *states;
}

// What a process handle refers to: the state shared by the handles of that process, and the access
// this one handle was given. The main thread's handle is one of these too.
class ProcessObject : public Waitable {
 public:
  ProcessObject(std::shared_ptr<ProcessState> state, DWORD access) : state_(std::move(state)), access_(access) {}
  WaitDomain& Domain() override { return LocalDomain(); }
  // The state, not this object, so two handles of one process have the same identity.
  const void* Identity() const override { return state_.get(); }
  // finished is not cleared once set, so an ended process satisfies later waits as well.
  bool Ready(uint32_t) override { return state_->finished; }
  bool Take(uint32_t) override { return false; }
  const std::shared_ptr<ProcessState>& state() const { return state_; }
  DWORD access() const { return access_; }

 private:
  std::shared_ptr<ProcessState> state_;
  DWORD access_;
};

void Finish(const std::shared_ptr<ProcessState>& state, DWORD code) {
  WaitDomain& domain = LocalDomain();
  domain.Lock();
  // Code and flag change under one lock, so GetExitCodeProcess cannot see a finished process with
  // the initial STILL_ACTIVE. Notify follows the flag, so a woken waiter finds Ready true.
  state->exitCode = code;
  state->finished = true;
  domain.Notify();
  domain.Unlock();
}

// The exit code a record names when the process gave or was given one
// (ExitProcess, TerminateProcess), else the host's status.
DWORD ExitCodeOf(uint32_t pid, int status) {
  // The record comes first because the host status is cut to 8 bits: after ExitProcess(300) the
  // record says 300 while WEXITSTATUS gives 44.
  if (auto r = ReadProcessRecord(pid); r && r->exitCode) return *r->exitCode;
  if (WIFEXITED(status)) return static_cast<DWORD>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    // TerminateProcess also kills with SIGKILL, but it writes its code first and is answered from
    // the record above. A SIGKILL that left no code ends here.
    return sig == SIGINT || sig == SIGTERM || sig == SIGKILL ? kExitBySignal : kExitByFault;
  }
  return 0;
}

// A child of this process: reaped by a thread of its own.
void WatchChild(std::shared_ptr<ProcessState> state, fs::path root) {
  // The thread's copy of the state keeps it alive until the child is reaped, even if the caller
  // closes both handles straight away.
  std::thread([state, root] {
    int status = 0;
    pid_t pid = static_cast<pid_t>(state->record.pid);
    // A signal handler can interrupt the wait; without the retry a running child would be taken
    // for an ended one.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    DWORD code = ExitCodeOf(state->record.pid, status);
    // The record keeps the code for other processes that hold a handle.
    if (MachineRoot() == root) {
      // This runs only if the machine root is still the one the child started under. Otherwise
      // RecordDir() would name another machine's folder, where this pid means something else.
      ProcessRecord r = state->record;
      r.exitCode = code;
      WriteProcessRecord(r);
    }
    // Comes after the record is written, so the code is on disk by the time a waiter here wakes
    // and tells others.
    Finish(state, code);
  }).detach();
}

// A process this one did not start: its end is seen through a pidfd.
void WatchOther(std::shared_ptr<ProcessState> state) {
  // waitpid works for children only, while a pidfd becomes readable when any process ends. It is
  // opened before the thread starts, right after OpenProcess saw the process alive, so later reuse
  // of the pid does not affect it. If it cannot be opened, the thread looks every 50 ms instead.
  int fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(state->record.pid), 0));
  std::thread([state, fd] {
    if (fd >= 0) {
      pollfd p{fd, POLLIN, 0};
      while (poll(&p, 1, -1) < 0 && errno == EINTR) {
      }
      close(fd);
    } else {
      while (ProcessAlive(state->record.pid, state->record.start)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Its parent writes the code once it has reaped it.
    DWORD code = 0;
    // Waits up to 100 times 10 ms, about a second, for the code to appear. After that the process
    // counts as ended with code 0.
    for (int i = 0; i < 100; ++i) {
      auto r = ReadProcessRecord(state->record.pid);
      // No record, or one with another start time, means the pid's record is gone or belongs to a
      // newer process, so its code must not be taken.
      if (!r || r->start != state->record.start) break;
      if (r->exitCode) {
        code = *r->exitCode;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Finish(state, code);
  }).detach();
}

std::shared_ptr<ProcessObject> ResolveProcess(HANDLE h) { return ResolveHandleAs<ProcessObject>(h); }

// Asked before ResolveProcess by the calls that answer for the calling process itself, without a
// ProcessState.
bool IsProcessPseudo(HANDLE h) { return h == GetCurrentProcess(); }

// ---- Finding the program -----------------------------------------------------------------

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Adds .exe only when the last part of the path has no dot: "tool" becomes "tool.exe" and
// "a.b\tool" becomes "a.b\tool.exe", but "tool.cmd" stays.
std::u16string WithExe(std::u16string name) {
  size_t slash = name.find_last_of(u"\\/");
  size_t dot = name.find_last_of(u'.');
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) name += u".exe";
  return name;
}

// stat follows symbolic links, so a link to a regular file counts. A path that cannot be examined
// counts as no file.
bool IsFile(const std::string& host) {
  struct stat st {};
  return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& host) {
  struct stat st {};
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder comes without its trailing backslash. It is empty when the module path was cut off or
// holds no backslash.
std::u16string ProgramFolder() {
  char16_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::u16string p(path, n < MAX_PATH ? n : 0);
  size_t slash = p.find_last_of(u'\\');
  return slash == std::u16string::npos ? std::u16string() : p.substr(0, slash);
}

// The Windows path of a program named on a command line, or empty.
std::u16string Search(const std::u16string& name, bool* folderMissing) {
  std::u16string file = WithExe(name);
  // A name with a separator or a colon is looked for in that one place; only a bare name goes
  // through the list of folders.
  bool hasFolder = file.find_first_of(u"\\/:") != std::u16string::npos;
  if (hasFolder) {
    std::u16string full = files::FullPathText(file);
    bool ok = false;
    std::string host = ToHostPath(full, &ok);
    if (ok && IsFile(host)) return full;
    // Separates a missing folder from a missing file, so that CreateProcessW can report
    // ERROR_PATH_NOT_FOUND. A bare name does not set it.
    if (ok && !IsDirectory(fs::path(host).parent_path().string())) *folderMissing = true;
    return {};
  }
  // The order decides which program wins when several folders hold the same name: the running
  // program's folder, the current one, the system folders, then Path.
  std::vector<std::u16string> dirs;
  // A module path that begins with a slash is a host path and has no place in a list of Windows
  // folders.
  if (auto folder = ProgramFolder(); !folder.empty() && folder[0] != u'/') dirs.push_back(folder);
  dirs.push_back(CurrentWindowsDirectory());
  dirs.push_back(SystemDir());
  dirs.push_back(WindowsDir());
  char16_t path[4096];
  DWORD n = GetEnvironmentVariableW(u"Path", path, 4096);
  // 0 means no value, and 4096 or more means the buffer was too small and holds no usable list;
  // Path is then left out.
  if (n > 0 && n < 4096) {
    std::u16string_view list(path, n);
    // The last piece ends at list.size(), which moves start past the end and stops the loop. Empty
    // pieces are skipped: "C:\a;;D:\b" gives two folders.
    for (size_t start = 0; start <= list.size();) {
      size_t semi = list.find(u';', start);
      if (semi == std::u16string_view::npos) semi = list.size();
      if (semi > start) dirs.emplace_back(list.substr(start, semi - start));
      start = semi + 1;
    }
  }
  for (auto& dir : dirs) {
    std::u16string candidate = dir;
    // A Path entry such as "D:\" already ends in a backslash and must not get a second one.
    if (!candidate.empty() && candidate.back() != u'\\') candidate += u'\\';
    candidate += file;
    bool ok = false;
    std::string host = ToHostPath(candidate, &ok);
    if (ok && IsFile(host)) return files::FullPathText(candidate);
  }
  return {};
}

// The program a command line names (see CreateProcessW).
std::u16string ProgramOfCommandLine(std::u16string_view line, bool* folderMissing) {
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  // A quoted name is one candidate, blanks included. Without a closing quote it runs to the end of
  // the line.
  if (i < line.size() && line[i] == u'"') {
    size_t close = line.find(u'"', i + 1);
    if (close == std::u16string_view::npos) close = line.size();
    return Search(std::u16string(line.substr(i + 1, close - i - 1)), folderMissing);
  }
  // Unquoted: each run of words up to a blank, shortest first.
  for (size_t end = i; end <= line.size(); ++end) {
    if (end < line.size() && !IsBlank(line[end])) continue;
    // Happens when the line is empty or all blanks: there is no word to search for.
    if (end == i) continue;
    // Kept per candidate. Only the last one's answer goes to the caller, since a shorter cut may
    // name a folder the caller did not mean.
    bool missing = false;
    std::u16string found = Search(std::u16string(line.substr(i, end - i)), &missing);
    if (!found.empty()) return found;
    // Nothing but blanks is left, so trailing blanks are not tried as part of the name.
    if (end == line.size() || line.substr(end).find_first_not_of(u" \t") == std::u16string_view::npos) {
      *folderMissing = missing;
      break;
    }
  }
  return {};
}

// What runs for a program file: the file itself (ELF) or the built program
// its marker line names. Empty with the last error set when it is neither.
std::string ExecutableFor(const std::string& host) {
  std::ifstream in(host, std::ios::binary);
  char head[4] = {};
  in.read(head, 4);
  if (in.gcount() == 4 && std::memcmp(head, "\x7F" "ELF", 4) == 0) {
    // Any file of Windows runs as a program: one written as data (a
    // package's unpacked program) gets the host's permission to run.
    struct stat st {};
    // Only the owner's permission is added. If chmod fails, posix_spawn reports the refusal later.
    if (access(host.c_str(), X_OK) != 0 && stat(host.c_str(), &st) == 0) chmod(host.c_str(), st.st_mode | S_IXUSR);
    return host;
  }
  // A file shorter than four bytes leaves the stream in a failed state, in which seekg would not
  // move.
  in.clear();
  in.seekg(0);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  // rfind from position 0 matches only at the start of the line, so it is a plain prefix test.
  if (line.rfind(kProgramMarker, 0) != 0 || line.size() == sizeof kProgramMarker - 1) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return {};
  }
  std::string name = line.substr(sizeof kProgramMarker - 1);
  std::vector<fs::path> candidates;
  // An absolute name is taken as it stands. A bare one is looked for in the module output folder
  // and then beside the running program; a relative path with a slash is refused.
  if (name[0] == '/') {
    candidates.emplace_back(name);
  } else {
    if (name.find('/') != std::string::npos) {
      SetLastError(ERROR_BAD_EXE_FORMAT);
      return {};
    }
    candidates.push_back(ModuleOutputDir() / name);
    char self[4096];
    // readlink adds no terminating null, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) candidates.push_back(fs::path(std::string(self, static_cast<size_t>(n))).parent_path() / name);
  }
  // A directory can pass the X_OK test as well, hence the IsFile check.
  for (auto& c : candidates)
    if (access(c.c_str(), X_OK) == 0 && IsFile(c.string())) return c.string();
  SetLastError(ERROR_FILE_NOT_FOUND);  // the program it stands for was not built
  return {};
}

// Used when the caller gave no command line. Without quotes a path with a blank would be split
// into several arguments.
std::u16string QuoteProgram(const std::u16string& path) {
  return path.find_first_of(u" \t") == std::u16string::npos ? path : u"\"" + path + u"\"";
}

// A block of "name=value\0...\0".
template <class Char>
std::vector<std::pair<std::u16string, std::u16string>> ParseBlock(const Char* block) {
  std::vector<std::pair<std::u16string, std::u16string>> out;
  // An empty string, that is a second null in a row, ends the block.
  for (const Char* p = block; *p;) {
    std::basic_string<Char> entry(p);
    p += entry.size() + 1;
    std::u16string text;
    if constexpr (sizeof(Char) == 2) text.assign(entry.begin(), entry.end());
    else text = FromAnsi(entry.c_str());
    // Starts at 1 because a name may itself begin with "=": "=C:=C:\work" gives the name "=C:" and
    // the value "C:\work". An entry with no later "=" is dropped.
    size_t eq = text.find(u'=', 1);
    if (eq == std::u16string::npos) continue;
    out.emplace_back(text.substr(0, eq), text.substr(eq + 1));
  }
  return out;
}

DWORD SpawnError(int err) {
  switch (err) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
    case EAGAIN: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_GEN_FAILURE;
  }
}

// Parent and child both build the name from the child's pid, so they reach the same event without
// passing a handle.
std::string IdleEventName(uint32_t pid) { return "Global\\qvplat.input-idle." + std::to_string(pid); }

}  // namespace

// ---- Records ---------------------------------------------------------------------------

std::optional<ProcessRecord> ReadProcessRecord(uint32_t pid) {
  // The pid comes from the file name, not the content. Keys may stand in any order, and unknown
  // keys are ignored.
  std::ifstream in(RecordDir() / std::to_string(pid));
  if (!in) return std::nullopt;
  ProcessRecord r;
  r.pid = pid;
  std::string line;
  while (std::getline(in, line)) {
    // The first "=" divides the line, so an image path that contains one stays whole.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    try {
      if (key == "start") r.start = std::stoull(value);
      else if (key == "parent") r.parent = static_cast<uint32_t>(std::stoul(value));
      else if (key == "image") r.image = FromUtf8(value);
      else if (key == "account") r.account = FromUtf8(value);
      else if (key == "exit") r.exitCode = static_cast<uint32_t>(std::stoul(value));
    } catch (...) {
      return std::nullopt;  // a torn or foreign file is no record
    }
  }
  return r;
}

void WriteProcessRecord(const ProcessRecord& r) {
  std::error_code ec;
  fs::create_directories(RecordDir(), ec);
  fs::path file = RecordDir() / std::to_string(r.pid);
  fs::path temp = file;
  // Pid and thread id keep two writers of one record out of each other's temporary file.
  temp += ".tmp" + std::to_string(SelfPid()) + "." + std::to_string(CurrentTid());
  {
    // The inner block closes the stream before the rename; otherwise buffered text could still be
    // unwritten when readers see the file.
    std::ofstream out(temp, std::ios::trunc);
    out << "start=" << r.start << "\nparent=" << r.parent << "\nimage=" << ToUtf8(r.image)
        << "\naccount=" << ToUtf8(r.account) << "\n";
    // The line is left out when there is no code, so that "none yet" differs from a code of 0.
    if (r.exitCode) out << "exit=" << *r.exitCode << "\n";
  }
  fs::rename(temp, file, ec);  // whole, so a reader never sees half a record
}

std::vector<ProcessRecord> RunningProcesses() {
  std::vector<ProcessRecord> out;
  bool self = false;
  std::error_code ec;
  for (auto& entry : fs::directory_iterator(RecordDir(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto r = ReadProcessRecord(static_cast<uint32_t>(std::stoul(name)));
    if (!r) continue;
    // A dead process without a code keeps its record here, because its parent may still have to
    // write one.
    if (!ProcessAlive(r->pid, r->start)) {
      // Gone and reaped: its record is no longer needed.
      if (r->exitCode) fs::remove(entry.path(), ec);
      continue;
    }
    if (r->pid == SelfPid()) {
      self = true;
      *r = SelfRecord();
    }
    out.push_back(*r);
  }
  // A process that was not started through CreateProcessW may have no record, but still belongs in
  // the list.
  if (!self) out.push_back(SelfRecord());
  std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.pid < b.pid; });
  return out;
}

// A need of 0 asks for no access check, and otherwise one matching bit is enough. The copy dates
// from when the state was made, so a code written later is not in it.
std::optional<ProcessRecord> ProcessOfHandle(HANDLE process, DWORD need) {
  if (IsProcessPseudo(process)) return SelfRecord();
  auto object = ResolveProcess(process);
  if (!object) return std::nullopt;
  if (need && !(object->access() & need)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return std::nullopt;
  }
  return object->state()->record;
}

std::string ProgramNamedBy(const std::string& host) {
  std::ifstream in(host, std::ios::binary);
  // Exactly the marker's length with no room for a null, hence memcmp and not a string compare.
  char head[sizeof kProgramMarker - 1] = {};
  in.read(head, sizeof head);
  if (in.gcount() != static_cast<std::streamsize>(sizeof head) || std::memcmp(head, kProgramMarker, sizeof head) != 0)
    return {};
  in.close();
  return ExecutableFor(host);
}

bool InstallProgram(const char16_t* windowsPath, const char* builtName) {
  bool ok = false;
  std::string host = ToHostPathForWriting(windowsPath ? windowsPath : u"", &ok);
  if (!ok || !builtName || !*builtName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::error_code ec;
  fs::create_directories(fs::path(host).parent_path(), ec);
  std::ofstream out(host, std::ios::trunc);
  out << kProgramMarker << builtName << "\n";
  // A failed open shows here as well, since output to a failed stream leaves it failed.
  if (!out) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return true;
}

void NoteInputIdle() {
  static std::atomic<bool> noted{false};
  // Only a process that CreateProcessW started has a parent that can wait for this. The exchange
  // lets one caller through when several threads arrive together.
  if (!Inherited().present || noted.exchange(true)) return;
  // Kept open until the process ends: the parent may open it later.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, FromUtf8(IdleEventName(SelfPid())).c_str());
  // The event is manual-reset, so it stays set for a parent that begins to wait later.
  if (event) SetEvent(event);
}

}  // namespace qvplat

using qvplat::ProcessObject;
using qvplat::ProcessState;

extern "C" {

BOOL WINAPI CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES,
                           LPSECURITY_ATTRIBUTES, BOOL, DWORD dwCreationFlags, LPVOID lpEnvironment,
                           LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW lpStartupInfo,
                           LPPROCESS_INFORMATION lpProcessInformation) {
  using namespace qvplat;
  // An empty command line is refused only when it would have to name the program; beside an
  // application name it is accepted.
  if (!lpProcessInformation || !lpStartupInfo || (!lpApplicationName && !lpCommandLine) ||
      (lpCommandLine && !lpApplicationName && !*lpCommandLine)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The program.
  std::u16string image;
  bool folderMissing = false;
  // An application name is neither searched for along Path nor given an extension.
  if (lpApplicationName) {
    std::u16string full = files::FullPathText(lpApplicationName);
    bool ok = false;
    std::string host = ToHostPath(full, &ok);
    if (ok && IsFile(host)) image = full;
    else if (ok && !IsDirectory(fs::path(host).parent_path().string())) folderMissing = true;
  } else {
    image = ProgramOfCommandLine(lpCommandLine, &folderMissing);
  }
  if (image.empty()) {
    SetLastError(folderMissing ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  // imageHost is the file the caller named, and executable is what the host runs. They differ when
  // the file holds a marker line.
  const std::string imageHost = ToHostPath(image);
  const std::string executable = ExecutableFor(imageHost);
  // ExecutableFor has already set the last error.
  if (executable.empty()) return FALSE;
  // A program that asks for an administrator is refused to others (no one
  // is asked to raise the caller's rights).
  {
    std::string manifest;
    DWORD error = 0;
    if (res::ReadFileResource(executable, RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID, &manifest, &error) &&
        kernel::ManifestRequiresAdministrator(manifest) && !IsAdministrator(CurrentAccount())) {
      SetLastError(ERROR_ELEVATION_REQUIRED);
      return FALSE;
    }
  }

  // Its folder, environment and command line.
  std::u16string directory = CurrentWindowsDirectory();
  if (lpCurrentDirectory) {
    // Checked before the spawn, so a bad folder starts nothing. Trailing backslashes are dropped
    // except a root's: "D:\work\" becomes "D:\work", while "C:\" keeps its three characters.
    directory = files::FullPathText(lpCurrentDirectory);
    bool ok = false;
    std::string host = ToHostPath(directory, &ok);
    if (!ok || !IsDirectory(host)) {
      SetLastError(ERROR_DIRECTORY);
      return FALSE;
    }
    while (directory.size() > 3 && directory.back() == u'\\') directory.pop_back();
  }
  // The flag tells whether the caller's block holds 16-bit or ANSI text. With no block the child
  // gets this process's current environment.
  auto block = lpEnvironment ? ((dwCreationFlags & CREATE_UNICODE_ENVIRONMENT)
                                    ? ParseBlock(static_cast<const char16_t*>(lpEnvironment))
                                    : ParseBlock(static_cast<const char*>(lpEnvironment)))
                             : CurrentEnvironmentBlock();
  std::u16string line = lpCommandLine ? std::u16string(lpCommandLine) : QuoteProgram(image);

  int argc = 0;
  // The child gets the line in two forms: split here as the host's argv, and whole in the
  // environment, with its quoting intact.
  LPWSTR* wargv = CommandLineToArgvW(line.c_str(), &argc);
  if (!wargv) return FALSE;
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(ToUtf8(wargv[i]));
  LocalFree(wargv);
  if (args.empty()) args.push_back(executable);
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change from here until the spawn. The
  // same holds for envp and env below.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    // These were meant for this process; left in, they would stand beside the child's own values
    // set below.
    if (entry.rfind("QV_START_", 0) == 0 || entry.rfind("QV_MACHINE=", 0) == 0) continue;
    env.emplace_back(entry);
  }
  env.push_back("QV_MACHINE=" + MachineRoot().string());
  env.push_back(std::string(kStartCommandLine) + "=" + ToUtf8(line));
  env.push_back(std::string(kStartEnvironment) + "=" + EncodeEnvironment(block));
  env.push_back(std::string(kStartDirectory) + "=" + ToUtf8(directory));
  env.push_back(std::string(kStartAccount) + "=" + ToUtf8(CurrentAccount()));
  env.push_back(std::string(kStartImage) + "=" + imageHost);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  SweepEndedRecords();
  // The records lock keeps the child from being looked up before its record is written.
  std::lock_guard guard(g_statesLock);
  pid_t pid = 0;
  // A detached program has no console: its standard streams are the null
  // device, so it holds no pipe or terminal of the program that started it.
  // One started without a window has a console of its own that no one sees:
  // nothing it writes reaches the console of the program that started it.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const bool detached = (dwCreationFlags & (DETACHED_PROCESS | CREATE_NO_WINDOW)) != 0;
  if (detached) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  // A child that is not detached shares this process's standard streams. posix_spawn returns the
  // error number itself rather than setting errno.
  int rc = posix_spawn(&pid, executable.c_str(), detached ? &actions : nullptr, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    SetLastError(SpawnError(rc));
    return FALSE;
  }
  auto state = std::make_shared<ProcessState>();
  state->child = true;
  state->record.pid = static_cast<uint32_t>(pid);
  // The watcher is not running yet, so even a child that has already ended is unreaped and its pid
  // cannot belong to another process.
  state->record.start = ProcessStartTime(state->record.pid);
  state->record.parent = static_cast<uint32_t>(getpid());
  state->record.image = image;
  state->record.account = CurrentAccount();
  // Must come before WatchChild, or this record without a code could replace the one the watcher
  // writes with it.
  WriteProcessRecord(state->record);
  state->recordFile = RecordDir() / std::to_string(state->record.pid);
  // If the child was quicker and has set its event, this opens the same one, still set.
  state->idleEvent = CreateEventW(nullptr, TRUE, FALSE, FromUtf8(IdleEventName(state->record.pid)).c_str());
  States()[state->record.pid] = state;
  WatchChild(state, MachineRoot());

  // Both handles share one state, so closing one does not disturb the other. The thread handle
  // gets SYNCHRONIZE alone, and TerminateProcess refuses it.
  lpProcessInformation->hProcess = RegisterHandle(std::make_shared<ProcessObject>(state, PROCESS_ALL_ACCESS));
  // The main thread ends with its process; its handle waits as the process's does.
  lpProcessInformation->hThread = RegisterHandle(std::make_shared<ProcessObject>(state, SYNCHRONIZE));
  lpProcessInformation->dwProcessId = state->record.pid;
  lpProcessInformation->dwThreadId = state->record.pid;  // the main thread's id is the pid
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

VOID WINAPI GetStartupInfoW(LPSTARTUPINFOW lpStartupInfo) {
  if (!lpStartupInfo) return;
  *lpStartupInfo = STARTUPINFOW{};
  lpStartupInfo->cb = sizeof(STARTUPINFOW);
}

BOOL WINAPI CreateProcessA(LPCSTR lpApplicationName, LPSTR lpCommandLine, LPSECURITY_ATTRIBUTES pa,
                           LPSECURITY_ATTRIBUTES ta, BOOL inherit, DWORD flags, LPVOID lpEnvironment,
                           LPCSTR lpCurrentDirectory, LPSTARTUPINFOA lpStartupInfo,
                           LPPROCESS_INFORMATION lpProcessInformation) {
  using qvplat::FromAnsi;
  std::u16string app = lpApplicationName ? FromAnsi(lpApplicationName) : u"";
  std::u16string line = lpCommandLine ? FromAnsi(lpCommandLine) : u"";
  std::u16string dir = lpCurrentDirectory ? FromAnsi(lpCurrentDirectory) : u"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  if (lpStartupInfo) {
    si.dwFlags = lpStartupInfo->dwFlags;
    si.wShowWindow = lpStartupInfo->wShowWindow;
  }
  return CreateProcessW(lpApplicationName ? app.c_str() : nullptr, lpCommandLine ? line.data() : nullptr, pa, ta,
                        inherit, flags & ~static_cast<DWORD>(CREATE_UNICODE_ENVIRONMENT), lpEnvironment,
                        lpCurrentDirectory ? dir.c_str() : nullptr, lpStartupInfo ? &si : nullptr,
                        lpProcessInformation);
}

HANDLE WINAPI OpenProcess(DWORD dwDesiredAccess, BOOL, DWORD dwProcessId) {
  using namespace qvplat;
  std::lock_guard guard(g_statesLock);
  auto& states = States();
  if (auto it = states.find(dwProcessId); it != states.end()) {
    // Shares the existing state, so an ended child can be opened again while another handle keeps
    // that state alive.
    if (auto state = it->second.lock()) return RegisterHandle(std::make_shared<ProcessObject>(state, dwDesiredAccess));
    states.erase(it);
  }
  std::optional<ProcessRecord> record;
  if (dwProcessId == SelfPid()) record = SelfRecord();
  else record = ReadProcessRecord(dwProcessId);
  // A record alone is not enough: it can outlast its process.
  if (!record || !ProcessAlive(record->pid, record->start)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto state = std::make_shared<ProcessState>();
  state->record = *record;
  states[dwProcessId] = state;
  // This process cannot watch its own end, so its state gets no watcher thread.
  if (dwProcessId != SelfPid()) WatchOther(state);
  return RegisterHandle(std::make_shared<ProcessObject>(state, dwDesiredAccess));
}

BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode) {
  if (!lpExitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (qvplat::IsProcessPseudo(hProcess)) {
    *lpExitCode = STILL_ACTIVE;
    return TRUE;
  }
  auto object = qvplat::ResolveProcess(hProcess);
  if (!object) return FALSE;
  qvplat::WaitDomain& domain = qvplat::LocalDomain();
  // Flag and code are read under the lock Finish writes them with.
  domain.Lock();
  *lpExitCode = object->state()->finished ? object->state()->exitCode : STILL_ACTIVE;
  domain.Unlock();
  return TRUE;
}

BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode) {
  using namespace qvplat;
  if (IsProcessPseudo(hProcess)) ExitProcess(uExitCode);
  auto object = ResolveProcess(hProcess);
  if (!object) return FALSE;
  // Either of the two bits is enough.
  if (!(object->access() & (PROCESS_TERMINATE | GENERIC_ALL))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const ProcessRecord& target = object->state()->record;
  WaitDomain& domain = LocalDomain();
  domain.Lock();
  bool finished = object->state()->finished;
  domain.Unlock();
  // The start time is checked along with the pid, because a pid alone could by now name an
  // unrelated process that the kill would hit.
  if (finished || !ProcessAlive(target.pid, target.start)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  ProcessRecord r = ReadProcessRecord(target.pid).value_or(target);
  r.exitCode = uExitCode;
  // Written before the kill: the parent's watcher reads the record as soon as it has reaped the
  // process, and without a code it would report kExitBySignal.
  WriteProcessRecord(r);
  if (kill(static_cast<pid_t>(target.pid), SIGKILL) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI GetProcessId(HANDLE Process) {
  auto record = qvplat::ProcessOfHandle(Process, 0);
  return record ? record->pid : 0;
}

void WINAPI ExitProcess(UINT uExitCode) {
  // The full 32-bit code goes where the parent reads it; the host keeps 8 bits.
  if (qvplat::Inherited().present) {
    if (auto r = qvplat::ReadProcessRecord(qvplat::SelfPid())) {
      r->exitCode = uExitCode;
      qvplat::WriteProcessRecord(*r);
    }
  }
  // Windows stops the other threads before anything is torn down; here they
  // would go on running while exit() destroys the statics they use. From
  // any thread but the main one the process ends at once, its output
  // written out.
  if (syscall(SYS_gettid) != getpid()) {
    std::fflush(nullptr);
    std::_Exit(static_cast<int>(uExitCode & 0xFF));
  }
  std::exit(static_cast<int>(uExitCode & 0xFF));
}

DWORD WINAPI WaitForInputIdle(HANDLE hProcess, DWORD dwMilliseconds) {
  auto object = qvplat::ResolveProcess(hProcess);
  if (!object) return WAIT_FAILED;
  HANDLE idle = object->state()->idleEvent;
  if (!idle) {
    SetLastError(ERROR_NOT_SUPPORTED);  // a process this one did not start
    return WAIT_FAILED;
  }
  // The process itself is waited for too, so a child that ends early does not hold the caller
  // until the timeout. The event stands first, so it wins when both are ready.
  HANDLE both[2] = {idle, hProcess};
  DWORD r = WaitForMultipleObjects(2, both, FALSE, dwMilliseconds);
  if (r == WAIT_OBJECT_0) return 0;
  if (r == WAIT_TIMEOUT) return WAIT_TIMEOUT;
  SetLastError(ERROR_INVALID_HANDLE);  // it ended without taking input
  return WAIT_FAILED;
}

BOOL WINAPI GetProcessTimes(HANDLE hProcess, LPFILETIME lpCreationTime, LPFILETIME lpExitTime, LPFILETIME lpKernelTime,
                            LPFILETIME lpUserTime) {
  auto record = qvplat::ProcessOfHandle(hProcess, 0);
  if (!record) return FALSE;
  if (!lpCreationTime || !lpExitTime || !lpKernelTime || !lpUserTime) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Creation: boot time plus the start ticks, as a FILETIME.
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t{};
  t.LowPart = now.dwLowDateTime;
  t.HighPart = now.dwHighDateTime;
  timespec up{};
  clock_gettime(CLOCK_BOOTTIME, &up);
  long ticks = sysconf(_SC_CLK_TCK);
  // FILETIME counts units of 100 ns, 10,000,000 to the second.
  uint64_t upTicks = static_cast<uint64_t>(up.tv_sec) * 10'000'000ull + static_cast<uint64_t>(up.tv_nsec) / 100;
  // With 100 ticks a second one tick is 100,000 units, so a start of 5,000 ticks gives 500,000,000
  // units, or 50 seconds after boot.
  uint64_t startTicks = ticks > 0 ? record->start * (10'000'000ull / static_cast<uint64_t>(ticks)) : 0;
  // Now less the uptime is the moment of boot; adding the start offset gives the creation time.
  t.QuadPart = t.QuadPart - upTicks + startTicks;
  lpCreationTime->dwLowDateTime = t.LowPart;
  lpCreationTime->dwHighDateTime = t.HighPart;
  *lpExitTime = FILETIME{};
  *lpKernelTime = FILETIME{};
  *lpUserTime = FILETIME{};
  return TRUE;
}

}  // extern "C"
