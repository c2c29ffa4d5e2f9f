// What the rendering plug-in's C-style renderer reaches of the job-ticket
// code: the job-control text of a job (PdevMakeJcl) and the accessors that
// read feature values, description keywords, job texts and the string
// library's name through the per-PDEV object. Every accessor takes plain
// pointers and caller buffers of fixed size, returns 1 or 0 and never
// throws; a value that does not fit its buffer fails (0) and leaves the
// buffer as it was.
//
// The per-PDEV object and its per-document information belong to the
// renderer. What these functions read of them is the base part below, from
// which the renderer's COemPDEVUni and DocumentInfoUni derive; the job-ticket
// library thus stays below the renderer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <windows.h>

#include "JclWriter.h"
#include "JobAttributeTable.h"

namespace Kzpf {

class CDeviceDescription_PlugIn_bin;
class IDeviceModelMgr;

// The per-document information of a PDEV, as the job header reads it: the
// job data of the document and whether it arrived from the UI plug-in.
class DocumentInfoBase {
 public:
  // The job data starts reset, with the spooler's job id in entry 1.
  explicit DocumentInfoBase(DWORD jobId = 0);
  DocumentInfoBase(const DocumentInfoBase&) = delete;
  DocumentInfoBase& operator=(const DocumentInfoBase&) = delete;
  virtual ~DocumentInfoBase();

  JobAttributeTable* JobAttributes() { return &table_; }
  // Set once a JobAttributeBlock of the UI plug-in was read into the table;
  // while clear, the job header fills the table itself.
  bool JobAttributesLoaded() const { return jobAttributesLoaded_; }
  void SetJobAttributesLoaded(bool loaded) { jobAttributesLoaded_ = loaded; }

 private:
  bool jobAttributesLoaded_ = false;
  JobAttributeTable table_;
};

// The per-PDEV object, as the job header and the accessors read it.
class COemPDEVBase {
 public:
  COemPDEVBase() = default;
  COemPDEVBase(const COemPDEVBase&) = delete;
  COemPDEVBase& operator=(const COemPDEVBase&) = delete;
  virtual ~COemPDEVBase();

  // The current document's information, or null between documents.
  virtual DocumentInfoBase* GetDocumentInfo() { return documentInfo_.get(); }
  // The manager of the PDEV's settings; null only when it could not be made.
  virtual IDeviceModelMgr* GetDeviceModelMgr() = 0;

  HANDLE GetPrinterHandle() const { return printer_; }
  CDeviceDescription_PlugIn_bin* GetDeviceDescription() const { return description_; }

 protected:
  std::unique_ptr<DocumentInfoBase> documentInfo_;
  HANDLE printer_ = nullptr;                              // the core driver's, not owned
  CDeviceDescription_PlugIn_bin* description_ = nullptr;  // the loader's, not owned
};

// ---- The job-control text ----
// Builds the job-control text of the job (the KTIF ticket where the model
// takes one, then the job header or, with `start` 0, the end of job) into a
// new buffer of exactly its length, without a terminator, that the caller
// frees with free(). 1 on success; 0, outputs untouched, when the PDEV has
// no manager or no document, a writer refused the job, the text is empty
// or the buffer cannot be had.
int PdevMakeJcl(COemPDEVBase* pdev, BYTE** text, DWORD* length, int start, const JclJobNumbers* numbers);

// ---- Accessors ----
int PdevGetFeatureValue(COemPDEVBase* pdev, const char* feature, WORD bufferSize, char* buffer);
int PdevPaperTypeAllowsDuplex(COemPDEVBase* pdev, const char* paperType);
int PdevGetDeviceValue(COemPDEVBase* pdev, const char* keyword, WORD bufferSize, char* buffer);
int PdevGetFeatureKeywordValue(COemPDEVBase* pdev, const char* feature, const char* keyword, WORD bufferSize,
                               char* buffer);
// The file name of the string-resource library into a buffer of 260
// characters: the printer data "ResourseStringdll", else the description's
// default string library (then stored as "ResourseStringdll").
int PdevGetStringResourceDllName(COemPDEVBase* pdev, WCHAR* buffer);
// Entry 17 of the job data into a buffer of 256 bytes.
int PdevGetJobType(char* buffer, DocumentInfoBase* document);

// The job identity record (five terminated wide texts).
struct JobIdentityRecord {
  WCHAR computerName[261];
  WCHAR documentName[261];
  WCHAR trustMarkId[16];
  WCHAR userName[257];
  WCHAR printerName[261];
};
static_assert(sizeof(JobIdentityRecord) == 522 + 522 + 32 + 514 + 522);
int PdevGetJobIdentity(COemPDEVBase* pdev, JobIdentityRecord* record);
int PdevHasPreConfigOutputColor(const WCHAR* printerName);
// The password in the printer's encoded form into a buffer of 17 bytes; an
// encoded form that does not fit leaves an empty text.
void PdevEncodePassword(const char* password, char* buffer);
int PdevGetJobInfoMaxLength(COemPDEVBase* pdev, const char* key, int* value);

// The entry of the renderer's resident-font table (entries of 96 wide
// characters, the face name from character 64, ended by an entry with an
// empty face name) whose face name equals the narrow name (code page 932,
// else UTF-8); null when none does.
const WCHAR* FindDeviceFontEntry(const WCHAR* table, const char* faceName);

// The renderer's state of reading one received render-data stream.
struct RenderDataReader {
  uint32_t moreItems;
  uint32_t blockSize;
  uint32_t payloadSize;
  uint32_t itemCount;
  BYTE* copy;  // the renderer's own copy of the block, from malloc
  uint32_t nextOffset;
  BYTE* next;
};
// Frees the copy and zeroes every field.
void ClearRenderDataReader(RenderDataReader* reader);

// ---- The renderer's numbered locks and string library ----
// Lock 1 guards the string-resource library. A lock that was not set up is
// skipped.
void InitializeRendererLocks();
void EnterRendererLock(int number);
void LeaveRendererLock(int number);
// The renderer's reference-counted string-resource library: the first load
// takes its file name from the PDEV and loads it from the rendering
// plug-in's own folder; the free that brings the count to 0 unloads it.
bool LoadStringResourceModule(COemPDEVBase* pdev);
void FreeStringResourceModule();
// The loaded library, or null while none is loaded.
HMODULE GetStringResourceModule();

// ---- Direct fax ----
// Record `number` (742 bytes, after the 1442-byte header whose 16-bit value
// at offset 16 is the record count) into `record`; 0 when the number is not
// below the count or the block is shorter than the record's end.
inline constexpr size_t kDirectFaxHeaderSize = 1442;
inline constexpr size_t kDirectFaxRecordSize = 742;
int GetDirectFaxRecord(const BYTE* block, size_t blockSize, WORD number, BYTE* record);

}  // namespace Kzpf
