// The dialogs' own controls, each a dialog item taken over by its id: the
// link (underlined, blue until clicked, purple after, a hand cursor, its
// click handed to the dialog as a message), the picture (one bitmap from a
// file or the program's resources, centred or stretched, with its palette
// on palette screens), the dialogs' fonts and the modal dialogs' base.
#pragma once

#include <windows.h>

#include <string>

#ifndef WM_ICONERASEBKGND
#define WM_ICONERASEBKGND 0x0027
#endif

namespace qvsupplies {

// A modal dialog of the chosen language's resource library: the template
// of its id, its messages handed to Handle from WM_INITDIALOG on, window_
// set before the first of them.
class ModalDialog {
 public:
  HWND hwnd() const { return window_; }

 protected:
  ModalDialog() = default;
  virtual ~ModalDialog() = default;
  ModalDialog(const ModalDialog&) = delete;
  ModalDialog& operator=(const ModalDialog&) = delete;

  // -1 when the library has no such dialog.
  INT_PTR RunModal(HWND parent, UINT templateId);
  virtual INT_PTR Handle(UINT message, WPARAM wp, LPARAM lp) = 0;

  HWND window_ = nullptr;

 private:
  static INT_PTR CALLBACK Proc(HWND window, UINT message, WPARAM wp, LPARAM lp);
};

// The window's text (up to 511 characters).
std::u16string WindowText(HWND window);

class LinkStatic {
 public:
  LinkStatic();
  ~LinkStatic();
  LinkStatic(const LinkStatic&) = delete;
  LinkStatic& operator=(const LinkStatic&) = delete;

  bool Attach(HWND dialog, int id);
  HWND hwnd() const { return window_; }
  bool visited() const { return visited_; }
  // What the dialog answers WM_CTLCOLORSTATIC with for this control.
  HBRUSH CtlColor(HDC dc) const;
  void OnLinkActivate();

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wp, LPARAM lp);
  LRESULT Handle(UINT message, WPARAM wp, LPARAM lp);
  void Paint();
  void Redraw();

  HWND window_ = nullptr;
  WNDPROC base_ = nullptr;
  bool busy_ = false, visited_ = false, pressed_ = false;
  COLORREF normal_ = RGB(0, 0, 255), visitedColour_ = RGB(128, 0, 128), focusText_ = 0;
  HFONT font_ = nullptr;
  HCURSOR hand_ = nullptr;
  HMODULE help_ = nullptr;
  RECT text_{}, client_{};
};

class PictureStatic {
 public:
  PictureStatic() = default;
  ~PictureStatic();
  PictureStatic(const PictureStatic&) = delete;
  PictureStatic& operator=(const PictureStatic&) = delete;

  bool Attach(HWND dialog, int id);
  HWND hwnd() const { return window_; }
  BOOL LoadFromFile(const std::u16string& path);
  BOOL LoadFromResource(UINT id);
  BOOL LoadFromResource(UINT id, UINT paletteId);
  void SetCenter(BOOL centre) { centre_ = centre; }
  void SetStretch(BOOL stretch) { stretch_ = stretch; }
  UINT RealizePicturePalette();
  void HandleDisplayChange();
  bool hasPicture() const { return bitmap_ != nullptr; }
  bool hasPalette() const { return palette_ != nullptr; }
  SIZE size() const { return {width_, height_}; }

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wp, LPARAM lp);
  void Release();
  BOOL Finish(HBITMAP bitmap);
  void MakePalette();
  void Paint();

  HWND window_ = nullptr;
  WNDPROC base_ = nullptr;
  std::u16string path_;
  BOOL centre_ = FALSE, stretch_ = FALSE;
  HBITMAP bitmap_ = nullptr;
  int width_ = 0, height_ = 0, colours_ = 0;
  HPALETTE palette_ = nullptr;
  UINT id_ = 0, paletteId_ = 0;
};

bool IsPaletteScreen();

// The program's dialogs are white with black text: the brush a dialog
// answers WM_CTLCOLORDLG, WM_CTLCOLORSTATIC and WM_CTLCOLORBTN with.
HBRUSH DialogBackground(HDC dc);

// The default GUI font for the window and every window below it.
void ApplyDefaultFont(HWND window, BOOL redraw);
// A bold copy of the control's font (1.5 times as high for the large one),
// given to the control; the caller keeps and later deletes it. None when
// the control has no font.
HFONT MakeLargeBoldFont(HWND control);
HFONT MakeBoldFont(HWND control);

}  // namespace qvsupplies
