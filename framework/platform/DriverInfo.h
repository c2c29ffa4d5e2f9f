// The spooler's records of a printer: its driver (DRIVER_INFO levels 1 and 3),
// the printer itself (PRINTER_INFO levels 4 and 5) and one of its jobs
// (JOB_INFO level 1), each fetched with the spooler's size protocol into a
// buffer the object owns; and the lookups the framework makes on them.
#pragma once

#include <memory>
#include <string>

#include <windows.h>

#include "win/winspool.h"

namespace Kzpf {

// The DRIVER_INFO record of a printer's driver; the buffer is null when the
// spooler did not supply it.
class CDriverInfo {
 public:
  CDriverInfo() = default;
  CDriverInfo(const CDriverInfo&) = delete;
  CDriverInfo& operator=(const CDriverInfo&) = delete;
  virtual ~CDriverInfo() { ReleaseDriverInfo(); }

  void ReleaseDriverInfo() { buffer_.reset(); }
  const BYTE* Buffer() const { return buffer_.get(); }

 private:
  friend void LoadDriverInfo(CDriverInfo* info, HANDLE printer, DWORD level);
  std::unique_ptr<BYTE[]> buffer_;
};

// Fetches the record at `level` for the handle's driver and the current
// environment into `info` (any buffer it held is freed first); a failed read
// leaves the buffer null.
void LoadDriverInfo(CDriverInfo* info, HANDLE printer, DWORD level);

class CDriverInfo1 : public CDriverInfo {
 public:
  explicit CDriverInfo1(HANDLE printer) { LoadDriverInfo(this, printer, 1); }
  virtual const DRIVER_INFO_1W* GetInfo() const { return reinterpret_cast<const DRIVER_INFO_1W*>(Buffer()); }
};

class CDriverInfo3 : public CDriverInfo {
 public:
  explicit CDriverInfo3(HANDLE printer) { LoadDriverInfo(this, printer, 3); }
  virtual const DRIVER_INFO_3W* GetInfo() const { return reinterpret_cast<const DRIVER_INFO_3W*>(Buffer()); }
};

// A PRINTER_INFO record (level 5 by default, or 4) of a printer handle that
// the holder does not own. Starts without a buffer; Load fills it.
class PrinterInfoBuffer {
 public:
  explicit PrinterInfoBuffer(HANDLE printer, DWORD level = 5) : printer_(printer), level_(level) {}
  PrinterInfoBuffer(const PrinterInfoBuffer&) = delete;
  PrinterInfoBuffer& operator=(const PrinterInfoBuffer&) = delete;

  // Frees any held record and reads it anew; true when one is held afterwards.
  bool Load();
  const BYTE* Buffer() const { return buffer_.get(); }
  DWORD Level() const { return level_; }
  // The record at its level; null when none is held or the level differs.
  const PRINTER_INFO_5W* Info5() const;
  const PRINTER_INFO_4W* Info4() const;

 private:
  std::unique_ptr<BYTE[]> buffer_;
  HANDLE printer_;
  DWORD level_;
};

// A JOB_INFO record of one job of a printer handle the holder does not own.
class JobInfoHolder {
 public:
  JobInfoHolder(HANDLE printer, DWORD jobId, DWORD level = 1) : printer_(printer), jobId_(jobId), level_(level) {}
  JobInfoHolder(const JobInfoHolder&) = delete;
  JobInfoHolder& operator=(const JobInfoHolder&) = delete;

  bool Query();
  const BYTE* Buffer() const { return buffer_.get(); }
  // The level-1 record; null when none is held or the level differs.
  const JOB_INFO_1W* Info1() const;

 private:
  std::unique_ptr<BYTE[]> buffer_;
  HANDLE printer_;
  DWORD jobId_;
  DWORD level_;
};

// The printer's driver name; empty when it cannot be read.
std::u16string GetDriverName(HANDLE printer);
// The first dependent file of the printer's driver whose name ends in
// `extension` (HasFileExtension); empty when there is none.
std::u16string FindDependentFile(HANDLE printer, const std::u16string& extension);
// The part of the name from its last '.' equals `extension` (".dxdm"), ASCII
// letters compared without regard to case; false for a name without '.'.
bool HasFileExtension(const std::u16string& fileName, const std::u16string& extension);

}  // namespace Kzpf
