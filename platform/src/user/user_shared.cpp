// The machine's table of window handles and the posting of messages to
// another process's windows.
//
// The table lives in "windows.v2" in the machine folder, mapped shared by
// every process, under a robust process-shared mutex. Each slot names one
// window: its handle (slot index and a serial, so a reused slot gives a new
// handle), its process (pid and start time, so a slot of a process that has
// ended is free again) and what other processes may ask of it: class,
// title, style, rectangles and, for a child, its parent, control id and
// place among its siblings (a test driver or an accessibility tool finds
// another program's controls there, as Windows keeps its windows' tree
// for every process). A message posted to another process's window travels as a
// datagram to that process's receiver socket (in the abstract namespace,
// named after the machine and the pid); the receiver posts it on. A sent
// message, or a question about a window only its process can answer (its
// last active pop-up, bringing it to the front), that wants an answer comes
// from a socket of the sender's own; the receiver answers on a thread of its
// own, so that a window that takes its time holds up no posted message. A
// sent message's text (WM_SETTEXT's, CB_SELECTSTRING's) follows its record;
// the text a window writes (WM_GETTEXT, CB_GETLBTEXT) follows the answer.
#include <fcntl.h>
#include <pthread.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "kernel/files.h"
#include "internal/file_lock.h"
#include "internal/wait.h"
#include "internal/window.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"

namespace qvplat::user::shared {
namespace {

constexpr uint32_t kMagic = 0x4E495751;  // "QWIN"
constexpr uint32_t kVersion = 2;
constexpr int kSlots = 8192;
constexpr int kNameChars = 128;
constexpr int kTitleChars = 256;
constexpr int kMessageNames = 512;

struct Slot {
  uint32_t inUse;
  uint32_t pid;
  uint64_t start;
  uint32_t tid;
  uint32_t hwnd;
  uint32_t topLevel;
  uint32_t visible;
  uint32_t style, exStyle;
  int32_t rect[4];
  int32_t client[4];
  uint32_t parent, owner;
  int64_t id;
  uint32_t order;
  uint32_t systemClass;
  char16_t className[kNameChars];
  char16_t title[kTitleChars];
};

struct MessageName {
  uint32_t used;
  char16_t name[kNameChars];
};

struct Layout {
  uint32_t magic;
  uint32_t version;
  uint64_t size;
  pthread_mutex_t lock;
  uint32_t serial;
  uint32_t hint;
  MessageName messages[kMessageNames];
  Slot slots[kSlots];
};

struct Table {
  std::mutex lock;
  std::string root;
  Layout* layout = nullptr;
};

Table& State() {
  static Table* t = new Table;
  return *t;
}

Layout* MapLayout(const std::string& root) {
  std::string path = root + "/windows.v2";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  Layout* layout = nullptr;
  {
    const FileLock lock(fd);
    if (!lock.held()) {
      lock.Report(path);
      close(fd);
      return nullptr;
    }
    const int sized = files::PrepareMappedFile(fd, sizeof(Layout));
    if (sized != 0 && sized != EINVAL) files::ReportMappedFileProblem(path, sized);
    if (sized == 0) {
      void* p = mmap(nullptr, sizeof(Layout), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (p != MAP_FAILED) {
        layout = static_cast<Layout*>(p);
        if (__atomic_load_n(&layout->magic, __ATOMIC_ACQUIRE) == 0) {
          // A new file is all zeros already; only the header is laid out (the
          // slots of a maker that died half-way are taken back as any other).
          std::memset(static_cast<void*>(layout), 0, offsetof(Layout, messages));
          pthread_mutexattr_t attr;
          pthread_mutexattr_init(&attr);
          pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
          pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
          pthread_mutex_init(&layout->lock, &attr);
          pthread_mutexattr_destroy(&attr);
          layout->version = kVersion;
          layout->size = sizeof(Layout);
          __atomic_store_n(&layout->magic, kMagic, __ATOMIC_RELEASE);
        } else if (layout->magic != kMagic || layout->version != kVersion || layout->size != sizeof(Layout)) {
          munmap(p, sizeof(Layout));
          layout = nullptr;
        }
      }
    }
  }
  close(fd);
  return layout;
}

// The current machine's table, mapped on first use; null when it cannot be.
Layout* Current() {
  Table& t = State();
  std::lock_guard guard(t.lock);
  std::string root = MachineRoot().string();
  if (t.layout && t.root == root) return t.layout;
  t.root = root;
  t.layout = MapLayout(root);  // a table of an earlier machine stays mapped for its handles
  return t.layout;
}

class Locked {
 public:
  explicit Locked(Layout* l) : l_(l) {
    if (!l_) return;
    int rc = pthread_mutex_lock(&l_->lock);
    if (rc == EOWNERDEAD) pthread_mutex_consistent(&l_->lock);
  }
  ~Locked() {
    if (l_) pthread_mutex_unlock(&l_->lock);
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  Layout* l_;
};

int IndexOf(HWND hwnd) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(hwnd);
  if (v > 0xFFFFFFFFu) return -1;
  const int index = static_cast<int>(v & 0xFFFF) - 1;
  if (index < 0 || index >= kSlots) return -1;
  return index;
}

bool SlotAlive(const Slot& s) { return s.inUse && ProcessAlive(s.pid, s.start); }

void CopyName(char16_t* out, int capacity, const std::u16string& in) {
  const size_t n = std::min(in.size(), static_cast<size_t>(capacity - 1));
  std::copy_n(in.data(), n, out);
  out[n] = 0;
}

// A process-local handle when there is no machine table.
HWND LocalHandle(const std::function<bool(HWND)>& inUse) {
  static uint32_t next = 0x7F000000;
  for (;;) {
    HWND h = reinterpret_cast<HWND>(static_cast<uintptr_t>(next++));
    if (!inUse(h)) return h;
  }
}

std::string SocketName(uint32_t pid) {
  return "qvwin/" + std::to_string(std::hash<std::string>{}(MachineRoot().string())) + "/" + std::to_string(pid);
}

sockaddr_un Address(uint32_t pid, socklen_t* len) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string name = SocketName(pid);
  std::memcpy(addr.sun_path + 1, name.data(), std::min(name.size(), sizeof(addr.sun_path) - 2));
  *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return addr;
}

struct Wire {
  uint32_t magic;
  uint32_t hwnd;
  uint32_t msg;       // kAskMagic: the question
  uint32_t reserved;  // kSendMagic, kAskMagic: kWithText, kAnswerWanted
  uint64_t wParam;
  int64_t lParam;
};
static_assert(sizeof(Wire) == 32);

struct Answer {
  uint32_t magic;
  uint32_t hwnd;
  uint32_t msg;
  uint32_t reserved;
  int64_t result;
};
static_assert(sizeof(Answer) == 24);

constexpr uint32_t kWithText = 1;      // the text after the record is the lParam
constexpr uint32_t kAnswerWanted = 2;  // the sender waits on the socket it sent from
constexpr uint32_t kAskMagic = 0x4B534151;     // "QASK"
constexpr uint32_t kAnswerMagic = 0x534E4151;  // "QANS"

// A sent message (a broadcast's): the receiver sends it to the window in its
// own process, with the text that follows the record as lParam.
constexpr uint32_t kSendMagic = 0x444E5351;  // "QSND"
constexpr size_t kMaxSentText = 32767;       // characters; a broadcast's text is a section or key name
constexpr UINT kSentTimeout = 5000;          // ms the receiver waits for a window that does not answer

// The sender's credentials the kernel attached: a process of this user;
// *pid gets the sending process.
bool FromSameUser(msghdr& message, DWORD* pid) {
  if (message.msg_flags & MSG_CTRUNC) return false;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_CREDENTIALS || c->cmsg_len < CMSG_LEN(sizeof(ucred)))
      continue;
    ucred sender;
    std::memcpy(&sender, CMSG_DATA(c), sizeof sender);
    *pid = static_cast<DWORD>(sender.pid);
    return sender.uid == getuid();
  }
  return false;
}

}  // namespace

HWND Allocate(const std::function<bool(HWND)>& inUse) {
  Layout* l = Current();
  if (!l) return LocalHandle(inUse);
  const ThreadIdentity me = CurrentThreadIdentity();
  // The records' lock first, as everywhere: `inUse` takes it, and a window
  // is published (under the records' lock) into the table.
  std::lock_guard records(Lock());
  Locked lock(l);
  for (int n = 0; n < kSlots; ++n) {
    const int index = static_cast<int>((l->hint + n) % kSlots);
    Slot& s = l->slots[index];
    if (s.inUse && ProcessAlive(s.pid, s.start)) continue;
    uint32_t serial = (l->serial++ % 0xFFFE) + 1;
    HWND h = reinterpret_cast<HWND>(static_cast<uintptr_t>((serial << 16) | static_cast<uint32_t>(index + 1)));
    if (inUse(h)) continue;  // a window of an earlier machine of this process has it
    std::memset(&s, 0, sizeof s);
    s.pid = me.pid;
    s.start = me.processStart;
    s.tid = me.tid;
    s.hwnd = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(h));
    s.inUse = 1;
    l->hint = static_cast<uint32_t>(index + 1);
    return h;
  }
  return LocalHandle(inUse);
}

void Publish(const Window& w) {
  const int index = IndexOf(w.hwnd);
  Layout* l = Current();
  if (!l || index < 0) return;
  // The child's place among its siblings, before the table's lock (the
  // records' lock is never taken under it).
  uint32_t order = 0;
  if (w.parent) {
    std::lock_guard guard(Lock());
    if (auto p = Find(w.parent)) {
      auto at = std::find(p->children.begin(), p->children.end(), w.hwnd);
      order = static_cast<uint32_t>(at - p->children.begin());
    }
  }
  Locked lock(l);
  Slot& s = l->slots[index];
  if (!s.inUse || s.hwnd != static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w.hwnd))) return;
  s.tid = w.tid;
  s.topLevel = (w.style & WS_CHILD) == 0;
  s.visible = (w.style & WS_VISIBLE) != 0;
  s.style = w.style;
  s.exStyle = w.exStyle;
  s.rect[0] = w.rect.left;
  s.rect[1] = w.rect.top;
  s.rect[2] = w.rect.right;
  s.rect[3] = w.rect.bottom;
  s.client[0] = w.client.left;
  s.client[1] = w.client.top;
  s.client[2] = w.client.right;
  s.client[3] = w.client.bottom;
  s.parent = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w.parent));
  s.owner = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w.owner));
  s.id = w.id;
  s.order = order;
  s.systemClass = w.cls && w.cls->system;
  CopyName(s.className, kNameChars, w.cls ? w.cls->name : u"");
  CopyName(s.title, kTitleChars, w.text);
}

void PublishOrder(const std::vector<HWND>& children) {
  Layout* l = Current();
  if (!l) return;
  Locked lock(l);
  for (size_t i = 0; i < children.size(); ++i) {
    const int index = IndexOf(children[i]);
    if (index < 0) continue;
    Slot& s = l->slots[index];
    if (s.inUse && s.hwnd == static_cast<uint32_t>(reinterpret_cast<uintptr_t>(children[i])) &&
        s.pid == static_cast<uint32_t>(getpid()))
      s.order = static_cast<uint32_t>(i);
  }
}

void Release(HWND hwnd) {
  const int index = IndexOf(hwnd);
  Layout* l = Current();
  if (!l || index < 0) return;
  Locked lock(l);
  Slot& s = l->slots[index];
  if (s.hwnd == static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd)) && s.pid == static_cast<uint32_t>(getpid()))
    s.inUse = 0;
}

static Foreign FromSlot(const Slot& s) {
  Foreign f;
  f.pid = s.pid;
  f.tid = s.tid;
  f.style = s.style;
  f.exStyle = s.exStyle;
  f.rect = {s.rect[0], s.rect[1], s.rect[2], s.rect[3]};
  f.client = {s.client[0], s.client[1], s.client[2], s.client[3]};
  f.parent = reinterpret_cast<HWND>(static_cast<uintptr_t>(s.parent));
  f.owner = reinterpret_cast<HWND>(static_cast<uintptr_t>(s.owner));
  f.id = static_cast<LONG_PTR>(s.id);
  f.order = s.order;
  f.systemClass = s.systemClass != 0;
  f.className = s.className;
  f.title = s.title;
  f.topLevel = s.topLevel != 0;
  f.visible = s.visible != 0;
  return f;
}

bool Lookup(HWND hwnd, Foreign* out) {
  const int index = IndexOf(hwnd);
  Layout* l = Current();
  if (!l || index < 0) return false;
  Locked lock(l);
  const Slot& s = l->slots[index];
  if (s.hwnd != static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd)) || s.pid == static_cast<uint32_t>(getpid()) ||
      !SlotAlive(s))
    return false;
  *out = FromSlot(s);
  return true;
}

std::vector<std::pair<HWND, Foreign>> ForeignTopLevel() {
  std::vector<std::pair<HWND, Foreign>> out;
  Layout* l = Current();
  if (!l) return out;
  Locked lock(l);
  const uint32_t self = static_cast<uint32_t>(getpid());
  for (const Slot& s : l->slots)
    if (s.inUse && s.topLevel && s.pid != self && SlotAlive(s))
      out.emplace_back(reinterpret_cast<HWND>(static_cast<uintptr_t>(s.hwnd)), FromSlot(s));
  return out;
}

std::vector<std::pair<HWND, Foreign>> ForeignChildren(HWND parent) {
  std::vector<std::pair<HWND, Foreign>> out;
  Layout* l = Current();
  const uint32_t want = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(parent));
  if (!l || !want || IndexOf(parent) < 0) return out;
  {
    Locked lock(l);
    const uint32_t self = static_cast<uint32_t>(getpid());
    for (const Slot& s : l->slots)
      if (s.inUse && !s.topLevel && s.parent == want && s.pid != self && SlotAlive(s))
        out.emplace_back(reinterpret_cast<HWND>(static_cast<uintptr_t>(s.hwnd)), FromSlot(s));
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
  return out;
}

bool PostTo(HWND hwnd, DWORD pid, UINT msg, WPARAM wp, LPARAM lp) {
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  socklen_t len = 0;
  sockaddr_un addr = Address(pid, &len);
  Wire wire{kMagic, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd)), msg, 0, wp, lp};
  bool ok = sendto(fd, &wire, sizeof wire, 0, reinterpret_cast<sockaddr*>(&addr), len) == sizeof wire;
  close(fd);
  return ok;
}

bool SendTo(HWND hwnd, DWORD pid, UINT msg, WPARAM wp, LPARAM lp, const std::u16string* text) {
  if (text && text->size() > kMaxSentText) return false;
  std::vector<uint8_t> datagram(sizeof(Wire) + (text ? (text->size() + 1) * sizeof(char16_t) : 0));
  Wire wire{kSendMagic, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd)), msg, text ? kWithText : 0u, wp,
            text ? 0 : lp};
  std::memcpy(datagram.data(), &wire, sizeof wire);
  if (text) std::memcpy(datagram.data() + sizeof wire, text->c_str(), (text->size() + 1) * sizeof(char16_t));
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  socklen_t len = 0;
  sockaddr_un addr = Address(pid, &len);
  bool ok = sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&addr), len) ==
            static_cast<ssize_t>(datagram.size());
  close(fd);
  return ok;
}

namespace {

// A record's text tail: zero-ended characters; false when it is not one.
bool TailText(const uint8_t* tail, size_t bytes, std::u16string* text) {
  const size_t chars = bytes / sizeof(char16_t);
  if (chars == 0 || bytes % sizeof(char16_t) != 0) return false;
  text->resize(chars);
  std::memcpy(text->data(), tail, chars * sizeof(char16_t));
  if (text->back() != u'\0') return false;
  text->pop_back();
  return text->find(u'\0') == std::u16string::npos;
}

// Sends the record (and `textIn` after it) from a socket of its own (an
// unnamed one the kernel names) and waits for the answer (and the text
// after it into `textOut`); between waits `between` runs (the caller's
// thread answers what its own process sends it) and the window is looked up
// again, so that a window that goes away ends the wait.
bool Request(Wire wire, DWORD pid, UINT timeout, const std::function<void()>& between, LRESULT* result,
             const std::u16string* textIn, std::u16string* textOut) {
  const HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(wire.hwnd));
  if (textIn && textIn->size() > kMaxSentText) return false;
  if (textIn) {
    wire.reserved |= kWithText;
    wire.lParam = 0;
  }
  std::vector<uint8_t> datagram(sizeof(Wire) + (textIn ? (textIn->size() + 1) * sizeof(char16_t) : 0));
  std::memcpy(datagram.data(), &wire, sizeof wire);
  if (textIn) std::memcpy(datagram.data() + sizeof wire, textIn->c_str(), (textIn->size() + 1) * sizeof(char16_t));
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un self{};
  self.sun_family = AF_UNIX;
  socklen_t len = 0;
  sockaddr_un addr = Address(pid, &len);
  bool ok = bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof(sa_family_t)) == 0 &&
            sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&addr), len) ==
                static_cast<ssize_t>(datagram.size());
  using Clock = std::chrono::steady_clock;
  const auto until = timeout == INFINITE ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeout);
  bool answered = false;
  std::vector<uint8_t> reply(sizeof(Answer) + (kMaxSentText + 1) * sizeof(char16_t));
  while (ok && !answered) {
    if (between) between();
    const auto now = Clock::now();
    if (now >= until) {
      SetLastError(ERROR_TIMEOUT);
      break;
    }
    const auto slice = std::min<Clock::duration>(until - now, std::chrono::milliseconds(20));
    pollfd p{fd, POLLIN, 0};
    const int n = poll(&p, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
    if (n < 0 && errno != EINTR) break;
    if (n > 0) {
      const ssize_t got = recv(fd, reply.data(), reply.size(), 0);
      Answer answer{};
      if (got >= static_cast<ssize_t>(sizeof answer)) std::memcpy(&answer, reply.data(), sizeof answer);
      if (got >= static_cast<ssize_t>(sizeof answer) && answer.magic == kAnswerMagic && answer.hwnd == wire.hwnd &&
          answer.msg == wire.msg) {
        std::u16string text;
        const bool withText = (answer.reserved & kWithText) != 0;
        if (withText && !TailText(reply.data() + sizeof answer, static_cast<size_t>(got) - sizeof answer, &text))
          continue;
        if (!withText && got != static_cast<ssize_t>(sizeof answer)) continue;
        *result = static_cast<LRESULT>(answer.result);
        if (textOut) *textOut = std::move(text);
        answered = true;
      }
      continue;
    }
    Foreign f;
    if (!Lookup(hwnd, &f)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      break;
    }
  }
  close(fd);
  return answered;
}

// The text a window of this process writes for a message that asks for
// one, carried back after the answer: the buffer made here, of the size the
// sender's was (WM_GETTEXT) or the item's text needs.
LRESULT SendForText(HWND target, UINT msg, WPARAM wp, std::u16string* text) {
  size_t capacity = 0;
  if (msg == WM_GETTEXT) {
    capacity = std::min<size_t>(static_cast<size_t>(wp), kMaxSentText + 1);
    if (capacity == 0) return 0;
  } else {
    const UINT lengthMsg = msg == CB_GETLBTEXT ? CB_GETLBTEXTLEN : LB_GETTEXTLEN;
    const LRESULT length = SendMessageW(target, lengthMsg, wp, 0);
    if (length < 0 || static_cast<size_t>(length) > kMaxSentText) return length < 0 ? length : LB_ERR;
    capacity = static_cast<size_t>(length) + 1;
  }
  std::u16string buffer(capacity, u'\0');
  const LRESULT r = SendMessageW(target, msg, msg == WM_GETTEXT ? static_cast<WPARAM>(capacity) : wp,
                                 reinterpret_cast<LPARAM>(buffer.data()));
  buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
  *text = std::move(buffer);
  return r;
}

// Answers a request on a thread of its own, from the socket it came to.
void AnswerRequest(int fd, const Wire& wire, std::u16string textIn, const sockaddr_un& from, socklen_t fromLen,
                   DWORD sender) {
  int reply = dup(fd);
  if (reply < 0) return;
  std::thread([reply, wire, textIn = std::move(textIn), from, fromLen, sender] {
    RelayingFor relay(sender);
    const HWND target = reinterpret_cast<HWND>(static_cast<uintptr_t>(wire.hwnd));
    LRESULT r = 0;
    std::u16string textOut;
    bool withText = false;
    // Only to a window of this process, and only as the message is carried:
    // a pointer of the sender's means nothing here.
    auto w = Find(target);
    if (w && wire.magic == kSendMagic) {
      const Carried how = HowCarried(wire.msg, w->cls && !w->cls->system);
      const WPARAM wp = static_cast<WPARAM>(wire.wParam);
      const bool textCame = (wire.reserved & kWithText) != 0;
      if (how == Carried::Values && !textCame)
        r = SendMessageW(target, wire.msg, wp, static_cast<LPARAM>(wire.lParam));
      else if (how == Carried::TextIn && textCame)
        r = SendMessageW(target, wire.msg, wp, reinterpret_cast<LPARAM>(textIn.c_str()));
      else if (how == Carried::TextOut && !textCame) {
        r = SendForText(target, wire.msg, wp, &textOut);
        withText = true;
      }
    } else if (w && !(wire.reserved & kWithText)) {
      r = AnswerQuestion(target, static_cast<WindowQuestion>(wire.msg));
    }
    Answer answer{kAnswerMagic, wire.hwnd, wire.msg, withText ? kWithText : 0u, static_cast<int64_t>(r)};
    std::vector<uint8_t> datagram(sizeof answer + (withText ? (textOut.size() + 1) * sizeof(char16_t) : 0));
    std::memcpy(datagram.data(), &answer, sizeof answer);
    if (withText) std::memcpy(datagram.data() + sizeof answer, textOut.c_str(), (textOut.size() + 1) * sizeof(char16_t));
    sendto(reply, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&from), fromLen);
    close(reply);
  }).detach();
}

}  // namespace

bool SendAndWait(HWND hwnd, DWORD pid, UINT msg, WPARAM wp, LPARAM lp, UINT timeout,
                 const std::function<void()>& between, LRESULT* result, const std::u16string* textIn,
                 std::u16string* textOut) {
  Wire wire{kSendMagic, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd)), msg, kAnswerWanted, wp, lp};
  return Request(wire, pid, timeout, between, result, textIn, textOut);
}

bool Ask(HWND hwnd, DWORD pid, WindowQuestion question, UINT timeout, LRESULT* result) {
  Wire wire{kAskMagic, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd)), static_cast<uint32_t>(question),
            kAnswerWanted, 0, 0};
  return Request(wire, pid, timeout, nullptr, result, nullptr, nullptr);
}

void SendToOtherProcesses(UINT msg, WPARAM wp, LPARAM lp) {
  std::u16string text;
  const bool withText = CarriesText(msg) && lp;
  if (withText) text = reinterpret_cast<LPCWSTR>(lp);
  for (auto& [h, f] : ForeignTopLevel()) SendTo(h, f.pid, msg, wp, lp, withText ? &text : nullptr);
}

void StartReceiver() {
  static std::mutex m;
  static std::string started;  // the machine the receiver answers for
  static int current = -1;
  static std::shared_ptr<std::atomic<bool>> stopCurrent;
  std::lock_guard guard(m);
  const std::string root = MachineRoot().string();
  if (started == root) return;
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  socklen_t len = 0;
  sockaddr_un addr = Address(static_cast<uint32_t>(getpid()), &len);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    close(fd);
    return;
  }
  // The receiver of the machine used before ends: its windows are no longer found by others.
  if (current >= 0) {
    stopCurrent->store(true);
    shutdown(current, SHUT_RDWR);
  }
  // The kernel names each datagram's sender: only the machine's own user's
  // processes may post or send to this one's windows.
  const int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
    close(fd);
    return;
  }
  auto stop = std::make_shared<std::atomic<bool>>(false);
  current = fd;
  stopCurrent = stop;
  started = root;
  std::thread([fd, stop] {
    Wire wire{};
    std::vector<uint8_t> datagram(sizeof(Wire) + (kMaxSentText + 1) * sizeof(char16_t));
    for (;;) {
      sockaddr_un from{};
      iovec data{datagram.data(), datagram.size()};
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
      msghdr message{};
      message.msg_name = &from;
      message.msg_namelen = sizeof from;
      message.msg_iov = &data;
      message.msg_iovlen = 1;
      message.msg_control = control;
      message.msg_controllen = sizeof control;
      ssize_t n = recvmsg(fd, &message, 0);
      const socklen_t fromLen = message.msg_namelen;
      if (n < 0 && errno == EINTR) continue;
      if (stop->load()) break;  // shut down; an empty datagram of someone else's stops nothing
      if (n < 0) break;
      DWORD sender = 0;
      if (static_cast<size_t>(n) < sizeof wire || !FromSameUser(message, &sender)) continue;
      std::memcpy(&wire, datagram.data(), sizeof wire);
      if ((wire.magic == kSendMagic || wire.magic == kAskMagic) && (wire.reserved & kAnswerWanted)) {
        // Its values, or the text that follows it (the answer says which it takes).
        if (fromLen <= sizeof(sa_family_t)) continue;
        std::u16string text;
        if (wire.reserved & kWithText) {
          if (!TailText(datagram.data() + sizeof wire, static_cast<size_t>(n) - sizeof wire, &text)) continue;
        } else if (static_cast<size_t>(n) != sizeof wire) {
          continue;
        }
        AnswerRequest(fd, wire, std::move(text), from, fromLen, sender);
        continue;
      }
      if (wire.magic == kSendMagic) {
        const HWND target = reinterpret_cast<HWND>(static_cast<uintptr_t>(wire.hwnd));
        LPARAM lp = static_cast<LPARAM>(wire.lParam);
        std::u16string text;
        if (wire.reserved == kWithText) {
          // The text is the record's tail, ended by a zero; anything else is not ours.
          const size_t chars = (static_cast<size_t>(n) - sizeof wire) / sizeof(char16_t);
          if (chars == 0) continue;
          text.resize(chars);
          std::memcpy(text.data(), datagram.data() + sizeof wire, chars * sizeof(char16_t));
          if (text.back() != u'\0') continue;
          text.pop_back();
          lp = reinterpret_cast<LPARAM>(text.c_str());
        }
        // Only to a window of this process (another's handle could be anything).
        if (Find(target)) {
          RelayingFor relay(sender);
          SendMessageTimeoutW(target, wire.msg, static_cast<WPARAM>(wire.wParam), lp, SMTO_ABORTIFHUNG, kSentTimeout,
                              nullptr);
        }
        continue;
      }
      if (static_cast<size_t>(n) != sizeof wire || wire.magic != kMagic) continue;
      // Only messages without pointers cross processes, as Windows marshals none for posts.
      RelayingFor relay(sender);
      PostMessageW(reinterpret_cast<HWND>(static_cast<uintptr_t>(wire.hwnd)), wire.msg,
                   static_cast<WPARAM>(wire.wParam), static_cast<LPARAM>(wire.lParam));
    }
    close(fd);
  }).detach();
}

UINT RegisterMessage(const std::u16string& name) {
  Layout* l = Current();
  static std::mutex localLock;
  static std::map<std::u16string, UINT>* local = new std::map<std::u16string, UINT>;
  if (!l) {
    std::lock_guard guard(localLock);
    auto [it, added] = local->emplace(ToUpper(name), static_cast<UINT>(0xC000 + local->size()));
    return it->second;
  }
  Locked lock(l);
  for (int i = 0; i < kMessageNames; ++i) {
    MessageName& m = l->messages[i];
    if (m.used && EqualNoCase(m.name, name)) return static_cast<UINT>(0xC000 + i);
    if (!m.used) {
      m.used = 1;
      CopyName(m.name, kNameChars, name);
      return static_cast<UINT>(0xC000 + i);
    }
  }
  return 0;
}

}  // namespace qvplat::user::shared
