// The process's key watches and the thread that reads their rows again.
#include "key_watch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

namespace qvplat::reg {

namespace {

// Keeps a table of key watches and runs one detached thread that compares each watched key's rows
// with the last set and calls the watch's callback when they differ. WatchKey adds a watch with
// its first rows and starts the thread when none is running; the thread leaves when the table is
// empty or the process ends. One lock guards the table, the id counter and both flags. PollLoop
// drops it while it reads and calls back, so a callback may itself use WatchKey or EndWatch.
constexpr auto kPollInterval = std::chrono::milliseconds(40);

struct Watch {
  std::shared_ptr<Store> store;
  KeyId key = 0;
  bool whole = false;
  KeyChanged changed;
  std::function<bool()> ended;
  std::vector<KeyRow> rows;
};

bool SameRows(const std::vector<KeyRow>& a, const std::vector<KeyRow>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].id != b[i].id || a[i].written != b[i].written || a[i].name != b[i].name) return false;
  return true;
}

std::vector<KeyRow> ReadRows(Store& store, KeyId key, bool whole, LONG* rc) {
  std::vector<KeyRow> rows;
  *rc = store.Run(false, [&]() -> LONG {
    rows = store.Scope(key, whole);
    return ERROR_SUCCESS;
  });
  return rows;
}

struct Watches {
  std::mutex lock;
  std::condition_variable wake;
  std::map<uint64_t, std::shared_ptr<Watch>> all;
  uint64_t next = 1;
  bool running = false;   // the thread is there
  bool stopping = false;  // the process is ending
};

Watches& TheWatches() {
  static auto* w = new Watches;  // outlives static destructors and the thread
  return *w;
}

void StopAtExit() {
  auto& w = TheWatches();
  std::lock_guard guard(w.lock);
  w.stopping = true;
  w.wake.notify_all();
}

void PollLoop() {
  auto& w = TheWatches();
  std::unique_lock guard(w.lock);
  while (!w.stopping && !w.all.empty()) {
    w.wake.wait_for(guard, kPollInterval);
    if (w.stopping) break;
    // The copied pointers keep each watch alive without the lock, so a callback can still run
    // shortly after EndWatch has removed its watch.
    auto snapshot = w.all;
    guard.unlock();
    std::vector<uint64_t> ended;
    for (auto& [id, watch] : snapshot) {
      if (watch->ended && watch->ended()) {
        watch->changed(watch->rows, {});
        ended.push_back(id);
        continue;
      }
      LONG rc = ERROR_SUCCESS;
      auto rows = ReadRows(*watch->store, watch->key, watch->whole, &rc);
      if (rc != ERROR_SUCCESS || SameRows(rows, watch->rows)) continue;  // a busy or closed database: next time
      if (watch->changed(watch->rows, rows))
        watch->rows = std::move(rows);
      else
        ended.push_back(id);
    }
    guard.lock();
    for (uint64_t id : ended) w.all.erase(id);
  }
  // Cleared under the same lock that saw the table empty. WatchKey thus finds either a thread that
  // will pick up its watch or none, and then starts one.
  w.running = false;
}

}  // namespace

uint64_t WatchKey(std::shared_ptr<Store> store, KeyId key, bool whole, KeyChanged changed,
                  std::function<bool()> ended) {
  LONG rc = ERROR_SUCCESS;
  auto rows = ReadRows(*store, key, whole, &rc);
  // Empty rows mean the key is gone. A watch therefore starts with at least one row, which
  // callbacks may rely on.
  if (rc != ERROR_SUCCESS || rows.empty()) return 0;
  auto watch = std::make_shared<Watch>(Watch{std::move(store), key, whole, std::move(changed), std::move(ended), std::move(rows)});
  auto& w = TheWatches();
  std::lock_guard guard(w.lock);
  static bool exitHandler = false;
  if (!exitHandler) {
    exitHandler = true;
    std::atexit(StopAtExit);  // after the registry's own (its database is open by now), so it runs first
  }
  const uint64_t id = w.next++;
  w.all.emplace(id, std::move(watch));
  if (!w.running && !w.stopping) {
    w.running = true;
    std::thread(PollLoop).detach();
  }
  return id;
}

void EndWatch(uint64_t id) {
  auto& w = TheWatches();
  std::lock_guard guard(w.lock);
  w.all.erase(id);
}

}  // namespace qvplat::reg
