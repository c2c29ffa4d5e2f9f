// The tool-tip window of a display and window subclassing through a window
// property, both shared by every control.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

#include "win/commctrl.h"

namespace Kzpf {

// One "tooltips_class32" window per display; the tools are the display's
// control windows (window tools: TTF_IDISHWND | TTF_SUBCLASS) or rectangles
// of the display (id tools: TTF_SUBCLASS with a number).
class CToolTip {
 public:
  CToolTip() = default;
  CToolTip(const CToolTip&) = delete;
  CToolTip& operator=(const CToolTip&) = delete;
  // The window goes with its owner.
  virtual ~CToolTip() = default;

  // Makes the window for `owner` (WS_EX_TOPMOST, WS_POPUP | TTS_NOPREFIX |
  // TTS_ALWAYSTIP); a non-zero width is set as the maximum tip width.
  virtual bool Create(HWND owner, int maxTipWidth);
  virtual bool AddToolRect(UINT id, const RECT& rect, const std::u16string& text);
  virtual bool AddToolWithText(HWND window, const std::u16string& text);
  // The text is asked by TTN_GETDISPINFOW when the tip shows.
  virtual bool AddTool(HWND window);
  virtual void UpdateToolText(HWND window, const std::u16string& text);
  virtual void UpdateRectToolText(UINT id, const std::u16string& text);
  virtual void SetToolRect(UINT id, const RECT& rect);
  virtual void Refresh();

  HWND GetWindow() const { return tip_; }
  HWND GetOwner() const { return owner_; }

 private:
  bool Send(UINT message, TOOLINFOW& info);
  TOOLINFOW WindowTool(HWND window) const;
  TOOLINFOW IdTool(UINT id) const;

  HWND owner_ = nullptr;
  HWND tip_ = nullptr;
  UINT recordSize_ = sizeof(TOOLINFOW);
};

// Subclasses windows: the object is found through the window property
// "KzpfSubClassInfo" by one shared procedure, which hands every message to
// WindowProc and, after WM_DESTROY, puts the window's previous procedure
// back. One object may subclass several windows; each window keeps its own
// previous procedure (in the window property "KzpfSubClassProc"), so each
// is given back its own, and a window another object subclassed before goes
// on to that object's procedure.
class CSubClassBase {
 public:
  CSubClassBase() = default;
  CSubClassBase(const CSubClassBase&) = delete;
  CSubClassBase& operator=(const CSubClassBase&) = delete;
  // Puts the previous procedures back on the windows that still live and
  // are still this object's.
  virtual ~CSubClassBase();

  // False for a null window.
  bool SubClassWindow(HWND window);
  // The window subclassed last; null when none is left.
  HWND GetWindow() const { return windows_.empty() ? nullptr : windows_.back(); }

  // The window's previous procedure's answer (DefWindowProcW when none was
  // kept).
  virtual LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  // Gives the window its previous procedure back when it still lives and is
  // still this object's.
  void Restore(HWND window);

 private:
  static LRESULT CALLBACK SharedProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  std::vector<HWND> windows_;
};

// A subclassed summary field: no context menu, right clicks swallowed.
class CSubClass_Summary : public CSubClassBase {
 public:
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
};

}  // namespace Kzpf
