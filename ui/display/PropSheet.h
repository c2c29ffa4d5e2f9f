// The printer's document and device property sheets as the core driver
// shows them: the core driver passes every reason of the common
// property-sheet protocol (INIT, GET_INFO_HEADER, SET_RESULT, DESTROY) to the
// plug-in object, which keeps one sheet object for the sheet's life. INIT
// adds the plug-in's tabs, made from the layout's "DOCPROP" or "DEVPROP"
// tabs by the display creator; SET_RESULT stores the settings the user took.
//
// COM is initialised on the sheet's thread from INIT to DESTROY (and given
// back only when INIT's initialisation counted).
#pragma once

#include <memory>
#include <vector>

#include <windows.h>

#include "DataMgr.h"
#include "DspSession.h"
#include "DspTab.h"
#include "SystemUIInfo.h"
#include "win/compstui.h"

namespace Kzpf {

class CPropSheet {
 public:
  // `param` is the core driver's block of the call and outlives the sheet;
  // `data` is the plug-in object's data manager.
  CPropSheet(HANDLE comPropSheet, OEMUIPSPARAM* param, PFNCOMPROPSHEET function, int sessionKind, IDataMgr* data);
  CPropSheet(const CPropSheet&) = delete;
  CPropSheet& operator=(const CPropSheet&) = delete;
  virtual ~CPropSheet();

  virtual LONG OnInit();
  virtual LONG OnSetResult(PPROPSHEETUI_INFO info, LPARAM lParam);
  virtual LONG OnDestroy();
  virtual LONG CreatePages();

  // Dispatches one reason; the result also goes into the record's Result.
  // 0 with last error 87 for a missing record or another version.
  LONG Callback(PPROPSHEETUI_INFO info, LPARAM lParam);

  CDspSession& Session() { return session_; }
  CSystemUIInfo& System() { return system_; }
  const std::vector<std::unique_ptr<CDspTab>>& Pages() const { return pages_; }
  // The tree-view tabs, which are no dialog pages.
  const std::vector<std::unique_ptr<CDspBase>>& TreePages() const { return treePages_; }

 protected:
  IDataMgr* Data() const { return data_; }

 private:
  CSystemUIInfo system_;
  CDspSession session_;
  IDataMgr* data_;
  std::vector<std::unique_ptr<CDspTab>> pages_;
  std::vector<std::unique_ptr<CDspBase>> treePages_;
  bool comInitialized_ = false;
};

// While it lives, the per-user count of the driver UIs open on a printer
// ("ReferenceCounter" of the printer's per-user key "Printer Bidi") is one
// higher; it never goes below 0.
class CUiReferenceCount {
 public:
  explicit CUiReferenceCount(HANDLE printer);
  ~CUiReferenceCount();
  CUiReferenceCount(const CUiReferenceCount&) = delete;
  CUiReferenceCount& operator=(const CUiReferenceCount&) = delete;
  // The count now; 0 when the printer has no per-user key.
  static DWORD Read(HANDLE printer);

 private:
  static std::u16string KeyPath(HANDLE printer);
  std::u16string path_;
};

class CDocumentPropSheet : public CPropSheet {
 public:
  CDocumentPropSheet(HANDLE comPropSheet, OEMUIPSPARAM* param, PFNCOMPROPSHEET function, IDataMgr* data)
      : CPropSheet(comPropSheet, param, function, kSessionDocumentProperties, data) {}
  ~CDocumentPropSheet() override = default;
  LONG OnInit() override;
  LONG OnDestroy() override;

 private:
  std::unique_ptr<CUiReferenceCount> references_;
};

class CDevicePropSheet : public CPropSheet {
 public:
  CDevicePropSheet(HANDLE comPropSheet, OEMUIPSPARAM* param, PFNCOMPROPSHEET function, IDataMgr* data)
      : CPropSheet(comPropSheet, param, function, kSessionDeviceProperties, data) {}
};

// The output-bin check of a result: the first of the bins the rules want is
// set (the user's OK is still saved when they offer more than one). The
// number of solutions offered.
size_t ApplyOutputBinSolutions(IDataMgr& data, const CFinalSolutionsInfo& solutions);

}  // namespace Kzpf
