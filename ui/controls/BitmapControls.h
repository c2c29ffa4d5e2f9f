// Picture controls ("BMP_" entries): the bitmap of the feature's current
// option ("*Bitmap:", or the feature's own without options) in a picture
// window, magenta (0xFF00FF) transparent over the dialog, scaled to the
// screen (96 dots per inch unscaled); a feature whose "*ImageMixed:" is
// "True" is drawn from several bitmaps, each at its own offset. The
// clickable kinds show the hand cursor; one steps its feature to the next
// selectable option per click, one runs the feature's "*Action:".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "CtrlBase.h"

namespace Kzpf {

class CBitmapCtrl : public CCtrlBase {
 public:
  struct Layer {
    int32_t id;
    int32_t x;
    int32_t y;
  };

  CBitmapCtrl(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name);
  // Gives the window its own procedure back and frees the cache.
  ~CBitmapCtrl() override;

  LRESULT InitControl(CMsgInfo& msg) override;
  LRESULT Update(CMsgInfo& msg) override;

  virtual void SetWindowRect(const RECT& rect);
  virtual LRESULT OnMessage(CMsgInfo& msg);
  virtual LRESULT OnPaint();
  virtual bool GetDisplayRect(RECT& rect);
  virtual void Redraw();
  virtual bool NeedsRedraw(uint32_t flags, bool selectionChanged) { return flags != 0 || selectionChanged; }
  virtual void Subclass();
  virtual LRESULT CallDefaultWindowProc(CMsgInfo& msg);
  virtual void LoadPictures() {}
  // The second value of "*Bitmap:" of the current option (or of the
  // feature), 0 unless the attribute has exactly two values.
  virtual int32_t GetBitmapID();
  // The library that holds the bitmap: the one "*Bitmap:" names, else one of
  // the "Layout" libraries.
  virtual HMODULE GetBitmapModule(int32_t id);
  virtual bool IsImageMixed();
  // The hidden options' layers of a mixed picture, in option order.
  virtual bool CollectLayers();
  virtual void AddLayer(int32_t id, int32_t x, int32_t y) { layers_.push_back({id, x, y}); }
  virtual void ClearLayers() { layers_.clear(); }
  virtual HBITMAP LoadBitmapResource(HMODULE module, int32_t id);
  virtual int32_t ScaleX(int32_t v) const { return static_cast<int32_t>(v * scaleX_ + 0.5); }
  virtual int32_t ScaleY(int32_t v) const { return static_cast<int32_t>(v * scaleY_ + 0.5); }
  // The picture drawn into `dc`: the layers over the dialog's background.
  virtual void PaintTo(HDC dc);

  const std::vector<Layer>& Layers() const { return layers_; }
  SIZE LastPictureSize() const { return {lastWidth_, lastHeight_}; }

 private:
  static LRESULT CALLBACK BitmapCtrlWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // The bitmap's size; false when it cannot be loaded.
  bool BitmapSize(int32_t id, SIZE& size);

  std::vector<Layer> layers_;
  double scaleX_ = 1.0;
  double scaleY_ = 1.0;
  WNDPROC savedProc_ = nullptr;
  int32_t lastWidth_ = 0;
  int32_t lastHeight_ = 0;
};

class CClickBitmap : public CBitmapCtrl {
 public:
  using CBitmapCtrl::CBitmapCtrl;
  // Clicks come as single clicks (no CS_DBLCLKS); no pictures of its own.
  LRESULT InitControl(CMsgInfo& msg) override;
  LRESULT OnMessage(CMsgInfo& msg) override;
  virtual void SetHandCursor();
  // True when the click was handled.
  virtual bool OnLButtonDown(CMsgInfo&) { return true; }
};

class CSelectOptionBitmap : public CClickBitmap {
 public:
  using CClickBitmap::CClickBitmap;
  // The next selectable option through the constraint engine.
  bool OnLButtonDown(CMsgInfo& msg) override;
  bool NeedsRedraw(uint32_t flags, bool selectionChanged) override {
    return changedByClick_ || CClickBitmap::NeedsRedraw(flags, selectionChanged);
  }
  void Redraw() override;

 private:
  bool changedByClick_ = false;
};

class CActionBitmap : public CClickBitmap {
 public:
  using CClickBitmap::CClickBitmap;
  // "*Action:" "OpenDialog" opens its dialog; the refresh is asked either way.
  bool OnLButtonDown(CMsgInfo& msg) override;
};

}  // namespace Kzpf
