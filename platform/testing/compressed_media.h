// Test helper: files as installation media hold them compressed, made by
// Debian's mscompress (the SZDD form) and named as media name them, the last
// character of the name replaced by '_' ("x.dll" -> "x.dl_").
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "qvplat/machine.h"

extern char** environ;

namespace qvtest {

// Runs the host program `argv[0]` (found on the PATH) with the arguments
// given as they are, no shell between; its standard input and output the
// host files named (none: /dev/null), its errors to /dev/null. Its exit
// code, or -1 when it did not run to its end.
inline int RunHostTool(std::vector<std::string> argv, const std::string& input = {}, const std::string& output = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.empty() ? "/dev/null" : output.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The bytes Debian's msexpand expands the host file `compressed` to;
// "(msexpand failed)" when it fails.
inline std::string MsExpand(const std::filesystem::path& compressed) {
  const std::filesystem::path out = compressed.parent_path() / (".expanded-" + compressed.filename().string());
  if (RunHostTool({"msexpand"}, compressed.string(), out.string()) != 0) return "(msexpand failed)";
  std::ifstream in(out, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::error_code ec;
  std::filesystem::remove(out, ec);
  return bytes;
}

// A host path quoted for the shell.
inline std::string ShellQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Compresses the host file `plain` with mscompress into `compressed` (the
// plain file stays). mscompress 0.4 writes a damaged stream for a file of
// fewer than 16 bytes (msexpand reads it back wrong too): such a file is
// refused here rather than made into bad media. mscompress stores no last character of the name; when
// `lastChar` is given it is written into the header, as the compressors of
// Windows do. An empty text or the reason it failed.
inline std::string CompressHostFile(const std::filesystem::path& plain, const std::filesystem::path& compressed,
                                    char lastChar = 0) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::file_size(plain, ec) < 16) return "mscompress damages files of fewer than 16 bytes: " + plain.string();
  const fs::path scratch = compressed.parent_path() / (".mscompress-" + plain.filename().string());
  fs::create_directories(scratch, ec);
  const fs::path copy = scratch / plain.filename();
  fs::copy_file(plain, copy, fs::copy_options::overwrite_existing, ec);
  if (ec) return "copying " + plain.string() + ": " + ec.message();
  if (RunHostTool({"mscompress", copy.string()}) != 0) return "mscompress failed on " + copy.string();
  fs::path made = copy;
  made += "_";
  fs::rename(made, compressed, ec);
  fs::remove_all(scratch);
  if (ec) return "moving " + made.string() + ": " + ec.message();
  if (lastChar) {
    std::fstream f(compressed, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(9);
    f.put(lastChar);
  }
  return {};
}

// Puts `content` at the machine path `winPath` of the expanded file, as the
// compressed file beside it ("C:\Media\x.dll" -> "C:\Media\x.dl_").
inline std::string PutCompressed(const std::u16string& winPath, const std::string& content, char lastChar = 0) {
  namespace fs = std::filesystem;
  bool ok = false;
  const fs::path host = qvplat::ToHostPathForWriting(winPath, &ok);
  if (!ok) return "no host path";
  std::error_code ec;
  fs::create_directories(host.parent_path(), ec);
  const fs::path plain = host.parent_path() / (".plain-" + host.filename().string());
  std::ofstream(plain, std::ios::binary) << content;
  std::string target = host.string();
  target.back() = '_';
  std::string error = CompressHostFile(plain, target, lastChar);
  fs::remove(plain, ec);
  return error;
}

}  // namespace qvtest
