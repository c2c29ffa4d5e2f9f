// The colour and font dialogs: ChooseColorW (the 48 basic colours, the 16
// custom ones and the colour's red, green and blue) and ChooseFontW (the
// machine's font families, the styles and the sizes, with a sample).
#include <algorithm>
#include <array>
#include <set>

#include "commdlg_run.h"
#include "commdlg_words.h"
#include "user/system_words.h"
#include "qvplat/text.h"

using namespace qvplat;
using namespace qvplat::comctl::commdlg;

namespace {

// ---- Colours

constexpr int kBasicFirst = 0x2D0;   // 48 basic colour buttons
// The basic ids run 0x2D0 to 0x2FF and the custom ones 0x300 to 0x30F. The two ranges touch, so
// neither can grow without renumbering the other.
constexpr int kCustomFirst = 0x300;  // 16 custom colour buttons
// Red, green and blue must stay consecutive and in this order, because the template creates the
// three edit fields as kRed + i beside labels listed in the same order.
constexpr int kRed = 706, kGreen = 707, kBlue = 708, kCurrent = 709, kAdd = 712;

// Indexed by button id minus kBasicFirst and laid out eight to a row, so an entry's place here is
// also its place in the dialog. Index 8, the first of the second row, is pure red.
constexpr std::array<COLORREF, 48> kBasic = {
    RGB(255, 128, 128), RGB(255, 255, 128), RGB(128, 255, 128), RGB(0, 255, 128), RGB(128, 255, 255), RGB(0, 128, 255), RGB(255, 128, 192), RGB(255, 128, 255),
    RGB(255, 0, 0),     RGB(255, 255, 0),   RGB(128, 255, 0),   RGB(0, 255, 64),  RGB(0, 255, 255),   RGB(0, 128, 192), RGB(128, 128, 192), RGB(255, 0, 255),
    RGB(128, 64, 64),   RGB(255, 128, 64),  RGB(0, 255, 0),     RGB(0, 128, 128), RGB(0, 64, 128),    RGB(128, 128, 255), RGB(128, 0, 64), RGB(255, 0, 128),
    RGB(128, 0, 0),     RGB(255, 128, 0),   RGB(0, 128, 0),     RGB(0, 128, 64),  RGB(0, 0, 255),     RGB(0, 0, 160),   RGB(128, 0, 128),   RGB(128, 0, 255),
    RGB(64, 0, 0),      RGB(128, 64, 0),    RGB(0, 64, 0),      RGB(0, 64, 64),   RGB(0, 0, 128),     RGB(0, 0, 64),    RGB(64, 0, 64),     RGB(64, 0, 128),
    RGB(0, 0, 0),       RGB(128, 128, 0),   RGB(128, 128, 64),  RGB(128, 128, 128), RGB(64, 128, 128), RGB(192, 192, 192), RGB(64, 0, 64),  RGB(255, 255, 255),
};

// The state of one ChooseColorW call. It lives on that function's stack, which works because the
// dialog is modal, and the dialog procedure reaches it through DWLP_USER.
struct ColorDialog {
  CHOOSECOLORW* cc = nullptr;
  Run* run = nullptr;
  HWND dlg = nullptr;
  COLORREF current = 0;
  // A working copy of the caller's 16 colours. It goes back to lpCustColors in ColorOk alone, so
  // cancelling drops whatever was added.
  std::array<COLORREF, 16> custom{};
  // The slot the next added colour overwrites, 0 to 15. It starts at 0 on each call, whatever the
  // slots already hold.
  int nextCustom = 0;
  bool ok = false;
  // True while ShowColor writes the number fields, so that their EN_CHANGE notifications are not
  // taken for typing.
  bool syncing = false;
};

// The id must belong to a basic or a custom button, since anything outside the basic range is
// taken as an index into the custom colours. Id 0x2D8 gives kBasic[8], and 0x302 gives custom[2].
COLORREF ColorOfButton(const ColorDialog& d, int id) {
  if (id >= kBasicFirst && id < kBasicFirst + 48) return kBasic[static_cast<size_t>(id - kBasicFirst)];
  return d.custom[static_cast<size_t>(id - kCustomFirst)];
}

// Makes `c` the current colour and brings the fields and boxes into line with it. Typing in a
// field does not come through here, as rewriting the text would disturb the person's editing.
void ShowColor(ColorDialog& d, COLORREF c) {
  d.current = c;
  // SetDlgItemInt sends EN_CHANGE before it returns. Without the flag, the handler would rebuild
  // the current colour after the first write from the new red and the old green and blue.
  d.syncing = true;
  SetDlgItemInt(d.dlg, kRed, GetRValue(c), FALSE);
  SetDlgItemInt(d.dlg, kGreen, GetGValue(c), FALSE);
  SetDlgItemInt(d.dlg, kBlue, GetBValue(c), FALSE);
  d.syncing = false;
  InvalidateRect(GetDlgItem(d.dlg, kCurrent), nullptr, TRUE);
  // The frame around the chosen colour may leave one box and appear on another, so the boxes are
  // all repainted rather than tracking which one had it.
  for (int i = 0; i < 48; ++i) InvalidateRect(GetDlgItem(d.dlg, kBasicFirst + i), nullptr, TRUE);
  for (int i = 0; i < 16; ++i) InvalidateRect(GetDlgItem(d.dlg, kCustomFirst + i), nullptr, TRUE);
}

// Paints from the outside in: background, selection frame, sunken edge, then the colour. The frame
// depends on equal colours and not on which button was clicked, so a custom box holding the same
// colour as a basic one is framed too.
void DrawSwatch(const ColorDialog& d, const DRAWITEMSTRUCT& di) {
  RECT r = di.rcItem;
  // Wiping the whole box first removes a frame or focus rectangle left from the previous state.
  FillRect(di.hDC, &r, GetSysColorBrush(COLOR_3DFACE));
  const COLORREF c = di.CtlID == static_cast<UINT>(kCurrent) ? d.current : ColorOfButton(d, static_cast<int>(di.CtlID));
  const bool chosen = di.CtlID != static_cast<UINT>(kCurrent) && c == d.current;
  if (chosen) FrameRect(di.hDC, &r, GetSysColorBrush(COLOR_WINDOWTEXT));
  // The two pixels given up here leave room for the frame, and BF_ADJUST then shrinks `r` to the
  // inside of the edge so that the colour fill does not cover it.
  InflateRect(&r, -2, -2);
  DrawEdge(di.hDC, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  HBRUSH b = CreateSolidBrush(c);
  FillRect(di.hDC, &r, b);
  DeleteObject(b);
  if (di.itemState & ODS_FOCUS) {
    RECT f = di.rcItem;
    DrawFocusRect(di.hDC, &f);
  }
}

// Refreshes what the run reports as shown. It has to come before Run::Next, which picks the answer
// from that description.
void ColorSnapshot(ColorDialog& d) {
  CommonDialogShown& s = d.run->Shown();
  s.title = TextOf(d.dlg);
  s.okLabel = TextOf(GetDlgItem(d.dlg, IDOK));
  s.color = d.current;
}

// The accepting path for both the OK button and a scripted answer. The caller's structure is
// written here, before the dialog closes.
void ColorOk(ColorDialog& d) {
  d.cc->rgbResult = d.current;
  std::copy(d.custom.begin(), d.custom.end(), d.cc->lpCustColors);
  d.ok = true;
  d.run->Finish(true, u"");
  EndDialog(d.dlg, 1);
}

INT_PTR CALLBACK ColorDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  // Null until WM_INITDIALOG has stored the pointer. Windows sends some messages, such as
  // WM_SETFONT, before that one, hence the null test further down.
  auto* d = reinterpret_cast<ColorDialog*>(GetWindowLongPtrW(dlg, DWLP_USER));
  if (msg == WM_INITDIALOG) {
    d = reinterpret_cast<ColorDialog*>(lp);
    SetWindowLongPtrW(dlg, DWLP_USER, lp);
    d->dlg = dlg;
    // Three digits still allow 256 to 999, so the EN_CHANGE handler also clamps the value.
    for (int id : {kRed, kGreen, kBlue}) SendDlgItemMessageW(dlg, id, EM_LIMITTEXT, 3, 0);
    ShowColor(*d, d->current);
    // The hook gets the caller's own CHOOSECOLORW as lParam, and it runs after the fields are
    // filled so that it can change them.
    if ((d->cc->Flags & CC_ENABLEHOOK) && d->cc->lpfnHook) d->cc->lpfnHook(dlg, WM_INITDIALOG, wp, reinterpret_cast<LPARAM>(d->cc));
    d->run->Schedule(dlg);
    return TRUE;
  }
  if (!d) return FALSE;
  // From here on the hook sees each message first, including the run's own apply message. A
  // non-zero result ends the handling and is returned as it stands.
  if ((d->cc->Flags & CC_ENABLEHOOK) && d->cc->lpfnHook)
    if (UINT_PTR r = d->cc->lpfnHook(dlg, msg, wp, lp)) return static_cast<INT_PTR>(r);
  if (msg == Run::ApplyMessage()) {
    ColorSnapshot(*d);
    std::optional<CommonDialogAnswer> a = d->run->Next(d->run->Shown());
    if (!a || a->cancel) {
      EndDialog(dlg, 0);
      return TRUE;
    }
    // An answer without a colour accepts the one already current. The mask drops the top byte,
    // leaving a plain RGB value that can compare equal to the swatches.
    if (a->color) ShowColor(*d, *a->color & 0xFFFFFF);
    ColorOk(*d);
    return TRUE;
  }
  switch (msg) {
    case WM_DRAWITEM:
      DrawSwatch(*d, *reinterpret_cast<DRAWITEMSTRUCT*>(lp));
      return TRUE;
    case WM_COMMAND: {
      const int id = LOWORD(wp);
      if (id == IDOK) {
        ColorOk(*d);
      } else if (id == IDCANCEL) {
        EndDialog(dlg, 0);
      } else if ((id >= kBasicFirst && id < kBasicFirst + 48) || (id >= kCustomFirst && id < kCustomFirst + 16)) {
        if (HIWORD(wp) == BN_CLICKED) ShowColor(*d, ColorOfButton(*d, id));
      } else if ((id == kRed || id == kGreen || id == kBlue) && HIWORD(wp) == EN_CHANGE && !d->syncing) {
        // An empty field reads as 0, and a value above 255 counts as 255: typing 300, 20 and
        // nothing gives RGB(255, 20, 0).
        auto part = [&](int which) { return static_cast<BYTE>(std::min<UINT>(GetDlgItemInt(dlg, which, nullptr, FALSE), 255)); };
        d->current = RGB(part(kRed), part(kGreen), part(kBlue));
        InvalidateRect(GetDlgItem(dlg, kCurrent), nullptr, TRUE);
      } else if (id == kAdd) {
        d->custom[static_cast<size_t>(d->nextCustom)] = d->current;
        InvalidateRect(GetDlgItem(dlg, kCustomFirst + d->nextCustom), nullptr, TRUE);
        // After slot 15 comes slot 0 again, so a seventeenth addition replaces the first.
        d->nextCustom = (d->nextCustom + 1) % 16;
      } else {
        return FALSE;
      }
      return TRUE;
    }
    default:
      return FALSE;
  }
}

// ---- Fonts

constexpr int kSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
constexpr int kFaces = cmb1, kStyles = cmb2, kSizesBox = cmb3, kSample = stc5, kStrike = chx1, kUnder = chx2;
// The styles in the order of their bits (1 italic, 2 bold), in the
// dialog's language.
const char16_t* StyleName(int style) {
  // The combo box is filled in this order, so its selected index is itself the style bits: 3 is
  // bold italic. Reordering the names would break every place that tests `style & 1` or `style >=
  // 2`.
  constexpr DialogWord kNames[] = {DialogWord::Regular, DialogWord::Italic, DialogWord::Bold, DialogWord::BoldItalic};
  return DialogText(kNames[style & 3]);
}

// The state of one ChooseFontW call, on its stack while the modal dialog runs. Both lists are
// filled and non-empty before the dialog is created.
struct FontDialog {
  CHOOSEFONTW* cf = nullptr;
  Run* run = nullptr;
  HWND dlg = nullptr;
  std::vector<std::u16string> faces;
  // In whole points and ascending; the index in the size box is the index here.
  std::vector<int> sizes;
  // Owned here: UpdateSample replaces it and WM_DESTROY deletes it.
  HFONT sample = nullptr;
  bool ok = false;
};

// The vertical resolution for converting between points and LOGFONT heights: the printer's when
// the caller asked for printer fonts and gave a DC, otherwise the screen's, with 96 if the device
// reports nothing usable.
int DpiOf(const CHOOSEFONTW* cf) {
  if ((cf->Flags & CF_PRINTERFONTS) && cf->hDC) return GetDeviceCaps(cf->hDC, LOGPIXELSY);
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

// What CollectFace works with: `seen` holds lower-case names to catch duplicates, while `faces`
// keeps the spelling that was met first.
struct FaceQuery {
  DWORD flags;
  std::set<std::u16string> seen;
  std::vector<std::u16string> faces;
};

// Returns 1 even for a face it skips, because 0 would stop the enumeration.
int CALLBACK CollectFace(const LOGFONTW* lf, const TEXTMETRICW*, DWORD type, LPARAM lp) {
  auto* q = reinterpret_cast<FaceQuery*>(lp);
  std::u16string face = lf->lfFaceName;
  if (face.empty() || face[0] == u'@') return 1;  // vertical faces are not offered
  if ((q->flags & CF_TTONLY) && !(type & TRUETYPE_FONTTYPE)) return 1;
  // The low two bits hold the pitch and the rest the family, so the family bits must be masked off
  // before comparing.
  if ((q->flags & CF_FIXEDPITCHONLY) && (lf->lfPitchAndFamily & 3) != FIXED_PITCH) return 1;
  if (q->seen.insert(qvplat::ToLower(face)).second) q->faces.push_back(face);
  return 1;
}

std::u16string SelectedText(HWND combo) {
  const int sel = static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
  if (sel < 0) return u"";
  // The extra character is for the terminator that CB_GETLBTEXT writes; the resize then cuts the
  // string to the length it returned.
  std::u16string s(static_cast<size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, sel, 0)) + 1, u'\0');
  s.resize(static_cast<size_t>(SendMessageW(combo, CB_GETLBTEXT, sel, reinterpret_cast<LPARAM>(s.data()))));
  return s;
}

// The font the choices make, at `dpi`.
LOGFONTW Chosen(const FontDialog& d, int dpi) {
  LOGFONTW lf{};
  const std::u16string face = SelectedText(GetDlgItem(d.dlg, kFaces));
  // CB_GETCURSEL gives -1 when nothing is selected, which counts as regular.
  const int style = std::max(0, static_cast<int>(SendDlgItemMessageW(d.dlg, kStyles, CB_GETCURSEL, 0, 0)));
  const int sizeAt = static_cast<int>(SendDlgItemMessageW(d.dlg, kSizesBox, CB_GETCURSEL, 0, 0));
  const int points = sizeAt >= 0 && static_cast<size_t>(sizeAt) < d.sizes.size() ? d.sizes[static_cast<size_t>(sizeAt)] : 10;
  // A negative height asks for character height rather than cell height. 10 points at 96 dpi is
  // 13.33, rounded to -13, and FontInit turns 13 back into 9.75, rounded to 10.
  lf.lfHeight = -MulDiv(points, dpi, 72);
  lf.lfWeight = style >= 2 ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = (style & 1) ? 1 : 0;
  lf.lfUnderline = IsDlgButtonChecked(d.dlg, kUnder) == BST_CHECKED;
  lf.lfStrikeOut = IsDlgButtonChecked(d.dlg, kStrike) == BST_CHECKED;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = DEFAULT_QUALITY;
  lf.lfPitchAndFamily = VARIABLE_PITCH | FF_DONTCARE;
  // A longer name is cut to 31 characters. The zeroed structure supplies the terminator.
  const size_t n = std::min<size_t>(face.size(), LF_FACESIZE - 1);
  std::copy_n(face.begin(), n, lf.lfFaceName);
  return lf;
}

// Uses the same fallback of 10 as Chosen, so the point size and the height given to the caller
// describe the same choice.
int PointsChosen(const FontDialog& d) {
  const int sizeAt = static_cast<int>(SendDlgItemMessageW(d.dlg, kSizesBox, CB_GETCURSEL, 0, 0));
  return sizeAt >= 0 && static_cast<size_t>(sizeAt) < d.sizes.size() ? d.sizes[static_cast<size_t>(sizeAt)] : 10;
}

// The sample is made for 96 dpi, whatever device the result is for. The new font is set before the
// old one is deleted, so the control does not hold a deleted font.
void UpdateSample(FontDialog& d) {
  LOGFONTW lf = Chosen(d, 96);
  HFONT f = CreateFontIndirectW(&lf);
  SendDlgItemMessageW(d.dlg, kSample, WM_SETFONT, reinterpret_cast<WPARAM>(f), TRUE);
  if (d.sample) DeleteObject(d.sample);
  d.sample = f;
}

// On a miss the selection stays as it was and the caller decides: FontInit falls back to the first
// entry, a scripted answer gets a warning.
bool SelectFace(FontDialog& d, const std::u16string& face) {
  for (size_t i = 0; i < d.faces.size(); ++i)
    if (qvplat::EqualNoCase(d.faces[i], face)) {
      SendDlgItemMessageW(d.dlg, kFaces, CB_SETCURSEL, i, 0);
      return true;
    }
  return false;
}

void SelectPoints(FontDialog& d, int points) {
  // The nearest size offered.
  size_t best = 0;
  // Only a strictly closer size replaces the best so far, so a tie goes to the smaller one: 13
  // lies between 12 and 14 and selects 12.
  for (size_t i = 0; i < d.sizes.size(); ++i)
    if (std::abs(d.sizes[i] - points) < std::abs(d.sizes[best] - points)) best = i;
  if (!d.sizes.empty()) SendDlgItemMessageW(d.dlg, kSizesBox, CB_SETCURSEL, best, 0);
}

void FontOk(FontDialog& d) {
  CHOOSEFONTW* cf = d.cf;
  *cf->lpLogFont = Chosen(d, DpiOf(cf));
  const int points = PointsChosen(d);
  // In tenths of a point, so 12 points is stored as 120. It comes from the list and not from the
  // rounded lfHeight.
  cf->iPointSize = points * 10;
  const int style = std::max(0, static_cast<int>(SendDlgItemMessageW(d.dlg, kStyles, CB_GETCURSEL, 0, 0)));
  cf->nFontType = static_cast<WORD>(SCREEN_FONTTYPE | (style >= 2 ? BOLD_FONTTYPE : REGULAR_FONTTYPE) | ((style & 1) ? ITALIC_FONTTYPE : 0));
  if ((cf->Flags & CF_USESTYLE) && cf->lpszStyle) {
    // The style buffer is LF_FACESIZE characters, as Windows sizes it.
    const std::u16string name = StyleName(style);
    std::copy(name.begin(), name.end(), cf->lpszStyle);
    cf->lpszStyle[name.size()] = 0;
  }
  d.ok = true;
  d.run->Finish(true, cf->lpLogFont->lfFaceName);
  EndDialog(d.dlg, 1);
}

// Fills the lists, then selects what the caller's LOGFONT describes, or the first face, regular,
// 10 points. The lists must be filled before anything can be selected in them.
void FontInit(FontDialog& d) {
  CHOOSEFONTW* cf = d.cf;
  for (const auto& f : d.faces) SendDlgItemMessageW(d.dlg, kFaces, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.c_str()));
  for (int style = 0; style < 4; ++style)
    SendDlgItemMessageW(d.dlg, kStyles, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(StyleName(style)));
  for (int s : d.sizes) {
    const std::string t = std::to_string(s);
    const std::u16string u(t.begin(), t.end());
    SendDlgItemMessageW(d.dlg, kSizesBox, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u.c_str()));
  }
  int style = 0, points = 10;
  std::u16string face;
  if ((cf->Flags & CF_INITTOLOGFONTSTRUCT) && cf->lpLogFont) {
    const LOGFONTW& lf = *cf->lpLogFont;
    face = lf.lfFaceName;
    // A height of 0 means no preference and keeps the default of 10 points.
    if (lf.lfHeight < 0) points = MulDiv(-lf.lfHeight, 72, DpiOf(cf));
    else if (lf.lfHeight > 0) points = MulDiv(lf.lfHeight, 72, DpiOf(cf));
    // Weights from 600 up count as bold, and Chosen writes bold back as 700, so a semibold font
    // returns as bold.
    style = (lf.lfWeight >= FW_SEMIBOLD ? 2 : 0) | (lf.lfItalic ? 1 : 0);
    if (lf.lfUnderline) CheckDlgButton(d.dlg, kUnder, BST_CHECKED);
    if (lf.lfStrikeOut) CheckDlgButton(d.dlg, kStrike, BST_CHECKED);
  }
  if (face.empty() || !SelectFace(d, face)) SendDlgItemMessageW(d.dlg, kFaces, CB_SETCURSEL, 0, 0);
  SendDlgItemMessageW(d.dlg, kStyles, CB_SETCURSEL, static_cast<WPARAM>(style), 0);
  SelectPoints(d, points);
  // Hiding the boxes leaves their check marks, so an underline or strikeout taken from the
  // caller's LOGFONT still reaches the result.
  if (!(cf->Flags & CF_EFFECTS)) {
    for (int id : {kStrike, kUnder, static_cast<int>(grp1)}) ShowWindow(GetDlgItem(d.dlg, id), SW_HIDE);
  }
  // CB_SETCURSEL sends no CBN_SELCHANGE, so the sample has to be built explicitly once the
  // selections are made.
  UpdateSample(d);
}

INT_PTR CALLBACK FontDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  auto* d = reinterpret_cast<FontDialog*>(GetWindowLongPtrW(dlg, DWLP_USER));
  if (msg == WM_INITDIALOG) {
    d = reinterpret_cast<FontDialog*>(lp);
    SetWindowLongPtrW(dlg, DWLP_USER, lp);
    d->dlg = dlg;
    FontInit(*d);
    if ((d->cf->Flags & CF_ENABLEHOOK) && d->cf->lpfnHook) d->cf->lpfnHook(dlg, WM_INITDIALOG, wp, reinterpret_cast<LPARAM>(d->cf));
    d->run->Schedule(dlg);
    return TRUE;
  }
  if (!d) return FALSE;
  if ((d->cf->Flags & CF_ENABLEHOOK) && d->cf->lpfnHook)
    if (UINT_PTR r = d->cf->lpfnHook(dlg, msg, wp, lp)) return static_cast<INT_PTR>(r);
  if (msg == Run::ApplyMessage()) {
    CommonDialogShown& s = d->run->Shown();
    s.title = TextOf(dlg);
    s.okLabel = TextOf(GetDlgItem(dlg, IDOK));
    s.face = SelectedText(GetDlgItem(dlg, kFaces));
    s.pointSize = PointsChosen(*d) * 10;
    std::optional<CommonDialogAnswer> a = d->run->Next(s);
    if (!a || a->cancel) {
      EndDialog(dlg, 0);
      return TRUE;
    }
    if (!a->face.empty() && !SelectFace(*d, a->face)) {
      // An unknown face leaves the dialog open: the warning goes through the run, then the apply
      // message is scheduled again so that another answer can be taken.
      d->run->Ask(dlg, DialogText(DialogWord::NoSuchFont), DialogText(DialogWord::FontTitle), MB_OK | MB_ICONWARNING);
      d->run->Schedule(dlg);
      return TRUE;
    }
    if (a->points > 0) SelectPoints(*d, a->points);
    if (a->bold || a->italic) {
      int style = std::max(0, static_cast<int>(SendDlgItemMessageW(dlg, kStyles, CB_GETCURSEL, 0, 0)));
      // Each part of the answer changes its own bit and keeps the other. From italic (1), bold set
      // gives 3; italic then cleared gives 2.
      if (a->bold) style = (style & 1) | (*a->bold ? 2 : 0);
      if (a->italic) style = (style & 2) | (*a->italic ? 1 : 0);
      SendDlgItemMessageW(dlg, kStyles, CB_SETCURSEL, static_cast<WPARAM>(style), 0);
    }
    FontOk(*d);
    return TRUE;
  }
  switch (msg) {
    case WM_COMMAND: {
      const int id = LOWORD(wp);
      if (id == IDOK) FontOk(*d);
      else if (id == IDCANCEL) EndDialog(dlg, 0);
      else if ((id == kFaces || id == kStyles || id == kSizesBox) && HIWORD(wp) == CBN_SELCHANGE) UpdateSample(*d);
      else if ((id == kStrike || id == kUnder) && HIWORD(wp) == BN_CLICKED) UpdateSample(*d);
      else return FALSE;
      return TRUE;
    }
    case WM_DESTROY:
      // Takes the font away from the sample control before deleting it.
      SendDlgItemMessageW(dlg, kSample, WM_SETFONT, 0, FALSE);
      if (d->sample) DeleteObject(d->sample);
      d->sample = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

extern "C" {

// The checks run from the outermost inwards: the pointer before Run reads the owner from it, then
// the structure size before the fields whose layout it vouches for.
BOOL WINAPI ChooseColorW(LPCHOOSECOLORW cc) {
  if (!cc) {
    SetError(CDERR_INITIALIZATION);
    return FALSE;
  }
  Run run(CommonDialogKind::Color, cc->hwndOwner);
  if (cc->lStructSize != sizeof(CHOOSECOLORW)) {
    SetError(CDERR_STRUCTSIZE);
    return FALSE;
  }
  if (!cc->lpCustColors) {
    SetError(CDERR_INITIALIZATION);
    return FALSE;
  }
  if ((cc->Flags & CC_ENABLEHOOK) && !cc->lpfnHook) {
    SetError(CDERR_NOHOOK);
    return FALSE;
  }
  if (cc->Flags & (CC_ENABLETEMPLATE | CC_ENABLETEMPLATEHANDLE)) {
    SetError(CDERR_NOTEMPLATE);
    return FALSE;
  }
  if (cc->hwndOwner && !IsWindow(cc->hwndOwner)) {
    SetError(CDERR_DIALOGFAILURE);
    return FALSE;
  }
  if (!run.CanShow()) return FALSE;
  ColorDialog d;
  d.cc = cc;
  d.run = &run;
  // Without CC_RGBINIT the incoming rgbResult is ignored and the dialog starts at black.
  d.current = (cc->Flags & CC_RGBINIT) ? (cc->rgbResult & 0xFFFFFF) : RGB(0, 0, 0);
  std::copy_n(cc->lpCustColors, 16, d.custom.begin());
  TemplateWriter t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK | DS_CENTER, WS_EX_DLGMODALFRAME, 300,
                   186, DialogText(DialogWord::ColorTitle));
  t.Item(u"Static", DialogText(DialogWord::BasicColors), 0xFFFF, WS_VISIBLE | SS_LEFT, 6, 5, 130, 8);
  // Eight columns 18 units apart and rows 14 apart, in dialog units: button 10 is in column 2 of
  // row 1, at x = 6 + 36 = 42 and y = 15 + 14 = 29.
  for (int i = 0; i < 48; ++i)
    t.Item(u"Button", u"", static_cast<DWORD>(kBasicFirst + i), WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW,
           static_cast<short>(6 + (i % 8) * 18), static_cast<short>(15 + (i / 8) * 14), 18, 14);
  t.Item(u"Static", DialogText(DialogWord::CustomColors), 0xFFFF, WS_VISIBLE | SS_LEFT, 6, 105, 130, 8);
  for (int i = 0; i < 16; ++i)
    t.Item(u"Button", u"", static_cast<DWORD>(kCustomFirst + i), WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW,
           static_cast<short>(6 + (i % 8) * 18), static_cast<short>(115 + (i / 8) * 14), 18, 14);
  // Disabled so that it takes no clicks or focus; being owner-drawn, it is still painted by
  // DrawSwatch.
  t.Item(u"Button", u"", static_cast<DWORD>(kCurrent), WS_VISIBLE | WS_DISABLED | BS_OWNERDRAW, 160, 15, 60, 40);
  t.Item(u"Static", DialogText(DialogWord::ColorSolid), 0xFFFF, WS_VISIBLE | SS_CENTER, 160, 57, 60, 8);
  const char16_t* names[] = {DialogText(DialogWord::Red), DialogText(DialogWord::Green), DialogText(DialogWord::Blue)};
  for (int i = 0; i < 3; ++i) {
    t.Item(u"Static", names[i], 0xFFFF, WS_VISIBLE | SS_RIGHT, 228, static_cast<short>(17 + i * 16), 30, 8);
    t.Item(u"Edit", u"", static_cast<DWORD>(kRed + i), WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_NUMBER, 262,
           static_cast<short>(15 + i * 16), 30, 12, WS_EX_CLIENTEDGE);
  }
  t.Item(u"Button", DialogText(DialogWord::AddCustomColor), static_cast<DWORD>(kAdd), WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 160, 115,
         132, 14);
  t.Item(u"Button", internal::SystemText(internal::SystemWord::Ok), IDOK, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 6,
         165, 60, 14);
  t.Item(u"Button", internal::SystemText(internal::SystemWord::Cancel), IDCANCEL, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
         72, 165, 60, 14);
  const INT_PTR r = DialogBoxIndirectParamW(nullptr, t.Get(), cc->hwndOwner, ColorDialogProc, reinterpret_cast<LPARAM>(&d));
  if (r < 0) {
    SetError(CDERR_DIALOGFAILURE);
    return FALSE;
  }
  // `ok` and not the dialog's return value decides, since only ColorOk fills in the caller's
  // structure.
  return d.ok ? TRUE : FALSE;
}

BOOL WINAPI ChooseFontW(LPCHOOSEFONTW cf) {
  if (!cf) {
    SetError(CDERR_INITIALIZATION);
    return FALSE;
  }
  Run run(CommonDialogKind::Font, cf->hwndOwner);
  if (cf->lStructSize != sizeof(CHOOSEFONTW)) {
    SetError(CDERR_STRUCTSIZE);
    return FALSE;
  }
  if (!cf->lpLogFont) {
    SetError(CDERR_INITIALIZATION);
    return FALSE;
  }
  if ((cf->Flags & CF_ENABLEHOOK) && !cf->lpfnHook) {
    SetError(CDERR_NOHOOK);
    return FALSE;
  }
  if (cf->Flags & (CF_ENABLETEMPLATE | CF_ENABLETEMPLATEHANDLE)) {
    SetError(CDERR_NOTEMPLATE);
    return FALSE;
  }
  if ((cf->Flags & CF_LIMITSIZE) && cf->nSizeMax < cf->nSizeMin) {
    SetError(CFERR_MAXLESSTHANMIN);
    return FALSE;
  }
  if (cf->hwndOwner && !IsWindow(cf->hwndOwner)) {
    SetError(CDERR_DIALOGFAILURE);
    return FALSE;
  }
  FontDialog d;
  d.cf = cf;
  d.run = &run;
  {
    FaceQuery q{cf->Flags, {}, {}};
    // An empty face name with DEFAULT_CHARSET enumerates every family in every character set, so
    // one family can be reported several times; CollectFace keeps it once.
    LOGFONTW all{};
    all.lfCharSet = DEFAULT_CHARSET;
    HDC hdc = (cf->Flags & CF_PRINTERFONTS) && cf->hDC ? cf->hDC : GetDC(nullptr);
    EnumFontFamiliesExW(hdc, &all, CollectFace, reinterpret_cast<LPARAM>(&q), 0);
    // Only a DC obtained here is released; the caller's printer DC stays the caller's.
    if (hdc != cf->hDC) ReleaseDC(nullptr, hdc);
    std::sort(q.faces.begin(), q.faces.end(), [](const auto& a, const auto& b) { return qvplat::CompareNoCase(a, b) < 0; });
    d.faces = std::move(q.faces);
  }
  if (d.faces.empty()) {
    SetError(CFERR_NOFONTS);
    return FALSE;
  }
  for (int s : kSizes)
    if (!(cf->Flags & CF_LIMITSIZE) || (s >= cf->nSizeMin && s <= cf->nSizeMax)) d.sizes.push_back(s);
  // Limits that fall between the listed sizes would leave nothing to choose. With 13 to 13 the
  // list becomes just 13, and a minimum of 0 or less is raised to 1.
  if (d.sizes.empty()) d.sizes.push_back(std::max(cf->nSizeMin, 1));
  // Tested after the fonts and sizes are gathered, so a machine without matching fonts reports
  // CFERR_NOFONTS first.
  if (!run.CanShow()) return FALSE;
  // The buttons are as wide as "Abbrechen" and "キャンセル" need.
  TemplateWriter t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK | DS_CENTER, WS_EX_DLGMODALFRAME, 288,
                   150, DialogText(DialogWord::FontTitle));
  t.Item(u"Static", DialogText(DialogWord::FontFace), stc1, WS_VISIBLE | SS_LEFT, 7, 7, 98, 9);
  t.Item(u"ComboBox", u"", static_cast<DWORD>(kFaces), WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_SORT, 7,
         18, 98, 120);
  t.Item(u"Static", DialogText(DialogWord::FontStyle), stc2, WS_VISIBLE | SS_LEFT, 112, 7, 74, 9);
  t.Item(u"ComboBox", u"", static_cast<DWORD>(kStyles), WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 112, 18, 74,
         80);
  t.Item(u"Static", DialogText(DialogWord::FontSize), stc3, WS_VISIBLE | SS_LEFT, 193, 7, 40, 9);
  t.Item(u"ComboBox", u"", static_cast<DWORD>(kSizesBox), WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 193, 18,
         30, 120);
  t.Item(u"Button", internal::SystemText(internal::SystemWord::Ok), IDOK, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 234,
         18, 47, 14);
  t.Item(u"Button", internal::SystemText(internal::SystemWord::Cancel), IDCANCEL, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
         234, 36, 47, 14);
  t.Item(u"Button", DialogText(DialogWord::Effects), grp1, WS_VISIBLE | BS_GROUPBOX, 7, 40, 98, 44);
  t.Item(u"Button", DialogText(DialogWord::Strikeout), static_cast<DWORD>(kStrike), WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
         13, 52, 86, 10);
  t.Item(u"Button", DialogText(DialogWord::Underline), static_cast<DWORD>(kUnder), WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX,
         13, 66, 86, 10);
  t.Item(u"Button", DialogText(DialogWord::Sample), grp2, WS_VISIBLE | BS_GROUPBOX, 112, 40, 111, 60);
  t.Item(u"Static", u"AaBbYyZz", static_cast<DWORD>(kSample), WS_VISIBLE | SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX, 118,
         52, 99, 42);
  const INT_PTR r = DialogBoxIndirectParamW(nullptr, t.Get(), cf->hwndOwner, FontDialogProc, reinterpret_cast<LPARAM>(&d));
  if (r < 0) {
    SetError(CDERR_DIALOGFAILURE);
    return FALSE;
  }
  return d.ok ? TRUE : FALSE;
}

}  // extern "C"
