// The markup renderer's layout: passes, blocks, lines, runs and their
// wrapping and justification, the elements, and the links.
#include <algorithm>

#include "UXMarkup.h"
#include "UXUrl.h"

namespace UXStyle {

namespace {

// Tabs are not counted. Extent and Out both divide the justification by this count, so they have
// to use the same one.
int Blanks(const std::u16string& s) { return static_cast<int>(std::count(s.begin(), s.end(), u' ')); }

bool IsWhite(char16_t c) { return c == u' ' || c == u'\t'; }

void TrimRight(std::u16string& s) {
  while (!s.empty() && IsWhite(s.back())) s.pop_back();
}

void TrimLeft(std::u16string& s) {
  size_t i = 0;
  while (i < s.size() && IsWhite(s[i])) ++i;
  s.erase(0, i);
}

// Characters a line may end with. WrapRun leaves them on the upper line, except that a blank is
// trimmed off there.
const std::u16string kBreaks = u" -.,!:;)}]?";

}  // namespace

// ---- Measuring and drawing

SIZE CUXMarkupRenderer::Measure(HDC dc, const std::u16string& text) {
  m_dc = dc;
  Justify(0, 0);
  m_text = ReplaceEntities(text);
  SIZE size{0, 0};
  if (m_text.empty()) return size;
  m_measure = true;
  // Zero stands for no wrapping. The layout then sees W == 0 and lets runs grow to their natural
  // width.
  m_measuredWidth = m_wrap ? m_maxWidth : 0;
  size = RunPass(RECT{0, 0, m_measuredWidth, 0});
  if (size.cx == 0 && size.cy == 0) m_text.clear();  // tags alone: nothing to draw
  if (m_maxWidth != 0) size.cx = m_maxWidth;
  size.cy += 1;
  return size;
}

// Lays the kept text out a second time with the records of the latest Measure. The line breaks
// come from the measured width rather than from the width of `rect`, which serves for alignment
// and for percentage rules.
void CUXMarkupRenderer::Draw(HDC dc, const RECT& rect) {
  if (m_text.empty()) return;
  m_dc = dc;
  m_measure = false;
  RunPass(rect);
}

// One full pass over the text, used for measuring and for drawing alike. Both passes take the same
// path through blocks, runs and tags, so line n and link n of the draw pass are those of the
// measure pass. Measuring empties the link areas too, and they are filled again while drawing.
SIZE CUXMarkupRenderer::RunPass(RECT rect) {
  if (m_measure) m_lines.clear();
  // Each pass records the link areas it lays out afresh: repaints do not
  // pile up copies of the same areas.
  m_links.clear();
  m_lineIndex = 0;
  // Numbers restart with the pass, and ApplyLink counts up before use, so the first link is 0 in
  // both passes and can be compared with the hovered number kept from earlier.
  m_linkCounter = -1;
  m_stack.clear();
  ResetStyle();
  ApplyRule(u"body", m_style);

  m_lf = LOGFONTW{};
  m_lf.lfCharSet = DEFAULT_CHARSET;
  MakeFont();
  // The values returned here belong to the caller's DC and are put back at the end.
  // SelectStyleFont also needs the saved font in between.
  m_savedFont = ::SelectObject(m_dc, m_font);
  m_savedBkMode = ::SetBkMode(m_dc, m_style.bkMode);
  m_savedText = ::SetTextColor(m_dc, m_style.text);
  m_savedBack = ::SetBkColor(m_dc, m_style.background);
  ::GetTextMetricsW(m_dc, &m_tm);

  SIZE total{0, 0};
  // Blocks start at each "<table" not escaped by a second "<"; the search
  // goes on behind the tag a block starts with.
  size_t start = 0;
  while (start < m_text.size()) {
    size_t next = start;
    for (;;) {
      // Searching from one character further keeps a block from finding its own opening tag again.
      // For "a<table>b" the blocks are "a" and "<table>b".
      next = m_text.find(u"<table", next + 1);
      if (next == std::u16string::npos || m_text[next - 1] != u'<') break;
    }
    const size_t end = next == std::u16string::npos ? m_text.size() : next;
    const SIZE block = LayoutBlock(m_text.substr(start, end - start), rect);
    total.cx = std::max(total.cx, block.cx);
    total.cy += block.cy;
    // Only the draw pass moves down by the block's height; while measuring, just the height of a
    // block counts, not its position.
    if (!m_measure) rect.top += block.cy;
    start = end;
  }

  ::SetBkMode(m_dc, m_savedBkMode);
  ::SetBkColor(m_dc, m_savedBack);
  ::SetTextColor(m_dc, m_savedText);
  ::SelectObject(m_dc, m_savedFont);
  m_stack.clear();
  ::DeleteObject(m_font);
  m_font = nullptr;
  return total;
}

void CUXMarkupRenderer::MakeFont() {
  // A positive height asks GDI for the cell height, a negative one would mean the character
  // height.
  m_lf.lfHeight = m_style.height;
  m_lf.lfWeight = m_style.weight;
  m_lf.lfItalic = m_style.italic;
  m_lf.lfUnderline = m_style.underline;
  m_lf.lfStrikeOut = m_style.strikeout;
  // One place is left for the terminating zero that the fill below supplies, so a longer face name
  // is cut to fit.
  const size_t n = std::min<size_t>(m_style.face.size(), LF_FACESIZE - 1);
  std::fill(std::begin(m_lf.lfFaceName), std::end(m_lf.lfFaceName), 0);
  std::copy_n(m_style.face.data(), n, m_lf.lfFaceName);
  m_font = ::CreateFontIndirectW(&m_lf);
}

// Brings the DC in line with m_style after a style level opens or closes. The original font is
// selected first because a font must not be deleted while a DC holds it. The text metrics are read
// anew since PlaceText and Tab work with those of the current font.
void CUXMarkupRenderer::SelectStyleFont() {
  ::SelectObject(m_dc, m_savedFont);
  if (m_font) ::DeleteObject(m_font);
  MakeFont();
  ::SelectObject(m_dc, m_font);
  ::GetTextMetricsW(m_dc, &m_tm);
  ::SetBkMode(m_dc, m_style.bkMode);
  ::SetTextColor(m_dc, m_style.text);
  ::SetBkColor(m_dc, m_style.background);
}

SIZE CUXMarkupRenderer::Extent(const std::u16string& text) const {
  SIZE size{0, 0};
  ::GetTextExtentPoint32W(m_dc, text.c_str(), static_cast<int>(text.size()), &size);
  // Adds this text's part of the line's extra pixels. With 20 pixels over 4 blanks, a text holding
  // 2 of them grows by 10.
  if (m_justBlanks > 0) size.cx += m_justExtra * Blanks(text) / m_justBlanks;
  return size;
}

void CUXMarkupRenderer::Out(int x, int y, const std::u16string& text) {
  const int blanks = Blanks(text);
  if (m_justBlanks <= 0 || blanks == 0 || m_justExtra == 0) {
    ::TextOutW(m_dc, x, y, text.c_str(), static_cast<int>(text.size()));
    return;
  }
  // The extra pixels this text takes are spread over its blanks.
  std::vector<INT> ends(text.size(), 0);
  SIZE whole{};
  ::GetTextExtentExPointW(m_dc, text.c_str(), static_cast<int>(text.size()), 0, nullptr, ends.data(), &whole);
  std::vector<INT> dx(text.size(), 0);
  // The same formula as in Extent, so the drawn text ends where the layout moves m_x to and where
  // a link area ends.
  const int extra = m_justExtra * blanks / m_justBlanks;
  int given = 0, seen = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // The extents are cumulative, so the difference of two neighbours is the advance of one
    // character.
    dx[i] = ends[i] - (i ? ends[i - 1] : 0);
    if (text[i] == u' ') {
      ++seen;
      // Taking the running total and subtracting what was given loses no pixel to rounding: 10
      // pixels over 3 blanks become 3, 3 and 4.
      const int share = extra * seen / blanks - given;
      dx[i] += share;
      given += share;
    }
  }
  ::ExtTextOutW(m_dc, x, y, 0, nullptr, text.c_str(), static_cast<UINT>(text.size()), dx.data());
}

// ---- Blocks and lines

SIZE CUXMarkupRenderer::LayoutBlock(const std::u16string& block, RECT rect) {
  const std::u16string text = u"<body>" + block + u"</body>";
  m_left = rect.left;
  m_top = rect.top;
  m_W = rect.right - rect.left;
  m_x = m_left;
  m_y = m_top;
  m_blockWidth = 0;
  const int firstLine = m_lineIndex;
  m_x = BeginLine(m_x);
  size_t pos = 0;
  while (pos < text.size()) {
    auto [run, tag] = NextToken(text, pos);
    if (!run.empty()) LayoutRun(run);
    if (!tag.empty()) HandleTag(tag);
  }
  // Closes a last line that has content. After a line break at the end of the block m_x is back at
  // the start, so no further empty line is added.
  if (m_x != m_lineStartX) EndLine(1, 0);
  Justify(0, 0);
  SIZE size{m_blockWidth, m_y - m_top};
  // A percentage rule took one pixel while measuring; its real share is added now that the block
  // width is known. With a block 200 wide, a line holding a 100 percent rule alone gives 1 + 200 =
  // 201.
  for (int i = firstLine; i < m_lineIndex && i < static_cast<int>(m_lines.size()); ++i)
    if (m_lines[static_cast<size_t>(i)].rulePercent != 0)
      size.cx = std::max<LONG>(size.cx, m_lines[static_cast<size_t>(i)].width +
                                            MulDiv(m_lines[static_cast<size_t>(i)].rulePercent, size.cx, 100));
  return size;
}

// Opens the line m_lineIndex and returns its starting x. Measuring appends an empty record, while
// drawing reads the finished one, because centring, right alignment and justification need the
// total width before the first run is drawn.
int CUXMarkupRenderer::BeginLine(int x) {
  int start = x;
  if (m_measure) {
    m_line = UXMarkupLine{};
    m_line.align = m_style.hAlign;
    m_lines.push_back(m_line);
    m_alignOffset = 0;
  } else {
    // The draw pass never reads past the lines the measure pass recorded.
    m_line = m_lineIndex < static_cast<int>(m_lines.size()) ? m_lines[static_cast<size_t>(m_lineIndex)] : UXMarkupLine{};
    m_line.width += MulDiv(m_W, m_line.rulePercent, 100);
    // Lines ended by a break or by the end of the block keep their natural spacing; stretching
    // them would tear apart the short last line of a paragraph.
    if (m_line.align == 3 && m_line.wrapMark == 1) Justify(WrapWidth() - m_line.width, m_line.blanks);
    else Justify(0, 0);
    if (m_line.align == 1) start = m_left + (m_W - m_line.width) / 2;
    else if (m_line.align == 2) start = m_left + m_W - m_line.width;
    // LogicalX takes this shift off again, so room and tab stops come out as they did in the
    // measure pass, where lines start at the left edge.
    m_alignOffset = start - x;
  }
  // What is still to be drawn on this line. LayoutRun counts both down to share out the
  // justification and to recognise the last run.
  m_restWidth = m_line.width;
  m_restBlanks = m_line.blanks;
  m_lineStartX = start;
  return start;
}

// Closes the line, moves down by `count` line heights (a count below 1 is taken as 1) and opens
// the next line at the left edge. `mark` is 1 for wrapping, the case in which justification
// applies.
void CUXMarkupRenderer::EndLine(int count, int mark) {
  m_line.wrapMark = mark;
  if (m_measure) {
    // A line without content gets the height of the current font, so an empty line still takes up
    // space.
    if (m_line.height == 0) m_line.height = m_tm.tmHeight;
    m_blockWidth = std::max(m_blockWidth, m_x - m_left);
    m_line.width = m_x - m_left;
    // Until here the height held just the part above the baseline, with the descent kept apart.
    // The draw pass reads the sum.
    m_line.height += m_line.descent;
    if (m_lineIndex < static_cast<int>(m_lines.size())) m_lines[static_cast<size_t>(m_lineIndex)] = m_line;
  }
  ++m_lineIndex;
  m_y += std::max(count, 1) * m_line.height;
  m_x = BeginLine(m_left);
}

// Measuring collects the largest ascent and descent of the line, drawing turns them into the top
// of the text. For fonts with ascent 19, descent 5 and ascent 13, descent 3 the line is 24 high;
// on the baseline their tops are at 24 - 19 - 5 = 0 and 24 - 13 - 5 = 6, so both stand on 19.
int CUXMarkupRenderer::PlaceText(int h) {
  if (m_measure) {
    m_line.descent = std::max<int>(m_line.descent, h - m_tm.tmAscent);
    m_line.height = std::max<int>(m_line.height, m_tm.tmAscent);
    return m_y;
  }
  const int H = m_line.height, D = m_line.descent;
  switch (m_style.vAlign) {
    case 1: return m_y + (H - m_tm.tmHeight) / 2;
    case 2: return m_y + H - m_tm.tmAscent;
    case 3: return m_y + H - m_tm.tmAscent - D;
    default: return m_y;
  }
}

// A box has no descent: its whole height counts as the part above the baseline.
int CUXMarkupRenderer::PlaceBox(int h) {
  if (m_measure) {
    m_line.height = std::max(m_line.height, h);
    return m_y;
  }
  const int H = m_line.height, D = m_line.descent;
  switch (m_style.vAlign) {
    case 1: return m_y + (H - h) / 2;
    case 2: return m_y + H - h;
    case 3: return m_y + H - D - h;
    default: return m_y;
  }
}

// ---- Runs

void CUXMarkupRenderer::LayoutRun(std::u16string run) {
  if (m_style.transform == 1) {
    for (auto& c : run)
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  } else if (m_style.transform >= 2) {
    for (auto& c : run)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    // The run is in lower case by now, so "hELLO wORLD" becomes "Hello World". The start of a run
    // counts as the start of a word.
    if (m_style.transform == 3)
      for (size_t i = 0; i < run.size(); ++i)
        if ((i == 0 || run[i - 1] == u' ') && run[i] >= u'a' && run[i] <= u'z')
          run[i] = static_cast<char16_t>(run[i] - u'a' + u'A');
  }
  while (!run.empty()) {
    // Room and wrapping are judged by natural widths, without the justification of the run before,
    // so that both passes break alike.
    Justify(0, 0);
    const SIZE whole = Extent(run);
    const int top = PlaceText(whole.cy);
    const int W = WrapWidth();
    const int room = W - (LogicalX() - m_left);
    std::u16string part;
    int cx = 0;
    if (m_maxWidth != 0 && W != 0 && whole.cx > room) {
      WrapRun(run, room, &part, &cx);
    } else {
      part = std::move(run);
      run.clear();
      cx = whole.cx;
    }
    if (m_measure) {
      // Overwritten by each run, so the last one laid out on a line decides its alignment.
      m_line.align = m_style.hAlign;
      m_line.blanks += Blanks(part);
    } else if (cx != 0) {
      const int before = cx;
      // This part is the last one on the line. Its trailing blanks are dropped before the
      // justification is worked out, otherwise they would take a share and the visible text would
      // stop short of the edge.
      if (cx == m_restWidth && !part.empty() && part.back() == u' ') {
        TrimRight(part);
        m_restBlanks = Blanks(part);
        m_restWidth = Extent(part).cx;
      }
      // Worked out anew for each part from what remains. With width 200, a line of 180 and 4
      // blanks, a first run of 100 with 2 blanks grows to 110; the other 80 then have 90 pixels of
      // room, and the line ends at 200.
      if (m_line.align == 3 && m_line.wrapMark == 1) Justify(room - m_restWidth, m_restBlanks);
      m_restWidth -= before;
      const SIZE drawn = Extent(part);
      cx = drawn.cx;
      // A link that wraps leaves one area per line, which share the link's number.
      if (m_style.linkKind != 0)
        m_links.push_back({RECT{m_x, top, m_x + cx, top + drawn.cy}, m_style.linkKind, m_linkCounter, m_style.linkTarget});
      Out(m_x, top, part);
      m_restBlanks -= Blanks(part);
      if (m_style.overline) {
        // LOGFONTW has no overline flag, so the line is drawn by hand, thicker for bold text.
        HPEN pen = ::CreatePen(PS_SOLID, m_style.weight >= 700 ? 2 : 1, m_style.text);
        HGDIOBJ old = ::SelectObject(m_dc, pen);
        ::MoveToEx(m_dc, m_x, top, nullptr);
        ::LineTo(m_dc, m_x + cx, top);
        ::SelectObject(m_dc, old);
        ::DeleteObject(pen);
      }
    }
    m_x += cx;
    if (!run.empty()) EndLine(1, 1);
  }
}

// Splits off what fits into `room`: up to the last break character that fits, else nothing if the
// line is already begun, else as many characters as fit. The rest stays in `run`. Justification is
// off while measuring here and is put back at the end.
void CUXMarkupRenderer::WrapRun(std::u16string& run, int room, std::u16string* part, int* cx) {
  const int saveExtra = m_justExtra, saveBlanks = m_justBlanks;
  Justify(0, 0);
  int breakAt = -1;
  if (room >= 0)
    for (size_t p = 1; p < run.size(); ++p) {
      if (kBreaks.find(run[p]) == std::u16string::npos) continue;
      // Widths grow with p, so no later break can fit either. If "Hello big" fits but "Hello big
      // world" does not, breakAt ends at 9, the part is "Hello big" and "world" remains.
      if (Extent(run.substr(0, p)).cx > room) break;
      breakAt = static_cast<int>(p);
    }
  const int W = WrapWidth();
  if (breakAt >= 0) {
    *part = run.substr(0, static_cast<size_t>(breakAt) + 1);
    TrimRight(*part);
    run.erase(0, static_cast<size_t>(breakAt) + 1);
    // Blanks at the break belong to neither line, so the next line starts with a word.
    TrimLeft(run);
    *cx = Extent(*part).cx;
  } else if (room != W) {
    part->clear();  // the whole run goes on the next line
    *cx = 0;
  } else {
    // At least one character is taken even if it is wider than the room, otherwise the loop in
    // LayoutRun would not end.
    size_t k = 1;
    while (k < run.size() && Extent(run.substr(0, k + 1)).cx <= room) ++k;
    *part = run.substr(0, k);
    run.erase(0, k);
    *cx = Extent(*part).cx;
  }
  m_justExtra = saveExtra;
  m_justBlanks = saveBlanks;
}

// ---- Tags

void CUXMarkupRenderer::HandleTag(const std::u16string& tag) {
  auto [name, attrs] = SplitTag(tag);
  const bool closing = !name.empty() && name[0] == u'/';
  if (closing) name.erase(0, 1);
  const auto [kind, style] = FindTag(name);
  // Unknown tags are dropped without a trace in the layout.
  if (kind == kNone) return;
  if (kind == kStyle) {
    if (closing) CloseStyle(style);
    else OpenStyle(name, style, attrs);
    return;
  }
  if (name == u"hr") Rule(attrs);
  else if (name == u"br") {
    // The first character of the attributes is skipped and the rest read as the number of lines;
    // without attributes it is one.
    const int n = attrs.empty() ? 1 : ParseLength(attrs.substr(1), 1, false);
    EndLine(n, 0);
  } else if (name == u"t") Tab(attrs);
  else if (name == u"bmp") Bitmap(attrs);
  else if (name == u"string") StringElement(attrs);
}

void CUXMarkupRenderer::OpenStyle(const std::u16string& tagName, const std::u16string& styleName,
                                  const std::u16string& attrs) {
  m_style.name = styleName;
  // The style is saved before the tag changes it, under the tag's style name, so closing restores
  // everything the tag altered in one step.
  m_stack.push_back(m_style);
  UXMarkupStyle& s = m_style;
  if (styleName == u"bold") {
    // 400 becomes 800, and bold inside bold stops at 900.
    s.weight = std::min(s.weight * 2, 900);
  } else if (styleName == u"italic") {
    // Toggled rather than set, so emphasis inside italic text stands out upright. Underline and
    // strikeout below work alike.
    s.italic = !s.italic;
  } else if (styleName == u"underline") {
    s.underline = !s.underline;
  } else if (styleName == u"strikeout") {
    s.strikeout = !s.strikeout;
  } else if (styleName == u"font") {
    ApplyFontAttributes(attrs);
  } else if (tagName == u"left" || tagName == u"center" || tagName == u"right" || tagName == u"justify") {
    s.hAlign = tagName == u"left" ? 0 : tagName == u"center" ? 1 : tagName == u"right" ? 2 : 3;
  } else if (styleName == u"baseline" || styleName == u"top" || styleName == u"vcenter" || styleName == u"bottom") {
    s.vAlign = styleName == u"baseline" ? 3 : styleName == u"top" ? 0 : styleName == u"vcenter" ? 1 : 2;
  } else if (styleName == u"span") {
    size_t p = 0;
    std::u16string n, v;
    // Several classes apply in the order they stand, so a later one overrides an earlier one.
    while (NextAttribute(attrs, p, &n, &v))
      if (n == u"class") ApplyRule(u"." + v, s);
  } else if (styleName == u"link") {
    ApplyLink(attrs);
  } else {
    // A style tag without code of its own gets its look from the style sheet rule named after it.
    ApplyRule(tagName, s);
  }
  SelectStyleFont();
  m_style.name.clear();
}

void CUXMarkupRenderer::CloseStyle(const std::u16string& styleName) {
  m_style.name = styleName;
  // A closing tag works only on the innermost level. With bold and then italic open, closing bold
  // is ignored until italic is closed.
  if (!m_stack.empty() && m_stack.back().name == styleName) {
    m_style = m_stack.back();
    m_stack.pop_back();
    SelectStyleFont();
  }
  m_style.name.clear();
}

void CUXMarkupRenderer::ApplyFontAttributes(const std::u16string& attrs) {
  UXMarkupStyle& s = m_style;
  size_t p = 0;
  std::u16string name, value;
  while (NextAttribute(attrs, p, &name, &value)) {
    if (name == u"face") {
      s.face = value;
    } else if (name == u"size") {
      s.height = ParseLength(value, s.height, true);
    } else if (name == u"color") {
      s.text = ParseColor(value, s.text);
    } else if (name == u"style") {
      // A minus holds for the next known letter only: "-bu" sets the weight to 400 and then turns
      // underline on. Unknown letters leave a pending minus in force.
      bool on = true;
      for (char16_t c : value) {
        switch (c) {
          case u'-': on = false; continue;
          case u'b': s.weight = on ? 700 : 400; break;
          case u'i': s.italic = on; break;
          case u'o': s.overline = on; break;
          case u's': s.strikeout = on; break;
          case u'u': s.underline = on; break;
          case u'+': break;
          default: continue;
        }
        on = true;
      }
    } else if (name == u"weight") {
      if (value == u"normal") s.weight = 400;
      else ApplyDeclarations(u"font-weight:" + value, s);
    } else if (name == u"bkgnd") {
      // Naming a colour makes the background opaque as well; without one it turns transparent.
      if (value.empty() || value == u"transparent") {
        s.bkMode = 1;
      } else {
        s.bkMode = 2;
        s.background = ParseColor(value, s.background);
      }
    }
  }
}

void CUXMarkupRenderer::ApplyLink(const std::u16string& attrs) {
  // A link without an address or message keeps an empty target, which gives it neither the hand
  // cursor nor an action. If both are given, the later attribute wins.
  m_style.linkKind = 2;
  m_style.linkTarget.clear();
  size_t p = 0;
  std::u16string name, value;
  while (NextAttribute(attrs, p, &name, &value)) {
    if (name == u"href") {
      m_style.linkKind = 1;
      m_style.linkTarget = value;
    } else if (name == u"msg") {
      m_style.linkKind = 2;
      m_style.linkTarget = value;
    }
  }
  ++m_linkCounter;
  // The hovered number comes from OnSetCursor, so the change of look shows with the next pass.
  ApplyRule(m_linkCounter == m_hotLink ? u"a:hover" : u"a:link", m_style);
}

// ---- Elements

void CUXMarkupRenderer::Rule(const std::u16string& attrs) {
  // A copy, so that the rule's colour and width do not reach the text after it. The style sheet
  // overrides the default width, and the attributes override the style sheet.
  UXMarkupStyle rule = m_style;
  rule.borderWidth = 1;
  ApplyRule(u"hr", rule);
  int number = 100;
  bool percent = true;
  size_t p = 0;
  std::u16string name, value;
  while (NextAttribute(attrs, p, &name, &value)) {
    if (name == u"width") {
      if (value.empty()) {
        percent = false;
      } else {
        percent = value.back() == u'%';
        number = ParseLength(value, 100, false);
      }
    } else if (name == u"size") {
      rule.borderWidth = ParseLength(value, rule.borderWidth, false);
    } else if (name == u"color") {
      rule.text = ParseColor(value, rule.text);
    }
  }
  int width = number;
  if (percent) {
    // The block's width is still open while measuring, so the percentage is noted on the line for
    // LayoutBlock and BeginLine. The one pixel makes the line count as having content.
    if (m_measure) {
      m_line.rulePercent += number;
      width = 1;
    } else {
      width = MulDiv(m_W, number, 100);
    }
  }
  if (m_measure) {
    m_line.height = std::max(m_line.height, rule.borderWidth + 8);
    m_line.align = m_style.hAlign;
  } else {
    const int mid = m_y + m_line.height / 2;
    m_draw.DrawStyledLine(m_dc, rule.borderWidth, m_x, mid, m_x + width, mid, rule.text, 1);
  }
  m_x += width;
}

// Moves on by `n` tab stops, counted from the left edge. With stops 28 apart, x = 40 goes to 56;
// from 56 itself, one tab goes on to 84.
void CUXMarkupRenderer::Tab(const std::u16string& attrs) {
  int n = attrs.empty() ? 1 : ParseLength(attrs.substr(1), 1, false);
  if (n == 0) n = 1;
  // The stop width is not set by any caller: four average characters.
  const int T = std::max<int>(1, 4 * m_tm.tmAveCharWidth);
  const int r = (LogicalX() - m_left) % T;
  if (r != 0) {
    m_x += T - r;
    --n;
  }
  m_x += n * T;
}

// Reserves the space of a bitmap without drawing it. The first source named in the order below
// decides; if it fails to load, the others are not tried and no space is taken.
void CUXMarkupRenderer::Bitmap(const std::u16string& attrs) {
  int idres = 0, iddll = 0, height = 100;
  bool heightPercent = true;
  std::u16string file, library;
  HBITMAP given = nullptr;
  size_t p = 0;
  std::u16string name, value;
  while (NextAttribute(attrs, p, &name, &value)) {
    if (name == u"idres") idres = ParseLength(value, idres, false);
    else if (name == u"iddll") iddll = ParseLength(value, iddll, false);
    else if (name == u"file") file = value;
    else if (name == u"srcdll") library = value;
    else if (name == u"handle") given = reinterpret_cast<HBITMAP>(static_cast<uintptr_t>(ParseLength(value, 0, false)));
    else if (name == u"height") {
      heightPercent = !value.empty() && value.back() == u'%';
      height = ParseLength(value, 100, false);
    }
  }
  HBITMAP bitmap = nullptr;
  bool owned = true;
  if (idres) {
    bitmap = static_cast<HBITMAP>(::LoadImageW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(idres), IMAGE_BITMAP, 0, 0, 0));
  } else if (!file.empty()) {
    bitmap = static_cast<HBITMAP>(
        ::LoadImageW(nullptr, file.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION | LR_DEFAULTSIZE));
  } else if (iddll) {
    // The library's pictures only: it is mapped as resources, none of its code runs.
    if (!library.empty())
      if (HMODULE module = ::LoadLibraryExW(library.c_str(), nullptr,
                                            LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {
        // The loaded bitmap is a copy of the resource, so the library can be released at once.
        bitmap = static_cast<HBITMAP>(::LoadImageW(module, MAKEINTRESOURCEW(iddll), IMAGE_BITMAP, 0, 0, 0));
        ::FreeLibrary(module);
      }
  } else if (given) {
    bitmap = given;
    // A handle from the markup belongs to whoever supplied it and must outlive this call.
    owned = false;
  }
  if (!bitmap) return;
  SIZE size{0, 0};
  m_draw.GetBitmapSize(bitmap, size);
  // A picture 48 high takes 24 with "50%" and 20 with "20". The width stays that of the bitmap.
  const int h = heightPercent ? MulDiv(size.cy, height, 100) : height;
  const int W = WrapWidth();
  if (m_maxWidth != 0 && W != 0 && size.cx > W - (LogicalX() - m_left)) EndLine(1, 1);
  // Done after a possible line end, so the width comes off the line the picture stands on, and
  // LayoutRun still recognises the last run there.
  m_restWidth -= size.cx;
  if (m_measure) {
    m_line.align = m_style.hAlign;
    PlaceBox(h);
  }
  m_x += size.cx;
  if (owned) ::DeleteObject(bitmap);
}

void CUXMarkupRenderer::StringElement(const std::u16string& attrs) {
  int id = 0;
  size_t p = 0;
  std::u16string name, value;
  while (NextAttribute(attrs, p, &name, &value)) {
    if (name == u"idres") id = m_stringId = ParseLength(value, m_stringId, false);
    else if (name == u"iddll") id = ParseLength(value, 0, false);
  }
  if (id == 0) return;
  const CString text = [&] {
    CString s;
    s.LoadString(static_cast<UINT>(id));
    return s;
  }();
  if (text.IsEmpty()) return;
  const std::u16string s(text.GetString());
  // The string is placed in one piece: it is not wrapped, and tags inside it are not read.
  const SIZE size = Extent(s);
  const int top = PlaceText(size.cy);
  if (m_measure) {
    m_line.align = m_style.hAlign;
  } else {
    if (m_style.linkKind != 0)
      m_links.push_back({RECT{m_x, top, m_x + size.cx, top + size.cy}, m_style.linkKind, m_linkCounter, m_style.linkTarget});
    Out(m_x, top, s);
  }
  m_x += size.cx;
}

// ---- Links

int CUXMarkupRenderer::HitTestLink(POINT pt) const {
  for (size_t i = 0; i < m_links.size(); ++i) {
    const RECT& r = m_links[i].rect;
    if (pt.x >= r.left && pt.x <= r.right && pt.y >= r.top && pt.y <= r.bottom) return static_cast<int>(i);
  }
  return -1;
}

bool CUXMarkupRenderer::OnSetCursor(POINT pt) {
  const int i = HitTestLink(pt);
  if (i >= 0) {
    const auto& area = m_links[static_cast<size_t>(i)];
    // Compared by number, so moving between two lines of the same link sends nothing.
    if (area.number != m_hotLink) {
      // Set before the message goes out, because SendMessageW returns after the owner has handled
      // it, and a repaint there already needs the new number.
      m_hotLink = area.number;
      if (m_repaintWindow && m_repaintMessage)
        ::SendMessageW(m_repaintWindow, m_repaintMessage, static_cast<WPARAM>(m_hotLink), m_repaintParam);
    }
    if (!area.target.empty() && m_hand) {
      ::SetCursor(m_hand);
      return true;
    }
    return false;
  }
  if (m_hotLink != -2) {
    // No link has this number, so the next pass draws them all with the normal link style.
    m_hotLink = -2;
    if (m_repaintWindow && m_repaintMessage)
      ::SendMessageW(m_repaintWindow, m_repaintMessage, static_cast<WPARAM>(-2), m_repaintParam);
  }
  return false;
}

// Takes an index from HitTestLink; its -1 for no hit is accepted and ignored.
void CUXMarkupRenderer::ActivateLink(int index) {
  if (index < 0 || index >= static_cast<int>(m_links.size())) return;
  const auto& area = m_links[static_cast<size_t>(index)];
  if (area.target.empty() || area.kind != 1) return;  // a message link does nothing on a click
  UXOpenUrl(CString(area.target.c_str()));
}

CString CUXMarkupRenderer::GetTipText(UINT id) {
  CString s;
  if (!s.LoadString(id)) return CString();
  const int first = s.Find(u'\n');
  if (first < 0) return CString();
  const int second = s.Find(u'\n', first + 1);
  // "Save\nSave the file\nMore" has line feeds at 4 and 18, giving 13 characters, "Save the file".
  // Without a second line feed the rest is taken; without a first one the result is empty.
  return second < 0 ? s.Mid(first + 1) : s.Mid(first + 1, second - first - 1);
}

}  // namespace UXStyle
