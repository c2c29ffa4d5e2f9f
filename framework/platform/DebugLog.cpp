#include "DebugLog.h"

#include <cstddef>
#include <cstring>
#include <iomanip>
#include <string_view>

#include "KzText.h"
#include "ProcessState.h"
#include "qvplat/text.h"

namespace Kzpf {
namespace {

constexpr size_t kPathChars = 260;
constexpr int kNameWidth = 25;
// The value of a field that a shorter (older) devmode does not have.
constexpr char kNotInDevmode[] = "(not in devmode)";

// A log file name must stay inside its folder: one plain name, no separator,
// no drive, no wildcard or device characters, not "." or "..", and no
// trailing dot or blank (Windows drops those and would open another name).
bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name.size() > 200 || name == "." || name == "..") return false;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || std::strchr("\\/:*?\"<>|", c) != nullptr) return false;
  }
  if (name.back() == '.' || name.back() == ' ') return false;
  // Device names open the device, not a file in the folder, whatever the
  // extension ("NUL.txt", "com1.log").
  const std::string base = qvplat::ToUpper(name.substr(0, name.find('.')));
  static constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view device : kDevices) {
    if (base == device) return false;
  }
  if (base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) && base[3] >= '1' && base[3] <= '9')
    return false;
  return true;
}

// The wide text of a fixed devmode field, up to its first NUL.
std::string FieldText(const WCHAR* field, size_t capacity) {
  size_t length = 0;
  while (length < capacity && field[length] != 0) ++length;
  return CLog::Printable(WideToUtf8(std::u16string(field, length)));
}

// The root of the drive of the Windows directory ("C:\"); empty when the
// Windows directory is not on a drive.
std::u16string WindowsDriveRoot() {
  WCHAR buffer[kPathChars + 1] = {};
  const UINT length = GetWindowsDirectoryW(buffer, kPathChars);
  if (length == 0 || length >= kPathChars) return {};
  std::u16string dir(buffer, length);
  const size_t slash = dir.find(u'\\');
  if (slash != 2 || dir[1] != u':') return {};
  const char16_t drive = dir[0];
  if (!((drive >= u'A' && drive <= u'Z') || (drive >= u'a' && drive <= u'z'))) return {};
  return dir.substr(0, slash + 1);
}

bool IsDirectory(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Makes `folder` and any missing parents below the drive root.
bool EnsureFolder(const std::u16string& root, const std::u16string& folder) {
  if (IsDirectory(folder)) return true;
  size_t next = root.size();
  while (next <= folder.size()) {
    size_t end = folder.find(u'\\', next);
    if (end == std::u16string::npos) end = folder.size();
    const std::u16string part = folder.substr(0, end);
    if (!IsDirectory(part) && !CreateDirectoryW(part.c_str(), nullptr) && !IsDirectory(part)) return false;
    next = end + 1;
  }
  return IsDirectory(folder);
}

}  // namespace

// ---- CLogSharedStreams ----------------------------------------------------------------

CLogSharedStreams::~CLogSharedStreams() {
  for (auto& [name, file] : files_) {
    if (file.handle != nullptr) CloseHandle(file.handle);
  }
}

// ---- CLog::LineBuffer --------------------------------------------------------------

CLog::LineBuffer::int_type CLog::LineBuffer::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  const char c = traits_type::to_char_type(ch);
  pending_.push_back(c);
  if (c == '\n') {
    owner_->WriteToFile(pending_);
    pending_.clear();
  }
  return ch;
}

std::streamsize CLog::LineBuffer::xsputn(const char* s, std::streamsize n) {
  pending_.append(s, static_cast<size_t>(n));
  const size_t lastLine = pending_.rfind('\n');
  if (lastLine != std::string::npos) {
    owner_->WriteToFile(pending_.substr(0, lastLine + 1));
    pending_.erase(0, lastLine + 1);
  }
  return n;
}

// Only whole lines leave the object; an unfinished line waits for its end.
int CLog::LineBuffer::sync() { return 0; }

void CLog::LineBuffer::FlushRest() {
  if (pending_.empty()) return;
  pending_.push_back('\n');
  owner_->WriteToFile(pending_);
  pending_.clear();
}

// ---- CLog ------------------------------------------------------------------------

namespace {

// The switch, read once per process; the caller holds the lock.
void ReadSwitch(DWORD* mask, bool* maskRead) {
  if (*maskRead) return;
  const std::u16string path = GetCustomizationFilePath();
  if (!path.empty()) {
    const std::u16string fallback = Utf8ToWide(std::to_string(*mask));
    WCHAR buffer[kPathChars + 1] = {};
    const DWORD length = GetPrivateProfileStringW(u"Log", u"Log", fallback.c_str(), buffer, kPathChars, path.c_str());
    if (length > 0) *mask = StringToNumber(WideToUtf8(std::u16string(buffer, length)).c_str());
  }
  *maskRead = true;
}

void WriteDumpLine(CLog& log, const char* name, const std::string& value) {
  log << std::setw(kNameWidth) << name << "=  " << value << '\n';
  log.flush();
}

}  // namespace

CLog::CLog() : std::ostream(nullptr), lineBuffer_(this) {
  savedBuffer_ = rdbuf();
  setf(std::ios::left, std::ios::adjustfield);
  Open(kDebugLogFileName);
}

CLog::CLog(const char* fileName, int edge) : std::ostream(nullptr), lineBuffer_(this) {
  savedBuffer_ = rdbuf();
  setf(std::ios::left, std::ios::adjustfield);
  setf(std::ios::fixed, std::ios::floatfield);
  precision(6);
  Open(fileName != nullptr ? fileName : "");
  if (edge == kLogEdgeIn) {
    *this << "IN <<";
  } else if (edge == kLogEdgeOut) {
    *this << "OUT>>";
  } else {
    return;
  }
  CLogSharedStreams& shared = LogSharedStreams();
  std::lock_guard<std::recursive_mutex> hold(shared.lock_);
  if (shared.frequency_ == 0) {
    LARGE_INTEGER frequency = {};
    if (QueryPerformanceFrequency(&frequency)) shared.frequency_ = frequency.QuadPart;
  }
  LARGE_INTEGER now = {};
  if (edge == kLogEdgeIn) {
    if (shared.inTime_ == 0 && QueryPerformanceCounter(&now)) shared.inTime_ = now.QuadPart;
  } else if (QueryPerformanceCounter(&now)) {
    shared.outTime_ = now.QuadPart;
  }
}

CLog::~CLog() {
  lineBuffer_.FlushRest();
  rdbuf(savedBuffer_);
  if (fileName_.empty()) return;
  CLogSharedStreams& shared = LogSharedStreams();
  std::lock_guard<std::recursive_mutex> hold(shared.lock_);
  auto it = shared.files_.find(fileName_);
  if (it == shared.files_.end()) return;
  if (--it->second.users > 0) return;
  if (it->second.handle != nullptr) CloseHandle(it->second.handle);
  shared.files_.erase(it);
}

void CLog::Open(const std::string& fileName) {
  CLogSharedStreams& shared = LogSharedStreams();
  std::lock_guard<std::recursive_mutex> hold(shared.lock_);
  ReadSwitch(&shared.mask_, &shared.maskRead_);
  // The stream always points at the line buffer; without a file the lines
  // go nowhere.
  rdbuf(&lineBuffer_);
  clear();
  if (shared.mask_ == 0 || !IsPlainFileName(fileName)) return;
  if (shared.root_.empty()) shared.root_ = WindowsDriveRoot();
  if (shared.root_.empty()) return;
  std::u16string folder = shared.root_ + u"DEBUG_LOG";
  if (fileName != kDebugLogFileName) folder += u"\\WIN2000";
  if (!EnsureFolder(shared.root_, folder)) return;
  shared.lastFolder_ = folder;
  CLogSharedStreams::File& file = shared.files_[fileName];
  if (file.users == 0) {
    const std::u16string path = folder + u"\\" + Utf8ToWide(fileName);
    HANDLE handle = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    file.handle = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
  }
  ++file.users;
  fileName_ = fileName;
}

void CLog::WriteToFile(const std::string& text) {
  if (fileName_.empty()) return;
  std::string bytes;
  bytes.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\n') bytes.push_back('\r');
    bytes.push_back(c);
  }
  CLogSharedStreams& shared = LogSharedStreams();
  std::lock_guard<std::recursive_mutex> hold(shared.lock_);
  auto it = shared.files_.find(fileName_);
  if (it == shared.files_.end() || it->second.handle == nullptr) return;
  DWORD written = 0;
  WriteFile(it->second.handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

DWORD CLog::GetMask() {
  CLogSharedStreams& shared = LogSharedStreams();
  std::lock_guard<std::recursive_mutex> hold(shared.lock_);
  ReadSwitch(&shared.mask_, &shared.maskRead_);
  return shared.mask_;
}

bool CLog::IsTraceEnabled() {
  CLogSharedStreams& shared = LogSharedStreams();
  std::lock_guard<std::recursive_mutex> hold(shared.lock_);
  if (!shared.traceFlagSet_) {
    ReadSwitch(&shared.mask_, &shared.maskRead_);
    shared.traceFlag_ = (shared.mask_ & kLogCallTrace) != 0;
    shared.traceFlagSet_ = true;
  }
  return shared.traceFlag_;
}

float CLog::GetElapsedSeconds() {
  CLogSharedStreams& shared = LogSharedStreams();
  std::lock_guard<std::recursive_mutex> hold(shared.lock_);
  float seconds = 0.0f;
  if (shared.frequency_ != 0) {
    seconds = static_cast<float>(static_cast<double>(shared.outTime_ - shared.inTime_) /
                                 static_cast<double>(shared.frequency_));
  }
  shared.inTime_ = 0;
  shared.outTime_ = 0;
  return seconds;
}

void CLog::ResetSwitch() {
  CLogSharedStreams& shared = LogSharedStreams();
  std::lock_guard<std::recursive_mutex> hold(shared.lock_);
  shared.mask_ = 0;
  shared.maskRead_ = false;
  shared.traceFlagSet_ = false;
  shared.traceFlag_ = false;
  shared.root_.clear();
  shared.lastFolder_.clear();
  shared.frequency_ = 0;
  shared.inTime_ = 0;
  shared.outTime_ = 0;
}

void CLog::DumpLine(const char* name, const std::string& value) { WriteDumpLine(*this, name, value); }

std::string CLog::Printable(std::string text) {
  for (char& c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return text;
}

void CLog::DumpPublicDevmode(const DEVMODEW* devmode) {
  if (devmode == nullptr) {
    *this << "lpDevmode = NULL" << '\n';
    flush();
    return;
  }
  *this << "<PublicDevmode>" << '\n';
  flush();
  // A devmode holds dmSize bytes of public fields; a shorter (older) one
  // lacks the fields past its end, and those are not read.
  const size_t available = devmode->dmSize < sizeof(DEVMODEW) ? devmode->dmSize : sizeof(DEVMODEW);
  auto present = [&](size_t offset, size_t size) { return offset + size <= available; };
  auto number = [&](const char* name, size_t offset, size_t size, auto read) {
    DumpLine(name, present(offset, size) ? std::to_string(read()) : std::string(kNotInDevmode));
  };
#define QV_DUMP_FIELD(field) \
  number(#field, offsetof(DEVMODEW, field), sizeof(DEVMODEW::field), [&] { return devmode->field; })
  DumpLine("dmDeviceName", FieldText(devmode->dmDeviceName, CCHDEVICENAME));
  QV_DUMP_FIELD(dmSpecVersion);
  QV_DUMP_FIELD(dmDriverVersion);
  QV_DUMP_FIELD(dmSize);
  QV_DUMP_FIELD(dmDriverExtra);
  QV_DUMP_FIELD(dmFields);
  QV_DUMP_FIELD(dmOrientation);
  QV_DUMP_FIELD(dmPaperSize);
  QV_DUMP_FIELD(dmPaperLength);
  QV_DUMP_FIELD(dmPaperWidth);
  QV_DUMP_FIELD(dmScale);
  QV_DUMP_FIELD(dmCopies);
  QV_DUMP_FIELD(dmDefaultSource);
  QV_DUMP_FIELD(dmPrintQuality);
  QV_DUMP_FIELD(dmColor);
  QV_DUMP_FIELD(dmDuplex);
  QV_DUMP_FIELD(dmYResolution);
  QV_DUMP_FIELD(dmTTOption);
  QV_DUMP_FIELD(dmCollate);
  DumpLine("dmFormName", present(offsetof(DEVMODEW, dmFormName), sizeof(DEVMODEW::dmFormName))
                             ? FieldText(devmode->dmFormName, CCHFORMNAME)
                             : std::string(kNotInDevmode));
  QV_DUMP_FIELD(dmLogPixels);
  QV_DUMP_FIELD(dmBitsPerPel);
  QV_DUMP_FIELD(dmPelsWidth);
  QV_DUMP_FIELD(dmPelsHeight);
  QV_DUMP_FIELD(dmDisplayFlags);
  QV_DUMP_FIELD(dmDisplayFrequency);
  QV_DUMP_FIELD(dmICMMethod);
  QV_DUMP_FIELD(dmICMIntent);
  QV_DUMP_FIELD(dmMediaType);
  QV_DUMP_FIELD(dmDitherType);
  QV_DUMP_FIELD(dmReserved1);
  QV_DUMP_FIELD(dmReserved2);
  QV_DUMP_FIELD(dmPanningWidth);
  QV_DUMP_FIELD(dmPanningHeight);
#undef QV_DUMP_FIELD
}

void CLog::DumpDmFields(const DEVMODEW* devmode) {
  static constexpr struct {
    DWORD bit;
    const char* name;
  } kRows[] = {
      {0x1, "dmOrientation"},        {0x2, "dmPaperSize"},          {0x4, "dmPaperLength"},
      {0x8, "dmPaperWidth"},         {0x10, "dmScale"},             {0x20, "dmPosition"},
      {0x40, "dmNup"},               {0x80, "dmDisplayOrientation"}, {0x100, "dmCopies"},
      {0x200, "dmDefaultSource"},    {0x400, "dmPrintQuality"},     {0x800, "dmColor"},
      {0x1000, "dmDuplex"},          {0x2000, "dmYResolution"},     {0x4000, "dmTTOption"},
      {0x8000, "dmCollate"},         {0x10000, "dmFormName"},       {0x20000, "dmLogPixels"},
      {0x40000, "dmBitsPerPel"},     {0x80000, "dmPelsWidth"},      {0x100000, "dmPelsheight"},
      {0x200000, "dmDisplayFlags"},  {0x400000, "dmDisplayFrequen"}, {0x800000, "dmICMMetHod"},
      {0x1000000, "dmICMintent"},    {0x2000000, "dmMediaType"},    {0x4000000, "dmDitherType"},
      {0x10000000, "dmPanningHeight"}, {0x20000000, "dmDisplayFixedOutPut"},
  };
  static_assert(sizeof(kRows) / sizeof(kRows[0]) == 29);
  if (devmode == nullptr) {
    *this << "lpDevmode = NULL" << '\n';
    flush();
    return;
  }
  *this << "<dmFields>" << '\n';
  flush();
  for (const auto& row : kRows) DumpLine(row.name, (devmode->dmFields & row.bit) != 0 ? "ON" : "OFF");
}

}  // namespace Kzpf
