// The base of every tool box page, and the device exchange that a page runs
// behind the progress dialog (or on a worker thread): the page asks with
// Request, the exchange thread hands it the replies by sent messages.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "akdialog.h"
#include "core/Connection.h"
#include "core/Exchange.h"

namespace qvtb {

// The tool box's own window messages.
enum : UINT {
  WM_PAGE_REPLY = 1124,
  WM_PAGE_REFRESH = 1125,
  WM_PAGE_RESEND = 1126,
  WM_ASK_PANEL_PASSWORD = 1128,  // wParam: the exchange; lParam: the encoded password out; 1 accepted
  WM_PROGRESS_BEGIN = 1224,
  WM_PROGRESS_STEP = 1225,
  WM_PROGRESS_DONE = 1226,
  WM_FORWARD_TO_PAGE = 1324,
  WM_PAGE_SHOW_FOCUS = 1325,
  WM_TOOLBOX_IS_PRINTER = 1327,
  WM_STATUS_REFRESH = 1424,
  WM_STATUS_TIMER = 1425,
  WM_PRINTER_NAME_CHANGED = 1426,
  WM_STATUS_TEXT = 1427,  // wParam: the status line's string id, from the status thread
  WM_MENU_REMOVE = 1524,
  WM_MENU_INSERT = 1525,
  WM_EXCHANGE_RESULT = 1824,
  WM_EXCHANGE_DONE = 1825,
};

class CToolPage : public CDialog {
  DECLARE_MESSAGE_MAP()

 public:
  CToolPage() = default;
  ~CToolPage() override;

  // Makes the page's window from its template in the UI language as a
  // child of `parent`; false when the template is missing.
  bool CreateFromTemplate(UINT id, CWnd* parent, TargetPrinter* printer);
  bool ReadsDeviceData() const { return readsDevice_; }
  TargetPrinter* Printer() const { return printer_; }

  // One exchange with the printer. With EXF_PROGRESS it runs at once behind
  // the progress dialog: 1 when it succeeded, else 0. Otherwise it runs on a
  // worker thread and the answer is 0.
  int Request(const std::u16string& command, uint32_t mask, uint32_t flags, DWORD delay,
              const std::u16string& second = {});
  // The requests of this page that have ended.
  int Exchanges() const { return exchanges_.load(); }
  // Waits for the worker thread of the latest request.
  void WaitForWorker();

  BOOL OnInitDialog() override;
  void OnCancel() override;
  void OnOK() override {}

 protected:
  virtual LRESULT OnPageRefresh(WPARAM, LPARAM) { return 0; }
  virtual LRESULT OnPageReply(WPARAM, LPARAM) { return 1; }
  virtual LRESULT OnPageResend(WPARAM, LPARAM) { return 0; }
  LRESULT OnAskPanelPassword(WPARAM, LPARAM);
  // Vertical scrolling of a page taller than the frame shows.
  LRESULT OnSizeMessage(WPARAM, LPARAM);
  LRESULT OnScroll(WPARAM, LPARAM);
  LRESULT OnWheel(WPARAM, LPARAM);
  LRESULT OnShowFocus(WPARAM, LPARAM);
  void ScrollBy(int move);
  void UpdateScrollBar();
  void SetActionButtons(bool enable);
  void PostToFrame(UINT message, WPARAM wp = 0, LPARAM lp = 0);

  bool readsDevice_ = false;
  TargetPrinter* printer_ = nullptr;

 private:
  static DWORD WINAPI WorkerThread(void* self);
  int RunExchange();
  LRESULT HandleRefresh(WPARAM wp, LPARAM lp) { return OnPageRefresh(wp, lp); }
  LRESULT HandleReply(WPARAM wp, LPARAM lp) { return OnPageReply(wp, lp); }
  LRESULT HandleResend(WPARAM wp, LPARAM lp) { return OnPageResend(wp, lp); }

  ExchangeRequest request_;
  HANDLE worker_ = nullptr;
  int content_ = 0;
  int visible_ = 0;
  int position_ = 0;
  std::atomic<int> exchanges_{0};
};

// Draws bitmap resource `id` at (x, y), less `cutRight` columns and
// `cutBottom` rows, its magenta (0xFF00FF) pixels leaving the target as it
// was; false (nothing drawn) when the bitmap cannot be loaded.
bool DrawBMP(HDC dc, UINT id, int x, int y, int cutRight = 0, int cutBottom = 0);
// The size of bitmap resource `id`; 0 x 0 when it cannot be loaded.
SIZE BitmapSize(UINT id);
// The banner over a window `windowWidth` wide, into a control `width` wide:
// its filler when the window is wider than the right part, the right part
// right-aligned, the left end over them.
void DrawBanner(HDC dc, int width, int windowWidth);

// The panel password dialog: up to three tries, each sent to the printer
// through the running exchange.
class CPanelPasswordDialog : public CDialog {
  DECLARE_MESSAGE_MAP()

 public:
  explicit CPanelPasswordDialog(CDeviceExchange& exchange) : exchange_(exchange) {}
  ~CPanelPasswordDialog() override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  bool Accepted() const { return success_; }
  // The accepted password's encoded form; empty unless accepted.
  std::u16string TakeEncoded();

 private:
  CDeviceExchange& exchange_;
  int attempts_ = 0;
  bool success_ = false;
  std::u16string encoded_;
};

}  // namespace qvtb
