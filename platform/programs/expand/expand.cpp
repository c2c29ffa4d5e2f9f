// expand.exe: "EXPAND [-r] <source> [<destination>]" writes the expanded
// contents of a compressed (SZDD) file, or the file as it is, to the
// destination; a destination folder (or -r) takes the name the file had
// before it was compressed. Exit code 0 when the file was written.
#include <cstdio>
#include <string>
#include <vector>

#include "qvplat/text.h"
#include "windows.h"
#include "win/lzexpand.h"

namespace {

// The arguments without the program name. They are copied before LocalFree releases the block that
// holds all the strings; if splitting the command line fails, the list is empty and main shows its
// usage.
std::vector<std::u16string> Arguments() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::u16string> args;
  for (int i = 1; argv && i < count; ++i) args.emplace_back(argv[i]);
  LocalFree(argv);
  return args;
}

// Returns the exit code 1, so that main can report and leave in one statement.
int Fail(const std::string& what) {
  std::fprintf(stderr, "expand: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main() {
  std::vector<std::u16string> files;
  bool rename = false;
  for (auto& a : Arguments()) {
    if (qvplat::EqualNoCase(a, u"-r") || qvplat::EqualNoCase(a, u"/r")) rename = true;
    else files.push_back(a);
  }
  if (files.empty() || files.size() > 2) return Fail("usage: EXPAND [-r] source [destination]");
  std::string source = qvplat::ToAnsi(files[0]);
  std::string destination = files.size() == 2 ? qvplat::ToAnsi(files[1]) : std::string();
  char expanded[MAX_PATH] = {};
  // Both names must leave room for the terminating zero, at most 259 characters, before they reach
  // the ANSI calls and the fixed buffer.
  if (source.size() >= MAX_PATH || destination.size() >= MAX_PATH) return Fail("a name is too long");
  GetExpandedNameA(source.data(), expanded);
  std::string leaf = expanded;
  // Only the last path component is joined to a destination folder: "in\setup.exe" leaves
  // "setup.exe", which under "D:\out" becomes "D:\out\setup.exe".
  if (size_t slash = leaf.find_last_of("\\/"); slash != std::string::npos) leaf = leaf.substr(slash + 1);
  const DWORD attrs = destination.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(destination.c_str());
  if (destination.empty()) {
    if (!rename) return Fail("no destination named");
    destination = expanded;
  } else if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
    if (!destination.empty() && destination.back() != '\\') destination += '\\';
    destination += leaf;
  }
  OFSTRUCT in{}, out{};
  // The source is opened first, so a source that cannot be opened leaves the destination
  // untouched; OF_CREATE would empty an existing file. Negative handles are errors.
  INT src = LZOpenFileA(source.data(), &in, OF_READ);
  if (src < 0) return Fail("cannot open " + source + " (error " + std::to_string(in.nErrCode) + ")");
  INT dst = LZOpenFileA(destination.data(), &out, OF_CREATE);
  if (dst < 0) {
    LZClose(src);
    return Fail("cannot make " + destination + " (error " + std::to_string(out.nErrCode) + ")");
  }
  // LZCopy returns the number of bytes written or a negative error code, so 0 for an empty file
  // counts as success.
  LONG written = LZCopy(src, dst);
  LZClose(src);
  LZClose(dst);
  // Both handles are already closed here, as Windows would refuse to delete a file still open this
  // way. The deletion keeps a partly written destination from passing for a complete one.
  if (written < 0) {
    DeleteFileA(destination.c_str());
    return Fail("cannot expand " + source + " (" + std::to_string(written) + ")");
  }
  std::printf("%s: %ld bytes expanded to %s\n", source.c_str(), static_cast<long>(written), destination.c_str());
  return 0;
}
