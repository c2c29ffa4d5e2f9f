#include "WatermarkPrint.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "DeviceModelMgr.h"
#include "WatermarkInfo.h"
#include "WatermarkPainter.h"

namespace Kzpf {

namespace {

std::string WmText(IDeviceModelMgr* manager, const char* feature) {
  std::string value;
  if (manager == nullptr || FAILED(manager->GetValue(std::string(feature), value))) value.clear();
  return value;
}

int WmPixels(int32_t micrometres, int logPixels) {
  return static_cast<int>(static_cast<double>(micrometres) * logPixels / 1000 / 25.4 + 0.5);
}

}  // namespace

uint16_t GetWatermarkPositionCode(IDeviceModelMgr* manager) {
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
  if (manager == nullptr || FAILED(manager->GetValue(std::string("wmBorder"), value)) || value == "Off") return 0;
  return value == "Circle" ? 2 : 1;
}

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
  out.lfEscapement = out.lfOrientation = angle * 10;
  return out;
}

COLORREF BlendTowardWhite(COLORREF colour, int density) {
  const int keep = std::clamp(density, 0, 100);
  auto blend = [keep](int c) { return static_cast<BYTE>(c + (255 - c) * (100 - keep) / 100); };
  return RGB(blend(GetRValue(colour)), blend(GetGValue(colour)), blend(GetBValue(colour)));
}

std::unique_ptr<IXDriver> CPostScriptPrintDC::CreateDriver() {
  auto driver = std::make_unique<CXDriverPS>();
  driver->SetOutput(GetOutput());
  return driver;
}

std::string CWMJobGenerator::RenderWatermarkPostScript(IDeviceModelMgr* manager, int32_t paperWidth,
                                                       int32_t paperHeight, const RECT& imageable, HANDLE printer,
                                                       const DEVMODEW* devmode) {
  if (manager == nullptr || printer == nullptr) return {};
  const SIZE paper{WmPixels(paperWidth, screen_.logPixelsX), WmPixels(paperHeight, screen_.logPixelsY)};
  const RECT area{WmPixels(imageable.left, screen_.logPixelsX), WmPixels(imageable.top, screen_.logPixelsY),
                  WmPixels(imageable.right, screen_.logPixelsX), WmPixels(imageable.bottom, screen_.logPixelsY)};
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  if (needed == 0) return {};
  std::vector<BYTE> info(needed);
  if (!GetPrinterW(printer, 2, info.data(), needed, &needed)) return {};
  const auto* p2 = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
  HDC printerDc = CreateDCW(u"WINSPOOL", p2->pPrinterName, nullptr, p2->pDevMode);
  if (printerDc == nullptr) return {};
  HDC memory = CreateCompatibleDC(printerDc);
  std::string text;
  if (memory != nullptr) {
    PageBufferHolder buffer;
    CPostScriptPrintDC dc(memory, manager, devmode);
    dc.SetOutput(&buffer);
    {
      CGraphics graphics(&dc);
      CWatermarkPainter painter(&graphics, memory, paper, area, RECT{});
      std::string options;
      painter.transparent = SUCCEEDED(manager->GetValue(std::string("WatermarkOptions"), options)) &&
                            options == "Transparency";
      CWatermarkInfo record(manager);
      if (record.GetWatermarkData(&painter.data)) {
        if (painter.data.type == kWmText || painter.data.type == kWmTimeStamp) {
          painter.DrawText();
        } else if (painter.data.type == kWmBitmap) {
          painter.DrawBitmap();
        }
      }
    }
    text.assign(buffer.data.begin(), buffer.data.end());
    DeleteDC(memory);
  }
  DeleteDC(printerDc);
  return text;
}

}  // namespace Kzpf
