// The markup renderer: its language (tokens, entities, colours, lengths,
// rules) as tables, its layout (lines, wrapping, rules, justification) and
// its links.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "UXMarkup.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "qvplat/windows.h"

namespace {

using UXStyle::CUXMarkupRenderer;

// A memory DC over a white 32-bit picture whose pixels the test reads.
class Canvas {
 public:
  // Makes a 32-bit bitmap and paints it white. The negative height stores the rows from the top
  // down, so pixel (x, y) lies at y * w_ + x without turning the picture over, and rows of 32-bit
  // pixels need no padding. The bitmap that was in the DC is kept for the destructor.
  Canvas(int w, int h) : w_(w), h_(h) {
    dc_ = CreateCompatibleDC(nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* p = nullptr;
    bitmap_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    bits_ = static_cast<DWORD*>(p);
    old_ = SelectObject(dc_, bitmap_);
    RECT all{0, 0, w, h};
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  // A bitmap should not be deleted while a DC holds it, so the old one is selected back first.
  ~Canvas() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  // The pixels are read from memory and not through GDI, so GdiFlush must first complete any
  // batched drawing. A pixel has blue in its low byte while a COLORREF has red there, hence the
  // reordering: 0x00FF8000 becomes RGB(255, 128, 0).
  COLORREF At(int x, int y) const {
    GdiFlush();
    const DWORD p = bits_[y * w_ + x];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }
  // The rightmost column in rows [top, bottom) that is not white; -1 for none.
  int RightmostInk(int top, int bottom) const {
    // Walks in from the right edge and stops at the first column with ink. The rows are clamped to
    // the picture, so a range that reaches outside it is allowed, and an empty one gives -1.
    for (int x = w_ - 1; x >= 0; --x)
      for (int y = std::max(top, 0); y < std::min(bottom, h_); ++y)
        if (At(x, y) != RGB(255, 255, 255)) return x;
    return -1;
  }
  // Only an exact match counts, so a blended pixel at the edge of smoothed text is not taken for
  // the colour.
  bool HasColour(COLORREF c) const {
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x)
        if (At(x, y) == c) return true;
    return false;
  }

 private:
  int w_, h_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ old_;
  // Points into the memory of bitmap_, so it is valid only while that bitmap lives.
  DWORD* bits_ = nullptr;
};

// Tests measure markup on canvas_ and compare it with widths that Width takes from GDI in the same
// font. The expectations thus follow the font at hand and hold no fixed pixel counts for text.
class MarkupTest : public qvtest::FreshMachine {
 protected:
  // Widths in the body style's font (13 points of the library's sans face).
  int Width(const std::u16string& text) {
    LOGFONTW lf{};
    // 13 points at 96 dots an inch are 13 * 96 / 72 = 17.3, taken as 17. A positive height asks
    // for the height of the cell, not of the characters.
    lf.lfHeight = 17;
    lf.lfWeight = 400;
    lf.lfCharSet = DEFAULT_CHARSET;
    std::u16string face = u"Quorvel Sans";
    // The structure starts zeroed and the 12 characters fit its 32, so the copied name stays ended
    // by a zero.
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    HFONT f = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(canvas_.dc(), f);
    SIZE s{};
    GetTextExtentPoint32W(canvas_.dc(), text.c_str(), static_cast<int>(text.size()), &s);
    TEXTMETRICW tm{};
    GetTextMetricsW(canvas_.dc(), &tm);
    // A side effect that callers rely on: lineHeight_ is 0 until Width has run once in the test.
    lineHeight_ = tm.tmHeight;
    SelectObject(canvas_.dc(), old);
    DeleteObject(f);
    return s.cx;
  }
  // The texts of the ended lines, by their widths.
  std::vector<int> LineWidths(const CUXMarkupRenderer& r, size_t lines) {
    // Stops at the renderer's last line. Too few lines then give a shorter list and a failed
    // comparison, not a read past the end; lines beyond the count asked for are not looked at.
    std::vector<int> out;
    for (size_t i = 0; i < lines && i < r.Lines().size(); ++i) out.push_back(r.Lines()[i].width);
    return out;
  }
  Canvas canvas_{600, 200};
  int lineHeight_ = 0;
};

// Goes through the renderer's reading in two steps: entities are replaced in the whole text, then
// the tokens are taken one by one. NextToken moves p forward itself, which is what ends the loop,
// and only the text part of its answer is kept.
std::u16string ShownText(const std::u16string& markup) {
  const std::u16string text = CUXMarkupRenderer::ReplaceEntities(markup);
  std::u16string shown;
  for (size_t p = 0; p < text.size();) shown += CUXMarkupRenderer::NextToken(text, p).first;
  return shown;
}

TEST_F(MarkupTest, TokensEntitiesColoursAndLengthsReadAsTheLanguageSays) {
  struct Shown {
    const char16_t* markup;
    const char16_t* text;
  } shown[] = {
      {u"a <<b> c", u"a <b> c"},       // "<<" is one "<", the rest plain text
      {u"x &amp;lt; y", u"x < y"},     // entities replaced one after the other
      {u"a&nbsp;b &copy;", u"a b \u00A9"},
      {u"<b>bold</b> and <x>", u"bold and "},
      {u"end <", u"end <"},            // a last "<" is text
      {u"open <b never", u"open b never"},
      {u"one\r\ntwo\tthree", u"onetwothree"},  // line feed and tab became elements
  };
  for (const auto& s : shown) EXPECT_EQ(ShownText(s.markup), s.text) << qvplat::ToUtf8(s.markup);

  CUXMarkupRenderer r;
  // RGB(1, 2, 3) is passed as the fallback, so getting it back means that the value was not
  // understood. Plain numbers are read as a COLORREF with red in the low byte: 255 is red and
  // 0xFF00 green, while "#FF0000" has red in front.
  struct Colour {
    const char16_t* value;
    COLORREF expected;
  } colours[] = {
      {u"red", RGB(255, 0, 0)},       {u"Red", RGB(1, 2, 3)},  // names are matched exactly
      {u"#FF0000", RGB(255, 0, 0)},   {u"#2AACE9", RGB(0x2A, 0xAC, 0xE9)},
      {u"255", RGB(255, 0, 0)},       {u"0xFF00", RGB(0, 255, 0)},
      {u"#F00", RGB(1, 2, 3)},        {u"", RGB(1, 2, 3)},
      {u"darkseagreen", RGB(0x8F, 0xBC, 0x8B)}, {u"grey", RGB(1, 2, 3)},
      {u"lightgrey", RGB(0xD3, 0xD3, 0xD3)},    {u"window", GetSysColor(COLOR_WINDOW)},
  };
  for (const auto& c : colours)
    EXPECT_EQ(r.ParseColor(c.value, RGB(1, 2, 3)), c.expected) << qvplat::ToUtf8(c.value);

  // The base serves the relative and empty values: 65% of 17 is 11.05, read as 11, and an empty
  // value gives the base itself. With fontSize set, a bare 3 gives 12 and not 3 pixels. Units are
  // matched in lower case only, so "13PT" is plain 13 while "13pt" is 17.
  struct Length {
    const char16_t* value;
    int base;
    bool fontSize;
    int expected;
  } lengths[] = {
      {u"3", 16, true, 12},   {u"+1", 16, true, 8},   {u"3", 16, false, 3},  {u"13pt", 0, false, 17},
      {u"13PT", 0, false, 13}, {u"65%", 17, false, 11}, {u"", 9, false, 9},   {u"12px", 0, false, 12},
      {u"1in", 0, false, 96},
  };
  for (const auto& l : lengths)
    EXPECT_EQ(r.ParseLength(l.value, l.base, l.fontSize), l.expected) << qvplat::ToUtf8(l.value);
}

TEST_F(MarkupTest, RulesAndDeclarationsApplyOnlyWhatTheyName) {
  CUXMarkupRenderer r;
  UXStyle::UXMarkupStyle s;
  // No sheet has been set yet, so this rule comes from the renderer's built-in one.
  r.ApplyRule(u"h2", s);
  EXPECT_EQ(s.text, RGB(0x2A, 0xAC, 0xE9));
  EXPECT_EQ(s.weight, 700);
  EXPECT_EQ(s.height, 20) << "15 points";

  r.SetStyleSheet(u"h1 , h2 {color:Red} div p {font-weight:bold} .note {text-decoration: underline, overline}");
  s = {};
  // The name is found although it is given in upper case. The value "Red" works only because the
  // declaration was lower-cased when stored: ParseColor does not know it with a capital.
  r.ApplyRule(u"H1", s);
  EXPECT_EQ(s.text, RGB(255, 0, 0)) << "stored under its first word, the declaration lower-cased";
  s = {};
  r.ApplyRule(u"h2", s);
  EXPECT_EQ(s.text, RGB(0, 0, 0)) << "selector lists are not read";
  // The rule "div p" is stored under div, so its weight lands on div itself. The style is not
  // reset between these calls: each rule adds to what is already there.
  r.ApplyRule(u"div", s);
  EXPECT_EQ(s.weight, 700);
  r.ApplyRule(u".note", s);
  EXPECT_TRUE(s.underline);
  EXPECT_TRUE(s.overline);

  s = {};
  r.ApplyDeclarations(u"font-style:; color:red", s);
  EXPECT_FALSE(s.italic);
  EXPECT_EQ(s.text, RGB(0, 0, 0)) << "\"color:red\" became font-style's value";
  // One text with three declarations, applied on top of the style as it stands. The background
  // colour brings bkMode 2 with it, which is GDI's OPAQUE.
  r.ApplyDeclarations(u"border-style: dashed; background-color: #00FF00; font-weight: 650", s);
  EXPECT_EQ(s.borderStyle, 2);
  EXPECT_EQ(s.borderWidth, 1);
  EXPECT_EQ(s.bkMode, 2);
  EXPECT_EQ(s.background, RGB(0, 255, 0));
  EXPECT_EQ(s.weight, 650);
}

TEST_F(MarkupTest, TextsWrapAtTheWidthAsATableOfCases) {
  // A limit of aaaBbb + 2 holds two words but not the third. The first line is then expected to be
  // exactly aaaBbb wide, so the blank at which it breaks is not counted.
  const int aaaBbb = Width(u"aaa bbb");
  const int word = Width(u"abcdefghijklmnop");
  // A maxWidth of 0 means no limit. An empty lines list marks the one case whose cuts depend on
  // the widths of single characters; it is checked by bounds instead.
  struct Case {
    const char* name;
    std::u16string text;
    int maxWidth;
    int wrap;
    std::vector<int> lines;  // the widths of the lines, in order
  } cases[] = {
      {"fits", u"aaa bbb", 0, 1, {aaaBbb}},
      {"breaks after the last blank that fits", u"aaa bbb ccc", aaaBbb + 2, 1, {aaaBbb, Width(u"ccc")}},
      {"no width, no wrapping", u"aaa bbb ccc", 0, 1, {Width(u"aaa bbb ccc")}},
      {"wrap flag off measures unbroken", u"aaa bbb ccc", aaaBbb + 2, 0, {Width(u"aaa bbb ccc")}},
      {"a hyphen stays at the end of its line", u"aaaa-aaa", Width(u"aaaa") + 1, 1,
       {Width(u"aaaa-"), Width(u"aaa")}},
      {"a word too wide is cut by characters", u"abcdefghijklmnop", word / 2, 1, {}},
      {"a word that only fails after other text moves whole", u"x<b>abcdefgh</b>", Width(u"abcdefg") + 2, 1,
       {Width(u"x")}},
      {"line breaks count their lines", u"abc<br=3>d", 0, 1, {Width(u"abc"), Width(u"d")}},
      {"a rule keeps its line", u"x<hr width=50>y", 0, 1, {Width(u"x") + 50 + Width(u"y")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new renderer for each case, so that no wrap flag or width carries over.
    CUXMarkupRenderer r;
    r.EnableWrap(c.wrap);
    r.SetMaxWidth(c.maxWidth);
    const SIZE size = r.Measure(canvas_.dc(), c.text);
    // The limit is half the word, so two lines would do only if a cut fell exactly in the middle;
    // hence at least three lines.
    if (c.lines.empty()) {
      // Each line holds as many characters as fit, at least one.
      ASSERT_GE(r.Lines().size(), 3u);
      for (size_t i = 0; i + 1 < r.Lines().size(); ++i) EXPECT_LE(r.Lines()[i].width, c.maxWidth);
      continue;
    }
    EXPECT_EQ(LineWidths(r, c.lines.size()), c.lines);
    EXPECT_EQ(size.cx, c.maxWidth ? c.maxWidth : *std::max_element(c.lines.begin(), c.lines.end()))
        << "a maximum width is the text's width";
  }

  CUXMarkupRenderer r;
  EXPECT_EQ(r.Measure(canvas_.dc(), u"").cy, 0);
  // Tags without text still make a block, one pixel high and as wide as the maximum width, if one
  // is set. Only the empty string has no height.
  const SIZE tags = r.Measure(canvas_.dc(), u"<b></b>");
  EXPECT_EQ(tags.cx, 0);
  EXPECT_EQ(tags.cy, 1);
  EXPECT_FALSE(r.HasText()) << "tags alone leave nothing to draw";
  r.SetMaxWidth(323);
  EXPECT_EQ(r.Measure(canvas_.dc(), u"<b></b>").cx, 323);
  r.SetMaxWidth(0);
  const int one = r.Measure(canvas_.dc(), u"abc<br>").cy;
  const int two = r.Measure(canvas_.dc(), u"abc<br><br>").cy;
  // The Width calls above have left the body font's line height in lineHeight_.
  EXPECT_EQ(two - one, lineHeight_) << "a trailing break adds no height, a second one a line";
  const SIZE half = r.Measure(canvas_.dc(), u"x<hr width=50%>y");
  // The rule first counts as 1 pixel, then half of that natural width is added: a natural width of
  // 20 would give 20 + 10 = 30.
  const int natural = Width(u"x") + 1 + Width(u"y");
  EXPECT_EQ(half.cx, natural + MulDiv(50, natural, 100)) << "a half-width rule grows the block by half";
}

TEST_F(MarkupTest, JustifiedLinesEndedByWrappingReachTheRightEdge) {
  // Four words fit with 4 pixels to spare and the fifth does not, so the first line is one that
  // wrapping ended.
  const int W = Width(u"aa bb cc dd") + 4;
  const std::u16string words = u"aa bb cc dd ee";
  // The canvas is 20 pixels wider than the text, so ink past the edge would be seen. Only the
  // first line's height is searched, because the second is ended by the text and not by wrapping.
  auto rightEdge = [&](const std::u16string& markup) {
    Canvas c(W + 20, 80);
    CUXMarkupRenderer r;
    r.EnableWrap(1);
    r.SetMaxWidth(W);
    const SIZE size = r.Measure(c.dc(), markup);
    r.Draw(c.dc(), RECT{0, 0, size.cx, size.cy});
    return c.RightmostInk(0, r.Lines()[0].height);
  };
  const int left = rightEdge(u"<font color=black>" + words + u"</font>");
  const int justified = rightEdge(u"<justify><font color=black>" + words + u"</font></justify>");
  // Left-aligned text leaves the 4 spare pixels free, and justified text must use them up without
  // passing the edge.
  EXPECT_LT(left, W - 3);
  EXPECT_GE(justified, W - 3) << "the free width is spread over the blanks";
  EXPECT_LT(justified, W + 1);
}

// Window procedure of the owner: notes the link number that each repaint message carries in
// wParam. The vector's address sits in GWLP_USERDATA and is null until the test sets it, hence the
// check.
LRESULT CALLBACK Recorder(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_USER + 101) {
    auto* heard = reinterpret_cast<std::vector<int>*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (heard) heard->push_back(static_cast<int>(wp));
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

TEST_F(MarkupTest, LinksAreAreasOfTheLatestDrawAndTheHoveredOneAsksForARepaint) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Recorder;
  wc.lpszClassName = u"QvMarkupOwner";
  RegisterClassExW(&wc);
  HWND owner = CreateWindowExW(0, u"QvMarkupOwner", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(owner, nullptr);
  std::vector<int> heard;
  SetWindowLongPtrW(owner, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&heard));

  CUXMarkupRenderer r;
  r.SetRepaintNotify(owner, WM_USER + 101, 0);
  const SIZE size = r.Measure(canvas_.dc(), u"<a href=\"http://printer.example/\">one</a> and <a msg=two>two</a> <a>three</a>");
  EXPECT_TRUE(r.LinkAreas().empty()) << "areas come from drawing";
  for (int paint = 0; paint < 3; ++paint) r.Draw(canvas_.dc(), RECT{0, 0, size.cx, size.cy});
  ASSERT_EQ(r.LinkAreas().size(), 3u) << "repaints do not pile up areas";
  // Kind 1 is a link with an href. The message link and the one without any target are both kind 2
  // and differ only in their target. The number counts the links from 0 in the order of the text.
  struct Area {
    int kind;
    int number;
    std::u16string target;
  } expected[] = {{1, 0, u"http://printer.example/"}, {2, 1, u"two"}, {2, 2, u""}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.LinkAreas()[static_cast<size_t>(i)].kind, expected[i].kind);
    EXPECT_EQ(r.LinkAreas()[static_cast<size_t>(i)].number, expected[i].number);
    EXPECT_EQ(r.LinkAreas()[static_cast<size_t>(i)].target, expected[i].target);
  }
  EXPECT_EQ(r.LinkAreas()[0].rect.left, 0);
  EXPECT_EQ(r.LinkAreas()[1].rect.left, Width(u"one and "));

  // Looks the area up at each call and keeps no copy, since drawing again rebuilds the areas.
  auto centre = [&](int i) {
    const RECT& a = r.LinkAreas()[static_cast<size_t>(i)].rect;
    return POINT{(a.left + a.right) / 2, (a.top + a.bottom) / 2};
  };
  EXPECT_EQ(r.HitTestLink(centre(1)), 1);
  EXPECT_TRUE(r.OnSetCursor(centre(1))) << "a link with a target shows the hand";
  EXPECT_EQ(r.HotLink(), 1);
  EXPECT_FALSE(r.OnSetCursor(centre(2))) << "no target, no hand";
  EXPECT_FALSE(r.OnSetCursor(POINT{size.cx + 50, 0}));
  // One number for each OnSetCursor call: links 1 and 2 as the pointer comes onto them, then -2 as
  // it leaves link 2 for empty space. HitTestLink on its own reports nothing.
  EXPECT_EQ(heard, (std::vector<int>{1, 2, -2}));

  // The hovered link is drawn in its hover style: the default sheet underlines it.
  r.OnSetCursor(centre(0));
  // The hover on link 0 stays with r while it measures a new text, so the first link of that text
  // is drawn hovered. The second renderer has seen no pointer and gives the picture to compare
  // with.
  Canvas plain(size.cx + 4, size.cy + 4), hovered(size.cx + 4, size.cy + 4);
  CUXMarkupRenderer other;
  other.Measure(plain.dc(), u"<a href=x>one</a>");
  other.Draw(plain.dc(), RECT{0, 0, size.cx, size.cy});
  r.Measure(hovered.dc(), u"<a href=x>one</a>");
  r.Draw(hovered.dc(), RECT{0, 0, size.cx, size.cy});
  // Fails only if the plain drawing has pure blue and the hovered one has lost it; it does not ask
  // for blue in either.
  EXPECT_FALSE(plain.HasColour(RGB(0, 0, 255)) && !hovered.HasColour(RGB(0, 0, 255)));
  int inkPlain = 0, inkHovered = 0;
  for (int y = 0; y < size.cy; ++y)
    for (int x = 0; x < Width(u"one"); ++x) {
      inkPlain += plain.At(x, y) != RGB(255, 255, 255);
      inkHovered += hovered.At(x, y) != RGB(255, 255, 255);
    }
  EXPECT_GT(inkHovered, inkPlain) << "the underline adds ink";

  r.ActivateLink(1);  // a message link does nothing on a click
  r.ActivateLink(2);  // nor one without a target
  r.ActivateLink(9);
  DestroyWindow(owner);
}

TEST_F(MarkupTest, ALibrarysPictureTakesItsWidthOnlyWhenTheLibraryAndItsPictureAreThere) {
  // The resource-only test library, copied in where a skin keeps its pictures.
  std::filesystem::create_directories(qvplat::ToHostPath(u"C:\\Skin"));
  std::filesystem::copy_file(qvplat::ModuleOutputDir() / "qvresfix.so", qvplat::ToHostPath(u"C:\\Skin\\pics.dll"));
  CUXMarkupRenderer plain;
  // The width of the text alone. Subtracting it in the loop leaves just what the picture reserves.
  const int text = plain.Measure(canvas_.dc(), u"ab").cx;
  // A reference that cannot be followed reserves nothing and does not disturb the text, whether
  // the library, the picture's number or the srcdll itself is absent.
  const struct {
    const char16_t* markup;
    int reserved;  // 9: the library's 9 by 1 one-bit picture
  } cases[] = {
      {u"<bmp srcdll='C:\\Skin\\pics.dll' iddll=302>ab", 9},
      {u"<bmp srcdll=pics iddll=302 height=10>ab", 0},  // not on the search path
      {u"<bmp srcdll='C:\\Skin\\pics.dll' iddll=999>ab", 0},
      {u"<bmp srcdll='C:\\Skin\\none.dll' iddll=302>ab", 0},
      {u"<bmp iddll=302>ab", 0},
  };
  for (const auto& c : cases) {
    CUXMarkupRenderer r;
    EXPECT_EQ(r.Measure(canvas_.dc(), c.markup).cx - text, c.reserved) << std::u16string(c.markup).size();
  }
  // Mapped for its pictures only and let go again: no module of it stays loaded.
  EXPECT_EQ(GetModuleHandleW(u"pics.dll"), nullptr);
}

}  // namespace
