// The software selection (the component list with its sizes, the details
// dialog of the fifth component's two sub-options, the destination and the
// free-space check) and the destination-folder dialog with its tree of the
// shell's folders.
#pragma once

#include <vector>

#include "Pages.h"
#include "UXEdit.h"
#include "UXList.h"
#include "win/shlobj.h"
#include "win/commctrl.h"

namespace qvdlg {

// What the selection hands its details dialog (laid out as the library
// always has; it never leaves the library).
#pragma pack(push, 1)
struct SoftwareDetailInfo {
  char16_t title[256];
  char16_t flow[256];
  char16_t dialogText[256];
  char16_t ok[256];
  int32_t state;  // 1 when the two sub-options differ, else their common state
  char16_t nameA[256];
  char16_t descriptionA[256];
  int32_t sizeA;
  char16_t nameB[256];
  char16_t descriptionB[256];
  int32_t sizeB;
  uint8_t chosenA;
  uint8_t chosenB;
  uint8_t padding[2];
};
#pragma pack(pop)
static_assert(sizeof(SoftwareDetailInfo) == 0x1010);
static_assert(offsetof(SoftwareDetailInfo, chosenA) == 0x100C);

// Sent by the tree to its dialog after each press of the left button.
inline constexpr UINT kTreePressed = WM_USER + 100;

// Sent by the details dialog to the selection: lParam two int32, A and B.
inline constexpr UINT kSubOptions = WM_USER + 9;

// ---- The folder tree

class CFoldersTreeCtrlEx : public CTreeCtrl {
 public:
  struct ItemData {
    IShellFolder* parent = nullptr;  // a reference held; null for the Desktop
    PITEMID_CHILD relative = nullptr;
    PIDLIST_ABSOLUTE absolute = nullptr;
    CString display;
    CString parsing;
  };
  ~CFoldersTreeCtrlEx() override;
  void SetOwnerDialog(CWnd* owner) { m_owner = owner; }
  // The Desktop and its folders, the image list the shell has for "C:\".
  void Fill();
  // The folders of `item` when it is expanded the first time.
  void ExpandOnce(HTREEITEM item);
  // The file-system path of the selected item; the Desktop's own folder for
  // the root; empty for an item that has none.
  CString SelectedPath();
  // Selects the item of `path` as far as it is found; false when nothing was.
  bool SelectPath(const CString& path);
  void FreeItem(HTREEITEM item);
  ItemData* DataOf(HTREEITEM item) const { return item ? reinterpret_cast<ItemData*>(GetItemData(item)) : nullptr; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void InsertChildren(HTREEITEM parent, IShellFolder* folder, PCIDLIST_ABSOLUTE parentAbsolute);
  void FreeAll();
  CWnd* m_owner = nullptr;
};

// ---- The destination-folder dialog

class CDestinationFolderEx : public UXStyle::CUXDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CDestinationFolderEx(const SoftwareDialogInfo* info, const CString& initialPath);
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  void OnOK() override;
  void OnCancel() override;

  // The validation codes of OK.
  enum Code : int { kUsable = 0, kNotFixed = -1, kInWindows = -2, kUnusable = -3, kNoAccess = -4 };
  const CString& ChosenPath() const { return m_chosen; }
  const std::vector<CString>& CreatedFolders() const { return m_created; }

 protected:
  afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
  afx_msg void OnTimer(UINT_PTR nIDEvent);
  afx_msg void OnPathChanged();
  afx_msg void OnTreeSelChanged(NMHDR* pNMHDR, LRESULT* pResult);
  afx_msg void OnTreeExpanding(NMHDR* pNMHDR, LRESULT* pResult);
  afx_msg void OnTreeDeleteItem(NMHDR* pNMHDR, LRESULT* pResult);
  afx_msg LRESULT OnTreePressed(WPARAM, LPARAM);
  int Validate(const CString& path);
  void ShowCode(int code);

  const SoftwareDialogInfo* m_info;
  CString m_initial;
  CString m_chosen;
  int m_limit = 100;
  std::vector<CString> m_created;
  UXStyle::CUXStaticText m_headline, m_pathLabel, m_treeLabel;
  UXStyle::CUXEditBox m_path;
  CFoldersTreeCtrlEx m_tree;
  UXStyle::CUXButton m_ok, m_cancel, m_close;
};

// Whether the process's user has `access` (generic rights) on the file or
// folder, by its security descriptor.
bool GetFolderAccess(const CString& path, DWORD access);

// ---- The software selection

class CSoftwareExDlg : public CInstPage {
  DECLARE_MESSAGE_MAP()
 public:
  CSoftwareExDlg(const SoftwareDetailInfo* record, CWnd* parent);
  BOOL OnInitDialog() override;
  void OnCancel() override { EndDialog(kEndCancel); }

 protected:
  afx_msg void OnItemChanged(NMHDR* pNMHDR, LRESULT* pResult);
  afx_msg void OnOkButton();
  afx_msg void OnBackButton();
  const SoftwareDetailInfo* m_record;
  CWnd* m_parentDialog;
  // Rows by sub-option: B first, then A, each only when it has a size.
  std::vector<int> m_rowOption;  // 'A' or 'B'
  std::vector<CString> m_sizeTexts;
  bool m_chosenA = false, m_chosenB = false;
  bool m_ready = false;
  bool m_ignore = false;
  UXStyle::CUXStaticText m_banner, m_flow, m_text, m_description;
  UXStyle::CUXListCtrl m_list;
  UXStyle::CUXButton m_ok;
  UXStyle::CUXButtonImage m_back;
};

class CSoftwareDlg : public CInstPage {
  DECLARE_MESSAGE_MAP()
 public:
  CSoftwareDlg(const SoftwareDialogInfo* info, int webPack);
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  const SoftwareSelectionInfo& Result() const { return m_result; }

 protected:
  afx_msg void OnItemChanged(NMHDR* pNMHDR, LRESULT* pResult);
  afx_msg void OnDetails();
  afx_msg void OnInstall();
  afx_msg void OnBackButton();
  afx_msg LRESULT OnSubOptions(WPARAM, LPARAM);
  void OnLeaving() override { RemoveCreatedFolders(); }
  void ChangeDestination();
  void ShowDestination();
  void ShowDescription(const CString& text);
  void BuildResult(bool install);
  void RemoveCreatedFolders();
  bool Listed(int component) const { return RowOf(component) >= 0; }
  int RowOf(int component) const;
  int DetailsRow() const { return RowOf(4); }
  CString SizeText(int size) const;
  CString Text(int slot) const { return Slot(m_info->text[slot]); }
  const SoftwareItemInfo* Component(int k) const;

  const SoftwareDialogInfo* m_info;
  int m_webPack;
  CString m_destination;
  std::vector<int> m_rowComponent;  // the component each row lists
  std::vector<CString> m_sizeTexts;
  std::vector<CString> m_created;
  bool m_listReady = false;
  bool m_ignoreNext = false;
  bool m_subA = true, m_subB = true;
  bool m_rowChecked = true, m_rowPartial = false;
  SoftwareSelectionInfo m_result{};
  UXStyle::CUXStaticText m_banner, m_flow, m_text, m_description, m_description2, m_heading, m_folder;
  UXStyle::CUXHyperLink m_link;
  UXStyle::CUXListCtrl m_list;
  UXStyle::CUXButton m_details, m_install;
  UXStyle::CUXButtonImage m_back;
  CImageList m_images;
};

}  // namespace qvdlg
