/*
 * Finds, ranks and thins out the files of one folder that match a pattern, and works out names and
 * times for downloaded files. The file searches go through EachFile, which hands each file to a
 * callback; the callbacks keep the newest name so far and its time. No listing is cached, so each
 * call reads the folder anew.
 */
#include "FileSearch.h"

#include "qvplat/text.h"

namespace qvsupplies {

namespace {

// FILETIME counts 100 ns steps, 10,000,000 to the second; files written within the same second
// therefore rank as equal.
uint64_t Seconds(const FILETIME& t) {
  return ((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000000u;
}

// 0 stands for a date that does not exist, which NotInTheFuture uses as its test.
uint64_t Ticks(const SYSTEMTIME& t) {
  FILETIME f{};
  if (!SystemTimeToFileTime(&t, &f)) return 0;
  return (static_cast<uint64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
}

// Each matching entry that is no folder, in the order the folder lists them.
template <class F>
bool EachFile(const std::u16string& spec, F&& f) {
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(spec.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) f(data);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  // True means the pattern matched something, even if that was only folders.
  return true;
}

}  // namespace

FileSearch::FileSearch(std::u16string folder, std::u16string pattern)
    : folder_(std::move(folder)), pattern_(std::move(pattern)) {}

std::u16string FileSearch::Path(const std::u16string& name) const {
  return folder_ + (!folder_.empty() && folder_.back() == u'\\' ? u"" : u"\\") + name;
}

bool FileSearch::FolderExists() const {
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(Path(u"*.*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}

bool FileSearch::HasMatchingFile() const {
  bool any = false;
  EachFile(Path(pattern_), [&](const WIN32_FIND_DATAW&) { any = true; });
  return any;
}

std::optional<std::u16string> FileSearch::FindNewestFile() const {
  std::optional<std::u16string> newest;
  uint64_t time = 0;
  EachFile(Path(pattern_), [&](const WIN32_FIND_DATAW& d) {
    if (!newest || Seconds(d.ftLastWriteTime) > time) newest = d.cFileName, time = Seconds(d.ftLastWriteTime);
  });
  return newest;
}

bool FileSearch::KeepNewestFileOnly() const {
  std::optional<std::u16string> newest;
  uint64_t time = 0;
  // One pass with a running winner: for times 10, 30, 20 the second file replaces the first, which
  // is deleted, and then the third is deleted. A failed delete does not change the result.
  return EachFile(Path(pattern_), [&](const WIN32_FIND_DATAW& d) {
    if (!newest) {
      newest = d.cFileName, time = Seconds(d.ftLastWriteTime);
    } else if (Seconds(d.ftLastWriteTime) > time) {
      DeleteFileW(Path(*newest).c_str());
      newest = d.cFileName, time = Seconds(d.ftLastWriteTime);
    } else {
      DeleteFileW(Path(d.cFileName).c_str());
    }
  }) && newest;
}

std::optional<std::u16string> StampedName(const std::u16string& serverName, const SYSTEMTIME& utc) {
  if (serverName.empty() || serverName == u"." || serverName == u"..") return std::nullopt;
  for (char16_t c : serverName)
    if (c < 0x20 || std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) return std::nullopt;
  // The first dot counts: a.b.xml becomes a_, fourteen digits, then .b.xml.
  size_t dot = serverName.find(u'.');
  if (dot == std::u16string::npos) return serverName;
  std::u16string stamp = qvplat::Format(u"_%04u%02u%02u%02u%02u%02u", utc.wYear, utc.wMonth, utc.wDay, utc.wHour,
                                        utc.wMinute, utc.wSecond);
  return serverName.substr(0, dot) + stamp + serverName.substr(dot);
}

SYSTEMTIME NotInTheFuture(SYSTEMTIME serverUtc, const SYSTEMTIME& nowUtc) {
  // An invalid server time gives 0 ticks, is not later than now and comes back unchanged.
  if (Ticks(serverUtc) > Ticks(nowUtc)) {
    --serverUtc.wYear;
    // 29 February of a year before one that is no leap year.
    if (serverUtc.wMonth == 2 && serverUtc.wDay == 29 && !Ticks(serverUtc)) serverUtc.wDay = 28;
  }
  return serverUtc;
}

}  // namespace qvsupplies
