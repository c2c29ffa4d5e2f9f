#include "ui/ReportPages.h"

#include <algorithm>
#include <cstdio>

#include "core/Pjl.h"
#include "ui/UiResources.h"
#include "ui/resource.h"
#include "win/listview.h"

namespace qvtb {

namespace {

constexpr UINT kDash = 7793;

struct Keyword {
  const char16_t* keyword;
  UINT text;
};

std::u16string KeywordToText(const std::vector<Keyword>& table, const std::u16string& value) {
  if (value.empty()) return value;
  for (const Keyword& k : table)
    if (EqualsNoCase(value, k.keyword)) return LoadText(k.text);
  return {};
}

std::u16string Trimmed(std::u16string text) {
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n')) text.pop_back();
  return text;
}

// Whether every command has its reply and each reply its required keys.
bool Complete(const PjlReplies& replies, const std::vector<std::pair<std::u16string, std::vector<std::u16string>>>& rows) {
  for (const auto& [command, keys] : rows) {
    const PjlReplyEntry* e = FindEntry(replies, command);
    if (!e) return false;
    for (const auto& key : keys)
      if (e->value.find(key) == std::u16string::npos) return false;
  }
  return true;
}

// The list as high as its rows (the page scrolls, the list does not).
void FitList(HWND list) {
  RECT r, last{};
  ::GetWindowRect(list, &r);
  const int count = ListView_GetItemCount(list);
  int height = 4;
  if (count > 0 && ListView_GetItemRect(list, count - 1, &last, LVIR_BOUNDS)) height = last.bottom + 4;
  ::SetWindowPos(list, nullptr, 0, 0, r.right - r.left, height, SWP_NOMOVE | SWP_NOZORDER);
}

const std::u16string kDevice = u"@PJL INFO IWADEVICE\r\n";
const std::u16string kCountry = u"@PJL INFO IWADEFAULTCOUNTRY\r\n";
const std::u16string kOptions = u"@PJL INFO IWAOPTIONS\r\n";
const std::u16string kLang = u"@PJL DINQUIRE LANG\r\n";

const char16_t* const kInfoKeys[] = {u"EXPCODE", u"SERIALNUM", u"PRINTERTYPE", u"ASSETNUM", u"TOTALMEMORY",
                                     u"PROCESSER", u"FWVER", u"MCUVER", u"MONOSPEED"};
const UINT kInfoLabels[] = {7029, 7030, 7031, 7032, 7033, 7034, 7035, 7036, 7038, 7040};

const std::vector<Keyword> kLanguages = {{u"ENGLISH", 7543}, {u"FRENCH", 7544},  {u"ITALIAN", 7547},
                                         {u"GERMAN", 7545},  {u"SPANISH", 7546}, {u"DANISH", 7549},
                                         {u"DUTCH", 7548},   {u"NORWEGIAN", 7550}, {u"SWEDISH", 7551}};

}  // namespace

int CompareVersions(const std::u16string& a, const std::u16string& b) {
  auto digits = [](const std::u16string& s) {
    if (s.size() != 12) return false;
    for (char16_t c : s)
      if (c < u'0' || c > u'9') return false;
    return true;
  };
  if (!digits(a) || !digits(b)) return -1;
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
  FitList(list);
}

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
  RECT page;
  ::GetWindowRect(m_hWnd, &page);
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, page.right - page.left, r.bottom - r.top + 8, SWP_NOMOVE | SWP_NOZORDER);
  Show();
  return CToolPage::OnInitDialog();
}

void CPrinterInfoPage::Show() {
  HWND list = ::GetDlgItem(m_hWnd, IDC_INFO_LIST);
  SetReportValue(list, 0, Trimmed(printer_ ? printer_->serviceTag : std::u16string()), loaded);
  const std::u16string units[9] = {{}, {}, {}, {}, LoadText(7043), LoadText(7044), {}, {}, LoadText(7045)};
  for (size_t i = 0; i < 9; ++i) {
    std::u16string v = values[i];
    if (i == 2) v = KeywordToText({{u"COLOR", 7041}, {u"MONO", 7042}}, v);
    if (!v.empty() && !units[i].empty()) v += u" " + units[i];
    SetReportValue(list, i + 1, v, loaded);
  }
}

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

LRESULT CPrinterInfoPage::OnPageReply(WPARAM wp, LPARAM) {
  auto* replies = reinterpret_cast<const PjlReplies*>(wp);
  if (!replies) return 1;
  std::vector<std::u16string> keys = {u"SERVICETAG="};
  for (const char16_t* k : kInfoKeys) keys.push_back(std::u16string(k) + u"=");
  if (!Complete(*replies, {{kDevice, keys}, {kCountry, {}}, {kOptions, {}}})) return 2;
  const std::u16string before = printer_->serviceTag;
  for (const PjlReplyEntry& e : *replies) {
    if (EqualsNoCase(e.key, kDevice)) {
      FindVariable(e.value, u"SERVICETAG", &printer_->serviceTag);
      for (size_t i = 0; i < 9; ++i) {
        values[i].clear();
        FindVariable(e.value, kInfoKeys[i], &values[i]);
      }
    } else if (EqualsNoCase(e.key, kCountry)) {
      printer_->defaultCountry = e.value;
    } else if (EqualsNoCase(e.key, kOptions)) {
      printer_->options = e.value;
    }
  }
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
  SetReportValue(::GetDlgItem(m_hWnd, IDC_LANGUAGE_LIST), 0, KeywordToText(kLanguages, Trimmed(language)), loaded);
}

LRESULT CPanelLanguageReportPage::OnPageRefresh(WPARAM, LPARAM) {
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_LANGUAGE_LIST), TRUE);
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
  if (!Complete(*replies, {{kLang, {}}, {kDevice, {u"SERVICETAG="}}, {kOptions, {}}})) return 2;
  const std::u16string before = printer_->serviceTag;
  for (const PjlReplyEntry& e : *replies) {
    if (EqualsNoCase(e.key, kLang)) language = e.value;
    if (EqualsNoCase(e.key, kDevice)) FindVariable(e.value, u"SERVICETAG", &printer_->serviceTag);
    if (EqualsNoCase(e.key, kOptions)) printer_->options = e.value;
  }
  if (!EqualsNoCase(before, printer_->serviceTag)) PostToFrame(WM_PRINTER_NAME_CHANGED);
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

LRESULT CReportsPage::OnPageRefresh(WPARAM, LPARAM) {
  EnableButtons(true);
  if (!Request(kDevice + kOptions, 0, 0x65, 0)) EnableButtons(false);
  return 0;
}

LRESULT CReportsPage::OnPageReply(WPARAM wp, LPARAM) {
  auto* replies = reinterpret_cast<const PjlReplies*>(wp);
  if (!replies) return 1;
  if (!Complete(*replies, {{kDevice, {u"SERVICETAG="}}, {kOptions, {}}})) return 2;
  const std::u16string before = printer_->serviceTag;
  if (const PjlReplyEntry* e = FindEntry(*replies, kDevice)) FindVariable(e->value, u"SERVICETAG", &printer_->serviceTag);
  if (!EqualsNoCase(before, printer_->serviceTag)) PostToFrame(WM_PRINTER_NAME_CHANGED);
  return 0;
}

BOOL CReportsPage::OnCommand(WPARAM wp, LPARAM lp) {
  if (HIWORD(wp) == BN_CLICKED && OnReport(LOWORD(wp))) return TRUE;
  return CToolPage::OnCommand(wp, lp);
}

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
const char16_t* const kTcpIpKeys[7] = {u"IPMODE", u"IPADDRESS", u"SNMADDRESS", u"GTWADDRESS",
                                       u"VSMANUAL", u"VSIPADDRESS", u"VSAUTOLINKLOCAL"};

std::u16string WithoutQuotes(std::u16string text) {
  std::erase(text, u'"');
  return text;
}

}  // namespace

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
  RECT r;
  ::GetWindowRect(four, &r);
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
  RECT label;
  HWND l6 = ::GetDlgItem(m_hWnd, 1801);
  ::GetWindowRect(l6, &label);
  const int lh = label.bottom - label.top;
  ::SetWindowPos(l6, nullptr, r.left, r.bottom + 8, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ::SetWindowPos(six, nullptr, r.left, r.bottom + 8 + lh + 3, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  FillReportList(six, {{7133, {}}, {7132, {}}, {7134, {}}}, 0);
  Show();
  return CToolPage::OnInitDialog();
}

void CTcpIpReportPage::Show() {
  // A printer with a wired interface ("MPC") shows it, every other one its
  // wireless interface.
  const bool wired = printer_ && printer_->options.find(u"MPC") != std::u16string::npos;
  const std::u16string* v = wired ? values : values + 7;
  HWND four = ::GetDlgItem(m_hWnd, 1802), six = ::GetDlgItem(m_hWnd, 1803);
  const std::vector<Keyword> modes = {{u"AUTONET", 7552}, {u"BOOTP", 7554}, {u"RARP", 7555}, {u"DHCP", 7553}, {u"MANUAL", 7556}};
  SetReportValue(four, 0, KeywordToText(modes, v[0]), false);
  for (size_t i = 1; i < 4; ++i) SetReportValue(four, i, HexToDotted(v[i]), false);
  std::u16string onOff = EqualsNoCase(v[4], u"ON") ? LoadText(7795) : EqualsNoCase(v[4], u"OFF") ? LoadText(7796) : u"";
  SetReportValue(six, 0, onOff, false);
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
  if (!Complete(*replies, {{kDevice, {u"SERVICETAG="}}, {kOptions, {}}, {kTcpIp, keys}})) return 2;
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
  Show();
  return 0;
}

}  // namespace qvtb

// ---- Tray Settings -----------------------------------------------------------------------------------

namespace qvtb {

namespace {

// The nineteen tray variables in query order.
const char16_t* const kTrTrayVariables[19] = {
    u"IWAMODE_MPFPOP",        u"IWAMODE_MPFFEED",       u"INSMHSIZE",           u"IWAINMPTRAYDIRECTION",
    u"IWAINMPTRAYSIZE_HEIGHT", u"IWAINMPTRAYSIZE_WIDTH", u"IWAINMPTRAYMEDIA",    u"IWATRAY1POP",
    u"INTRAY1SIZE",           u"IWAINTRAY1DIRECTION",   u"IWAINTRAY1SIZE_HEIGHT", u"IWAINTRAY1SIZE_WIDTH",
    u"IWAINTRAY1MEDIA",       u"IWATRAY2POP",           u"INTRAY2SIZE",         u"IWAINTRAY2DIRECTION",
    u"IWAINTRAY2SIZE_HEIGHT", u"IWAINTRAY2SIZE_WIDTH",  u"IWAINTRAY2MEDIA"};
enum : size_t {
  kTrMpfPop, kTrMpfFeed, kTrMpfSize, kTrMpfDirection, kTrMpfHeight, kTrMpfWidth, kTrMpfMedia,
  kTrTray1Pop, kTrTray1Size, kTrTray1Direction, kTrTray1Height, kTrTray1Width, kTrTray1Media,
  kTrTray2Pop, kTrTray2Size, kTrTray2Direction, kTrTray2Height, kTrTray2Width, kTrTray2Media,
  kTrLengthUnit, kTrPriority1, kTrPriority2, kTrPriority3
};

const std::u16string kTrTrayPriority = u"@PJL INFO IWATRAYPRIORITY\r\n";
const std::u16string kTrLengthUnitQuery = u"@PJL DINQUIRE IWALENGTHUNIT\r\n";

std::u16string TrTrayQuery(size_t i) { return u"@PJL DINQUIRE " + std::u16string(kTrTrayVariables[i]) + u"\r\n"; }

const std::vector<Keyword> kTrMpfModes = {{u"OFF", 7533}, {u"ON", 7534}, {u"MANUAL", 8136}};
const std::vector<Keyword> kTrPaperSizes = {
    {u"AUTO", 7730},    {u"A4", 7722},        {u"A5", 7723},        {u"A6", 8174},      {u"JISB5", 7724},
    {u"JISB6", 8175},   {u"LETTER", 7716},    {u"FOLIO", 7719},     {u"LEGAL", 7717},   {u"STATEMENT", 8123},
    {u"EXECUTIVE", 7720}, {u"COM10", 7718},   {u"MONARCH", 7721},   {u"DL", 7726},      {u"C5", 7725},
    {u"JPOST", 8124},   {u"UNIVERSAL", 7729}};
const std::vector<Keyword> kTrMpfTypes = {
    {u"NORMAL", 7735},   {u"FINE", 7736},       {u"THICK", 7737},      {u"THICK2", 7738},    {u"THICK3", 8125},
    {u"LABEL", 7733},    {u"ENVELOPE", 7741},   {u"RECYCLED", 7742},   {u"PCMEDIA", 8126},   {u"LETTERHEAD", 7743},
    {u"PREPRINTED", 7744}, {u"PREPUNCHED", 7745}, {u"COLOR", 7746}};
const std::vector<Keyword> kTrLengthUnits = {{u"MILLIMETER", 7486}, {u"INCH", 7487}};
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
  std::vector<Keyword> out;
  for (const Keyword& k : table)
    if (std::none_of(gone.begin(), gone.end(), [&](std::u16string_view g) { return g == k.keyword; })) out.push_back(k);
  return out;
}

constexpr CustomSizeBounds kTrTray12Y{127, 355, 5.0, 14.0}, kTrTray12X{77, 215, 3.0, 8.5};
constexpr CustomSizeBounds kTrTray2Y{210, 355, 8.3, 14.0}, kTrTray2X{140, 215, 5.5, 8.5};

const UINT kTrTrayRows[16] = {7154, 7155, 7137, 7138, 7139, 7140, 7156, 7143,
                            7144, 7145, 7146, 7157, 7148, 7149, 7150, 7151};

std::u16string TrOnOff(const std::u16string& v) {
  return EqualsNoCase(v, u"ON") ? LoadText(7795) : EqualsNoCase(v, u"OFF") ? LoadText(7796) : std::u16string();
}

std::u16string TrAscii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

}  // namespace

std::u16string CustomSizeText(const std::u16string& size, const std::u16string& dimension,
                              const std::u16string& unit, const CustomSizeBounds& bounds) {
  const bool mm = EqualsNoCase(unit, u"MILLIMETER"), inch = EqualsNoCase(unit, u"INCH");
  if ((!mm && !inch) || dimension.empty() || !EqualsNoCase(size, u"UNIVERSAL")) return LoadText(kDash);
  // The dimension as the decimal number it starts with (none reads 0).
  unsigned long long n = 0;
  for (char16_t c : dimension) {
    if (c < u'0' || c > u'9') break;
    n = std::min<unsigned long long>(n * 10 + static_cast<unsigned>(c - u'0'), 0xFFFFFFFFull);
  }
  std::string number;
  if (mm) {
    unsigned long long m = (n * 254 / 600 + 5) / 10;
    m = std::clamp<unsigned long long>(m, bounds.lowMm, bounds.highMm);
    number = std::to_string(m);
  } else {
    const double inches = std::clamp(static_cast<double>(n) / 600.0, bounds.lowInch, bounds.highInch);
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", inches);
    number = text;
  }
  return TrAscii(number) + u" " + KeywordToText(kTrLengthUnits, unit);
}

BOOL CTraySettingsReportPage::OnInitDialog() {
  readsDevice_ = true;
  loaded = false;
  ::SetDlgItemTextW(m_hWnd, 1850, LoadText(7135).c_str());
  ::SetDlgItemTextW(m_hWnd, 1851, LoadText(7136).c_str());
  HWND trays = ::GetDlgItem(m_hWnd, 1852), priority = ::GetDlgItem(m_hWnd, 1853);
  std::vector<ReportRow> rows;
  for (UINT label : kTrTrayRows) rows.push_back({label, {}});
  FillReportList(trays, rows, -20);
  // The priority section 8 pixels below the tray list, its list 3 below its label.
  RECT r, label;
  ::GetWindowRect(trays, &r);
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
  HWND title = ::GetDlgItem(m_hWnd, 1851);
  ::GetWindowRect(title, &label);
  const int lh = label.bottom - label.top;
  ::SetWindowPos(title, nullptr, r.left, r.bottom + 8, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ::SetWindowPos(priority, nullptr, r.left, r.bottom + 8 + lh + 3, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  FillReportList(priority, {{7153, {}}}, -20);
  RECT last, page;
  ::GetWindowRect(priority, &last);
  ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&last), 2);
  ::GetWindowRect(m_hWnd, &page);
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, page.right - page.left, last.bottom + 8, SWP_NOMOVE | SWP_NOZORDER);
  Show();
  return CToolPage::OnInitDialog();
}

void CTraySettingsReportPage::Show() {
  HWND trays = ::GetDlgItem(m_hWnd, 1852), priority = ::GetDlgItem(m_hWnd, 1853);
  const std::u16string options = printer_ ? printer_->options : std::u16string();
  const bool tray2 = options.find(u"TRAY2") != std::u16string::npos;
  // The MPF's details only while the panel decides its paper.
  const bool mpfDetails = EqualsNoCase(values[kTrMpfFeed], u"OFF");
  const std::u16string& unit = values[kTrLengthUnit];
  const std::u16string dash = LoadText(kDash);
  const std::vector<Keyword> tray1Types = TrWithout(kTrMpfTypes, {u"ENVELOPE"});
  const std::vector<Keyword> tray2Types = TrWithout(tray1Types, {u"PCMEDIA"});
  std::u16string shown[16];
  shown[0] = KeywordToText(kTrMpfModes, values[kTrMpfFeed]);
  shown[1] = mpfDetails ? TrOnOff(values[kTrMpfPop]) : dash;
  shown[2] = mpfDetails ? KeywordToText(kTrPaperSizes, values[kTrMpfSize]) : dash;
  shown[3] = mpfDetails ? CustomSizeText(values[kTrMpfSize], values[kTrMpfHeight], unit, kTrTray12Y) : dash;
  shown[4] = mpfDetails ? CustomSizeText(values[kTrMpfSize], values[kTrMpfWidth], unit, kTrTray12X) : dash;
  shown[5] = mpfDetails ? KeywordToText(kTrMpfTypes, values[kTrMpfMedia]) : dash;
  shown[6] = TrOnOff(values[kTrTray1Pop]);
  shown[7] = KeywordToText(kTrPaperSizes, values[kTrTray1Size]);
  shown[8] = CustomSizeText(values[kTrTray1Size], values[kTrTray1Height], unit, kTrTray12Y);
  shown[9] = CustomSizeText(values[kTrTray1Size], values[kTrTray1Width], unit, kTrTray12X);
  shown[10] = KeywordToText(tray1Types, values[kTrTray1Media]);
  shown[11] = tray2 ? TrOnOff(values[kTrTray2Pop]) : dash;
  shown[12] = tray2 ? KeywordToText(kTrPaperSizes, values[kTrTray2Size]) : dash;
  shown[13] = tray2 ? CustomSizeText(values[kTrTray2Size], values[kTrTray2Height], unit, kTrTray2Y) : dash;
  shown[14] = tray2 ? CustomSizeText(values[kTrTray2Size], values[kTrTray2Width], unit, kTrTray2X) : dash;
  shown[15] = tray2 ? KeywordToText(tray2Types, values[kTrTray2Media]) : dash;
  for (size_t i = 0; i < 16; ++i) SetReportValue(trays, i, shown[i], loaded);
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
  std::u16string query;
  for (size_t i = 0; i < 19; ++i) query += TrTrayQuery(i);
  query += kTrTrayPriority + kTrLengthUnitQuery + kDevice + kOptions;
  if (!Request(query, 0, 0x65, 0)) {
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
  std::vector<std::pair<std::u16string, std::vector<std::u16string>>> rows;
  for (size_t i = 0; i < 19; ++i) rows.push_back({TrTrayQuery(i), {}});
  rows.push_back({kTrTrayPriority, {}});
  rows.push_back({kTrLengthUnitQuery, {}});
  rows.push_back({kDevice, {u"SERVICETAG="}});
  rows.push_back({kOptions, {}});
  if (!Complete(*replies, rows)) return 2;
  const std::u16string before = printer_->serviceTag;
  for (const PjlReplyEntry& e : *replies) {
    for (size_t i = 0; i < 19; ++i)
      if (EqualsNoCase(e.key, TrTrayQuery(i))) values[i] = e.value;
    if (EqualsNoCase(e.key, kTrLengthUnitQuery)) values[kTrLengthUnit] = e.value;
    if (EqualsNoCase(e.key, kTrTrayPriority)) {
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
