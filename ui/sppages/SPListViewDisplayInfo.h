// The special-pages list of a set of settings: covers, inserts and
// exception pages in the order in which they act on the printed document,
// with one level of undo, kept in step with the setting "CoverOptions", and
// stored as the byte record of "SpecialPagesSummary" (which the renderer's
// job-ticket writer reads). New entries take their values from the settings
// the add dialogs have written into the data manager.
//
// Order kept by every operation: the front cover first and the back cover
// last; inserts "Before" (page 0) at the start (never with a front cover);
// inserts "After" and exceptions in page order between; exceptions never
// overlap and are sorted by first page; inserts at one position keep the
// order they were added in unless the user moves them. At most 250 inserts,
// 250 exceptions and one cover of each kind: the record has room for no more.
//
// The process-wide map keeps one list per set of settings (the data
// manager of a sheet: every sheet of every driver in the process has its
// own) and list id (0 the sheet's dialogs, 1 its favorites view); it is made
// on first use and destroyed at exit through its owner (ProcessObject,
// ProcessState.h); lookups run under SpecialPagesLock. A sheet's lists go
// when its data manager does (ReleaseSPDisplayInfo). A list itself is used
// by the settings dialogs' thread.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include "PageList.h"
#include "SPElement.h"
#include "SPSummaryRecord.h"

namespace Kzpf {

class IDataMgr;

using SPEntries = std::list<std::unique_ptr<CSPElement>>;

// Codes written by the list view's buttons (SetLastOperation).
enum SPOperation : int {
  kSPOpNone = 0,
  kSPOpAddCovers = 1,
  kSPOpAddInserts = 2,
  kSPOpAddExceptions = 3,
  kSPOpEdit = 4,
  kSPOpDelete = 5,
  kSPOpDeleteAll = 6,
  kSPOpUndo = 7,
  kSPOpMove = 8,
};

// Results of the adding and changing operations.
enum SPResult : int {
  kSPDone = 0,
  kSPTooManyInserts = 1,  // also: the page limit of the description is negative, or a page list is refused
  kSPTooManyExceptions = 3,
  kSPWrongSelection = 5,
  kSPNoSelection = 6,
  kSPNothingToDo = 7,
};

constexpr size_t kSPMaxInserts = kSpecialPagesMaxInserts;
constexpr size_t kSPMaxExceptions = kSpecialPagesMaxExceptions;
constexpr size_t kSPRecordSize = kSpecialPagesRecordSize;

class CSP_ListViewDisplayInfo {
 public:
  CSP_ListViewDisplayInfo() = default;
  CSP_ListViewDisplayInfo(const CSP_ListViewDisplayInfo&) = delete;
  CSP_ListViewDisplayInfo& operator=(const CSP_ListViewDisplayInfo&) = delete;
  virtual ~CSP_ListViewDisplayInfo();

  virtual int GetLastOperation() { return lastOperation_; }
  virtual void SetLastOperation(int operation) { lastOperation_ = operation; }
  // 0 none, 1 add covers, 2 add inserts, 3 add exceptions, 4 edit.
  virtual int GetOpenDialogKind() { return openDialog_; }
  virtual void SetOpenDialogKind(int kind) { openDialog_ = kind; }

  // Deletes the selected entries (the next unselected one, or the first,
  // becomes selected); false when nothing was selected.
  virtual bool DeleteSelected(IDataMgr* dm);
  // Deletes every entry, keeping them as the undo copy; the stored list is
  // loaded first when the list was never loaded. False for an empty list.
  virtual bool DeleteAll(IDataMgr* dm);
  virtual bool Undo(IDataMgr* dm);
  virtual bool MoveUp();
  virtual bool MoveDown();
  virtual bool HasUniformSelection();
  // Only inserts at one position move, among themselves.
  virtual bool CanMoveUp(IDataMgr* dm);
  virtual bool CanMoveDown(IDataMgr* dm);
  virtual bool CanUndo(IDataMgr* dm);
  virtual bool HasSelection();
  virtual bool HasEntries() { return !entries_.empty(); }
  virtual bool CanAddInserts() { return Count(kSPInsert) < kSPMaxInserts; }
  virtual bool CanAddExceptions() { return Count(kSPException) < kSPMaxExceptions; }
  // The kind shared by the selection (covers count as one kind: the first
  // selected cover's), 5 for mixed kinds or no selection; `count` is the
  // number of selected entries.
  virtual int GetSelectionKind(int* count);
  // The covers as "CoverOptions" asks for them; 0.
  virtual int UpdateCovers(IDataMgr* dm);
  // Takes away a leading "FrontOnly" front cover (no undo copy).
  virtual bool RemoveFrontOnlyCover();
  virtual int AddInserts(IDataMgr* dm);
  virtual int ModifyInserts(IDataMgr* dm);
  virtual int AddExceptions(IDataMgr* dm);
  virtual int ModifyExceptions(IDataMgr* dm);
  // A selected front or back cover selects the other one too.
  virtual void PairCoverSelection();
  virtual bool IsModified() { return modified_; }
  // Reads "NumberInSequence"; true when it changed.
  virtual bool ReadNumberInSequence(IDataMgr* dm);
  virtual void SetModified(bool modified) { modified_ = modified; }
  // The list's record, filled from the entries, and its size (the stored
  // value's own size); the buffer stays the list's. Null when the entries
  // need more room than the value has.
  virtual const BYTE* Serialize(DWORD* size);
  // Reads "SpecialPagesSummary" into the list; true.
  virtual bool LoadFromSettings(IDataMgr* dm);
  // Takes the record as the list's; true when it differs from the one held.
  virtual bool SetRecord(IDataMgr* dm, std::vector<BYTE> record);
  // "3" or "3-9" for an exception, empty for other kinds.
  virtual std::string FormatExceptionPages(const CSPElement* entry);
  // Empties the list, its undo copy and its record; clears the operation,
  // the open dialog and the modified flag.
  virtual void Reset();

  // The covers of one "CoverOptions" value: 0 done, 7 when the value is not
  // theirs or the list already holds the same covers (no undo copy then).
  int SetFrontCover(IDataMgr* dm);
  int SetBackCover(IDataMgr* dm);
  int SetBothCovers(IDataMgr* dm);
  bool RemoveCovers();
  // Stores the record in "SpecialPagesSummary"; false when it cannot be.
  bool Save(IDataMgr* dm);
  // More than one exception or insert selected in the edit dialog.
  bool IsMultipleEdit();
  const SPEntries& Entries() const { return entries_; }
  SPEntries& MutableEntries() { return entries_; }
  const SPEntries& UndoCopy() const { return undoCopy_; }
  size_t Count(int kind) const;

 protected:
  virtual bool RemoveSelectedEntries();
  virtual bool RemoveAllEntries();
  // "CoverOptions" from the covers of the list: the front cover's option,
  // else the back cover's, else "None".
  virtual void SyncCoverOptions(IDataMgr* dm);
  virtual bool IsUndoCopyBlocked(IDataMgr* dm);
  // Whether "InsertPages" no longer names the single page of `entry`.
  virtual bool InsertPagesChanged(IDataMgr* dm, const CSPElement* entry);

 private:
  struct PaperSettings;
  void SaveUndo();
  void AddInsertAfter(const PaperSettings& paper, int quantity, int page);
  void AddInsertBefore(const PaperSettings& paper, int quantity);
  void InsertExceptionsInOrder(SPEntries group);
  static void MergeSamePaperExceptions(SPEntries& group);
  static void CutOverlaps(SPEntries& other, SPEntries& same);
  void RemoveBeforeInserts();
  std::unique_ptr<CSPElement> MakeCover(IDataMgr* dm, int kind);
  static SPEntries CloneAll(const SPEntries& entries);
  void ResetCoverPrintingOptions(IDataMgr* dm);
  // Page ranges of a page-list setting cut to the record's 16-bit pages and
  // the setting's "*MaxValue:"; false (nothing usable) when the stored text
  // would not pass as typed or the limit is negative.
  bool ReadPageRanges(IDataMgr* dm, const char* feature, std::vector<PageRange>* ranges, int32_t* max);

  void FillCodeMaps(IDataMgr* dm);
  std::unique_ptr<CSPElement> EntryFromItem(const SpecialPageItem& item) const;
  void WriteItem(std::vector<BYTE>& out, size_t& at, const CSPElement& entry) const;

  int lastOperation_ = 0;
  int openDialog_ = 0;
  bool modified_ = false;
  SPEntries entries_;
  SPEntries undoCopy_;
  std::vector<BYTE> recordBuffer_;
  bool hasRecord_ = false;
  int sequenceNumber_ = 0;
  // Code to option keyword, as the description's "*Value:" numbers give.
  std::map<uint16_t, std::string> codes_[kSPCodeKinds];
};

// Lists by the data manager of their settings and the list id.
using SPDisplayInfoKey = std::pair<const IDataMgr*, int>;
using SPDisplayInfoMap = std::map<SPDisplayInfoKey, std::unique_ptr<CSP_ListViewDisplayInfo>>;

// The list ids.
constexpr int kSPListOfSheet = 0;
constexpr int kSPListOfFavorites = 1;

// The process-wide map; made on the first call, which registers its
// destruction (every list of the map with it, under SpecialPagesLock) with
// the exit list. Never null.
SPDisplayInfoMap* GetSPDisplayInfoMap();
// The list `id` of the settings of `data`, made empty when the map has none
// yet; under SpecialPagesLock. Null only for a null map.
CSP_ListViewDisplayInfo* GetSPDisplayInfo(SPDisplayInfoMap* map, const IDataMgr* data, int id);
// The list `id` of the settings of `data` in the process-wide map.
CSP_ListViewDisplayInfo& SpecialPagesListOf(const IDataMgr& data, int id = kSPListOfSheet);
// Every list of the settings of `data` deleted (its sheet ended; a later
// data manager at the same address starts with empty lists).
void ReleaseSPDisplayInfo(const IDataMgr* data);

}  // namespace Kzpf
