/*
 * Carries text streamed into short-lived log objects to files that those objects share, one whole
 * line at a time. Construction reads the switch and takes a use of the file under the process-wide
 * lock. Text then gathers in the object's own buffer without the lock until a line feed sends it
 * on through WriteToFile. Destruction sends the unfinished rest and gives up the use, and the last
 * user closes the file. The clock spans objects too: an IN edge and a later OUT edge leave their
 * times in the shared state for GetElapsedSeconds. The devmode dumps are formatted lines on the
 * same stream.
 */
#include "DebugLog.h"

#include <cstddef>
#include <cstring>
#include <iomanip>
#include <string_view>
#include <utility>

#include "KzText.h"
#include "ProcessState.h"
#include "qvdiag/log.h"
#include "qvplat/text.h"

namespace Kzpf {
namespace {

constexpr size_t kPathChars = 260;
constexpr int kNameWidth = 25;
// The value of a field that a shorter (older) devmode does not have.
constexpr char kNotInDevmode[] = "(not in devmode)";

// The wide text of a fixed devmode field, up to its first NUL.
std::string FieldText(const WCHAR* field, size_t capacity) {
  // A name that fills the whole field has no terminating NUL, so the capacity has to bound the
  // search.
  size_t length = 0;
  while (length < capacity && field[length] != 0) ++length;
  return CLog::Printable(WideToUtf8(std::u16string(field, length)));
}

}  // namespace

// ---- CLogSharedStreams ----------------------------------------------------------------

// Out of line: the log files' type is the log core's, known here only.
CLogSharedStreams::CLogSharedStreams() = default;
CLogSharedStreams::~CLogSharedStreams() = default;

// ---- CLog::LineBuffer --------------------------------------------------------------

CLog::LineBuffer::int_type CLog::LineBuffer::overflow(int_type ch) {
  // An end-of-file argument carries no character to store; not_eof turns it into a value that the
  // stream does not take for a failure.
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
  // Only the text up to the last line feed goes out. With "ab" pending, writing "c\nde" sends
  // "abc\n" and keeps "de" for later.
  const size_t lastLine = pending_.rfind('\n');
  if (lastLine != std::string::npos) {
    owner_->WriteToFile(pending_.substr(0, lastLine + 1));
    pending_.erase(0, lastLine + 1);
  }
  return n;
}

// Only whole lines leave the object; an unfinished line waits for its end.
int CLog::LineBuffer::sync() { return 0; }

// The destructor's last step for the text: a line feed is added so that the next writer to the
// file starts on a line of its own.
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
    // The current mask is passed as the default, so a missing key leaves the mask as it was. The
    // switch counts as read even when no path is known yet, and a path recorded later has no
    // effect until ResetSwitch.
    const std::u16string fallback = Utf8ToWide(std::to_string(*mask));
    WCHAR buffer[kPathChars + 1] = {};
    const DWORD length = GetPrivateProfileStringW(u"Log", u"Log", fallback.c_str(), buffer, kPathChars, path.c_str());
    if (length > 0) *mask = StringToNumber(WideToUtf8(std::u16string(buffer, length)).c_str());
  }
  *maskRead = true;
}

// The width applies to the next insertion only, so just the name is padded; a name longer than the
// column is not cut. The value is written as it stands, so free text has to pass through Printable
// first, as FieldText does.
void WriteDumpLine(CLog& log, const char* name, const std::string& value) {
  log << std::setw(kNameWidth) << name << "=  " << value << '\n';
  log.flush();
}

}  // namespace

// The base stream starts without a buffer because lineBuffer_, a member, is constructed only after
// the base; Open puts it in place.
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
  // The edge text ends without a line feed, so what the caller streams next continues the same
  // line.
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
    // Zero means that no IN time is recorded. A nested IN edge finds the outer one's time and
    // leaves it alone, until GetElapsedSeconds sets it back to zero.
    if (shared.inTime_ == 0 && QueryPerformanceCounter(&now)) shared.inTime_ = now.QuadPart;
  } else if (QueryPerformanceCounter(&now)) {
    shared.outTime_ = now.QuadPart;
  }
}

CLog::~CLog() {
  // This must come before the use is given up, because WriteToFile finds the file through its
  // entry in the shared map.
  lineBuffer_.FlushRest();
  rdbuf(savedBuffer_);
  if (fileName_.empty()) return;
  CLogSharedStreams& shared = LogSharedStreams();
  std::lock_guard<std::recursive_mutex> hold(shared.lock_);
  auto it = shared.files_.find(fileName_);
  if (it == shared.files_.end()) return;
  if (--it->second.users > 0) return;
  shared.files_.erase(it);
}

void CLog::Open(const std::string& fileName) {
  CLogSharedStreams& shared = LogSharedStreams();
  std::lock_guard<std::recursive_mutex> hold(shared.lock_);
  ReadSwitch(&shared.mask_, &shared.maskRead_);
  // The stream always points at the line buffer; without a file the lines
  // go nowhere.
  rdbuf(&lineBuffer_);
  // A stream built on a null buffer starts in a failed state, in which insertions would be
  // dropped.
  clear();
  if (shared.mask_ == 0 || !qvdiag::IsPlainLogFileName(fileName)) return;
  // The lookup creates a missing entry with no users, and that count of zero is what tells the
  // code below to open the file.
  CLogSharedStreams::File& file = shared.files_[fileName];
  if (file.users == 0) {
    const std::u16string folder = qvdiag::MakeDebugLogFolder(
        fileName == kDebugLogFileName ? qvdiag::DebugLogFolder::kRoot : qvdiag::DebugLogFolder::kWin2000);
    if (folder.empty()) {
      // The entry just created is removed again and fileName_ stays empty, so this object's writes
      // and its destructor pass the map by.
      shared.files_.erase(fileName);
      return;
    }
    file.file = std::make_unique<qvdiag::LogFile>();
    file.file->Open(folder + u"\\" + Utf8ToWide(fileName), qvdiag::LogSharing::kReadWrite);
  }
  ++file.users;
  // Set last: a name here means that this object holds one use of the file, which the destructor
  // has to give back.
  fileName_ = fileName;
}

void CLog::WriteToFile(const std::string& text) {
  if (fileName_.empty()) return;
  CLogSharedStreams& shared = LogSharedStreams();
  std::lock_guard<std::recursive_mutex> hold(shared.lock_);
  auto it = shared.files_.find(fileName_);
  if (it == shared.files_.end()) return;
  if (it->second.file != nullptr) it->second.file->Write(text, qvdiag::LineEnds::kCrLf);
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
  // The flag is latched apart from the mask, so the answer stays the same for the whole process
  // until ResetSwitch.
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
    // With a frequency of 10,000,000, an IN time of 5,000,000 and an OUT time of 20,000,000 the
    // result is 1.5 seconds. The difference is taken in whole ticks first, so that large counter
    // values lose no precision.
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
  // The mask has to be cleared along with its flag, since ReadSwitch uses the old mask as the
  // default for a missing key.
  shared.mask_ = 0;
  shared.maskRead_ = false;
  shared.traceFlagSet_ = false;
  shared.traceFlag_ = false;
  shared.frequency_ = 0;
  shared.inTime_ = 0;
  shared.outTime_ = 0;
}

void CLog::DumpLine(const char* name, const std::string& value) { WriteDumpLine(*this, name, value); }

std::string CLog::Printable(std::string text) { return qvdiag::PrintableText(std::move(text)); }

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
  // A field counts as present only if it fits completely. With a dmSize of 188, dmDisplayFrequency
  // (offset 184, 4 bytes) ends exactly at 188 and is shown, while dmICMMethod, which starts there,
  // is not.
  auto present = [&](size_t offset, size_t size) { return offset + size <= available; };
  // The value comes as a callable, not as a number, so the field is read only after the size check
  // has passed.
  auto number = [&](const char* name, size_t offset, size_t size, auto read) {
    DumpLine(name, present(offset, size) ? std::to_string(read()) : std::string(kNotInDevmode));
  };
// Name, offset, size and read all come from the one macro argument, so a line cannot show one
// field's name with another's value.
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
  if (devmode == nullptr) {
    *this << "lpDevmode = NULL" << '\n';
    flush();
    return;
  }
  *this << "<dmFields>" << '\n';
  flush();
  // Each row of the table gets a line, set or not. With dmFields 0x3 the rows whose bit is 0x1 or
  // 0x2 read ON and the others OFF.
  for (const auto& row : qvdiag::DmFieldNames()) DumpLine(row.name, (devmode->dmFields & row.bit) != 0 ? "ON" : "OFF");
}

}  // namespace Kzpf
