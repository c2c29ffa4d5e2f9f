// The help tip: a pop-up next to the control under the mouse that shows a
// markup text in a rectangle with a pointer (the anchor) whose tip sits at
// the cursor. Pages register their controls with AddTool and pass every
// message to RelayEvent, from which the tip follows the mouse: it shows
// after a short rest over a tool and hides on leaving it, a click, a key or
// the loss of activation.
#pragma once

#include <map>
#include <vector>

#include "UXDrawManager.h"
#include "UXMarkup.h"
#include "akwnd.h"

namespace UXStyle {

// One tool of a window; the mask says which fields override the tip's
// defaults: bit 0 style, bit 2 colours, bit 3 direction, bit 4 behaviour,
// bit 5 transparency.
struct UXToolInfo {
  int id = 0;
  RECT rect{};  // in the tool window's client coordinates; empty: all of it
  CString text;
  int mask = 0;
  int style = 0;
  int direction = 0;
  int effect = 0;  // background effect of the drawing manager; never defaulted
  int behaviour = 0;
  BYTE transparency = 0;
  COLORREF colours[3] = {};
};

// Behaviour flags.
enum : int {
  kUXTipForgetOnHide = 1,
  kUXTipFollowCursor = 2,
  kUXTipRestartInTool = 4,
  kUXTipRestartOverTip = 8,
  kUXTipNoHideTimer = 16,
};

// The notification sent (WM_NOTIFY, code 1124) just before a tool shows:
// the receiver may change the record.
struct UXToolTipNotify {
  NMHDR hdr;
  HWND tool;
  POINT* point;
  UXToolInfo* info;
};
constexpr UINT kUXTipShowing = 1124;

// Where the tip goes: the direction after fitting it on the screen, the
// window's size and the anchor's place inside it.
struct UXTipPlacement {
  int direction;
  int width, height;
  POINT anchor;
};
// Direction codes: the high nibble is the anchor's side (0 top, 16 bottom,
// 32 left, 48 right), the low bits its place along it (0 first end, 1
// second end, 2 centred).
UXTipPlacement UXPlaceTip(SIZE body, int direction, POINT cursor, const RECT& screen, int anchorWidth,
                          int anchorHeight, int anchorMargin);

class CUXToolTip : public CWnd {
  DECLARE_DYNAMIC(CUXToolTip)
  DECLARE_MESSAGE_MAP()
 public:
  CUXToolTip();
  ~CUXToolTip() override;

  // The pop-up, owned by `parent`; the balloon preset has an anchor and
  // wider margins, the plain one neither. FALSE when it cannot be made.
  BOOL Create(CWnd* parent, bool balloon = true);
  void SetNotify(bool on) { m_notify = on ? m_parent : nullptr; }
  // A record of the window: one with an equal rectangle is replaced.
  void AddTool(CWnd* window, const CString& text, const RECT* rect = nullptr, int id = 0);
  void SetDirection(int direction) { m_defaultDirection = direction; }
  // Both sizes non-zero: a frame of that colour and size; else none.
  void SetBorder(COLORREF colour, int width, int height);
  void SetDelays(UINT show, UINT hide) {
    m_showDelay = show;
    m_hideDelay = hide;
  }
  BOOL RelayEvent(MSG* pMsg);
  void EnableWrap(int on) { m_renderer.EnableWrap(on); }
  void SetMaxWidth(int width) { m_renderer.SetMaxWidth(width); }
  BOOL DestroyWindow() override;
  BOOL PreTranslateMessage(MSG* pMsg) override;
  // Frames the region with the border brush.
  virtual void DrawBorder(HDC dc, HRGN region);

  int State() const { return m_state; }
  const std::vector<UXToolInfo>* ToolsOf(HWND window) const;
  const CRect& TextRect() const { return m_textRect; }
  const CRect& BodyRect() const { return m_bodyRect; }
  int ChosenDirection() const { return m_direction; }
  CUXMarkupRenderer& Renderer() { return m_renderer; }

 protected:
  afx_msg void OnPaint();
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
  afx_msg void OnActivateApp(BOOL bActive, DWORD dwThreadID);
  afx_msg LRESULT OnRepaint(WPARAM, LPARAM);

 private:
  bool FindTool(POINT screen, HWND* window, UXToolInfo* info) const;
  void Prepare(HWND window, const UXToolInfo& info);
  void ShowNext();
  void Hide();
  void HideNow();
  void RestartHideTimer();
  bool OverTip(POINT screen) const;
  void FreeRegion();
  // Keeps the pixels of the screen's windows under `screen` (the tip's
  // place) for a transparent tip to blend over.
  void SaveUnder(const CRect& screen);

  CUXMarkupRenderer m_renderer;
  CWnd* m_parent = nullptr;
  CWnd* m_notify = nullptr;
  bool m_repaintOnCallback = true;
  POINT m_last{-1, -1};
  HWND m_currentTool = nullptr;
  UXToolInfo m_current;
  HWND m_nextTool = nullptr;
  UXToolInfo m_next;
  int m_direction = 0;
  BYTE m_transparency = 0;
  int m_state = 0;  // 0 hidden, 1 shown, 3 hiding
  COLORREF m_defaultColours[3] = {RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255)};
  HBITMAP m_background = nullptr;
  HBITMAP m_saved = nullptr;  // the pixels under the tip when it showed
  BYTE m_defaultTransparency = 0;
  HBRUSH m_border = nullptr;
  int m_borderWidth = 1, m_borderHeight = 1;
  HRGN m_region = nullptr;
  UINT m_hideDelay = 5000;
  UINT m_showDelay = 100;
  int m_defaultBehaviour = kUXTipRestartInTool | kUXTipRestartOverTip;
  int m_defaultDirection = 16;
  int m_defaultStyle = 0;
  int m_roundW = 0, m_roundH = 0;
  int m_marginX = 12, m_marginY = 12;
  int m_anchorWidth = 16, m_anchorHeight = 16, m_anchorMargin = 26;
  CRect m_textRect, m_bodyRect, m_windowRect;
  std::map<HWND, std::vector<UXToolInfo>> m_tools;
  CUXDrawManager m_draw;
};

}  // namespace UXStyle
