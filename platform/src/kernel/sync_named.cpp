// The machine's table of named kernel objects, shared by its processes.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <set>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>

#include "internal/file_lock.h"
#include "internal/files.h"
#include "internal/sync_named.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/sync.h"

namespace qvplat {

namespace {

constexpr uint32_t kMagic = 0x4F4B5651;  // "QVKO"
// MapTable refuses a table with any other number, so a change to the layout needs a new one here.
constexpr uint32_t kVersion = 3;
// Also the length of the refs and sleepers arrays in each slot, so it changes the size of the
// whole table.
constexpr int kMaxProcesses = 64;
constexpr int kMaxSlots = 512;
// Counted in UTF-16 units without a terminator, because a slot stores the length beside the name.
constexpr size_t kMaxName = MAX_PATH;
constexpr size_t kMaxSecurity = 384;
constexpr const char* kFileName = "named-objects.v3";

}  // namespace

struct ProcessEntry {
  uint32_t pid;  // 0: free
  uint32_t reserved;
  // The process's start, kept with the pid so that a later process given the same pid is not taken
  // for this one.
  uint64_t start;
};

// One named object. It lives while any process entry holds a reference, and its position in the
// table is the index that Acquire hands out.
struct Slot {
  uint32_t inUse;
  uint32_t nameSpace;
  uint32_t nameLength;
  uint32_t reserved;
  char16_t name[kMaxName];
  uint32_t securityLength;  // the object's access list in SDDL text; 0: none
  uint32_t reserved2;
  char16_t security[kMaxSecurity];
  ObjectState state;
  uint32_t refs[kMaxProcesses];      // handles' objects per process entry
  uint32_t sleepers[kMaxProcesses];  // waits asleep on it per process entry
};

// Processes may map this at different addresses, so slots refer to processes by index and not by
// pointer.
struct SharedLayout {
  uint32_t magic;  // written last, once the rest is ready
  uint32_t version;
  uint64_t size;
  DomainCore core;
  ProcessEntry processes[kMaxProcesses];
  Slot slots[kMaxSlots];
};

namespace {

// Summed in 64 bits, so 64 full 32-bit counts cannot wrap round to zero and free a slot in use.
uint64_t TotalRefs(const Slot& slot) {
  uint64_t total = 0;
  for (uint32_t r : slot.refs) total += r;
  return total;
}

// Needs the table's lock. The old name stays in the memory, which does no harm because Acquire
// skips slots that are not in use.
void FreeSlot(Slot& slot) {
  slot.inUse = 0;  // first, so a holder dying mid-way leaves a free slot
  std::memset(&slot.state, 0, sizeof(slot.state));
  slot.nameLength = 0;
  slot.securityLength = 0;
  std::memset(slot.refs, 0, sizeof(slot.refs));
  std::memset(slot.sleepers, 0, sizeof(slot.sleepers));
}

// Runs under the file lock in MapTable. The magic stays 0 until the end, so if this process dies
// on the way the next one starts over.
void InitLayout(SharedLayout* layout) {
  std::memset(static_cast<void*>(layout), 0, sizeof(SharedLayout));
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  // With a robust mutex, the death of a process holding the lock is reported to the next locker
  // instead of blocking everyone for good.
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&layout->core.lock, &attr);
  pthread_mutexattr_destroy(&attr);
  new (&layout->core.epoch) std::atomic<uint32_t>(0);
  new (&layout->core.sleepers) std::atomic<uint32_t>(0);
  layout->version = kVersion;
  layout->size = sizeof(SharedLayout);
  // The release store pairs with the acquire load in MapTable: whoever sees the magic also sees
  // the finished version, size and lock.
  __atomic_store_n(&layout->magic, kMagic, __ATOMIC_RELEASE);
}

// Maps the machine's table file, making it when it is missing. Returns null
// and sets the last error on failure.
SharedLayout* MapTable(const std::filesystem::path& root) {
  std::string path = (root / kFileName).string();
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    files::SetErrorFromErrno(errno, path);
    return nullptr;
  }
  SharedLayout* layout = nullptr;
  int sized = EINVAL;
  bool ok = false;
  {
    // The first process to get here lays the table out; the others wait for it.
    const FileLock lock(fd);
    if (!lock.held()) {
      files::SetErrorFromErrno(lock.error(), path);
      close(fd);
      return nullptr;
    }
    sized = files::PrepareMappedFile(fd, sizeof(SharedLayout));
    ok = sized == 0;
    if (ok) {
      void* p = mmap(nullptr, sizeof(SharedLayout), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (p == MAP_FAILED) {
        ok = false;
      } else {
        layout = static_cast<SharedLayout*>(p);
        uint32_t magic = __atomic_load_n(&layout->magic, __ATOMIC_ACQUIRE);
        if (magic == 0) {
          InitLayout(layout);  // new, or its maker died before finishing
        } else if (magic != kMagic || layout->version != kVersion || layout->size != sizeof(SharedLayout)) {
          munmap(p, sizeof(SharedLayout));
          layout = nullptr;
          ok = false;
        }
      }
    }
  }
  // The mapping stays valid after its descriptor is closed.
  close(fd);
  if (!ok) {
    if (sized != 0 && sized != EINVAL) {
      files::SetErrorFromErrno(sized, path);
      files::ReportMappedFileProblem(path, sized);
    } else {
      // A damaged table (or one of another version) is said once, with its
      // file: every named object of the machine fails until it is removed.
      static std::mutex lock;
      static auto* reported = new std::set<std::string>;  // outlives static destructors
      bool first = false;
      {
        // Held only for the insertion, so the message is printed outside the lock. The set is
        // keyed by path because one process may meet several tables.
        std::lock_guard guard(lock);
        first = reported->insert(path).second;
      }
      if (first)
        std::fprintf(stderr,
                     "%s: the machine's table of named objects is damaged or of another version; remove it while "
                     "no program of the machine runs\n",
                     path.c_str());
      SetLastError(ERROR_INVALID_DATA);
    }
  }
  return layout;
}

// Holds weak pointers, so the cache keeps no table alive: when the last user lets go, the table
// gives up its process entry and a later call maps it afresh.
struct TableCache {
  std::mutex lock;
  std::map<std::string, std::weak_ptr<NamedTable>> tables;
};

TableCache& Cache() {
  static TableCache* cache = new TableCache;  // outlives static destructors
  return *cache;
}

}  // namespace

bool ParseObjectName(const char16_t* name, ObjectName* out) {
  *out = ObjectName{};
  // No name is not an error: the result is true with an empty name.
  if (!name || !*name) return true;
  std::u16string_view rest(name);
  // "Global\Foo" gives namespace 1 and the name "Foo", while "Local\Foo" and plain "Foo" give the
  // same result as each other. Only one prefix is removed, so "Global\Local\Foo" fails below on
  // its remaining backslash.
  if (qvplat::StartsWithNoCase(rest, u"Global\\")) {
    out->nameSpace = 1;
    rest.remove_prefix(7);
  } else if (qvplat::StartsWithNoCase(rest, u"Local\\")) {
    rest.remove_prefix(6);
  }
  if (rest.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  if (rest.find(u'\\') != std::u16string_view::npos) {
    SetLastError(ERROR_PATH_NOT_FOUND);  // names no object folder there is
    return false;
  }
  if (rest.size() > kMaxName) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  out->name.assign(rest);
  return true;
}

std::shared_ptr<NamedTable> NamedTable::ForCurrentMachine() {
  std::filesystem::path root = MachineRoot();
  std::string key = root.string();
  auto& cache = Cache();
  // Held through mapping and registering, so two threads cannot both map the table and take two
  // process entries.
  std::lock_guard guard(cache.lock);
  if (auto table = cache.tables[key].lock()) return table;
  SharedLayout* layout = MapTable(root);
  if (!layout) return nullptr;
  std::shared_ptr<NamedTable> table(new NamedTable(layout, sizeof(SharedLayout)));
  if (!table->Register()) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);  // every process entry is taken
    return nullptr;
  }
  cache.tables[key] = table;
  return table;
}

// Takes over the mapping, which the destructor unmaps.
NamedTable::NamedTable(SharedLayout* layout, size_t size)
    : WaitDomain(&layout->core, true), layout_(layout), size_(size) {}

NamedTable::~NamedTable() {
  // A table whose Register failed holds no entry and only needs unmapping.
  if (processIndex_ >= 0) {
    Lock();
    for (Slot& slot : layout_->slots) {
      if (!slot.inUse || slot.refs[processIndex_] == 0) continue;
      slot.refs[processIndex_] = 0;
      if (TotalRefs(slot) == 0) FreeSlot(slot);
    }
    // Cleared after the references; otherwise a process taking over this index could inherit them.
    layout_->processes[processIndex_] = ProcessEntry{};
    Unlock();
  }
  // Comes after Unlock, since the lock itself lies in the mapping.
  munmap(layout_, size_);
}

bool NamedTable::Register() {
  ThreadIdentity self = CurrentThreadIdentity();
  Lock();
  // Frees the entries of dead processes first, so they do not count against the limit.
  SweepLocked();
  for (int i = 0; i < kMaxProcesses; ++i) {
    ProcessEntry& entry = layout_->processes[i];
    if (entry.pid != 0) continue;
    // The pid is what marks an entry as taken, so it is written after the start time.
    entry.start = self.processStart;
    entry.pid = self.pid;
    processIndex_ = i;
    break;
  }
  Unlock();
  return processIndex_ >= 0;
}

void NamedTable::Recovered() { SweepLocked(); }

// Clears what dead processes left behind: references, sleeper counts, owned mutexes and finally
// their entries. The caller must hold the lock.
void NamedTable::SweepLocked() {
  bool changed = false;
  for (int p = 0; p < kMaxProcesses; ++p) {
    ProcessEntry& entry = layout_->processes[p];
    if (entry.pid == 0 || p == processIndex_ || ProcessAlive(entry.pid, entry.start)) continue;
    for (Slot& slot : layout_->slots) {
      if (!slot.inUse) continue;
      slot.refs[p] = 0;
      if (TotalRefs(slot) == 0) {
        FreeSlot(slot);
        continue;
      }
      ObjectState& st = slot.state;
      if (slot.sleepers[p]) {
        // The minimum keeps the unsigned count from wrapping: with 2 sleepers in total and 3 noted
        // for the dead process, it takes off 2 and leaves 0.
        st.sleepers -= std::min(st.sleepers, slot.sleepers[p]);
        slot.sleepers[p] = 0;
        ClampEventCount(st);
      }
      // Pid and start time must both match, so a mutex owned by a newer process with a reused pid
      // is left alone.
      if (st.kind == ObjectKind::Mutex && st.ownerPid == entry.pid && st.ownerStart == entry.start) {
        MarkAbandoned(st);
        changed = true;
      }
    }
    // Cleared only after all slots are done: if the sweeping process dies midway, the next sweep
    // still finds the entry and repeats the work.
    entry = ProcessEntry{};
  }
  if (changed) Notify();
}

// Finds or creates the named object and takes one reference for this process, to be given back
// with Release. On an error no reference is taken. onCreate runs with the lock held, so it must
// not call back into the table.
NamedTable::Found NamedTable::Acquire(const ObjectName& name, ObjectKind kind, bool create, const ObjectState& initial,
                                      void (*onCreate)(ObjectState&), std::u16string_view security) {
  Found found;
  if (security.size() > kMaxSecurity) {
    found.error = ERROR_NOT_ENOUGH_MEMORY;
    return found;
  }
  Lock();
  SweepLocked();
  Slot* freeSlot = nullptr;
  for (int i = 0; i < kMaxSlots; ++i) {
    Slot& slot = layout_->slots[i];
    if (!slot.inUse) {
      // The search goes on past a free slot, as the name may still be in a later one.
      if (!freeSlot) freeSlot = &slot;
      continue;
    }
    if (slot.nameSpace != name.nameSpace || slot.nameLength != name.name.size() ||
        std::memcmp(slot.name, name.name.data(), name.name.size() * sizeof(char16_t)) != 0)
      continue;
    // A name belongs to one kind of object at a time; asking for it as another kind fails even
    // when create is set.
    if (slot.state.kind != kind) {
      found.error = ERROR_INVALID_HANDLE;
    } else {
      ++slot.refs[processIndex_];
      found.slot = i;
      found.existed = true;
      // An opener gets the access list stored at creation; the one it passed in is not used.
      found.security.assign(slot.security, slot.securityLength);
    }
    Unlock();
    return found;
  }
  if (!create) {
    found.error = ERROR_FILE_NOT_FOUND;
  } else if (!freeSlot) {
    found.error = ERROR_NOT_ENOUGH_MEMORY;
  } else {
    Slot& slot = *freeSlot;
    slot.nameSpace = name.nameSpace;
    slot.nameLength = static_cast<uint32_t>(name.name.size());
    std::memcpy(slot.name, name.name.data(), name.name.size() * sizeof(char16_t));
    slot.securityLength = static_cast<uint32_t>(security.size());
    std::memcpy(slot.security, security.data(), security.size() * sizeof(char16_t));
    slot.state = initial;
    if (onCreate) onCreate(slot.state);
    std::memset(slot.refs, 0, sizeof(slot.refs));
    std::memset(slot.sleepers, 0, sizeof(slot.sleepers));
    slot.refs[processIndex_] = 1;
    slot.inUse = 1;  // last: a half-made slot stays free if we die here
    found.slot = static_cast<int>(freeSlot - layout_->slots);
  }
  Unlock();
  return found;
}

// Drops one reference. With two held here and one in another process, the total goes from 3 to 2
// and the object stays; at 0 the slot and its name become free.
void NamedTable::Release(int slotIndex) {
  Lock();
  Slot& slot = layout_->slots[slotIndex];
  if (slot.inUse && slot.refs[processIndex_] > 0) {
    --slot.refs[processIndex_];
    if (TotalRefs(slot) == 0) FreeSlot(slot);
  }
  Unlock();
}

// Refers straight into shared memory and takes no lock, so the caller needs a reference on the
// slot and the lock around its use.
ObjectState& NamedTable::State(int slot) { return layout_->slots[slot].state; }

void NamedTable::NoteSleepers(int slot, int delta) {
  // A delta of -1 becomes 4294967295, and the unsigned addition wraps: 3 becomes 2. SweepLocked
  // uses this tally to take a dead process's sleepers off the object's total.
  layout_->slots[slot].sleepers[processIndex_] += static_cast<uint32_t>(delta);
}

}  // namespace qvplat
