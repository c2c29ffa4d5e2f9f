// The discovery library's skinned control family. It is the skinned-control
// library's family (UXStyle, skin/) under the names and pictures of this
// library: the same drawing and behaviour, the picture ids of the discovery
// library's own resources, and what differs here — the dialog base's close
// operation and its Escape rule, the masked edit, the list's check-box
// pictures, the waiting dialog and the network destination selector. The
// family lives in a namespace of its own: its message box and kin share the
// skin's names.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "UXButton.h"
#include "UXCombo.h"
#include "UXDialog.h"
#include "UXEdit.h"
#include "UXList.h"
#include "UXMessageBox.h"
#include "UXRadio.h"
#include "UXSkinScroll.h"
#include "UXStatic.h"
#include "akcmnctl.h"
#include "win/shlobj.h"

namespace qvdctl {

// ---- Fonts and shared rules

// The process's font state of the family (the skin's): the embedded font
// files and the user-interface language that picks every control's face.
class UXFontCache {
 public:
  static UXFontCache& Instance();
  // The "BINARY" resources 2022, 2019, 2020 and 2021 of the current resource
  // module, in this order; a missing one adds a null handle.
  void AddFontResources();
  const std::vector<HANDLE>& Handles() const;
  LANGID Language() const;
  void SetLanguage(LANGID language);
  // "Microsoft Sans Serif" for 2052 and 1041, else the embedded face.
  LPCWSTR FaceName() const { return UXStyle::UXLibraryFace(); }
  static bool KeyboardCuesOn();
};

// ---- The dialog base

inline constexpr UINT kOverlayId = UXStyle::kOverlayId;

class CUXBaseDialog : public UXStyle::CUXDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CUXBaseDialog() = default;
  CUXBaseDialog(UINT nIDTemplate, CWnd* pParentWnd) : UXStyle::CUXDialog(nIDTemplate, pParentWnd) {}

  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  // How the dialog closes (its close button, Escape, Alt+F4, the system's
  // close command); OnCancel here.
  virtual void CloseDialog() { OnCancel(); }
  void ShowOverlay(int show) { ShowTransparency(show); }
  void SetNoBottomBand(BOOL on) { m_bottomBarOff = on; }
  void SetCloseButtonWanted(BOOL on) { m_closeButtonWanted = on; }

 protected:
  afx_msg void OnCloseCommand() { CloseDialog(); }
  afx_msg void OnMinimizeCommand();
};

// The dialog base of a window, or null for another kind of window.
CUXBaseDialog* BaseDialogOf(HWND window);

// ---- Buttons

class CUXPushButton : public UXStyle::CUXButton {
 public:
  // 4: the close button (pictures 158, 159); 5: the second caption look (160, 161).
  void SetCaptionStyle(int style);
  // 1 for an entry above 17 (nothing changes), else 0.
  int SetColor(int index, COLORREF colour, BOOL repaint);
  // The bitmap resource into `slot`; the second picture always into slot 1:
  // -3 a darker copy of the first, -2 a grey one, another id that bitmap,
  // 0 none. 1 when a picture fails (the button then has none), else 0.
  int LoadStateImage(int slot, UINT id, COLORREF transparent, int secondId, COLORREF secondTransparent);
  void SetFontSize(int points, BOOL bold) { SetTextFont(points, bold); }
};

// One of three pictures (188, 187 with the pointer over it, 189 pressed),
// no frame: the dialog base's maximise button.
class CUXGlyphButton : public UXStyle::CUXButtonHelper {
 public:
  void PreSubclassWindow() override;
};

class CUXButtonImageEx : public UXStyle::CUXButtonImage {
 public:
  // A zero id stands for the normal picture.
  BOOL SetButtonImages(UINT normal, UINT selected, UINT pressed, UINT hover, UINT disabled) {
    return LoadBitmaps(normal, selected, hover, pressed, disabled);
  }
};

// ---- Radio buttons and check boxes

class CUXRadioButton : public UXStyle::CUXRadioButton {
 public:
  void LoadStateBitmaps(bool use) override;
};

class CUXCheckButton : public UXStyle::CUXCheckBox {
 public:
  void LoadStateBitmaps(bool use) override;
};

// ---- Labels

class CUXLabel : public UXStyle::CUXStaticText {
 public:
  // The label takes the pointer (SS_NOTIFY): without it the point passes
  // through the label, and the link runs inside it are never clicked.
  void PreSubclassWindow() override;
  // As the skin's, and a text that begins with ";" has an empty first run:
  // the label shows nothing of its own and its first run starts the line.
  BOOL SetHyperLinks(const std::vector<CString>& targets, const std::vector<int>& kinds);
};
// The hand cursor is the system's.
class CUXLinkLabel : public UXStyle::CUXHyperLink {};

// ---- Edit field and combo box

class CUXEditField : public UXStyle::CUXEditBox {
 public:
  CUXEditField();
  // The field shows a star for each character and keeps the typed text
  // itself (the edit's password character), so GetWindowText reads it.
  void SetMasked(BOOL on);
  BOOL IsMasked() const { return m_masked; }
  void SetClearButtonArea(BOOL on);

 private:
  BOOL m_masked = FALSE;
};

class CUXComboBox : public UXStyle::CUXComboBox {
 public:
  void PreSubclassWindow() override;
  // Every item's text whole in the selection field (inside its frame, its
  // arrow and the focus mark): where the box's font is too wide for one,
  // the family's condensed face ("Quorvel Sans", where the library's face
  // is "Quorvel Display"), then smaller sizes down to 9 points. For the
  // items and the size the box has now.
  void FitItemTexts();
};

// ---- List and scroll bars

class CUXListCtrl : public UXStyle::CUXListCtrl {
 public:
  // State image 1 unchecked (bitmap 172), 2 checked (171), 20 x 20, magenta
  // the mask colour.
  BOOL SetCheckBoxImages();
  void SelectRow(int row);

 private:
  CImageList m_checkImages;
};

// Wraps the window in skinned scroll bars of the skin picture (9 x 3 cells).
UXStyle::CUXSkinScrollWnd* AttachSkinScrollBars(CWnd* window, HBITMAP skin);

// ---- Message box and waiting dialog

using MessageBoxCaptions = UXStyle::UXMessageBoxCaptions;
inline constexpr UINT kMessageBoxTemplate = 2017;

// The family's modal message box over the calling thread's active window
// (dimmed while it is up); kinds 0 (OK), 1 (OK, Cancel), 4 (Yes, No),
// 5 (Retry, Cancel), 5000 (Return, Exit), 6000. Escape answers No or Cancel
// where the box has one. -1 when it cannot be made.
int ShowUXMessageBox(const CString& title, const CString& message, const MessageBoxCaptions& captions, int kind,
                     int cover, int titleSize, int messageSize, int messageHeight, int extra);

inline constexpr UINT kWaitTemplate = 142;
inline constexpr UINT kWaitTextId = 1039;

// One grey line of text in an 830 x 105 window; only its owner ends it.
class CUXWaittingBar : public CUXBaseDialog {
  DECLARE_MESSAGE_MAP()
 public:
  explicit CUXWaittingBar(CWnd* parent = nullptr);
  BOOL OnInitDialog() override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  void SetMessage(const CString& text) { m_message = text; }

 protected:
  CUXLabel m_label;
  CString m_message;
};

// ---- Network destination selector

inline constexpr UINT kSelectorTemplate = 338;
inline constexpr UINT WM_UX_TREE_BUSY = WM_USER + 1000;
inline constexpr UINT WM_UX_NET_EXPANDED = WM_APP + 1002;
inline constexpr UINT WM_UX_NET_RESULTS = WM_APP + 1003;
inline constexpr UINT WM_UX_NET_RESET = WM_APP + 1004;

// A tree item's data: its folder, its PIDLs and names.
struct ShellItemData {
  IShellFolder* parent = nullptr;  // a reference held
  LPITEMIDLIST relative = nullptr;
  LPITEMIDLIST absolute = nullptr;
  BOOL hasChildren = FALSE;
  CString displayName;
  CString parsingName;
  ~ShellItemData();
};

// A tree over the shell's folders; its items keep their ShellItemData.
class CShellFolderTreeCtrl : public CTreeCtrl {
  DECLARE_MESSAGE_MAP()
 public:
  ~CShellFolderTreeCtrl() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  ShellItemData* ItemData(HTREEITEM item) const { return reinterpret_cast<ShellItemData*>(GetItemData(item)); }
  void DeleteAllShellItems();

 protected:
  afx_msg BOOL OnDeleteItem(NMHDR* pNMHDR, LRESULT* pResult);
};

// The network place's tree, listed by jobs on threads of their own at the
// lowest priority. A job hands its results to the selector by a posted
// message and never waits for the window; it touches nothing of the tree
// object, only what it shares with it (the run flag, the windows), so the
// tree's end stops the jobs and waits for each at most 3 s: a listing that
// waits on the network (a PC that does not answer) is left to end on its
// own, and the library is pinned so that no unload takes its code.
class CUXNetworkTreeCtrl : public CShellFolderTreeCtrl {
  DECLARE_MESSAGE_MAP()
 public:
  CUXNetworkTreeCtrl();
  ~CUXNetworkTreeCtrl() override;
  void Restart(CWnd* selector);
  // Stops every job, waiting up to 3 s for each; false when one did not end
  // in time (it runs on, detached, and ends on its own).
  bool StopJobs();
  // The results of a finished job, merged into the tree (the selector's
  // thread); false for a job that is gone.
  bool MergeResults(int job);
  bool ExpansionRunning() const { return m_busy; }
  int JobsStarted() const { return m_jobsStarted; }
  void SetNormalCursor();

  struct InsertRecord {
    HTREEITEM parent;
    std::unique_ptr<ShellItemData> data;
    int image = 0, openImage = 0, stateImage = 0;
  };

 protected:
  // What the tree and its jobs share; a job keeps it as long as it runs.
  struct Shared {
    std::atomic<bool> run{false};
    std::atomic<HWND> tree{nullptr};
    std::atomic<HWND> selector{nullptr};
  };
  struct Job {
    IShellFolder* folder = nullptr;  // a reference held
    HTREEITEM parentItem = nullptr;
    int mode = 1;  // 1 the root, 2 an expansion
    LPITEMIDLIST parentAbsolute = nullptr;
    std::vector<InsertRecord> results;
    std::thread thread;
    std::shared_ptr<Shared> shared;
    std::mutex doneLock;
    std::condition_variable doneSignal;
    bool done = false;
    ~Job();
  };

  afx_msg BOOL OnItemExpanding(NMHDR* pNMHDR, LRESULT* pResult);
  afx_msg BOOL OnItemExpanded(NMHDR* pNMHDR, LRESULT* pResult);
  afx_msg BOOL OnDoubleClick(NMHDR* pNMHDR, LRESULT* pResult);
  afx_msg LRESULT OnBusy(WPARAM, LPARAM);
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
  int StartJob(IShellFolder* folder, HTREEITEM parent, int mode, LPCITEMIDLIST parentAbsolute);
  static void RunJob(Job* job, int id);
  void SetBusyCursor(bool busy);

  HCURSOR m_busyCursor = nullptr;
  HCURSOR m_normalCursor = nullptr;
  bool m_busyShown = false;
  CWnd* m_selector = nullptr;
  HWND m_selectorWindow = nullptr;
  IShellFolder* m_desktop = nullptr;
  HTREEITEM m_rootItem = nullptr;
  std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
  bool m_busy = false;
  bool m_doubleClickBlock = false;
  bool m_expansionFinished = false;
  int m_expansionCounter = 0;
  int m_nextJob = 1;
  int m_jobsStarted = 0;
  std::mutex m_lock;
  std::map<int, std::shared_ptr<Job>> m_jobs;
};

class CUXNetworkDestinationSelector : public CUXBaseDialog {
  DECLARE_MESSAGE_MAP()
 public:
  CUXNetworkDestinationSelector();
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* pDX) override;
  void OnCancel() override;
  void CloseDialog() override { OnCancel(); }

  CString m_path;
  CString m_okCaption, m_cancelCaption, m_title;
  CUXNetworkTreeCtrl m_tree;

 protected:
  afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
  afx_msg BOOL OnSelChanged(NMHDR* pNMHDR, LRESULT* pResult);
  afx_msg LRESULT OnResults(WPARAM, LPARAM);
  afx_msg LRESULT OnExpanded(WPARAM, LPARAM);
  afx_msg LRESULT OnReset(WPARAM, LPARAM);
  afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
  afx_msg void OnDestroy();
  afx_msg void OnCloseButton8() { OnCancel(); }

  CUXLabel m_titleLabel;
  CUXEditField m_pathEdit;
  CUXPushButton m_close, m_ok, m_cancel;
  HBITMAP m_skin = nullptr;
  BOOL m_expanded = FALSE;
  BOOL m_skinned = FALSE;
};

// The modal selector; on IDOK `path` takes the chosen network path.
INT_PTR SelectNetworkDestination(CString* path, const CString& title, const CString& okCaption,
                                 const CString& cancelCaption);

}  // namespace qvdctl
