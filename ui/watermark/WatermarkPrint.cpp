/*
 * Brings the watermark to paper in three ways that share the same settings. DrawPrintWatermark
 * draws on a device context through the decoration functions; CWMJobGenerator runs
 * CWatermarkPainter on a PostScript device and returns the text it wrote;
 * SendPostScriptPageDecoration collects the job's settings into a PsDecorationInput and sends the
 * built passes as blocks for injection. The helpers in between turn setting names into numbers and
 * units. Where a DEVMODE is given as well as the manager, each helper has its own order of asking
 * the two.
 */
#include "WatermarkPrint.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "DeviceModelMgr.h"
#include "FeatureState.h"
#include "GdiObjects.h"
#include "PaperInfo.h"
#include "PaperQueries.h"
#include "WatermarkInfo.h"
#include "WatermarkPainter.h"

namespace Kzpf {

namespace {

// A missing manager, a failed read and an empty setting look the same to the caller; the text is
// cleared in case a failed read left something in it.
std::string WmText(IDeviceModelMgr* manager, const char* feature) {
  std::string value;
  if (manager == nullptr || FAILED(manager->GetValue(std::string(feature), value))) value.clear();
  return value;
}

// Rounds to the nearest pixel for values from 0 up: 210000 micrometres at 96 per inch are 793.7,
// so 794.
int WmPixels(int32_t micrometres, int logPixels) {
  return static_cast<int>(static_cast<double>(micrometres) * logPixels / 1000 / 25.4 + 0.5);
}

}  // namespace

uint16_t GetWatermarkPositionCode(IDeviceModelMgr* manager) {
  // The high byte is the column and the low byte the row, both counted from 1: "RightTop" is
  // 0x0301. These are not the record's position codes, which run from 0 to 8.
  static const std::pair<const char*, uint16_t> kCodes[] = {
      {"LeftTop", 0x0101},    {"Top", 0x0201},    {"RightTop", 0x0301},    {"Left", 0x0102},        {"Center", 0x0202},
      {"Right", 0x0302},      {"LeftBottom", 0x0103}, {"Bottom", 0x0203}, {"RightBottom", 0x0303}};
  const std::string value = WmText(manager, "wmPosition");
  for (const auto& [name, code] : kCodes) {
    if (value == name) return code;
  }
  return 0;
}

int GetWatermarkBorderKind(IDeviceModelMgr* manager) {
  std::string value;
  // The kinds differ from the record's border codes: here a circle is 2 and a square 1, there it
  // is the other way round, so the two must not be exchanged.
  if (manager == nullptr || FAILED(manager->GetValue(std::string("wmBorder"), value)) || value == "Off") return 0;
  return value == "Circle" ? 2 : 1;
}

// The font comes in points and leaves in device units: 48 points at 600 per inch give a height of
// -400. The angle is read from the setting and not from a record; without it the font keeps its
// new size and stays level.
LOGFONTW BuildWatermarkFont(IDeviceModelMgr* manager, int resolution, const LOGFONTW& font) {
  LOGFONTW out = font;
  out.lfWidth = -MulDiv(font.lfWidth, resolution, 72);
  out.lfHeight = -MulDiv(font.lfHeight, resolution, 72);
  int angle = 0;
  if (manager == nullptr || FAILED(manager->GetValue(std::string("wmAngle"), angle))) {
    out.lfEscapement = out.lfOrientation = 0;
    return out;
  }
  angle %= 360;
  if (angle < 0) angle += 360;
  // GDI takes these two in tenths of a degree, so -30 degrees become 330 and then 3300.
  out.lfEscapement = out.lfOrientation = angle * 10;
  return out;
}

// The same lightening as in CWatermarkPainter::GetDrawColour, without its grey step. A channel of
// 0 at density 30 becomes 178.
COLORREF BlendTowardWhite(COLORREF colour, int density) {
  const int keep = std::clamp(density, 0, 100);
  auto blend = [keep](int c) { return static_cast<BYTE>(c + (255 - c) * (100 - keep) / 100); };
  return RGB(blend(GetRValue(colour)), blend(GetGValue(colour)), blend(GetBValue(colour)));
}

// Scales the offset by the share it takes of the printable extent, so it fits the units of the
// page passed in. The result is written only on success, and callers can preset a fallback.
bool GetWatermarkOffset(IDeviceModelMgr* manager, DecorationSize page, POINT* out) {
  if (manager == nullptr || out == nullptr) return false;
  const std::string paper = WmText(manager, "PaperSize");
  if (paper.empty()) return false;
  std::vector<std::string> area;
  if (FAILED(manager->GetOptionAttribute(std::string("PaperSize"), paper, std::string("ImageableArea"), area)) ||
      area.size() < 4) {
    return false;
  }
  // The area's bottom, top, right and left edges, micrometres from the
  // paper's top left corner: the printable extent lies between them (the
  // far edge less the margin twice would leave one margin short, and the
  // offset a margin's share long).
  const double bottom = std::atof(area[0].c_str()), top = std::atof(area[1].c_str());
  const double right = std::atof(area[2].c_str()), left = std::atof(area[3].c_str());
  double pw = right - left;
  double ph = bottom - top;
  std::string orientation;
  if (FAILED(manager->GetValue(std::string("Orientation"), orientation))) return false;
  // The area is described for the upright sheet, so its sides change places for landscape, to
  // match the page.
  if (orientation == "Landscape") std::swap(pw, ph);
  int horizontal = 0, vertical = 0;
  if (FAILED(manager->GetValue(std::string("wmHorizontal"), horizontal)) ||
      FAILED(manager->GetValue(std::string("wmVertical"), vertical))) {
    return false;
  }
  // An area without extent gives no offset rather than a division by zero.
  if (pw / 100 <= 0 || ph / 100 <= 0) return false;
  // Micrometres divided by 100 are tenths of a millimetre, the unit of the offsets. With a
  // printable width of 200000 micrometres, an offset of 100 on a page 4800 wide is 100 * 4800 /
  // 2000 = 240.
  out->x = static_cast<LONG>(horizontal * page.width / (pw / 100));
  out->y = static_cast<LONG>(vertical * page.height / (ph / 100));
  return true;
}

bool DrawPrintWatermark(IDeviceModelMgr* manager, const DecorationTarget& target, const PageInfo& info) {
  if (manager == nullptr || target.hdc == nullptr) return false;
  const int resolution = GetDeviceCaps(target.hdc, LOGPIXELSY);
  CWatermarkInfo record(manager);
  WatermarkData data{};
  if (!record.GetWatermarkData(&data)) return false;
  const bool repeat = data.repeatOnWholePage;
  // A repeated mark has no single place, so it goes on with position 0 and no offset.
  const uint16_t position = repeat ? 0 : GetWatermarkPositionCode(manager);
  const bool absolute = !repeat;
  const DecorationSize page = GetPageExtent(info, absolute);
  POINT offset{0, 0};
  // A failure here is not fatal: the offset stays at zero and the mark prints at its plain
  // position.
  if (!repeat) GetWatermarkOffset(manager, page, &offset);
  // "WatermarkOptions" changes only how a picture is put down; a model
  // without the setting still prints its watermarks, opaque.
  std::string options;
  if (FAILED(manager->GetValue(std::string("WatermarkOptions"), options))) options.clear();
  if (data.type == kWmBitmap) {
    // Path and scale are read again from the settings, so they are not subject to the limits of
    // the record's fields, 260 units and 16 bits.
    std::u16string path;
    if (FAILED(manager->GetValue(std::string("wmBitmap"), path))) return false;
    // A picture watermark without a file has nothing to print and counts as success.
    if (path.empty()) return true;
    int scale = 0;
    if (FAILED(manager->GetValue(std::string("wmScale"), scale))) return false;
    std::string colourMode;
    // Only a readable "Mono" gives a grey picture; a model without "ColorMode" prints it in
    // colour.
    const bool mono = SUCCEEDED(manager->GetValue(std::string("ColorMode"), colourMode)) && colourMode == "Mono";
    const std::vector<BYTE> picture = LoadDibFile(path, mono, data.density);
    return DrawDecorationBitmap(target, page, position, picture, resolution, scale, options == "Transparency", offset);
  }
  const LOGFONTW font = BuildWatermarkFont(manager, resolution, data.font);
  const char16_t* end = std::find(data.text, data.text + 65, u'\0');
  const std::u16string text(data.text, static_cast<size_t>(end - data.text));
  return DrawDecorationText(target, page, position, font, text, BlendTowardWhite(data.color, data.density),
                            GetWatermarkBorderKind(manager), absolute, offset);
}

std::unique_ptr<IXDriver> CPostScriptPrintDC::CreateDriver() {
  auto driver = std::make_unique<CXDriverPS>();
  // The output is taken over when the driver is created, so it has to be set on the device before
  // that.
  driver->SetOutput(GetOutput());
  return driver;
}

CWMJobGenerator::~CWMJobGenerator() {
  if (memory_ != nullptr) DeleteDC(memory_);
  if (printerDc_ != nullptr) DeleteDC(printerDc_);
}

// Keeps the two device contexts for as long as the same printer handle is used. After a failure
// memory_ is null, so the next call tries again from the start, and a printer context left over
// from the failed attempt is deleted then.
bool CWMJobGenerator::EnsureDcs(HANDLE printer) {
  if (memory_ != nullptr && dcPrinter_ == printer) return true;
  if (memory_ != nullptr) DeleteDC(memory_);
  if (printerDc_ != nullptr) DeleteDC(printerDc_);
  memory_ = printerDc_ = nullptr;
  dcPrinter_ = printer;
  DWORD needed = 0;
  // The first call only asks for the size; it is expected to fail and to leave the number of bytes
  // in needed.
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (needed == 0) return false;
  std::vector<BYTE> info(needed);
  if (!GetPrinterW(printer, 2, info.data(), needed, &needed)) return false;
  const auto* p2 = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
  // The name and the DEVMODE point into the info buffer, which therefore has to live until the
  // context is created.
  printerDc_ = CreateDCW(u"WINSPOOL", p2->pPrinterName, nullptr, p2->pDevMode);
  if (printerDc_ == nullptr) return false;
  memory_ = CreateCompatibleDC(printerDc_);
  return memory_ != nullptr;
}

std::string CWMJobGenerator::RenderWatermarkPostScript(IDeviceModelMgr* manager, int32_t paperWidth,
                                                       int32_t paperHeight, const RECT& imageable, HANDLE printer,
                                                       const DEVMODEW* devmode) {
  if (manager == nullptr || printer == nullptr || !EnsureDcs(printer)) return {};
  // The painter works in screen pixels, so paper and area are converted with the screen's
  // resolution and not with that of the printer.
  const SIZE paper{WmPixels(paperWidth, screen_.logPixelsX), WmPixels(paperHeight, screen_.logPixelsY)};
  const RECT area{WmPixels(imageable.left, screen_.logPixelsX), WmPixels(imageable.top, screen_.logPixelsY),
                  WmPixels(imageable.right, screen_.logPixelsX), WmPixels(imageable.bottom, screen_.logPixelsY)};
  // The buffer is declared outside the block because the device writes into it: painter, graphics
  // and device are gone before its contents are copied. When the record does not load, nothing is
  // drawn, and the result is what the buffer holds by then.
  PageBufferHolder buffer;
  {
    CPostScriptPrintDC dc(memory_, manager, devmode);
    dc.SetOutput(&buffer);
    CGraphics graphics(&dc);
    CWatermarkPainter painter(&graphics, memory_, paper, area, RECT{});
    std::string options;
    painter.transparent =
        SUCCEEDED(manager->GetValue(std::string("WatermarkOptions"), options)) && options == "Transparency";
    CWatermarkInfo record(manager);
    if (record.GetWatermarkData(&painter.data)) {
      if (painter.data.type == kWmText || painter.data.type == kWmTimeStamp) {
        painter.DrawText();
      } else if (painter.data.type == kWmBitmap) {
        painter.DrawBitmap();
      }
    }
  }
  return std::string(buffer.data.begin(), buffer.data.end());
}

namespace {

// The public part of the structure together with the private data of the driver that follows it.
DWORD DevmodeBytes(const DEVMODEW* devmode) {
  return devmode != nullptr ? DWORD{devmode->dmSize} + devmode->dmDriverExtra : 0;
}

// A setting's text: the current settings, else the job's DEVMODE; empty
// when neither answers.
std::string PsSetting(IDeviceModelMgr* manager, const DEVMODEW* devmode, const char* feature) {
  // The opposite order to DevmodeSetting below; the two can give different answers when the job's
  // DEVMODE and the current settings disagree.
  std::string value;
  if (SUCCEEDED(manager->GetValue(std::string(feature), value))) return value;
  const char* option = nullptr;
  if (devmode != nullptr && SUCCEEDED(manager->GetValue(devmode, DevmodeBytes(devmode), feature, &option)) &&
      option != nullptr)
    return option;
  return {};
}

// A decimal integer as the description writes it: leading blanks, a sign,
// the digits up to the first other character; 0 without digits, and held
// within 32 bits.
int32_t LeadingDecimal(const std::string& text) {
  // "-12.7" gives -12, and "99999999999" is held at 2147483647.
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// Any other text, an empty one included, counts as one page per sheet, the only case in which
// ReadOutputPaper looks for another paper.
uint16_t NupCount(const std::string& value) {
  static const std::pair<const char*, uint16_t> kCounts[] = {{"2Up", 2}, {"4Up", 4}, {"6Up", 6}, {"9Up", 9}, {"16Up", 16}};
  for (const auto& [name, n] : kCounts)
    if (value == name) return n;
  return 1;
}

// A setting of the job's DEVMODE, else of the current settings; empty when
// neither answers.
std::string DevmodeSetting(IDeviceModelMgr* manager, const DEVMODEW* devmode, const char* feature) {
  const char* option = nullptr;
  if (devmode != nullptr && SUCCEEDED(manager->GetValue(devmode, DevmodeBytes(devmode), feature, &option)) &&
      option != nullptr)
    return option;
  std::string value;
  if (SUCCEEDED(manager->GetValue(std::string(feature), value))) return value;
  return {};
}

// The "ImageableArea" of a "PaperSize" option (x0, y0, x1, y1, micrometres).
bool PaperImageableArea(IDeviceModelMgr* manager, const std::string& paper, PsSheetArea* area) {
  // The attribute lists bottom, top, right and left, so the entries are picked in the order 3, 1,
  // 2, 0 to give x0, y0, x1, y1. The area is untouched when fewer than four come back.
  std::vector<std::string> e;
  if (paper.empty() ||
      FAILED(manager->GetOptionAttribute(std::string("PaperSize"), paper, std::string("ImageableArea"), e)) ||
      e.size() < 4)
    return false;
  *area = {LeadingDecimal(e[3]), LeadingDecimal(e[1]), LeadingDecimal(e[2]), LeadingDecimal(e[0])};
  return true;
}

}  // namespace

bool ReadImageableArea(IDeviceModelMgr* manager, const DEVMODEW* devmode, PsSheetArea* area) {
  if (manager == nullptr || area == nullptr) return false;
  std::string paper;
  // A given DEVMODE decides alone: if it does not name a paper, the call fails and does not turn
  // to the current settings, unlike DevmodeSetting.
  if (devmode != nullptr) {
    const char* option = nullptr;
    if (FAILED(manager->GetValue(devmode, DevmodeBytes(devmode), "PaperSize", &option)) || option == nullptr) return false;
    paper = option;
  } else if (FAILED(manager->GetValue(std::string("PaperSize"), paper))) {
    return false;
  }
  return PaperImageableArea(manager, paper, area);
}

// Finds out whether the sheet that comes out differs from the document's paper. It reads nup,
// featureEquals and landscape from the input, so the caller must have filled these in.
// outputDiffers is set only after the new area is known; on every earlier return it is false and
// the other output fields are not touched.
void ReadOutputPaper(IDeviceModelMgr* manager, const DEVMODEW* devmode, PsDecorationInput* in) {
  in->outputDiffers = false;
  if (in->nup != 1) return;
  const std::string paper = DevmodeSetting(manager, devmode, "PaperSize");
  if (paper.empty()) return;
  std::string output;
  // A booklet takes its sheet from the booklet setting; otherwise another sheet is possible only
  // with "FitToNewPage" on.
  if (in->featureEquals("BookletLayout", "On")) {
    std::string booklet;
    if (FAILED(manager->GetValue(std::string("BookletOutputPaperSize"), booklet)) || booklet.empty() ||
        !GetBookletPaper(manager, paper, booklet, &output))
      return;
  } else {
    output = in->featureEquals("FitToNewPage", "On") ? DevmodeSetting(manager, devmode, "OutputPaperSize") : paper;
  }
  if (output == "SameAsPaperSize") output = paper;
  if (output.empty() || output == paper) return;
  PsSheetArea area;
  if (!PaperImageableArea(manager, output, &area)) return;
  std::vector<std::string> dimension;
  // The dimensions are optional: without them both stay 0 and the output paper still counts as
  // different.
  int32_t width = 0, height = 0;
  if (SUCCEEDED(manager->GetOptionAttribute(std::string("OutputPaperSize"), output, std::string("PaperDimension"),
                                            dimension)) &&
      dimension.size() >= 2) {
    width = LeadingDecimal(dimension[0]);
    height = LeadingDecimal(dimension[1]);
  }
  // The description is for the upright sheet, so for landscape x and y change places in the area
  // and in the dimensions alike.
  if (in->landscape) {
    area = {area.y0, area.x0, area.y1, area.x1};
    std::swap(width, height);
  }
  in->outputDiffers = true;
  in->outputArea = area;
  in->outputWidth = width;
  in->outputHeight = height;
  // The percentage becomes a factor, so 71 percent is 0.71.
  in->fitFactor = ComputeFitScalePercent(manager, paper, output) / 100.0;
}

bool SendPostScriptPageDecoration(IDeviceModelMgr* manager, const DEVMODEW* devmode, int dpi, uint16_t page,
                                  const WatermarkDrawing& drawing, const DecorationBlockSender& send) {
  if (manager == nullptr || !IsWatermarkSelected(manager)) return false;
  PsDecorationInput in;
  if (!ReadImageableArea(manager, devmode, &in.imageable)) return false;
  // Manager and DEVMODE are captured as pointers, so the function is valid only while both exist.
  // An unreadable setting equals no option.
  in.featureEquals = [manager, devmode](const char* feature, const char* option) {
    const std::string value = PsSetting(manager, devmode, feature);
    return !value.empty() && value == option;
  };
  in.drawing = drawing;
  in.watermarkSelected = true;
  CWatermarkInfo record(manager);
  WatermarkData data{};
  in.watermarkLoads = record.GetWatermarkData(&data);
  // A record that fails to load does not end the call. Type 0 is also the code of a text, so
  // watermarkLoads has to be looked at before the type.
  in.watermarkType = in.watermarkLoads ? data.type : 0;
  in.nup = NupCount(PsSetting(manager, devmode, "MultipleUp"));
  in.dpi = dpi > 0 ? dpi : 600;
  if (devmode != nullptr) {
    // Without a DEVMODE these three keep the defaults of the structure. Windows gives the paper
    // sizes in tenths of a millimetre, while the imageable area is in micrometres.
    in.landscape = devmode->dmOrientation == DMORIENT_LANDSCAPE;
    in.paperWidth = devmode->dmPaperWidth;
    in.paperLength = devmode->dmPaperLength;
  }
  in.page = page;
  // Comes after nup, landscape and featureEquals, all of which it reads.
  ReadOutputPaper(manager, devmode, &in);
  auto sendText = [&send, page](const std::string& text, uint16_t injection) {
    // With no sender the passes are still built and the call returns true, but nothing goes out.
    if (!send) return;
    for (const std::vector<BYTE>& block : MakeDecorationBlocks(text, injection, page)) send(block);
  };
  sendText(BuildBackgroundPass(in), kPsInjectEndPageSetup);
  // The procedures go out only with page 0, in the setup of the document, while the background and
  // the foreground are sent for each page.
  if (page == 0) sendText(BuildProcedurePass(in), kPsInjectEndSetup);
  sendText(BuildForegroundPass(in), kPsInjectShowPage);
  return true;
}

}  // namespace Kzpf
