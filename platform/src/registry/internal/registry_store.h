// The registry database of one machine. Keys form a tree of rows (two
// roots: HKEY_LOCAL_MACHINE and HKEY_USERS); values hang off their key.
// Names keep the spelling they were first written with; lookups go through
// the upper-cased form. Every operation runs in a transaction of its own, so
// several processes can share the file without losing a write.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/base.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qvplat::reg {

using KeyId = int64_t;
constexpr KeyId kMachineRoot = 1;  // HKEY_LOCAL_MACHINE
constexpr KeyId kUsersRoot = 2;    // HKEY_USERS

struct KeyInfo {
  std::u16string name;
  std::u16string className;
  FILETIME lastWrite{};
};

struct Value {
  std::u16string name;
  DWORD type = 0;
  std::vector<BYTE> data;
};

// A key as a watch sees it: its place in the tree and when it was last written.
struct KeyRow {
  KeyId id = 0, parent = 0;
  std::u16string name;
  int64_t written = 0;
};

struct KeyCounts {
  DWORD subKeys = 0, maxSubKeyLen = 0, maxClassLen = 0;
  DWORD values = 0, maxValueNameLen = 0, maxValueLen = 0;
};

// A failed SQLite call; the store's Run turns it into a Win32 error.
struct SqlError {
  int code;
};

class Store {
 public:
  // The database of the current machine, opened (and made) on first use and
  // opened anew when the machine or the process changes.
  // Null when the database cannot be used, with the Win32 error in `error`
  // (OpenProblem says why).
  static std::shared_ptr<Store> ForCurrentMachine(LONG* error = nullptr);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Runs `body` as one transaction: committed when it returns ERROR_SUCCESS
  // (or ERROR_MORE_DATA, which reads use), else rolled back. A busy database
  // is waited for and the whole transaction retried. `body` may run more
  // than once, so it must assign its results, not accumulate them.
  LONG Run(bool write, const std::function<LONG()>& body);

  // Runs `body` as one transaction into which every registry call that the
  // calling thread makes meanwhile is folded. A write batch (each write call a
  // savepoint of its own) makes a change of many calls seen, and survive a
  // kill, whole or not at all; it is committed when `body` returns
  // ERROR_SUCCESS. A read batch takes no write lock and reads one state of the
  // database throughout; a write call inside it fails.
  LONG RunBatch(bool write, const std::function<LONG()>& body);

  // The operations below are only valid inside Run.
  bool Exists(KeyId key);
  std::optional<KeyId> Child(KeyId parent, std::u16string_view name);
  KeyId AddChild(KeyId parent, std::u16string_view name, std::u16string_view className);
  std::optional<KeyId> Parent(KeyId key);
  // Follows `path` (components separated by '\') from `from`.
  std::optional<KeyId> Find(KeyId from, const std::vector<std::u16string>& path);
  bool HasChildren(KeyId key);
  void DeleteKey(KeyId key);  // the key, its subkeys and their values
  void Touch(KeyId key);      // sets the last write time to now
  // The key's protection as security-descriptor text (SDDL); none for a key
  // that every account may use as its handle allows.
  std::optional<std::u16string> Security(KeyId key);
  void SetSecurity(KeyId key, std::u16string_view sddl);
  std::optional<KeyInfo> Info(KeyId key);
  // The index-th subkey in name order.
  std::optional<std::pair<KeyId, KeyInfo>> ChildAt(KeyId parent, DWORD index);
  std::vector<KeyId> Children(KeyId parent);
  KeyCounts Counts(KeyId key);
  // The key itself first, then its subkeys (`whole`: every key below it),
  // in id order; empty when the key is gone.
  std::vector<KeyRow> Scope(KeyId key, bool whole);

  std::optional<Value> GetValue(KeyId key, std::u16string_view name);
  // The index-th value in the order values were first written.
  std::optional<Value> ValueAt(KeyId key, DWORD index);
  std::vector<Value> Values(KeyId key);
  void SetValue(KeyId key, std::u16string_view name, DWORD type, const BYTE* data, size_t size);
  bool DeleteValue(KeyId key, std::u16string_view name);
  void DeleteAllValues(KeyId key);

 private:
  Store() = default;
  // Opens the database; on failure `problem` names the file and SQLite's
  // reason and the result is the Win32 error to report.
  LONG Open(const std::string& path, std::string* problem);
  void Close();
  LONG RunNested(bool write, const std::function<LONG()>& body);
  void Exec(const char* sql);
  void Control(const char* sql);  // one statement kept prepared (BEGIN, COMMIT ...)
  sqlite3_stmt* Prepare(const char* sql);

  friend void CloseAtExit();
  friend LONG InOneTransaction(const std::function<LONG()>& body);
  friend LONG InOneReadTransaction(const std::function<LONG()>& body);
  std::mutex lock_;
  int batchError_ = 0;  // the SQLite error that ends the running batch
  bool batchWrites_ = false;
  sqlite3* db_ = nullptr;
  std::string path_;
  uint64_t device_ = 0, inode_ = 0;
  int ownerPid_ = 0;
  std::unordered_map<const char*, sqlite3_stmt*> statements_;
};

// Why the machine's registry cannot be used (the database's file and SQLite's
// reason), or empty when it can.
std::string OpenProblem();

// Runs `body` with every registry call this thread makes meanwhile in one
// write transaction of the current machine's database (Store::RunBatch).
LONG InOneTransaction(const std::function<LONG()>& body);

// A key's own spelling and all its values, read in one transaction.
struct KeySnapshot {
  std::u16string name;
  std::vector<Value> values;
};
// root\path (root a predefined key or an open key handle); ERROR_FILE_NOT_FOUND
// when there is no such key. With `onlyValue`, just that value (when there).
LONG ReadKeySnapshot(HKEY root, std::u16string_view path, KeySnapshot* out, const char16_t* onlyValue = nullptr);

// The same as a read batch: the calls see one state of the database, and
// the whole costs one transaction.
LONG InOneReadTransaction(const std::function<LONG()>& body);

// Splits a key path at '\', dropping empty components.
std::vector<std::u16string> SplitKeyPath(std::u16string_view path);

}  // namespace qvplat::reg
