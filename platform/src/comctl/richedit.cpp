// Rich edit: the window system's edit control underneath, with a character
// format over the whole text (the font made from face, size and effects, the
// colours kept), plain text and the RTF subset the programs stream in (the
// text of the document: paragraphs, line breaks, tabs, escaped and Unicode
// characters; fonts, colours and pictures are passed over), and the
// extended selection, range and length messages.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "user/classes.h"
#include "win/commctrl.h"
#include "win/richedit.h"
#include "windows.h"

namespace qvplat::comctl {
namespace {

// Makes a rich edit out of the stock edit control, with one format for the whole text instead of
// formatted runs. RichProc hangs a RichState on the window at WM_NCCREATE, sends messages through
// Handle, and frees the state at WM_NCDESTROY. Handle answers the rich messages from that state or
// turns them into plain edit messages, which Base passes straight to the edit procedure. Streams
// go through RtfText and RtfOf when they carry RTF. After a message that can move lines, RichProc
// has UpdateBar fit the vertical bar to the text again.
struct RichState {
  CHARFORMAT2W format{};
  HFONT font = nullptr;  // made from the format, the control's own
  COLORREF back = CLR_DEFAULT;
  HBRUSH backBrush = nullptr;  // for a background of its own, made when painted
  DWORD eventMask = 0;
  bool urls = false;
  bool vertical = false;     // made with WS_VSCROLL: the bar comes and goes with the lines
  bool placingBar = false;   // the bar's own frame change comes back as WM_SIZE
  ~RichState() {
    if (font) DeleteObject(font);
    if (backBrush) DeleteObject(backBrush);
  }
};

// The colours the control paints in, which it answers itself: the text's
// format colour (the window text when automatic) on its background colour,
// the window's by default, read-only or not; no parent is asked.
HBRUSH OwnColours(RichState& s, HDC hdc) {
  const bool autoText = (s.format.dwEffects & CFE_AUTOCOLOR) != 0;
  SetTextColor(hdc, autoText ? GetSysColor(COLOR_WINDOWTEXT) : s.format.crTextColor);
  if (s.back == CLR_DEFAULT) {
    SetBkColor(hdc, GetSysColor(COLOR_WINDOW));
    return GetSysColorBrush(COLOR_WINDOW);
  }
  SetBkColor(hdc, s.back);
  if (!s.backBrush) s.backBrush = CreateSolidBrush(s.back);
  return s.backBrush;
}

constexpr const char16_t* kStateProp = u"qvplat.richedit";

// Looked up once, at first use, and kept for the life of the process. Without an Edit class the
// default window procedure stands in, so Base has something to call.
WNDPROC EditProc() {
  static WNDPROC proc = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    return GetClassInfoExW(nullptr, u"Edit", &wc) ? wc.lpfnWndProc : DefWindowProcW;
  }();
  return proc;
}

// Goes past RichProc, so a message sent from inside a handler neither re-enters Handle nor
// triggers UpdateBar by itself.
LRESULT Base(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return CallWindowProcW(EditProc(), hwnd, msg, wp, lp); }

// The format of a fresh control: the dialog font, 8 points, the system's colours.
void DefaultFormat(RichState& s) {
  s.format = {};
  s.format.cbSize = sizeof s.format;
  // The mask names the fields that hold a value. GetFormat hands it back to callers, so it must
  // cover what is filled in below.
  s.format.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_SIZE | CFM_FACE | CFM_COLOR |
                    CFM_CHARSET | CFM_OFFSET | CFM_WEIGHT | CFM_BACKCOLOR;
  s.format.dwEffects = CFE_AUTOCOLOR | CFE_AUTOBACKCOLOR;
  s.format.yHeight = 160;  // 8 points in twips
  s.format.wWeight = FW_NORMAL;
  s.format.bCharSet = DEFAULT_CHARSET;
  const char16_t face[] = u"MS Shell Dlg";
  std::copy(std::begin(face), std::end(face), s.format.szFaceName);
}

// Builds a font from the stored format and swaps it in. The size goes from twips to pixels at 96
// per inch: 160 twips give 160 * 96 / 1440 = 10.67, rounded to 11, and the minus sign asks for
// character height rather than cell height.
void MakeFont(HWND hwnd, RichState& s) {
  LOGFONTW lf{};
  lf.lfHeight = -MulDiv(s.format.yHeight, 96, 1440);
  lf.lfWeight = (s.format.dwEffects & CFE_BOLD) ? FW_BOLD : (s.format.wWeight ? s.format.wWeight : FW_NORMAL);
  lf.lfItalic = (s.format.dwEffects & CFE_ITALIC) ? 1 : 0;
  lf.lfUnderline = (s.format.dwEffects & CFE_UNDERLINE) ? 1 : 0;
  lf.lfStrikeOut = (s.format.dwEffects & CFE_STRIKEOUT) ? 1 : 0;
  lf.lfCharSet = s.format.bCharSet;
  std::copy_n(s.format.szFaceName, 32, lf.lfFaceName);
  lf.lfFaceName[31] = 0;
  HFONT font = CreateFontIndirectW(&lf);
  // On failure the old font stays both selected in the control and owned by the state.
  if (!font) return;
  // The control must get the new font before the old one is deleted, or it would hold a dead
  // handle. The TRUE also repaints, which is how a change of colour alone reaches the screen.
  Base(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  if (s.font) DeleteObject(s.font);
  s.font = font;
}

// Merges the fields named in the caller's mask into the stored format and leaves the others as
// they were. cbSize must match one of the two structure sizes, since it tells whether the longer
// structure's fields may be read.
bool SetFormat(HWND hwnd, RichState& s, const CHARFORMATW* in) {
  if (!in || (in->cbSize != sizeof(CHARFORMATW) && in->cbSize != sizeof(CHARFORMAT2W))) return false;
  const DWORD m = in->dwMask;
  // Copies a single effect bit when its mask bit is set. With CFM_BOLD set and CFE_BOLD clear,
  // bold is switched off; without CFM_BOLD it keeps its state.
  auto effect = [&](DWORD mask, DWORD bit) {
    if (m & mask) s.format.dwEffects = (s.format.dwEffects & ~bit) | (in->dwEffects & bit);
  };
  effect(CFM_BOLD, CFE_BOLD);
  effect(CFM_ITALIC, CFE_ITALIC);
  effect(CFM_UNDERLINE, CFE_UNDERLINE);
  effect(CFM_STRIKEOUT, CFE_STRIKEOUT);
  // Keeps the weight in step with the bold bit, since MakeFont falls back to the weight when the
  // bit is clear. Without this, switching bold off would leave a stored 700 in force.
  if (m & CFM_BOLD) s.format.wWeight = (in->dwEffects & CFE_BOLD) ? FW_BOLD : FW_NORMAL;
  if (m & CFM_COLOR) {
    effect(CFM_COLOR, CFE_AUTOCOLOR);
    s.format.crTextColor = in->crTextColor;
  }
  if ((m & CFM_SIZE) && in->yHeight > 0) s.format.yHeight = in->yHeight;
  if (m & CFM_OFFSET) s.format.yOffset = in->yOffset;
  if (m & CFM_CHARSET) s.format.bCharSet = in->bCharSet;
  if (m & CFM_FACE) {
    std::copy_n(in->szFaceName, 32, s.format.szFaceName);
    s.format.szFaceName[31] = 0;
  }
  if (in->cbSize == sizeof(CHARFORMAT2W)) {
    const auto* in2 = reinterpret_cast<const CHARFORMAT2W*>(in);
    // Runs after the bold effect, so an explicit weight wins when both are given. A weight of 600
    // clears the bold bit and is used as it is; 700 sets it. Zero counts as not given.
    if ((m & CFM_WEIGHT) && in2->wWeight) {
      s.format.wWeight = in2->wWeight;
      s.format.dwEffects = (s.format.dwEffects & ~CFE_BOLD) | (in2->wWeight >= FW_BOLD ? CFE_BOLD : 0);
    }
    if (m & CFM_BACKCOLOR) {
      effect(CFM_BACKCOLOR, CFE_AUTOBACKCOLOR);
      s.format.crBackColor = in2->crBackColor;
    }
  }
  MakeFont(hwnd, s);
  return true;
}

// Fills the caller's structure and returns the mask of valid fields, or 0 when the size is not one
// of the two known ones.
DWORD GetFormat(const RichState& s, CHARFORMATW* out) {
  if (!out || (out->cbSize != sizeof(CHARFORMATW) && out->cbSize != sizeof(CHARFORMAT2W))) return 0;
  const UINT size = out->cbSize;
  // Skips cbSize at the front, so the caller's own size survives, and copies no more than that
  // size allows.
  std::memcpy(reinterpret_cast<uint8_t*>(out) + sizeof(UINT), reinterpret_cast<const uint8_t*>(&s.format) + sizeof(UINT),
              size - sizeof(UINT));
  if (size == sizeof(CHARFORMATW)) out->dwMask &= ~(CFM_WEIGHT | CFM_BACKCOLOR);
  return out->dwMask;
}

// ---- Streams

// The text of an RTF document; control words other than the few that are
// text are passed over, and so are the groups that hold no text.
std::u16string RtfText(const std::string& rtf) {
  std::u16string out;
  int depth = 0, skipDepth = -1, skipAfterUnicode = 0, uc = 1;
  for (size_t i = 0; i < rtf.size();) {
    const char c = rtf[i];
    const bool skipping = skipDepth >= 0 && depth >= skipDepth;
    if (c == '{') {
      ++depth, ++i;
      // "{\*\..." and the tables of fonts, colours and styles hold no text.
      const std::string_view rest(rtf.data() + i, rtf.size() - i);
      // A group nested in a skipped one must not replace skipDepth, or skipping would end too
      // early. In "{\rtf1{\fonttbl{\f0 Arial;}}Hi}" the table sets it to 2, the font inside
      // reaches depth 3, and the brace closing depth 2 lets "Hi" through.
      if (!skipping && (rest.rfind("\\*", 0) == 0 || rest.rfind("\\fonttbl", 0) == 0 ||
                        rest.rfind("\\colortbl", 0) == 0 || rest.rfind("\\stylesheet", 0) == 0 ||
                        rest.rfind("\\info", 0) == 0 || rest.rfind("\\pict", 0) == 0))
        skipDepth = depth;
      continue;
    }
    if (c == '}') {
      if (skipDepth >= 0 && depth == skipDepth) skipDepth = -1;
      --depth, ++i;
      continue;
    }
    // Raw line breaks in RTF are layout of the file, not text; paragraphs come from \par.
    if (c == '\r' || c == '\n') {
      ++i;
      continue;
    }
    if (c != '\\') {
      if (!skipping) {
        if (skipAfterUnicode > 0) --skipAfterUnicode;
        else out += static_cast<char16_t>(static_cast<unsigned char>(c));
      }
      ++i;
      continue;
    }
    // A control symbol or word.
    ++i;
    if (i >= rtf.size()) break;
    const char s = rtf[i];
    if (s == '\\' || s == '{' || s == '}') {
      if (!skipping) out += static_cast<char16_t>(s);
      ++i;
      continue;
    }
    if (s == '\'') {
      // A byte of the document's code page (Windows-1252 here) in hex.
      int v = 0;
      // "\'e9" gives 14 * 16 + 9 = 233. A digit that is not hex counts as 0, and the bound keeps a
      // cut-off escape from reading past the end.
      for (int k = 1; k <= 2 && i + k < rtf.size(); ++k) {
        const char h = rtf[i + k];
        v = v * 16 + (h >= '0' && h <= '9' ? h - '0' : (h | 0x20) >= 'a' && (h | 0x20) <= 'f' ? (h | 0x20) - 'a' + 10 : 0);
      }
      // Passes the quote and two digits. This may land beyond the end of a cut-off document, which
      // the loop condition handles.
      i += 3;
      if (!skipping) {
        if (skipAfterUnicode > 0) --skipAfterUnicode;
        else out += static_cast<char16_t>(v);
      }
      continue;
    }
    if (s == '~') {
      if (!skipping) out += u'\u00A0';
      ++i;
      continue;
    }
    std::string word;
    while (i < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[i]))) word += rtf[i++];
    bool hasNumber = false;
    long number = 0;
    bool negative = false;
    if (i < rtf.size() && rtf[i] == '-') negative = true, ++i;
    while (i < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[i]))) {
      // The cap keeps a long run of digits from overflowing while the loop still consumes all of
      // them.
      number = std::min<long>(number * 10 + (rtf[i++] - '0'), 1000000);
      hasNumber = true;
    }
    if (negative) number = -number;
    // One space is swallowed: "\par Hi" yields "Hi", while a second space would be text.
    if (i < rtf.size() && rtf[i] == ' ') ++i;  // the delimiter belongs to the word
    // Tested after the word and number have been read, so that the position moves past them in
    // skipped groups too.
    if (skipping) continue;
    if (word == "par" || word == "line") out += u"\r\n";
    else if (word == "tab") out += u'\t';
    else if (word == "uc" && hasNumber) uc = static_cast<int>(std::max<long>(0, number));
    else if (word == "u" && hasNumber) {
      // RTF writes the code unit as a signed 16-bit number, so -3 becomes 65533, or U+FFFD.
      out += static_cast<char16_t>(number < 0 ? number + 65536 : number);
      skipAfterUnicode = uc;
    } else if (word == "emdash") out += u'\u2014';
    else if (word == "endash") out += u'\u2013';
    else if (word == "bullet") out += u'\u2022';
  }
  // A document's last paragraph mark ends its text, it adds no empty line.
  if (out.size() >= 2 && out.compare(out.size() - 2, 2, u"\r\n") == 0) out.resize(out.size() - 2);
  return out;
}

// Writes the text as a minimal RTF document that RtfText can read back. Either CR LF or a lone LF
// becomes one \par.
std::string RtfOf(const std::u16string& text) {
  std::string out = "{\\rtf1\\ansi\\deff0 ";
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      out += "\\par\n";
      ++i;
    } else if (c == u'\n') {
      out += "\\par\n";
    } else if (c == u'\t') {
      // The trailing space ends the control word; without it, letters that follow would be read as
      // part of the word.
      out += "\\tab ";
    } else if (c == u'\\' || c == u'{' || c == u'}') {
      out += '\\', out += static_cast<char>(c);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += "\\u" + std::to_string(static_cast<int16_t>(c)) + "?";
    }
  }
  return out + "}";
}

// Gathers the whole stream first, then decodes it and sets it in one go. Returns the number of
// UTF-16 units decoded, not the bytes read.
LRESULT StreamIn(HWND hwnd, WPARAM flags, EDITSTREAM* es) {
  if (!es || !es->pfnCallback) return 0;
  std::string bytes;
  BYTE buffer[4096];
  for (;;) {
    LONG got = 0;
    es->dwError = es->pfnCallback(es->dwCookie, buffer, sizeof buffer, &got);
    // An error or an empty read ends the loop, yet what has arrived by then is still put in the
    // control. The caller finds the error in dwError.
    if (es->dwError || got <= 0) break;
    // Limits the count the callback reports to the buffer's size, so an overstated one cannot read
    // beyond it.
    bytes.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(std::min<LONG>(got, sizeof buffer)));
    if (bytes.size() > (64u << 20)) break;  // no document of the programs comes near 64 MiB
  }
  std::u16string text;
  // Data that starts with the RTF signature is decoded as RTF even when the flags ask for plain
  // text.
  if ((flags & SF_RTF) || bytes.rfind("{\\rtf", 0) == 0) {
    text = RtfText(bytes);
  } else if (flags & SF_UNICODE) {
    // An odd byte at the end is dropped by the division.
    text.assign(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
  } else {
    for (unsigned char b : bytes) text += static_cast<char16_t>(b);
  }
  if (flags & SFF_SELECTION) Base(hwnd, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
  else Base(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  return static_cast<LRESULT>(text.size());
}

std::u16string TextOf(HWND hwnd) {
  // The length leaves out the terminator, hence the extra unit in the buffer. The text is then cut
  // at its first null, so an estimate that was too long does no harm.
  const int n = static_cast<int>(Base(hwnd, WM_GETTEXTLENGTH, 0, 0));
  std::u16string text(static_cast<size_t>(n) + 1, u'\0');
  Base(hwnd, WM_GETTEXT, static_cast<WPARAM>(n + 1), reinterpret_cast<LPARAM>(text.data()));
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  return text;
}

// Converts the whole text or the selection to bytes, then hands them to the callback in pieces of
// at most 4096. Returns the count of UTF-16 units, whatever the byte length.
LRESULT StreamOut(HWND hwnd, WPARAM flags, EDITSTREAM* es) {
  if (!es || !es->pfnCallback) return 0;
  std::u16string text = TextOf(hwnd);
  if (flags & SFF_SELECTION) {
    DWORD a = 0, b = 0;
    Base(hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    // The start is held within the text because substr throws beyond the end; an empty selection
    // gives an empty string.
    text = text.substr(std::min<size_t>(a, text.size()), b > a ? b - a : 0);
  }
  std::string bytes;
  if (flags & SF_RTF) bytes = RtfOf(text);
  else if (flags & SF_UNICODE) bytes.assign(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  else
    for (char16_t c : text) bytes += c < 0x100 ? static_cast<char>(c) : '?';
  size_t at = 0;
  while (at < bytes.size()) {
    LONG done = 0;
    const LONG chunk = static_cast<LONG>(std::min<size_t>(bytes.size() - at, 4096));
    es->dwError = es->pfnCallback(es->dwCookie, reinterpret_cast<LPBYTE>(bytes.data() + at), chunk, &done);
    if (es->dwError || done <= 0) break;
    // Moves on by what the callback took, so a partial write is offered again from where it
    // stopped. With full writes, 10000 bytes go out as 4096, 4096 and 1808.
    at += static_cast<size_t>(std::min(done, chunk));
  }
  return static_cast<LRESULT>(text.size());
}

// The vertical bar as the rich edit keeps it: shown while its lines do not
// all fit (always, greyed, with ES_DISABLENOSCROLL), its range the lines and
// its page the lines that show.
void UpdateBar(HWND hwnd, RichState& s) {
  if (!s.vertical || s.placingBar) return;
  const int lines = std::max(1, static_cast<int>(Base(hwnd, EM_GETLINECOUNT, 0, 0)));
  RECT area{};
  Base(hwnd, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
  HDC dc = GetDC(hwnd);
  // The line height has to be measured in the control's font. The old object goes back into the
  // device context before its release.
  HGDIOBJ old = SelectObject(dc, s.font ? static_cast<HGDIOBJ>(s.font) : GetStockObject(DEFAULT_GUI_FONT));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  // Counts whole lines: an area 100 pixels high with 13-pixel lines shows 7, so an eighth line
  // brings the bar in. Both limits of 1 guard against a zero divisor and an empty page.
  const int page = std::max(1, static_cast<int>(area.bottom - area.top) / std::max(1, static_cast<int>(tm.tmHeight)));
  const bool needed = lines > page;
  const bool keep = (GetWindowLongW(hwnd, GWL_STYLE) & ES_DISABLENOSCROLL) != 0;
  const int first = static_cast<int>(Base(hwnd, EM_GETFIRSTVISIBLELINE, 0, 0));
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS | (keep ? SIF_DISABLENOSCROLL : 0u), 0, lines - 1,
                static_cast<UINT>(page), first, 0};
  // Showing or hiding the bar resizes the client area and sends WM_SIZE back through RichProc; the
  // flag makes that nested UpdateBar return at once.
  s.placingBar = true;
  SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
  ShowScrollBar(hwnd, SB_VERT, needed || keep);
  if (keep) EnableScrollBar(hwnd, SB_VERT, needed ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH);
  s.placingBar = false;
}

// What may change how many lines there are, or how many show.
bool MovesLines(UINT msg) {
  switch (msg) {
    case WM_SETTEXT:
    case EM_REPLACESEL:
    case EM_SETTEXTEX:
    case EM_STREAMIN:
    case EM_SETCHARFORMAT:
    case WM_SETFONT:
    case WM_SIZE:
    case WM_CHAR:
    case WM_KEYDOWN:
    case WM_PASTE:
    case WM_CUT:
    case WM_CLEAR:
    case WM_UNDO:
    case EM_UNDO:
      return true;
    default:
      return false;
  }
}

LRESULT Handle(HWND hwnd, RichState* s, UINT msg, WPARAM wp, LPARAM lp);

LRESULT CALLBACK RichProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* s = static_cast<RichState*>(GetPropW(hwnd, kStateProp));
  if (msg == WM_NCCREATE && !s) {
    auto fresh = std::make_unique<RichState>();
    DefaultFormat(*fresh);
    // The window takes ownership only if the property is set. Otherwise the state is freed, s
    // stays null, and the window behaves as a plain edit control.
    if (SetPropW(hwnd, kStateProp, fresh.get())) s = fresh.release();
  }
  if (msg == WM_NCDESTROY) {
    // The edit procedure finishes first, while the font it uses still exists; deleting the state
    // deletes the font and brush.
    const LRESULT r = Base(hwnd, msg, wp, lp);
    RemovePropW(hwnd, user::kOwnColoursProp);
    delete static_cast<RichState*>(RemovePropW(hwnd, kStateProp));
    return r;
  }
  if (!s) return Base(hwnd, msg, wp, lp);
  const LRESULT r = Handle(hwnd, s, msg, wp, lp);
  // Handling a message may destroy the window, and the state with it, so s must not be touched
  // before this check.
  if (MovesLines(msg) && IsWindow(hwnd)) UpdateBar(hwnd, *s);
  return r;
}

LRESULT Handle(HWND hwnd, RichState* s, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE: {
      // The edit control has to set itself up before it can take a font or answer the line queries
      // of UpdateBar.
      const LRESULT r = Base(hwnd, msg, wp, lp);
      MakeFont(hwnd, *s);
      SetPropW(hwnd, user::kOwnColoursProp, reinterpret_cast<HANDLE>(1));
      // Read once here, because hiding the bar later can clear this style bit.
      s->vertical = (GetWindowLongW(hwnd, GWL_STYLE) & WS_VSCROLL) != 0;
      UpdateBar(hwnd, *s);
      return r;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
      // The control is asked for its own colours when the window in lp is itself; requests for
      // other windows go on to the edit procedure.
      if (reinterpret_cast<HWND>(lp) == hwnd) return reinterpret_cast<LRESULT>(OwnColours(*s, reinterpret_cast<HDC>(wp)));
      return Base(hwnd, msg, wp, lp);
    case EM_SETCHARFORMAT:
      // One format holds for all of the text, whatever part is asked.
      return SetFormat(hwnd, *s, reinterpret_cast<const CHARFORMATW*>(lp));
    case EM_GETCHARFORMAT:
      return GetFormat(*s, reinterpret_cast<CHARFORMATW*>(lp));
    case EM_SETBKGNDCOLOR: {
      const COLORREF old = s->back == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : s->back;
      // A nonzero wp asks for the system colour and lp is then ignored. The cached brush has the
      // old colour, so it must go for OwnColours to make a new one.
      s->back = wp ? CLR_DEFAULT : static_cast<COLORREF>(lp);
      if (s->backBrush) DeleteObject(s->backBrush);
      s->backBrush = nullptr;
      InvalidateRect(hwnd, nullptr, TRUE);
      return static_cast<LRESULT>(old);
    }
    case EM_SETEVENTMASK: {
      const DWORD old = s->eventMask;
      s->eventMask = static_cast<DWORD>(lp);
      return old;
    }
    case EM_GETEVENTMASK:
      return s->eventMask;
    case EM_AUTOURLDETECT:
      s->urls = wp != 0;
      return 0;
    case EM_HIDESELECTION:
      return 0;
    case EM_EXLIMITTEXT:
      // Zero stands for the default limit of 32767 characters here.
      return Base(hwnd, EM_LIMITTEXT, static_cast<WPARAM>(lp ? lp : 32767), 0);
    case EM_EXGETSEL: {
      auto* r = reinterpret_cast<CHARRANGE*>(lp);
      DWORD a = 0, b = 0;
      Base(hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
      if (r) *r = {static_cast<LONG>(a), static_cast<LONG>(b)};
      return 0;
    }
    case EM_EXSETSEL: {
      auto* r = reinterpret_cast<const CHARRANGE*>(lp);
      if (!r) return 0;
      Base(hwnd, EM_SETSEL, static_cast<WPARAM>(r->cpMin), static_cast<LPARAM>(r->cpMax));
      DWORD a = 0, b = 0;
      // Reads the selection back, so the result is the end the control actually holds rather than
      // the one asked for.
      Base(hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
      return static_cast<LRESULT>(b);
    }
    case EM_GETTEXTRANGE: {
      auto* tr = reinterpret_cast<TEXTRANGEW*>(lp);
      if (!tr || !tr->lpstrText) return 0;
      const std::u16string text = TextOf(hwnd);
      const LONG n = static_cast<LONG>(text.size());
      // Both ends are held within the text and in order: on 10 characters, a range of 4 to 50
      // copies 6. A negative end means the end of the text. The caller's buffer must have room for
      // the terminator as well.
      const LONG from = std::clamp<LONG>(tr->chrg.cpMin, 0, n);
      const LONG to = tr->chrg.cpMax < 0 ? n : std::clamp<LONG>(tr->chrg.cpMax, from, n);
      std::copy(text.begin() + from, text.begin() + to, tr->lpstrText);
      tr->lpstrText[to - from] = 0;
      return to - from;
    }
    case EM_GETTEXTLENGTHEX:
      return Base(hwnd, WM_GETTEXTLENGTH, 0, 0);
    case EM_SETTEXTEX: {
      auto* st = reinterpret_cast<const SETTEXTEX*>(wp);
      const auto* text = reinterpret_cast<LPCWSTR>(lp);
      // ST_SELECTION replaces the selection, in a way that can be undone; otherwise the whole text
      // is replaced. A null pointer is swapped for an empty string first.
      if (st && (st->flags & ST_SELECTION)) return Base(hwnd, EM_REPLACESEL, TRUE, lp ? lp : reinterpret_cast<LPARAM>(u""));
      return Base(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u""));
    }
    case EM_STREAMIN:
      return StreamIn(hwnd, wp, reinterpret_cast<EDITSTREAM*>(lp));
    case EM_STREAMOUT:
      return StreamOut(hwnd, wp, reinterpret_cast<EDITSTREAM*>(lp));
    default:
      return Base(hwnd, msg, wp, lp);
  }
}

// Both class names share one window procedure, so programs written for either get the same
// behaviour.
const user::SystemClass kClasses[] = {
    {RICHEDIT_CLASSW, RichProc, CS_DBLCLKS | CS_GLOBALCLASS, 0, IDC_IBEAM},
    {MSFTEDIT_CLASS, RichProc, CS_DBLCLKS | CS_GLOBALCLASS, 0, IDC_IBEAM},
};

// The initialiser does the work: it registers the classes while static objects are set up, before
// any window here can be made by name.
[[maybe_unused]] const bool kRegistered = user::AddSystemClasses(kClasses, std::size(kClasses));

}  // namespace

}  // namespace qvplat::comctl
