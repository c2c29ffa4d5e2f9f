// Test fixture: every test runs on a machine of its own, removed afterwards.
//
// CopyMachine gives a test a copy of a machine made once per test program
// (an installed driver, say): its drives and settings, with their files'
// times kept, and its registry as one consistent database.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "qvplat/machine.h"

namespace qvtest {

class FreshMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* before = std::getenv("QV_MACHINE")) before_ = before;
    root_ = qvplat::CreateFreshMachine("test");
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override {
    std::error_code ec;
    if (!root_.empty() && !std::getenv("QV_KEEP_MACHINE")) std::filesystem::remove_all(root_, ec);
    // Back on the machine the process had, so that nothing later in this
    // process makes the removed folder anew.
    if (!before_.empty() && before_ != root_) qvplat::UseMachine(before_);
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
  std::filesystem::path before_;
};

// Copies the machine in `from` into the (empty) machine folder `to`. The
// drives ("c", "unc") and machine.conf are copied file by file with their
// last-write times, so fingerprints over them (the description cache's) stay
// the same; the registry is copied with SQLite's backup, which reads through the
// source's write-ahead log. Lock files and the named-object table are the
// running processes' own and stay behind. Returns an empty text or the
// reason it failed.
inline std::string CopyMachine(const std::filesystem::path& from, const std::filesystem::path& to) {
  namespace fs = std::filesystem;
  const fs::path registry = fs::path("c") / "Windows" / "System32" / "config" / "registry.db";
  std::error_code ec;
  for (const fs::directory_entry& top : fs::directory_iterator(from, ec)) {
    const std::string name = top.path().filename().string();
    if (name == "machine.conf") {
      fs::copy_file(top.path(), to / name, fs::copy_options::overwrite_existing, ec);
      if (ec) return "copying " + top.path().string() + ": " + ec.message();
      qvplat::MachineSettingsWritten();
      continue;
    }
    if (!top.is_directory() || name.front() == '.') continue;
    for (auto it = fs::recursive_directory_iterator(top.path(), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      const fs::path relative = fs::relative(it->path(), from);
      if (relative.parent_path() == registry.parent_path() &&
          relative.filename().string().rfind(registry.filename().string(), 0) == 0)
        continue;
      const fs::path target = to / relative;
      if (it->is_directory()) {
        fs::create_directories(target, ec);
      } else if (it->is_symlink()) {
        fs::copy_symlink(it->path(), target, ec);
      } else {
        fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ec);
        if (!ec) fs::last_write_time(target, fs::last_write_time(it->path()), ec);
      }
      if (ec) return "copying " + it->path().string() + ": " + ec.message();
    }
    if (ec) return "reading " + top.path().string() + ": " + ec.message();
  }
  if (ec) return "reading " + from.string() + ": " + ec.message();
  if (!fs::exists(from / registry)) return {};
  fs::create_directories((to / registry).parent_path(), ec);
  // Through the backup interface rather than VACUUM INTO: a thread the last
  // test left running may already have made the new machine's registry, and
  // the backup replaces its content under SQLite's locks where VACUUM INTO
  // refuses an existing file.
  sqlite3* db = nullptr;
  sqlite3* copy = nullptr;
  std::string error;
  if (sqlite3_open_v2((from / registry).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    error = "opening " + (from / registry).string() + ": " + sqlite3_errmsg(db);
  } else if (sqlite3_open_v2((to / registry).c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
             SQLITE_OK) {
    error = "opening " + (to / registry).string() + ": " + sqlite3_errmsg(copy);
  } else {
    sqlite3_busy_timeout(db, 10000);
    sqlite3_busy_timeout(copy, 10000);
    sqlite3_backup* backup = sqlite3_backup_init(copy, "main", db, "main");
    if (backup == nullptr) {
      error = "copying the registry of " + from.string() + ": " + sqlite3_errmsg(copy);
    } else {
      int rc = SQLITE_OK;
      for (int tries = 0; tries < 200; ++tries) {
        rc = sqlite3_backup_step(backup, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) break;
        sqlite3_sleep(50);
      }
      sqlite3_backup_finish(backup);
      if (rc != SQLITE_DONE) error = "copying the registry of " + from.string() + ": " + sqlite3_errstr(rc);
    }
  }
  sqlite3_close(copy);
  sqlite3_close(db);
  return error;
}

}  // namespace qvtest
