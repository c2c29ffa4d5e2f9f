// qvpkgunpack: what a self-unpacking update package runs. Started as the
// package ("<package> -auto \"<folder>\""), it reads the files that follow
// its first line and writes them into <folder>\<package name up to its last
// ".">, each a plain name inside that folder. Exit code 0 done, 1 a bad
// command line, 2 a damaged package, 3 a file not written.
#include <windows.h>

#include <string>
#include <vector>

#include "qvpkg/MachineFile.h"
#include "qvplat/files.h"
#include "win/environment.h"
#include "win/files.h"
#include "win/shellapi.h"

namespace {

bool ReadSelf(std::string* bytes) {
  char16_t self[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  // A path too long for the buffer comes back cut, with n equal to MAX_PATH, so that value is
  // refused like 0.
  if (!n || n >= MAX_PATH) return false;
  return qvpkg::ReadMachineFile(self, bytes);
}

// With no backslash, rfind gives npos and npos + 1 wraps to 0, which keeps the whole name.
// "app-1.2.exe" gives "app-1.2"; a name without a dot, or with only a leading one, gives an empty
// stem, which main refuses.
std::u16string Stem() {
  char16_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::u16string name = self;
  name = name.substr(name.rfind(u'\\') + 1);
  const size_t dot = name.rfind(u'.');
  return dot == std::u16string::npos ? std::u16string() : name.substr(0, dot);
}

std::u16string Wide(const std::string& text) {
  // The first call only measures. The length is passed explicitly, so n counts no terminator.
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// The folders and the file of a "\"-separated path, each part plain.
bool PlainPath(const std::u16string& path, std::vector<std::u16string>* parts) {
  size_t at = 0;
  // With <=, a path ending in a backslash still yields a last, empty part for IsPlainFileName to
  // judge.
  while (at <= path.size()) {
    const size_t stop = path.find(u'\\', at);
    const std::u16string part = path.substr(at, stop == std::u16string::npos ? std::u16string::npos : stop - at);
    if (!qvplat::IsPlainFileName(part)) return false;
    parts->push_back(part);
    if (stop == std::u16string::npos) break;
    at = stop + 1;
  }
  return !parts->empty();
}

bool WriteOne(const std::u16string& target, const std::vector<std::u16string>& parts, const char* data, size_t size) {
  std::u16string path = target;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    path += u"\\" + parts[i];
    // The result is ignored because the folder may already exist; one that is really missing makes
    // CreateFileW fail below.
    CreateDirectoryW(path.c_str(), nullptr);
  }
  path += u"\\" + parts.back();
  // CREATE_NEW fails on an existing file, so an earlier copy has to go first.
  DeleteFileW(path.c_str());
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  while (size && ok) {
    // Pieces of at most 1 MiB keep the count within a DWORD. A size of 0 skips the loop and leaves
    // an empty file.
    const DWORD chunk = static_cast<DWORD>(size > (1u << 20) ? (1u << 20) : size);
    DWORD written = 0;
    ok = WriteFile(file, data, chunk, &written, nullptr) && written == chunk;
    data += chunk;
    size -= chunk;
  }
  CloseHandle(file);
  return ok;
}

}  // namespace

int main() {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc != 3 || std::u16string(argv[1]) != u"-auto") return 1;
  const std::u16string folder = argv[2];
  LocalFree(argv);
  std::string bytes;
  if (!ReadSelf(&bytes)) return 2;
  size_t at = bytes.find('\n');
  if (at == std::string::npos || bytes.compare(at + 1, 7, "QVPKG1\n") != 0) return 2;
  // Steps over the newline and the seven characters of the mark: a newline at 20 puts the first
  // record at 28.
  at += 8;
  const std::u16string stem = Stem();
  if (stem.empty() || !qvplat::IsPlainFileName(stem)) return 2;
  const std::u16string target = folder + u"\\" + stem;
  CreateDirectoryW(target.c_str(), nullptr);
  while (at < bytes.size()) {
    const size_t end = bytes.find('\n', at);
    if (end == std::string::npos) return 2;
    const std::string line = bytes.substr(at, end - at);
    at = end + 1;
    if (line == "E") return 0;
    if (line.size() < 4 || line[0] != 'F' || line[1] != ' ') return 2;
    // In "F 5 a b.txt" the blank at 3 ends the size, so the name may itself hold blanks.
    const size_t blank = line.find(' ', 2);
    if (blank == std::string::npos) return 2;
    const unsigned long long size = std::strtoull(line.substr(2, blank - 2).c_str(), nullptr, 10);
    // at never exceeds bytes.size() here, so the subtraction cannot wrap.
    if (size > bytes.size() - at) return 2;
    std::vector<std::u16string> parts;
    if (!PlainPath(Wide(line.substr(blank + 1)), &parts)) return 2;
    if (!WriteOne(target, parts, bytes.data() + at, static_cast<size_t>(size))) return 3;
    at += static_cast<size_t>(size);
  }
  // The data ran out before an "E" line; files already written stay.
  return 2;
}
