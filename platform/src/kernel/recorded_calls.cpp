// The machine's record of the calls it only notes (qvplat/recorded_calls.h).
#include "qvplat/recorded_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "internal/file_lock.h"
#include "qvplat/machine.h"

namespace qvplat {
namespace {

std::string LogPath(bool forWriting) {
  bool ok = false;
  const std::u16string path = WindowsDir() + u"\\Logs\\qvrecorded.log";
  std::string host = forWriting ? ToHostPathForWriting(path, &ok) : ToHostPath(path, &ok);
  return ok ? host : std::string();
}

}  // namespace

void RecordCall(std::string_view api, std::string_view arguments) {
  const std::string path = LogPath(true);
  if (path.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  const std::string line = std::string(api) + " " + std::string(arguments) + "\n";
  // One write of the whole line, appended, under the file's lock: lines of
  // processes that record at once never mix.
  // Without the lock the line still goes out whole: one write of an
  // appended file is not torn.
  const FileLock lock(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (lock.fd() < 0) return;
  if (!lock.held()) lock.Report(path);
  [[maybe_unused]] ssize_t n = ::write(lock.fd(), line.data(), line.size());
}

std::vector<std::string> RecordedCalls(std::string_view api) {
  std::vector<std::string> calls;
  std::ifstream in(LogPath(false));
  const std::string prefix = std::string(api) + " ";
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, prefix.size(), prefix) == 0) calls.push_back(line.substr(prefix.size()));
  return calls;
}

}  // namespace qvplat
