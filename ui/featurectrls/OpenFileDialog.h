// The one way the job-option dialogs let the user pick a file (a watermark
// picture, a colour profile, a form file): a caller builds it on its stack,
// gives it filters, a start folder, a title and flags, and DoModal hands
// back the folder (ending in a backslash) and the file name of the choice.
//
// The filter text is as long as its filters need. The dialog never changes
// the process's current folder, which belongs to the printing application:
// the folder last chosen is remembered for the process instead and offered
// when the start folder does not exist.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

#include "win/commdlg.h"

namespace Kzpf {

class IDataMgr;

class CJobOptionOpenFileDlg {
 public:
  // `createMissingFolder`: a start folder that does not exist is made,
  // level by level, before the dialog opens.
  CJobOptionOpenFileDlg(HWND owner, IDataMgr* data, bool createMissingFolder)
      : owner_(owner), data_(data), createMissingFolder_(createMissingFolder) {}
  virtual ~CJobOptionOpenFileDlg() = default;

  virtual void SetTitle(const std::u16string& title) { title_ = title; }
  virtual void SetInitialFolder(const std::u16string& folder) { folder_ = folder; }
  virtual void SetFlags(uint32_t flags) { flags_ = flags; }
  virtual void AddFilter(const std::u16string& description, const std::u16string& pattern) {
    filters_.emplace_back(description, pattern);
  }
  // True when the user confirmed a file; the results are left alone
  // otherwise.
  virtual bool DoModal(std::u16string& folder, std::u16string& fileName);
  // The folder the dialog starts in: the given one when it exists (or was
  // made), else the one last chosen, else none.
  virtual void PrepareFolder(std::u16string& folder);
  virtual void FillOpenFileName(OPENFILENAMEW& record);

  // The filters as the dialog takes them: each description and pattern
  // with its terminator, then one more.
  std::u16string FilterText() const;
  uint32_t Flags() const { return flags_; }
  // The folder last chosen in any of these dialogs of the process.
  static std::u16string LastFolder();

 private:
  HWND owner_;
  IDataMgr* data_;  // not owned
  std::u16string title_;
  std::u16string folder_;
  std::vector<std::pair<std::u16string, std::u16string>> filters_;
  uint32_t flags_ = 0x1804;
  bool createMissingFolder_;
  // What FillOpenFileName points the record at.
  std::u16string filterText_;
  std::u16string startFolder_;
  std::vector<WCHAR> file_;
  std::vector<WCHAR> fileTitle_;
};

}  // namespace Kzpf
