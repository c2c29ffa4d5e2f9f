// Icon controls: a picture window that draws a 40 x 40 background icon and
// a 32 x 32 icon over it, both scaled to the screen and taken from the
// "Layout" resource libraries; and the clickable icon ("CLI_" entries), whose
// foreground is the current option's "*Icon:", whose background follows the
// mouse (normal, hot, pressed) and whose click steps the feature to its next
// selectable option. Each icon is looked up in the library that holds it.
#pragma once

#include <cstdint>
#include <string>

#include <windows.h>

#include "CtrlBase.h"

namespace Kzpf {

// Background icons of a clickable icon.
inline constexpr int kClickIconNormal = 28300;
inline constexpr int kClickIconPressed = 28301;
inline constexpr int kClickIconHot = 28302;

class CIconCtrl : public CCtrlBase {
 public:
  CIconCtrl(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name);
  // Gives the window its own procedure back.
  ~CIconCtrl() override;

  bool Init(CToolTip* toolTip) override;
  LRESULT InitControl(CMsgInfo& msg) override;
  LRESULT Update(CMsgInfo& msg) override;
  LRESULT GetToolTipText(CMsgInfo& msg) override;
  bool IsToolTipEnabled() override { return toolTipEnabled_; }

  virtual void SetIconID(int id) { iconId_ = id; }
  virtual void SetBackgroundIconID(int id) { backgroundIconId_ = id; }
  virtual LRESULT OnMessage(CMsgInfo& msg);
  virtual void Redraw();
  virtual void SetToolTip(CToolTip* toolTip) { toolTip_ = toolTip; }
  virtual CToolTip* GetToolTip() const { return toolTip_; }
  // The display text without mnemonics, then the selected option's name.
  virtual void UpdateToolTipText();
  virtual POINT GetIconOffset() { return {0, 0}; }
  virtual POINT GetBackgroundIconOffset() { return {0, 0}; }
  virtual SIZE GetBackgroundIconSize() { return {40, 40}; }
  virtual SIZE GetIconSize() { return {32, 32}; }
  // The icon of the id from the library that holds it, scaled to the DC.
  virtual void DrawIconAt(HDC dc, int id, POINT offset, SIZE size);
  virtual POINT ScaleToDevice(HDC dc, int x, int y);
  virtual LRESULT OnPaint();
  virtual bool GetRectInDialog(RECT& rect);
  virtual bool NeedsRedraw() { return true; }
  virtual LRESULT CallDefaultWindowProc(CMsgInfo& msg);
  virtual void Subclass();
  virtual void UpdateIcon() {}

  int GetIconID() const { return iconId_; }
  int GetBackgroundIconID() const { return backgroundIconId_; }
  const std::u16string& GetToolTipTextValue() const { return toolTipText_; }

 private:
  static LRESULT CALLBACK IconCtrlWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  WNDPROC savedProc_ = nullptr;
  int iconId_ = 0;
  int backgroundIconId_ = 0;
  CToolTip* toolTip_ = nullptr;
  std::u16string toolTipText_;
  bool toolTipEnabled_ = true;
};

class CClickIconCtrl : public CIconCtrl {
 public:
  enum MouseState { kNormal = 0, kHot = 1, kPressed = 2, kReleased = 3 };

  CClickIconCtrl(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name, int offsetX,
                 int offsetY);

  LRESULT InitControl(CMsgInfo& msg) override;
  LRESULT OnMessage(CMsgInfo& msg) override;
  // The offset given, one pixel right and down while pressed.
  POINT GetIconOffset() override;
  void UpdateIcon() override { SetIconID(GetOptionIconID()); }

  virtual void RemoveDoubleClicks();
  virtual void SetHandCursor();
  virtual void OnLButtonDown(CMsgInfo& msg);
  virtual void OnLButtonUp(CMsgInfo& msg);
  virtual void OnMouseMove(CMsgInfo& msg);
  virtual void OnMouseLeave(CMsgInfo& msg);
  // The next selectable option through the constraint engine.
  virtual LRESULT OnClicked();
  virtual void TrackMouseLeave();
  // The selected option's "*Icon:" id (its second value), 0 without one.
  virtual int GetOptionIconID();
  virtual void UpdateBackgroundIcon();

  MouseState GetMouseState() const { return state_; }

 private:
  MouseState state_ = kNormal;
  int offsetX_;
  int offsetY_;
};

}  // namespace Kzpf
