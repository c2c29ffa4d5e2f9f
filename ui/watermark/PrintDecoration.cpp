/*
 * Puts a job's watermark, header and footer on its pages, mostly by escapes to the renderer on the
 * printer DC. StartDocument resets the document's state, ReadJobBytes and RenderItems gather what
 * travels to the renderer, and DecoratePage asks what is due for a page and runs StampWatermark
 * and DrawHeaderFooter. The PostScript route is separate: DecoratePostScriptPage sends blocks of
 * text and counts pages itself. Both ways of filling the header record share record_:
 * FillRecordAtStartDoc uses the live session, BuildRecordFromJob the spooler's job.
 */
#include "PrintDecoration.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "DataMgr.h"
#include "DecorationPlacement.h"
#include "DeviceModelMgr.h"
#include "FeatureState.h"
#include "JclText.h"
#include "PrivateEscapes.h"
#include "TmbHandler.h"
#include "WatermarkPrint.h"

namespace Kzpf {
namespace {

constexpr size_t kDocumentNameLimit = 260;
constexpr int kItems = 6;
// The order is that of HeaderFooterRecord::positions. Code below relies on the indexes, such as 1
// for the user ID, 2 for the document name and 3 for the page number, so both tables and the
// record must change together.
const char* const kToPrint[kItems] = {"HFUserNameToPrint", "HFUserIDToPrint", "HFDocNameToPrint",
                                      "HFPageNumberToPrint", "HFDateToPrint", "HFTimeToPrint"};
const char* const kPosition[kItems] = {"HFUserNamePosition", "HFUserIDPosition", "HFDocNamePosition",
                                       "HFPageNumberPosition", "HFDatePosition", "HFTimePosition"};

// Passes on ExtEscape's own result: above 0 is success, 0 means the escape is not implemented and
// below 0 is an error, which is why callers test the sign.
int Escape32(HDC dc, int code, uint32_t input, void* out = nullptr, int outBytes = 0) {
  return ExtEscape(dc, code, sizeof(input), reinterpret_cast<LPCSTR>(&input), outBytes, static_cast<LPSTR>(out));
}

bool On(IDeviceModelMgr* manager, const char* feature) { return ReadFeatureValue(manager, feature) == "On"; }

// A place word of the HF*Position settings; -1 for a word outside the
// table (the item is then not printed).
int16_t PositionOf(IDeviceModelMgr* manager, const char* feature) {
  // The high byte is the column (1 left, 2 middle, 3 right) and the low byte the edge (1 top, 3
  // bottom). Items with the same code are joined into one line by DrawHeaderFooter.
  static const struct {
    const char* word;
    int16_t code;
  } kWords[] = {{"LeftTop", 0x0101},    {"Top", 0x0201},    {"RightTop", 0x0301},
                {"LeftBottom", 0x0103}, {"Bottom", 0x0203}, {"RightBottom", 0x0303}};
  const std::string value = ReadFeatureValue(manager, feature);
  for (const auto& w : kWords)
    if (value == w.word) return w.code;
  return -1;
}

// Copies `text` into a fixed field of `capacity` characters, always
// terminated; what does not fit is cut.
template <size_t N>
void PutField(char16_t (&field)[N], const std::u16string& text) {
  // The whole field is cleared first, because the record travels as raw bytes and the tail of a
  // longer earlier text would go with it.
  std::fill(std::begin(field), std::end(field), u'\0');
  const size_t n = std::min(text.size(), N - 1);
  std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), field);
}

// Stops at the end of the array as well as at a zero, since a record copied from the renderer need
// not be terminated.
template <size_t N>
std::u16string FieldText(const char16_t (&field)[N]) {
  size_t n = 0;
  while (n < N && field[n] != 0) ++n;
  return std::u16string(field, n);
}

int SendPaperOffset(HDC hdc, int x, int y, void*) {
  const int32_t offset[2] = {x, y};
  return ExtEscape(hdc, kKovaSetPaperOffset, sizeof(offset), reinterpret_cast<LPCSTR>(offset), 0, nullptr);
}

// GetUserNameW names the user the calling thread runs as, so an impersonated user is seen. A
// failure gives an empty name, which HeaderFooterLoginName replaces with the job's owner.
std::u16string ThreadUserName() {
  WCHAR name[1024] = {};
  DWORD size = 1024;
  if (!GetUserNameW(name, &size)) return {};
  return std::u16string(name);
}

std::u16string ComputerName() {
  WCHAR name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &size)) return u"UnknownHost";
  return std::u16string(name);
}

// How wide a decoration line is drawn in `font` on the DC, measured as the
// drawing measures it (an italic's slant included).
float LineWidth(HDC dc, HFONT font, bool italic, const std::u16string& text) {
  HGDIOBJ old = SelectObject(dc, font);
  RECT measured{0, 0, 0, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &measured, DT_CALCRECT | DT_NOCLIP);
  // The old font goes back before the caller deletes this one, as a font must not be deleted while
  // a DC has it selected.
  SelectObject(dc, old);
  float width = static_cast<float>(measured.right - measured.left);
  if (italic) width += static_cast<float>(measured.bottom - measured.top) * 0.2679492f;
  return width;
}

// A header or footer line that fits the page's width: the document name,
// the one item as long as the application makes it (up to 260 characters),
// gives way, cut at its end and marked "...", for the items beside it,
// which are short and stay whole. A line that fits, or holds no document
// name, is drawn as it is.
std::u16string FittedLine(HDC dc, const LOGFONTW& font, float width, const std::u16string& before,
                          const std::u16string& document, const std::u16string& after) {
  const std::u16string whole = before + document + after;
  if (document.empty() || dc == nullptr) return whole;
  HFONT hfont = CreateFontIndirectW(&font);
  if (hfont == nullptr) return whole;
  const bool italic = font.lfItalic != 0;
  std::u16string line = whole;
  if (LineWidth(dc, hfont, italic, whole) > width) {
    const auto cut = [&](size_t keep) {
      // A character of two code units stays whole.
      if (keep > 0 && keep < document.size() && document[keep - 1] >= 0xD800 && document[keep - 1] <= 0xDBFF) --keep;
      return before + document.substr(0, keep) + u"..." + after;
    };
    // Binary search: `high` is a length known not to fit, as the whole line was already too wide
    // without the dots. If 6 of 10 characters fit, it tries 5 (fits), 7 (too wide) and 6 (fits),
    // then stops. A length of 0 is never measured, so a line whose other items are already too
    // wide still comes out as those items around "...".
    size_t low = 0, high = document.size();  // the most of the name that fits lies in [low, high)
    while (high - low > 1) {
      const size_t middle = low + (high - low) / 2;
      (LineWidth(dc, hfont, italic, cut(middle)) <= width ? low : high) = middle;
    }
    line = cut(low);
  }
  DeleteObject(hfont);
  return line;
}

}  // namespace

std::u16string HeaderFooterLoginName(const std::u16string& threadUser, const std::u16string& jobOwner) {
  // A service printing as SYSTEM prints for the job's owner: the logged-on
  // default user of the machine may be someone else entirely.
  std::u16string name = threadUser.empty() || threadUser == u"SYSTEM" ? jobOwner : threadUser;
  // all_of is true for an empty string, so a missing name becomes "UnknownUser" just like one made
  // of ordinary or ideographic spaces.
  if (std::all_of(name.begin(), name.end(), [](char16_t c) { return c == u' ' || c == u'\u3000'; }))
    name = u"UnknownUser";
  return name;
}

// With CapSupport_JBA the answer is the name the job is accounted to. Without it the answer is
// `fallback`, except that a record built from a spooled job takes the configured name when one
// owner name is set for all users. `fromJob` tells the two callers apart: true from
// FillHeaderFooterFromJob, false from FillRecordAtStartDoc.
std::u16string HeaderFooterUserId(IDeviceModelMgr* manager, const std::u16string& login,
                                  const std::u16string& fallback, bool fromJob) {
  const bool admin = ReadFeatureValue(manager, "AccountMode") == "Administrator";
  auto wide = [manager](const char* feature) {
    std::u16string value;
    if (manager == nullptr || FAILED(manager->GetValue(std::string(feature), value))) value.clear();
    return value;
  };
  if (IsDxdFlagTrue(manager, "CapSupport_JBA")) {
    // The name the job is accounted to: the one entered at the prompt, or
    // the one the settings give, else the login name.
    std::u16string owner = login;
    // The popup setting is tested first, so a name entered at the prompt wins over one fixed in
    // the settings. In any account mode but Administrator the _User settings are read.
    if (On(manager, admin ? "AccountPopup_Admin" : "AccountPopup_User"))
      owner = wide("JobOwnerName_Popup");
    else if (ReadFeatureValue(manager, admin ? "SpecifyJobOwnerName_Admin" : "SpecifyJobOwnerName_User") == "EnterName")
      owner = wide(admin ? "JobOwnerName_Admin" : "JobOwnerName_User");
    // At the start of a document an empty name gives way to the login name. For a spooled job it
    // stays empty, and DrawHeaderFooter then leaves it out when it would join another item's line.
    if (owner.empty() && !fromJob) owner = login;
    return owner;
  }
  if (!fromJob) return fallback;
  const std::string mode = ReadFeatureValue(manager, "AccountMode");
  if ((mode == "Administrator" || mode == "User") &&
      ReadFeatureValue(manager, mode == "User" ? "SpecifyJobOwnerName_User" : "SpecifyJobOwnerName_Admin") ==
          "OwnerNameForAllUser")
    return wide(mode == "User" ? "JobOwnerName_User" : "JobOwnerName_Admin");
  return fallback;
}

void FillHeaderFooterFromJob(IDeviceModelMgr* manager, const JOB_INFO_1W& job, HeaderFooterRecord* record) {
  std::memset(record, 0, sizeof(*record));
  // 0 would count as a place, because the drawing skips an item on -1 alone.
  for (int16_t& p : record->positions) p = -1;
  auto text = [](const WCHAR* value) { return value != nullptr ? std::u16string(value) : std::u16string(); };
  const std::u16string user = text(job.pUserName);
  // Returns whether the item is switched on, so that the callers fill its text just then. An item
  // that is on with an unknown place word still enables the record, but its position stays -1.
  auto place = [&](int item) {
    if (!On(manager, kToPrint[item])) return false;
    record->positions[item] = PositionOf(manager, kPosition[item]);
    record->enabled = 1;
    return true;
  };
  if (place(0)) PutField(record->userName, user);
  if (place(1)) PutField(record->userId, HeaderFooterUserId(manager, user, user + u"\\" + text(job.pMachineName), true));
  if (place(2)) PutField(record->documentName, text(job.pDocument));
  place(3);
  const bool date = On(manager, kToPrint[4]), time = On(manager, kToPrint[5]);
  // Checked before either item is placed: if the time conversion below fails, date and time keep
  // position -1 and the items already filled remain.
  if (!date && !time) return;
  // The job's submission time is UTC; the page shows the local time.
  FILETIME utc{}, local{};
  // The detour through FILETIME is needed because FileTimeToLocalFileTime does not take a
  // SYSTEMTIME.
  SYSTEMTIME when{};
  if (!SystemTimeToFileTime(&job.Submitted, &utc) || !FileTimeToLocalFileTime(&utc, &local) ||
      !FileTimeToSystemTime(&local, &when))
    return;
  if (place(4)) PutField(record->date, FormatHeaderFooterDate(when, HeaderFooterDateOrder()));
  if (place(5)) PutField(record->time, FormatHeaderFooterTime(when));
}

// Starts from the installed face when it is found, else from the bare face name with the given
// character set, and then applies the size and style settings. The character set argument has no
// effect on a face that was found.
LOGFONTW BuildHeaderFooterFont(IDeviceModelMgr* manager, int resolution, BYTE charSet) {
  LOGFONTW font{};
  std::u16string face;
  if (manager == nullptr || FAILED(manager->GetValue(std::string("HFFont"), face))) face.clear();
  // The family's own description of the face when the machine has it.
  struct Found {
    const std::u16string* face;
    LOGFONTW font;
    bool matched;
  } found{&face, {}, false};
  if (!face.empty()) {
    HWND desktop = GetDesktopWindow();
    HDC dc = GetDC(desktop);
    if (dc != nullptr) {
      EnumFontFamiliesW(
          dc, reinterpret_cast<LPCWSTR>(face.c_str()),
          [](const LOGFONTW* each, const TEXTMETRICW*, DWORD, LPARAM context) -> int {
            auto* f = reinterpret_cast<Found*>(context);
            // Returning 1 goes on to the next font and 0 ends the enumeration. The name must match
            // exactly, including case.
            if (f->matched || std::u16string(each->lfFaceName) != *f->face) return 1;
            f->font = *each;
            f->matched = true;
            return 0;
          },
          reinterpret_cast<LPARAM>(&found));
      ReleaseDC(desktop, dc);
    }
  }
  if (found.matched) {
    font = found.font;
  } else {
    PutField(font.lfFaceName, face);
    font.lfCharSet = charSet;
    font.lfQuality = 2;  // proof quality: the face as designed, not scaled to fit
  }
  // A width of 0 lets GDI choose one that suits the new height; an enumerated font brings the
  // width of its own size.
  font.lfWidth = 0;
  const int points = std::atoi(ReadFeatureValue(manager, "HFFontSize").c_str());
  // A negative height asks for the character height rather than the cell height. 12 points at 600
  // dpi give -100. A size that is empty or not a number gives 0, which GDI takes as its default
  // height.
  font.lfHeight = -MulDiv(points, resolution, 72);
  // Bold and italic are only ever switched on here; when a setting is off, an installed face keeps
  // its own weight and slant.
  if (On(manager, "HFFontBold")) font.lfWeight = FW_BOLD;
  if (On(manager, "HFFontItalic")) font.lfItalic = 1;
  return font;
}

CPrintDecoration::CPrintDecoration(HANDLE printer) : printer_(printer) {
  std::memset(&record_, 0, sizeof(record_));
  for (int16_t& p : record_.positions) p = -1;
}

CPrintDecoration::~CPrintDecoration() = default;

void CPrintDecoration::LoadStrings(IDataMgr& data) {
  std::u16string pattern, charSet;
  // A missing string and an empty one are treated alike, so the page-number item always has a
  // pattern.
  if (!data.LoadString(26101, pattern) || pattern.empty()) pattern = u"Page %d";
  SetPageNumberPattern(pattern);
  int number = 0;
  if (data.LoadString(21090, charSet)) {
    for (char16_t c : charSet) {
      // One character that is not a digit discards the whole number: "128" gives 128, "12a" gives
      // 0.
      if (c < u'0' || c > u'9') {
        number = 0;
        break;
      }
      number = number * 10 + (c - u'0');
      // Stopping at the first value above 255 keeps a long digit string from overflowing; the line
      // after the loop turns such a value into 0.
      if (number > 255) break;
    }
  }
  SetFontCharSet(static_cast<BYTE>(number <= 255 ? number : 0));
}

// The page count and the generator belong to one document. The next DecoratePostScriptPage makes a
// new generator, so nothing the old one held carries over.
void CPrintDecoration::StartPostScriptDocument() {
  psPage_ = 0;
  generator_.reset();
}

bool CPrintDecoration::DecoratePostScriptPage(IDeviceModelMgr* manager, HDC dc, const DEVMODEW* devmode) {
  if (dc == nullptr) return false;
  if (generator_ == nullptr) generator_ = std::make_unique<CWMJobGenerator>();
  // The DC's own resolution: dmPrintQuality may be a quality word (a
  // negative number) rather than dots per inch.
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY) > 0 ? GetDeviceCaps(dc, LOGPIXELSY)
                  : devmode != nullptr && devmode->dmPrintQuality > 0 ? devmode->dmPrintQuality
                                                                      : 600;
  CWMJobGenerator* generator = generator_.get();
  HANDLE printer = printer_;
  const WatermarkDrawing drawing = [generator, manager, printer, devmode](int32_t width, int32_t height,
                                                                          const PsSheetArea& area) {
    return generator->RenderWatermarkPostScript(manager, width, height, RECT{area.x0, area.y0, area.x1, area.y1},
                                                printer, devmode);
  };
  const DecorationBlockSender send = [dc](const std::vector<BYTE>& block) {
    // The results are not looked at: a core that takes no decoration
    // prints the page without it.
    ExtEscape(dc, static_cast<int>(kDpePageDecoration), static_cast<int>(block.size()),
              reinterpret_cast<LPCSTR>(block.data()), 0, nullptr);
  };
  const bool sent = SendPostScriptPageDecoration(manager, devmode, dpi, psPage_, drawing, send);
  // Counts the page whether or not anything was sent, so the index keeps step with the document.
  // The first page is 0.
  ++psPage_;
  return sent;
}

// Refusal is possible just when `emfDespool` is set and `renderedLater` is not. Header, footer and
// watermark settle it first; trust marking is looked at after them. The call is not a pure query,
// because it can change the TrustMarking setting.
bool CPrintDecoration::IsDecorationRefused(IDeviceModelMgr* manager, bool emfDespool, bool renderedLater) {
  if (manager == nullptr || !emfDespool || renderedLater) return false;
  if (GetHeaderFooterItems(manager) || IsWatermarkSelected(manager)) return true;
  if (ReadFeatureValue(manager, "PDLKind") == "KOVA" && ReadFeatureValue(manager, "TrustMarking") == "On") {
    CTmbHandler trustMarks(printer_, manager);
    if (trustMarks.IsInteractionEnabled()) return true;
    // With no interaction enabled the job may go on, but the setting is turned off in the manager
    // for whoever reads it afterwards.
    manager->SetValue(std::string("TrustMarking"), std::string("Off"));
  }
  return false;
}

bool CPrintDecoration::TrustMarkingCancels(IDeviceModelMgr* manager) {
  CTmbHandler trustMarks(printer_, manager);
  if (!trustMarks.IsInteractionEnabled()) return false;
  // Set on the cancelling path alone, so the application sees a cancelled job and not some other
  // failure.
  SetLastError(ERROR_PRINT_CANCELLED);
  return true;
}

void CPrintDecoration::StartDocument(HDC dc, const DOCINFOW* info) {
  documentName_.clear();
  if (info != nullptr && info->lpszDocName != nullptr) {
    documentName_ = info->lpszDocName;
    // 260 characters and a terminator fill the record's document name field exactly.
    if (documentName_.size() > kDocumentNameLimit) documentName_.resize(kDocumentNameLimit);
  }
  // Makes BuildRecordFromJob read the new job instead of reusing the previous document's record.
  recordFromJob_ = false;
  // Cleared first because RenderItems sends this status even when the escape below fails.
  std::memset(escapeStatus_, 0, sizeof(escapeStatus_));
  if (dc != nullptr)
    ExtEscape(dc, kKovaGetPescStatus, 0, nullptr, sizeof(escapeStatus_), reinterpret_cast<LPSTR>(escapeStatus_));
}

void CPrintDecoration::ReadJobBytes(HDC dc) {
  // The bytes of this document replace the last one's: prepending them
  // would hand the renderer a second document's owner behind the first's.
  auto read = [dc](int code, std::vector<BYTE>& bytes) {
    bytes.clear();
    if (dc == nullptr) return;
    // The renderer takes a 16-bit selector: 0 asks the size, 1 the bytes.
    auto ask = [dc, code](uint16_t what, void* out, int outBytes) {
      return ExtEscape(dc, code, sizeof(what), reinterpret_cast<LPCSTR>(&what), outBytes, static_cast<LPSTR>(out));
    };
    uint32_t size = 0;
    // Sizes of 0 or above 1 MiB are refused before anything is allocated. The vector was emptied
    // above, so every early return leaves it empty.
    if (ask(0, &size, sizeof(size)) <= 0 || size == 0 || size > (1u << 20)) return;
    std::vector<BYTE> data(size);
    // The bytes are kept only after the second call succeeds; a failed read leaves no zero-filled
    // data behind.
    if (ask(1, data.data(), static_cast<int>(size)) > 0) bytes = std::move(data);
  };
  read(kKovaGetTmbData, trustMarking_);
  read(kKovaGetJobOwnerInfo, jobOwner_);
}

std::vector<BYTE> CPrintDecoration::SpoolerJob(HDC dc) {
  uint32_t id = 0;
  if (dc == nullptr || printer_ == nullptr ||
      ExtEscape(dc, kKovaGetJobId, 0, nullptr, sizeof(id), reinterpret_cast<LPSTR>(&id)) < 1 || id == 0)
    return {};
  DWORD needed = 0;
  // The first call has no buffer and is meant to fail with ERROR_INSUFFICIENT_BUFFER, which brings
  // the size needed. Any other outcome gives an empty result.
  if (GetJobW(printer_, id, 1, nullptr, 0, &needed) || GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
      needed < sizeof(JOB_INFO_1W))
    return {};
  // The structure's string pointers point into this same block, so a caller must keep the vector
  // alive while it reads them. JobOwner copies the name out before its block goes.
  std::vector<BYTE> block(needed);
  if (!GetJobW(printer_, id, 1, block.data(), needed, &needed)) return {};
  return block;
}

std::u16string CPrintDecoration::JobOwner(HDC dc) {
  const std::vector<BYTE> block = SpoolerJob(dc);
  if (block.empty()) return {};
  const auto* job = reinterpret_cast<const JOB_INFO_1W*>(block.data());
  return job->pUserName != nullptr ? std::u16string(job->pUserName) : std::u16string();
}

// Writes the texts and the enabled flag; positions and page number keep what they held.
// RenderItems calls it before copying the record.
void CPrintDecoration::FillRecordAtStartDoc(IDeviceModelMgr* manager, HDC dc) {
  const bool userName = On(manager, "HFUserNameToPrint");
  const bool userId = On(manager, "HFUserIDToPrint");
  const bool document = On(manager, "HFDocNameToPrint");
  const bool date = On(manager, "HFDateToPrint");
  const bool time = On(manager, "HFTimeToPrint");
  const std::u16string login = HeaderFooterLoginName(ThreadUserName(), JobOwner(dc));
  PutField(record_.userName, userName ? login : std::u16string());
  PutField(record_.userId,
           userId ? HeaderFooterUserId(manager, login, login + u"\\" + ComputerName(), false) : std::u16string());
  if (document && !documentName_.empty()) {
    PutField(record_.documentName, documentName_);
  } else if (!document) {
    PutField(record_.documentName, std::u16string());
  }
  SYSTEMTIME now{};
  // One reading of the clock serves both items, so date and time agree even across midnight.
  if (date || time) GetLocalTime(&now);
  PutField(record_.date, date ? FormatHeaderFooterDate(now, HeaderFooterDateOrder()) : std::u16string());
  PutField(record_.time, time ? FormatHeaderFooterTime(now) : std::u16string());
  // The document name counts only when there is one; the other items count as soon as they are
  // switched on.
  record_.enabled = userName || userId || (document && !documentName_.empty()) ||
                            On(manager, "HFPageNumberToPrint") || date || time
                        ? 1
                        : 0;
}

bool CPrintDecoration::BuildRecordFromJob(IDeviceModelMgr* manager, HDC dc, HeaderFooterRecord* out) {
  if (out == nullptr) return false;
  auto pageNumber = [&] {
    uint32_t page = 0;
    if (ExtEscape(dc, kKovaGetHeaderFooterPageNum, 0, nullptr, sizeof(page), reinterpret_cast<LPSTR>(&page)) < 1)
      return false;
    record_.pageNumber = static_cast<uint16_t>(page);
    return true;
  };
  // From the second page on, the record is reused and just its page number is asked again. If that
  // query fails, the previous number stays.
  if (record_.enabled != 0 && recordFromJob_) {
    pageNumber();
    *out = record_;
    return true;
  }
  // The renderer kept no record (the job is rendered from the spooler):
  // the spooler's job gives the owner, machine, document and time.
  const std::vector<BYTE> block = SpoolerJob(dc);
  if (block.empty()) return false;
  FillHeaderFooterFromJob(manager, *reinterpret_cast<const JOB_INFO_1W*>(block.data()), &record_);
  // Filling the record has zeroed the page number, so it is fetched here, but only when it has a
  // place to be printed.
  if (record_.positions[3] != -1) pageNumber();
  recordFromJob_ = true;
  *out = record_;
  return true;
}

std::vector<DecorationRenderItem> CPrintDecoration::RenderItems(IDeviceModelMgr* manager, HDC dc) {
  FillRecordAtStartDoc(manager, dc);
  std::vector<DecorationRenderItem> items;
  const auto* record = reinterpret_cast<const BYTE*>(&record_);
  items.push_back({kItemHeaderFooter, std::vector<BYTE>(record, record + sizeof(record_))});
  items.push_back({kItemEscapeStatus, std::vector<BYTE>(escapeStatus_, escapeStatus_ + sizeof(escapeStatus_))});
  // Left out when ReadJobBytes got nothing, so the renderer is not sent an empty owner item.
  if (!jobOwner_.empty()) items.push_back({kItemJobOwnerInfo, jobOwner_});
  return items;
}

bool CPrintDecoration::ResendRecord(HDC dc) {
  return dc != nullptr && ExtEscape(dc, kKovaSetHeaderFooter, sizeof(record_), reinterpret_cast<LPCSTR>(&record_), 0,
                                    nullptr) > 0;
}

bool CPrintDecoration::OpenExtraPage(HDC dc) {
  StartPage(dc);
  return Escape32(dc, kKovaGetSetCallStartPage, 1) > 0;
}

bool CPrintDecoration::CloseExtraPage(HDC dc) {
  // The reverse of opening: the page ends first and the renderer's flag goes down after it.
  EndPage(dc);
  return Escape32(dc, kKovaGetSetCallStartPage, 0) > 0;
}

// Brackets the drawing in the renderer's stamp mode and returns 1 on success or -1 on failure. The
// mode is switched off on every path, even when switching it on failed.
int CPrintDecoration::StampWatermark(IDeviceModelMgr* manager, HDC dc, const PageInfo& info) {
  uint32_t mode = 0;
  if (Escape32(dc, kKovaGetSetStampMode, 1, &mode, sizeof(mode)) <= 0) {
    Escape32(dc, kKovaGetSetStampMode, 0);
    return -1;
  }
  const DecorationTarget target{dc, &SendPaperOffset, nullptr};
  const bool drawn = DrawPrintWatermark(manager, target, info);
  // Kept as a statement of its own: folded into the condition below, it would be skipped after a
  // failed drawing and leave the mode on.
  const bool closed = Escape32(dc, kKovaGetSetStampMode, 0) > 0;
  return drawn && closed ? 1 : -1;
}

int CPrintDecoration::DecoratePage(IDeviceModelMgr* manager, HDC dc, const DEVMODEW* devmode, bool atEnd) {
  if (dc == nullptr) return -1;
  // The extra page's own ENDPAGE comes back here while it is decorated.
  if (decorating_) return 1;
  decorating_ = true;
  // Clears the flag on each return below; if it stayed set, later pages would get no decoration.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{decorating_};
  const uint32_t input = atEnd ? 1 : 0;
  BYTE bytes[sizeof(PageInfo)] = {};
  // No answer means nothing is due, so the page goes on undecorated and the result is still 1.
  if (Escape32(dc, kKovaGetPageInfo, input, bytes, sizeof(bytes)) <= 0) return 1;
  PageInfo info;
  if (!DecodePageInfo(bytes, sizeof(bytes), &info)) return 1;
  int result = 1;
  bool extraOpen = false;
  if (IsWatermarkSelected(manager)) {
    if (info.stampThisPage != 0) result = StampWatermark(manager, dc, info);
    if (info.stampAtEnd != 0) {
      // Before the end of the document the stamp goes on the current page. At the end there is no
      // page left to draw on, so an extra one is opened.
      if (!atEnd) {
        result = StampWatermark(manager, dc, info);
      } else {
        if (!OpenExtraPage(dc)) {
          // Closed although opening failed, because StartPage may have begun a page before the
          // escape was refused.
          CloseExtraPage(dc);
          return result;
        }
        extraOpen = true;
        result = StampWatermark(manager, dc, info);
      }
    }
  }
  if (info.headerFooter != 0) {
    // A header due at the end shares the extra page the watermark opened, so at most one is added.
    // It is closed once, after both are drawn.
    if (atEnd && !extraOpen) {
      if (!OpenExtraPage(dc)) {
        CloseExtraPage(dc);
        return result;
      }
      extraOpen = true;
    }
    result = DrawHeaderFooter(manager, dc, devmode, info, input);
  }
  if (extraOpen) CloseExtraPage(dc);
  return result;
}

// Returns 1 when the lines are drawn or nothing is enabled, -1 when there is no record or header
// mode cannot be entered, and 0 when a line fails. The renderer's record is preferred; the
// spooler's job is the substitute.
int CPrintDecoration::DrawHeaderFooter(IDeviceModelMgr* manager, HDC dc, const DEVMODEW* devmode, PageInfo& info,
                                       uint32_t input) {
  HeaderFooterRecord copy{};
  int result = 1;
  const bool fromRenderer =
      ExtEscape(dc, kKovaGetHeaderFooter, 0, nullptr, sizeof(copy), reinterpret_cast<LPSTR>(&copy)) >= 1;
  if (!fromRenderer) {
    std::memset(&copy, 0, sizeof(copy));
    if (!BuildRecordFromJob(manager, dc, &copy)) result = -1;
  }
  if (result == 1 && copy.enabled != 0) {
    if (Escape32(dc, kKovaGetSetHeaderMode, 1) < 1) {
      result = -1;
    } else {
      const COLORREF colour = GetHeaderFooterColour(ReadFeatureValue(manager, "HFFontColor"));
      // The device's own resolution: dmPrintQuality may be a quality word
      // (a negative number) rather than dots per inch.
      const int resolution = GetDeviceCaps(dc, LOGPIXELSY) > 0 ? GetDeviceCaps(dc, LOGPIXELSY)
                             : devmode != nullptr && devmode->dmPrintQuality > 0 ? devmode->dmPrintQuality
                                                                                 : 600;
      const LOGFONTW font = BuildHeaderFooterFont(manager, resolution, fontCharSet_);
      // The document name without the application's name in front of it,
      // where the settings ask for that.
      std::u16string document = FieldText(copy.documentName);
      GetDocNameWithoutAppName(manager, &document);
      PutField(copy.documentName, document);
      const std::string layout = ReadFeatureValue(manager, "PageLayout");
      const std::string nup = ReadFeatureValue(manager, "MultipleUp");
      const bool booklet = layout == "Booklet";
      const bool absolute = booklet && nup == "None";
      const std::u16string page =
          FormatPositional(pagePattern_, {PositionalArgument{{}, static_cast<long long>(copy.pageNumber)}}, 64);
      const std::u16string texts[kItems] = {FieldText(copy.userName),     FieldText(copy.userId),
                                             FieldText(copy.documentName), page,
                                             FieldText(copy.date),         FieldText(copy.time)};
      // A working copy, in which an item joined to an earlier line is set to -1 so that the loop
      // does not draw it again.
      int16_t positions[kItems];
      std::copy(std::begin(copy.positions), std::end(copy.positions), positions);
      constexpr int kDocumentItem = 2;
      for (int i = 0; i < kItems && result == 1; ++i) {
        if (positions[i] == -1) continue;
        // The line's items, the document name's apart: it is what gives way
        // when the line is wider than the page.
        std::u16string before = i == kDocumentItem ? std::u16string() : texts[i], document, after;
        if (i == kDocumentItem) document = texts[i];
        for (int j = i + 1; j < kItems; ++j) {
          if (positions[j] != positions[i]) continue;
          // An empty user ID adds no separator, yet its position is still used up below.
          if (!(j == 1 && texts[j].empty())) {
            if (j == kDocumentItem) {
              before += u" : ";
              document = texts[j];
            } else {
              (j > kDocumentItem && i <= kDocumentItem ? after : before) += u" : " + texts[j];
            }
          }
          positions[j] = -1;
        }
        // In a booklet with several pages per sheet the page information is asked anew for each
        // line. It overwrites the caller's `info`, and a failure ends the drawing with 0.
        if (booklet && nup != "None") {
          BYTE bytes[sizeof(PageInfo)] = {};
          if (Escape32(dc, kKovaGetPageInfo, input, bytes, sizeof(bytes)) < 1 ||
              !DecodePageInfo(bytes, sizeof(bytes), &info)) {
            result = 0;
            break;
          }
        }
        // This `page` is the extent to draw in and hides the page-number text of the same name,
        // which is already stored in `texts`.
        const DecorationSize page = GetPageExtent(info, absolute);
        const std::u16string line = FittedLine(dc, font, page.width, before, document, after);
        const DecorationTarget target{dc, &SendPaperOffset, nullptr};
        if (!DrawDecorationText(target, page, static_cast<uint16_t>(positions[i]), font, line, colour, 0, absolute,
                                POINT{0, 0})) {
          // The loop condition tests the result, so the first line that fails is the last one
          // tried.
          result = 0;
        }
      }
    }
  }
  // Header mode goes off whatever happened: a renderer left in it would
  // take the application's next drawing for the header's.
  Escape32(dc, kKovaGetSetHeaderMode, 0);
  return result;
}

}  // namespace Kzpf
