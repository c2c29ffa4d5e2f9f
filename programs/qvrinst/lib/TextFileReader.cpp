#include "TextFileReader.h"

#include <vector>

namespace qvrinst {
namespace {

constexpr DWORD kChunk = 128;

}  // namespace

CTextFileReader::~CTextFileReader() { Close(); }

int CTextFileReader::Open(const std::string& path, DWORD* error) {
  if (file_ != INVALID_HANDLE_VALUE) return 0;
  encoding_ = kEightBit;
  order_ = kNoOrder;
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (error) *error = GetLastError();
    return 0;
  }
  unsigned char head[3] = {};
  DWORD got = 0;
  if (ReadFile(h, head, sizeof head, &got, nullptr) && got >= 2) {
    if (head[0] == 0xFF && head[1] == 0xFE) encoding_ = kUtf16, order_ = kLittleEndian;
    if (head[0] == 0xFE && head[1] == 0xFF) encoding_ = kUtf16, order_ = kBigEndian;
  }
  file_ = h;
  Rewind();
  if (error) *error = NO_ERROR;
  return 1;
}

void CTextFileReader::Rewind() {
  if (file_ == INVALID_HANDLE_VALUE) return;
  SetFilePointer(file_, encoding_ == kUtf16 ? 2 : 0, nullptr, FILE_BEGIN);
  buffer_.clear();
  at_ = 0;
}

void CTextFileReader::Close() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
  buffer_.clear();
  at_ = 0;
}

bool CTextFileReader::Fill() {
  if (file_ == INVALID_HANDLE_VALUE) return false;
  if (at_ > 0) {
    buffer_.erase(0, at_);
    at_ = 0;
  }
  char chunk[kChunk];
  DWORD got = 0;
  if (!ReadFile(file_, chunk, kChunk, &got, nullptr) || got == 0) return false;
  buffer_.append(chunk, got);
  return true;
}

int CTextFileReader::ReadLine(std::string* line) {
  line->clear();
  if (file_ == INVALID_HANDLE_VALUE) return 0;
  return encoding_ == kUtf16 ? ReadUtf16Line(line) : ReadEightBitLine(line);
}

int CTextFileReader::ReadEightBitLine(std::string* line) {
  // Text mode: the line without its line feed, a carriage return before
  // the line feed folded away.
  size_t scanned = 0;
  for (;;) {
    const size_t lf = buffer_.find('\n', at_ + scanned);
    if (lf != std::string::npos) {
      *line = buffer_.substr(at_, lf - at_);
      at_ = lf + 1;
      break;
    }
    scanned = buffer_.size() - at_;
    if (!Fill()) {
      if (buffer_.size() == at_) return 0;
      *line = buffer_.substr(at_);
      at_ = buffer_.size();
      break;
    }
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return 1;
}

int CTextFileReader::ReadUtf16Line(std::string* line) {
  const char lfFirst = order_ == kLittleEndian ? '\x0A' : '\x00';
  const char lfSecond = order_ == kLittleEndian ? '\x00' : '\x0A';
  size_t end = std::string::npos, scanned = 0;
  for (;;) {
    for (size_t i = at_ + scanned; i + 1 < buffer_.size(); i += 2)
      if (buffer_[i] == lfFirst && buffer_[i + 1] == lfSecond) {
        end = i + 2;
        break;
      }
    if (end != std::string::npos) break;
    scanned = (buffer_.size() - at_) & ~static_cast<size_t>(1);
    if (!Fill()) {
      end = buffer_.size();
      break;
    }
  }
  if (end == at_) return 0;
  std::u16string units;
  for (size_t i = at_; i + 1 < end; i += 2) {
    const auto a = static_cast<unsigned char>(buffer_[i]), b = static_cast<unsigned char>(buffer_[i + 1]);
    units += static_cast<char16_t>(order_ == kLittleEndian ? (a | b << 8) : (b | a << 8));
  }
  at_ = end;
  if (!units.empty()) {
    const int need = WideCharToMultiByte(CP_OEMCP, 0, reinterpret_cast<LPCWSTR>(units.c_str()),
                                         static_cast<int>(units.size()), nullptr, 0, nullptr, nullptr);
    if (need <= 0) return 0;
    std::vector<char> narrow(static_cast<size_t>(need));
    if (WideCharToMultiByte(CP_OEMCP, 0, reinterpret_cast<LPCWSTR>(units.c_str()), static_cast<int>(units.size()),
                            narrow.data(), need, nullptr, nullptr) != need)
      return 0;
    line->assign(narrow.data(), narrow.size());
  }
  if (!line->empty() && line->back() == '\n') line->pop_back();
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return 1;
}

}  // namespace qvrinst
