// What the renderer reaches of the job-ticket writers: the per-PDEV object's
// base part and its per-document information, the C-callable accessors that
// read settings through the PDEV, and the job-control text of a job
// (PdevMakeJcl).
//
// The job-ticket writers are a library of their own; until it is part of the
// build, this small library stands in for it with the same interface: the
// accessors read through the device-model manager as the writers do, and the
// job-control text is the plain PJL header of a PCL XL job (the UEL, "@PJL
// JOB", the language switch). Accessors return 1 or 0, never throw, and a
// value that does not fit its buffer fails and leaves the buffer as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

namespace Kzpf {

class CDeviceDescription_PlugIn_bin;
class IDeviceModelMgr;

// The two numbers the renderer works out at job start.
struct JclJobNumbers {
  int32_t bookletValue;  // of a booklet job, 0 otherwise
  int32_t side2Start;    // the page side 2 of a manual-duplex job starts with, -1 when not used
};

inline constexpr int kJobAttributeCount = 34;
inline constexpr int kJobAttrJobId = 1;
inline constexpr int kJobAttrDocumentName = 2;
inline constexpr int kJobAttrTypeLong = 2;

// The job data of one document: numbered entries; entry 1 (a 32-bit value)
// is the spooler's job id.
class JobAttributeTable {
 public:
  static int TypeOf(int entry);
  bool IsPresent(int entry) const;
  bool SetLong(int entry, uint32_t value);
  bool GetLong(int entry, uint32_t* value) const;

 private:
  struct Entry {
    bool present = false;
    uint32_t value = 0;
  };
  Entry entries_[kJobAttributeCount];
};

class DocumentInfoBase {
 public:
  explicit DocumentInfoBase(DWORD jobId = 0);
  DocumentInfoBase(const DocumentInfoBase&) = delete;
  DocumentInfoBase& operator=(const DocumentInfoBase&) = delete;
  virtual ~DocumentInfoBase();

  JobAttributeTable* JobAttributes() { return &table_; }
  bool JobAttributesLoaded() const { return jobAttributesLoaded_; }
  void SetJobAttributesLoaded(bool loaded) { jobAttributesLoaded_ = loaded; }

 private:
  bool jobAttributesLoaded_ = false;
  JobAttributeTable table_;
};

class COemPDEVBase {
 public:
  COemPDEVBase() = default;
  COemPDEVBase(const COemPDEVBase&) = delete;
  COemPDEVBase& operator=(const COemPDEVBase&) = delete;
  virtual ~COemPDEVBase();

  virtual DocumentInfoBase* GetDocumentInfo() { return documentInfo_.get(); }
  virtual IDeviceModelMgr* GetDeviceModelMgr() = 0;

  HANDLE GetPrinterHandle() const { return printer_; }
  CDeviceDescription_PlugIn_bin* GetDeviceDescription() const { return description_; }

 protected:
  std::unique_ptr<DocumentInfoBase> documentInfo_;
  HANDLE printer_ = nullptr;
  CDeviceDescription_PlugIn_bin* description_ = nullptr;
};

// The job-control text into a new buffer of exactly its length (no
// terminator) that the caller frees with free(); 1, or 0 with the outputs
// untouched when the PDEV has no manager or no document.
int PdevMakeJcl(COemPDEVBase* pdev, BYTE** text, DWORD* length, int start, const JclJobNumbers* numbers);

int PdevGetFeatureValue(COemPDEVBase* pdev, const char* feature, WORD bufferSize, char* buffer);
int PdevGetDeviceValue(COemPDEVBase* pdev, const char* keyword, WORD bufferSize, char* buffer);
int PdevGetFeatureKeywordValue(COemPDEVBase* pdev, const char* feature, const char* keyword, WORD bufferSize,
                               char* buffer);
// The string-resource library's file name into 260 characters: the printer
// data "ResourseStringdll", else the description's "*DefaultStringDLL:".
int PdevGetStringResourceDllName(COemPDEVBase* pdev, WCHAR* buffer);
int PdevHasPreConfigOutputColor(const WCHAR* printerName);
int PdevGetJobInfoMaxLength(COemPDEVBase* pdev, const char* key, int* value);

}  // namespace Kzpf
