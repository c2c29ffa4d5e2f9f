// The markup language: the renderer's tables, tokens, tags, attributes,
// style sheet rules, declarations, colours and lengths.
#include <algorithm>
#include <cmath>
#include <cwctype>

#include "UXMarkup.h"
#include "UXState.h"

namespace UXStyle {

namespace {

constexpr LANGID kChineseSimplified = 2052;
constexpr LANGID kJapanese = 1041;

// One escape and its replacement text. "&lt;" becomes a doubled "<" because NextToken reads the
// pair as one literal "<"; a single one would open a tag.
struct Entity {
  const char16_t* text;
  const char16_t* replacement;
};
// Replaced one after the other in this order, so "&amp;lt;" ends as the
// escaped "<".
const Entity kEntities[] = {
    {u"&amp;", u"&"},       {u"&bull;", u"\u2022"},  {u"&copy;", u"\u00A9"}, {u"&euro;", u"\u20AC"},
    {u"&gt;", u">"},        {u"&iquest;", u"\u00BF"}, {u"&lt;", u"<<"},       {u"&nbsp;", u" "},
    {u"&para;", u"\u00B6"}, {u"&pound;", u"\u00A3"}, {u"&quot;", u"\""},     {u"&reg;", u"\u00AE"},
    {u"&trade;", u"\u2122"},
};

// A colour name and its value. The names must be lower case: ParseColor looks them up exactly, and
// ApplyDeclarations has lowered the text it passes.
struct NamedColour {
  const char16_t* name;
  COLORREF value;
};
const NamedColour kColours[] = {
    {u"aliceblue", RGB(0xF0, 0xF8, 0xFF)},
    {u"antiquewhite", RGB(0xFA, 0xEB, 0xD7)},
    {u"aqua", RGB(0x00, 0xFF, 0xFF)},
    {u"aquamarine", RGB(0x7F, 0xFF, 0xD4)},
    {u"azure", RGB(0xF0, 0xFF, 0xFF)},
    {u"beige", RGB(0xF5, 0xF5, 0xDC)},
    {u"bisque", RGB(0xFF, 0xE4, 0xC4)},
    {u"black", RGB(0x00, 0x00, 0x00)},
    {u"blanchedalmond", RGB(0xFF, 0xEB, 0xCD)},
    {u"blue", RGB(0x00, 0x00, 0xFF)},
    {u"blueviolet", RGB(0x8A, 0x2B, 0xE2)},
    {u"brown", RGB(0xA5, 0x2A, 0x2A)},
    {u"burlywood", RGB(0xDE, 0xB8, 0x87)},
    {u"cadetblue", RGB(0x5F, 0x9E, 0xA0)},
    {u"chartreuse", RGB(0x7F, 0xFF, 0x00)},
    {u"chocolate", RGB(0xD2, 0x69, 0x1E)},
    {u"coral", RGB(0xFF, 0x7F, 0x50)},
    {u"cornflowerblue", RGB(0x64, 0x95, 0xED)},
    {u"cornsilk", RGB(0xFF, 0xF8, 0xDC)},
    {u"crimson", RGB(0xDC, 0x14, 0x3C)},
    {u"cyan", RGB(0x00, 0xFF, 0xFF)},
    {u"darkblue", RGB(0x00, 0x00, 0x8B)},
    {u"darkcyan", RGB(0x00, 0x8B, 0x8B)},
    {u"darkgoldenrod", RGB(0xB8, 0x86, 0x0B)},
    {u"darkgray", RGB(0xA9, 0xA9, 0xA9)},
    {u"darkgreen", RGB(0x00, 0x64, 0x00)},
    {u"darkkhaki", RGB(0xBD, 0xB7, 0x6B)},
    {u"darkmagenta", RGB(0x8B, 0x00, 0x8B)},
    {u"darkolivegreen", RGB(0x55, 0x6B, 0x2F)},
    {u"darkorange", RGB(0xFF, 0x8C, 0x00)},
    {u"darkorchid", RGB(0x99, 0x32, 0xCC)},
    {u"darkred", RGB(0x8B, 0x00, 0x00)},
    {u"darksalmon", RGB(0xE9, 0x96, 0x7A)},
    {u"darkseagreen", RGB(0x8F, 0xBC, 0x8B)},
    {u"darkslateblue", RGB(0x48, 0x3D, 0x8B)},
    {u"darkslategray", RGB(0x2F, 0x4F, 0x4F)},
    {u"darkturquoise", RGB(0x00, 0xCE, 0xD1)},
    {u"darkviolet", RGB(0x94, 0x00, 0xD3)},
    {u"deeppink", RGB(0xFF, 0x14, 0x93)},
    {u"deepskyblue", RGB(0x00, 0xBF, 0xFF)},
    {u"dimgray", RGB(0x69, 0x69, 0x69)},
    {u"dodgerblue", RGB(0x1E, 0x90, 0xFF)},
    {u"firebrick", RGB(0xB2, 0x22, 0x22)},
    {u"floralwhite", RGB(0xFF, 0xFA, 0xF0)},
    {u"forestgreen", RGB(0x22, 0x8B, 0x22)},
    {u"fuchsia", RGB(0xFF, 0x00, 0xFF)},
    {u"gainsboro", RGB(0xDC, 0xDC, 0xDC)},
    {u"ghostwhite", RGB(0xF8, 0xF8, 0xFF)},
    {u"gold", RGB(0xFF, 0xD7, 0x00)},
    {u"goldenrod", RGB(0xDA, 0xA5, 0x20)},
    {u"gray", RGB(0x80, 0x80, 0x80)},
    {u"green", RGB(0x00, 0x80, 0x00)},
    {u"greenyellow", RGB(0xAD, 0xFF, 0x2F)},
    {u"honeydew", RGB(0xF0, 0xFF, 0xF0)},
    {u"hotpink", RGB(0xFF, 0x69, 0xB4)},
    {u"indianred", RGB(0xCD, 0x5C, 0x5C)},
    {u"indigo", RGB(0x4B, 0x00, 0x82)},
    {u"ivory", RGB(0xFF, 0xFF, 0xF0)},
    {u"khaki", RGB(0xF0, 0xE6, 0x8C)},
    {u"lavender", RGB(0xE6, 0xE6, 0xFA)},
    {u"lavenderblush", RGB(0xFF, 0xF0, 0xF5)},
    {u"lawngreen", RGB(0x7C, 0xFC, 0x00)},
    {u"lemonchiffon", RGB(0xFF, 0xFA, 0xCD)},
    {u"lightblue", RGB(0xAD, 0xD8, 0xE6)},
    {u"lightcoral", RGB(0xF0, 0x80, 0x80)},
    {u"lightcyan", RGB(0xE0, 0xFF, 0xFF)},
    {u"lightgoldenrodyellow", RGB(0xFA, 0xFA, 0xD2)},
    {u"lightgreen", RGB(0x90, 0xEE, 0x90)},
    {u"lightgrey", RGB(0xD3, 0xD3, 0xD3)},
    {u"lightpink", RGB(0xFF, 0xB6, 0xC1)},
    {u"lightsalmon", RGB(0xFF, 0xA0, 0x7A)},
    {u"lightseagreen", RGB(0x20, 0xB2, 0xAA)},
    {u"lightskyblue", RGB(0x87, 0xCE, 0xFA)},
    {u"lightslategray", RGB(0x77, 0x88, 0x99)},
    {u"lightsteelblue", RGB(0xB0, 0xC4, 0xDE)},
    {u"lightyellow", RGB(0xFF, 0xFF, 0xE0)},
    {u"lime", RGB(0x00, 0xFF, 0x00)},
    {u"limegreen", RGB(0x32, 0xCD, 0x32)},
    {u"linen", RGB(0xFA, 0xF0, 0xE6)},
    {u"magenta", RGB(0xFF, 0x00, 0xFF)},
    {u"maroon", RGB(0x80, 0x00, 0x00)},
    {u"mediumaquamarine", RGB(0x66, 0xCD, 0xAA)},
    {u"mediumblue", RGB(0x00, 0x00, 0xCD)},
    {u"mediumorchid", RGB(0xBA, 0x55, 0xD3)},
    {u"mediumpurple", RGB(0x93, 0x70, 0xDB)},
    {u"mediumseagreen", RGB(0x3C, 0xB3, 0x71)},
    {u"mediumslateblue", RGB(0x7B, 0x68, 0xEE)},
    {u"mediumspringgreen", RGB(0x00, 0xFA, 0x9A)},
    {u"mediumturquoise", RGB(0x48, 0xD1, 0xCC)},
    {u"mediumvioletred", RGB(0xC7, 0x15, 0x85)},
    {u"midnightblue", RGB(0x19, 0x19, 0x70)},
    {u"mintcream", RGB(0xF5, 0xFF, 0xFA)},
    {u"mistyrose", RGB(0xFF, 0xE4, 0xE1)},
    {u"moccasin", RGB(0xFF, 0xE4, 0xB5)},
    {u"navajowhite", RGB(0xFF, 0xDE, 0xAD)},
    {u"navy", RGB(0x00, 0x00, 0x80)},
    {u"oldlace", RGB(0xFD, 0xF5, 0xE6)},
    {u"olive", RGB(0x80, 0x80, 0x00)},
    {u"olivedrab", RGB(0x6B, 0x8E, 0x23)},
    {u"orange", RGB(0xFF, 0xA5, 0x00)},
    {u"orangered", RGB(0xFF, 0x45, 0x00)},
    {u"orchid", RGB(0xDA, 0x70, 0xD6)},
    {u"palegoldenrod", RGB(0xEE, 0xE8, 0xAA)},
    {u"palegreen", RGB(0x98, 0xFB, 0x98)},
    {u"paleturquoise", RGB(0xAF, 0xEE, 0xEE)},
    {u"palevioletred", RGB(0xDB, 0x70, 0x93)},
    {u"papayawhip", RGB(0xFF, 0xEF, 0xD5)},
    {u"peachpuff", RGB(0xFF, 0xDA, 0xB9)},
    {u"peru", RGB(0xCD, 0x85, 0x3F)},
    {u"pink", RGB(0xFF, 0xC0, 0xCB)},
    {u"plum", RGB(0xDD, 0xA0, 0xDD)},
    {u"powderblue", RGB(0xB0, 0xE0, 0xE6)},
    {u"purple", RGB(0x80, 0x00, 0x80)},
    {u"red", RGB(0xFF, 0x00, 0x00)},
    {u"rosybrown", RGB(0xBC, 0x8F, 0x8F)},
    {u"royalblue", RGB(0x41, 0x69, 0xE1)},
    {u"saddlebrown", RGB(0x8B, 0x45, 0x13)},
    {u"salmon", RGB(0xFA, 0x80, 0x72)},
    {u"sandybrown", RGB(0xF4, 0xA4, 0x60)},
    {u"seagreen", RGB(0x2E, 0x8B, 0x57)},
    {u"seashell", RGB(0xFF, 0xF5, 0xEE)},
    {u"sienna", RGB(0xA0, 0x52, 0x2D)},
    {u"silver", RGB(0xC0, 0xC0, 0xC0)},
    {u"skyblue", RGB(0x87, 0xCE, 0xEB)},
    {u"slateblue", RGB(0x6A, 0x5A, 0xCD)},
    {u"slategray", RGB(0x70, 0x80, 0x90)},
    {u"snow", RGB(0xFF, 0xFA, 0xFA)},
    {u"springgreen", RGB(0x00, 0xFF, 0x7F)},
    {u"steelblue", RGB(0x46, 0x82, 0xB4)},
    {u"tan", RGB(0xD2, 0xB4, 0x8C)},
    {u"teal", RGB(0x00, 0x80, 0x80)},
    {u"thistle", RGB(0xD8, 0xBF, 0xD8)},
    {u"tomato", RGB(0xFF, 0x63, 0x47)},
    {u"turquoise", RGB(0x40, 0xE0, 0xD0)},
    {u"violet", RGB(0xEE, 0x82, 0xEE)},
    {u"wheat", RGB(0xF5, 0xDE, 0xB3)},
    {u"white", RGB(0xFF, 0xFF, 0xFF)},
    {u"whitesmoke", RGB(0xF5, 0xF5, 0xF5)},
    {u"yellow", RGB(0xFF, 0xFF, 0x00)},
    {u"yellowgreen", RGB(0x9A, 0xCD, 0x32)},
};

// A colour name and its GetSysColor index. Two names may share an index, as "buttonface" and
// "threedface" do.
struct SystemColour {
  const char16_t* name;
  int index;
};
const SystemColour kSystemColours[] = {
    {u"activeborder", COLOR_ACTIVEBORDER},       {u"activecaption", COLOR_ACTIVECAPTION},
    {u"appworkspace", COLOR_APPWORKSPACE},       {u"background", COLOR_BACKGROUND},
    {u"buttonface", COLOR_BTNFACE},              {u"buttonhighlight", COLOR_BTNHIGHLIGHT},
    {u"buttonshadow", COLOR_BTNSHADOW},          {u"buttontext", COLOR_BTNTEXT},
    {u"captiontext", COLOR_CAPTIONTEXT},         {u"graytext", COLOR_GRAYTEXT},
    {u"highlight", COLOR_HIGHLIGHT},             {u"highlighttext", COLOR_HIGHLIGHTTEXT},
    {u"inactiveborder", COLOR_INACTIVEBORDER},   {u"inactivecaption", COLOR_INACTIVECAPTION},
    {u"inactivecaptiontext", COLOR_INACTIVECAPTIONTEXT}, {u"infobackground", COLOR_INFOBK},
    {u"infotext", COLOR_INFOTEXT},               {u"menu", COLOR_MENU},
    {u"menutext", COLOR_MENUTEXT},               {u"scrollbar", COLOR_SCROLLBAR},
    {u"threeddarkshadow", COLOR_3DDKSHADOW},     {u"threedface", COLOR_BTNFACE},
    {u"threedhighlight", COLOR_BTNHIGHLIGHT},    {u"threedlightshadow", 22},
    {u"threedshadow", COLOR_BTNSHADOW},          {u"window", COLOR_WINDOW},
    {u"windowframe", COLOR_WINDOWFRAME},         {u"windowtext", COLOR_WINDOWTEXT},
};

// Tells where a selector, property or attribute name may start; the scanners skip everything else,
// such as braces, semicolons and quotes. It does not tell where a name ends, so the hyphen in
// "font-size" is kept. The dot lets ".cpp-comment" be a selector.
bool IsAlnumOrDot(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' || c > 0x7F;
}

// Folds ASCII letters only, whatever the locale; accented and other non-ASCII letters stay as they
// are.
std::u16string Lower(std::u16string s) {
  for (auto& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return s;
}

// The search goes on behind the inserted text, so a replacement is not scanned again: "&amp;amp;"
// becomes "&amp;" and stays so in this pass. `from` must not be empty.
void ReplaceAll(std::u16string& s, const std::u16string& from, const std::u16string& to) {
  for (size_t p = s.find(from); p != std::u16string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
}

// Decimal with an optional sign, reading stops at the first non-digit (as _wtoi).
int ReadInt(const std::u16string& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
  long long v = 0;
  // The loop stops as soon as the value reaches the int limit, so the long long cannot overflow,
  // and the next line clamps it. Text without a leading number gives 0, and "1.5em" gives 1
  // because the dot ends the reading.
  for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9' && v < 0x7FFFFFFF; ++i) v = v * 10 + (s[i] - u'0');
  v = std::min<long long>(v, 0x7FFFFFFF);
  return static_cast<int>(negative ? -v : v);
}

int Digit(char16_t c, int base) {
  // 99 is above both bases in use with letters or digits, so a character that is no digit comes
  // out as -1, as does "8" in base 8.
  int d = 99;
  if (c >= u'0' && c <= u'9') d = c - u'0';
  else if (c >= u'a' && c <= u'f') d = c - u'a' + 10;
  else if (c >= u'A' && c <= u'F') d = c - u'A' + 10;
  return d < base ? d : -1;
}

// Unsigned with its base from its start ("0x" hexadecimal, "0" octal, else decimal).
unsigned long ReadUnsignedAutoBase(const std::u16string& s, int base = 0) {
  size_t i = 0;
  while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
  if (i < s.size() && s[i] == u'+') ++i;
  // A base given by the caller skips this detection and no prefix is looked for. "0x" counts as a
  // prefix only when a hexadecimal digit follows; otherwise the "0" selects octal and the reading
  // ends at the "x" with 0. Octal also means that "010" is 8.
  if (base == 0) {
    if (i + 1 < s.size() && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X') && i + 2 < s.size() &&
        Digit(s[i + 2], 16) >= 0) {
      base = 16;
      i += 2;
    } else if (i < s.size() && s[i] == u'0') {
      base = 8;
    } else {
      base = 10;
    }
  }
  unsigned long long v = 0;
  // Clamped at every step, so a long number stays at 0xFFFFFFFF instead of wrapping round.
  for (int d; i < s.size() && (d = Digit(s[i], base)) >= 0; ++i) v = std::min<unsigned long long>(v * base + d, 0xFFFFFFFFull);
  return static_cast<unsigned long>(v);
}

// The screen's resolution scales every length written without a unit of its own.
int Scale(int v) {
  HDC screen = ::GetDC(nullptr);
  int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSX) : 96;
  if (screen) ::ReleaseDC(nullptr, screen);
  // Without a usable resolution 96 is assumed, which leaves the length unchanged.
  if (dpi <= 0) dpi = 96;
  const float x = static_cast<float>(v) * 96.0f / static_cast<float>(dpi);
  const float whole = std::trunc(x);
  // A positive length with a fraction is rounded up, so a thin line does not vanish: 0.5 becomes 1
  // and 6.67 becomes 7, while a whole 5.0 stays 5.
  return x == whole ? static_cast<int>(whole) : static_cast<int>(x + 1.0f);
}

}  // namespace

// ---- Construction and the style sheet

CUXMarkupRenderer::CUXMarkupRenderer() {
  // Each tag with the name of the style it stands for. The two differ where a tag is an alias:
  // "strike" and "s" both give "strikeout", "middle" gives "vcenter" and "a" gives "link".
  const std::pair<const char16_t*, const char16_t*> styled[] = {
      {u"b", u"bold"},         {u"i", u"italic"},         {u"em", u"italic"},     {u"u", u"underline"},
      {u"s", u"strikeout"},    {u"strike", u"strikeout"}, {u"font", u"font"},     {u"left", u"left"},
      {u"center", u"center"},  {u"right", u"right"},      {u"justify", u"justify"}, {u"baseline", u"baseline"},
      {u"top", u"top"},        {u"vcenter", u"vcenter"},  {u"bottom", u"bottom"}, {u"middle", u"vcenter"},
      {u"body", u"body"},      {u"h1", u"h1"},            {u"h2", u"h2"},         {u"h3", u"h3"},
      {u"h4", u"h4"},          {u"h5", u"h5"},            {u"h6", u"h6"},         {u"code", u"code"},
      {u"pre", u"pre"},        {u"big", u"big"},          {u"small", u"small"},   {u"sub", u"sub"},
      {u"sup", u"sup"},        {u"span", u"span"},        {u"a", u"link"},
  };
  for (const auto& [name, style] : styled) m_tags[name] = {kStyle, style};
  // Elements carry no style name. "br" and "t" must stay in this list, since ReplaceEntities turns
  // line feeds and tabs into these tags.
  for (const char16_t* element : {u"hr", u"br", u"t", u"bmp", u"string"}) m_tags[element] = {kElement, u""};
  for (const auto& c : kColours) m_colours[c.name] = c.value;
  // Read once, so a renderer keeps the system colours of the moment it was made, even if the user
  // changes them later.
  for (const auto& c : kSystemColours) m_colours[c.name] = ::GetSysColor(c.index);
  // The system's hand; no other program's module is loaded for a cursor.
  m_hand = ::LoadCursorW(nullptr, IDC_HAND);
  ResetStyle();
  // Null loads the built-in sheet. This only fills m_rules; m_style keeps the defaults ResetStyle
  // gave it until a rule is applied.
  SetStyleSheet(nullptr);
}

CUXMarkupRenderer::~CUXMarkupRenderer() {
  // Only the font is deleted; m_hand is a shared system cursor, which must not be destroyed.
  if (m_font) ::DeleteObject(m_font);
}

void CUXMarkupRenderer::SetRepaintNotify(HWND window, UINT message, LPARAM lParam) {
  m_repaintWindow = window;
  m_repaintMessage = message;
  m_repaintParam = lParam;
}

// Replaces all rules with those of `text`, or of a built-in sheet when it is null; an empty text
// leaves no rules at all. The sheet is cut into selectors and the raw text between their braces.
// That text is not interpreted here but each time ApplyRule uses it, so percentages work on the
// style of that moment.
void CUXMarkupRenderer::SetStyleSheet(const char16_t* text) {
  m_rules.clear();
  // The built-in sheet names its font by the user-interface language at the time of the call, so a
  // later change of language needs another call.
  if (!text) {
    const LANGID language = UXGetFontState().language;
    const std::u16string face =
        language == kChineseSimplified ? u"Microsoft Sans Serif" : u"Quorvel Sans";
    const std::u16string lines[] = {
        u"body {font-size: 13pt; color:gray; font-family:" + face + u"}",
        u"p {font-size: 10pt; color:black; font-family:" + face + u"; font-weight:bold}",
        u"h1 {font-size: 14pt; color:black; font-family:" + face + u"; font-weight:bold}",
        u"h2 {font-size: 15pt; color:#2AACE9; font-family:" + face + u"; font-weight:bold}",
        u"h3 {font-size: 12pt; color:#ff9900; font-family:" + face + u"; font-weight:bold}",
        u"h4 {font-size: 10pt; color:black; font-family:" + face + u"; font-weight:bold}",
        u"h5 {font-size: 9pt; color:#ff9900; font-family:" + face + u"; font-weight:bold}",
        u"h6 {font-size: 65%; color:#626262; font-family:" + face + u"; font-weight:normal}",
        u"pre {font-size: 9pt; font-family:\"Courier\"; " + face + u"-color:#fbedbb}",
        u"code {color:#990000; font-family:" + face + u"}",
        u"a:link {text-decoration:none; color:blue}",
        u"a:hover {text-decoration:underline; color:blue}",
        u"sub {font-size:65%; vertical-align:bottom}",
        u"sup {font-size:65%; vertical-align:top}",
        u"big {font-size:125%}",
        u"small {font-size:75%}",
        u".cpp-comment {color:green; font-style:italic}",
    };
    m_sheet.clear();
    for (const auto& line : lines) m_sheet += line + u"\r\n";
  } else {
    m_sheet = text;
  }
  const std::u16string& s = m_sheet;
  size_t p = 0;
  for (;;) {
    while (p < s.size() && !IsAlnumOrDot(s[p])) ++p;
    if (p >= s.size()) return;
    // The key is the text up to the first space or brace, so "a:hover" is one key, while "td b
    // {...}" is stored under "td" alone.
    const size_t end = s.find_first_of(u" {", p);
    if (end == std::u16string::npos) return;
    const std::u16string selector = Lower(s.substr(p, end - p));
    const size_t open = s.find(u'{', end);
    if (open == std::u16string::npos) return;
    const size_t close = s.find(u'}', open + 1);
    // A rule without its closing brace is dropped and ends the reading; the rules before it
    // remain.
    if (close == std::u16string::npos) return;
    const std::u16string declarations = s.substr(open + 1, close - open - 1);
    // A later rule for the same selector replaces the earlier one whole, without merging their
    // declarations. Empty braces store nothing, so they do not cancel an earlier rule.
    if (!declarations.empty()) m_rules[selector] = declarations;
    p = close + 1;
  }
}

void CUXMarkupRenderer::ApplyRule(const std::u16string& selector, UXMarkupStyle& style) {
  auto it = m_rules.find(Lower(selector));
  // A selector without a rule leaves the style untouched. The selector is lowered because the keys
  // were lowered when the sheet was read.
  if (it != m_rules.end()) ApplyDeclarations(it->second, style);
}

void CUXMarkupRenderer::ResetStyle() {
  // Every field goes back to its default first, then the face is chosen by language; no style
  // sheet rule is applied.
  m_style = UXMarkupStyle{};
  const LANGID language = UXGetFontState().language;
  m_style.face = language == kChineseSimplified || language == kJapanese ? u"Microsoft Sans Serif" : u"Quorvel Sans";
}

// ---- Declarations

void CUXMarkupRenderer::ApplyDeclarations(std::u16string text, UXMarkupStyle& style) {
  // Lowering the whole text lets the word comparisons and colour lookups below be exact. Font
  // names are lowered too, which does no harm as Windows matches face names without regard to
  // case.
  text = Lower(std::move(text));
  size_t p = 0;
  for (;;) {
    while (p < text.size() && !IsAlnumOrDot(text[p])) ++p;
    if (p >= text.size()) return;
    const size_t end = text.find_first_of(u" :", p);
    // A last word with neither a space nor a colon after it is ignored.
    if (end == std::u16string::npos) return;
    const std::u16string property = text.substr(p, end - p);
    p = end;
    while (p < text.size() && text[p] == u' ') ++p;
    // Stays empty when no colon follows the property. The property is still applied, so in
    // "font-style color:red" the first word resets italic and the reading goes on at "color".
    std::u16string value;
    if (p < text.size() && text[p] == u':') {
      ++p;
      while (p < text.size() && (text[p] == u' ' || text[p] == u';')) ++p;
      // Quotes let a value contain semicolons. Without a closing quote the value stays empty and
      // the rest of the text is dropped.
      if (p < text.size() && text[p] == u'"') {
        const size_t q = text.find(u'"', p + 1);
        if (q != std::u16string::npos) {
          value = text.substr(p + 1, q - p - 1);
          p = q + 1;
        } else {
          p = text.size();
        }
      } else {
        const size_t q = text.find(u';', p);
        // Runs to the semicolon or the end of the text with its inner spaces, so "underline
        // overline" reaches text-decoration whole.
        value = text.substr(p, q == std::u16string::npos ? std::u16string::npos : q - p);
        p = q == std::u16string::npos ? text.size() : q;
      }
    }
    // For font-style, text-align, text-transform, vertical-align and border-style an empty value
    // selects the default, and an unknown word leaves the setting as it was: "text-align:justify"
    // changes nothing.
    const auto is = [&](const char16_t* word) { return value == word; };
    if (property == u"font-size") {
      // The current height is the base, so percentages add up when styles nest: 65% of 20 gives
      // 13, and 65% of that gives 8.
      style.height = ParseLength(value, style.height, true);
    } else if (property == u"font-family") {
      // There is no default face to return to here, so an empty value keeps the current one.
      if (!value.empty()) style.face = value;
    } else if (property == u"font-style") {
      if (is(u"normal") || value.empty()) style.italic = false;
      else if (is(u"italic") || is(u"oblique")) style.italic = true;
    } else if (property == u"font-weight") {
      if (is(u"normal") || value.empty()) style.weight = 400;
      else if (is(u"bold")) style.weight = 700;
      else if (is(u"bolder")) style.weight = 900;
      else if (is(u"lighter")) style.weight = 100;
      else style.weight = ReadInt(value);
    } else if (property == u"text-align") {
      if (is(u"left") || value.empty()) style.hAlign = 0;
      else if (is(u"center")) style.hAlign = 1;
      else if (is(u"right")) style.hAlign = 2;
    } else if (property == u"text-transform") {
      if (is(u"none") || value.empty()) style.transform = 0;
      else if (is(u"uppercase")) style.transform = 1;
      else if (is(u"lowercase")) style.transform = 2;
      else if (is(u"capitalize")) style.transform = 3;
    } else if (property == u"color") {
      style.text = ParseColor(value, style.text);
    } else if (property == u"background-color") {
      if (is(u"transparent") || value.empty()) {
        // Only the mode changes; the background colour is kept for later.
        style.bkMode = 1;
      } else {
        style.bkMode = 2;
        // An unknown colour keeps the previous background colour, but the mode set above stays
        // switched.
        style.background = ParseColor(value, style.background);
      }
    } else if (property == u"text-decoration") {
      // Several words may follow one another, separated by spaces or commas, and they act in
      // order: "none underline" clears all three lines and then sets one. Without "none", a word
      // adds to what is already set.
      std::u16string words = value.empty() ? u"none" : value;
      size_t w = 0;
      while (w < words.size()) {
        while (w < words.size() && (words[w] == u' ' || words[w] == u',')) ++w;
        size_t e = words.find_first_of(u" ,", w);
        if (e == std::u16string::npos) e = words.size();
        const std::u16string word = words.substr(w, e - w);
        if (word == u"none") style.underline = style.strikeout = style.overline = false;
        else if (word == u"underline") style.underline = true;
        else if (word == u"line-through") style.strikeout = true;
        else if (word == u"overline") style.overline = true;
        w = e;
      }
    } else if (property == u"vertical-align") {
      if (is(u"baseline") || value.empty()) style.vAlign = 3;
      else if (is(u"middle") || is(u"vcenter")) style.vAlign = 1;
      else if (is(u"top")) style.vAlign = 0;
      else if (is(u"bottom")) style.vAlign = 2;
    } else if (property == u"border-width" || property == u"size") {
      // "thin" and "thick" are relative to the current width, and MulDiv rounds to the nearest
      // whole: a width of 4 becomes 3 or 5, while a width of 1 stays 1 either way. "medium" keeps
      // the width.
      if (is(u"thin")) style.borderWidth = MulDiv(75, style.borderWidth, 100);
      else if (is(u"thick")) style.borderWidth = MulDiv(125, style.borderWidth, 100);
      else if (!is(u"medium")) style.borderWidth = ParseLength(value, style.borderWidth, false);
      // Width and style are kept in step: a zero width switches the border off, and a width given
      // to a border without a style makes it solid.
      if (style.borderWidth == 0) style.borderStyle = 0;
      else if (style.borderStyle == 0) style.borderStyle = 1;
    } else if (property == u"border-style") {
      if (is(u"none") || value.empty()) style.borderStyle = 0;
      else if (is(u"solid")) style.borderStyle = 1;
      else if (is(u"dashed")) style.borderStyle = 2;
      else if (is(u"dotted")) style.borderStyle = 3;
      else if (is(u"double")) style.borderStyle = 6;
      // The other half of that rule: a border with a style must have a width to be seen. "none"
      // leaves the width alone, so a style set later finds it again.
      if (style.borderStyle != 0 && style.borderWidth == 0) style.borderWidth = 1;
    }
  }
}

// ---- Values

COLORREF CUXMarkupRenderer::ParseColor(const std::u16string& value, COLORREF fallback) const {
  if (value.empty()) return fallback;
  if (value[0] == u'#') {
    // Only the six-digit form is read; "#fff" gives the fallback.
    if (value.size() != 7) return fallback;
    // Blue, green, red: the pairs read backwards make the COLORREF of #RRGGBB.
    const std::u16string digits = value.substr(5, 2) + value.substr(3, 2) + value.substr(1, 2);
    // The base must be given: "#ff9900" is turned round to "0099ff", whose leading zero would
    // otherwise select octal. The result is 0x0099FF, that is RGB(0xFF, 0x99, 0x00).
    return static_cast<COLORREF>(ReadUnsignedAutoBase(digits, 16));
  }
  // A plain number is taken as the COLORREF itself, with red in the lowest byte and no reordering:
  // "0x0000ff" is red, while "#0000ff" is blue.
  if (value[0] >= u'0' && value[0] <= u'9') return static_cast<COLORREF>(ReadUnsignedAutoBase(value));
  auto it = m_colours.find(value);
  return it == m_colours.end() ? fallback : it->second;
}

// Turns a written length into a number of pixels. `base` is what a percentage refers to and what
// an empty value falls back to; `fontSize` makes bare numbers from 1 to 7 stand for font sizes.
int CUXMarkupRenderer::ParseLength(std::u16string value, int base, bool fontSize) const {
  if (value.empty()) return Scale(base);
  // A percentage returns here without going through Scale, unlike the lengths below.
  if (value.back() == u'%') return MulDiv(base, ReadInt(value.substr(0, value.size() - 1)), 100);
  if (value[0] == u'+' || value[0] == u'-') value.erase(0, 1);
  const int n = ReadInt(value);
  // The last two characters are tried as the unit. For a bare "12" they are "12", which matches
  // none and leads to the last branch; a single digit has no unit.
  const std::u16string unit = value.size() >= 2 ? value.substr(value.size() - 2) : std::u16string();
  int v = 0;
  if (unit == u"px") {
    v = n;
  } else if (unit == u"ex") {
    SIZE x{0, 0};
    // The height Windows reports for a text is that of the font's line, not of the letter "x"
    // itself. Without a device context the result is 0.
    if (m_dc) ::GetTextExtentPoint32W(m_dc, u"x", 1, &x);
    v = n * x.cy;
  } else if (unit == u"em") {
    // Nothing is measured here, so m_tm must already hold the metrics of the font meant.
    v = n * m_tm.tmHeight;
  } else if (unit == u"in" || unit == u"cm" || unit == u"mm" || unit == u"pt" || unit == u"pc") {
    // The screen's context is borrowed only when the renderer has none of its own, and only a
    // borrowed one is released.
    HDC dc = m_dc ? m_dc : ::GetDC(nullptr);
    const int dpi = dc ? ::GetDeviceCaps(dc, LOGPIXELSY) : 96;
    if (!m_dc && dc) ::ReleaseDC(nullptr, dc);
    // The length as if written in inches; each unit then divides by how many of it make an inch.
    // Fractions are cut off: 10pt at 96 dpi is 960 / 72 = 13.
    const int d = n * dpi;
    if (unit == u"in") v = d;
    else if (unit == u"cm") v = static_cast<int>(d / 2.54);
    else if (unit == u"mm") v = static_cast<int>(d / 25.4);
    else if (unit == u"pt") v = d / 72;
    else v = d / 6;
  } else {
    // The base follows the number's start, so "0x10" is 16 and "010" is 8; a word that is no
    // number gives 0.
    v = static_cast<int>(ReadUnsignedAutoBase(value));
    static const int kSizes[] = {8, 10, 12, 14, 18, 24, 36};
    // Font size 3 becomes 12 and 7 becomes 36; 8 and above are taken as written.
    if (fontSize && v >= 1 && v <= 7) v = kSizes[v - 1];
  }
  // Lengths with a unit pass through Scale too. With both contexts at 144 dpi, 9pt is first 18 and
  // then 18 * 96 / 144 = 12, the same as at 96 dpi.
  return Scale(v);
}

// ---- Text, tokens, tags, attributes

std::u16string CUXMarkupRenderer::ReplaceEntities(const std::u16string& text) {
  std::u16string s = text;
  for (const auto& e : kEntities) ReplaceAll(s, e.text, e.replacement);
  // With the carriage returns gone, a "\r\n" pair yields one line break; a carriage return on its
  // own yields none.
  s.erase(std::remove(s.begin(), s.end(), u'\r'), s.end());
  // As tags, line feeds and tabs need no special case in NextToken.
  ReplaceAll(s, u"\n", u"<br>");
  ReplaceAll(s, u"\t", u"<t>");
  return s;
}

// Returns the text before the next tag and the tag's inside without its brackets; either may be
// empty. "a<b>c" gives ("a", "b") and then ("c", ""). Each call before the end moves `pos`
// forward, so a caller can loop until it reaches text.size(); it must not start beyond that.
std::pair<std::u16string, std::u16string> CUXMarkupRenderer::NextToken(const std::u16string& text, size_t& pos) {
  const size_t lt = text.find(u'<', pos);
  if (lt == std::u16string::npos) {
    std::u16string run = text.substr(pos);
    pos = text.size();
    return {run, {}};
  }
  std::u16string run = text.substr(pos, lt - pos);
  // A doubled "<", or one that ends the text, is a literal character. The run stops right after
  // it, so "x<<y" arrives as "x<" and then "y", and a caller must expect one text in several
  // pieces.
  if (lt + 1 >= text.size() || text[lt + 1] == u'<') {
    run += u'<';
    // For a "<" at the very end, lt + 2 would lie past the text.
    pos = std::min(text.size(), lt + 2);
    return {run, {}};
  }
  const size_t gt = text.find(u'>', lt + 1);
  // With no ">" left, the "<" is dropped and what follows is read as plain text by the next call:
  // "a<b" gives "a" and then "b".
  if (gt == std::u16string::npos) {
    pos = lt + 1;
    return {run, {}};
  }
  pos = gt + 1;
  return {run, text.substr(lt + 1, gt - lt - 1)};
}

std::pair<std::u16string, std::u16string> CUXMarkupRenderer::SplitTag(const std::u16string& tag) {
  // Only spaces are skipped after the name, so "font color=red" splits into "font" and
  // "color=red", while an "=" directly after the name stays at the start of the second part.
  const size_t end = tag.find_first_of(u" =");
  if (end == std::u16string::npos) return {tag, {}};
  size_t a = end;
  while (a < tag.size() && tag[a] == u' ') ++a;
  return {tag.substr(0, end), tag.substr(a)};
}

// Reads one attribute per call and leaves `pos` behind it; false means none is left, with `name`
// and `value` untouched. An attribute without "=" has an empty value: "noshade size=2" gives
// "noshade" with nothing, then "size" with "2".
bool CUXMarkupRenderer::NextAttribute(const std::u16string& attrs, size_t& pos, std::u16string* name,
                                      std::u16string* value) {
  while (pos < attrs.size() && !IsAlnumOrDot(attrs[pos])) ++pos;
  if (pos >= attrs.size()) return false;
  size_t end = attrs.find_first_of(u" =", pos);
  if (end == std::u16string::npos) end = attrs.size();
  *name = attrs.substr(pos, end - pos);
  value->clear();
  pos = end;
  while (pos < attrs.size() && attrs[pos] == u' ') ++pos;
  if (pos < attrs.size() && attrs[pos] == u'=') {
    while (pos < attrs.size() && (attrs[pos] == u' ' || attrs[pos] == u'=')) ++pos;
    if (pos < attrs.size() && (attrs[pos] == u'\'' || attrs[pos] == u'"')) {
      // The value ends at the same kind of quote that opened it, so the other kind may appear
      // inside. If it is never closed, the rest of the text is the value.
      const char16_t quote = attrs[pos];
      const size_t close = attrs.find(quote, pos + 1);
      if (close == std::u16string::npos) {
        *value = attrs.substr(pos + 1);
        pos = attrs.size();
      } else {
        *value = attrs.substr(pos + 1, close - pos - 1);
        pos = close + 1;
      }
    } else {
      // An unquoted value ends at a space only, so it may contain slashes, semicolons and further
      // "=" signs.
      size_t e = attrs.find(u' ', pos);
      if (e == std::u16string::npos) e = attrs.size();
      *value = attrs.substr(pos, e - pos);
      pos = e;
    }
  }
  return true;
}

std::pair<CUXMarkupRenderer::TagKind, std::u16string> CUXMarkupRenderer::FindTag(const std::u16string& name) const {
  // The match is exact and the stored names are lower case without a slash, so a caller must lower
  // the name and take the "/" off a closing tag first. Unknown names give kNone and are not added
  // to the table.
  auto it = m_tags.find(name);
  return it == m_tags.end() ? std::pair<TagKind, std::u16string>{kNone, {}} : it->second;
}

}  // namespace UXStyle
