// The watermark at print time: the settings as the page decoration reads
// them again (position, border, the device font with its angle, the
// colour), and under the PostScript host the PostScript text of the
// watermark, drawn by the watermark painter on a DC compatible with the
// printer's whose back end writes PostScript.
#pragma once

#include <cstdint>
#include <string>

#include <windows.h>

#include "DecorationPlacement.h"
#include "MiniGdi.h"
#include "PageDecoration.h"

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

class CWMJobGenerator {
 public:
  virtual ~CWMJobGenerator() = default;
  // The watermark's PostScript for a paper size and imageable area
  // (micrometres); empty when the printer, its DC or the watermark cannot
  // be had. Every DC and object made is released.
  std::string RenderWatermarkPostScript(IDeviceModelMgr* manager, int32_t paperWidth, int32_t paperHeight,
                                        const RECT& imageable, HANDLE printer, const DEVMODEW* devmode);

 private:
  GDIInfo screen_;
};

}  // namespace Kzpf
