// Atom tables: the machine's global table, mapped shared from one file of the
// machine folder, and each process's local table.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "files.h"
#include "internal/file_lock.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/atoms.h"
#include "win/text.h"

namespace {

// Gives names small numbers, counted by reference, in a table shared by the machine and in one
// private to the process. A name is first parsed into an AtomName; integer atoms are answered from
// their number alone, and strings go to a table. Add, Find, Delete and NameOf are templates over
// both tables, whose Locked methods run a function on the slots while holding the needed locks.
// The slot functions, AddLocked, FindLocked and SlotOf, rely on that lock being held. An atom's
// number is its slot's index plus 0xC000, so a slot must not move while it is in use.
constexpr size_t kMaxAtomName = 255;
constexpr ATOM kFirstString = MAXINTATOM;

// ---- What a name given to the calls means ----------------------------------

struct AtomName {
  // When false, the last error is already set and the other two members mean nothing.
  bool ok = false;
  ATOM integer = 0;     // an integer atom: its number
  std::u16string text;  // a string atom: its name
};

// MAKEINTATOM(n) or "#n" are integer atoms; every other name is a string of
// 1 to 255 characters.
AtomName ParseName(LPCWSTR name) {
  AtomName out;
  const auto value = reinterpret_cast<ULONG_PTR>(name);
  // A value that fits in 16 bits is a number and not a pointer, so it must not be dereferenced.
  // Zero, which includes a null name, is refused, as is 0xC000 or more.
  if (value <= 0xFFFF) {
    if (value == 0 || value >= MAXINTATOM) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return out;
    }
    out.ok = true;
    out.integer = static_cast<ATOM>(value);
    return out;
  }
  std::u16string_view text(name);
  if (text.size() > 1 && text[0] == u'#') {
    unsigned long n = 0;
    bool digits = true;
    for (char16_t c : text.substr(1)) {
      // The limit is tested before each digit is added, so n reaches at most 49151 * 10 + 9 =
      // 491519 and cannot overflow.
      if (c < u'0' || c > u'9' || n >= MAXINTATOM) {
        digits = false;
        break;
      }
      n = n * 10 + (c - u'0');
    }
    // "#12" is the integer atom 12, while "#12ab" falls through and is treated as an ordinary
    // string.
    if (digits) {
      if (n == 0 || n >= MAXINTATOM) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return out;
      }
      out.ok = true;
      out.integer = static_cast<ATOM>(n);
      return out;
    }
  }
  // The limit also protects AddLocked, which copies the name into a fixed array without checking
  // its length.
  if (text.empty() || text.size() > kMaxAtomName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return out;
  }
  out.ok = true;
  out.text.assign(text);
  return out;
}

AtomName ParseNameA(LPCSTR name) {
  const auto value = reinterpret_cast<ULONG_PTR>(name);
  // A number passed in place of a pointer goes on unchanged; converting it as text would read from
  // a false address.
  if (value <= 0xFFFF) return ParseName(reinterpret_cast<LPCWSTR>(name));
  std::u16string wide = qvplat::FromAnsi(name);
  return ParseName(wide.c_str());
}

// Copies `text` into the caller's buffer, cut to fit.
UINT CopyOut(const std::u16string& text, LPWSTR buffer, int size) {
  if (!buffer || size <= 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  size_t n = text.size();
  // Room is kept for the terminator. "hello" in a buffer of 4 becomes "hel", returns 3 and sets
  // the error; a name of exactly 4 characters is cut as well.
  if (n >= static_cast<size_t>(size)) {
    n = static_cast<size_t>(size) - 1;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(buffer, text.data(), n * sizeof(char16_t));
  buffer[n] = 0;
  return static_cast<UINT>(n);
}

UINT CopyOutA(const std::u16string& text, LPSTR buffer, int size) {
  if (!buffer || size <= 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Converted before measuring, because size and the returned length count bytes here.
  std::string bytes = qvplat::ToAnsi(text);
  size_t n = bytes.size();
  if (n >= static_cast<size_t>(size)) {
    n = static_cast<size_t>(size) - 1;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(buffer, bytes.data(), n);
  buffer[n] = 0;
  return static_cast<UINT>(n);
}

// Writes the form that ParseName reads back: atom 12 gives "#12".
std::u16string IntegerName(ATOM atom) {
  std::string digits = "#" + std::to_string(atom);
  return std::u16string(digits.begin(), digits.end());
}

// ---- The tables ---------------------------------------------------------------

// One slot per string atom: 0xC000 + its index.
struct Slot {
  // Slots are stored as they are in the shared file, so they hold no pointers, and their layout
  // must agree between the processes that map it.
  uint32_t refs;  // 0: free
  uint16_t length;
  char16_t name[kMaxAtomName];
};

constexpr uint32_t kMagic = 0x4D544151;  // "QATM"
constexpr uint32_t kVersion = 1;
// Part of the file's size and layout. Global string atoms run from 0xC000 to 0xC3FF.
constexpr int kGlobalSlots = 1024;

// The exact image of the file. A change to it or to Slot needs a new kVersion, so that older files
// are refused and not misread.
struct GlobalLayout {
  uint32_t magic;
  uint32_t version;
  Slot slots[kGlobalSlots];
};

// What both tables do, on slots the caller has locked.
ATOM AddLocked(Slot* slots, int count, const std::u16string& name) {
  int free = -1;
  for (int i = 0; i < count; ++i) {
    Slot& s = slots[i];
    if (s.refs == 0) {
      // Remembers the first free slot but keeps looking, since the name may stand in a later slot
      // and must not be stored twice.
      if (free < 0) free = i;
      continue;
    }
    if (qvplat::EqualNoCase(std::u16string_view(s.name, s.length), name)) {
      // Another add of the same name, in whatever case, only counts up; the spelling first stored
      // stays.
      ++s.refs;
      return static_cast<ATOM>(kFirstString + i);
    }
  }
  if (free < 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  Slot& s = slots[free];
  std::memcpy(s.name, name.data(), name.size() * sizeof(char16_t));
  // The name is stored without a terminator, so readers must use the length.
  s.length = static_cast<uint16_t>(name.size());
  s.refs = 1;
  return static_cast<ATOM>(kFirstString + free);
}

ATOM FindLocked(const Slot* slots, int count, const std::u16string& name) {
  for (int i = 0; i < count; ++i) {
    const Slot& s = slots[i];
    if (s.refs != 0 && qvplat::EqualNoCase(std::u16string_view(s.name, s.length), name))
      return static_cast<ATOM>(kFirstString + i);
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return 0;
}

Slot* SlotOf(Slot* slots, int count, ATOM atom) {
  // Rejects numbers below the string range before subtracting, and numbers past the table's end. A
  // free slot also gives null, so a deleted atom is not found.
  if (atom < kFirstString || atom - kFirstString >= count) return nullptr;
  Slot* s = &slots[atom - kFirstString];
  return s->refs != 0 ? s : nullptr;
}

// The machine's global table, mapped once per machine folder the process
// uses. flock keeps other processes out (and goes with a process that dies
// holding it); the mutex keeps this process's threads out, since they share
// the one open file.
class GlobalTable {
 public:
  static GlobalTable* ForCurrentMachine() {
    static std::mutex lock;
    static auto* tables = new std::map<std::string, std::unique_ptr<GlobalTable>>;  // outlives static destructors
    const std::string root = qvplat::MachineRoot().string();
    // Held while the file is opened too, so that two threads do not map the same table twice.
    std::lock_guard guard(lock);
    auto it = tables->find(root);
    if (it != tables->end()) return it->second.get();
    auto table = Open(root + "/atoms.v1");
    // A failure is not remembered, so the next call tries again.
    if (!table) return nullptr;
    // Entries are not removed from the map, so the plain pointer stays valid for callers.
    return tables->emplace(root, std::move(table)).first->second.get();
  }

  // `f` over the slots under the machine's lock; `failed` (last error set)
  // when the lock cannot be had.
  template <class F, class R>
  R Locked(F&& f, R failed) {
    // Taken before the file lock and released after it, so the process's threads queue here first.
    std::lock_guard guard(mutex_);
    const qvplat::FileLock lock(fd_);
    if (!lock.held()) {
      qvplat::files::SetErrorFromErrno(lock.error(), path_);
      return failed;
    }
    return f(layout_->slots, kGlobalSlots);
  }

 private:
  static std::unique_ptr<GlobalTable> Open(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      qvplat::files::SetErrorFromErrno(errno, path);
      return nullptr;
    }
    int sized = EINVAL;
    GlobalLayout* layout = nullptr;
    {
      // Covers sizing, mapping and stamping, so another process that takes this lock does not meet
      // a half-prepared file.
      const qvplat::FileLock lock(fd);
      if (!lock.held()) {
        qvplat::files::SetErrorFromErrno(lock.error(), path);
        close(fd);
        return nullptr;
      }
      sized = qvplat::files::PrepareMappedFile(fd, sizeof(GlobalLayout));
      void* p = sized == 0 ? mmap(nullptr, sizeof(GlobalLayout), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                           : MAP_FAILED;
      layout = p == MAP_FAILED ? nullptr : static_cast<GlobalLayout*>(p);
      if (layout && layout->magic == 0) {
        // A new file is all zeros: every slot free.
        layout->version = kVersion;
        // Written last, because a zero magic is what marks a file as new.
        layout->magic = kMagic;
      } else if (layout && (layout->magic != kMagic || layout->version != kVersion)) {
        munmap(p, sizeof(GlobalLayout));
        layout = nullptr;
      }
    }
    if (!layout) {
      close(fd);
      // When the file was prepared but could not be mapped or has a foreign header, sized is 0 and
      // the error is ERROR_INVALID_DATA.
      if (sized != 0 && sized != EINVAL) {
        qvplat::files::SetErrorFromErrno(sized, path);
        qvplat::files::ReportMappedFileProblem(path, sized);
      } else {
        SetLastError(ERROR_INVALID_DATA);
      }
      return nullptr;
    }
    auto table = std::unique_ptr<GlobalTable>(new GlobalTable);
    // Stays open with the table, since Locked takes the file lock through it.
    table->fd_ = fd;
    table->path_ = path;
    table->layout_ = layout;
    return table;
  }

  GlobalTable() = default;
  std::mutex mutex_;
  int fd_ = -1;
  std::string path_;
  GlobalLayout* layout_ = nullptr;
};

// The process's own table, of a fixed size.
struct LocalTable {
  // Local string atoms run from 0xC000 to 0xCFFF.
  static constexpr int kSlots = 4096;
  std::mutex mutex;
  // The elements are zeroed on construction, so the slots start with no references, which means
  // free.
  std::vector<Slot> slots = std::vector<Slot>(kSlots);

  static LocalTable& Get() {
    static auto* table = new LocalTable;  // outlives static destructors
    return *table;
  }
  // Takes the same arguments as the global table's Locked so that the templates fit both. The
  // failure value is unused, because there is no file lock to miss.
  template <class F, class R>
  R Locked(F&& f, R) {
    std::lock_guard guard(mutex);
    return f(slots.data(), kSlots);
  }
};

// ---- The calls over either table ------------------------------------------------

template <class Table>
ATOM Add(Table* table, const AtomName& name) {
  if (!name.ok) return 0;
  if (name.integer) return name.integer;
  // A null table means that opening it failed, and the last error is already set.
  if (!table) return 0;
  return table->Locked([&](Slot* slots, int n) { return AddLocked(slots, n, name.text); }, ATOM{0});
}

template <class Table>
ATOM Find(Table* table, const AtomName& name) {
  if (!name.ok) return 0;
  if (name.integer) return name.integer;
  if (!table) return 0;
  return table->Locked([&](Slot* slots, int n) { return FindLocked(slots, n, name.text); }, ATOM{0});
}

// Returns 0 on success and the atom itself on failure, the opposite sense of Add and Find.
template <class Table>
ATOM Delete(Table* table, ATOM atom) {
  if (atom != 0 && atom < MAXINTATOM) return 0;  // integer atoms are never stored
  if (!table) return atom;
  return table->Locked([&](Slot* slots, int n) -> ATOM {
    Slot* s = SlotOf(slots, n, atom);
    if (!s) {
      SetLastError(ERROR_INVALID_HANDLE);
      return atom;
    }
    // Only the last reference frees the slot. A later add may then give the same number to another
    // name.
    if (--s->refs == 0) s->length = 0;
    return 0;
  }, atom);
}

// The atom's name; false (last error set) when there is none.
template <class Table>
bool NameOf(Table* table, ATOM atom, std::u16string* out) {
  if (atom != 0 && atom < MAXINTATOM) {
    *out = IntegerName(atom);
    return true;
  }
  if (!table) return false;
  return table->Locked([&](Slot* slots, int n) {
    Slot* s = SlotOf(slots, n, atom);
    if (!s) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    // Copied while the lock is held, since the slot may be freed and refilled once it is released.
    out->assign(s->name, s->length);
    return true;
  }, false);
}

// Looked up on each call, so a change of the machine folder leads to that folder's table.
GlobalTable* Global() { return GlobalTable::ForCurrentMachine(); }
LocalTable* Local() { return &LocalTable::Get(); }

}  // namespace

extern "C" {

ATOM WINAPI GlobalAddAtomW(LPCWSTR s) { return Add(Global(), ParseName(s)); }
ATOM WINAPI GlobalAddAtomA(LPCSTR s) { return Add(Global(), ParseNameA(s)); }
ATOM WINAPI GlobalFindAtomW(LPCWSTR s) { return Find(Global(), ParseName(s)); }
ATOM WINAPI GlobalFindAtomA(LPCSTR s) { return Find(Global(), ParseNameA(s)); }
ATOM WINAPI GlobalDeleteAtom(ATOM a) { return Delete(Global(), a); }

UINT WINAPI GlobalGetAtomNameW(ATOM a, LPWSTR buffer, int size) {
  std::u16string name;
  return NameOf(Global(), a, &name) ? CopyOut(name, buffer, size) : 0;
}
UINT WINAPI GlobalGetAtomNameA(ATOM a, LPSTR buffer, int size) {
  std::u16string name;
  return NameOf(Global(), a, &name) ? CopyOutA(name, buffer, size) : 0;
}

BOOL WINAPI InitAtomTable(DWORD) { return TRUE; }  // the local table needs no buckets
ATOM WINAPI AddAtomW(LPCWSTR s) { return Add(Local(), ParseName(s)); }
ATOM WINAPI AddAtomA(LPCSTR s) { return Add(Local(), ParseNameA(s)); }
ATOM WINAPI FindAtomW(LPCWSTR s) { return Find(Local(), ParseName(s)); }
ATOM WINAPI FindAtomA(LPCSTR s) { return Find(Local(), ParseNameA(s)); }
ATOM WINAPI DeleteAtom(ATOM a) { return Delete(Local(), a); }

UINT WINAPI GetAtomNameW(ATOM a, LPWSTR buffer, int size) {
  std::u16string name;
  return NameOf(Local(), a, &name) ? CopyOut(name, buffer, size) : 0;
}
UINT WINAPI GetAtomNameA(ATOM a, LPSTR buffer, int size) {
  std::u16string name;
  return NameOf(Local(), a, &name) ? CopyOutA(name, buffer, size) : 0;
}

}  // extern "C"
