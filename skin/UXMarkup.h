// The markup renderer of the tooltip: a small HTML-like text (runs, tags
// with attributes, entities) styled by a CSS-like style sheet, laid out in
// lines of styled runs and drawn on a DC in two passes (measure, then draw
// in a rectangle of the measured size), with word wrapping to a maximum
// width, justification, rules, tabs, bitmap place holders, strings of the
// program's string table and links that change the cursor, ask the owner
// to repaint when the hovered one changes and open their address on a click.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "UXDrawManager.h"
#include "akstring.h"

namespace UXStyle {

struct UXMarkupStyle {
  std::u16string name;  // style name of the tag that opened this level
  int height = 16;      // cell height in pixels at 96 dots per inch
  int weight = 400;
  bool italic = false;
  bool underline = false;
  bool strikeout = false;
  bool overline = false;
  std::u16string face;
  COLORREF text = RGB(0, 0, 0);
  COLORREF background = RGB(255, 255, 255);
  int bkMode = 1;      // 1 transparent, 2 opaque
  int hAlign = 0;      // 0 left, 1 centre, 2 right, 3 justify
  int vAlign = 3;      // 0 top, 1 middle, 2 bottom, 3 baseline
  int borderStyle = 0; // 0 none, 1 solid, 2 dashed, 3 dotted, 6 double
  int borderWidth = 0;
  int transform = 0;   // 0 none, 1 upper, 2 lower, 3 capitalised words
  int linkKind = 0;    // 0 none, 1 address, 2 message
  std::u16string linkTarget;
};

struct UXMarkupLine {
  int width = 0;
  int height = 0;
  int descent = 0;
  int rulePercent = 0;
  int align = 0;
  int blanks = 0;
  int wrapMark = 0;  // 1: ended by wrapping
};

struct UXMarkupLinkArea {
  RECT rect;
  int kind;
  int number;
  std::u16string target;
};

class CUXMarkupRenderer {
 public:
  // Tag kinds of the tag table.
  enum TagKind { kNone = 0, kStyle = 1, kElement = 2 };

  CUXMarkupRenderer();
  ~CUXMarkupRenderer();
  CUXMarkupRenderer(const CUXMarkupRenderer&) = delete;
  CUXMarkupRenderer& operator=(const CUXMarkupRenderer&) = delete;

  void SetRepaintNotify(HWND window, UINT message, LPARAM lParam);
  void EnableWrap(int on) { m_wrap = on; }
  void SetMaxWidth(int width) { m_maxWidth = width; }
  int GetMaxWidth() const { return m_maxWidth; }

  // Prepares and measures `text`; kept with its lines for Draw.
  SIZE Measure(HDC dc, const std::u16string& text);
  void Draw(HDC dc, const RECT& rect);
  bool HasText() const { return !m_text.empty(); }

  int HitTestLink(POINT pt) const;
  // True when it set the hand cursor.
  bool OnSetCursor(POINT pt);
  void ActivateLink(int index);
  const std::vector<UXMarkupLinkArea>& LinkAreas() const { return m_links; }
  const std::vector<UXMarkupLine>& Lines() const { return m_lines; }
  int HotLink() const { return m_hotLink; }

  // The text of string `id` between its first and second line feed.
  static CString GetTipText(UINT id);

  // ---- The language (also used by the layout)
  void SetStyleSheet(const char16_t* text);
  void ApplyRule(const std::u16string& selector, UXMarkupStyle& style);
  void ApplyDeclarations(std::u16string text, UXMarkupStyle& style);
  COLORREF ParseColor(const std::u16string& value, COLORREF fallback) const;
  int ParseLength(std::u16string value, int base, bool fontSize) const;
  void ResetStyle();
  static std::u16string ReplaceEntities(const std::u16string& text);
  // The run up to the next tag and that tag's text (empty: none); `pos` moves on.
  static std::pair<std::u16string, std::u16string> NextToken(const std::u16string& text, size_t& pos);
  static std::pair<std::u16string, std::u16string> SplitTag(const std::u16string& tag);
  // False at the end of the attributes.
  static bool NextAttribute(const std::u16string& attrs, size_t& pos, std::u16string* name, std::u16string* value);
  // Kind and style name of a tag (without its closing mark).
  std::pair<TagKind, std::u16string> FindTag(const std::u16string& name) const;
  const UXMarkupStyle& CurrentStyle() const { return m_style; }

 private:
  // ---- Passes and layout
  SIZE RunPass(RECT rect);
  SIZE LayoutBlock(const std::u16string& block, RECT rect);
  int BeginLine(int x);
  void EndLine(int count, int mark);
  int PlaceText(int h);
  int PlaceBox(int h);
  void LayoutRun(std::u16string run);
  void WrapRun(std::u16string& run, int room, std::u16string* part, int* cx);
  void HandleTag(const std::u16string& tag);
  void OpenStyle(const std::u16string& tagName, const std::u16string& styleName, const std::u16string& attrs);
  void CloseStyle(const std::u16string& styleName);
  void ApplyFontAttributes(const std::u16string& attrs);
  void ApplyLink(const std::u16string& attrs);
  void Rule(const std::u16string& attrs);
  void Tab(const std::u16string& attrs);
  void Bitmap(const std::u16string& attrs);
  void StringElement(const std::u16string& attrs);
  void SelectStyleFont();
  void MakeFont();
  // Widths and drawing with the renderer's own justification: `m_justExtra`
  // pixels spread over `m_justBlanks` blanks, as many as a text holds.
  SIZE Extent(const std::u16string& text) const;
  void Out(int x, int y, const std::u16string& text);
  void Justify(int extra, int blanks) {
    m_justExtra = blanks > 0 ? extra : 0;
    m_justBlanks = blanks > 0 ? blanks : 0;
  }
  // Where the layout's x is in the line as the measure pass saw it.
  int LogicalX() const { return m_x - m_alignOffset; }
  int WrapWidth() const { return m_measure ? m_W : m_measuredWidth; }

  std::map<std::u16string, std::pair<TagKind, std::u16string>> m_tags;
  std::map<std::u16string, COLORREF> m_colours;
  std::map<std::u16string, std::u16string> m_rules;
  std::u16string m_sheet;

  HWND m_repaintWindow = nullptr;
  UINT m_repaintMessage = 0;
  LPARAM m_repaintParam = 0;
  UXMarkupStyle m_style;
  std::vector<UXMarkupStyle> m_stack;
  CUXDrawManager m_draw;
  HCURSOR m_hand = nullptr;
  int m_wrap = 0;
  int m_maxWidth = 0;
  int m_measuredWidth = 0;  // the layout width of the latest measure pass
  HDC m_dc = nullptr;
  std::u16string m_text;
  bool m_measure = true;
  int m_lineIndex = 0;
  int m_hotLink = -2;
  int m_linkCounter = -1;
  UXMarkupLine m_line;
  std::vector<UXMarkupLine> m_lines;
  std::vector<UXMarkupLinkArea> m_links;
  TEXTMETRICW m_tm{};
  LOGFONTW m_lf{};
  HFONT m_font = nullptr;
  HGDIOBJ m_savedFont = nullptr;
  int m_savedBkMode = 0;
  COLORREF m_savedText = 0, m_savedBack = 0;

  // The block being laid out.
  int m_left = 0, m_top = 0, m_W = 0;
  int m_x = 0, m_y = 0;
  int m_lineStartX = 0;
  int m_alignOffset = 0;
  int m_blockWidth = 0;
  int m_restWidth = 0, m_restBlanks = 0;
  int m_justExtra = 0, m_justBlanks = 0;
  int m_stringId = 0;
};

}  // namespace UXStyle
