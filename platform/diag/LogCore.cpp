/*
 * Vets log file names, makes the debug folders and writes log bytes through append-only handles.
 * The name check, the folder maker and the text cleaner stand alone and keep no state; a caller
 * uses them before it opens a log or formats a line. LogFile keeps one handle and a running size
 * under its own lock: Open replaces whatever was held, Write adds to it, Close resets both.
 * AppendExclusive bypasses that state and opens, writes and closes a handle of its own on each
 * call.
 */
#include "qvdiag/log.h"

#include <cstring>
#include <utility>

#include "qvplat/text.h"

namespace qvdiag {
namespace {

constexpr size_t kPathChars = 260;

// Both character widths share this check. It builds an ASCII copy with '_' for anything beyond
// ASCII, so the later dot and device tests work on one plain string.
template <class Char>
bool IsPlainName(std::basic_string_view<Char> name) {
  // Refusing an empty name here is also what lets narrow.back() be called below. The limit counts
  // units of Char: bytes for a narrow name, UTF-16 units for a wide one.
  if (name.empty() || name.size() > 200) return false;
  std::string narrow;
  for (Char c : name) {
    const auto u = static_cast<uint32_t>(c);
    if (u < 0x20 || u == 0x7F) return false;
    // The range test comes before the narrowing cast, or U+013A would be cut to 0x3A and refused
    // as ':'. A zero never gets here, which matters because strchr would match it with the
    // terminator.
    if (u < 0x80 && std::strchr("\\/:*?\"<>|", static_cast<char>(u)) != nullptr) return false;
    narrow.push_back(u < 0x80 ? static_cast<char>(u) : '_');
  }
  if (narrow == "." || narrow == "..") return false;
  if (narrow.back() == '.' || narrow.back() == ' ') return false;
  // Only the part before the first dot counts: "com1.log" gives "COM1" and is refused,
  // "console.log" gives "CONSOLE" and passes, ".log" gives an empty base that matches no device.
  const std::string base = qvplat::ToUpper(std::string_view(narrow).substr(0, narrow.find('.')));
  static constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view device : kDevices) {
    if (base == device) return false;
  }
  // Exactly four characters ending in 1 to 9, so "lpt9" is refused while "COM10.txt" passes.
  if (base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) && base[3] >= '1' && base[3] <= '9')
    return false;
  return true;
}

bool IsDirectory(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // The failure value has all bits set, the directory bit among them, so without the first test a
  // missing path would look like a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// "C:\" of the Windows directory; empty when it is not on a drive.
std::u16string WindowsDriveRoot() {
  WCHAR buffer[kPathChars + 1] = {};
  const UINT length = GetWindowsDirectoryW(buffer, kPathChars);
  // On success the length excludes the terminator; when the buffer is too small it is the size
  // needed instead, so a length at or above the limit means the buffer holds no usable path.
  if (length == 0 || length >= kPathChars) return {};
  const std::u16string dir(buffer, length);
  // A first backslash at index 2 proves there are at least three characters, which makes the
  // indexing and the substr below valid. "C:\Windows" yields "C:\"; a network path has its first
  // backslash at 0 and yields nothing.
  if (dir.find(u'\\') != 2 || dir[1] != u':') return {};
  const char16_t drive = dir[0];
  if (!((drive >= u'A' && drive <= u'Z') || (drive >= u'a' && drive <= u'z'))) return {};
  return dir.substr(0, 3);
}

}  // namespace

bool IsPlainLogFileName(std::string_view name) { return IsPlainName(name); }
bool IsPlainLogFileName(std::u16string_view name) { return IsPlainName(name); }

std::string PrintableText(std::string text) {
  for (char& c : text) {
    // Read as unsigned so that bytes from 0x80 up, such as those of UTF-8 text, are not taken for
    // control characters.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return text;
}

std::u16string MakeDebugLogFolder(DebugLogFolder which) {
  const std::u16string root = WindowsDriveRoot();
  if (root.empty()) return {};
  std::u16string folder = root + u"DEBUG_LOG";
  // The second look covers another process making the folder between the first look and the create
  // call. A plain file of that name still fails.
  if (!IsDirectory(folder) && !CreateDirectoryW(folder.c_str(), nullptr) && !IsDirectory(folder)) return {};
  if (which == DebugLogFolder::kWin2000) {
    folder += u"\\WIN2000";
    if (!IsDirectory(folder) && !CreateDirectoryW(folder.c_str(), nullptr) && !IsDirectory(folder)) return {};
  }
  return folder.size() < MAX_PATH ? folder : std::u16string();
}

// ---- LogFile ---------------------------------------------------------------------

LogFile::~LogFile() { Close(); }

// The source is left with a null handle, so its destructor closes nothing. Neither lock is taken,
// so a move must not overlap other use of either object.
LogFile::LogFile(LogFile&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), size_(std::exchange(other.size_, 0)) {}

LogFile& LogFile::operator=(LogFile&& other) noexcept {
  // Without this test, assigning an object to itself would close its own file.
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

bool LogFile::Open(const std::u16string& path, LogSharing sharing, bool truncate) {
  std::lock_guard hold(lock_);
  // The old file is let go before the new one is tried, so a failed Open leaves the object closed
  // and never on its former file.
  if (handle_ != nullptr) CloseHandle(handle_);
  handle_ = nullptr;
  size_ = 0;
  const DWORD share = sharing == LogSharing::kReadWrite ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
  // Appending writes land at the end even when another writer of the file
  // wrote since this one opened it.
  HANDLE handle = CreateFileW(path.c_str(), FILE_APPEND_DATA, share, nullptr, truncate ? CREATE_ALWAYS : OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileW fails with INVALID_HANDLE_VALUE, while this class marks closed with null, so the
  // value is stored only after this test.
  if (handle == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(handle, &size)) size_ = static_cast<uint64_t>(size.QuadPart);
  handle_ = handle;
  return true;
}

void LogFile::Close() {
  std::lock_guard hold(lock_);
  if (handle_ != nullptr) CloseHandle(handle_);
  handle_ = nullptr;
  size_ = 0;
}

bool LogFile::Write(std::string_view bytes, LineEnds ends, bool flush) {
  // Declared outside the branch because bytes may point into it until the write is done. The
  // translation runs before the lock is taken, which keeps the lock short.
  std::string translated;
  if (ends == LineEnds::kCrLf) {
    translated.reserve(bytes.size() + 8);
    for (char c : bytes) {
      // Each line feed gets a '\r' whatever stands before it, so text that already holds "\r\n"
      // belongs with kAsGiven.
      if (c == '\n') translated.push_back('\r');
      translated.push_back(c);
    }
    bytes = translated;
  }
  std::lock_guard hold(lock_);
  if (handle_ == nullptr) return false;
  DWORD written = 0;
  const bool ok = WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != FALSE;
  // Counts the bytes that really went out, added '\r' included, even after a short write; what
  // other holders append is not seen here.
  size_ += written;
  if (flush) FlushFileBuffers(handle_);
  return ok && written == bytes.size();
}

bool LogFile::AppendExclusive(const std::u16string& path, std::string_view bytes, int attempts) {
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    file = CreateFileW(path.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Only a sharing violation is worth waiting for; any other error, such as a missing folder,
    // ends the loop at once. With zero attempts the file stays invalid and the result is false.
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) break;
    Sleep(2);
  }
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != FALSE;
  CloseHandle(file);
  return ok && written == bytes.size();
}

std::span<const DmFieldName> DmFieldNames() {
  // Static storage keeps the returned span valid for the whole run. The bits are not contiguous,
  // 0x8000000 has no row, so readers must walk the rows and not compute an index from a bit.
  static constexpr DmFieldName kRows[] = {
      {0x1, "dmOrientation"},          {0x2, "dmPaperSize"},         {0x4, "dmPaperLength"},
      {0x8, "dmPaperWidth"},           {0x10, "dmScale"},            {0x20, "dmPosition"},
      {0x40, "dmNup"},                 {0x80, "dmDisplayOrientation"}, {0x100, "dmCopies"},
      {0x200, "dmDefaultSource"},      {0x400, "dmPrintQuality"},    {0x800, "dmColor"},
      {0x1000, "dmDuplex"},            {0x2000, "dmYResolution"},    {0x4000, "dmTTOption"},
      {0x8000, "dmCollate"},           {0x10000, "dmFormName"},      {0x20000, "dmLogPixels"},
      {0x40000, "dmBitsPerPel"},       {0x80000, "dmPelsWidth"},     {0x100000, "dmPelsheight"},
      {0x200000, "dmDisplayFlags"},    {0x400000, "dmDisplayFrequen"}, {0x800000, "dmICMMetHod"},
      {0x1000000, "dmICMintent"},      {0x2000000, "dmMediaType"},   {0x4000000, "dmDitherType"},
      {0x10000000, "dmPanningHeight"}, {0x20000000, "dmDisplayFixedOutPut"},
  };
  static_assert(std::size(kRows) == 29);
  return kRows;
}

}  // namespace qvdiag
