// A printer DC (CreateDCW with "WINSPOOL"): the printer handle GDI opened
// for it, the device the core driver's render module made (the plug-in's
// PDEV and the surface it hooks), the document events the printer's driver
// asked for, and the job. Drawing on it becomes the engine's driver calls
// (DrvTextOut, DrvStrokePath, DrvFillPath, DrvStretchBlt, DrvCopyBits) with
// the DC's pen, brush, font and clip, through the hooked entry point or the
// engine's own drawing where the driver hooks none.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "gdi/gdi.h"
#include "qvplat/printer_driver.h"
#include "win/gdi_print.h"

namespace qvplat::gdi {

// A path in device coordinates (28.4 fixed point) for a printer DC: figures
// of lines and cubic Bezier curves.
class DevicePath {
 public:
  void MoveTo(POINTFIX p);
  void LineTo(const std::vector<POINTFIX>& points);
  // Three points a curve.
  void BezierTo(const std::vector<POINTFIX>& points);
  void Close();
  bool Empty() const { return ops_.empty(); }
  // The engine's path of it; the caller frees it with EngDeletePath.
  PATHOBJ* Make() const;
  // The device pixels its points (and curves) reach.
  RECTL Bounds() const;

 private:
  enum class Op { Move, Line, Bezier, Close };
  std::vector<std::pair<Op, std::vector<POINTFIX>>> ops_;
};

// The device point (28.4) of a logical point of the DC.
POINTFIX DeviceFix(const Dc& dc, LONG x, LONG y);

class PrinterDc : public Dc {
 public:
  explicit PrinterDc(DeviceCapsInfo caps) : Dc(Kind::Printer, caps) {}
  ~PrinterDc() override;
  PrinterDc(const PrinterDc&) = delete;
  PrinterDc& operator=(const PrinterDc&) = delete;

  HDC handle = nullptr;
  HANDLE printer = nullptr;  // opened for this DC, closed with it
  std::u16string printerName;
  QvPrinterDevice* device = nullptr;
  QvPrinterDeviceInfo info{};
  // The events the driver asked for by DOCUMENTEVENT_QUERYFILTER; empty:
  // every event.
  std::vector<DWORD> wantedEvents;
  bool filtered = false;
  DWORD job = 0;
  bool inDocument = false;
  bool inPage = false;
  // The DEVMODE the DC was made with (empty: the queue's), which a
  // despooled document's device is made with too.
  std::vector<BYTE> devmode;

  // A document despooled from the spool file, as the print system renders
  // a job of a printer whose data type is an "NT EMF" one: the DC's own
  // device answers the escapes but starts no job; a second device over the
  // printer starts it after STARTDOCPOST (without having seen what the
  // escapes before told the first) and draws the pages. The escapes of the
  // document reach it too, in their order, those before its start once it
  // has started.
  bool despooled = false;
  QvPrinterDevice* appDevice = nullptr;  // the DC's own while the second draws
  QvPrinterDeviceInfo appInfo{};
  std::vector<std::pair<ULONG, std::vector<char>>> heldEscapes;
  // The device that answers the application's escapes.
  QvPrinterDevice* EscapeDevice() const { return appDevice != nullptr ? appDevice : device; }
  // Forgets the fonts realised on the device that is going.
  void ForgetFonts();

  // The printer driver's document event, when it asked for it; else
  // DOCUMENTEVENT_UNSUPPORTED.
  int Event(int event, ULONG inBytes, PVOID in, ULONG outBytes = 0, PVOID out = nullptr);

  // Fills and/or strokes a path with the DC's brush and pen (what
  // Rectangle, Polygon, Ellipse, PolyBezier and the path calls of a
  // printer DC draw with). False when the driver refused to draw it.
  bool DrawPath(const DevicePath& path, bool fill, bool stroke);
  // Text at the device point of the DC's alignment, with the DC's font,
  // text colour and background; `dx` (logical advances) may be null.
  bool DrawText(int x, int y, std::u16string_view text, const int* dx, UINT options, const RECT* rect);
  // Pixels of a DIB into the device rectangle (logical coordinates), from
  // the source rectangle (DIB coordinates, rows counted as the DIB counts
  // them); `copy`: DrvCopyBits, unstretched (SetDIBitsToDevice).
  bool DrawDib(int xd, int yd, int wd, int hd, int xs, int ys, int ws, int hs, const void* bits,
               const BITMAPINFO* bmi, bool copy);

  // A blit onto the device rectangle (logical coordinates) with the ROP
  // (its low byte-pair the ROP3) and the DC's brush: the source's pixels
  // `from` (a memory or window DC's surface; null for a ROP without a
  // source), mirrored as asked. Same-sized through DrvBitBlt (DrvCopyBits
  // for a plain copy where the driver hooks no DrvBitBlt), stretched copies
  // through DrvStretchBlt, other stretched ROPs stretched first.
  bool DrawBlit(int xd, int yd, int wd, int hd, const raster::Surface* source, raster::Rect from, bool mirrorX,
                bool mirrorY, DWORD rop);

  // The metrics of the font the DC's selected font is realised as: the
  // printer's own face (TMPF_DEVICE) or a TrueType one (TMPF_TRUETYPE).
  bool TextMetrics(TEXTMETRICW* tm);

  // The fonts realised on the DC, kept to its end as GDI keeps them: the
  // driver downloads a font once per document.
  // `escapement` and `orientation` (tenths of a degree) turn it; a device
  // face is taken only when the driver can turn it so.
  FONTOBJ* RealiseFont(const LOGFONTW& logfont, int em, bool* device, std::vector<LONG>* deviceAdvances,
                       std::u16string_view text, LONG escapement = 0, LONG orientation = 0);

 private:
  // The clip of a drawing that covers `drawn` (device pixels): the DC's clip
  // within the surface (and within `limit`, when given); `visible` tells
  // whether any of it is seen.
  CLIPOBJ* MakeClip(const RECTL& drawn, bool* visible, const RECTL* limit = nullptr) const;
  std::map<std::tuple<std::u16string, int, int, bool, bool, LONG, LONG>, FONTOBJ*> fonts_;
};

// The printer DC of a handle; null for any other DC (also while it has no
// device).
std::shared_ptr<PrinterDc> ResolvePrinterDc(HDC hdc);
PrinterDc* PrinterOf(const std::shared_ptr<Dc>& dc);

// PolyBezierTo on a printer DC outside a path bracket: one curve path for the
// driver, the current position moved to the last point.
BOOL PrinterPolyBezierTo(HDC hdc, const POINT* points, DWORD count);

// CreateDCW's body for a printer. Null with *noDriver set when the printer
// has no driver the core driver can load (a queue made without one): the
// caller then makes a DC that keeps its state and prints nothing.
HDC CreatePrinterDc(LPCWSTR driver, LPCWSTR device, const DEVMODEW* devmode, bool* noDriver);
// DeleteDC's part for a printer DC: an open document is aborted, the driver
// told, the device closed and the printer handle closed.
void EndPrinterDc(PrinterDc& dc);

}  // namespace qvplat::gdi
