// The machine's record of the calls it only notes (qvplat/recorded_calls.h).
#include "qvplat/recorded_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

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
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ::flock(fd, LOCK_EX);
  [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
  ::flock(fd, LOCK_UN);
  ::close(fd);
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
