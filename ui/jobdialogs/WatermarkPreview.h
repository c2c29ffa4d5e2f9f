// The picture of the page with the current watermark on it: in the edit
// dialog the user drags the watermark to a new place, on the watermark tab
// it only shows. The page is drawn by the watermark painter on a page-sized
// canvas at screen resolution, then scaled into a paper picture fitted to
// the control with a shadow; the margins are masked and, in the dialog, a
// dashed frame and a line tie a moved watermark to its anchor. A drag turns
// the cursor's place into the offsets "wmHorizontal" and "wmVertical".
#pragma once

#include <cstdint>
#include <string>

#include <windows.h>

#include "BitmapControls.h"
#include "win/gdi.h"

namespace Kzpf {

// The page geometry of one paper size and orientation, in the units each
// member names. Paper and printable sizes come in thousandths of a
// millimetre, margins in tenths.
struct PreviewPageGeometry {
  RECT picture{};    // the paper picture in the control, control pixels
  SIZE canvas{};     // the page canvas, screen pixels
  RECT printable{};  // the printable area on the canvas (right and bottom from the top left)
  POINT printableOffset{};  // the printable area's offset in the picture, control pixels
};

// The paper fitted into the client area less 10 pixels each way, centred,
// keeping its proportion; the printable rectangle (thousandths of a
// millimetre) turned with the page and converted at `dpi`. False for a
// paper of zero (or negative) width or length, which has no picture: a
// user-written form can be 0 x 0.
bool ComputePreviewPageGeometry(SIZE client, int32_t width, int32_t length, RECT printable, bool landscape,
                                SIZE dpi, PreviewPageGeometry& out);

// A dragged offset of `pixels` canvas pixels at `dpi` in tenths of a
// millimetre, rounded to whole millimetres.
int32_t PreviewPixelsToTenths(int32_t pixels, int dpi);

// "(x,y)" as two integers; false when the text is not of that form.
bool ParsePointPair(const std::string& text, int32_t& x, int32_t& y);

class CBitmapCtrl_WatermarkPreview : public CBitmapCtrl {
 public:
  CBitmapCtrl_WatermarkPreview(CControlUIState& ui, IDataMgr& data, HWND dialog, const std::string& name);
  ~CBitmapCtrl_WatermarkPreview() override;

  LRESULT InitControl(CMsgInfo& msg) override;
  LRESULT Update(CMsgInfo& msg) override;
  LRESULT OnMessage(CMsgInfo& msg) override;
  LRESULT OnPaint() override;

  // The geometry of the previewed paper; false when it has none.
  virtual bool PrepareGeometry();
  // The margins on the canvas, canvas pixels.
  virtual bool GetMarginRect(RECT& margins);
  // The printable area of a paper size, thousandths of a millimetre.
  virtual bool GetPrintableArea(const std::string& paper, RECT& area);
  // The page drawn on the canvas and composed into the back buffer.
  virtual void RenderPage();
  // Whether the cursor is inside the inner area (`starting`), and where,
  // clamped into it (moving).
  virtual bool HitTest(POINT& at, bool starting);
  virtual void DragTo(POINT cursor, bool starting);

  const PreviewPageGeometry& Geometry() const { return geometry_; }
  const RECT& CanvasMargins() const { return canvasMargins_; }
  bool IsDragging() const { return dragging_; }

 private:
  bool IsDialogPreview() const;
  // What the picture is drawn from; the same text draws the same picture.
  std::string PictureInputs();
  void FreeImages();
  bool MakeImage(SIZE size, HDC& dc, HBITMAP& bitmap, uint32_t** bits = nullptr);
  void DrawMarginsAndMarks(const RECT& border, bool hasBorder);

  PreviewPageGeometry geometry_;
  RECT canvasMargins_{};
  RECT pictureMargins_{};
  RECT extent_{};
  SIZE dpi_{96, 96};
  bool dragging_ = false;
  bool startedOutside_ = false;
  HDC canvasDc_ = nullptr;
  HBITMAP canvasBitmap_ = nullptr;
  uint32_t* canvasBits_ = nullptr;
  HDC backDc_ = nullptr;
  HBITMAP backBitmap_ = nullptr;
  SIZE backSize_{};
  std::string drawnFrom_;
};

}  // namespace Kzpf
