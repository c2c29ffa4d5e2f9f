#include "DriverInfo.h"

#include "qvplat/text.h"

namespace Kzpf {
namespace {

// Most records (a driver's with its dependent files, a printer's, a job's)
// fit this; each question of the spooler reads its store, so one that fits
// is asked once.
constexpr DWORD kFirstRecordBytes = 4096;

// The spooler's size protocol: read into a buffer of a first guess, and
// when the record does not fit, into one of the size the spooler names; a
// record that grew in between is asked for again.
template <typename Fetch>
std::unique_ptr<BYTE[]> FetchRecord(Fetch fetch) {
  DWORD size = kFirstRecordBytes;
  for (int attempt = 0; attempt < 5; ++attempt) {
    auto buffer = std::make_unique<BYTE[]>(size);
    DWORD needed = 0;
    if (fetch(buffer.get(), size, &needed)) return buffer;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= size) return nullptr;
    size = needed;
  }
  return nullptr;
}

}  // namespace

void LoadDriverInfo(CDriverInfo* info, HANDLE printer, DWORD level) {
  if (info == nullptr) return;
  info->ReleaseDriverInfo();
  info->buffer_ = FetchRecord([&](BYTE* buffer, DWORD size, DWORD* needed) {
    return GetPrinterDriverW(printer, nullptr, level, buffer, size, needed) != FALSE;
  });
}

bool PrinterInfoBuffer::Load() {
  buffer_.reset();
  buffer_ = FetchRecord([&](BYTE* buffer, DWORD size, DWORD* needed) {
    return GetPrinterW(printer_, level_, buffer, size, needed) != FALSE;
  });
  return buffer_ != nullptr;
}

const PRINTER_INFO_5W* PrinterInfoBuffer::Info5() const {
  return level_ == 5 ? reinterpret_cast<const PRINTER_INFO_5W*>(buffer_.get()) : nullptr;
}

const PRINTER_INFO_4W* PrinterInfoBuffer::Info4() const {
  return level_ == 4 ? reinterpret_cast<const PRINTER_INFO_4W*>(buffer_.get()) : nullptr;
}

bool JobInfoHolder::Query() {
  buffer_.reset();
  buffer_ = FetchRecord([&](BYTE* buffer, DWORD size, DWORD* needed) {
    return GetJobW(printer_, jobId_, level_, buffer, size, needed) != FALSE;
  });
  return buffer_ != nullptr;
}

const JOB_INFO_1W* JobInfoHolder::Info1() const {
  return level_ == 1 ? reinterpret_cast<const JOB_INFO_1W*>(buffer_.get()) : nullptr;
}

std::u16string GetDriverName(HANDLE printer) {
  CDriverInfo1 info(printer);
  const DRIVER_INFO_1W* record = info.GetInfo();
  if (record == nullptr || record->pName == nullptr) return {};
  return record->pName;
}

std::u16string FindDependentFile(HANDLE printer, const std::u16string& extension) {
  CDriverInfo3 info(printer);
  const DRIVER_INFO_3W* record = info.GetInfo();
  if (record == nullptr || record->pDependentFiles == nullptr) return {};
  for (const WCHAR* entry = record->pDependentFiles; *entry != u'\0';) {
    std::u16string name(entry);
    if (HasFileExtension(name, extension)) return name;
    entry += name.size() + 1;
  }
  return {};
}

bool HasFileExtension(const std::u16string& fileName, const std::u16string& extension) {
  size_t point = fileName.rfind(u'.');
  if (point == std::u16string::npos) return false;
  return qvplat::EqualNoCase(std::u16string_view(fileName).substr(point), extension);
}

}  // namespace Kzpf
