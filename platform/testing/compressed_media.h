// Test helper: files as installation media hold them compressed, made by
// Debian's mscompress (the SZDD form) and named as media name them, the last
// character of the name replaced by '_' ("x.dll" -> "x.dl_").
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "qvplat/machine.h"

namespace qvtest {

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
  const std::string command = "mscompress " + ShellQuoted(copy.string()) + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return "mscompress failed on " + copy.string();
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
