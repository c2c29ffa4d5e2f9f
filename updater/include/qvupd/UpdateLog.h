// The update log: a UTF-16LE file with a byte-order mark whose newest entry
// stands first, trimmed from the bottom to a size limit at the start of an
// entry. The updater writes one entry per run; the settings dialog opens
// the file for the user.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace qvupd {

class CUpdateLogFile {
 public:
  // Blocks of copying and searching.
  static constexpr uint64_t kBlock = 1048576;

  CUpdateLogFile() = default;
  ~CUpdateLogFile() { Close(); }
  CUpdateLogFile(const CUpdateLogFile&) = delete;
  CUpdateLogFile& operator=(const CUpdateLogFile&) = delete;

  // Opens (creating when missing, never truncating; others may read, not
  // write); a new or empty file gets FF FE. A file there that is no log of
  // ours (no FF FE at its start, an odd length) is kept aside whole as
  // "<path>.damaged" (".damaged.<n>" when that is taken) and the log starts
  // anew. 1 open, 0 not.
  int Open(const std::u16string& path);
  // Writes the log anew beside the old one ("<path>.new": the mark, the
  // text, the old entries) and renames it over the old one, so that the old
  // log or the new one stands whole whenever the program is stopped: 1
  // written, 0 not (the old log as it was).
  int InsertAtFront(const std::u16string& text);
  // When the file is longer than `limit` bytes, cuts it at the last
  // separator that starts at or before the limit, never before the start of
  // the newest entry; 1 done or nothing to do, 0 failed.
  int TrimToSize(uint64_t limit, const std::u16string& separator);
  LONGLONG SeekAfterBom();
  void Close();
  bool IsOpen() const { return file_ != INVALID_HANDLE_VALUE; }
  const std::u16string& Path() const { return path_; }
  bool Existed() const { return existed_; }

 private:
  uint64_t Size() const;
  bool ReadAt(uint64_t offset, void* into, DWORD bytes);
  bool WriteAt(uint64_t offset, const void* from, DWORD bytes);
  // The log's place opened; false with nothing open.
  bool OpenFile(const std::u16string& path, bool* existed);
  // Whether the open file is a log of ours (or empty).
  bool LooksLikeOurs();
  HANDLE file_ = INVALID_HANDLE_VALUE;
  std::u16string path_;
  bool existed_ = false;
};

}  // namespace qvupd
