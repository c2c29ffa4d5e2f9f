#include "DriverInfo.h"

#include "qvplat/text.h"

namespace Kzpf {
namespace {

// The spooler's size protocol: ask for the size, then read into a buffer of
// that size; a record that grew in between is asked for again.
template <typename Fetch>
std::unique_ptr<BYTE[]> FetchRecord(Fetch fetch) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD needed = 0;
    if (fetch(nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) return nullptr;
    auto buffer = std::make_unique<BYTE[]>(needed);
    DWORD size = needed;
    if (fetch(buffer.get(), size, &needed)) return buffer;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return nullptr;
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
