#include "internal/registry_store.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <thread>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "qvplat/machine.h"
#include "qvplat/text.h"

namespace qvplat::reg {
namespace {

// How long a transaction keeps trying while other processes hold the
// database, on top of SQLite's own wait for each lock.
constexpr auto kBusyDeadline = std::chrono::seconds(60);
constexpr int kBusyTimeoutMs = 2000;

bool IsBusy(int code) {
  int primary = code & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

LONG ToWin32(int code) {
  switch (code & 0xFF) {
    case SQLITE_FULL: return ERROR_DISK_FULL;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return ERROR_REGISTRY_CORRUPT;
    case SQLITE_NOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_READONLY:
    case SQLITE_PERM: return ERROR_ACCESS_DENIED;
    default: return ERROR_REGISTRY_IO_FAILED;
  }
}

void BackOff(int attempt) {
  static thread_local std::minstd_rand jitter(static_cast<unsigned>(getpid()) * 7919u +
                                              static_cast<unsigned>(std::hash<std::thread::id>()(std::this_thread::get_id())));
  int ms = 1 << (attempt < 6 ? attempt : 6);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms + static_cast<int>(jitter() % 8)));
}

// The upper-cased name as UTF-16 big-endian bytes: equal for names that
// differ only in case, and byte order is code-unit order, so ORDER BY sorts
// subkeys the way Windows lists them.
std::string SortKey(std::u16string_view name) {
  std::string key;
  key.reserve(name.size() * 2);
  for (char16_t c : name) {
    char16_t u = UpperChar(c);
    key += static_cast<char>(u >> 8);
    key += static_cast<char>(u & 0xFF);
  }
  return key;
}

FILETIME Now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  uint64_t ticks = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100) +
                   116444736000000000ull;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

int64_t NowTicks() {
  FILETIME ft = Now();
  return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

FILETIME FromTicks(int64_t ticks) {
  auto t = static_cast<uint64_t>(ticks);
  return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

// One use of a prepared statement: binds in order, steps, and resets the
// statement when it goes out of scope.
class Query {
 public:
  explicit Query(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~Query() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  Query& Int(int64_t v) {
    Check(sqlite3_bind_int64(stmt_, ++bound_, v));
    return *this;
  }
  Query& Text(std::u16string_view v) {
    static const char16_t kEmpty[1] = {0};
    Check(sqlite3_bind_text16(stmt_, ++bound_, v.empty() ? kEmpty : v.data(), static_cast<int>(v.size() * 2),
                              SQLITE_TRANSIENT));
    return *this;
  }
  Query& Blob(const void* data, size_t size) {
    static const char kEmpty[1] = {0};
    Check(sqlite3_bind_blob64(stmt_, ++bound_, size ? data : kEmpty, size, SQLITE_TRANSIENT));
    return *this;
  }
  Query& Key(std::u16string_view name) {
    std::string key = SortKey(name);
    return Blob(key.data(), key.size());
  }

  // True while there is a row.
  bool Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw SqlError{rc};
  }
  void Run() {
    while (Step()) {
    }
  }

  int64_t ColInt(int col) { return sqlite3_column_int64(stmt_, col); }
  bool ColNull(int col) { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  std::u16string ColText(int col) {
    auto* p = static_cast<const char16_t*>(sqlite3_column_text16(stmt_, col));
    int bytes = sqlite3_column_bytes16(stmt_, col);
    return p ? std::u16string(p, static_cast<size_t>(bytes) / 2) : std::u16string();
  }
  std::vector<BYTE> ColBlob(int col) {
    auto* p = static_cast<const BYTE*>(sqlite3_column_blob(stmt_, col));
    int bytes = sqlite3_column_bytes(stmt_, col);
    return p ? std::vector<BYTE>(p, p + bytes) : std::vector<BYTE>();
  }

 private:
  static void Check(int rc) {
    if (rc != SQLITE_OK) throw SqlError{rc};
  }
  sqlite3_stmt* stmt_;
  int bound_ = 0;
};

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  parent INTEGER REFERENCES keys(id),"
    "  name TEXT NOT NULL,"
    "  sortkey BLOB NOT NULL,"
    "  class TEXT NOT NULL DEFAULT '',"
    "  written INTEGER NOT NULL DEFAULT 0);"
    "CREATE UNIQUE INDEX IF NOT EXISTS keys_by_name ON keys(parent, sortkey);"
    "CREATE TABLE IF NOT EXISTS vals("
    "  key INTEGER NOT NULL REFERENCES keys(id),"
    "  name TEXT NOT NULL,"
    "  sortkey BLOB NOT NULL,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL);"
    "CREATE UNIQUE INDEX IF NOT EXISTS vals_by_name ON vals(key, sortkey);"
    "INSERT OR IGNORE INTO keys(id, parent, name, sortkey) VALUES"
    "  (1, NULL, 'HKEY_LOCAL_MACHINE', X'0048004B00450059005F004C004F00430041004C005F004D0041004300480049004E0045'),"
    "  (2, NULL, 'HKEY_USERS', X'0048004B00450059005F00550053004500520053');"
    "PRAGMA user_version = 1;";

struct Current {
  std::mutex lock;
  std::filesystem::path root;
  std::string dbPath;
  std::shared_ptr<Store> store;
  std::string problem;        // why the last open failed
  std::string reported;       // the problem last written to the error stream
  bool exitHandler = false;   // CloseAtExit is registered
  bool exited = false;        // CloseAtExit ran: connections are no longer kept
  std::chrono::steady_clock::time_point checked;  // when the database file was last found the store's
};

// How long the connection is taken for the machine's database without
// looking at the file again: every registry call asks, and a database
// removed or replaced under the process (a new machine made in the same
// folder) is noticed within this time, as another process's write to the
// machine's settings is.
constexpr std::chrono::milliseconds kStoreRecheck{500};

// This process's id, asked of the system once and again only in a forked
// child (a connection inherited through fork is the parent's).
std::atomic<pid_t> g_processId{0};
void ForgetProcessId() { g_processId.store(0, std::memory_order_relaxed); }
pid_t ThisProcessId() {
  pid_t pid = g_processId.load(std::memory_order_relaxed);
  if (pid == 0) {
    static const bool registered = pthread_atfork(nullptr, nullptr, ForgetProcessId) == 0;
    (void)registered;
    pid = getpid();
    g_processId.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

Current& TheCurrent() {
  static Current* current = new Current;  // outlives static destructors
  return *current;
}

bool SameFile(const std::string& path, uint64_t device, uint64_t inode) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && st.st_dev == device && st.st_ino == inode;
}

// The batch transaction the calling thread runs, if any.
thread_local Store* t_batch = nullptr;

}  // namespace

std::vector<std::u16string> SplitKeyPath(std::u16string_view path) {
  std::vector<std::u16string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Closes this process's connection when the process ends, so that the last
// connection to close folds the write-ahead log into the database file and
// the machine's registry is whole in that one file while no process runs.
void CloseAtExit() {
  auto& cur = TheCurrent();
  std::shared_ptr<Store> store;
  {
    std::lock_guard guard(cur.lock);
    cur.exited = true;
    store = std::move(cur.store);
  }
  if (store) {
    std::lock_guard guard(store->lock_);
    store->Close();
  }
}

std::string OpenProblem() {
  auto& cur = TheCurrent();
  std::lock_guard guard(cur.lock);
  return cur.problem;
}

std::shared_ptr<Store> Store::ForCurrentMachine(LONG* error) {
  if (error) *error = ERROR_SUCCESS;
  auto& cur = TheCurrent();
  std::filesystem::path root = MachineRoot();
  std::lock_guard guard(cur.lock);
  if (cur.root != root || cur.dbPath.empty()) {
    cur.root = root;
    bool inside = false;
    cur.dbPath = ToHostPathForWriting(u"C:\\Windows\\System32\\config\\registry.db", &inside);
    if (!inside) cur.dbPath.clear();
    cur.store.reset();
  }
  if (cur.dbPath.empty()) {
    // A link inside the machine leads the database out of it: not opened.
    cur.problem = ToHostPath(u"C:\\Windows\\System32\\config\\registry.db") + ": leads out of the machine's folder";
    if (error) *error = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  // Inside a batch the connection was checked when the batch began.
  if (cur.store && t_batch == cur.store.get()) return cur.store;
  // A database removed or replaced under us (a new machine in the same
  // folder) and a forked child both need a connection of their own.
  const auto now = std::chrono::steady_clock::now();
  if (cur.store && cur.store->ownerPid_ == ThisProcessId() &&
      (now - cur.checked < kStoreRecheck || SameFile(cur.dbPath, cur.store->device_, cur.store->inode_))) {
    if (now - cur.checked >= kStoreRecheck) cur.checked = now;
    return cur.store;
  }
  std::shared_ptr<Store> store(new Store);
  std::string problem;
  if (LONG rc = store->Open(cur.dbPath, &problem); rc != ERROR_SUCCESS) {
    if (error) *error = rc;
    cur.problem = problem;
    // Said once per problem: the calls that fail only have a number to give.
    if (cur.reported != problem) {
      cur.reported = problem;
      std::fprintf(stderr, "registry: %s\n", problem.c_str());
    }
    return nullptr;
  }
  cur.problem.clear();
  if (cur.exited) return store;  // closed when its last user lets it go
  if (!cur.exitHandler) {
    cur.exitHandler = true;
    std::atexit(CloseAtExit);
  }
  cur.store = store;
  cur.checked = now;
  return store;
}

Store::~Store() { Close(); }

void Store::Close() {
  // A connection inherited through fork belongs to the parent: leave it.
  if (!db_ || ownerPid_ != getpid()) return;
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  statements_.clear();
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

LONG Store::Open(const std::string& path, std::string* problem) {
  ownerPid_ = getpid();
  path_ = path;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  struct stat before;
  bool there = stat(path.c_str(), &before) == 0;
  // A file another process of the machine has just made is empty until
  // that process wrote its first page: it gets the moment it needs.
  for (int wait = 0; there && before.st_size == 0 && S_ISREG(before.st_mode) && wait < 100; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    there = stat(path.c_str(), &before) == 0;
  }
  const bool existed = there && before.st_size > 0;
  auto fail = [&](int code, const std::string& reason) {
    *problem = path + ": " + (reason.empty() ? std::string(sqlite3_errstr(code)) : reason);
    Close();
    return ToWin32(code);
  };
  // An empty database file is no new machine: it was a registry that lost
  // its contents (a disk that filled up, a copy cut short). Taken as new,
  // every setting of the machine would be gone without a word.
  if (there && before.st_size == 0 && S_ISREG(before.st_mode))
    return fail(SQLITE_CORRUPT, "the registry database is empty (0 bytes): the machine's settings are gone; remove the "
                                "file to start the machine's registry afresh");
  int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) return fail(rc, db_ ? sqlite3_errmsg(db_) : "");
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  auto deadline = std::chrono::steady_clock::now() + kBusyDeadline;
  for (int attempt = 0;; ++attempt) {
    try {
      if (existed) {
        // A database that is there is read before anything is written to
        // it: a damaged one stays as it is for its owner to look at.
        std::string verdict = "ok";
        {
          Query check(Prepare("PRAGMA quick_check(1)"));
          if (check.Step()) verdict = qvplat::ToUtf8(check.ColText(0));
        }
        for (char& c : verdict) {
          if (c == '\n') c = ' ';  // one line of report
        }
        if (verdict != "ok") return fail(SQLITE_CORRUPT, verdict);
      } else {
        // The encoding only takes effect on a new, empty database: names are
        // kept as UTF-16 exactly as given, unpaired surrogates included.
        Exec("PRAGMA encoding = 'UTF-16le'");
      }
      Exec("PRAGMA journal_mode = WAL");
      Exec("PRAGMA synchronous = NORMAL");
      int64_t version = 0;
      {
        Query q(Prepare("PRAGMA user_version"));
        if (q.Step()) version = q.ColInt(0);
      }
      if (version < 1) {
        Exec("BEGIN IMMEDIATE");
        Exec(kSchema);
        // The keys every Windows machine has; HKEY_CLASSES_ROOT is the first.
        for (auto* keyPath : {u"SOFTWARE\\Classes", u"SYSTEM"}) {
          KeyId key = kMachineRoot;
          for (auto& part : SplitKeyPath(keyPath)) {
            auto child = Child(key, part);
            key = child ? *child : AddChild(key, part, u"");
          }
        }
        Exec("COMMIT");
      }
      // The protections of keys (RegSetKeySecurity), which databases made
      // before them lack.
      Exec("CREATE TABLE IF NOT EXISTS keysec(key INTEGER PRIMARY KEY REFERENCES keys(id), sddl TEXT NOT NULL)");
      break;
    } catch (const SqlError& e) {
      if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      if (!IsBusy(e.code) || std::chrono::steady_clock::now() > deadline) {
        return fail(e.code, sqlite3_errmsg(db_));
      }
      BackOff(attempt);
    }
  }
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    device_ = st.st_dev;
    inode_ = st.st_ino;
  }
  return ERROR_SUCCESS;
}

void Store::Control(const char* sql) {
  Query q(Prepare(sql));
  q.Run();
}

void Store::Exec(const char* sql) {
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) throw SqlError{rc};
}

sqlite3_stmt* Store::Prepare(const char* sql) {
  auto it = statements_.find(sql);
  if (it != statements_.end()) return it->second;
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) throw SqlError{rc};
  statements_.emplace(sql, stmt);
  return stmt;
}

LONG Store::Run(bool write, const std::function<LONG()>& body) {
  if (t_batch == this) return RunNested(write, body);
  std::lock_guard guard(lock_);
  if (!db_) return ERROR_REGISTRY_IO_FAILED;
  auto deadline = std::chrono::steady_clock::now() + kBusyDeadline;
  for (int attempt = 0;; ++attempt) {
    try {
      Control(write ? "BEGIN IMMEDIATE" : "BEGIN");
      LONG result = body();
      Control(result == ERROR_SUCCESS || result == ERROR_MORE_DATA ? "COMMIT" : "ROLLBACK");
      return result;
    } catch (const SqlError& e) {
      if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      if (!IsBusy(e.code) || std::chrono::steady_clock::now() > deadline) return ToWin32(e.code);
      BackOff(attempt);
    } catch (const std::bad_alloc&) {
      if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return ERROR_NOT_ENOUGH_MEMORY;
    }
  }
}

// One call inside a batch. A write gets a savepoint, so that a call that
// fails takes back its own changes and leaves the batch's others; a read
// has nothing to take back.
LONG Store::RunNested(bool write, const std::function<LONG()>& body) {
  if (batchError_) return ToWin32(batchError_);
  if (write && !batchWrites_) return ERROR_ACCESS_DENIED;  // a read batch holds no write lock
  try {
    if (write) Control("SAVEPOINT call");
  } catch (const SqlError& e) {
    batchError_ = e.code;
    return ToWin32(e.code);
  }
  LONG result;
  try {
    result = body();
  } catch (const SqlError& e) {
    // The batch cannot go on without this call's part: it ends undone.
    batchError_ = e.code;
    result = ToWin32(e.code);
  } catch (const std::bad_alloc&) {
    batchError_ = SQLITE_NOMEM;
    result = ERROR_NOT_ENOUGH_MEMORY;
  }
  if (write) {
    bool keep = !batchError_ && (result == ERROR_SUCCESS || result == ERROR_MORE_DATA);
    if (!keep) sqlite3_exec(db_, "ROLLBACK TO call", nullptr, nullptr, nullptr);
    sqlite3_exec(db_, "RELEASE call", nullptr, nullptr, nullptr);
  }
  return result;
}

LONG Store::RunBatch(bool write, const std::function<LONG()>& body) {
  if (t_batch == this) return RunNested(write, body);
  std::lock_guard guard(lock_);
  if (!db_) return ERROR_REGISTRY_IO_FAILED;
  struct BatchScope {
    Store* store;
    explicit BatchScope(Store* s) : store(s) { t_batch = s; }
    ~BatchScope() { t_batch = nullptr; }
  };
  auto deadline = std::chrono::steady_clock::now() + kBusyDeadline;
  for (int attempt = 0;; ++attempt) {
    batchError_ = 0;
    batchWrites_ = write;
    LONG result = ERROR_SUCCESS;
    try {
      Control(write ? "BEGIN IMMEDIATE" : "BEGIN");
      {
        BatchScope scope(this);
        result = body();
      }
      if (batchError_) throw SqlError{batchError_};
      Control(result == ERROR_SUCCESS ? "COMMIT" : "ROLLBACK");
      return result;
    } catch (const SqlError& e) {
      if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      if (!IsBusy(e.code) || std::chrono::steady_clock::now() > deadline) return ToWin32(e.code);
      BackOff(attempt);
    } catch (...) {
      if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }
}

LONG InOneTransaction(const std::function<LONG()>& body) {
  LONG error = ERROR_SUCCESS;
  auto store = Store::ForCurrentMachine(&error);
  if (!store) return error;
  return store->RunBatch(true, body);
}

LONG InOneReadTransaction(const std::function<LONG()>& body) {
  LONG error = ERROR_SUCCESS;
  auto store = Store::ForCurrentMachine(&error);
  if (!store) return error;
  return store->RunBatch(false, body);
}

bool Store::Exists(KeyId key) {
  Query q(Prepare("SELECT 1 FROM keys WHERE id = ?"));
  return q.Int(key).Step();
}

std::optional<KeyId> Store::Child(KeyId parent, std::u16string_view name) {
  Query q(Prepare("SELECT id FROM keys WHERE parent = ? AND sortkey = ?"));
  if (!q.Int(parent).Key(name).Step()) return std::nullopt;
  return q.ColInt(0);
}

KeyId Store::AddChild(KeyId parent, std::u16string_view name, std::u16string_view className) {
  {
    Query q(Prepare("INSERT INTO keys(parent, name, sortkey, class, written) VALUES(?, ?, ?, ?, ?)"));
    q.Int(parent).Text(name).Key(name).Text(className).Int(NowTicks()).Run();
  }
  return sqlite3_last_insert_rowid(db_);
}

std::optional<KeyId> Store::Parent(KeyId key) {
  Query q(Prepare("SELECT parent FROM keys WHERE id = ?"));
  if (!q.Int(key).Step() || q.ColNull(0)) return std::nullopt;
  return q.ColInt(0);
}

std::optional<KeyId> Store::Find(KeyId from, const std::vector<std::u16string>& path) {
  KeyId key = from;
  for (auto& part : path) {
    auto child = Child(key, part);
    if (!child) return std::nullopt;
    key = *child;
  }
  return key;
}

bool Store::HasChildren(KeyId key) {
  Query q(Prepare("SELECT 1 FROM keys WHERE parent = ? LIMIT 1"));
  return q.Int(key).Step();
}

void Store::DeleteKey(KeyId key) {
  {
    Query q(Prepare(
        "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN tree t ON k.parent = t.id) "
        "DELETE FROM vals WHERE key IN tree"));
    q.Int(key).Run();
  }
  {
    Query q(Prepare(
        "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN tree t ON k.parent = t.id) "
        "DELETE FROM keysec WHERE key IN tree"));
    q.Int(key).Run();
  }
  Query q(Prepare(
      "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN tree t ON k.parent = t.id) "
      "DELETE FROM keys WHERE id IN tree"));
  q.Int(key).Run();
}

std::optional<std::u16string> Store::Security(KeyId key) {
  Query q(Prepare("SELECT sddl FROM keysec WHERE key = ?"));
  if (!q.Int(key).Step()) return std::nullopt;
  return q.ColText(0);
}

void Store::SetSecurity(KeyId key, std::u16string_view sddl) {
  Query q(Prepare("INSERT OR REPLACE INTO keysec(key, sddl) VALUES(?, ?)"));
  q.Int(key).Text(sddl).Run();
}

void Store::Touch(KeyId key) {
  Query q(Prepare("UPDATE keys SET written = ? WHERE id = ?"));
  q.Int(NowTicks()).Int(key).Run();
}

std::optional<KeyInfo> Store::Info(KeyId key) {
  Query q(Prepare("SELECT name, class, written FROM keys WHERE id = ?"));
  if (!q.Int(key).Step()) return std::nullopt;
  return KeyInfo{q.ColText(0), q.ColText(1), FromTicks(q.ColInt(2))};
}

std::optional<std::pair<KeyId, KeyInfo>> Store::ChildAt(KeyId parent, DWORD index) {
  Query q(Prepare("SELECT id, name, class, written FROM keys WHERE parent = ? ORDER BY sortkey LIMIT 1 OFFSET ?"));
  if (!q.Int(parent).Int(index).Step()) return std::nullopt;
  return std::make_pair(q.ColInt(0), KeyInfo{q.ColText(1), q.ColText(2), FromTicks(q.ColInt(3))});
}

std::vector<KeyId> Store::Children(KeyId parent) {
  Query q(Prepare("SELECT id FROM keys WHERE parent = ? ORDER BY sortkey"));
  q.Int(parent);
  std::vector<KeyId> ids;
  while (q.Step()) ids.push_back(q.ColInt(0));
  return ids;
}

std::vector<KeyRow> Store::Scope(KeyId key, bool whole) {
  Query q(Prepare(
      "WITH RECURSIVE below(id, depth) AS (SELECT ?1, 0 UNION ALL "
      "  SELECT k.id, b.depth + 1 FROM keys k JOIN below b ON k.parent = b.id WHERE ?2 OR b.depth = 0) "
      "SELECT k.id, coalesce(k.parent, 0), k.name, k.written FROM keys k JOIN below b ON k.id = b.id "
      "ORDER BY b.depth > 0, k.id"));
  q.Int(key).Int(whole ? 1 : 0);
  std::vector<KeyRow> rows;
  while (q.Step()) rows.push_back(KeyRow{q.ColInt(0), q.ColInt(1), q.ColText(2), q.ColInt(3)});
  return rows;
}

KeyCounts Store::Counts(KeyId key) {
  KeyCounts counts;
  {
    // Lengths in UTF-16 units: the sort key holds two bytes per unit.
    Query q(Prepare(
        "SELECT count(*), coalesce(max(length(sortkey)), 0) / 2, coalesce(max(length(CAST(class AS BLOB))), 0) / 2 "
        "FROM keys WHERE parent = ?"));
    q.Int(key).Step();
    counts.subKeys = static_cast<DWORD>(q.ColInt(0));
    counts.maxSubKeyLen = static_cast<DWORD>(q.ColInt(1));
    counts.maxClassLen = static_cast<DWORD>(q.ColInt(2));
  }
  Query q(Prepare(
      "SELECT count(*), coalesce(max(length(sortkey)), 0) / 2, coalesce(max(length(data)), 0) FROM vals WHERE key = ?"));
  q.Int(key).Step();
  counts.values = static_cast<DWORD>(q.ColInt(0));
  counts.maxValueNameLen = static_cast<DWORD>(q.ColInt(1));
  counts.maxValueLen = static_cast<DWORD>(q.ColInt(2));
  return counts;
}

std::optional<Value> Store::GetValue(KeyId key, std::u16string_view name) {
  Query q(Prepare("SELECT name, type, data FROM vals WHERE key = ? AND sortkey = ?"));
  if (!q.Int(key).Key(name).Step()) return std::nullopt;
  return Value{q.ColText(0), static_cast<DWORD>(q.ColInt(1)), q.ColBlob(2)};
}

std::optional<Value> Store::ValueAt(KeyId key, DWORD index) {
  Query q(Prepare("SELECT name, type, data FROM vals WHERE key = ? ORDER BY rowid LIMIT 1 OFFSET ?"));
  if (!q.Int(key).Int(index).Step()) return std::nullopt;
  return Value{q.ColText(0), static_cast<DWORD>(q.ColInt(1)), q.ColBlob(2)};
}

std::vector<Value> Store::Values(KeyId key) {
  Query q(Prepare("SELECT name, type, data FROM vals WHERE key = ? ORDER BY rowid"));
  q.Int(key);
  std::vector<Value> values;
  while (q.Step()) values.push_back(Value{q.ColText(0), static_cast<DWORD>(q.ColInt(1)), q.ColBlob(2)});
  return values;
}

void Store::SetValue(KeyId key, std::u16string_view name, DWORD type, const BYTE* data, size_t size) {
  // An existing value keeps its row: its spelling and its place in the order.
  Query q(Prepare(
      "INSERT INTO vals(key, name, sortkey, type, data) VALUES(?, ?, ?, ?, ?) "
      "ON CONFLICT(key, sortkey) DO UPDATE SET type = excluded.type, data = excluded.data"));
  q.Int(key).Text(name).Key(name).Int(type).Blob(data, size).Run();
}

bool Store::DeleteValue(KeyId key, std::u16string_view name) {
  Query q(Prepare("DELETE FROM vals WHERE key = ? AND sortkey = ?"));
  q.Int(key).Key(name).Run();
  return sqlite3_changes(db_) > 0;
}

void Store::DeleteAllValues(KeyId key) {
  Query q(Prepare("DELETE FROM vals WHERE key = ?"));
  q.Int(key).Run();
}

}  // namespace qvplat::reg

namespace qvplat {
std::string RegistryProblem() { return reg::OpenProblem(); }
}  // namespace qvplat
