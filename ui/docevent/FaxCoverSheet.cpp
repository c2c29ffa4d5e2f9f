/*
 * Builds one fax cover page in PostScript or PCL XL and returns it in a buffer that carries its
 * own length. GenerateFaxCoverPage checks its inputs, reads the paper's geometry and makes a
 * memory DC for measuring text. It writes the page start to the output, lets CoverSheetPainter
 * draw into a separate spooler, then appends the spooled drawing and the page end; that order
 * makes the page. The painter works in layout units and keeps a running top position that its
 * blocks move down. The graphics transform scales those units to the device.
 */
#include "FaxCoverSheet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "DataMgr.h"
#include "GdiObjects.h"
#include "MiniGdi.h"

namespace Kzpf {

namespace {

constexpr UINT kSenderHeading = 22547, kDestinationHeading = 22548, kCommentHeading = 22549, kLabelA = 22550,
               kLabelB = 22551;

uint32_t Get32(const BYTE* at) { return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24); }
void Put32(BYTE* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<BYTE>(value >> (8 * i));
}


// Adding 0.5 before the cut rounds to the nearest point for the non-negative sizes
// GetFaxPageGeometry lets through: 210000 is 8.268 inches or 595.28 points, so 595.
int32_t ToPoints(int32_t micrometres) {
  const float inches = static_cast<float>(micrometres) / 1000.0f / 25.4f;
  return static_cast<int32_t>(static_cast<double>(inches * 72.0f) + 0.5);
}

bool Empty(const char16_t* text) { return text == nullptr || text[0] == 0; }

// Lays out the three blocks and draws their lines as paths through the
// graphics context, in layout units that its transform maps to the device.
class CoverSheetPainter {
 public:
  // The font must be filled in before MeasureBlankLine, which creates it. At 96 units per inch the
  // font height is -16 and the text box has left 48 (half an inch), width 672 (7 inches) and top
  // 144 (1.5 inches).
  CoverSheetPainter(CGraphics& graphics, HDC hdc, IDataMgr* data, const FaxJobRecord& record, GDIInfo layout)
      : graphics_(graphics), hdc_(hdc), data_(data), record_(record), layout_(layout) {
    font_.lfHeight = -MulDiv(12, layout_.logPixelsX, 72);
    font_.lfWeight = FW_NORMAL;
    font_.lfCharSet = DEFAULT_CHARSET;
    std::u16string face = u"MS Shell Dlg";
    std::memcpy(font_.lfFaceName, face.c_str(), (face.size() + 1) * 2);
    bold_ = font_;
    bold_.lfWeight = FW_BOLD;
    lineHeight_ = MeasureBlankLine();
    left_ = layout_.logPixelsX / 2;
    width_ = 7 * layout_.logPixelsX;
    top_ = layout_.logPixelsY * 3 / 2;
  }

  // False when a heading could not be loaded or drawn; the texts of that block are still drawn. A
  // block without any text to show is left out together with its heading.
  bool Draw() {
    bool headings = true;
    const FaxJobRecord& r = record_;
    const bool anySender = !Empty(r.sender1) || !Empty(r.sender2) || !Empty(r.sender3) || !Empty(r.labelledA) ||
                           !Empty(r.labelledB);
    if (r.senderShown != 0 && anySender) {
      headings &= Heading(kSenderHeading);
      for (const char16_t* line : {r.sender1, r.sender2, r.sender3})
        if (!Empty(line)) Text(line, 0);
      if (!Empty(r.labelledA)) Text(Label(kLabelA) + r.labelledA, 0);
      if (!Empty(r.labelledB)) Text(Label(kLabelB) + r.labelledB, 0);
      top_ += lineHeight_ / 2;
    }
    std::vector<std::u16string> list;
    ParseMultiString(&r, &list);
    if ((r.destinationForm == 2 && !Empty(r.destinationText)) || (r.destinationForm == 1 && !list.empty())) {
      headings &= Heading(kDestinationHeading);
      if (r.destinationForm == 2) {
        Text(r.destinationText, 0);  // one line high, not clipped
      } else {
        std::u16string joined;
        for (const std::u16string& entry : list) joined += (joined.empty() ? u"" : u" ") + entry;
        Text(joined, top_ + 25 * lineHeight_);
      }
      top_ += lineHeight_ / 2;
    }
    if (!Empty(r.comment)) {
      headings &= Heading(kCommentHeading);
      // At most 15 lines, and not past 10.5 inches on Letter or 11.2 on A4: 1008 and 1075 units at
      // 96 per inch. Multiplying before dividing keeps the fraction of an inch in whole-number
      // arithmetic.
      int bottom = top_ + 15 * lineHeight_;
      if (r.paper == 1) bottom = std::min(bottom, layout_.logPixelsY * 21 / 2);
      if (r.paper == 0) bottom = std::min(bottom, layout_.logPixelsY * 112 / 10);
      Text(r.comment, bottom);
    }
    return headings;
  }

 private:
  // DT_CALCRECT measures without drawing; if it yields no height, the negated font height stands
  // in. The old font is selected back first, because a font must not be deleted while a DC holds
  // it.
  int MeasureBlankLine() {
    HDC screen = GetDC(nullptr);
    HDC dc = screen != nullptr ? screen : hdc_;
    HFONT font = CreateFontIndirectW(&font_);
    HGDIOBJ old = SelectObject(dc, font);
    RECT box{0, 0, 0, 0};
    DrawTextW(dc, u" ", 1, &box, DT_CALCRECT);
    SelectObject(dc, old);
    DeleteObject(font);
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return box.bottom - box.top > 0 ? box.bottom - box.top : -font_.lfHeight;
  }

  std::u16string Label(UINT id) {
    std::u16string text;
    if (data_ == nullptr || !data_->LoadString(id, text)) text.clear();
    return text;
  }

  bool Heading(UINT id) {
    std::u16string text;
    if (data_ == nullptr || !data_->LoadString(id, text) || text.empty()) return false;
    return DrawLines(text, bold_, 0);
  }

  void Text(const std::u16string& text, int bottom) { DrawLines(text, font_, bottom); }

  int Width(const std::u16string& text, const LOGFONTW& face) {
    HFONT font = CreateFontIndirectW(&face);
    HGDIOBJ old = SelectObject(hdc_, font);
    SIZE size{};
    GetTextExtentPoint32W(hdc_, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(hdc_, old);
    DeleteObject(font);
    return size.cx;
  }

  // The text broken at blanks (and at line feeds) to the box's width; a
  // word wider than the box is broken within it.
  std::vector<std::u16string> Lines(const std::u16string& text, const LOGFONTW& face) {
    std::vector<std::u16string> lines;
    size_t start = 0;
    // The test includes the end position, so an empty text gives one empty line, and a text ending
    // in a line feed gives an empty last line.
    while (start <= text.size()) {
      const size_t end = std::min(text.find(u'\n', start), text.size());
      std::u16string paragraph = text.substr(start, end - start);
      if (!paragraph.empty() && paragraph.back() == u'\r') paragraph.pop_back();
      std::u16string line;
      size_t at = 0;
      while (at < paragraph.size()) {
        size_t next = paragraph.find(u' ', at);
        if (next == std::u16string::npos) next = paragraph.size();
        const std::u16string word = paragraph.substr(at, next - at);
        const std::u16string candidate = line.empty() ? word : line + u" " + word;
        if (Width(candidate, face) <= width_ || line.empty()) {
          line = candidate;
          while (line.size() > 1 && Width(line, face) > width_) {
            // At least one character is cut off each time, so the loop ends even when a single
            // character is wider than the box.
            size_t fit = line.size() - 1;
            while (fit > 1 && Width(line.substr(0, fit), face) > width_) --fit;
            lines.push_back(line.substr(0, fit));
            line = line.substr(fit);
          }
        } else {
          lines.push_back(line);
          line = word;
        }
        at = next + 1;
      }
      lines.push_back(line);
      if (end == text.size()) break;
      start = end + 1;
    }
    return lines;
  }

  // Draws the lines from the current top down, none below `bottom` (0: no
  // limit); the top moves down by what was drawn.
  bool DrawLines(const std::u16string& text, const LOGFONTW& face, int bottom) {
    const CFont font(face);
    const CSolidBrush black(RGB(0, 0, 0));
    bool drawn = false;
    for (const std::u16string& line : Lines(text, face)) {
      // The test takes the line's lower edge, so only whole lines are drawn. An empty line, or one
      // whose path fails, still moves the top down.
      if (bottom != 0 && top_ + lineHeight_ > bottom) break;
      CPath path;
      if (!line.empty() && path.TextToPath(line, font, POINT{left_, top_})) drawn |= graphics_.DrawPath(black, path);
      top_ += lineHeight_;
    }
    return drawn || text.empty();
  }

  CGraphics& graphics_;
  HDC hdc_;
  IDataMgr* data_;
  const FaxJobRecord& record_;
  GDIInfo layout_;
  LOGFONTW font_{};
  LOGFONTW bold_{};
  int lineHeight_ = 0;
  int left_ = 0, width_ = 0, top_ = 0;
};

// A DC to lay the page out on: compatible with the printer's, or with the
// screen when the printer's cannot be made.
HDC LayoutDC(HANDLE printer) {
  DWORD needed = 0;
  // The first call only reports the size needed; the second fills the buffer. The name and DEVMODE
  // pointers in the record point into that buffer, so it must live until CreateDCW has returned.
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> info(needed);
  HDC printerDc = nullptr;
  if (needed != 0 && GetPrinterW(printer, 2, info.data(), needed, &needed)) {
    const auto* record = reinterpret_cast<const PRINTER_INFO_2W*>(info.data());
    printerDc = CreateDCW(u"WINSPOOL", record->pPrinterName, nullptr, record->pDevMode);
  }
  // A null DC here gives one compatible with the screen. The printer's DC is no longer needed
  // afterwards; the caller deletes the memory DC.
  HDC memory = CreateCompatibleDC(printerDc);
  if (printerDc != nullptr) DeleteDC(printerDc);
  return memory;
}

}  // namespace

void PageBuffer::PutCapacity(uint32_t capacity) { Put32(block_.data() + 4, capacity); }
uint32_t PageBuffer::Used() const { return Get32(block_.data()); }
uint32_t PageBuffer::Capacity() const { return Get32(block_.data() + 4); }

void PageBuffer::Append(const void* data, size_t length) {
  if (length == 0 || data == nullptr) return;
  const uint32_t used = Used(), capacity = Capacity();
  // Used stays below capacity, so the subtraction cannot wrap. An exact fit grows too: with 1000
  // of 1024 used, 24 more bytes give 1024 + 0 + 1024 = 2048. For 3000 bytes into an empty buffer
  // it is 1024 + 2048 + 1024 = 4096.
  if (length >= capacity - used) {
    const uint32_t grown = capacity + static_cast<uint32_t>(length / 1024 * 1024) + 1024;
    // Growing can move the block, so `data` must not point into this same buffer, and pointers
    // taken earlier from Data() go stale.
    block_.resize(8 + size_t{grown} + 4, 0);
    PutCapacity(grown);
  }
  std::memcpy(block_.data() + 8 + used, data, length);
  Put32(block_.data(), used + static_cast<uint32_t>(length));
  block_[8 + used + length] = 0;
}

const char* FaxPaperName(const FaxJobRecord& record) {
  return record.paper == 0 ? "A4" : record.paper == 1 ? "Letter" : "";
}

bool GetFaxPageGeometry(IDeviceModelMgr* manager, const FaxJobRecord& record, FaxPageGeometry* geometry) {
  const std::string paper = FaxPaperName(record);
  if (manager == nullptr || geometry == nullptr || paper.empty()) return false;
  // The list form: each value one decimal number.
  auto numbers = [&](const char* key, std::vector<long>* out) {
    std::vector<std::string> values;
    if (FAILED(manager->GetOptionAttribute(std::string("PaperSize"), paper, std::string(key), values))) return false;
    for (const std::string& item : values) {
      // Nine digits at most fit a 32-bit long, so std::stol cannot throw; a sign, blank or decimal
      // point fails the whole read.
      if (item.empty() || item.size() > 9 || item.find_first_not_of("0123456789") != std::string::npos) return false;
      out->push_back(std::stol(item));
    }
    return true;
  };
  std::vector<long> area, dimension;
  if (!numbers("ImageableArea", &area) || !numbers("PaperDimension", &dimension) || area.size() < 4 ||
      dimension.size() < 2)
    return false;
  // Filled locally first, so the caller's geometry stays untouched on every false return.
  FaxPageGeometry g;
  g.imageable = RECT{static_cast<LONG>(area[3]), static_cast<LONG>(area[1]), static_cast<LONG>(area[2]),
                     static_cast<LONG>(area[0])};
  g.page = SIZE{static_cast<LONG>(dimension[0]), static_cast<LONG>(dimension[1])};
  *geometry = g;
  return true;
}

void InjectPostScriptPageStart(const std::string&, SIZE page, POINT resolution, PageBuffer* out) {
  char line[128];
  out->Append("%%DFax Cover Sheet\r\n");
  out->Append("save\r\n");
  std::snprintf(line, sizeof line, "<</PageSize [%d %d]>>setpagedevice\r\n", ToPoints(page.cx), ToPoints(page.cy));
  out->Append(line);
  // PostScript counts y upwards from the bottom edge. Moving the origin up by the page height and
  // then flipping y puts it at the top left with y downwards. The last scale turns device units
  // into points: at 600 per inch, 72 / 600 is written as 0.12.
  std::snprintf(line, sizeof line, "0 %d translate\r\n", ToPoints(page.cy));
  out->Append(line);
  out->Append("1.00 -1.00 scale\r\n");
  // Whole numbers only: the C library's locale could write another point.
  auto hundredths = [](double v) {
    const long scaled = static_cast<long>(v * 100.0 + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld.%02ld", scaled / 100, scaled % 100);
    return std::string(text);
  };
  out->Append(hundredths(72.0 / resolution.x) + " " + hundredths(72.0 / resolution.y) + " scale\r\n");
}

// showpage must come first, since restore also brings back the page device that was in force
// before save.
void InjectPostScriptPageEnd(PageBuffer* out) { out->Append("showpage\r\nrestore\r\n"); }

void InjectPclXlPageStart(const std::string& paper, PageBuffer* out) {
  // The length is passed because the sequence holds a zero byte, where a plain C string would end.
  out->Append("\xC0\x00\xF8\x28", 4);  // portrait
  if (paper != "A4" && paper != "Letter") return;
  out->Append(paper == "A4" ? "\xC0\x02\xF8\x25" : std::string("\xC0\x00\xF8\x25", 4));
  out->Append("\xC0\x01\xF8\x26\x43\x61", 6);  // media source 1, BeginPage, PushGS
}

void InjectPclXlPageEnd(PageBuffer* out) { out->Append("\x60\x44", 2); }  // PopGS, EndPage

PageBuffer GenerateFaxCoverPage(IDataMgr* data, HANDLE printer, const FaxJobRecord* record, const DEVMODEW* devmode) {
  IDeviceModelMgr* manager = data != nullptr ? data->GetDeviceModelMgr() : nullptr;
  if (manager == nullptr || printer == nullptr || devmode == nullptr || record == nullptr) return {};
  std::string kind;
  if (FAILED(manager->GetValue(std::string("PDLKind"), kind)) || (kind != "PS" && kind != "PCL")) return {};
  FaxPageGeometry geometry;
  if (!GetFaxPageGeometry(manager, *record, &geometry)) return {};
  HDC memory = LayoutDC(printer);
  if (memory == nullptr) return {};
  PageBuffer output;
  {
    // The inner block ends the drawing objects before DeleteDC frees the memory DC they were
    // given.
    CPrintDC dc(memory, manager, devmode);
    PageBufferHolder spooler;
    dc.SetOutput(&spooler);
    CGraphics graphics(&dc);
    const GDIInfo layout;
    const POINT resolution{graphics.resolutionX > 0 ? graphics.resolutionX : layout.logPixelsX,
                           graphics.resolutionY > 0 ? graphics.resolutionY : layout.logPixelsY};
    const std::string paper = FaxPaperName(*record);
    if (kind == "PS")
      InjectPostScriptPageStart(paper, geometry.page, resolution, &output);
    else
      InjectPclXlPageStart(paper, &output);
    // From layout to device units: 600 over 96 is 6.25, so the left edge at 48 becomes 300, still
    // half an inch.
    graphics.Scale(static_cast<float>(resolution.x) / static_cast<float>(layout.logPixelsX),
                   static_cast<float>(resolution.y) / static_cast<float>(layout.logPixelsY));
    CoverSheetPainter(graphics, memory, data, *record, layout).Draw();
    output.Append(spooler.data.data(), spooler.data.size());
    if (kind == "PS")
      InjectPostScriptPageEnd(&output);
    else
      InjectPclXlPageEnd(&output);
  }
  DeleteDC(memory);
  // The smallest capacity the growth rule gives for the page.
  PageBuffer page;
  // One append into a fresh buffer: 5000 used bytes give 1024 + 4096 + 1024 = 6144, whatever steps
  // the output grew by.
  page.Append(output.Data(), output.Used());
  return page;
}

}  // namespace Kzpf
