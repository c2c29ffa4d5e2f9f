/*
 * Builds the about dialog's texts and shows them in static controls and over the logo. A text
 * control picks its text and font by its own name in the constructor; Update later makes the font
 * and sends both to the window. Version texts come from walking the raw bytes of a version
 * resource with ReadBlock and FindChild, for the loaded plug-in as well as for the driver's
 * configuration file. The comment text is built by one function for both its own control and the
 * logo. Strings, attributes or resources that cannot be read become empty text instead of stopping
 * the dialog.
 */
#include "AboutBox.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "DataMgr.h"
#include "DriverInfo.h"
#include "MailboxControls.h"
#include "qvplat/text.h"

namespace Kzpf {
namespace {

constexpr UINT kVersionTitle = 8307, kVersionLine = 8303, kVersionSuffix = 8305, kVersionBuild = 8308;
constexpr UINT kCustomisedMark = 26305, kCommentTitle = 26306, kDriverVersionTitle = 8309;
constexpr int kNewDesignHidden = 30081, kCommentItem = 3807, kCommentLimit = 3805;
constexpr size_t kMaxModelName = 32;
constexpr size_t kMaxAboutText = 1024;

// Widens byte by byte, which is right for 7-bit text only; the callers pass decimal numbers. The
// comment, which is UTF-8, goes through Decode instead.
std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Gives empty text on failure, so callers can join the result without a check.
std::u16string Load(IDataMgr& data, UINT id) {
  std::u16string text;
  if (!data.LoadString(id, text)) text.clear();
  return text;
}

bool NewDesign(IDataMgr& data) { return ReadValue(data, "pfsst_NewCI") == "On"; }
bool OemLisk(IDataMgr& data) { return ReadValue(data, "pfsst_OEM") == "Lisk"; }

std::string GlobalAttribute(IDataMgr& data, const char* key) {
  std::string value;
  if (FAILED(data.GetGlobalAttribute(std::string(key), value))) value.clear();
  return value;
}

// The name is copied into a string because the structure lives in info's buffer, which ends with
// this function.
std::u16string DriverName(CControlUIState& ui) {
  PrinterInfoBuffer info(ui.GetPrinterHandle(), 2);
  if (!info.Load()) return {};
  const auto* printer = reinterpret_cast<const PRINTER_INFO_2W*>(info.Buffer());
  return printer != nullptr && printer->pDriverName != nullptr ? std::u16string(printer->pDriverName)
                                                               : std::u16string();
}

std::u16string VersionText(IDataMgr& data, CControlUIState& ui) {
  WORD parts[4] = {};
  PlugInProductVersion(parts);
  // The order is fixed by the insert numbers in the loaded line: four version parts, then the
  // build text, then the invocation source.
  std::vector<std::u16string> inserts;
  for (WORD part : parts) inserts.push_back(Ascii(std::to_string(part)));
  inserts.push_back(Load(data, kVersionBuild));
  inserts.push_back(Ascii(std::to_string(ui.GetInvocationSource())));
  std::u16string text = Load(data, kVersionTitle) + u"\n" +
                        SubstituteInserts(Load(data, kVersionLine), inserts, kMaxAboutText) + u" " +
                        Load(data, kVersionSuffix);
  // A product ID in the description marks a customised driver; the same attribute decides whether
  // CommentOf returns anything.
  if (!GlobalAttribute(data, "*PDCTID:").empty()) text += u" " + Load(data, kCustomisedMark);
  return text;
}

std::u16string CommentOf(IDataMgr& data) {
  const std::string comment = GlobalAttribute(data, "*AdditionalVersionComment:");
  return AboutComment(Load(data, kCommentTitle), GlobalAttribute(data, "*PDCTID:"), qvplat::Decode(CP_UTF8, comment));
}

RECT ClientRectOf(HWND dialog, int item) {
  RECT rect{};
  const HWND window = dialog != nullptr ? GetDlgItem(dialog, item) : nullptr;
  if (window == nullptr) return rect;
  GetWindowRect(window, &rect);
  // Given exactly two points, MapWindowPoints treats them as a rectangle and keeps left and right
  // in order for mirrored dialogs.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

}  // namespace

// A name of more than 32 characters gives empty text, not a shortened one, and the length is
// tested before the cut. For "PS" everything from the first " PS" on is dropped: "Model 10 PS v3"
// becomes "Model 10".
std::u16string AboutModelName(const std::u16string& driverName, const std::string& language) {
  if (driverName.size() > kMaxModelName) return {};
  std::u16string name = driverName;
  if (language == "PS") {
    const size_t at = name.find(u" PS");
    if (at != std::u16string::npos) name.erase(at);
  }
  return name;
}

// Doubles each ampersand of the comment, as static controls and DrawText would otherwise take it
// as a shortcut mark: "A&B" becomes "A&&B". The title is joined as it is. Without a product ID the
// whole text is empty, title included.
std::u16string AboutComment(const std::u16string& commentTitle, const std::string& productId,
                            const std::u16string& comment) {
  if (productId.empty()) return {};
  std::u16string text = commentTitle;
  for (char16_t c : comment) {
    text += c;
    if (c == u'&') text += u'&';
  }
  return text;
}

// Leaves four zeros whenever it returns false, so a caller may ignore the result.
bool ReadProductVersion(const BYTE* data, DWORD size, WORD (&parts)[4]) {
  std::fill(std::begin(parts), std::end(parts), WORD{0});
  // The block's header (6 bytes), its key "VS_VERSION_INFO" (16 UTF-16
  // units) and the padding to 4 bytes; then the fixed part, which starts
  // with its signature.
  constexpr DWORD kFixed = 40, kSignature = 0xFEEF04BD, kFixedSize = 52;
  if (data == nullptr || size < kFixed + kFixedSize) return false;
  // Copies the bytes out, so the resource needs no particular alignment in memory.
  auto dword = [&](DWORD at) {
    DWORD value = 0;
    std::memcpy(&value, data + at, sizeof value);
    return value;
  };
  if (dword(kFixed) != kSignature) return false;
  // The product version lies at 16 and 20 in the fixed part; the file version before it, at 8 and
  // 12, is not used. A high value of 0x00060001 gives the parts 6 and 1.
  const DWORD ms = dword(kFixed + 16), ls = dword(kFixed + 20);
  parts[0] = HIWORD(ms);
  parts[1] = LOWORD(ms);
  parts[2] = HIWORD(ls);
  parts[3] = LOWORD(ls);
  return true;
}

namespace {

// One block of a version resource: its length, value length and type,
// then its key (NUL-ended UTF-16), its value and its children, each
// starting on a 4-byte boundary.
struct VersionBlock {
  size_t begin = 0, end = 0;    // the block within the resource
  std::u16string key;
  size_t value = 0;             // where the value starts
  size_t valueBytes = 0;
  size_t children = 0;          // where the first child starts
};

// Rounds up to a multiple of 4: 38 becomes 40, and 40 stays 40. Offsets count from the start of
// the resource.
size_t Aligned(size_t at) { return (at + 3) & ~size_t{3}; }

// Reads the block at `at`, which must lie wholly below limit. On false, block may be partly filled
// and must not be used.
bool ReadBlock(const BYTE* data, size_t limit, size_t at, VersionBlock& block) {
  auto word = [&](size_t where) { return static_cast<size_t>(data[where] | (data[where + 1] << 8)); };
  if (at + 6 > limit) return false;
  const size_t length = word(at), valueLength = word(at + 2), type = word(at + 4);
  // The minimum of 6 also guarantees that FindChild moves forward, since a block's end is then
  // past its beginning.
  if (length < 6 || at + length > limit) return false;
  block.begin = at;
  block.end = at + length;
  block.key.clear();
  size_t p = at + 6;
  for (;; p += 2) {
    // The key's terminator must lie inside the block too, so a key without one is refused instead
    // of read on into the next block.
    if (p + 2 > block.end) return false;
    const auto c = static_cast<char16_t>(word(p));
    if (c == 0) break;
    block.key += c;
  }
  block.value = Aligned(p + 2);
  // A text's value length counts characters, a binary one's bytes.
  block.valueBytes = type == 1 ? valueLength * 2 : valueLength;
  // A block without a value may end before the padding: with a length of 38 the value would start
  // at 40. That is accepted and the start is pulled back to the end; a value that really has bytes
  // must fit.
  if (block.value > block.end || block.valueBytes > block.end - block.value) {
    if (block.valueBytes != 0) return false;
    block.value = block.end;
  }
  // May lie beyond the block's end when there are no children; the loop in FindChild then does not
  // run.
  block.children = Aligned(block.value + block.valueBytes);
  return true;
}

// The child of `parent` with the key (compared without case).
bool FindChild(const BYTE* data, const VersionBlock& parent, const std::u16string& key, VersionBlock& found) {
  // found doubles as the cursor, so after a failed search it holds the last sibling read. Children
  // are bounded by the parent's end, not by the whole resource.
  for (size_t at = parent.children; at < parent.end; at = Aligned(found.end)) {
    if (!ReadBlock(data, parent.end, at, found)) return false;
    if (qvplat::EqualNoCase(found.key, key)) return true;
  }
  return false;
}

// The plug-in module's version resource.
bool PlugInVersionResource(const BYTE*& data, DWORD& size) {
  // GetModuleHandleW adds no reference, so the data pointer stays valid only while the module
  // remains loaded; there is nothing to release.
  HMODULE module = GetModuleHandleW(u"kzdrvui.dll");
  HRSRC found = module != nullptr ? FindResourceW(module, MAKEINTRESOURCEW(1), RT_VERSION) : nullptr;
  HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  if (loaded == nullptr) return false;
  data = static_cast<const BYTE*>(LockResource(loaded));
  size = SizeofResource(module, found);
  return data != nullptr;
}

// The version line of the printer's driver: its configuration file's
// version resource, the file read as data only.
std::u16string DriverVersionLine(IDataMgr& data, CControlUIState& ui) {
  const BYTE* resource = nullptr;
  DWORD size = 0;
  HMODULE module = nullptr;
  CDriverInfo3 driver(ui.GetPrinterHandle());
  if (driver.GetInfo() != nullptr && driver.GetInfo()->pConfigFile != nullptr) {
    module = LoadLibraryExW(driver.GetInfo()->pConfigFile, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  }
  HRSRC found = module != nullptr ? FindResourceW(module, MAKEINTRESOURCEW(1), RT_VERSION) : nullptr;
  HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  if (loaded != nullptr) {
    resource = static_cast<const BYTE*>(LockResource(loaded));
    size = SizeofResource(module, found);
  }
  // The line has to be built before FreeLibrary, because resource points into the mapped file. If
  // nothing was found, it consists of the title and a line break.
  std::u16string line = AboutDriverVersionLine(Load(data, kDriverVersionTitle), resource, size);
  if (module != nullptr) FreeLibrary(module);
  return line;
}

}  // namespace

// Goes down the resource in two passes: the first "Translation" entry names the string table, then
// that table is searched for the wanted name. text is emptied first, so it stays empty on every
// false return.
bool ReadVersionString(const BYTE* data, DWORD size, const std::u16string& name, std::u16string& text) {
  text.clear();
  VersionBlock root, files, table, entry, variables, translation;
  if (data == nullptr || !ReadBlock(data, size, 0, root)) return false;
  if (!FindChild(data, root, u"VarFileInfo", variables) || !FindChild(data, variables, u"Translation", translation) ||
      translation.valueBytes < 4) {
    return false;
  }
  const BYTE* first = data + translation.value;
  char name8[16] = {};
  // The table's key is the language and the code page as eight hex digits: the bytes 09 04 B0 04
  // give "040904b0". The case of the digits does not matter to FindChild.
  std::snprintf(name8, sizeof name8, "%04x%04x", first[0] | (first[1] << 8), first[2] | (first[3] << 8));
  if (!FindChild(data, root, u"StringFileInfo", files) ||
      !FindChild(data, files, std::u16string(name8, name8 + 8), table) || !FindChild(data, table, name, entry)) {
    return false;
  }
  // Ends at the first NUL or at the value's end, whichever comes first, so an unterminated value
  // is read within its bounds.
  for (size_t at = entry.value; at + 2 <= entry.value + entry.valueBytes; at += 2) {
    const auto c = static_cast<char16_t>(data[at] | (data[at + 1] << 8));
    if (c == 0) break;
    text += c;
  }
  return true;
}

// Without a readable resource the parts stay zero, and the version line shows zeros.
void PlugInProductVersion(WORD (&parts)[4]) {
  std::fill(std::begin(parts), std::end(parts), WORD{0});
  const BYTE* data = nullptr;
  DWORD size = 0;
  if (PlugInVersionResource(data, size)) ReadProductVersion(data, size, parts);
}

// The results are not checked because a string that is not found is left empty; title and line
// break are there in any case.
std::u16string AboutDriverVersionLine(const std::u16string& title, const BYTE* resource, DWORD size) {
  std::u16string version, legal;
  ReadVersionString(resource, size, u"ProductVersion", version);
  ReadVersionString(resource, size, u"LegalCopyright", legal);
  return title + version + u"\n" + legal;
}

std::u16string PlugInLegalNotice() {
  const BYTE* data = nullptr;
  DWORD size = 0;
  std::u16string text;
  if (PlugInVersionResource(data, size)) ReadVersionString(data, size, u"LegalCopyright", text);
  return text;
}

// ---- The dialog -------------------------------------------------------------------

INT_PTR CDlgAbout::InitControls(CMsgInfo& msg) {
  // The item is looked up first, so a dialog template without it passes through unchanged.
  if (NewDesign(*GetDataMgr()) && GetHwnd() != nullptr) {
    if (const HWND hidden = GetDlgItem(GetHwnd(), kNewDesignHidden)) ShowWindow(hidden, SW_HIDE);
  }
  return CDspBasic::InitControls(msg);
}

// ---- The texts --------------------------------------------------------------------

CStaticText_VersionInfo::CStaticText_VersionInfo(CControlUIState& ui, IDataMgr& data, HWND dialog,
                                                 const std::string& name, const std::string& ownerName, int textKind)
    : CStaticText(ui, data, dialog, name, ownerName, textKind) {
  // Here lfHeight holds points, not the logical units GDI expects; Update converts it in a copy
  // when it makes the font.
  font_.lfHeight = 10;
  font_.lfWeight = FW_NORMAL;
  std::copy_n(u"Arial", 6, font_.lfFaceName);
  const bool lisk = OemLisk(data);
  if (name == "TXT_D029_AboutModelName") {
    text_ = AboutModelName(DriverName(ui), ReadValue(data, "PDLKind"));
    font_.lfHeight = 18;
    font_.lfWeight = FW_BOLD;
  } else if (name == "TXT_D029_VersionInfo") {
    text_ = VersionText(data, ui);
    if (!lisk) font_.lfWeight = FW_BOLD;
  } else if (name == "TXT_D029_CommentInfo") {
    text_ = CommentOf(data);
    if (!lisk) font_.lfWeight = FW_BOLD;
    std::fill(std::begin(font_.lfFaceName), std::end(font_.lfFaceName), u'\0');
    std::copy_n(u"MS Shell Dlg", 13, font_.lfFaceName);
  } else if (name == "TXT_D029_CopyRightInfo") {
    if (!lisk) text_ = PlugInLegalNotice();
    // Outside PostScript the notice is moved down by two line breaks; under PostScript it is
    // followed by the version line of the driver's configuration file.
    if (ReadValue(data, "PDLKind") != "PS") {
      text_ = u"\n\n" + text_;
    } else {
      text_ += u"\n" + DriverVersionLine(data, ui);
    }
  }
}

// WM_SETFONT does not pass ownership to the control, so the font made in Update is deleted here.
CStaticText_VersionInfo::~CStaticText_VersionInfo() {
  if (made_ != nullptr) DeleteObject(made_);
}

LRESULT CStaticText_VersionInfo::Update(CMsgInfo&) {
  if (GetChangeFlags() != 0 && GetControlWindow() != nullptr) {
    // The font is made once and reused by later updates, so a resolution change afterwards does
    // not alter it.
    if (made_ == nullptr) {
      // The new design keeps 96 dpi whatever the screen reports, so its text has a fixed pixel
      // size.
      int dpi = 96;
      if (!NewDesign(GetDataMgr())) {
        if (HDC dc = GetDC(GetDialogWindow())) {
          dpi = GetDeviceCaps(dc, LOGPIXELSY);
          ReleaseDC(GetDialogWindow(), dc);
        }
      }
      LOGFONTW font = font_;
      // A negative height asks for character height without internal leading. 10 points give -13
      // at 96 dpi and -17 at 120 dpi.
      font.lfHeight = -MulDiv(font_.lfHeight, dpi, 72);
      made_ = CreateFontIndirectW(&font);
    }
    if (made_ != nullptr) SendMessageW(GetControlWindow(), WM_SETFONT, reinterpret_cast<WPARAM>(made_), TRUE);
    SetWindowTextW(GetControlWindow(), NewlinesToCRLF(text_).c_str());
  }
  Refresh();
  return 1;
}

// In the new design the text gets no background of its own: a hollow brush and transparent mode
// let what lies behind show through. The text is white unless the first "*FontColor:" value is
// exactly "Black", so a failed read also gives white.
LRESULT CStaticText_VersionInfo::OnCtlColorStatic(CMsgInfo& msg) {
  if (!NewDesign(GetDataMgr())) return 0;
  StringVector colour;
  const bool black = SUCCEEDED(GetDataMgr().GetFeatureAttribute("CorporateLogo", "*FontColor:", colour)) &&
                     !colour.empty() && colour.front() == "Black";
  HDC dc = reinterpret_cast<HDC>(msg.wParam);
  SetTextColor(dc, black ? RGB(0, 0, 0) : RGB(255, 255, 255));
  SetBkMode(dc, TRANSPARENT);
  return reinterpret_cast<LRESULT>(GetStockObject(HOLLOW_BRUSH));
}

int CStaticText_VersionInfo::GetState(HWND) { return GetBindingState(); }

// ---- The logo ---------------------------------------------------------------------

CBitmapCtrl_CorporationLogo::CBitmapCtrl_CorporationLogo(CControlUIState& ui, IDataMgr& data, HWND dialog,
                                                         const std::string& name)
    : CBitmapCtrl(ui, data, dialog, name), comment_(CommentOf(data)) {}

// The base class paints the bitmap first, so the comment lands on top of it. The position is taken
// from the dialog's comment item at each painting.
void CBitmapCtrl_CorporationLogo::PaintTo(HDC dc) {
  CBitmapCtrl::PaintTo(dc);
  if (comment_.empty() || GetControlWindow() == nullptr) return;
  const HWND dialog = GetDialogWindow();
  RECT rect = ClientRectOf(dialog, kCommentItem);
  const RECT limit = ClientRectOf(dialog, kCommentLimit);
  // Ends the text one pixel above the limit item: a limit top of 120 cuts a bottom of 150 to 119.
  // If that item is missing its rectangle is all zeros, and the bottom is normally left alone.
  if (limit.top > rect.top) rect.bottom = std::min(rect.bottom, limit.top - 1);
  // From the dialog's co-ordinates into the logo's.
  MapWindowPoints(dialog, GetControlWindow(), reinterpret_cast<POINT*>(&rect), 2);
  HFONT font = nullptr;
  // The font belongs to the comment item and is only borrowed, so it is not deleted here.
  if (const HWND item = dialog != nullptr ? GetDlgItem(dialog, kCommentItem) : nullptr) {
    font = reinterpret_cast<HFONT>(SendMessageW(item, WM_GETFONT, 0, 0));
  }
  HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
  StringVector colour;
  const bool black = SUCCEEDED(GetDataMgr().GetFeatureAttribute("CorporateLogo", "*FontColor:", colour)) &&
                     !colour.empty() && colour.front() == "Black";
  SetTextColor(dc, black ? RGB(0, 0, 0) : RGB(255, 255, 255));
  SetBkMode(dc, TRANSPARENT);
  // Wraps the text and leaves out a last line that would be only partly visible. DT_NOPREFIX is
  // not set, so the ampersands doubled by AboutComment come out single.
  DrawTextW(dc, comment_.c_str(), -1, &rect, DT_WORDBREAK | DT_EDITCONTROL | DT_END_ELLIPSIS);
  // Puts the caller's font back, since the device context goes on being used after this function.
  if (old != nullptr) SelectObject(dc, old);
}

}  // namespace Kzpf
