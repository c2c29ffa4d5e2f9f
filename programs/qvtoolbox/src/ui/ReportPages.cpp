/*
 * Shows what a printer reports about itself, mostly as two-column lists, and offers buttons that
 * make it print reports. A list page builds its rows in OnInitDialog; OnPageRefresh sends PJL
 * queries through Request, OnPageReply checks and stores the replies, and Show turns the stored
 * values into cell text. The pages share printer_: replies refresh its service tag, options,
 * default country and firmware flag, and the TCP/IP, tray and menu pages choose what they show by
 * them. A reply handler returns 0 when it took the reply, 1 when there is none and 2 when it is
 * incomplete.
 */
#include "ui/ReportPages.h"

#include <algorithm>
#include <cstdio>

#include "core/ConnectNames.h"
#include "ui/UiResources.h"
#include "ui/resource.h"
#include "win/listview.h"

namespace qvtb {

namespace {

// Text of a cell that has no value yet or does not apply to the printer. On the pages that keep a
// loaded flag, a blank cell instead means that the printer answered with nothing the tables know.
constexpr UINT kDash = 7793;

using Keyword = KeywordText;

// Matches the whole value, ignoring case, and gives the text of the first hit. An empty value and
// an unknown keyword both come back empty, so the caller cannot tell them apart.
std::u16string KeywordToText(const std::vector<Keyword>& table, const std::u16string& value) {
  if (value.empty()) return value;
  for (const Keyword& k : table)
    if (EqualsNoCase(value, k.keyword)) return LoadText(k.text);
  return {};
}

// Takes off trailing CR and LF in whatever mix and leaves blanks and the start of the text alone.
// Keywords are compared as whole texts, so a line end left on would make a known word unknown.
std::u16string Trimmed(std::u16string text) {
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n')) text.pop_back();
  return text;
}

// The list as high as its rows (the page scrolls, the list does not).
void FitList(HWND list) {
  RECT r, last{};
  ::GetWindowRect(list, &r);
  const int count = ListView_GetItemCount(list);
  int height = 4;
  // The bottom of the last row, in the list's client coordinates, is the height the rows take up.
  // Without rows, or if the rectangle cannot be had, the list shrinks to 4 pixels.
  if (count > 0 && ListView_GetItemRect(list, count - 1, &last, LVIR_BOUNDS)) height = last.bottom + 4;
  ::SetWindowPos(list, nullptr, 0, 0, r.right - r.left, height, SWP_NOMOVE | SWP_NOZORDER);
}

// A page's next section: its label 8 pixels below the list above, its
// list 3 pixels below its label (both keep their sizes).
void PlaceSectionBelow(HWND page, HWND above, HWND label, HWND list) {
  // Window rectangles come in screen coordinates while a child is placed in those of its page,
  // hence the mapping. With the upper list ending at 100 and a label 13 high, the label goes to
  // 108 and the list to 108 + 13 + 3 = 124. The upper list must have its final height by now.
  RECT r, l;
  ::GetWindowRect(above, &r);
  ::MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
  ::GetWindowRect(label, &l);
  ::SetWindowPos(label, nullptr, r.left, r.bottom + 8, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ::SetWindowPos(list, nullptr, r.left, r.bottom + 8 + (l.bottom - l.top) + 3, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

// The page as high as its last list and 8 pixels more.
void FitPageTo(HWND page, HWND last) {
  // Needs the last list placed and fitted already, because its bottom edge inside the page decides
  // the height. The page keeps its width and position.
  RECT r, p;
  ::GetWindowRect(last, &r);
  ::MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
  ::GetWindowRect(page, &p);
  ::SetWindowPos(page, nullptr, 0, 0, p.right - p.left, r.bottom + 8, SWP_NOMOVE | SWP_NOZORDER);
}

// A value other than ON and OFF, an empty one included, comes back empty.
std::u16string OnOffText(const std::u16string& v) {
  return EqualsNoCase(v, u"ON") ? LoadText(7795) : EqualsNoCase(v, u"OFF") ? LoadText(7796) : std::u16string();
}

// Complete commands with their line end. They are joined as they stand into one request and later
// compared with the keys of the reply entries, so the spelling counts on both sides.
const std::u16string kDevice = u"@PJL INFO IWADEVICE\r\n";
const std::u16string kCountry = u"@PJL INFO IWADEFAULTCOUNTRY\r\n";
const std::u16string kOptions = u"@PJL INFO IWAOPTIONS\r\n";
const std::u16string kLang = u"@PJL DINQUIRE LANG\r\n";

// The position here is the index into values: Show treats 2 as a keyword and adds units to 4, 5
// and 8, and OnPageReply reads the firmware version from 6. A key inserted in the middle shifts
// these numbers.
const char16_t* const kInfoKeys[] = {u"EXPCODE", u"SERIALNUM", u"PRINTERTYPE", u"ASSETNUM", u"TOTALMEMORY",
                                     u"PROCESSER", u"FWVER", u"MCUVER", u"MONOSPEED"};
// One label more than kInfoKeys has keys: row 0 is the service tag, so the value at index i stands
// in row i + 1.
const UINT kInfoLabels[] = {7029, 7030, 7031, 7032, 7033, 7034, 7035, 7036, 7038, 7040};

const std::vector<Keyword> kLanguages = {{u"ENGLISH", 7543}, {u"FRENCH", 7544},  {u"ITALIAN", 7547},
                                         {u"GERMAN", 7545},  {u"SPANISH", 7546}, {u"DANISH", 7549},
                                         {u"DUTCH", 7548},   {u"NORWEGIAN", 7550}, {u"SWEDISH", 7551}};

}  // namespace

// Compares two versions of exactly 12 digits, first by the leading 8, then by the last 4. Gives 0
// if they are equal, 1 if b is higher, 2 if a is higher and -1 if either is not 12 digits. For
// example 201303010000 against 201302250000 compares 20130301 with 20130225 and gives 2 without
// looking at the rest.
int CompareVersions(const std::u16string& a, const std::u16string& b) {
  auto digits = [](const std::u16string& s) {
    if (s.size() != 12) return false;
    for (char16_t c : s)
      if (c < u'0' || c > u'9') return false;
    return true;
  };
  if (!digits(a) || !digits(b)) return -1;
  // Relies on the digit check above, as it tests neither length nor characters. Eight digits are
  // far below the limit of the result, so nothing overflows.
  auto number = [](const std::u16string& s, size_t at, size_t n) {
    unsigned long long v = 0;
    for (size_t i = at; i < at + n; ++i) v = v * 10 + static_cast<unsigned>(s[i] - u'0');
    return v;
  };
  for (auto [at, n] : {std::pair<size_t, size_t>{0, 8}, {8, 4}}) {
    auto x = number(a, at, n), y = number(b, at, n);
    if (x != y) return y > x ? 1 : 2;
  }
  return 0;
}

// Meant to run once for a list: it inserts columns and rows, so a second call would add to those
// already there. A negative shift widens the label column at the cost of the value column; a
// client width of 300 with a shift of -20 gives 170 and 130 pixels.
void FillReportList(HWND list, const std::vector<ReportRow>& rows, int shift) {
  RECT client;
  ::GetClientRect(list, &client);
  const int half = (client.right - client.left) / 2;
  LVCOLUMNW column{};
  column.mask = LVCF_FMT | LVCF_WIDTH;
  column.fmt = LVCFMT_LEFT;
  column.cx = half - shift;
  ListView_InsertColumn(list, 0, &column);
  column.cx = half + shift;
  ListView_InsertColumn(list, 1, &column);
  for (size_t i = 0; i < rows.size(); ++i) {
    std::u16string label = LoadText(rows[i].label);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(i);
    item.pszText = label.data();
    ListView_InsertItem(list, &item);
    std::u16string value = rows[i].value.empty() ? LoadText(kDash) : rows[i].value;
    ListView_SetItemText(list, static_cast<int>(i), 1, value.data());
  }
  // Comes last, since the height is taken from the rows just inserted.
  FitList(list);
}

// Chooses between three cases: a value is shown as it is, an empty one is blank if loaded is true
// and becomes the placeholder if it is false.
void SetReportValue(HWND list, size_t row, const std::u16string& value, bool loaded) {
  std::u16string text = !value.empty() ? value : loaded ? std::u16string() : LoadText(kDash);
  ListView_SetItemText(list, static_cast<int>(row), 1, text.data());
}

// ---- Printer Information ----------------------------------------------------------------------------

BOOL CPrinterInfoPage::OnInitDialog() {
  readsDevice_ = true;
  HWND list = ::GetDlgItem(m_hWnd, IDC_INFO_LIST);
  std::vector<ReportRow> rows;
  for (UINT label : kInfoLabels) rows.push_back({label, {}});
  FillReportList(list, rows, -20);
  RECT r;
  ::GetWindowRect(list, &r);
  // The height is the list's own height plus 8, not its bottom edge inside the page as in
  // FitPageTo. FillReportList has to run before, because it fits the list.
  RECT page;
  ::GetWindowRect(m_hWnd, &page);
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, page.right - page.left, r.bottom - r.top + 8, SWP_NOMOVE | SWP_NOZORDER);
  Show();
  return CToolPage::OnInitDialog();
}

void CPrinterInfoPage::Show() {
  HWND list = ::GetDlgItem(m_hWnd, IDC_INFO_LIST);
  // Row 0 comes from the shared printer data and not from values, since the replies to the other
  // pages renew the tag too. Without a printer it counts as empty.
  SetReportValue(list, 0, Trimmed(printer_ ? printer_->serviceTag : std::u16string()), loaded);
  // Indexes 4, 5 and 8, that is TOTALMEMORY, PROCESSER and MONOSPEED, carry a unit; an empty entry
  // means none.
  const std::u16string units[9] = {{}, {}, {}, {}, LoadText(7043), LoadText(7044), {}, {}, LoadText(7045)};
  for (size_t i = 0; i < 9; ++i) {
    std::u16string v = values[i];
    if (i == 2) v = KeywordToText({{u"COLOR", 7041}, {u"MONO", 7042}}, v);
    // An empty value gets no unit, because a unit alone would count as a value and take the place
    // of the blank or the placeholder.
    if (!v.empty() && !units[i].empty()) v += u" " + units[i];
    SetReportValue(list, i + 1, v, loaded);
  }
}

// Enables the list first, as an earlier failure leaves it disabled. If Request fails, loaded is
// reset before Show runs so that the cells fall back to the placeholder. The service tag cleared
// here is the shared one, so the other pages lose it too.
LRESULT CPrinterInfoPage::OnPageRefresh(WPARAM, LPARAM) {
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_INFO_LIST), TRUE);
  if (!Request(kDevice + kCountry + kOptions, 0, 0x65, 0)) {
    loaded = false;
    for (auto& v : values) v.clear();
    if (printer_) printer_->serviceTag.clear();
    Show();
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_INFO_LIST), FALSE);
  }
  return 0;
}

// ReplyComplete is asked for the service tag and the nine keys in the device entry. If it refuses,
// 2 is returned before anything is stored, and the old values stay on show.
LRESULT CPrinterInfoPage::OnPageReply(WPARAM wp, LPARAM) {
  auto* replies = reinterpret_cast<const PjlReplies*>(wp);
  if (!replies) return 1;
  std::vector<std::u16string> keys = {u"SERVICETAG="};
  for (const char16_t* k : kInfoKeys) keys.push_back(std::u16string(k) + u"=");
  if (!ReplyComplete(*replies, {{kDevice, keys}, {kCountry, {}}, {kOptions, {}}})) return 2;
  // Kept to notice a new service tag: after the loop the frame is told of it, but not if the two
  // differ in case alone.
  const std::u16string before = printer_->serviceTag;
  for (const PjlReplyEntry& e : *replies) {
    if (EqualsNoCase(e.key, kDevice)) {
      FindVariable(e.value, u"SERVICETAG", &printer_->serviceTag);
      for (size_t i = 0; i < 9; ++i) {
        // Emptied first so that a lookup that finds nothing cannot leave the value of the previous
        // reply.
        values[i].clear();
        FindVariable(e.value, kInfoKeys[i], &values[i]);
      }
    } else if (EqualsNoCase(e.key, kCountry)) {
      printer_->defaultCountry = e.value;
    } else if (EqualsNoCase(e.key, kOptions)) {
      printer_->options = e.value;
    }
  }
  // The flag becomes 1 from 201302250000 on: that version compares 0 and later ones 2.
  // 201302242359 compares 1, a text that is not 12 digits -1, and both count as older, as does an
  // empty version. The menu settings page chooses its queries by this flag.
  const int compared = CompareVersions(values[6], u"201302250000");
  printer_->newerFirmware = values[6].empty() ? 0 : (compared == 0 || compared == 2) ? 1 : 0;
  loaded = true;
  Show();
  if (!EqualsNoCase(before, printer_->serviceTag)) PostToFrame(WM_PRINTER_NAME_CHANGED);
  return 0;
}

// ---- Panel Language ---------------------------------------------------------------------------------

BOOL CPanelLanguageReportPage::OnInitDialog() {
  CToolPage::OnInitDialog();
  readsDevice_ = true;
  loaded = false;
  FillReportList(::GetDlgItem(m_hWnd, IDC_LANGUAGE_LIST), {{IDS_PANEL_LANGUAGE, {}}}, 0);
  Show();
  return TRUE;
}

void CPanelLanguageReportPage::Show() {
  // The language is kept as the reply gave it, so a line end is taken off here, before the lookup.
  // A language that is not in kLanguages gives an empty text.
  SetReportValue(::GetDlgItem(m_hWnd, IDC_LANGUAGE_LIST), 0, KeywordToText(kLanguages, Trimmed(language)), loaded);
}

LRESULT CPanelLanguageReportPage::OnPageRefresh(WPARAM, LPARAM) {
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_LANGUAGE_LIST), TRUE);
  // The device and options queries are not for this page's list; they bring the shared service tag
  // and options up to date.
  if (!Request(kLang + kDevice + kOptions, 0, 0x65, 0)) {
    language.clear();
    Show();
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_LANGUAGE_LIST), FALSE);
  }
  return 0;
}

LRESULT CPanelLanguageReportPage::OnPageReply(WPARAM wp, LPARAM) {
  auto* replies = reinterpret_cast<const PjlReplies*>(wp);
  if (!replies) return 1;
  if (!ReplyComplete(*replies, {{kLang, {}}, {kDevice, {u"SERVICETAG="}}, {kOptions, {}}})) return 2;
  const std::u16string before = printer_->serviceTag;
  for (const PjlReplyEntry& e : *replies) {
    if (EqualsNoCase(e.key, kLang)) language = e.value;
    if (EqualsNoCase(e.key, kDevice)) FindVariable(e.value, u"SERVICETAG", &printer_->serviceTag);
    if (EqualsNoCase(e.key, kOptions)) printer_->options = e.value;
  }
  if (!EqualsNoCase(before, printer_->serviceTag)) PostToFrame(WM_PRINTER_NAME_CHANGED);
  // Set before Show, which reads it to choose between a blank cell and the placeholder.
  loaded = true;
  Show();
  return 0;
}

// ---- Reports ----------------------------------------------------------------------------------------

namespace {

struct Report {
  UINT button, caption;
  const char16_t* name;
};
// The button ids are not one run (1709 is followed by 1716), so this table ties button, caption
// and report name together. Captions, enabling and clicks go through it; a new report needs an
// entry here and a button with that id on the page.
const Report kReports[] = {{1700, 7109, u"PRINTERSETTINGS"}, {1701, 7110, u"PANELSETTINGS"}, {1702, 7111, u"PCLFONTLIST"},
                           {1703, 7112, u"PCLFORMLIST"},     {1704, 7113, u"PSFONTLIST"},    {1705, 7114, u"PDFFONTLIST"},
                           {1706, 7115, u"JOBHISTORY"},      {1707, 7116, u"ERRLOG"},        {1708, 7117, u"PRINTMETER"},
                           {1709, 7118, u"DEMOPRINT"},       {1716, 7125, u"STORELIST"}};

}  // namespace

BOOL CReportsPage::OnInitDialog() {
  CToolPage::OnInitDialog();
  readsDevice_ = true;
  for (const Report& r : kReports) ::SetDlgItemTextW(m_hWnd, static_cast<int>(r.button), LoadText(r.caption).c_str());
  return TRUE;
}

void CReportsPage::EnableButtons(bool enable) {
  for (const Report& r : kReports) ::EnableWindow(::GetDlgItem(m_hWnd, static_cast<int>(r.button)), enable);
}

// This page has no list to fill; the queries keep the service tag current. If Request fails the
// report buttons go off, and the next refresh turns them on again before it tries.
LRESULT CReportsPage::OnPageRefresh(WPARAM, LPARAM) {
  EnableButtons(true);
  if (!Request(kDevice + kOptions, 0, 0x65, 0)) EnableButtons(false);
  return 0;
}

LRESULT CReportsPage::OnPageReply(WPARAM wp, LPARAM) {
  auto* replies = reinterpret_cast<const PjlReplies*>(wp);
  if (!replies) return 1;
  if (!ReplyComplete(*replies, {{kDevice, {u"SERVICETAG="}}, {kOptions, {}}})) return 2;
  const std::u16string before = printer_->serviceTag;
  // Without a device entry the tag stays as it was, and no change is posted.
  if (const PjlReplyEntry* e = FindEntry(*replies, kDevice)) FindVariable(e->value, u"SERVICETAG", &printer_->serviceTag);
  if (!EqualsNoCase(before, printer_->serviceTag)) PostToFrame(WM_PRINTER_NAME_CHANGED);
  return 0;
}

// The low word is the control's id and the high word the notification. A click on a button that
// OnReport does not know goes on to the base class, as other commands do.
BOOL CReportsPage::OnCommand(WPARAM wp, LPARAM lp) {
  if (HIWORD(wp) == BN_CLICKED && OnReport(LOWORD(wp))) return TRUE;
  return CToolPage::OnCommand(wp, lp);
}

// Tells whether the id belongs to a report button, not whether the request went out: the result of
// Request is dropped and the click counts as handled either way. For 1701 the command is @PJL
// REPORTPRINT PANELSETTINGS and a line end.
bool CReportsPage::OnReport(UINT id) {
  for (const Report& r : kReports) {
    if (r.button != id) continue;
    Request(u"@PJL REPORTPRINT " + std::u16string(r.name) + u"\r\n", 0, 0x61, 2000);
    return true;
  }
  return false;
}

}  // namespace qvtb

namespace qvtb {

namespace {

const std::u16string kTcpIp = u"@PJL INFO IWATCPIP\r\n";
// These names are looked up twice, plain and with WL in front. Values 0 to 6 take the plain ones
// in this order and 7 to 13 the WL ones, so i and i + 7 are the same setting of the two
// interfaces.
const char16_t* const kTcpIpKeys[7] = {u"IPMODE", u"IPADDRESS", u"SNMADDRESS", u"GTWADDRESS",
                                       u"VSMANUAL", u"VSIPADDRESS", u"VSAUTOLINKLOCAL"};

// Removes quotes wherever they stand, not just a pair around the text.
std::u16string WithoutQuotes(std::u16string text) {
  std::erase(text, u'"');
  return text;
}

}  // namespace

// Turns a hexadecimal number into a dotted address, highest byte first: 0xC0A80001 gives
// 192.168.0.1. Leading blanks and a 0x are skipped, and reading stops at the first character that
// is not a hex digit. An empty text stays empty so that the cell can show the placeholder, but a
// text without hex digits gives 0.0.0.0.
std::u16string HexToDotted(const std::u16string& hex) {
  if (hex.empty()) return hex;
  size_t at = 0;
  while (at < hex.size() && (hex[at] == u' ' || hex[at] == u'\t')) ++at;
  if (hex.size() > at + 1 && hex[at] == u'0' && (hex[at + 1] == u'x' || hex[at + 1] == u'X')) at += 2;
  unsigned long long v = 0;
  for (; at < hex.size(); ++at) {
    char16_t c = hex[at];
    int d = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10 : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
    if (d < 0) break;
    v = std::min<unsigned long long>(v * 16 + static_cast<unsigned>(d), 0xFFFFFFFFull);
  }
  std::string dotted = std::to_string((v >> 24) & 255) + "." + std::to_string((v >> 16) & 255) + "." +
                       std::to_string((v >> 8) & 255) + "." + std::to_string(v & 255);
  return std::u16string(dotted.begin(), dotted.end());
}

BOOL CTcpIpReportPage::OnInitDialog() {
  readsDevice_ = true;
  ::SetDlgItemTextW(m_hWnd, 1800, LoadText(7126).c_str());
  ::SetDlgItemTextW(m_hWnd, 1801, LoadText(7127).c_str());
  HWND four = ::GetDlgItem(m_hWnd, 1802), six = ::GetDlgItem(m_hWnd, 1803);
  FillReportList(four, {{7128, {}}, {7129, {}}, {7130, {}}, {7131, {}}}, 0);
  // The first list must be filled by now, as filling fits its height and the second section goes
  // under its bottom edge.
  PlaceSectionBelow(m_hWnd, four, ::GetDlgItem(m_hWnd, 1801), six);
  FillReportList(six, {{7133, {}}, {7132, {}}, {7134, {}}}, 0);
  Show();
  return CToolPage::OnInitDialog();
}

void CTcpIpReportPage::Show() {
  // A printer with a wired interface ("MPC") shows it, every other one its
  // wireless interface.
  const bool wired = printer_ && printer_->options.find(u"MPC") != std::u16string::npos;
  // v points at seven values, so the indexes below hold for either interface. Without a printer,
  // or with empty options, this is the wireless half.
  const std::u16string* v = wired ? values : values + 7;
  HWND four = ::GetDlgItem(m_hWnd, 1802), six = ::GetDlgItem(m_hWnd, 1803);
  const std::vector<Keyword> modes = {{u"AUTONET", 7552}, {u"BOOTP", 7554}, {u"RARP", 7555}, {u"DHCP", 7553}, {u"MANUAL", 7556}};
  // This page passes loaded as false throughout, so an empty or unknown value shows the
  // placeholder even after a reply.
  SetReportValue(four, 0, KeywordToText(modes, v[0]), false);
  for (size_t i = 1; i < 4; ++i) SetReportValue(four, i, HexToDotted(v[i]), false);
  SetReportValue(six, 0, OnOffText(v[4]), false);
  SetReportValue(six, 1, WithoutQuotes(v[5]), false);
  SetReportValue(six, 2, WithoutQuotes(v[6]), false);
}

LRESULT CTcpIpReportPage::OnPageRefresh(WPARAM, LPARAM) {
  for (int id : {1800, 1801, 1802, 1803}) ::EnableWindow(::GetDlgItem(m_hWnd, id), TRUE);
  if (!Request(kDevice + kOptions + kTcpIp, 0, 0x65, 0)) {
    for (auto& v : values) v.clear();
    Show();
    for (int id : {1800, 1801, 1802, 1803}) ::EnableWindow(::GetDlgItem(m_hWnd, id), FALSE);
  }
  return 0;
}

LRESULT CTcpIpReportPage::OnPageReply(WPARAM wp, LPARAM) {
  auto* replies = reinterpret_cast<const PjlReplies*>(wp);
  if (!replies) return 1;
  std::vector<std::u16string> keys;
  for (const char16_t* k : kTcpIpKeys) keys.push_back(std::u16string(k) + u"=");
  // The check is given the plain names; those with WL are looked up below without being demanded.
  if (!ReplyComplete(*replies, {{kDevice, {u"SERVICETAG="}}, {kOptions, {}}, {kTcpIp, keys}})) return 2;
  const std::u16string before = printer_->serviceTag;
  for (const PjlReplyEntry& e : *replies) {
    if (EqualsNoCase(e.key, kDevice)) FindVariable(e.value, u"SERVICETAG", &printer_->serviceTag);
    if (EqualsNoCase(e.key, kOptions)) printer_->options = e.value;
    if (EqualsNoCase(e.key, kTcpIp)) {
      for (size_t i = 0; i < 7; ++i) {
        values[i].clear();
        values[i + 7].clear();
        // Each key is matched where its line starts: "IPADDRESS=" is never
        // read out of "WLIPADDRESS=".
        FindVariable(e.value, kTcpIpKeys[i], &values[i]);
        FindVariable(e.value, u"WL" + std::u16string(kTcpIpKeys[i]), &values[i + 7]);
      }
    }
  }
  if (!EqualsNoCase(before, printer_->serviceTag)) PostToFrame(WM_PRINTER_NAME_CHANGED);
  // Runs after the loop because Show picks the interface by the options, and their entry may stand
  // anywhere in the reply.
  Show();
  return 0;
}

}  // namespace qvtb

// ---- Tray Settings -----------------------------------------------------------------------------------

namespace qvtb {

namespace {

// Indexes into values. The first 19 must keep the order of kTrayVariableNames, because OnPageReply
// stores by position in that table: INTRAY1SIZE is entry 8 there and kTrTray1Size is 8 here. The
// three priorities must follow one another, as they are filled by adding 0 to 2 to kTrPriority1.
enum : size_t {
  kTrMpfPop, kTrMpfFeed, kTrMpfSize, kTrMpfDirection, kTrMpfHeight, kTrMpfWidth, kTrMpfMedia,
  kTrTray1Pop, kTrTray1Size, kTrTray1Direction, kTrTray1Height, kTrTray1Width, kTrTray1Media,
  kTrTray2Pop, kTrTray2Size, kTrTray2Direction, kTrTray2Height, kTrTray2Width, kTrTray2Media,
  kTrLengthUnit, kTrPriority1, kTrPriority2, kTrPriority3
};

const std::u16string kTrTrayPriority = u"@PJL INFO IWATRAYPRIORITY\r\n";
const std::u16string kTrLengthUnitQuery = u"@PJL DINQUIRE IWALENGTHUNIT\r\n";

// Must give the same text as TrayQueries does for this name, since a reply entry is recognised by
// it. The index has to be below 19.
std::u16string TrTrayQuery(size_t i) { return u"@PJL DINQUIRE " + std::u16string(kTrayVariableNames[i]) + u"\r\n"; }

const std::vector<Keyword> kTrMpfModes = {{u"OFF", 7533}, {u"ON", 7534}, {u"MANUAL", 8136}};
const std::vector<Keyword> kTrPaperSizes = {
    {u"AUTO", 7730},    {u"A4", 7722},        {u"A5", 7723},        {u"A6", 8174},      {u"JISB5", 7724},
    {u"JISB6", 8175},   {u"LETTER", 7716},    {u"FOLIO", 7719},     {u"LEGAL", 7717},   {u"STATEMENT", 8123},
    {u"EXECUTIVE", 7720}, {u"COM10", 7718},   {u"MONARCH", 7721},   {u"DL", 7726},      {u"C5", 7725},
    {u"JPOST", 8124},   {u"UNIVERSAL", 7729}};
// The full list serves the MPF; Show cuts it down for the two trays with TrWithout.
const std::vector<Keyword> kTrMpfTypes = {
    {u"NORMAL", 7735},   {u"FINE", 7736},       {u"THICK", 7737},      {u"THICK2", 7738},    {u"THICK3", 8125},
    {u"LABEL", 7733},    {u"ENVELOPE", 7741},   {u"RECYCLED", 7742},   {u"PCMEDIA", 8126},   {u"LETTERHEAD", 7743},
    {u"PREPRINTED", 7744}, {u"PREPUNCHED", 7745}, {u"COLOR", 7746}};
const std::vector<Keyword> kTrLengthUnits = {{u"MILLIMETER", 7486}, {u"INCH", 7487}};
// A keyword here is a whole order, not a single word. Show composes such a text from the
// priorities and looks it up, so words, blanks and the closing TRAYNOASSIGN must agree with what
// it composes.
const std::vector<Keyword> kTrPrioritiesWithTray2 = {
    {u"PRIORITY1=SMH PRIORITY2=TRAY1 PRIORITY3=TRAY2 PRIORITY4=TRAYNOASSIGN", 7535},
    {u"PRIORITY1=SMH PRIORITY2=TRAY2 PRIORITY3=TRAY1 PRIORITY4=TRAYNOASSIGN", 7536},
    {u"PRIORITY1=TRAY1 PRIORITY2=SMH PRIORITY3=TRAY2 PRIORITY4=TRAYNOASSIGN", 7537},
    {u"PRIORITY1=TRAY1 PRIORITY2=TRAY2 PRIORITY3=SMH PRIORITY4=TRAYNOASSIGN", 7538},
    {u"PRIORITY1=TRAY2 PRIORITY2=SMH PRIORITY3=TRAY1 PRIORITY4=TRAYNOASSIGN", 7539},
    {u"PRIORITY1=TRAY2 PRIORITY2=TRAY1 PRIORITY3=SMH PRIORITY4=TRAYNOASSIGN", 7540}};
const std::vector<Keyword> kTrPrioritiesWithoutTray2 = {
    {u"PRIORITY1=SMH PRIORITY2=TRAY1 PRIORITY3=TRAYNOASSIGN", 7541},
    {u"PRIORITY1=TRAY1 PRIORITY2=SMH PRIORITY3=TRAYNOASSIGN", 7542}};

// A table without the entries of the given keywords.
std::vector<Keyword> TrWithout(const std::vector<Keyword>& table, std::initializer_list<std::u16string_view> gone) {
  // Compares exactly, case included, unlike KeywordToText, so the words must be given as the table
  // spells them. The remaining entries keep their order.
  std::vector<Keyword> out;
  for (const Keyword& k : table)
    if (std::none_of(gone.begin(), gone.end(), [&](std::u16string_view g) { return g == k.keyword; })) out.push_back(k);
  return out;
}


// Row i takes shown[i] of Show: 0 to 5 belong to the MPF, 6 to 10 to tray 1 and 11 to 15 to tray
// 2. The paper directions are queried and stored but have no row.
const UINT kTrTrayRows[16] = {7154, 7155, 7137, 7138, 7139, 7140, 7156, 7143,
                            7144, 7145, 7146, 7157, 7148, 7149, 7150, 7151};

// Widens byte by byte, which holds for plain ASCII such as the numbers passed in here.
std::u16string TrAscii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

}  // namespace

// Converts a dimension in 1/600 inch to whole millimetres, or to inches with one decimal, and
// keeps it within the bounds. 5100 gives 216 or 8.5 where the bounds allow it. The low bound must
// not exceed the high one, as std::clamp requires; a dimension without leading digits ends at the
// low bound.
std::u16string CustomSizeNumber(const std::u16string& dimension, bool inch, const CustomSizeBounds& bounds) {
  // The dimension as the decimal number it starts with (none reads 0).
  unsigned long long n = 0;
  for (char16_t c : dimension) {
    if (c < u'0' || c > u'9') break;
    // The cap keeps a long run of digits from overflowing and leaves room for the multiplication
    // by 254 below.
    n = std::min<unsigned long long>(n * 10 + static_cast<unsigned>(c - u'0'), 0xFFFFFFFFull);
  }
  if (!inch) {
    // n * 254 / 600 is tenths of a millimetre, as an inch has 254 of them, and adding 5 before the
    // division by 10 rounds to the nearest. 5100 becomes 2159, then 2164, then 216.
    const unsigned long long m = std::clamp<unsigned long long>((n * 254 / 600 + 5) / 10, bounds.lowMm, bounds.highMm);
    return TrAscii(std::to_string(m));
  }
  const double inches = std::clamp(static_cast<double>(n) / 600.0, bounds.lowTenths / 10.0, bounds.highTenths / 10.0);
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", inches);
  return TrAscii(text);
}

std::u16string CustomSizeText(const std::u16string& size, const std::u16string& dimension,
                              const std::u16string& unit, const CustomSizeBounds& bounds) {
  // Figures are shown just for the size UNIVERSAL with a known unit and a dimension. Otherwise the
  // placeholder is returned as the text itself, so the cell is not blank even after a reply. Past
  // this test, inch being false means millimetres.
  const bool mm = EqualsNoCase(unit, u"MILLIMETER"), inch = EqualsNoCase(unit, u"INCH");
  if ((!mm && !inch) || dimension.empty() || !EqualsNoCase(size, u"UNIVERSAL")) return LoadText(kDash);
  return CustomSizeNumber(dimension, inch, bounds) + u" " + KeywordToText(kTrLengthUnits, unit);
}

// Entries 0 to 6 are the MPF, 7 to 12 tray 1 and 13 to 18 tray 2. A name moved or added here needs
// the enum above and the loop over 19 in OnPageReply changed with it.
const char16_t* const kTrayVariableNames[19] = {
    u"IWAMODE_MPFPOP",        u"IWAMODE_MPFFEED",       u"INSMHSIZE",           u"IWAINMPTRAYDIRECTION",
    u"IWAINMPTRAYSIZE_HEIGHT", u"IWAINMPTRAYSIZE_WIDTH", u"IWAINMPTRAYMEDIA",    u"IWATRAY1POP",
    u"INTRAY1SIZE",           u"IWAINTRAY1DIRECTION",   u"IWAINTRAY1SIZE_HEIGHT", u"IWAINTRAY1SIZE_WIDTH",
    u"IWAINTRAY1MEDIA",       u"IWATRAY2POP",           u"INTRAY2SIZE",         u"IWAINTRAY2DIRECTION",
    u"IWAINTRAY2SIZE_HEIGHT", u"IWAINTRAY2SIZE_WIDTH",  u"IWAINTRAY2MEDIA"};

// Serves both to build the request and to check its reply, so the two cannot drift apart.
std::vector<QueryRow> TrayQueries() {
  std::vector<QueryRow> rows;
  for (const char16_t* name : kTrayVariableNames) rows.push_back({u"@PJL DINQUIRE " + std::u16string(name) + u"\r\n", {}});
  rows.push_back({kTrTrayPriority, {}});
  rows.push_back({kTrLengthUnitQuery, {}});
  rows.push_back({kDevice, {u"SERVICETAG="}});
  rows.push_back({kOptions, {}});
  return rows;
}

// Hands out a table of this file by reference, like the functions below. The tables are built
// during static initialisation, so static initialisers in other source files must not ask for
// them; they may run earlier.
const std::vector<KeywordText>& PaperSizeTable() { return kTrPaperSizes; }
const std::vector<KeywordText>& PaperTypeTable() { return kTrMpfTypes; }
const std::vector<KeywordText>& MpfModeTable() { return kTrMpfModes; }
// With tray 2 there are three sources and six orders, without it two sources and two orders.
const std::vector<KeywordText>& TrayPriorityTable(bool tray2) {
  return tray2 ? kTrPrioritiesWithTray2 : kTrPrioritiesWithoutTray2;
}

BOOL CTraySettingsReportPage::OnInitDialog() {
  readsDevice_ = true;
  loaded = false;
  ::SetDlgItemTextW(m_hWnd, 1850, LoadText(7135).c_str());
  ::SetDlgItemTextW(m_hWnd, 1851, LoadText(7136).c_str());
  HWND trays = ::GetDlgItem(m_hWnd, 1852), priority = ::GetDlgItem(m_hWnd, 1853);
  std::vector<ReportRow> rows;
  for (UINT label : kTrTrayRows) rows.push_back({label, {}});
  // The order of the next steps counts: filling fits a list, placing the second section needs the
  // first list fitted, and the page takes its height from the last list.
  FillReportList(trays, rows, -20);
  PlaceSectionBelow(m_hWnd, trays, ::GetDlgItem(m_hWnd, 1851), priority);
  FillReportList(priority, {{7153, {}}}, -20);
  FitPageTo(m_hWnd, priority);
  Show();
  return CToolPage::OnInitDialog();
}

void CTraySettingsReportPage::Show() {
  HWND trays = ::GetDlgItem(m_hWnd, 1852), priority = ::GetDlgItem(m_hWnd, 1853);
  const std::u16string options = printer_ ? printer_->options : std::u16string();
  // Found as a part of the option text. Empty options read as no second tray, so its rows then
  // show the dash.
  const bool tray2 = options.find(u"TRAY2") != std::u16string::npos;
  // The MPF's details only while the panel decides its paper.
  const bool mpfDetails = EqualsNoCase(values[kTrMpfFeed], u"OFF");
  const std::u16string& unit = values[kTrLengthUnit];
  const std::u16string dash = LoadText(kDash);
  // Tray 1 has no ENVELOPE, and tray 2 has neither that nor PCMEDIA. If the printer reports one of
  // these there, it counts as unknown and the cell is blank once loaded.
  const std::vector<Keyword> tray1Types = TrWithout(kTrMpfTypes, {u"ENVELOPE"});
  const std::vector<Keyword> tray2Types = TrWithout(tray1Types, {u"PCMEDIA"});
  std::u16string shown[16];
  shown[0] = KeywordToText(kTrMpfModes, values[kTrMpfFeed]);
  // The dash goes in as a value of its own, so a detail that does not apply shows it after a reply
  // too, while an unknown keyword leaves a blank.
  shown[1] = mpfDetails ? OnOffText(values[kTrMpfPop]) : dash;
  shown[2] = mpfDetails ? KeywordToText(kTrPaperSizes, values[kTrMpfSize]) : dash;
  shown[3] = mpfDetails ? CustomSizeText(values[kTrMpfSize], values[kTrMpfHeight], unit, kCustomY) : dash;
  shown[4] = mpfDetails ? CustomSizeText(values[kTrMpfSize], values[kTrMpfWidth], unit, kCustomX) : dash;
  shown[5] = mpfDetails ? KeywordToText(kTrMpfTypes, values[kTrMpfMedia]) : dash;
  shown[6] = OnOffText(values[kTrTray1Pop]);
  shown[7] = KeywordToText(kTrPaperSizes, values[kTrTray1Size]);
  shown[8] = CustomSizeText(values[kTrTray1Size], values[kTrTray1Height], unit, kCustomY);
  shown[9] = CustomSizeText(values[kTrTray1Size], values[kTrTray1Width], unit, kCustomX);
  shown[10] = KeywordToText(tray1Types, values[kTrTray1Media]);
  shown[11] = tray2 ? OnOffText(values[kTrTray2Pop]) : dash;
  shown[12] = tray2 ? KeywordToText(kTrPaperSizes, values[kTrTray2Size]) : dash;
  // Tray 2 has size bounds of its own; the MPF and tray 1 share theirs.
  shown[13] = tray2 ? CustomSizeText(values[kTrTray2Size], values[kTrTray2Height], unit, kTray2CustomY) : dash;
  shown[14] = tray2 ? CustomSizeText(values[kTrTray2Size], values[kTrTray2Width], unit, kTray2CustomX) : dash;
  shown[15] = tray2 ? KeywordToText(tray2Types, values[kTrTray2Media]) : dash;
  for (size_t i = 0; i < 16; ++i) SetReportValue(trays, i, shown[i], loaded);
  // The priorities are composed into the form of the table's keywords: SMH, TRAY1 and TRAY2 with a
  // second tray give the first entry, text 7535. With empty options it is not known which table
  // applies, so the order stays empty.
  std::u16string order;
  if (tray2)
    order = KeywordToText(kTrPrioritiesWithTray2, u"PRIORITY1=" + values[kTrPriority1] + u" PRIORITY2=" + values[kTrPriority2] +
                                                    u" PRIORITY3=" + values[kTrPriority3] + u" PRIORITY4=TRAYNOASSIGN");
  else if (!options.empty())
    order = KeywordToText(kTrPrioritiesWithoutTray2,
                          u"PRIORITY1=" + values[kTrPriority1] + u" PRIORITY2=" + values[kTrPriority2] + u" PRIORITY3=TRAYNOASSIGN");
  SetReportValue(priority, 0, order, loaded);
}

LRESULT CTraySettingsReportPage::OnPageRefresh(WPARAM, LPARAM) {
  for (int id : {1850, 1851, 1852, 1853}) ::EnableWindow(::GetDlgItem(m_hWnd, id), TRUE);
  if (!Request(BuildQueryText(TrayQueries()), 0, 0x65, 0)) {
    loaded = false;
    for (auto& v : values) v.clear();
    Show();
    for (int id : {1850, 1851, 1852, 1853}) ::EnableWindow(::GetDlgItem(m_hWnd, id), FALSE);
  }
  return 0;
}

LRESULT CTraySettingsReportPage::OnPageReply(WPARAM wp, LPARAM) {
  auto* replies = reinterpret_cast<const PjlReplies*>(wp);
  if (!replies) return 1;
  if (!ReplyComplete(*replies, TrayQueries())) return 2;
  const std::u16string before = printer_->serviceTag;
  for (const PjlReplyEntry& e : *replies) {
    for (size_t i = 0; i < 19; ++i)
      if (EqualsNoCase(e.key, TrTrayQuery(i))) values[i] = e.value;
    if (EqualsNoCase(e.key, kTrLengthUnitQuery)) values[kTrLengthUnit] = e.value;
    if (EqualsNoCase(e.key, kTrTrayPriority)) {
      // A fourth priority is not read, as Show ends the order with TRAYNOASSIGN itself.
      const char16_t* keys[3] = {u"PRIORITY1", u"PRIORITY2", u"PRIORITY3"};
      for (size_t k = 0; k < 3; ++k) {
        values[kTrPriority1 + k].clear();
        FindVariable(e.value, keys[k], &values[kTrPriority1 + k]);
      }
    }
    if (EqualsNoCase(e.key, kDevice)) FindVariable(e.value, u"SERVICETAG", &printer_->serviceTag);
    if (EqualsNoCase(e.key, kOptions)) printer_->options = e.value;
  }
  if (!EqualsNoCase(before, printer_->serviceTag)) PostToFrame(WM_PRINTER_NAME_CHANGED);
  loaded = true;
  Show();
  return 0;
}

}  // namespace qvtb

// ---- Menu Settings -----------------------------------------------------------------------------------

namespace qvtb {

namespace {

// The blank at the end belongs to the prefix: OnPageReply cuts off exactly this length to get the
// name of the variable.
constexpr char16_t kMsDinquire[] = u"@PJL DINQUIRE ";
const std::u16string kMsClock = u"@PJL INFO CLOCKSETTING\r\n";
const char16_t* const kMsClockKeys[10] = {u"DATE_FORMAT", u"TIME_FORMAT", u"YEAR", u"MON",     u"MDAY",
                                          u"HOUR",        u"MIN",         u"SEC",  u"TZ_HOUR", u"TZ_MIN"};
const char16_t* const kMsTones[9] = {u"SYS_SET_PNL_SLT_TONE",   u"SYS_SET_PNL_ART_TONE",   u"SYS_SET_MCHN_RDY_TONE",
                                     u"SYS_SET_OTHER_JOB_TONE", u"SYS_SET_FAULT_TONE",     u"SYS_SET_ALT_TONE",
                                     u"SYS_SET_OUT_PAPER_TONE", u"SYS_SET_LOW_TONER_TONE", u"SYS_SET_AT_CLR_ART_TONE"};
// Runs parallel to kMsTones: tone i is shown in the row with label i. The labels must also be rows
// of the tone section below, or the value has no place to go.
const UINT kMsToneLabels[9] = {7075, 7076, 7077, 7079, 7080, 7081, 7082, 7083, 7084};

// Sections top to bottom: label, list, its rows.
struct MsSection {
  int label, list;
  std::vector<UINT> rows;
};
// Show uses the list ids directly, so a changed id must be changed there too. It finds rows by
// their label, so the rows within a section may change places freely. kMsSectionTexts holds the
// headings in the same order as the sections.
const MsSection kMsSections[7] = {
    {1600, 1607, {7061, 7062, 7102, 7086, 7087, 7088, 7068, 7089, 7095, 8069, 7071, 7103, 7090, 7091, 7092, 7093, 7072,
                  7094, 7104, 7069, 7098, 8120, 8166}},
    {1601, 1608, {7063, 7064, 7065, 7066, 7067}},
    {1602, 1609, {7075, 7076, 7077, 7079, 7080, 7081, 7082, 7083, 7084}},
    {1603, 1610, {8176}},
    {1605, 1612, {7100}},
    {1606, 1613, {7101}},
    {8102, 8104, {8082}}};
const UINT kMsSectionTexts[7] = {7054, 7055, 7056, 7057, 7060, 7059, 8080};

const std::vector<Keyword> kMsOnOffSwitch = {{u"AUTO", 8051}, {u"ON", 8049}, {u"OFF", 8050}};
const std::vector<Keyword> kMsTone = {{u"OFF", 7488}, {u"NORMAL", 7489}};

std::vector<Keyword> MsRamDisk() {
  std::vector<Keyword> out = {{u"OFF", 7493}};
  static const char16_t* const kSizes[16] = {u"20",  u"40",  u"60",  u"80",  u"100", u"120", u"140", u"160",
                                             u"180", u"200", u"220", u"240", u"260", u"280", u"300", u"320"};
  // Runs parallel to kSizes. The texts of 100, 200 and 300 have ids outside the run of the others,
  // so the ids are written out and not computed.
  const UINT texts[16] = {8149, 8150, 8151, 8152, 7495, 8153, 8154, 8155, 8156, 7497, 8157, 8158, 8159, 8160, 7499, 8161};
  for (size_t i = 0; i < 16; ++i) out.push_back({kSizes[i], texts[i]});
  return out;
}

std::u16string MsWithUnit(const std::u16string& v, UINT unit) { return v.empty() ? v : v + u" " + LoadText(unit); }

// The row of a label, found by its text as the list compares it (ignoring case).
int MsRowOf(HWND list, UINT label) {
  // Rows are sought by text and not by number because MsRemoveRow shifts those below the removed
  // one. Two labels with the same text in one list would both lead to the first. Gives -1 if no
  // row matches.
  std::u16string text = LoadText(label);
  LVFINDINFOW find{};
  find.flags = LVFI_STRING;
  find.psz = text.c_str();
  return ListView_FindItem(list, -1, &find);
}

// A label without a row is passed over, so Show can set the rows it has removed without checking
// for them.
void MsSetRow(HWND list, UINT label, const std::u16string& value, bool loaded) {
  const int row = MsRowOf(list, label);
  if (row >= 0) SetReportValue(list, static_cast<size_t>(row), value, loaded);
}

void MsRemoveRow(HWND list, UINT label) {
  const int row = MsRowOf(list, label);
  if (row < 0) return;
  ListView_DeleteItem(list, row);
  FitList(list);
}

}  // namespace

// Puts the parts in the order of the format word: MDY with 2013, 02 and 25 gives 02/25/13. An
// unknown or empty format gives an empty text, whatever the parts are.
std::u16string ReportDate(const std::u16string& format, const std::u16string& year, const std::u16string& month,
                          const std::u16string& day) {
  const std::u16string yy = year.size() > 2 ? year.substr(year.size() - 2) : year;
  auto join = [](const std::u16string& a, const std::u16string& b, const std::u16string& c) {
    return ZeroPad(a, 2) + u"/" + ZeroPad(b, 2) + u"/" + ZeroPad(c, 2);
  };
  if (EqualsNoCase(format, u"MDY")) return join(month, day, yy);
  if (EqualsNoCase(format, u"DMY")) return join(day, month, yy);
  if (EqualsNoCase(format, u"YMD")) return join(yy, month, day);
  return {};
}

// Gives an empty text if the hour or the minutes are missing. A format other than 12H keeps the
// hour as it came and gets no marker.
std::u16string ReportTime(const std::u16string& format, const std::u16string& hour, const std::u16string& minutes) {
  if (hour.empty() || minutes.empty()) return {};
  std::u16string shown = hour, marker;
  if (EqualsNoCase(format, u"12H")) {
    long h = 0;
    for (char16_t c : hour) {
      if (c < u'0' || c > u'9') break;
      // The cap stops a long run of digits from overflowing.
      h = std::min(h * 10 + (c - u'0'), 1000L);
    }
    marker = LoadText(h <= 11 ? 7822 : 7823);
    // Hours 0 and 12 both read 12 and differ by their marker, the first up to hour 11 and the
    // second from 12 on. 11 stays 11, and 15 gives 15 - 12 = 3.
    const long twelve = h <= 11 ? (h == 0 ? 12 : h) : (h == 12 ? 12 : h - 12);
    shown = TrAscii(std::to_string(twelve));
  }
  return ZeroPad(shown, 2) + u":" + ZeroPad(minutes, 2) + u" " + marker;
}

// Newer firmware is also asked for A5STOVERWRITE, ENVMODEMISMATCH, JAMRECOVERY and DENSITY, older
// firmware for IWALBPAPER_DSTY and IWAAUTOREG instead. Without a printer the older set is used.
std::vector<QueryRow> CMenuSettingsReportPage::Queries() const {
  const bool newer = printer_ && printer_->newerFirmware;
  std::vector<QueryRow> rows;
  auto dinquire = [&rows](const char16_t* name) { rows.push_back({kMsDinquire + std::u16string(name) + u"\r\n", {}}); };
  for (const char16_t* name :
       {u"POWERSAVETIME", u"IWADEEPSLEEPTIME", u"SYS_SET_AT_RST", u"IWAERRTIMEOUT", u"TIMEOUT", u"IWALENGTHUNIT",
        u"IWADEFAULTPAPER", u"A4LTOVERWRITE"})
    dinquire(name);
  if (newer)
    for (const char16_t* name : {u"A5STOVERWRITE", u"ENVMODEMISMATCH", u"JAMRECOVERY"}) dinquire(name);
  for (const char16_t* name :
       {u"IWAAUTOLOG", u"TWOSIDEDREPORT", u"IWAIDPRINT", u"IWATEXTPRINT", u"IWACBANNER", u"IWABANNERTRAY", u"IWAMEMFSSW",
        u"IWAMEMFS_SIZE", u"IWASPSE", u"IWALETTERHEADDM", u"IWADISPLAYWARNING", u"USEANOTHERTRAY"})
    dinquire(name);
  QueryRow clock{kMsClock, {}};
  // The keys in the order the printer is asked for them.
  for (const char16_t* key : {u"DATE_FORMAT", u"TIME_FORMAT", u"YEAR", u"MON", u"MDAY", u"HOUR", u"MIN", u"SEC",
                              u"TZ_HOUR", u"TZ_MIN"})
    clock.keys.push_back(std::u16string(key) + u"=");
  rows.push_back(clock);
  for (const char16_t* tone : kMsTones) dinquire(tone);
  dinquire(u"IWANMPAPER_DSTY");
  if (!newer) {
    dinquire(u"IWALBPAPER_DSTY");
    dinquire(u"IWAAUTOREG");
  }
  dinquire(u"IWACUSTOMTONER");
  dinquire(u"IWAALTITUDE");
  if (newer) dinquire(u"DENSITY");
  dinquire(u"IWAOFFMODESW");
  dinquire(u"OFFMODETIME");
  rows.push_back({kCountry, {}});
  rows.push_back({kDevice, {u"SERVICETAG="}});
  rows.push_back({kOptions, {}});
  return rows;
}

// Looks up without inserting, so a variable that was not asked for or not answered reads as empty
// and leaves no entry in the map.
std::u16string CMenuSettingsReportPage::Value(const char16_t* name) const {
  auto it = values.find(name);
  return it == values.end() ? std::u16string() : it->second;
}

BOOL CMenuSettingsReportPage::OnInitDialog() {
  readsDevice_ = true;
  loaded = false;
  // The list of the previous section, under which the next one goes. The first section keeps the
  // place it has on the page.
  HWND above = nullptr;
  for (size_t i = 0; i < 7; ++i) {
    const MsSection& section = kMsSections[i];
    HWND label = ::GetDlgItem(m_hWnd, section.label), list = ::GetDlgItem(m_hWnd, section.list);
    ::SetWindowTextW(label, LoadText(kMsSectionTexts[i]).c_str());
    if (above) PlaceSectionBelow(m_hWnd, above, label, list);
    std::vector<ReportRow> rows;
    for (UINT row : section.rows) rows.push_back({row, {}});
    FillReportList(list, rows, 0);
    above = list;
  }
  FitPageTo(m_hWnd, above);
  Show();
  return CToolPage::OnInitDialog();
}

// Runs before the first reply and after a failed request as well, so values, options and country
// may be empty. Empty options or an empty country remove no row, since nothing is known of the
// printer then.
void CMenuSettingsReportPage::Show() {
  const std::u16string options = printer_ ? printer_->options : std::u16string();
  const std::u16string country = printer_ ? Trimmed(printer_->defaultCountry) : std::u16string();
  const bool newer = printer_ && printer_->newerFirmware;
  const bool duplex = options.find(u"DUPLEX") != std::u16string::npos;
  HWND system = ::GetDlgItem(m_hWnd, 1607);
  // Rows of what the printer does not have go (and stay gone).
  if (!options.empty() && !duplex)
    for (UINT label : {7092u, 7093u, 7104u, 7103u}) MsRemoveRow(system, label);
  // The power-off row is for the United Kingdom; it also stays while the country is not known.
  if (!country.empty() && !EqualsNoCase(country, u"UNITEDKINGDOM")) MsRemoveRow(system, 7102);

  auto table = [&](const char16_t* name, const std::vector<Keyword>& t) { return KeywordToText(t, Value(name)); };
  // While the options are not known the duplex rows are still there, and this gives them an empty
  // text.
  auto duplexRule = [&](const char16_t* name, const std::vector<Keyword>& t) {
    return duplex ? table(name, t) : std::u16string();
  };
  auto timeout = [&](const char16_t* name) {
    const std::u16string v = Value(name);
    // A timeout of 0 shows the text that OnOffText uses for OFF, without a unit.
    return v == u"0" ? LoadText(7796) : MsWithUnit(v, 7106);
  };
  // The power-off switch: AUTO only on newer firmware, else ON or OFF.
  const std::u16string sw = Value(u"IWAOFFMODESW");
  const std::u16string kept = (newer && EqualsNoCase(sw, u"AUTO")) ? u"AUTO"
                              : (EqualsNoCase(sw, u"ON") || EqualsNoCase(sw, u"OFF")) ? sw
                                                                                       : std::u16string();
  std::u16string powerOff = KeywordToText(kMsOnOffSwitch, kept);
  if (!EqualsNoCase(sw, u"OFF") && !Value(u"OFFMODETIME").empty())
    powerOff += u" (" + Value(u"OFFMODETIME") + u" " + LoadText(7105) + u")";
  // The RAM disk: only a printer without a hard disk has one to show.
  std::u16string ramDisk = LoadText(kDash);
  // A size is shown if the switch is ON and the OFF text if it is OFF; another switch value leaves
  // the dash. So do unknown options, a hard disk and a RAMDISKDEF of 0, while an empty RAMDISKDEF
  // does not rule the disk out.
  if (!options.empty() && options.find(u"HDD") == std::u16string::npos && Value(u"RAMDISKDEF") != u"0") {
    if (EqualsNoCase(Value(u"IWAMEMFSSW"), u"ON")) ramDisk = table(u"IWAMEMFS_SIZE", MsRamDisk());
    else if (EqualsNoCase(Value(u"IWAMEMFSSW"), u"OFF")) ramDisk = LoadText(7493);
  }
  // The order of these pairs has no effect on the list, as MsSetRow finds the row by its label.
  // Variables that were not asked for find no value, and their cells are blank once the page is
  // loaded.
  const std::pair<UINT, std::u16string> systemRows[] = {
      {7061, MsWithUnit(Value(u"POWERSAVETIME"), 7105)},
      {7062, MsWithUnit(Value(u"IWADEEPSLEEPTIME"), 7105)},
      {7102, powerOff},
      {7086, table(u"SYS_SET_AT_RST", {{u"T45SEC", 7506}, {u"T1MIN", 7507}, {u"T2MIN", 7508}, {u"T3MIN", 7509},
                                       {u"T4MIN", 7510}})},
      {7087, timeout(u"IWAERRTIMEOUT")},
      {7088, timeout(u"TIMEOUT")},
      {7068, table(u"IWALENGTHUNIT", {{u"MILLIMETER", 7486}, {u"INCH", 7487}})},
      {7089, table(u"IWADEFAULTPAPER", {{u"A4", 7722}, {u"LETTER", 7716}})},
      {7095, OnOffText(Value(u"A4LTOVERWRITE"))},
      {8069, OnOffText(Value(u"A5STOVERWRITE"))},
      {7071, OnOffText(Value(u"IWAAUTOLOG"))},
      {7103, duplexRule(u"TWOSIDEDREPORT", {{u"OFF", 7524}, {u"ON", 7525}})},
      {7090, table(u"IWAIDPRINT", {{u"IDPRNOFF", 7511}, {u"IDPRNUL", 7512}, {u"IDPRNUR", 7513}, {u"IDPRNLL", 7514},
                                   {u"IDPRNLR", 7515}})},
      {7091, OnOffText(Value(u"IWATEXTPRINT"))},
      {7092, duplexRule(u"IWACBANNER", {{u"OFF", 7516}, {u"START", 7517}, {u"END", 7518}, {u"STARTEND", 7519}})},
      {7093, duplexRule(u"IWABANNERTRAY", {{u"SMH", 7715}, {u"TRAY1", 7713}, {u"TRAY2", 7714}})},
      {7072, ramDisk},
      {7094, table(u"IWASPSE", {{u"OFF", 7520}, {u"BIG1", 7521}, {u"NEAR2", 7522}, {u"SMH", 7523}})},
      {7104, duplexRule(u"IWALETTERHEADDM", {{u"OFF", 7751}, {u"ON", 7752}})},
      {7069, OnOffText(Value(u"IWADISPLAYWARNING"))},
      {7098, OnOffText(Value(u"USEANOTHERTRAY"))},
      {8120, table(u"ENVMODEMISMATCH", {{u"ON", 8118}, {u"OFF", 8119}})},
      {8166, OnOffText(Value(u"JAMRECOVERY"))}};
  for (const auto& [label, text] : systemRows) MsSetRow(system, label, text, loaded);

  HWND clock = ::GetDlgItem(m_hWnd, 1608);
  std::u16string zone;
  // Both parts are needed to form the keyword, and it is shown just if it is among the known ones;
  // another offset leaves the zone empty.
  if (!Value(u"TZ_HOUR").empty() && !Value(u"TZ_MIN").empty()) {
    const std::u16string keyword = TimeZoneKeyword(Value(u"TZ_HOUR"), Value(u"TZ_MIN"));
    for (const std::u16string& k : TimeZoneKeywords())
      if (EqualsNoCase(k, keyword)) zone = TimeZoneText(k);
  }
  MsSetRow(clock, 7063, zone, loaded);
  MsSetRow(clock, 7064, ReportDate(Value(u"DATE_FORMAT"), Value(u"YEAR"), Value(u"MON"), Value(u"MDAY")), loaded);
  MsSetRow(clock, 7065, ReportTime(Value(u"TIME_FORMAT"), Value(u"HOUR"), Value(u"MIN")), loaded);
  // The two format variables serve twice: they shape the date and time above and are shown here as
  // settings of their own.
  MsSetRow(clock, 7066, table(u"DATE_FORMAT", {{u"YMD", 7481}, {u"MDY", 7482}, {u"DMY", 7483}}), loaded);
  MsSetRow(clock, 7067, table(u"TIME_FORMAT", {{u"12H", 7484}, {u"24H", 7485}}), loaded);

  HWND tones = ::GetDlgItem(m_hWnd, 1609);
  for (size_t i = 0; i < 9; ++i) MsSetRow(tones, kMsToneLabels[i], table(kMsTones[i], kMsTone), loaded);
  MsSetRow(::GetDlgItem(m_hWnd, 1610), 8176, table(u"IWANMPAPER_DSTY", {{u"LIGHT", 7527}, {u"HEAVY", 7526}}), loaded);
  MsSetRow(::GetDlgItem(m_hWnd, 1612), 7100, OnOffText(Value(u"IWACUSTOMTONER")), loaded);
  MsSetRow(::GetDlgItem(m_hWnd, 1613), 7101,
           table(u"IWAALTITUDE", {{u"0", 7528}, {u"1", 7529}, {u"2", 7530}, {u"3", 7531}}), loaded);
  // Matched as text, sign included, so 1 and -1 are separate entries.
  MsSetRow(::GetDlgItem(m_hWnd, 8104), 8082,
           table(u"DENSITY", {{u"3", 8076}, {u"2", 8075}, {u"1", 8074}, {u"0", 8073}, {u"-1", 8072}, {u"-2", 8071},
                              {u"-3", 8070}}),
           loaded);
}

LRESULT CMenuSettingsReportPage::OnPageRefresh(WPARAM, LPARAM) {
  for (const MsSection& section : kMsSections)
    for (int id : {section.label, section.list}) ::EnableWindow(::GetDlgItem(m_hWnd, id), TRUE);
  // Kept for the check of the reply. The firmware flag may change in between through the Printer
  // Information page, and a list built anew could then demand variables that were not sent.
  sent_ = Queries();
  if (!Request(BuildQueryText(sent_), 0, 0x65, 0)) {
    loaded = false;
    // The shared options and country are left alone, so Show still goes by what an earlier reply
    // said of the equipment.
    values.clear();
    Show();
    for (const MsSection& section : kMsSections)
      for (int id : {section.label, section.list}) ::EnableWindow(::GetDlgItem(m_hWnd, id), FALSE);
  }
  return 0;
}

LRESULT CMenuSettingsReportPage::OnPageReply(WPARAM wp, LPARAM) {
  auto* replies = reinterpret_cast<const PjlReplies*>(wp);
  if (!replies) return 1;
  if (!ReplyComplete(*replies, sent_)) return 2;
  const std::u16string before = printer_->serviceTag;
  for (const PjlReplyEntry& e : *replies) {
    if (EqualsNoCase(e.key, kDevice)) {
      FindVariable(e.value, u"SERVICETAG", &printer_->serviceTag);
      // RAMDISKDEF has no query of its own: it is sought in the device entry and put in the same
      // map, where Value finds it. The check does not demand it.
      values[u"RAMDISKDEF"].clear();
      FindVariable(e.value, u"RAMDISKDEF", &values[u"RAMDISKDEF"]);
    } else if (EqualsNoCase(e.key, kMsClock)) {
      for (const char16_t* key : kMsClockKeys) {
        values[key].clear();
        FindVariable(e.value, key, &values[key]);
      }
    } else if (EqualsNoCase(e.key, kCountry)) {
      printer_->defaultCountry = e.value;
    } else if (EqualsNoCase(e.key, kOptions)) {
      printer_->options = e.value;
    } else {
      for (const QueryRow& row : sent_) {
        if (!EqualsNoCase(e.key, row.command) || row.command.rfind(kMsDinquire, 0) != 0) continue;
        // The name is cut from the command sent and not from the reply's key, which matched
        // regardless of case, so the map holds the spelling that Value is called with. @PJL
        // DINQUIRE TIMEOUT loses its first 14 characters and the line end and becomes TIMEOUT. An
        // entry that fits no command sent is ignored.
        std::u16string name = Trimmed(row.command.substr(std::char_traits<char16_t>::length(kMsDinquire)));
        // The paper density of labels is asked for but not shown.
        if (name != u"IWALBPAPER_DSTY") values[name] = e.value;
      }
    }
  }
  if (!EqualsNoCase(before, printer_->serviceTag)) PostToFrame(WM_PRINTER_NAME_CHANGED);
  loaded = true;
  // Comes after the loop, as Show removes rows by the options and the country, whose entries may
  // stand anywhere in the reply.
  Show();
  return 0;
}

}  // namespace qvtb
