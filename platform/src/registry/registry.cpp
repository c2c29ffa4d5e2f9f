// The registry functions over the machine's registry database.
#include "win/securitybase.h"
#include "win/registry.h"

#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <set>

#include "registry/key_security.h"
#include "registry/key_watch.h"
#include "internal/kobject.h"
#include "internal/registry_store.h"
#include "qvplat/machine.h"
#include "qvplat/wow64.h"
#include "win/memory.h"
#include "win/sync.h"

using namespace qvplat::reg;

namespace {

// Implements the Win32 registry calls over a store of keys and values. An exported function
// typically checks its arguments and calls a helper inside Guarded; the helper turns the handle
// into a store, row id and rights with ResolveKey, then works inside Store::Run. Rights come from
// two places: the mask a handle was opened with, and the stored access list of a key reached by
// path, which CheckAccess consults. Results leave through CopyData and CopyName with their size
// rules. Change notifications compare rows on the watch thread and signal an event or wake a
// waiting caller.
constexpr size_t kMaxKeyNameLen = 255;
constexpr size_t kMaxValueNameLen = 16383;

// An opened key: the database it lives in, its row and the rights it was
// opened with. The row id never comes back after a delete, so a handle to
// a deleted key stays deleted even when a key of the same name returns.
class KeyObject : public qvplat::KernelObject {
 public:
  KeyObject(std::shared_ptr<Store> store, KeyId id, REGSAM access)
      : store(std::move(store)), id(id), access(access) {}
  const std::shared_ptr<Store> store;
  const KeyId id;
  // Fixed when the key is opened. WithKey tests this mask and not the access list, so a protection
  // set later affects later opens and path lookups but not handles already open.
  const REGSAM access;
};

// A handle's contents copied out by ResolveKey. The shared pointer keeps the store alive for the
// call even when another thread closes the handle meanwhile.
struct Key {
  std::shared_ptr<Store> store;
  KeyId id = 0;
  REGSAM access = 0;
};

// Reduces a requested mask to plain key rights. The WOW64 bits go out because they choose a view
// and grant nothing, MAXIMUM_ALLOWED counts as a request for KEY_ALL_ACCESS, and the last mask
// drops the generic bits once they are mapped.
REGSAM EffectiveAccess(REGSAM sam) {
  REGSAM rights = sam & ~static_cast<REGSAM>(KEY_WOW64_RES);
  if (rights & (MAXIMUM_ALLOWED | GENERIC_ALL)) rights |= KEY_ALL_ACCESS;
  if (rights & GENERIC_READ) rights |= KEY_READ;
  if (rights & GENERIC_WRITE) rights |= KEY_WRITE;
  if (rights & GENERIC_EXECUTE) rights |= KEY_EXECUTE;
  return rights & KEY_ALL_ACCESS;
}

std::u16string_view View(LPCWSTR s) { return s ? std::u16string_view(s) : std::u16string_view(); }

// The limit holds for each name on its own, not for the length of the whole path.
bool ValidPath(const std::vector<std::u16string>& path) {
  for (auto& part : path)
    if (part.size() > kMaxKeyNameLen) return false;
  return true;
}

// The predefined key a handle value names (0 when none). Code that spells
// the value without sign extension is accepted too.
DWORD PredefinedOf(HKEY h) {
  auto v = reinterpret_cast<uint64_t>(h);
  uint32_t high = static_cast<uint32_t>(v >> 32), low = static_cast<uint32_t>(v);
  // Both 0x0000000080000002 and 0xFFFFFFFF80000002 come out as 0x80000002; any other upper half
  // means an ordinary handle.
  if (high != 0 && high != 0xFFFFFFFFu) return 0;
  return (low >= 0x80000000u && low <= 0x80000003u) ? low : 0;
}

// The key names `subKey` reaches below `h`: below HKEY_LOCAL_MACHINE a
// 32-bit process reaches the 32-bit view of SOFTWARE unless `sam` asks for the
// 64-bit one (qvplat/wow64.h).
std::vector<std::u16string> ViewPath(HKEY h, std::u16string_view subKey, REGSAM sam) {
  auto path = SplitKeyPath(subKey);
  // Only the predefined key is redirected. A path below an ordinary handle is taken as it stands,
  // since the view was settled when that handle was opened.
  if (PredefinedOf(h) == 0x80000002u) return qvplat::Registry32View(std::move(path), sam & KEY_WOW64_64KEY);
  return path;
}

// Finds `path` below `from`, making the missing keys.
LONG EnsureKey(Store& store, KeyId from, const std::vector<std::u16string>& path, KeyId* id) {
  // Looks first without asking for a write, so a path that exists costs only a read. Another
  // process may add keys between the two runs, which is why the second one looks up each child
  // again before adding it.
  LONG rc = store.Run(false, [&]() -> LONG {
    auto found = store.Find(from, path);
    if (!found) return ERROR_FILE_NOT_FOUND;
    *id = *found;
    return ERROR_SUCCESS;
  });
  if (rc != ERROR_FILE_NOT_FOUND) return rc;
  return store.Run(true, [&]() -> LONG {
    KeyId key = from;
    for (auto& part : path) {
      auto child = store.Child(key, part);
      key = child ? *child : store.AddChild(key, part, u"");
    }
    *id = key;
    return ERROR_SUCCESS;
  });
}

// Fills *out from a predefined key or an open handle. It does not check that an ordinary handle's
// key still exists; WithKey and the other callers do that inside their Run, together with the work
// that depends on it.
LONG ResolveKey(HKEY h, Key* out) {
  if (DWORD predefined = PredefinedOf(h)) {
    LONG error = ERROR_SUCCESS;
    out->store = Store::ForCurrentMachine(&error);
    if (!out->store) return error;
    // Predefined keys have no handle object with a mask, so they pass each test of handle rights.
    out->access = KEY_ALL_ACCESS;
    switch (predefined) {
      // HKEY_CLASSES_ROOT is a key inside the machine tree here, made on first use along with its
      // parent.
      case 0x80000000u: return EnsureKey(*out->store, kMachineRoot, {u"Software", u"Classes"}, &out->id);
      case 0x80000001u: {
        // Each user of the machine has a tree of their own below HKEY_USERS.
        std::u16string user = qvplat::CurrentUserName();
        return EnsureKey(*out->store, kUsersRoot, SplitKeyPath(user), &out->id);
      }
      case 0x80000002u: out->id = kMachineRoot; return ERROR_SUCCESS;
      default: out->id = kUsersRoot; return ERROR_SUCCESS;
    }
  }
  // The cast also refuses live handles of other kinds, such as events, because their objects are
  // not KeyObjects.
  auto object = std::dynamic_pointer_cast<KeyObject>(qvplat::ResolveHandle(h));
  if (!object) return ERROR_INVALID_HANDLE;
  out->store = object->store;
  out->id = object->id;
  out->access = object->access;
  return ERROR_SUCCESS;
}

HKEY NewHandle(const std::shared_ptr<Store>& store, KeyId id, REGSAM access) {
  return reinterpret_cast<HKEY>(qvplat::RegisterHandle(std::make_shared<KeyObject>(store, id, access)));
}

// Runs `body(store, key)` on an existing key the handle may use with `need`.
template <class Body>
LONG WithKey(HKEY h, REGSAM need, bool write, Body&& body) {
  Key key;
  if (LONG rc = ResolveKey(h, &key)) return rc;
  // A need of 0 lets any valid handle through; callers pass it when the rights are judged by a
  // subkey's access list instead.
  if ((key.access & need) != need) return ERROR_ACCESS_DENIED;
  Store& store = *key.store;
  return store.Run(write, [&]() -> LONG {
    // Tested in the same run as the body, so the body can count on the row being there.
    if (!store.Exists(key.id)) return ERROR_KEY_DELETED;
    return body(store, key.id);
  });
}

// ERROR_ACCESS_DENIED when the key is protected and its access list does not
// grant `need` to the calling thread's account. Inside a Run.
LONG CheckAccess(Store& store, KeyId key, REGSAM need) {
  auto sddl = store.Security(key);
  return !sddl || AccessGranted(*sddl, need) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// Copies `data` to a caller's (buffer, size) pair with the size protocol of
// the query functions: no buffer asks for the size, a short one gets
// ERROR_MORE_DATA and the size it needs.
LONG CopyData(const std::vector<BYTE>& data, LPBYTE buffer, LPDWORD size) {
  // A caller without a size pointer does not want the data. The entry points refuse a buffer that
  // comes without a size before they get here.
  if (!size) return ERROR_SUCCESS;
  auto needed = static_cast<DWORD>(data.size());
  if (!buffer) {
    *size = needed;
    return ERROR_SUCCESS;
  }
  // With 10 bytes of data and room for 4, *size becomes 10 and the buffer stays untouched, so the
  // caller can allocate and ask again.
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (needed) std::memcpy(buffer, data.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

// Copies a name to a buffer of `*chars` units (terminator included); on
// return `*chars` holds the length without the terminator.
LONG CopyName(const std::u16string& name, LPWSTR buffer, LPDWORD chars) {
  // "abc" needs *chars to be at least 4 and leaves 3 in it. Unlike CopyData, a failure leaves
  // *chars as it was, so the caller does not learn the needed length.
  if (name.size() + 1 > *chars) return ERROR_MORE_DATA;
  std::memcpy(buffer, name.data(), name.size() * 2);
  buffer[name.size()] = 0;
  *chars = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

std::vector<BYTE> StringBytes(std::u16string_view s) {
  std::vector<BYTE> bytes((s.size() + 1) * 2, 0);
  if (!s.empty()) std::memcpy(bytes.data(), s.data(), s.size() * 2);
  return bytes;
}

std::u16string BytesToString(const std::vector<BYTE>& data) {
  // An odd last byte is dropped by the division, and NULs inside the data are kept as units of the
  // string.
  std::u16string s(data.size() / 2, u'\0');
  if (!s.empty()) std::memcpy(s.data(), data.data(), s.size() * 2);
  return s;
}

// %NAME% references replaced by the process environment; a name that is not
// set is left as written.
std::u16string ExpandReferences(std::u16string_view text) {
  // The text is scanned once from left to right, and an inserted value is not scanned again. With
  // A unset and B set to x, "%A%B%" first gives "%A", then reads "%B%" from the same middle '%'
  // and ends as "%Ax".
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find(u'%', i);
    size_t close = open == std::u16string_view::npos ? open : text.find(u'%', open + 1);
    if (close == std::u16string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, open - i));
    std::u16string_view name = text.substr(open + 1, close - open - 1);
    // "%%" has an empty name and is not looked up; both signs stay in the output.
    const char* value = name.empty() ? nullptr : std::getenv(qvplat::ToUtf8(name).c_str());
    if (value) {
      out += qvplat::FromUtf8(value);
      i = close + 1;
    } else {
      out += u'%';
      out.append(name);
      i = close;  // the closing '%' may open the next reference
    }
  }
  return out;
}

// The data of a string value with the terminator(s) it lacks added, as
// RegGetValue hands strings out.
std::vector<BYTE> Terminated(std::vector<BYTE> data, bool multi) {
  // Half a unit cannot be part of the text, so an odd last byte goes before terminators are added.
  if (data.size() % 2) data.pop_back();
  std::u16string s = BytesToString(data);
  if (s.empty() || s.back() != 0) s.push_back(0);
  // A list ends with two NULs. An empty value gets one above and one here, and "a" becomes "a"
  // followed by two.
  if (multi && (s.size() < 2 || s[s.size() - 2] != 0)) s.push_back(0);
  std::vector<BYTE> out(s.size() * 2);
  std::memcpy(out.data(), s.data(), out.size());
  return out;
}

DWORD TypeFlag(DWORD type) {
  switch (type) {
    case REG_NONE: return RRF_RT_REG_NONE;
    case REG_SZ: return RRF_RT_REG_SZ;
    case REG_EXPAND_SZ: return RRF_RT_REG_EXPAND_SZ;
    case REG_BINARY: return RRF_RT_REG_BINARY;
    case REG_DWORD: return RRF_RT_REG_DWORD;
    case REG_MULTI_SZ: return RRF_RT_REG_MULTI_SZ;
    case REG_QWORD: return RRF_RT_REG_QWORD;
    // A type without a flag matches no filter, so RegGetValueW returns such a value only for
    // RRF_RT_ANY.
    default: return 0;
  }
}

LONG OpenKey(HKEY hKey, LPCWSTR subKey, REGSAM sam, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  auto path = ViewPath(hKey, View(subKey), sam);
  if (!ValidPath(path)) return ERROR_INVALID_PARAMETER;
  Key base;
  if (LONG rc = ResolveKey(hKey, &base)) return rc;
  KeyId id = 0;
  // Existence, lookup and access check share one run, so they all judge the same state. Only the
  // key at the end of the path is checked, not the keys passed on the way.
  LONG rc = base.store->Run(false, [&]() -> LONG {
    if (!base.store->Exists(base.id)) return ERROR_KEY_DELETED;
    auto found = base.store->Find(base.id, path);
    if (!found) return ERROR_FILE_NOT_FOUND;
    id = *found;
    return CheckAccess(*base.store, id, EffectiveAccess(sam));
  });
  if (rc) return rc;
  *result = NewHandle(base.store, id, EffectiveAccess(sam));
  return ERROR_SUCCESS;
}

LONG CreateKey(HKEY hKey, LPCWSTR subKey, LPCWSTR className, REGSAM sam, PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  auto path = ViewPath(hKey, View(subKey), sam);
  if (!ValidPath(path)) return ERROR_INVALID_PARAMETER;
  Key base;
  if (LONG rc = ResolveKey(hKey, &base)) return rc;
  Store& store = *base.store;
  KeyId id = 0;
  bool created = false;
  LONG rc = store.Run(true, [&]() -> LONG {
    if (!store.Exists(base.id)) return ERROR_KEY_DELETED;
    KeyId key = base.id;
    // Set again inside the body, so that the flag describes only the run that produced the result.
    created = false;
    for (size_t i = 0; i < path.size(); ++i) {
      if (auto child = store.Child(key, path[i])) {
        key = *child;
        continue;
      }
      // The handle's mask speaks only for the key it was opened on. Once the walk has moved below
      // that key, the access list of the key reached decides alone.
      if (key == base.id && !(base.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
      if (LONG denied = CheckAccess(store, key, KEY_CREATE_SUB_KEY)) return denied;
      // The class belongs to the last name only: creating A\B\C with a class leaves a newly made A
      // and B with an empty one.
      KeyId added = store.AddChild(key, path[i], i + 1 == path.size() ? View(className) : u"");
      // A new child changes its parent's last write time, so the parent is touched and not the
      // child.
      store.Touch(key);
      key = added;
      created = true;
    }
    id = key;
    // A key made here is not checked against the rights asked for, so its creator gets them. An
    // existing key has to grant them through its access list.
    return created ? ERROR_SUCCESS : CheckAccess(store, key, EffectiveAccess(sam));
  });
  if (rc) return rc;
  *result = NewHandle(base.store, id, EffectiveAccess(sam));
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

// Reads one value of hKey or of its subkey.
LONG ReadValue(HKEY hKey, LPCWSTR subKey, LPCWSTR valueName, Value* value) {
  auto path = ViewPath(hKey, View(subKey), 0);
  if (!ValidPath(path)) return ERROR_INVALID_PARAMETER;
  // For a value of hKey itself the handle must carry KEY_QUERY_VALUE. With a subkey the handle
  // needs no particular right, and the subkey's own access list is asked below.
  return WithKey(hKey, path.empty() ? KEY_QUERY_VALUE : 0, false, [&](Store& store, KeyId id) -> LONG {
    auto key = store.Find(id, path);
    if (!key) return ERROR_FILE_NOT_FOUND;
    if (!path.empty())
      if (LONG denied = CheckAccess(store, *key, KEY_QUERY_VALUE)) return denied;
    auto found = store.GetValue(*key, View(valueName));
    if (!found) return ERROR_FILE_NOT_FOUND;
    *value = std::move(*found);
    return ERROR_SUCCESS;
  });
}

// Writes one value of hKey or of its subkey, making the subkey when missing.
LONG WriteValue(HKEY hKey, LPCWSTR subKey, LPCWSTR valueName, DWORD type, const void* data, DWORD size) {
  // A null pointer is fine for an empty value but not together with a size.
  if (!data && size) return ERROR_NOACCESS;
  if (View(valueName).size() > kMaxValueNameLen) return ERROR_INVALID_PARAMETER;
  auto path = ViewPath(hKey, View(subKey), 0);
  if (!ValidPath(path)) return ERROR_INVALID_PARAMETER;
  Key base;
  if (LONG rc = ResolveKey(hKey, &base)) return rc;
  if (path.empty() && !(base.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (!path.empty() && !(base.access & KEY_CREATE_SUB_KEY)) {
    // Without the right to make subkeys the subkey has to exist already.
    HKEY sub = nullptr;
    // A missing subkey is reported as a denial, because making it is what the handle may not do.
    if (LONG rc = OpenKey(hKey, subKey, KEY_SET_VALUE, &sub)) return rc == ERROR_FILE_NOT_FOUND ? ERROR_ACCESS_DENIED : rc;
    // The new handle carries KEY_SET_VALUE and the path is now empty, so this call passes both
    // tests above and does not recurse again.
    LONG rc = WriteValue(sub, nullptr, valueName, type, data, size);
    RegCloseKey(sub);
    return rc;
  }
  Store& store = *base.store;
  return store.Run(true, [&]() -> LONG {
    if (!store.Exists(base.id)) return ERROR_KEY_DELETED;
    KeyId key = base.id;
    bool made = false;
    for (auto& part : path) {
      auto child = store.Child(key, part);
      if (!child) {
        // Asked at each level where a name is missing, of the key that would become the parent.
        if (LONG denied = CheckAccess(store, key, KEY_CREATE_SUB_KEY)) return denied;
        store.Touch(key);
        made = true;
      }
      key = child ? *child : store.AddChild(key, part, u"");
    }
    // With an empty path the handle's mask was tested before the run, and a subkey made just now
    // needs no check. That leaves a subkey that was already there.
    if (!path.empty() && !made)
      if (LONG denied = CheckAccess(store, key, KEY_SET_VALUE)) return denied;
    store.SetValue(key, View(valueName), type, static_cast<const BYTE*>(data), size);
    store.Touch(key);
    return ERROR_SUCCESS;
  });
}

enum class TreeMode { WholeKey, ContentsOnly };

LONG DeleteTree(HKEY hKey, LPCWSTR subKey, TreeMode mode) {
  auto path = ViewPath(hKey, View(subKey), 0);
  if (!ValidPath(path)) return ERROR_INVALID_PARAMETER;
  Key base;
  if (LONG rc = ResolveKey(hKey, &base)) return rc;
  if (mode == TreeMode::ContentsOnly && !(base.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  Store& store = *base.store;
  return store.Run(true, [&]() -> LONG {
    if (!store.Exists(base.id)) return ERROR_KEY_DELETED;
    auto target = store.Find(base.id, path);
    if (!target) return ERROR_FILE_NOT_FOUND;
    if (!path.empty())
      if (LONG denied = CheckAccess(store, *target, mode == TreeMode::ContentsOnly ? KEY_SET_VALUE : DELETE))
        return denied;
    if (mode == TreeMode::ContentsOnly) {
      // The key's own row stays, so handles open on it go on working after its contents are gone.
      for (KeyId child : store.Children(*target)) store.DeleteKey(child);
      store.DeleteAllValues(*target);
      store.Touch(*target);
      return ERROR_SUCCESS;
    }
    // Fetched before the delete, since the row that names the parent is gone afterwards.
    auto parent = store.Parent(*target);
    if (!parent) return ERROR_ACCESS_DENIED;  // a root stays
    store.DeleteKey(*target);
    store.Touch(*parent);
    return ERROR_SUCCESS;
  });
}

// The whole tree below a key, read before anything is written so that a
// copy into the source's own subtree ends.
struct TreeCopy {
  std::u16string name, className;
  std::vector<Value> values;
  std::vector<TreeCopy> children;
};

// Fills in values and children but not the name and class of the top key. A copy therefore goes
// straight into the destination key and makes no extra level there.
void ReadTree(Store& store, KeyId key, TreeCopy* out) {
  out->values = store.Values(key);
  for (KeyId child : store.Children(key)) {
    TreeCopy sub;
    auto info = store.Info(child);
    sub.name = info->name;
    sub.className = info->className;
    ReadTree(store, child, &sub);
    out->children.push_back(std::move(sub));
  }
}

void WriteTree(Store& store, KeyId key, const TreeCopy& tree) {
  for (auto& v : tree.values) store.SetValue(key, v.name, v.type, v.data.data(), v.data.size());
  for (auto& child : tree.children) {
    // A child that exists is merged into: it keeps its class, and values or subkeys that the copy
    // does not name stay.
    auto existing = store.Child(key, child.name);
    KeyId id = existing ? *existing : store.AddChild(key, child.name, child.className);
    WriteTree(store, id, child);
  }
  store.Touch(key);
}

template <class Fn>
LONG Guarded(Fn&& fn) {
  // std::bad_alloc derives from std::exception, so its handler has to come first or a lack of
  // memory would be reported as an I/O failure.
  try {
    return fn();
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  } catch (const std::exception&) {
    return ERROR_REGISTRY_IO_FAILED;  // no C++ exception may leave a Win32 entry point
  }
}

}  // namespace

LONG qvplat::reg::ReadKeySnapshot(HKEY root, std::u16string_view subKey, KeySnapshot* out, const char16_t* onlyValue) {
  // Splits the path as written, without the 32-bit view that ViewPath applies.
  auto path = SplitKeyPath(subKey);
  if (!ValidPath(path)) return ERROR_INVALID_PARAMETER;
  return Guarded([&] {
    return WithKey(root, path.empty() ? KEY_QUERY_VALUE : 0, false, [&](Store& store, KeyId id) -> LONG {
      auto key = store.Find(id, path);
      if (!key) return ERROR_FILE_NOT_FOUND;
      if (!path.empty())
        if (LONG denied = CheckAccess(store, *key, KEY_QUERY_VALUE)) return denied;
      auto info = store.Info(*key);
      out->name = info ? info->name : std::u16string();
      out->values.clear();
      if (!onlyValue) {
        out->values = store.Values(*key);
      } else if (auto value = store.GetValue(*key, onlyValue)) {
        out->values.push_back(std::move(*value));
      }
      return ERROR_SUCCESS;
    });
  });
}

extern "C" {

LSTATUS WINAPI RegCloseKey(HKEY hKey) {
  // Predefined keys are not in the handle table; closing one succeeds and changes nothing.
  if (PredefinedOf(hKey)) return ERROR_SUCCESS;
  // Checks the kind first, so that a handle of another object is refused and not closed.
  if (!std::dynamic_pointer_cast<KeyObject>(qvplat::ResolveHandle(hKey))) return ERROR_INVALID_HANDLE;
  qvplat::UnregisterHandle(hKey);
  return ERROR_SUCCESS;
}

LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
  return Guarded([&] { return OpenKey(hKey, lpSubKey, samDesired, phkResult); });
}

LSTATUS WINAPI RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  if (View(lpSubKey).empty()) {
    // Without a subkey the caller gets back the handle it passed in.
    Key key;
    // Only tests that the handle is good. No second handle is made, so closing the result closes
    // the caller's own handle.
    if (LONG rc = ResolveKey(hKey, &key)) return rc;
    *phkResult = hKey;
    return ERROR_SUCCESS;
  }
  return Guarded([&] { return OpenKey(hKey, lpSubKey, MAXIMUM_ALLOWED, phkResult); });
}

LSTATUS WINAPI RegOpenCurrentUser(REGSAM samDesired, PHKEY phkResult) {
  return Guarded([&] { return OpenKey(HKEY_CURRENT_USER, nullptr, samDesired, phkResult); });
}

LSTATUS WINAPI RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR lpClass, DWORD, REGSAM samDesired,
                               const LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                               LPDWORD lpdwDisposition) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  // A key made with a descriptor is protected by it from the start.
  auto security = qvplat::reg::TextOfAttributes(lpSecurityAttributes);
  if (!security.valid) return ERROR_INVALID_SECURITY_DESCR;
  DWORD disposition = 0;
  LONG rc = Guarded([&] { return CreateKey(hKey, lpSubKey, lpClass, samDesired, phkResult, &disposition); });
  // Goes through a local variable because the code below needs the disposition even when the
  // caller did not ask for it.
  if (lpdwDisposition && rc == ERROR_SUCCESS) *lpdwDisposition = disposition;
  // The descriptor applies only to a key this call made; an existing key keeps the protection it
  // has.
  if (rc != ERROR_SUCCESS || disposition != REG_CREATED_NEW_KEY || !security.sddl) return rc;
  return Guarded([&] {
    // Asks for no right, because the handle was opened with samDesired and need not include
    // WRITE_DAC.
    return WithKey(*phkResult, 0, true, [&](Store& store, KeyId id) -> LONG {
      store.SetSecurity(id, *security.sddl);
      return ERROR_SUCCESS;
    });
  });
}

LSTATUS WINAPI RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  if (View(lpSubKey).empty()) {
    Key key;
    if (LONG rc = ResolveKey(hKey, &key)) return rc;
    *phkResult = hKey;
    return ERROR_SUCCESS;
  }
  return Guarded([&] { return CreateKey(hKey, lpSubKey, nullptr, MAXIMUM_ALLOWED, phkResult, nullptr); });
}

LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                                LPDWORD lpcbData) {
  if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  return Guarded([&]() -> LONG {
    Value value;
    if (LONG rc = ReadValue(hKey, nullptr, lpValueName, &value)) return rc;
    // Set before the data is copied, so a caller that only asks for the size, or whose buffer is
    // too short, still learns the type.
    if (lpType) *lpType = value.type;
    return CopyData(value.data, lpData, lpcbData);
  });
}

LSTATUS WINAPI RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                              DWORD cbData) {
  return Guarded([&] { return WriteValue(hKey, nullptr, lpValueName, dwType, lpData, cbData); });
}

LSTATUS WINAPI RegSetKeyValueW(HKEY hKey, LPCWSTR lpSubKey, LPCWSTR lpValueName, DWORD dwType, LPCVOID lpData,
                               DWORD cbData) {
  return Guarded([&] { return WriteValue(hKey, lpSubKey, lpValueName, dwType, lpData, cbData); });
}

LSTATUS WINAPI RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags, LPDWORD pdwType,
                            PVOID pvData, LPDWORD pcbData) {
  if (pvData && !pcbData) return ERROR_INVALID_PARAMETER;
  DWORD wanted = dwFlags & RRF_RT_ANY;
  bool expand = !(dwFlags & RRF_NOEXPAND);
  // Expanded strings come back as REG_SZ, so asking for REG_EXPAND_SZ alone
  // only makes sense without expansion.
  if (!wanted || (wanted == RRF_RT_REG_EXPAND_SZ && expand)) return ERROR_INVALID_PARAMETER;
  // Remembered now because CopyData overwrites *pcbData with the size it needs. For a buffer of 8
  // bytes and a value of 20, *pcbData ends as 20 while the clearing at the end must stop at 8.
  DWORD capacity = pcbData ? *pcbData : 0;
  LONG rc = Guarded([&]() -> LONG {
    Value value;
    if (LONG err = ReadValue(hkey, lpSubKey, lpValue, &value)) return err;
    DWORD type = value.type;
    std::vector<BYTE> data = std::move(value.data);
    if (type == REG_EXPAND_SZ && expand) {
      // The terminator has to be there before c_str() is read as text. Anything after the first
      // NUL is cut off, and the new bytes end with a NUL of their own.
      data = StringBytes(ExpandReferences(BytesToString(Terminated(std::move(data), false)).c_str()));
      type = REG_SZ;
    }
    // Tested after expansion, so a stored REG_EXPAND_SZ satisfies a request for REG_SZ.
    if (wanted != RRF_RT_ANY && !(TypeFlag(type) & wanted)) return ERROR_UNSUPPORTED_TYPE;
    if ((type == REG_DWORD && data.size() != 4) || (type == REG_QWORD && data.size() != 8)) return ERROR_DATATYPE_MISMATCH;
    // RRF_RT_DWORD combines the binary and the REG_DWORD flag, so with it 4 bytes of binary data
    // pass and 5 are a mismatch.
    if (type == REG_BINARY && wanted != RRF_RT_ANY && (wanted & (RRF_RT_REG_DWORD | RRF_RT_REG_QWORD))) {
      // Asked for a number, binary data passes only with the number's size.
      bool fits = ((wanted & RRF_RT_REG_DWORD) && data.size() == 4) || ((wanted & RRF_RT_REG_QWORD) && data.size() == 8);
      if (!fits) return ERROR_DATATYPE_MISMATCH;
    }
    // Done before the size is reported, so that a size query counts the added NUL: "ab" stored as
    // 4 bytes without one is reported as 6.
    if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ)
      data = Terminated(std::move(data), type == REG_MULTI_SZ);
    if (pdwType) *pdwType = type;
    return CopyData(data, static_cast<LPBYTE>(pvData), pcbData);
  });
  if (rc != ERROR_SUCCESS && (dwFlags & RRF_ZEROONFAILURE) && pvData && capacity) std::memset(pvData, 0, capacity);
  return rc;
}

LSTATUS WINAPI RegSetValueW(HKEY hKey, LPCWSTR lpSubKey, DWORD dwType, LPCWSTR lpData, DWORD) {
  // The size in the last parameter is ignored; the length comes from the NUL in lpData.
  if (dwType != REG_SZ || !lpData) return ERROR_INVALID_PARAMETER;
  return Guarded([&]() -> LONG {
    auto bytes = StringBytes(View(lpData));
    return WriteValue(hKey, lpSubKey, nullptr, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
  });
}

LSTATUS WINAPI RegQueryValueW(HKEY hKey, LPCWSTR lpSubKey, LPWSTR lpData, PLONG lpcbData) {
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  return Guarded([&]() -> LONG {
    Value value;
    LONG rc = ReadValue(hKey, lpSubKey, nullptr, &value);
    // A key whose default value was never set reads as the empty string.
    if (rc == ERROR_FILE_NOT_FOUND) {
      HKEY probe = nullptr;
      // ERROR_FILE_NOT_FOUND may mean a missing key or a missing value. Opening with no rights
      // tells them apart: if it fails, the key could not be reached and the first error stands.
      if (OpenKey(hKey, lpSubKey, 0, &probe) != ERROR_SUCCESS) return rc;
      RegCloseKey(probe);
      value = Value{u"", REG_SZ, StringBytes(u"")};
    } else if (rc) {
      return rc;
    }
    if (value.type != REG_SZ && value.type != REG_EXPAND_SZ) return ERROR_INVALID_DATA;
    // The caller's size is a signed LONG, so the copy works on a DWORD of its own. It is written
    // back on ERROR_MORE_DATA too, which is how the caller learns the size to offer.
    DWORD size = lpcbData ? static_cast<DWORD>(*lpcbData) : 0;
    rc = CopyData(value.data, reinterpret_cast<LPBYTE>(lpData), lpcbData ? &size : nullptr);
    if (lpcbData) *lpcbData = static_cast<LONG>(size);
    return rc;
  });
}

LSTATUS WINAPI RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  return Guarded([&] {
    return WithKey(hKey, KEY_SET_VALUE, true, [&](Store& store, KeyId id) -> LONG {
      // Returns before the touch, so a failed delete leaves the last write time alone.
      if (!store.DeleteValue(id, View(lpValueName))) return ERROR_FILE_NOT_FOUND;
      store.Touch(id);
      return ERROR_SUCCESS;
    });
  });
}

LSTATUS WINAPI RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  auto path = ViewPath(hKey, lpSubKey, 0);
  if (!ValidPath(path)) return ERROR_INVALID_PARAMETER;
  return Guarded([&]() -> LONG {
    Key base;
    if (LONG rc = ResolveKey(hKey, &base)) return rc;
    Store& store = *base.store;
    return store.Run(true, [&]() -> LONG {
      if (!store.Exists(base.id)) return ERROR_KEY_DELETED;
      auto target = store.Find(base.id, path);
      if (!target) return ERROR_FILE_NOT_FOUND;
      // The target's access list decides; the rights hKey was opened with are not consulted.
      if (LONG denied = CheckAccess(store, *target, DELETE)) return denied;
      auto parent = store.Parent(*target);
      // A key with subkeys needs a tree delete, and the roots stay.
      if (!parent || store.HasChildren(*target)) return ERROR_ACCESS_DENIED;
      store.DeleteKey(*target);
      store.Touch(*parent);
      return ERROR_SUCCESS;
    });
  });
}

LSTATUS WINAPI RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey) {
  return Guarded([&] {
    // Without a subkey the key itself stays and only its contents go. SHDeleteKeyW below removes
    // the key in that case as well.
    return DeleteTree(hKey, lpSubKey, View(lpSubKey).empty() ? TreeMode::ContentsOnly : TreeMode::WholeKey);
  });
}

LSTATUS WINAPI SHDeleteKeyW(HKEY hkey, LPCWSTR pszSubKey) {
  return Guarded([&] { return DeleteTree(hkey, pszSubKey, TreeMode::WholeKey); });
}

LSTATUS WINAPI RegCopyTreeW(HKEY hKeySrc, LPCWSTR lpSubKey, HKEY hKeyDest) {
  auto path = SplitKeyPath(View(lpSubKey));
  if (!ValidPath(path)) return ERROR_INVALID_PARAMETER;
  return Guarded([&]() -> LONG {
    TreeCopy tree;
    Key source;
    if (LONG rc = ResolveKey(hKeySrc, &source)) return rc;
    if (path.empty() && !(source.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    // The source is read completely in one run and written in another, so the two keys may belong
    // to different stores.
    LONG rc = source.store->Run(false, [&]() -> LONG {
      if (!source.store->Exists(source.id)) return ERROR_KEY_DELETED;
      auto from = source.store->Find(source.id, path);
      if (!from) return ERROR_FILE_NOT_FOUND;
      if (!path.empty())
        if (LONG denied = CheckAccess(*source.store, *from, KEY_READ)) return denied;
      // Starts from an empty tree in each run of the body, because ReadTree appends children to
      // what is there.
      tree = TreeCopy{};
      ReadTree(*source.store, *from, &tree);
      return ERROR_SUCCESS;
    });
    if (rc) return rc;
    // Both rights are needed on the destination, since the copy may set values and add subkeys.
    return WithKey(hKeyDest, KEY_SET_VALUE | KEY_CREATE_SUB_KEY, true, [&](Store& store, KeyId id) -> LONG {
      WriteTree(store, id, tree);
      return ERROR_SUCCESS;
    });
  });
}

LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD, LPWSTR lpClass,
                             LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  if (!lpName || !lpcchName || (lpClass && !lpcchClass)) return ERROR_INVALID_PARAMETER;
  return Guarded([&]() -> LONG {
    KeyInfo info;
    LONG rc = WithKey(hKey, KEY_ENUMERATE_SUB_KEYS, false, [&](Store& store, KeyId id) -> LONG {
      // The index is looked up afresh on each call, so adding or deleting subkeys between calls
      // can shift what it refers to.
      auto child = store.ChildAt(id, dwIndex);
      if (!child) return ERROR_NO_MORE_ITEMS;
      info = std::move(child->second);
      return ERROR_SUCCESS;
    });
    if (rc) return rc;
    // Both lengths are checked before either copy, so ERROR_MORE_DATA leaves the two buffers and
    // their counts as the caller set them.
    if (info.name.size() + 1 > *lpcchName || (lpClass && info.className.size() + 1 > *lpcchClass))
      return ERROR_MORE_DATA;
    CopyName(info.name, lpName, lpcchName);
    if (lpClass) CopyName(info.className, lpClass, lpcchClass);
    if (lpftLastWriteTime) *lpftLastWriteTime = info.lastWrite;
    return ERROR_SUCCESS;
  });
}

LSTATUS WINAPI RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
                             LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (!lpValueName || !lpcchValueName || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
  return Guarded([&]() -> LONG {
    Value value;
    LONG rc = WithKey(hKey, KEY_QUERY_VALUE, false, [&](Store& store, KeyId id) -> LONG {
      auto found = store.ValueAt(id, dwIndex);
      if (!found) return ERROR_NO_MORE_ITEMS;
      value = std::move(*found);
      return ERROR_SUCCESS;
    });
    if (rc) return rc;
    // The name goes out before the data. When the data buffer then proves too short,
    // *lpcchValueName already holds the name's length without the terminator, and the caller has
    // to set it to the buffer's size again before a retry.
    if (CopyName(value.name, lpValueName, lpcchValueName)) return ERROR_MORE_DATA;
    if (lpType) *lpType = value.type;
    return CopyData(value.data, lpData, lpcbData);
  });
}

LSTATUS WINAPI RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD, LPDWORD lpcSubKeys,
                                LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                                LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                                PFILETIME lpftLastWriteTime) {
  if (lpClass && !lpcchClass) return ERROR_INVALID_PARAMETER;
  return Guarded([&]() -> LONG {
    KeyInfo info;
    KeyCounts counts;
    // Info and counts are read in one run, so they describe the same state. WithKey has just seen
    // the key there, which is why Info is used without a test.
    LONG rc = WithKey(hKey, KEY_QUERY_VALUE, false, [&](Store& store, KeyId id) -> LONG {
      info = *store.Info(id);
      counts = store.Counts(id);
      return ERROR_SUCCESS;
    });
    if (rc) return rc;
    if (lpClass) {
      if (CopyName(info.className, lpClass, lpcchClass)) return ERROR_MORE_DATA;
    } else if (lpcchClass) {
      *lpcchClass = static_cast<DWORD>(info.className.size());
    }
    if (lpcSubKeys) *lpcSubKeys = counts.subKeys;
    if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = counts.maxSubKeyLen;
    if (lpcbMaxClassLen) *lpcbMaxClassLen = counts.maxClassLen;
    if (lpcValues) *lpcValues = counts.values;
    if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = counts.maxValueNameLen;
    if (lpcbMaxValueLen) *lpcbMaxValueLen = counts.maxValueLen;
    if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
    if (lpftLastWriteTime) *lpftLastWriteTime = info.lastWrite;
    return ERROR_SUCCESS;
  });
}

LSTATUS WINAPI RegFlushKey(HKEY hKey) {
  // Every change is committed when its call returns.
  Key key;
  return Guarded([&] { return ResolveKey(hKey, &key); });
}

LSTATUS WINAPI SHDeleteValueW(HKEY hkey, LPCWSTR pszSubKey, LPCWSTR pszValue) {
  return Guarded([&]() -> LONG {
    HKEY key = nullptr;
    // Opening with KEY_SET_VALUE puts the access list check on the subkey, and the temporary
    // handle then carries exactly the right RegDeleteValueW asks for.
    if (LONG rc = OpenKey(hkey, pszSubKey, KEY_SET_VALUE, &key)) return rc;
    LONG rc = RegDeleteValueW(key, pszValue);
    RegCloseKey(key);
    return rc;
  });
}

LSTATUS WINAPI SHGetValueW(HKEY hkey, LPCWSTR pszSubKey, LPCWSTR pszValue, DWORD* pdwType, void* pvData,
                           DWORD* pcbData) {
  if (pvData && !pcbData) return ERROR_INVALID_PARAMETER;
  return Guarded([&]() -> LONG {
    Value value;
    if (LONG rc = ReadValue(hkey, pszSubKey, pszValue, &value)) return rc;
    if (pdwType) *pdwType = value.type;
    // Hands the bytes out as stored: no expansion and no added terminator, unlike RegGetValueW.
    return CopyData(value.data, static_cast<LPBYTE>(pvData), pcbData);
  });
}

LSTATUS WINAPI SHSetValueW(HKEY hkey, LPCWSTR pszSubKey, LPCWSTR pszValue, DWORD dwType, LPCVOID pvData,
                           DWORD cbData) {
  return Guarded([&] { return WriteValue(hkey, pszSubKey, pszValue, dwType, pvData, cbData); });
}

}  // extern "C"

LSTATUS WINAPI RegSetKeySecurity(HKEY hKey, SECURITY_INFORMATION SecurityInformation,
                                 PSECURITY_DESCRIPTOR pSecurityDescriptor) {
  // The access list has to be the only part named; a request that adds the owner or the group is
  // refused, not partly carried out.
  if (!pSecurityDescriptor || SecurityInformation != DACL_SECURITY_INFORMATION) return ERROR_INVALID_PARAMETER;
  auto sddl = DescriptorText(pSecurityDescriptor);
  if (!sddl) return ERROR_INVALID_PARAMETER;
  if (PredefinedOf(hKey)) return ERROR_ACCESS_DENIED;  // the roots stay open
  return Guarded([&] {
    return WithKey(hKey, WRITE_DAC, true, [&](Store& store, KeyId id) -> LONG {
      store.SetSecurity(id, *sddl);
      return ERROR_SUCCESS;
    });
  });
}

LSTATUS WINAPI RegGetKeySecurity(HKEY hKey, SECURITY_INFORMATION SecurityInformation,
                                 PSECURITY_DESCRIPTOR pSecurityDescriptor, LPDWORD lpcbSecurityDescriptor) {
  if (!lpcbSecurityDescriptor || !(SecurityInformation & DACL_SECURITY_INFORMATION)) return ERROR_INVALID_PARAMETER;
  return Guarded([&] {
    std::u16string sddl;
    LONG rc = WithKey(hKey, READ_CONTROL, false, [&](Store& store, KeyId id) -> LONG {
      // A key without a protection grants every account what it asks for.
      sddl = store.Security(id).value_or(u"D:(A;;KA;;;WD)");
      return ERROR_SUCCESS;
    });
    if (rc) return rc;
    const DWORD needed = static_cast<DWORD>(DescriptorSize(sddl));
    // Read before *lpcbSecurityDescriptor is overwritten with the size needed, which the caller
    // gets on success and on failure alike.
    const DWORD offered = *lpcbSecurityDescriptor;
    *lpcbSecurityDescriptor = needed;
    if (!pSecurityDescriptor || offered < needed) return static_cast<LONG>(ERROR_INSUFFICIENT_BUFFER);
    size_t size = 0;
    void* block = MakeDescriptor(sddl, &size);
    // The casts give every return in this lambda the type LONG, without which its result type
    // could not be deduced.
    if (!block) return static_cast<LONG>(ERROR_NOT_ENOUGH_MEMORY);
    // MakeDescriptor takes its size from DescriptorSize, the same function that gave `needed`, so
    // the copy fits the buffer just checked.
    std::memcpy(pSecurityDescriptor, block, size);
    LocalFree(block);
    return static_cast<LONG>(ERROR_SUCCESS);
  });
}

namespace {

std::set<KeyId> IdsBelow(const std::vector<KeyRow>& rows) {
  std::set<KeyId> ids;
  // Starts at 1 because the first row is the watched key itself, not a key below it.
  for (size_t i = 1; i < rows.size(); ++i) ids.insert(rows[i].id);
  return ids;
}

// Whether the rows after differ from those before in what `filter` asks for.
bool Reported(DWORD filter, bool whole, const std::vector<KeyRow>& before, const std::vector<KeyRow>& after) {
  if (after.empty()) return true;  // the key was deleted
  if ((filter & REG_NOTIFY_CHANGE_NAME) && IdsBelow(before) != IdsBelow(after)) return true;
  if (filter & REG_NOTIFY_CHANGE_LAST_SET) {
    // before[0] exists: WatchKey refuses to start without rows, and empty rows afterwards end the
    // watch before they could become the next `before`.
    if (before[0].written != after[0].written) return true;
    if (whole) {
      std::map<KeyId, int64_t> was;
      for (auto& r : before) was[r.id] = r.written;
      for (auto& r : after) {
        // Only keys present both times are compared. One that appeared or went away concerns the
        // name filter and the touched parent, not its own write time.
        auto it = was.find(r.id);
        if (it != was.end() && it->second != r.written) return true;
      }
    }
  }
  return false;
}

// A synchronous wait's end.
struct Waiter {
  std::mutex lock;
  std::condition_variable done;
  bool changed = false;
};

}  // namespace

namespace qvplat::reg {
bool KeyOf(HKEY h, std::shared_ptr<Store>* store, KeyId* id) {
  Key key;
  // Leaves *store and *id untouched when the handle is bad, and does not check that the key still
  // exists.
  if (ResolveKey(h, &key) != ERROR_SUCCESS) return false;
  *store = key.store;
  *id = key.id;
  return true;
}
}  // namespace qvplat::reg

LSTATUS WINAPI RegNotifyChangeKeyValue(HKEY hKey, BOOL bWatchSubtree, DWORD dwNotifyFilter, HANDLE hEvent,
                                       BOOL fAsynchronous) {
  constexpr DWORD kFilters = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_ATTRIBUTES | REG_NOTIFY_CHANGE_LAST_SET |
                             REG_NOTIFY_CHANGE_SECURITY;
  // At least one known filter is needed and no unknown bit is allowed. REG_NOTIFY_THREAD_AGNOSTIC
  // is accepted but does not count as a filter.
  if ((dwNotifyFilter & kFilters) == 0 || (dwNotifyFilter & ~(kFilters | REG_NOTIFY_THREAD_AGNOSTIC)))
    return ERROR_INVALID_PARAMETER;
  return Guarded([&]() -> LONG {
    Key key;
    if (LONG rc = ResolveKey(hKey, &key)) return rc;
    if ((key.access & KEY_NOTIFY) != KEY_NOTIFY) return ERROR_ACCESS_DENIED;
    // The handle's closing ends the watch and signals it, as a change would.
    std::weak_ptr<KeyObject> handle;
    bool closable = false;
    if (!PredefinedOf(hKey)) {
      // Held weakly, because a strong reference would keep the object alive and the closing would
      // never be noticed.
      handle = std::dynamic_pointer_cast<KeyObject>(qvplat::ResolveHandle(hKey));
      closable = true;
    }
    const bool whole = bWatchSubtree != FALSE;
    const DWORD filter = dwNotifyFilter;
    // A predefined key leaves the weak pointer empty, which reads as expired, so `closable` has to
    // be tested first or such a watch would end at once.
    auto closed = [=] { return closable && handle.expired(); };
    if (fAsynchronous) {
      // The watch holds its own handle of the event, so the caller may close theirs.
      HANDLE event = nullptr;
      if (!hEvent || !DuplicateHandle(GetCurrentProcess(), hEvent, GetCurrentProcess(), &event, 0, FALSE,
                                      DUPLICATE_SAME_ACCESS))
        return ERROR_INVALID_HANDLE;
      // Returning false ends the watch, so the event is signalled and its duplicate closed once.
      // Deletion of the key and closing of the handle come here too, as empty rows that Reported
      // accepts.
      auto changed = [=](const std::vector<KeyRow>& before, const std::vector<KeyRow>& after) {
        if (!Reported(filter, whole, before, after)) return true;
        SetEvent(event);
        CloseHandle(event);
        return false;
      };
      // A result of 0 means no watch was set and `changed` will not run, so the duplicate has to
      // be closed here.
      if (!WatchKey(key.store, key.id, whole, changed, closed)) {
        CloseHandle(event);
        return ERROR_KEY_DELETED;
      }
      return ERROR_SUCCESS;
    }
    // Shared with the callback, which may still be leaving its lock on the watch thread when this
    // function returns.
    auto waiter = std::make_shared<Waiter>();
    auto changed = [=](const std::vector<KeyRow>& before, const std::vector<KeyRow>& after) {
      if (!Reported(filter, whole, before, after)) return true;
      std::lock_guard guard(waiter->lock);
      waiter->changed = true;
      waiter->done.notify_all();
      return false;
    };
    if (!WatchKey(key.store, key.id, whole, changed, closed)) return ERROR_KEY_DELETED;
    std::unique_lock guard(waiter->lock);
    // The flag covers a change reported before the wait begins and sends a spurious wakeup back to
    // waiting.
    waiter->done.wait(guard, [&] { return waiter->changed; });
    return ERROR_SUCCESS;
  });
}
