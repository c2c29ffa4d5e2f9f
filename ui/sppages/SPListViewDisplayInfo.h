// The special-pages list of a set of settings (covers, inserts and exception
// pages in print order) and the process-wide map that keeps one list per
// list id: 0 for the settings of the driver's dialogs, 1 for the favorites
// view. The map is made on first use and destroyed at exit through its owner
// (ProcessObject, ProcessState.h); every lookup and the clean-up at exit run
// under SpecialPagesLock.
//
// Provisional: the list's operations, its entries' contents and its stored
// record come with the special pages; until then a list holds its fields and
// frees them.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <vector>

#include <windows.h>

namespace Kzpf {

// One entry of a special-pages list (a cover, an insert or an exception).
class CSPElement {
 public:
  virtual ~CSPElement() = default;
};

class CSP_ListViewDisplayInfo {
 public:
  CSP_ListViewDisplayInfo() = default;
  CSP_ListViewDisplayInfo(const CSP_ListViewDisplayInfo&) = delete;
  CSP_ListViewDisplayInfo& operator=(const CSP_ListViewDisplayInfo&) = delete;

  // Frees the record buffer, the entries and the undo copy with their
  // entries.
  virtual ~CSP_ListViewDisplayInfo();
  virtual int GetLastOperation() { return lastOperation_; }
  virtual void SetLastOperation(int operation) { lastOperation_ = operation; }
  virtual int GetOpenDialogKind() { return openDialog_; }
  virtual void SetOpenDialogKind(int kind) { openDialog_ = kind; }

 private:
  int lastOperation_ = 0;
  int openDialog_ = 0;
  bool modified_ = false;
  std::list<std::unique_ptr<CSPElement>> entries_;
  std::list<std::unique_ptr<CSPElement>> undoCopy_;
  std::vector<BYTE> recordBuffer_;
};

using SPDisplayInfoMap = std::map<int, std::unique_ptr<CSP_ListViewDisplayInfo>>;

// The process-wide map; made on the first call, which registers its
// destruction (every list of the map with it, under SpecialPagesLock) with
// the exit list. Never null.
SPDisplayInfoMap* GetSPDisplayInfoMap();
// The list of `id`, made empty when the map has none yet; under
// SpecialPagesLock. Null only for a null map.
CSP_ListViewDisplayInfo* GetSPDisplayInfo(SPDisplayInfoMap* map, int id);

}  // namespace Kzpf
