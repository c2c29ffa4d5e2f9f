/*
 * Supplies the pictures, sizes and closing rules that turn the UXStyle controls into this family,
 * while drawing stays with the base classes. Controls load bitmaps by resource id and hand them to
 * the base class's image slots or image lists, falling back to a plain look or an error result
 * when one is missing. Dialogs derived from CUXBaseDialog pass keyboard and system close requests
 * through PreTranslateMessage to the virtual CloseDialog, so an override changes them together.
 * Font and language settings live in the skin's shared font state, not in UXFontCache itself.
 */
#include "UXControls.h"

#include <algorithm>

#include "akapp.h"

namespace qvdctl {

namespace {

// Reads from MFC's current resource module and yields null for a missing id; the caller owns the
// returned handle.
HBITMAP LoadPicture(UINT id) { return ::LoadBitmapW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id)); }

// The state pictures of a radio button or check box, in the order of the
// skin's table; false (and no pictures drawn) when one is missing.
template <class Button>
bool LoadStatePictures(Button* button, const UINT (&ids)[8]) {
  // A nonzero result from the setter means failure. Slots filled before the failing one stay
  // filled, so callers must turn m_useImages off themselves.
  for (int i = 0; i < 8; ++i)
    if (button->SetStateBitmap(i, LoadPicture(ids[i]))) return false;
  return true;
}

}  // namespace

// ---- UXFontCache

UXFontCache& UXFontCache::Instance() {
  static UXFontCache cache;
  return cache;
}

void UXFontCache::AddFontResources() { UXStyle::UXLoadFontResources(UXStyle::UXGetFontState(), {2022u, 2019u, 2020u, 2021u}); }

const std::vector<HANDLE>& UXFontCache::Handles() const { return UXStyle::UXGetFontState().fonts; }
LANGID UXFontCache::Language() const { return UXStyle::UXGetFontState().language; }
void UXFontCache::SetLanguage(LANGID language) { UXStyle::UXGetFontState().language = language; }

bool UXFontCache::KeyboardCuesOn() {
  // Starts as on, so a failed query reports that the cues are shown.
  BOOL cues = 1;
  ::SystemParametersInfoW(SPI_GETKEYBOARDCUES, 0, &cues, 0);
  return cues == 1;
}

// ---- CUXBaseDialog

BEGIN_MESSAGE_MAP(CUXBaseDialog, UXStyle::CUXDialog)
  ON_COMMAND(static_cast<UINT>(UXStyle::kCloseButtonId & 0xFFFF), OnCloseCommand)
  ON_COMMAND(static_cast<UINT>(UXStyle::kMinimizeButtonId & 0xFFFF), OnMinimizeCommand)
END_MESSAGE_MAP()

CUXBaseDialog* BaseDialogOf(HWND window) {
  // The permanent map holds only windows wrapped by MFC objects of the calling thread, so a
  // foreign window or another thread's dialog gives null.
  CWnd* w = CWnd::FromHandlePermanent(window);
  return w ? dynamic_cast<CUXBaseDialog*>(w) : nullptr;
}

BOOL CUXBaseDialog::OnInitDialog() {
  // Calls MFC's version directly, so the skin's own dialog initialisation is bypassed and the
  // frame, caption buttons and overlay are set up here.
  CDialog::OnInitDialog();
  ModifyStyle(WS_DLGFRAME | WS_BORDER, WS_MINIMIZEBOX);
  ModifyStyleEx(WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE, 0);
  // SWP_FRAMECHANGED makes the window recalculate its frame after the style changes above; without
  // it the old border could remain.
  SetWindowPos(nullptr, 0, 0, 1024, 600, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  m_windowRect = CRect(0, 0, 1024, 600);
  const DWORD style = WS_CHILD | WS_VISIBLE | BS_BITMAP;
  if (m_closeButtonWanted) {
    auto* close = new CUXPushButton;
    m_closeButton = close;
    close->Create(u"", style, CRect(1004, 0, 1024, 22), this, UXStyle::kCloseButtonId);
    close->SetCaptionStyle(4);
    close->ShowWindow(SW_SHOW);
  }
  if (GetStyle() & WS_MAXIMIZEBOX) {
    auto* maximise = new CUXGlyphButton;
    m_maximizeButton = maximise;
    maximise->Create(u"", style, CRect(984, 0, 1004, 22), this, UXStyle::kMaximizeButtonId);
    maximise->ShowWindow(SW_SHOW);
  }
  CenterWindow();
  // Measured after the resize, so that the overlay covers the final client area. It is created
  // hidden.
  CRect client;
  GetClientRect(&client);
  m_overlay.Create(u"", WS_CHILD, client, this, kOverlayId);
  m_overlay.SetColor(RGB(0, 0, 0));
  m_overlay.ShowWindow(SW_HIDE);
  return TRUE;
}

void CUXBaseDialog::OnMinimizeCommand() {
  // Fetched before anything is minimised, because minimising can change which window is active.
  CWnd* active = GetActiveWindow();
  if (active) active->ShowWindow(SW_MINIMIZE);
  ShowWindow(SW_MINIMIZE);
  if (active)
    active->SetWindowPos(nullptr, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN), 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
}

BOOL CUXBaseDialog::PreTranslateMessage(MSG* pMsg) {
  const bool escape = pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE;
  const bool altF4 = pMsg->message == WM_SYSKEYDOWN && pMsg->wParam == VK_F4;
  if (escape || altF4) {
    // For a pop-up, GetParent gives the owner. With no parent at all the key is swallowed and the
    // dialog stays open.
    HWND parent = ::GetParent(m_hWnd);
    if (!parent) return TRUE;
    // When the parent is itself a base dialog with a parent or owner, this dialog acts as a page
    // and the key closes the parent. Otherwise only this dialog closes.
    CUXBaseDialog* outer = ::GetParent(parent) ? BaseDialogOf(parent) : nullptr;
    if (outer) outer->CloseDialog();
    else CloseDialog();
    return TRUE;
  }
  // Windows uses the low four bits of the command internally, so they are masked off: 0xF063 still
  // matches SC_CLOSE, 0xF060.
  if (pMsg->message == WM_SYSCOMMAND && (pMsg->wParam & 0xFFF0) == SC_CLOSE) {
    CloseDialog();
    return TRUE;
  }
  return UXStyle::CUXDialog::PreTranslateMessage(pMsg);
}

// ---- Buttons

void CUXPushButton::SetCaptionStyle(int style) {
  SetCaptionKind(style);
  if (style != 4 && style != 5) return;
  HBITMAP plain = LoadPicture(style == 4 ? 158 : 160);
  HBITMAP elsewhere = LoadPicture(style == 4 ? 159 : 161);
  // Without the first picture the second is not passed on, so it has to be released here.
  if (!plain && elsewhere) ::DeleteObject(elsewhere);
  // Slot 1, shown while the pointer is elsewhere, takes the second picture.
  SetImage(0, plain, plain ? elsewhere : nullptr);
}

int CUXPushButton::SetColor(int index, COLORREF colour, BOOL repaint) {
  if (index < 0 || index > 17) return 1;
  m_colours[static_cast<size_t>(index)] = colour;
  if (repaint && m_hWnd) Invalidate();
  return 0;
}

int CUXPushButton::LoadStateImage(int slot, UINT id, COLORREF, int secondId, COLORREF) {
  HBITMAP first = LoadPicture(id);
  if (!first) {
    FreeImages();
    return 1;
  }
  HBITMAP second = nullptr;
  // These two values are markers for SetImage, carried in the handle parameter; they are not real
  // bitmaps and must never reach DeleteObject.
  if (secondId == -3 || secondId == -2) second = reinterpret_cast<HBITMAP>(static_cast<INT_PTR>(secondId));
  else if (secondId != 0 && !(second = LoadPicture(static_cast<UINT>(secondId)))) {
    ::DeleteObject(first);
    FreeImages();
    return 1;
  }
  return SetImage(slot, first, second);
}

void CUXGlyphButton::PreSubclassWindow() {
  UXStyle::CUXButton::PreSubclassWindow();
  m_colours.fill(RGB(255, 255, 255));
  SetImage(0, LoadPicture(188), nullptr);
  SetImage(1, LoadPicture(187), nullptr);
  SetImage(2, LoadPicture(189), nullptr);
}

// ---- Radio buttons and check boxes

void CUXRadioButton::LoadStateBitmaps(bool use) {
  static constexpr UINT kIds[8] = {183, 181, 177, 178, 179, 180, 182, 184};
  m_useImages = use;
  // The flag is settled before FitToText runs, so a missing picture leaves a text-only button that
  // is still sized.
  if (use && !LoadStatePictures(this, kIds)) m_useImages = FALSE;
  FitToText();
}

void CUXCheckButton::LoadStateBitmaps(bool use) {
  static constexpr UINT kIds[8] = {171, 168, 164, 165, 166, 167, 169, 172};
  m_imageWidth = 30;
  m_useImages = use;
  if (use && !LoadStatePictures(this, kIds)) m_useImages = FALSE;
  FitToText();
}

// ---- Labels

void CUXLabel::PreSubclassWindow() {
  UXStyle::CUXStaticText::PreSubclassWindow();
  ModifyStyle(0, SS_NOTIFY);
}

BOOL CUXLabel::SetHyperLinks(const std::vector<CString>& targets, const std::vector<int>& kinds) {
  if (m_fullText.IsEmpty() || m_fullText[0] != u';') return UXStyle::CUXStaticText::SetHyperLinks(targets, kinds);
  // The skin splits no empty first run: a stand-in first run is split off
  // and taken away again, and the first further run moves to the start.
  const CString full = m_fullText;
  // For ";a" the base class sees " ;a" and splits off " " as the first run and "a" as the next.
  // The original text is put back afterwards, and the label's own text is emptied.
  m_fullText = u" " + full;
  UXStyle::CUXStaticText::SetHyperLinks(targets, kinds);
  m_fullText = full;
  m_text.Empty();
  SetWindowTextInternally(u"");
  if (CUXStaticText* first = NextRun())
    first->SetWindowPos(nullptr, 6, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  return FALSE;
}

// ---- Edit field and combo box

CUXEditField::CUXEditField() {
  // The family's caret picture (3 x 17).
  m_caret.DeleteObject();
  // The delete above has to come first, since a CBitmap must be empty before it takes another
  // handle.
  m_caret.LoadBitmap(185);
}

void CUXEditField::SetMasked(BOOL on) {
  m_masked = on;
  if (m_hWnd) {
    // Character 0 ends the masking and shows the typed text again.
    SendMessage(EM_SETPASSWORDCHAR, on ? u'*' : 0);
    Invalidate();
  }
}

void CUXEditField::SetClearButtonArea(BOOL on) {
  if (on) {
    ReserveButtonArea();
    return;
  }
  CRect r;
  GetClientRect(&r);
  r.right += 200;
  SendMessage(EM_SETRECT, 0, reinterpret_cast<LPARAM>(&r));
  m_buttonArea = FALSE;
}

void CUXComboBox::PreSubclassWindow() {
  // The drop list's scroll bars come from this library's 9 x 3 sheet.
  if (!m_scrollSkin) m_scrollSkin = LoadPicture(190);
  // Runs after the picture is chosen, so the base class finds m_scrollSkin already set; a skin
  // assigned earlier is kept.
  UXStyle::CUXComboBox::PreSubclassWindow();
}

void CUXComboBox::FitItemTexts() {
  CRect client;
  GetClientRect(&client);
  // The fixed widths take 26 pixels in all: a client width of 126 leaves 100 for text.
  const int room = client.Width() - 18 - 3 - 3 - 2;
  auto widest = [this](const LOGFONTW& face) {
    CFont font;
    // A font that cannot be created measures as 0 and therefore counts as fitting.
    if (!font.CreateFontIndirect(&face)) return 0;
    CClientDC dc(this);
    CFont* old = dc.SelectObject(&font);
    int width = 0;
    for (int i = 0; i < GetCount(); ++i) {
      CString text;
      GetLBText(i, text);
      width = std::max(width, static_cast<int>(dc.GetTextExtent(text).cx));
    }
    // The old font must go back into the device context before the local one is destroyed.
    dc.SelectObject(old);
    return width;
  };
  LOGFONTW fitted = m_logFont;
  if (room <= 0 || widest(fitted) <= room) return;
  if (lstrcmpiW(fitted.lfFaceName, u"Quorvel Display") == 0) lstrcpynW(fitted.lfFaceName, u"Quorvel Sans", LF_FACESIZE);
  // Each pass measures the previous choice before shrinking. With room for 100 and widths of 120
  // at 13 points, 108 at 12 and 98 at 11, it stops at 11. At 9 points it gives up, even if the
  // text is still too wide.
  for (int points = 13; points >= 9 && widest(fitted) > room; --points) fitted.lfHeight = UXStyle::UXPointsToHeight(points);
  m_logFont = fitted;
  m_font.DeleteObject();
  if (m_font.CreateFontIndirect(&m_logFont)) SetFont(&m_font, TRUE);
}

// ---- List

BOOL CUXListCtrl::SetCheckBoxImages() {
  // Clears an earlier list so that the method can be called again.
  m_checkImages.DeleteImageList();
  if (!m_checkImages.Create(20, 20, ILC_COLOR24 | ILC_MASK, 4, 1)) return FALSE;
  for (const UINT id : {172u, 171u}) {
    CBitmap picture;
    if (!picture.Attach(LoadPicture(id))) return FALSE;
    // The image list copies the picture, so the local CBitmap may free its own at the end of the
    // pass.
    m_checkImages.Add(&picture, RGB(255, 0, 255));
  }
  SetImageList(&m_checkImages, LVSIL_STATE);
  return TRUE;
}

void CUXListCtrl::SelectRow(int row) {
  // State and mask name the same bits, so the row's other state, such as its check picture, is
  // untouched.
  SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

UXStyle::CUXSkinScrollWnd* AttachSkinScrollBars(CWnd* window, HBITMAP skin) {
  return UXStyle::SkinWindowScrollBars(window, skin);
}

// ---- Message box and waiting dialog

int ShowUXMessageBox(const CString& title, const CString& message, const MessageBoxCaptions& captions, int kind,
                     int cover, int titleSize, int messageSize, int messageHeight, int extra) {
  // The owner is what any modal dialog without parent gets: the last active
  // pop-up of the thread's main window (the active window where the main
  // window's chain of owners holds it: a page over the main dialog), else
  // the active window.
  HWND owner = nullptr;
  HWND active = ::GetActiveWindow();
  if (CWnd* main = AfxGetMainWnd(); main && main->m_hWnd) {
    // Climbs the owner chain from the active window; reaching the main window proves that the
    // active one belongs to it.
    for (HWND h = active; h && !owner; h = ::GetWindow(h, GW_OWNER))
      if (h == main->m_hWnd) owner = active;
    if (!owner) owner = ::GetLastActivePopup(main->m_hWnd);
  }
  // A hidden owner is replaced by the active window, which may be null; the box then gets no
  // owner.
  if (!owner || !::IsWindowVisible(owner)) owner = active;
  return UXStyle::UXMessageBox(owner ? CWnd::FromHandle(owner) : nullptr, title, message, captions, kind,
                               cover == 1 ? 1 : 0, titleSize, messageSize, messageHeight, extra);
}

BEGIN_MESSAGE_MAP(CUXWaittingBar, CUXBaseDialog)
END_MESSAGE_MAP()

CUXWaittingBar::CUXWaittingBar(CWnd* parent) : CUXBaseDialog(kWaitTemplate, parent) { m_bottomBarOff = TRUE; }

BOOL CUXWaittingBar::OnInitDialog() {
  // Skips CUXBaseDialog's version, which would resize the window to 1024 x 600 and add caption
  // buttons and the overlay.
  CDialog::OnInitDialog();
  SetWindowPos(nullptr, 0, 0, 830, 105, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CenterWindow();
  if (m_label.SubclassDlgItem(kWaitTextId, this)) {
    m_label.SetFontName(UXStyle::UXLibraryFace());
    m_label.SetFontSize(14, TRUE);
    m_label.SetTextColor(RGB(177, 177, 177), TRUE);
    m_label.SetAlignment(2 | 16);
    // The message is read only here, so SetMessage has to be called before the dialog is created.
    m_label.SetText(TRUE, m_message);
    m_label.MoveWindow(0, 0, 828, 105);
    m_label.CenterWindow(this);
  }
  return TRUE;
}

BOOL CUXWaittingBar::PreTranslateMessage(MSG* pMsg) {
  // Swallowed before the base class sees them, as it would close this dialog or its parent.
  if ((pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE) ||
      (pMsg->message == WM_SYSKEYDOWN && pMsg->wParam == VK_F4))
    return TRUE;
  return CUXBaseDialog::PreTranslateMessage(pMsg);
}

}  // namespace qvdctl
