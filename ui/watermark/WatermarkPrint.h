// The watermark at print time: the settings as the page decoration reads
// them again (position, border, the device font with its angle, the
// colour), and under the PostScript host the PostScript text of the
// watermark, drawn by the watermark painter on a DC compatible with the
// printer's whose back end writes PostScript.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <windows.h>

#include "DecorationPlacement.h"
#include "MiniGdi.h"
#include "PageDecoration.h"
#include "PsDecoration.h"

namespace Kzpf {

class IDeviceModelMgr;

// wmPosition as a placement code: column in the high byte (1 left, 2
// centre, 3 right), row in the low byte (1 top, 2 middle, 3 bottom); 0 for
// a value outside the table or none.
uint16_t GetWatermarkPositionCode(IDeviceModelMgr* manager);
// wmBorder: 0 none ("Off" or unreadable), 2 circle, 1 a square box for any
// other word.
int GetWatermarkBorderKind(IDeviceModelMgr* manager);
// The record's font at the device resolution, turned by wmAngle (taken mod
// 360) in tenths of a degree.
LOGFONTW BuildWatermarkFont(IDeviceModelMgr* manager, int resolution, const LOGFONTW& font);
// A colour blended toward white by the density (clamped to 0-100).
COLORREF BlendTowardWhite(COLORREF colour, int density);

// The user's watermark offset in device pixels of a page of `page` extent:
// wmHorizontal and wmVertical (tenths of a millimetre) against the paper's
// printable area; false (no offset) when a setting cannot be read.
bool GetWatermarkOffset(IDeviceModelMgr* manager, DecorationSize page, POINT* out);
// The watermark of one page drawn with GDI on the print DC under the
// Unidrv host (the renderer in stamp mode around the call), at the DC's own
// resolution. The result of the text or picture drawing; false when the
// watermark's own settings cannot be read ("WatermarkOptions" may be
// missing: the picture is then opaque).
bool DrawPrintWatermark(IDeviceModelMgr* manager, const DecorationTarget& target, const PageInfo& info);

// A print DC whose back end always writes PostScript.
class CPostScriptPrintDC : public CPrintDC {
 public:
  using CPrintDC::CPrintDC;
  std::unique_ptr<IXDriver> CreateDriver() override;
};

// The watermark's PostScript under the PostScript host. One per document:
// the printer DC it draws against is made on the first page and kept until
// the generator goes, so a long document does not make a DC a page.
class CWMJobGenerator {
 public:
  CWMJobGenerator() = default;
  CWMJobGenerator(const CWMJobGenerator&) = delete;
  CWMJobGenerator& operator=(const CWMJobGenerator&) = delete;
  virtual ~CWMJobGenerator();
  // The watermark's PostScript for a paper size and imageable area
  // (micrometres); empty when the printer, its DC or the watermark cannot
  // be had.
  std::string RenderWatermarkPostScript(IDeviceModelMgr* manager, int32_t paperWidth, int32_t paperHeight,
                                        const RECT& imageable, HANDLE printer, const DEVMODEW* devmode);

 private:
  bool EnsureDcs(HANDLE printer);

  GDIInfo screen_;
  HANDLE dcPrinter_ = nullptr;
  HDC printerDc_ = nullptr;
  HDC memory_ = nullptr;
};

// The paper's imageable area as the PostScript decoration takes it (x0, y0,
// x1, y1 in micrometres): "PaperSize" of the job's DEVMODE and its
// "ImageableArea" attribute. False when either cannot be read.
bool ReadImageableArea(IDeviceModelMgr* manager, const DEVMODEW* devmode, PsSheetArea* area);

// The paper a booklet or a fit-to-new-page job comes out on, when it is not
// the document's ("BookletLayout" "On": the booklet's paper for
// "BookletOutputPaperSize"; "FitToNewPage" "On": "OutputPaperSize"): its
// imageable area and dimension turned with a landscape page, and the factor
// that fits the document's paper onto it. Only for one page a sheet; an
// output paper whose keyword or imageable area cannot be read leaves the
// document's paper (`outputDiffers` false). Reads `in->nup`,
// `in->landscape` and `in->featureEquals`.
void ReadOutputPaper(IDeviceModelMgr* manager, const DEVMODEW* devmode, PsDecorationInput* in);

// What one page of the PostScript host sends: the DPE_PAGE_DECORATION
// blocks of the background pass (injection point 102), on the document's
// first page (index 0) the drawing procedure's definition (17), and the
// foreground pass (105); a pass without text still sends its one block.
// Nothing without a watermark or without the paper's imageable area
// (false). `dpi` is the DC's resolution.
using DecorationBlockSender = std::function<void(const std::vector<BYTE>& block)>;
using WatermarkDrawing = std::function<std::string(int32_t width, int32_t height, const PsSheetArea& area)>;
bool SendPostScriptPageDecoration(IDeviceModelMgr* manager, const DEVMODEW* devmode, int dpi, uint16_t page,
                                  const WatermarkDrawing& drawing, const DecorationBlockSender& send);

}  // namespace Kzpf
