#include "ui/SettingsPages.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/DeviceStatus.h"
#include "core/ConnectNames.h"
#include "core/Pace.h"
#include "core/ToolSnmp.h"
#include "UrlLauncher.h"
#include "qvplat/machine.h"
#include "qvplat/host_names.h"
#include "ui/MainWindow.h"
#include "win/shellapi.h"
#include "ui/UiResources.h"
#include "ui/resource.h"
#include "win/pickers.h"

namespace qvtb {

namespace {

std::u16string Decimal(long value) { return FromAnsi(std::to_string(value)); }

std::u16string WithoutLineEnd(std::u16string text) {
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n')) text.pop_back();
  return text;
}

}  // namespace

// ---- What every settings page shares -------------------------------------------------------------------

BOOL CSettingsPage::OnCommand(WPARAM wp, LPARAM lp) {
  const UINT id = LOWORD(wp), code = HIWORD(wp);
  if (code == BN_CLICKED && id >= IDC_APPLY && id <= IDC_RESTART_BOTTOM) {
    OnApply(id == IDC_RESTART || id == IDC_RESTART_BOTTOM);
    return TRUE;
  }
  // A list's highlight moving while it is open is no choice yet: the user
  // may still close it with Escape, which puts the selection back. What
  // the list holds once it closes accepted is.
  HWND list = reinterpret_cast<HWND>(lp);
  const LRESULT selected = list && (code == CBN_DROPDOWN || code == CBN_SELENDOK) ? ::SendMessageW(list, CB_GETCURSEL, 0, 0) : CB_ERR;
  if (code == CBN_DROPDOWN) opened_ = {id, selected};
  if (code == CBN_SELENDOK && opened_.first == id && opened_.second != selected) OnChange(id);
  const bool open = code == CBN_SELCHANGE && list && ::SendMessageW(list, CB_GETDROPPEDSTATE, 0, 0);
  // Escape and Return reach the page as IDCANCEL and IDOK "clicks" of no
  // button of its own: no setting changes with them.
  const bool button = code == BN_CLICKED && id != IDOK && id != IDCANCEL;
  if ((code == CBN_SELCHANGE && !open) || button || code == EN_CHANGE) OnChange(id);
  return CToolPage::OnCommand(wp, lp);
}

BOOL CSettingsPage::OnNotify(WPARAM wp, LPARAM lp, LRESULT* result) {
  const auto* header = reinterpret_cast<const NMHDR*>(lp);
  if (header && header->code == DTN_DATETIMECHANGE) OnChange(static_cast<UINT>(header->idFrom));
  return CToolPage::OnNotify(wp, lp, result);
}

void CSettingsPage::OnChange(UINT control) {
  if (showing_) return;
  touched_.insert(control);
  SetActionButtons(true);
}

void CSettingsPage::FillList(UINT control, const std::vector<ListEntry>& entries) {
  HWND list = ::GetDlgItem(m_hWnd, static_cast<int>(control));
  if (!list) return;
  const bool was = showing_;
  showing_ = true;
  ::SendMessageW(list, CB_RESETCONTENT, 0, 0);
  std::vector<std::u16string>& keywords = keywords_[control];
  keywords.clear();
  for (const ListEntry& e : entries) {
    LRESULT at = ::SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.text.c_str()));
    if (at < 0) continue;
    ::SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(keywords.size()));
    keywords.push_back(e.keyword);
  }
  showing_ = was;
}

void CSettingsPage::SelectKeyword(UINT control, const std::u16string& keyword, const std::u16string& fallback) {
  HWND list = ::GetDlgItem(m_hWnd, static_cast<int>(control));
  if (!list) return;
  const std::vector<std::u16string>& keywords = keywords_[control];
  const int count = static_cast<int>(::SendMessageW(list, CB_GETCOUNT, 0, 0));
  auto find = [&](const std::u16string& wanted) {
    if (wanted.empty()) return -1;
    for (int i = 0; i < count; ++i) {
      const auto k = static_cast<size_t>(::SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
      if (k < keywords.size() && EqualsNoCase(keywords[k], wanted)) return i;
    }
    return -1;
  };
  int at = find(keyword);
  if (at < 0) at = find(fallback);
  const bool was = showing_;
  showing_ = true;
  ::SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  showing_ = was;
}

std::u16string CSettingsPage::SelectedKeyword(UINT control) const {
  HWND list = ::GetDlgItem(m_hWnd, static_cast<int>(control));
  if (!list) return {};
  const LRESULT at = ::SendMessageW(list, CB_GETCURSEL, 0, 0);
  if (at < 0) return {};
  auto it = keywords_.find(control);
  const auto k = static_cast<size_t>(::SendMessageW(list, CB_GETITEMDATA, static_cast<WPARAM>(at), 0));
  return it != keywords_.end() && k < it->second.size() ? it->second[k] : std::u16string();
}

void CSettingsPage::SetCheck(UINT control, const std::u16string& value, bool fallback) {
  const bool on = value.empty() ? fallback : EqualsNoCase(value, u"ON");
  const bool was = showing_;
  showing_ = true;
  ::CheckDlgButton(m_hWnd, static_cast<int>(control), on ? BST_CHECKED : BST_UNCHECKED);
  showing_ = was;
}

std::u16string CSettingsPage::CheckValue(UINT control) const {
  if (!::GetDlgItem(m_hWnd, static_cast<int>(control))) return {};
  return ::IsDlgButtonChecked(m_hWnd, static_cast<int>(control)) == BST_CHECKED ? u"ON" : u"OFF";
}

std::u16string CSettingsPage::ControlText(UINT control) const {
  char16_t text[64] = {};
  ::GetDlgItemTextW(m_hWnd, static_cast<int>(control), text, 64);
  return text;
}

void CSettingsPage::SetLabel(UINT control, UINT text) {
  ::SetDlgItemTextW(m_hWnd, static_cast<int>(control), LoadText(text).c_str());
}

void CSettingsPage::EnableControl(UINT control, bool enable) {
  if (HWND h = ::GetDlgItem(m_hWnd, static_cast<int>(control))) ::EnableWindow(h, enable);
}

void CSettingsPage::ShowControl(UINT control, bool show) {
  if (HWND h = ::GetDlgItem(m_hWnd, static_cast<int>(control))) ::ShowWindow(h, show ? SW_SHOW : SW_HIDE);
}

bool CSettingsPage::Line(std::u16string* batch, const char16_t* format, const std::u16string& name,
                         const std::u16string& value, UINT control, bool exact) {
  if (!::GetDlgItem(m_hWnd, static_cast<int>(control))) return false;
  return AppendSettingLine(batch, format, value, values_[name], Touched(control), exact);
}

void CSettingsPage::ClearPending() {
  for (auto& [name, value] : values_) value.pending = false;
}

bool CSettingsPage::ReadSettings(const std::u16string& queries) {
  EnableAll(true);
  SetActionButtons(false);
  if (Request(queries, 0, EXF_PROGRESS | EXF_NO_LOCK_CHECK | EXF_READ_REPLY | EXF_SEND, 0)) return true;
  values_.clear();
  Show();
  EnableAll(false);
  return false;
}

const PjlReplies* CSettingsPage::CompleteReply(WPARAM wp, const std::vector<QueryRow>& queries, LRESULT* answer) {
  const auto* replies = reinterpret_cast<const PjlReplies*>(wp);
  *answer = !replies ? 1 : 2;
  return replies && ReplyComplete(*replies, queries) ? replies : nullptr;
}

LRESULT CSettingsPage::ShowRead() {
  Show();
  touched_.clear();
  SetActionButtons(false);
  return 0;
}

void CSettingsPage::Applied() {
  ClearPending();
  touched_.clear();
  SetActionButtons(false);
}

// ---- System Settings --------------------------------------------------------------------------------------

namespace {

enum : UINT {
  kSleep = 3001,
  kDeepSleep,
  kOffMode,
  kOffTime,
  kAutoReset,
  kFaultTimeout,
  kJobTimeout,
  kTimeZone,
  kDate,
  kTime,
  kAmPm,
  kDateFormat,
  kTimeFormat,
  kToneFirst,  // nine tones
  kLengthUnit = kToneFirst + 9,
  kPaper,
  kA4Letter,
  kA5Statement,
  kAutoLog,
  kTwoSided,
  kIdPrint,
  kTextPrint,
  kBanner,
  kBannerTray,
  kRamDisk,
  kSubstitute,
  kLetterhead,
  kLowToner,
  kAnotherTray,
  kEnvelope,
  kJam,
  kLastSetting = kJam,

  kGroupPower = 3170,
  kGroupClock,
  kGroupTone,
  kUnitSleep = 3180,
  kUnitDeepSleep,
  kUnitOffTime,
  kUnitFault,
  kUnitJob,
};

constexpr UINT kLabelOffset = 100;
constexpr UINT kPowerOffWrong = 7287, kRestartQuestion = 7288;

const char16_t* const kTones[9] = {u"SYS_SET_PNL_SLT_TONE",  u"SYS_SET_PNL_ART_TONE",    u"SYS_SET_MCHN_RDY_TONE",
                                   u"SYS_SET_OTHER_JOB_TONE", u"SYS_SET_FAULT_TONE",     u"SYS_SET_ALT_TONE",
                                   u"SYS_SET_OUT_PAPER_TONE", u"SYS_SET_LOW_TONER_TONE", u"SYS_SET_AT_CLR_ART_TONE"};
const bool kToneOn[9] = {false, false, true, true, true, true, true, true, false};

// The lists shown from one DINQUIRE value, with the entry shown when the
// printer gave none (or one no entry has).
struct ShownList {
  const char16_t* name;
  UINT control;
  const char16_t* fallback;
};
const ShownList kShownLists[] = {
    {u"SYS_SET_AT_RST", kAutoReset, u"T45SEC"}, {u"IWALENGTHUNIT", kLengthUnit, u"MILLIMETER"},
    {u"IWADEFAULTPAPER", kPaper, u"A4"},        {u"TWOSIDEDREPORT", kTwoSided, u"OFF"},
    {u"IWAIDPRINT", kIdPrint, u"IDPRNOFF"},     {u"IWACBANNER", kBanner, u"OFF"},
    {u"IWABANNERTRAY", kBannerTray, u"TRAY1"},  {u"IWASPSE", kSubstitute, u"NEAR2"},
    {u"IWALETTERHEADDM", kLetterhead, u"OFF"},  {u"ENVMODEMISMATCH", kEnvelope, u"ON"},
    {u"DATE_FORMAT", kDateFormat, u"YMD"},      {u"TIME_FORMAT", kTimeFormat, u"24H"},
};
struct ShownCheck {
  const char16_t* name;
  UINT control;
  bool fallback;
};
const ShownCheck kShownChecks[] = {{u"A4LTOVERWRITE", kA4Letter, false}, {u"A5STOVERWRITE", kA5Statement, false},
                                   {u"IWAAUTOLOG", kAutoLog, false},      {u"IWATEXTPRINT", kTextPrint, true},
                                   {u"IWADISPLAYWARNING", kLowToner, true}, {u"USEANOTHERTRAY", kAnotherTray, false},
                                   {u"JAMRECOVERY", kJam, true}};

const UINT kLabels[][2] = {
    {kSleep, 7200},       {kDeepSleep, 7201}, {kOffMode, 7202},    {kAutoReset, 7203}, {kFaultTimeout, 7204},
    {kJobTimeout, 7205},  {kTimeZone, 7206},  {kDate, 7207},       {kTime, 7208},      {kDateFormat, 7209},
    {kTimeFormat, 7210},  {kLengthUnit, 7220}, {kPaper, 7221},     {kA4Letter, 7222},  {kA5Statement, 7223},
    {kAutoLog, 7224},     {kTwoSided, 7225},  {kIdPrint, 7226},    {kTextPrint, 7227}, {kBanner, 7228},
    {kBannerTray, 7229},  {kRamDisk, 7230},   {kSubstitute, 7231}, {kLetterhead, 7232}, {kLowToner, 7233},
    {kAnotherTray, 7234}, {kEnvelope, 7235},  {kJam, 7236}};

std::vector<ListEntry> Numbers(long first, long last, bool zeroFirst) {
  std::vector<ListEntry> out;
  if (zeroFirst) out.push_back({u"0", u"0"});
  for (long v = first; v <= last; ++v) out.push_back({Decimal(v), Decimal(v)});
  return out;
}

std::vector<ListEntry> Entries(std::initializer_list<std::pair<UINT, const char16_t*>> rows) {
  std::vector<ListEntry> out;
  for (const auto& [text, keyword] : rows) out.push_back({LoadText(text), keyword});
  return out;
}

std::vector<ListEntry> BannerTrays(bool tray2) {
  std::vector<ListEntry> out = Entries({{7274, u"SMH"}, {7275, u"TRAY1"}});
  if (tray2) out.push_back({LoadText(7276), u"TRAY2"});
  return out;
}

std::vector<ListEntry> RamDiskSizes() {
  std::vector<ListEntry> out = Entries({{IDS_OFF, u"OFF"}});
  for (long mb = 20; mb <= 320; mb += 20) out.push_back({Decimal(mb) + LoadText(7043), Decimal(mb)});
  return out;
}

const std::u16string kClock = u"@PJL INFO CLOCKSETTING\r\n";
const std::u16string kCountryQuery = u"@PJL INFO IWADEFAULTCOUNTRY\r\n";
const std::u16string kDeviceQuery = u"@PJL INFO IWADEVICE\r\n";
const std::u16string kOptionsQuery = u"@PJL INFO IWAOPTIONS\r\n";
constexpr char16_t kDinquire[] = u"@PJL DINQUIRE ";

SYSTEMTIME PickerTime(HWND picker) {
  SYSTEMTIME st{};
  ::SendMessageW(picker, DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st));
  return st;
}

}  // namespace

std::vector<QueryRow> CSystemSettingsPage::Queries() const {
  std::vector<QueryRow> rows;
  auto dinquire = [&rows](const char16_t* name) { rows.push_back({kDinquire + std::u16string(name) + u"\r\n", {}}); };
  for (const char16_t* name : {u"POWERSAVETIME", u"IWADEEPSLEEPTIME", u"IWAOFFMODESW", u"OFFMODETIME", u"SYS_SET_AT_RST",
                               u"IWAERRTIMEOUT", u"TIMEOUT"})
    dinquire(name);
  rows.push_back({kClock,
                  {u"DATE_FORMAT=", u"TIME_FORMAT=", u"YEAR=", u"MON=", u"MDAY=", u"HOUR=", u"MIN=", u"SEC=", u"TZ_HOUR=",
                   u"TZ_MIN="}});
  for (const char16_t* tone : kTones) dinquire(tone);
  for (const char16_t* name : {u"IWAAUTOLOG", u"IWADEFAULTPAPER", u"TWOSIDEDREPORT", u"IWAIDPRINT", u"IWATEXTPRINT",
                               u"IWALENGTHUNIT", u"IWACBANNER", u"IWABANNERTRAY", u"IWAMEMFSSW", u"IWAMEMFS_SIZE",
                               u"IWASPSE", u"IWALETTERHEADDM", u"A4LTOVERWRITE"})
    dinquire(name);
  if (printer_ && printer_->newerFirmware)
    for (const char16_t* name : {u"A5STOVERWRITE", u"ENVMODEMISMATCH", u"JAMRECOVERY"}) dinquire(name);
  dinquire(u"IWADISPLAYWARNING");
  dinquire(u"USEANOTHERTRAY");
  rows.push_back({kCountryQuery, {}});
  rows.push_back({kDeviceQuery, {u"SERVICETAG="}});
  rows.push_back({kOptionsQuery, {}});
  return rows;
}

std::u16string CSystemSettingsPage::QueryText() const { return BuildQueryText(Queries()); }

bool CSystemSettingsPage::Country(const char16_t* name) const {
  return printer_ && EqualsNoCase(WithoutLineEnd(printer_->defaultCountry), name);
}

bool CSystemSettingsPage::HasOption(const char16_t* token) const {
  return printer_ && Upper(printer_->options).find(token) != std::u16string::npos;
}

BOOL CSystemSettingsPage::OnInitDialog() {
  readsDevice_ = true;
  showing_ = true;
  for (const auto& [control, text] : kLabels) SetLabel(control + kLabelOffset, text);
  for (UINT i = 0; i < 9; ++i) SetLabel(kToneFirst + i + kLabelOffset, 7211 + i);
  for (const ShownCheck& c : kShownChecks) SetLabel(c.control, 7247);
  const std::pair<UINT, UINT> others[] = {{kGroupPower, 7240}, {kGroupClock, 7241}, {kGroupTone, 7242},
                                          {kUnitSleep, 7243},  {kUnitDeepSleep, 7243}, {kUnitOffTime, 7244},
                                          {kUnitFault, 7245},  {kUnitJob, 7246},    {IDC_APPLY, 7445},
                                          {IDC_APPLY_BOTTOM, 7445}, {IDC_RESTART, 7446}, {IDC_RESTART_BOTTOM, 7446}};
  for (const auto& [control, text] : others) SetLabel(control, text);

  FillList(kSleep, Numbers(1, 60, false));
  FillList(kDeepSleep, Numbers(1, 60, false));
  const bool newer = printer_ && printer_->newerFirmware;
  FillList(kOffMode, newer ? Entries({{7250, u"AUTO"}, {IDS_ON, u"ON"}, {IDS_OFF, u"OFF"}})
                           : Entries({{IDS_ON, u"ON"}, {IDS_OFF, u"OFF"}}));
  FillList(kAutoReset, Entries({{7251, u"T45SEC"}, {7252, u"T1MIN"}, {7253, u"T2MIN"}, {7254, u"T3MIN"}, {7255, u"T4MIN"}}));
  FillList(kFaultTimeout, Numbers(3, 300, true));
  FillList(kJobTimeout, Numbers(5, 300, true));
  std::vector<ListEntry> zones;
  for (const std::u16string& k : TimeZoneKeywords()) zones.push_back({TimeZoneText(k), k});
  FillList(kTimeZone, zones);
  FillList(kAmPm, Entries({{7285, u"AM"}, {7286, u"PM"}}));
  FillList(kDateFormat, Entries({{7256, u"YMD"}, {7257, u"MDY"}, {7258, u"DMY"}}));
  FillList(kTimeFormat, Entries({{7259, u"12H"}, {7260, u"24H"}}));
  for (UINT i = 0; i < 9; ++i) FillList(kToneFirst + i, Entries({{IDS_OFF, u"OFF"}, {IDS_ON, u"NORMAL"}}));
  FillList(kLengthUnit, Entries({{7261, u"MILLIMETER"}, {7262, u"INCH"}}));
  FillList(kPaper, Entries({{7263, u"A4"}, {7264, u"LETTER"}}));
  FillList(kTwoSided, Entries({{7265, u"OFF"}, {7266, u"ON"}}));
  FillList(kIdPrint, Entries({{IDS_OFF, u"IDPRNOFF"}, {7267, u"IDPRNUL"}, {7268, u"IDPRNUR"}, {7269, u"IDPRNLL"},
                              {7270, u"IDPRNLR"}}));
  FillList(kBanner, Entries({{IDS_OFF, u"OFF"}, {7271, u"START"}, {7272, u"END"}, {7273, u"STARTEND"}}));
  FillList(kBannerTray, BannerTrays(true));
  FillList(kRamDisk, RamDiskSizes());
  FillList(kSubstitute, Entries({{IDS_OFF, u"OFF"}, {7278, u"BIG1"}, {7279, u"NEAR2"}, {7280, u"SMH"}}));
  FillList(kLetterhead, Entries({{7281, u"OFF"}, {7282, u"ON"}}));
  FillList(kEnvelope, Entries({{7283, u"ON"}, {7284, u"OFF"}}));
  ::SendDlgItemMessageW(m_hWnd, kOffTime, EM_LIMITTEXT, 4, 0);
  ::SetDlgItemTextW(m_hWnd, kOffTime, u"180");
  SYSTEMTIME range[2] = {};
  range[0].wYear = 2001;
  range[0].wMonth = range[0].wDay = 1;
  range[1].wYear = 2099;
  range[1].wMonth = 12;
  range[1].wDay = 31;
  ::SendDlgItemMessageW(m_hWnd, kDate, DTM_SETRANGE, GDTR_MIN | GDTR_MAX, reinterpret_cast<LPARAM>(range));
  showing_ = false;
  BOOL result = CToolPage::OnInitDialog();
  Show();
  return result;
}

void CSystemSettingsPage::EnableAll(bool enable) {
  for (UINT c = kSleep; c <= kLastSetting; ++c) {
    EnableControl(c, enable);
    EnableControl(c + kLabelOffset, enable);
  }
  for (UINT c : {kGroupPower, kGroupClock, kGroupTone, kUnitSleep, kUnitDeepSleep, kUnitOffTime, kUnitFault, kUnitJob})
    EnableControl(c, enable);
  if (!enable) SetActionButtons(false);
}

LRESULT CSystemSettingsPage::OnPageRefresh(WPARAM, LPARAM) {
  ReadSettings(QueryText());
  return 0;
}

LRESULT CSystemSettingsPage::OnPageReply(WPARAM wp, LPARAM) {
  LRESULT answer = 0;
  const PjlReplies* replies = CompleteReply(wp, Queries(), &answer);
  if (!replies) return answer;
  const std::u16string tag = printer_->serviceTag;
  auto keep = [this](const std::u16string& name, const std::u16string& value) {
    SettingValue& s = values_[name];
    if (!s.pending) s.read = value;
  };
  for (const PjlReplyEntry& e : *replies) {
    const std::u16string command = Upper(WithoutLineEnd(e.key));
    if (command.rfind(u"@PJL DINQUIRE ", 0) == 0) {
      keep(command.substr(14), e.value);
    } else if (command == u"@PJL INFO CLOCKSETTING") {
      for (const char16_t* key : {u"YEAR", u"MON", u"MDAY", u"HOUR", u"MIN"}) {
        std::u16string v;
        FindVariable(e.value, key, &v);
        values_[key].read = v;
      }
      for (const char16_t* key : {u"TZ_HOUR", u"TZ_MIN", u"DATE_FORMAT", u"TIME_FORMAT"}) {
        std::u16string v;
        FindVariable(e.value, key, &v);
        keep(key, v);
      }
    } else if (command == u"@PJL INFO IWADEFAULTCOUNTRY") {
      printer_->defaultCountry = e.value;
    } else if (command == u"@PJL INFO IWADEVICE") {
      FindVariable(e.value, u"SERVICETAG", &printer_->serviceTag);
      std::u16string ram;
      FindVariable(e.value, u"RAMDISKDEF", &ram);
      values_[u"RAMDISKDEF"].read = ram;
    } else if (command == u"@PJL INFO IWAOPTIONS") {
      printer_->options = e.value;
    }
  }
  if (!EqualsNoCase(tag, printer_->serviceTag)) PostToFrame(WM_PRINTER_NAME_CHANGED);
  const bool ipv6 = HasOption(u"IPV6");
  if (ipv6 && !printer_->ipv6) {
    printer_->ipv6 = 1;
    PostToFrame(WM_MENU_REMOVE, IDS_TCPIP_SETTINGS);
  } else if (!ipv6 && printer_->ipv6) {
    printer_->ipv6 = 0;
    PostToFrame(WM_MENU_INSERT, IDS_TCPIP_SETTINGS);
  }
  return ShowRead();
}

void CSystemSettingsPage::Show() {
  showing_ = true;
  const std::u16string& options = printer_ ? printer_->options : std::u16string();
  // Without a duplex unit the two-sided settings are not there.
  const bool duplexShown = options.empty() || HasOption(u"DUPLEX");
  for (UINT c : {kTwoSided, kBanner, kBannerTray, kLetterhead}) {
    EnableControl(c, duplexShown);
    EnableControl(c + kLabelOffset, duplexShown);
    ShowControl(c, duplexShown);
    ShowControl(c + kLabelOffset, duplexShown);
  }
  const std::u16string& ramDef = Value(u"RAMDISKDEF");
  const bool ramDisk = ramDef != u"0" && !HasOption(u"HDD");
  EnableControl(kRamDisk, ramDisk);
  EnableControl(kRamDisk + kLabelOffset, ramDisk);
  if (ramDisk) FillList(kRamDisk, RamDiskSizes());
  const bool ramShown = ramDisk && !EqualsNoCase(Value(u"IWAMEMFSSW"), u"OFF");
  SelectKeyword(kRamDisk, ramShown ? Value(u"IWAMEMFS_SIZE") : u"OFF", ramShown ? u"260" : u"OFF");

  // The power-off timer is a setting of printers sold in the United Kingdom.
  const std::u16string country = printer_ ? WithoutLineEnd(printer_->defaultCountry) : std::u16string();
  const bool offShown = country.empty() || EqualsNoCase(country, u"UNITEDKINGDOM");
  for (UINT c : {UINT{kOffMode}, UINT{kOffMode + kLabelOffset}, UINT{kOffTime}, UINT{kUnitOffTime}}) {
    EnableControl(c, offShown);
    ShowControl(c, offShown);
  }
  const bool newer = printer_ && printer_->newerFirmware;
  if (Country(u"UNITEDKINGDOM")) {
    SelectKeyword(kOffMode, Value(u"IWAOFFMODESW"), newer ? u"AUTO" : u"ON");
    ::SetDlgItemTextW(m_hWnd, kOffTime, Value(u"OFFMODETIME").empty() ? u"180" : Value(u"OFFMODETIME").c_str());
  } else {
    SelectKeyword(kOffMode, {}, newer ? u"AUTO" : u"ON");
  }
  if (!options.empty() && !HasOption(u"TRAY2")) FillList(kBannerTray, BannerTrays(false));

  SelectKeyword(kSleep, Value(u"POWERSAVETIME"), u"10");
  SelectKeyword(kDeepSleep, Value(u"IWADEEPSLEEPTIME"), u"10");
  SelectKeyword(kFaultTimeout, Value(u"IWAERRTIMEOUT"), u"60");
  SelectKeyword(kJobTimeout, Value(u"TIMEOUT"), u"30");
  SelectKeyword(kTimeZone, TimeZoneKeyword(Value(u"TZ_HOUR"), Value(u"TZ_MIN")), u"-5:00");

  long year = 0, month = 0, day = 0, hour = 0, minute = 0;
  SYSTEMTIME date{};
  if (DecimalInRange(Value(u"YEAR"), 100, 9999, &year) && DecimalInRange(Value(u"MON"), 1, 12, &month) &&
      DecimalInRange(Value(u"MDAY"), 1, 31, &day)) {
    date.wYear = static_cast<WORD>(year);
    date.wMonth = static_cast<WORD>(month);
    date.wDay = static_cast<WORD>(day);
  } else {
    date.wYear = 2001;
    date.wMonth = date.wDay = 1;
  }
  ::SendDlgItemMessageW(m_hWnd, kDate, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&date));
  SYSTEMTIME time = date;
  if (DecimalInRange(Value(u"HOUR"), 0, 23, &hour) && DecimalInRange(Value(u"MIN"), 0, 59, &minute)) {
    time.wHour = static_cast<WORD>(hour);
    time.wMinute = static_cast<WORD>(minute);
  }
  ::SendDlgItemMessageW(m_hWnd, kTime, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&time));

  for (const ShownList& l : kShownLists) SelectKeyword(l.control, Value(l.name), l.fallback);
  for (UINT i = 0; i < 9; ++i) SelectKeyword(kToneFirst + i, Value(kTones[i]), kToneOn[i] ? u"NORMAL" : u"OFF");
  for (const ShownCheck& c : kShownChecks) SetCheck(c.control, Value(c.name), c.fallback);
  ApplyClockFormats();
  showing_ = false;
  ClearPending();
}

void CSystemSettingsPage::ApplyClockFormats() {
  const std::u16string date = SelectedKeyword(kDateFormat);
  const char16_t* dateFormat = EqualsNoCase(date, u"MDY") ? u"MM/dd/yy" : EqualsNoCase(date, u"DMY") ? u"dd/MM/yy"
                                                                                                    : u"yy/MM/dd";
  ::SendDlgItemMessageW(m_hWnd, kDate, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(dateFormat));
  const bool twelve = EqualsNoCase(SelectedKeyword(kTimeFormat), u"12H");
  ::SendDlgItemMessageW(m_hWnd, kTime, DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(twelve ? u"hh:mm" : u"HH:mm"));
  const SYSTEMTIME now = PickerTime(::GetDlgItem(m_hWnd, kTime));
  const bool was = showing_;
  showing_ = true;
  SelectKeyword(kAmPm, twelve && now.wHour >= 12 ? u"PM" : u"AM", u"AM");
  showing_ = was;
  EnableControl(kAmPm, twelve);
}

void CSystemSettingsPage::OnChange(UINT control) {
  if (showing_) return;
  if (control == kAmPm) {
    HWND picker = ::GetDlgItem(m_hWnd, kTime);
    SYSTEMTIME t = PickerTime(picker);
    const bool pm = SelectedKeyword(kAmPm) == u"PM";
    if (!pm && t.wHour > 11) t.wHour = static_cast<WORD>(t.wHour - 12);
    if (pm && t.wHour < 12) t.wHour = static_cast<WORD>(t.wHour + 12);
    ::SendMessageW(picker, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&t));
    touched_.insert(kTime);  // the time the picker shows changed with it
  }
  ApplyClockFormats();
  if (Country(u"UNITEDKINGDOM")) {
    const bool minutes = !EqualsNoCase(SelectedKeyword(kOffMode), u"OFF");
    EnableControl(kUnitOffTime, minutes);
    EnableControl(kOffTime, minutes);
  }
  CSettingsPage::OnChange(control);
}

void CSystemSettingsPage::OnApply(bool restart) {
  const bool uk = Country(u"UNITEDKINGDOM");
  if (uk && !EqualsNoCase(SelectedKeyword(kOffMode), u"OFF") && !DecimalInRange(ControlText(kOffTime), 60, 1440)) {
    ToolBoxMessage(m_hWnd, kPowerOffWrong, MB_OK | MB_ICONEXCLAMATION);
    ::SetFocus(::GetDlgItem(m_hWnd, kOffTime));
    return;
  }
  std::u16string b;
  Line(&b, u"@PJL DEFAULT POWERSAVETIME=%s\r\n", u"POWERSAVETIME", SelectedKeyword(kSleep), kSleep, true);
  Line(&b, u"@PJL DEFAULT IWADEEPSLEEPTIME=%s\r\n", u"IWADEEPSLEEPTIME", SelectedKeyword(kDeepSleep), kDeepSleep, true);
  if (uk) {
    if (printer_->newerFirmware) {
      // Newer firmware answers only these three; anything else counts as none.
      SettingValue& off = values_[u"IWAOFFMODESW"];
      const std::u16string v = Upper(off.read);
      if (v != u"AUTO" && v != u"ON" && v != u"OFF") off.read.clear();
    }
    Line(&b, u"@PJL DEFAULT IWAOFFMODESW=%s\r\n", u"IWAOFFMODESW", SelectedKeyword(kOffMode), kOffMode);
    if (!EqualsNoCase(Value(u"IWAOFFMODESW"), u"OFF"))
      Line(&b, u"@PJL DEFAULT OFFMODETIME=%s\r\n", u"OFFMODETIME", ControlText(kOffTime), kOffTime, true);
  }
  Line(&b, u"@PJL DEFAULT SYS_SET_AT_RST=%s\r\n", u"SYS_SET_AT_RST", SelectedKeyword(kAutoReset), kAutoReset);
  Line(&b, u"@PJL DEFAULT IWAERRTIMEOUT=%s\r\n", u"IWAERRTIMEOUT", SelectedKeyword(kFaultTimeout), kFaultTimeout, true);
  Line(&b, u"@PJL DEFAULT TIMEOUT=%s\r\n", u"TIMEOUT", SelectedKeyword(kJobTimeout), kJobTimeout, true);

  // The time zone; a new zone sends the clock again too.
  const std::u16string zone = SelectedKeyword(kTimeZone);
  const std::u16string zoneHour = TimeZonePart(zone, true), zoneMinutes = TimeZonePart(zone, false);
  const bool hourTaken = TakeSetting(values_[u"TZ_HOUR"], zoneHour, Touched(kTimeZone));
  const bool minutesTaken = TakeSetting(values_[u"TZ_MIN"], zoneMinutes, Touched(kTimeZone));
  if (hourTaken || minutesTaken) {
    b += u"@PJL IWACLOCKSETTING TZ_HOUR=" + zoneHour + u" TZ_MIN=" + ZeroPad(zoneMinutes, 2) + u"\r\n";
    for (const char16_t* key : {u"YEAR", u"MON", u"MDAY", u"HOUR", u"MIN"}) values_[key].pending = true;
  }
  const SYSTEMTIME date = PickerTime(::GetDlgItem(m_hWnd, kDate));
  bool dateTaken = false, timeTaken = false;
  dateTaken |= TakeSetting(values_[u"YEAR"], Decimal(date.wYear), Touched(kDate));
  dateTaken |= TakeSetting(values_[u"MON"], Decimal(date.wMonth), Touched(kDate));
  dateTaken |= TakeSetting(values_[u"MDAY"], Decimal(date.wDay), Touched(kDate));
  Line(&b, u"@PJL IWACLOCKSETTING DATE_FORMAT=%s\r\n", u"DATE_FORMAT", SelectedKeyword(kDateFormat), kDateFormat);
  const SYSTEMTIME time = PickerTime(::GetDlgItem(m_hWnd, kTime));
  timeTaken |= TakeSetting(values_[u"HOUR"], Decimal(time.wHour), Touched(kTime));
  timeTaken |= TakeSetting(values_[u"MIN"], Decimal(time.wMinute), Touched(kTime));
  Line(&b, u"@PJL IWACLOCKSETTING TIME_FORMAT=%s\r\n", u"TIME_FORMAT", SelectedKeyword(kTimeFormat), kTimeFormat);
  if (dateTaken || timeTaken) {
    b += u"@PJL IWACLOCKSETTING";
    if (dateTaken) b += u" YEAR=" + Value(u"YEAR") + u" MON=" + Value(u"MON") + u" MDAY=" + Value(u"MDAY");
    if (timeTaken) b += u" HOUR=" + Value(u"HOUR") + u" MIN=" + Value(u"MIN") + u" SEC=00";
    b += u"\r\n";
  }

  for (UINT i = 0; i < 9; ++i)
    Line(&b, (u"@PJL DEFAULT " + std::u16string(kTones[i]) + u"=%s\r\n").c_str(), kTones[i],
         SelectedKeyword(kToneFirst + i), kToneFirst + i);
  Line(&b, u"@PJL DEFAULT IWALENGTHUNIT=%s\r\n", u"IWALENGTHUNIT", SelectedKeyword(kLengthUnit), kLengthUnit);
  Line(&b, u"@PJL DEFAULT IWADEFAULTPAPER=%s\r\n", u"IWADEFAULTPAPER", SelectedKeyword(kPaper), kPaper);
  Line(&b, u"@PJL DEFAULT A4LTOVERWRITE=%s\r\n", u"A4LTOVERWRITE", CheckValue(kA4Letter), kA4Letter);
  Line(&b, u"@PJL DEFAULT A5STOVERWRITE=%s\r\n", u"A5STOVERWRITE", CheckValue(kA5Statement), kA5Statement);
  Line(&b, u"@PJL DEFAULT IWAAUTOLOG=%s\r\n", u"IWAAUTOLOG", CheckValue(kAutoLog), kAutoLog);
  Line(&b, u"@PJL DEFAULT TWOSIDEDREPORT=%s\r\n", u"TWOSIDEDREPORT", SelectedKeyword(kTwoSided), kTwoSided);
  Line(&b, u"@PJL DEFAULT IWAIDPRINT=%s\r\n", u"IWAIDPRINT", SelectedKeyword(kIdPrint), kIdPrint);
  Line(&b, u"@PJL DEFAULT IWATEXTPRINT=%s\r\n", u"IWATEXTPRINT", CheckValue(kTextPrint), kTextPrint);
  const bool duplex = HasOption(u"DUPLEX");
  if (duplex) {
    Line(&b, u"@PJL DEFAULT IWACBANNER=%s\r\n", u"IWACBANNER", SelectedKeyword(kBanner), kBanner);
    Line(&b, u"@PJL DEFAULT IWABANNERTRAY=%s\r\n", u"IWABANNERTRAY", SelectedKeyword(kBannerTray), kBannerTray);
  }
  HWND ram = ::GetDlgItem(m_hWnd, kRamDisk);
  SettingValue& ramOn = values_[u"IWAMEMFSSW"];
  SettingValue& ramSize = values_[u"IWAMEMFS_SIZE"];
  if (ram && ::IsWindowEnabled(ram) && (Touched(kRamDisk) || ramOn.pending || ramSize.pending)) {
    const std::u16string v = SelectedKeyword(kRamDisk);
    if (EqualsNoCase(v, u"OFF")) {
      if (!EqualsNoCase(ramOn.read, u"OFF") || ramOn.pending) {
        ramOn = {u"OFF", true};
        b += u"@PJL DEFAULT IWAMEMFSSW=OFF\r\n";
      }
    } else if (!v.empty() &&
               (EqualsNoCase(ramOn.read, u"OFF") || !EqualsNoCase(ramSize.read, v) || ramOn.pending || ramSize.pending)) {
      if (EqualsNoCase(ramOn.read, u"OFF") || ramOn.pending) {
        ramOn = {u"ON", true};
        b += u"@PJL DEFAULT IWAMEMFSSW=ON\r\n";
      }
      ramSize = {v, true};
      b += u"@PJL DEFAULT IWAMEMFS_SIZE=" + v + u"\r\n";
    }
  }
  Line(&b, u"@PJL DEFAULT IWASPSE=%s\r\n", u"IWASPSE", SelectedKeyword(kSubstitute), kSubstitute);
  if (duplex)
    Line(&b, u"@PJL DEFAULT IWALETTERHEADDM=%s\r\n", u"IWALETTERHEADDM", SelectedKeyword(kLetterhead), kLetterhead);
  Line(&b, u"@PJL DEFAULT IWADISPLAYWARNING=%s\r\n", u"IWADISPLAYWARNING", CheckValue(kLowToner), kLowToner);
  Line(&b, u"@PJL DEFAULT USEANOTHERTRAY=%s\r\n", u"USEANOTHERTRAY", CheckValue(kAnotherTray), kAnotherTray);
  Line(&b, u"@PJL DEFAULT ENVMODEMISMATCH=%s\r\n", u"ENVMODEMISMATCH", SelectedKeyword(kEnvelope), kEnvelope);
  Line(&b, u"@PJL DEFAULT JAMRECOVERY=%s\r\n", u"JAMRECOVERY", CheckValue(kJam), kJam);

  if (b.empty()) return;
  if (!restart) {
    bool needsRestart = false;
    for (const char16_t* name : {u"IWAAUTOLOG", u"IWAMEMFSSW", u"IWAMEMFS_SIZE", u"JAMRECOVERY"})
      needsRestart |= values_[name].pending;
    if (needsRestart && ToolBoxMessage(m_hWnd, kRestartQuestion, MB_YESNO | MB_ICONQUESTION) == IDYES) restart = true;
  }
  if (Request(b, 0, restart ? EXF_PROGRESS | EXF_REBOOT | EXF_SEND : EXF_PROGRESS | EXF_SEND, 0)) Applied();
}

}  // namespace qvtb

// ---- Addresses and the settings web page ------------------------------------------------------------------

namespace qvtb {

namespace {

// The four fields of a dotted address, each of one to three digits.
bool DottedFields(const std::u16string& dotted, unsigned fields[4]) {
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    size_t end = i < 3 ? dotted.find(u'.', at) : dotted.size();
    if (end == std::u16string::npos) return false;
    std::u16string_view field(dotted.data() + at, end - at);
    long v = 0;
    if (field.size() > 3 || !DecimalInRange(field, 0, 999, &v)) return false;
    fields[i] = static_cast<unsigned>(v);
    at = end + 1;
  }
  return at == dotted.size() + 1;
}

// Every byte outside the characters an address's host may carry as they
// are becomes %XX.
std::u16string PercentEncoded(std::u16string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::u16string out;
  for (unsigned char b : qvplat::ToUtf8(text)) {
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
        b == ':' || b == '[' || b == ']') {
      out += static_cast<char16_t>(b);
    } else {
      out += u'%';
      out += static_cast<char16_t>(kHex[b >> 4]);
      out += static_cast<char16_t>(kHex[b & 15]);
    }
  }
  return out;
}

}  // namespace

std::u16string DottedToHex(const std::u16string& dotted) {
  unsigned f[4];
  if (!DottedFields(dotted, f) || f[0] > 255 || f[1] > 255 || f[2] > 255 || f[3] > 255) return {};
  static const char16_t kHex[] = u"0123456789abcdef";
  std::u16string out;
  for (unsigned v : f) {
    out += kHex[v >> 4];
    out += kHex[v & 15];
  }
  return out;
}

bool CheckIpAddress(const std::u16string& dotted) {
  unsigned f[4];
  return DottedFields(dotted, f) && f[0] <= 255 && f[1] <= 255 && f[2] <= 255 && f[3] <= 255 && f[0] != 127;
}

bool CheckSubnetMask(const std::u16string& dotted) {
  unsigned f[4];
  if (dotted == u"255.255.255.255" || !DottedFields(dotted, f)) return false;
  bool below = false;
  for (unsigned v : f) {
    if (v != 0 && v != 128 && v != 192 && v != 224 && v != 240 && v != 248 && v != 252 && v != 254 && v != 255)
      return false;
    if (below && v != 0) return false;
    if (v < 255) below = true;
  }
  return true;
}

std::u16string SettingsPageAddress(std::u16string address) {
  constexpr char16_t kPath[] = u"/setting/rptsvr.htm";
  if (address.find(u':') != std::u16string::npos) {
    address = address.substr(0, address.find(u'/'));
    address = address.substr(0, address.find(u'%'));
    if (!qvplat::IsIpv6Literal(address)) return {};
    return u"http://" + PercentEncoded(u"[" + address + u"]") + kPath;
  }
  if (!qvplat::IsHostAddress(address)) return {};
  return u"http://" + PercentEncoded(address) + kPath;
}

bool OpenSettingsPage(const std::u16string& printerAddress) {
  const std::u16string address = SettingsPageAddress(printerAddress);
  if (address.empty()) return false;
  // One request wakes the printer's web server; its answer changes nothing.
  qvlaunch::ProbeAddress(address, u"qvtoolbox", Paced(3000));
  // The user's choice of browser first; the window looked for 10 ms, the
  // title waited for while it shows the address (the launcher bounds it).
  qvlaunch::LaunchOptions options;
  options.lookup = {true, true};
  return qvlaunch::CUrlLauncher(address, 10, INFINITE, options).Launch() == 1;
}

// ---- Panel Language ---------------------------------------------------------------------------------------

namespace {

enum : UINT { kPanelLanguage = 3201, kTcpMode = 3211, kTcpAddress, kTcpMask, kTcpGateway, kHttp = 3221, kDisplay };
constexpr UINT kPrintServerLabel = 3322;

const std::u16string kLangQuery = u"@PJL DINQUIRE LANG\r\n";
const std::u16string kTcpIpQuery = u"@PJL INFO IWATCPIP\r\n";

void ReadIdentity(TargetPrinter* printer, const PjlReplies& replies, CToolPage& page) {
  const std::u16string tag = printer->serviceTag;
  if (const PjlReplyEntry* e = FindEntry(replies, kDeviceQuery)) FindVariable(e->value, u"SERVICETAG", &printer->serviceTag);
  if (const PjlReplyEntry* e = FindEntry(replies, kOptionsQuery)) printer->options = e->value;
  if (!EqualsNoCase(tag, printer->serviceTag))
    if (HWND frame = ::GetParent(page.m_hWnd)) ::PostMessageW(frame, WM_PRINTER_NAME_CHANGED, 0, 0);
}

void SetButtonTexts(HWND h) {
  for (auto [control, text] : {std::pair<int, UINT>{IDC_APPLY, 7445}, {IDC_RESTART, 7446}})
    ::SetDlgItemTextW(h, control, LoadText(text).c_str());
}

std::vector<QueryRow> PanelLanguageQueries() {
  return {{kLangQuery, {}}, {kDeviceQuery, {u"SERVICETAG="}}, {kOptionsQuery, {}}};
}

}  // namespace

BOOL CPanelLanguagePage::OnInitDialog() {
  readsDevice_ = true;
  SetLabel(kPanelLanguage + kLabelOffset, 7290);
  SetButtonTexts(m_hWnd);
  FillList(kPanelLanguage, Entries({{7543, u"ENGLISH"}, {7544, u"FRENCH"}, {7547, u"ITALIAN"}, {7545, u"GERMAN"},
                                    {7546, u"SPANISH"}, {7549, u"DANISH"}, {7548, u"DUTCH"}, {7550, u"NORWEGIAN"},
                                    {7551, u"SWEDISH"}}));
  BOOL result = CToolPage::OnInitDialog();
  Show();
  return result;
}

void CPanelLanguagePage::Show() {
  SelectKeyword(kPanelLanguage, Value(u"LANG"), u"ENGLISH");
  ClearPending();
}

void CPanelLanguagePage::EnableAll(bool enable) { EnableControl(kPanelLanguage, enable); }

LRESULT CPanelLanguagePage::OnPageRefresh(WPARAM, LPARAM) {
  ReadSettings(BuildQueryText(PanelLanguageQueries()));
  return 0;
}

LRESULT CPanelLanguagePage::OnPageReply(WPARAM wp, LPARAM) {
  LRESULT answer = 0;
  const PjlReplies* replies = CompleteReply(wp, PanelLanguageQueries(), &answer);
  if (!replies) return answer;
  if (const PjlReplyEntry* e = FindEntry(*replies, kLangQuery))
    if (!values_[u"LANG"].pending) values_[u"LANG"].read = e->value;
  ReadIdentity(printer_, *replies, *this);
  return ShowRead();
}

void CPanelLanguagePage::OnApply(bool restart) {
  std::u16string b;
  Line(&b, u"@PJL DEFAULT LANG=%s\r\n", u"LANG", SelectedKeyword(kPanelLanguage), kPanelLanguage);
  if (b.empty()) return;
  if (Request(b, 0, restart ? EXF_PROGRESS | EXF_REBOOT | EXF_SEND : EXF_PROGRESS | EXF_SEND, 0)) Applied();
}

// ---- TCP/IP Settings --------------------------------------------------------------------------------------

namespace {

std::vector<QueryRow> TcpIpQueries() {
  return {{kDeviceQuery, {u"SERVICETAG="}},
          {kOptionsQuery, {}},
          {kTcpIpQuery,
           {u"IPMODE=", u"IPADDRESS=", u"SNMADDRESS=", u"GTWADDRESS=", u"VSMANUAL=", u"VSIPADDRESS=", u"VSAUTOLINKLOCAL="}}};
}

// Whether a text is a dotted IPv4 address (the printer is reached by one).
bool DottedAddress(const std::u16string& text) { return !DottedToHex(text).empty(); }

}  // namespace

bool CTcpIpSettingsPage::Wired() const { return printer_ && Upper(printer_->options).find(u"MPC") != std::u16string::npos; }

BOOL CTcpIpSettingsPage::OnInitDialog() {
  readsDevice_ = true;
  for (auto [control, text] : {std::pair<UINT, UINT>{kTcpMode, 7291}, {kTcpAddress, 7292}, {kTcpMask, 7293},
                               {kTcpGateway, 7294}})
    SetLabel(control + kLabelOffset, text);
  SetButtonTexts(m_hWnd);
  FillList(kTcpMode, Entries({{7552, u"AUTONET"}, {7554, u"BOOTP"}, {7555, u"RARP"}, {7553, u"DHCP"}, {7556, u"MANUAL"}}));
  for (UINT c : {kTcpAddress, kTcpGateway})
    ::SendDlgItemMessageW(m_hWnd, static_cast<int>(c), IPM_SETRANGE, 0, MAKEIPRANGE(0, 223));
  BOOL result = CToolPage::OnInitDialog();
  Show();
  return result;
}

std::u16string CTcpIpSettingsPage::AddressText(UINT control) const {
  DWORD address = 0;
  const LRESULT filled =
      ::SendDlgItemMessageW(m_hWnd, static_cast<int>(control), IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&address));
  if (filled != 4) return {};
  return Decimal(FIRST_IPADDRESS(address)) + u"." + Decimal(SECOND_IPADDRESS(address)) + u"." +
         Decimal(THIRD_IPADDRESS(address)) + u"." + Decimal(FOURTH_IPADDRESS(address));
}

void CTcpIpSettingsPage::EnableAddresses(bool enable) {
  for (UINT c : {kTcpAddress, kTcpMask, kTcpGateway}) {
    EnableControl(c, enable);
    EnableControl(c + kLabelOffset, enable);
  }
}

void CTcpIpSettingsPage::Show() {
  showing_ = true;
  const bool wired = Wired();
  SelectKeyword(kTcpMode, Value(wired ? u"IPMODE" : u"WLIPMODE"), u"AUTONET");
  const std::pair<UINT, const char16_t*> addresses[] = {{kTcpAddress, wired ? u"IPADDRESS" : u"WLIPADDRESS"},
                                                        {kTcpMask, wired ? u"SNMADDRESS" : u"WLSNMADDRESS"},
                                                        {kTcpGateway, wired ? u"GTWADDRESS" : u"WLGTWADDRESS"}};
  for (const auto& [control, name] : addresses) {
    unsigned f[4] = {};
    const std::u16string dotted = Value(name).empty() ? u"0.0.0.0" : HexToDotted(Value(name));
    DottedFields(dotted, f);
    ::SendDlgItemMessageW(m_hWnd, static_cast<int>(control), IPM_SETADDRESS, 0,
                          MAKEIPADDRESS(f[0] & 255, f[1] & 255, f[2] & 255, f[3] & 255));
  }
  // The addresses are the user's to set in the panel mode of the interface
  // the page edits; the other interface's mode has no say in it.
  const std::u16string& mode = Value(wired ? u"IPMODE" : u"WLIPMODE");
  if (!mode.empty()) EnableAddresses(EqualsNoCase(mode, u"MANUAL"));
  showing_ = false;
  ClearPending();
}

void CTcpIpSettingsPage::EnableAll(bool enable) {
  // The addresses follow the mode once a read shows it.
  EnableControl(kTcpMode, enable);
  if (!enable) EnableAddresses(false);
}

LRESULT CTcpIpSettingsPage::OnPageRefresh(WPARAM, LPARAM) {
  ReadSettings(BuildQueryText(TcpIpQueries()));
  return 0;
}

LRESULT CTcpIpSettingsPage::OnPageReply(WPARAM wp, LPARAM) {
  LRESULT answer = 0;
  const PjlReplies* replies = CompleteReply(wp, TcpIpQueries(), &answer);
  if (!replies) return answer;
  if (const PjlReplyEntry* e = FindEntry(*replies, kTcpIpQuery)) {
    for (const char16_t* name : {u"IPMODE", u"IPADDRESS", u"SNMADDRESS", u"GTWADDRESS", u"WLIPMODE", u"WLIPADDRESS",
                                 u"WLSNMADDRESS", u"WLGTWADDRESS"}) {
      std::u16string v;
      FindVariable(e->value, name, &v);
      if (!values_[name].pending) values_[name].read = v;
    }
  }
  ReadIdentity(printer_, *replies, *this);
  return ShowRead();
}

void CTcpIpSettingsPage::OnChange(UINT control) {
  if (showing_) return;
  if (control == kTcpMode) EnableAddresses(EqualsNoCase(SelectedKeyword(kTcpMode), u"MANUAL"));
  CSettingsPage::OnChange(control);
}

bool CTcpIpSettingsPage::AddressLine(std::u16string* batch, UINT control, const char16_t* name, bool force,
                                     bool manual) {
  const std::u16string dotted = AddressText(control);
  const std::u16string hex = DottedToHex(dotted);
  SettingValue& s = values_[name];
  const bool mask = control == kTcpMask;
  const bool changed = force || s.pending || (Touched(control) && !hex.empty() && !EqualsNoCase(hex, s.read));
  const bool valid = !hex.empty() && (mask ? CheckSubnetMask(dotted) : CheckIpAddress(dotted));
  if (hex.empty() || (changed && !valid)) {
    if (!manual) return true;  // left out of the batch: only a manual mode needs it
    if (!hex.empty() || Touched(control) || force) {
      ToolBoxMessage(m_hWnd, control == kTcpAddress ? 7826 : mask ? 7827 : 7828, MB_OK | MB_ICONEXCLAMATION);
      ::SetFocus(::GetDlgItem(m_hWnd, static_cast<int>(control)));
      return false;
    }
    return true;
  }
  if (!changed) return true;
  *batch += u"@PJL IWASETTCPIP " + std::u16string(name) + u"=" + hex + u"\r\n";
  s = {hex, true};
  return true;
}

void CTcpIpSettingsPage::OnApply(bool restart) {
  const bool wired = Wired();
  const std::u16string mode = SelectedKeyword(kTcpMode);
  const bool manual = EqualsNoCase(mode, u"MANUAL");
  const char16_t* names[3] = {wired ? u"IPADDRESS" : u"WLIPADDRESS", wired ? u"SNMADDRESS" : u"WLSNMADDRESS",
                              wired ? u"GTWADDRESS" : u"WLGTWADDRESS"};
  const UINT controls[3] = {kTcpAddress, kTcpMask, kTcpGateway};
  std::u16string modeLine;
  const bool modeWritten = Line(&modeLine, wired ? u"@PJL IWASETTCPIP IPMODE=%s\r\n" : u"@PJL IWASETTCPIP WLIPMODE=%s\r\n",
                                wired ? u"IPMODE" : u"WLIPMODE", mode, kTcpMode);
  // A change to a manual mode sends all three addresses with it.
  const bool force = modeWritten && manual;
  std::u16string addresses;
  for (int i = 0; i < 3; ++i)
    if (!AddressLine(&addresses, controls[i], names[i], force, manual)) return;
  const std::u16string b = modeLine + addresses;
  if (b.empty()) return;
  if (!restart && ToolBoxMessage(m_hWnd, 7288, MB_YESNO | MB_ICONQUESTION) == IDYES) restart = true;
  if (!Request(b, 0, restart ? EXF_PROGRESS | EXF_REBOOT | EXF_SEND : EXF_PROGRESS | EXF_SEND, 0)) return;
  Applied();
  if (restart && printer_->Kind() == kNetwork && DottedAddress(printer_->AddressCopy())) {
    const std::u16string now = AddressText(kTcpAddress);
    if (!now.empty()) {
      printer_->SetAddress(now, kNetwork);
      HWND frame = ::GetParent(m_hWnd);
      if (HWND main = frame ? ::GetParent(frame) : nullptr) ::SetWindowTextW(main, InstanceTitle(now).c_str());
    }
  }
}

LRESULT CTcpIpSettingsPage::OnPageResend(WPARAM wp, LPARAM) {
  auto* exchange = reinterpret_cast<CDeviceExchange*>(wp);
  if (!exchange || printer_->Kind() != kNetwork) return 0;
  const std::u16string current = printer_->AddressCopy();
  const std::u16string now = AddressText(kTcpAddress);
  if (!DottedAddress(current) || now.empty() || EqualsNoCase(now, current)) return 0;
  // The printer comes back at the address it was just given: the exchange
  // reconnects there.
  printer_->SetAddress(now, kNetwork);
  exchange->Connection().SetTarget(now, kNetwork);
  return 0;
}

// ---- Network Settings -------------------------------------------------------------------------------------

namespace {

std::vector<QueryRow> HttpQueries(bool both) {
  std::vector<QueryRow> rows;
  if (both) rows.push_back({u"@PJL DINQUIRE IWAHTTP\r\n", {}});
  rows.push_back({u"@PJL DINQUIRE IWAWIRELESSHTTP\r\n", {}});
  rows.push_back({kDeviceQuery, {u"SERVICETAG="}});
  rows.push_back({kOptionsQuery, {}});
  return rows;
}

}  // namespace

const char16_t* CNetworkSettingsPage::Variable() const {
  return printer_ && Upper(printer_->options).find(u"MPC") != std::u16string::npos ? u"IWAHTTP" : u"IWAWIRELESSHTTP";
}

BOOL CNetworkSettingsPage::OnInitDialog() {
  readsDevice_ = true;
  SetLabel(kHttp + kLabelOffset, 7295);
  SetLabel(kHttp, 7247);
  SetLabel(kPrintServerLabel, 7296);
  SetLabel(kDisplay, 7297);
  SetButtonTexts(m_hWnd);
  BOOL result = CToolPage::OnInitDialog();
  Show();
  return result;
}

void CNetworkSettingsPage::Show() {
  SetCheck(kHttp, Value(Variable()), true);
  ClearPending();
  UpdateDisplayButton();
}

void CNetworkSettingsPage::UpdateDisplayButton() {
  const std::u16string& v = Value(Variable());
  EnableControl(kDisplay, !v.empty() && !EqualsNoCase(v, u"OFF"));
}

void CNetworkSettingsPage::EnableAll(bool enable) { EnableControl(kHttp, enable); }

LRESULT CNetworkSettingsPage::OnPageRefresh(WPARAM, LPARAM) {
  ReadSettings(BuildQueryText(HttpQueries(true)));
  UpdateDisplayButton();
  return 0;
}

LRESULT CNetworkSettingsPage::OnPageReply(WPARAM wp, LPARAM) {
  const auto* replies = reinterpret_cast<const PjlReplies*>(wp);
  if (!replies) return 1;
  if (!ReplyComplete(*replies, HttpQueries(true)) && !ReplyComplete(*replies, HttpQueries(false))) return 2;
  // Each interface's switch is kept as its own value, so that the page
  // shows (and writes) the one of the interface it works on.
  for (const char16_t* name : {u"IWAHTTP", u"IWAWIRELESSHTTP"})
    if (const PjlReplyEntry* e = FindEntry(*replies, u"@PJL DINQUIRE " + std::u16string(name) + u"\r\n"))
      if (!values_[name].pending) values_[name].read = e->value;
  ReadIdentity(printer_, *replies, *this);
  return ShowRead();
}

void CNetworkSettingsPage::OnApply(bool restart) {
  std::u16string b;
  const std::u16string name = Variable();
  Line(&b, (u"@PJL DEFAULT " + name + u"=%s\r\n").c_str(), name, CheckValue(kHttp), kHttp);
  if (b.empty()) return;
  if (!restart && values_[name].pending && ToolBoxMessage(m_hWnd, 7288, MB_YESNO | MB_ICONQUESTION) == IDYES)
    restart = true;
  if (Request(b, 0, restart ? EXF_PROGRESS | EXF_REBOOT | EXF_SEND : EXF_PROGRESS | EXF_SEND, 0)) Applied();
  UpdateDisplayButton();
}

BOOL CNetworkSettingsPage::OnCommand(WPARAM wp, LPARAM lp) {
  if (LOWORD(wp) == kDisplay && HIWORD(wp) == BN_CLICKED) {
    OpenSettingsPage(printer_->AddressCopy());
    return TRUE;
  }
  return CSettingsPage::OnCommand(wp, lp);
}

}  // namespace qvtb

// ---- Service Tools ----------------------------------------------------------------------------------------

namespace qvtb {

namespace {

enum : UINT { kPaperDensity = 3231, kDensity, kAltitude, kToner, kCaution, kResetDefaults, kResetMeter };
constexpr UINT kServiceTexts[][2] = {{kPaperDensity + 100, 7300}, {3341, 7301}, {kDensity + 100, 7304}, {3342, 7305},
                                     {kAltitude + 100, 7312},     {3343, 7313}, {3344, 7318},          {kToner, 7247},
                                     {kCaution, 7319},            {3345, 7320}, {kResetDefaults, 7321}, {3346, 7322},
                                     {kResetMeter, 7323},         {IDC_APPLY, 7445}, {IDC_APPLY_BOTTOM, 7445},
                                     {IDC_RESTART, 7446},         {IDC_RESTART_BOTTOM, 7446}};

std::vector<QueryRow> ServiceQueries() {
  std::vector<QueryRow> rows;
  for (const char16_t* name : {u"IWANMPAPER_DSTY", u"IWALBPAPER_DSTY", u"IWAALTITUDE", u"IWACUSTOMTONER", u"DENSITY"})
    rows.push_back({kDinquire + std::u16string(name) + u"\r\n", {}});
  rows.push_back({kDeviceQuery, {u"SERVICETAG="}});
  rows.push_back({kOptionsQuery, {}});
  return rows;
}

}  // namespace

BOOL CServiceToolsPage::OnInitDialog() {
  readsDevice_ = true;
  for (const auto& [control, text] : kServiceTexts) SetLabel(control, text);
  FillList(kPaperDensity, Entries({{7302, u"LIGHT"}, {7303, u"HEAVY"}}));
  FillList(kDensity, Entries({{7306, u"3"}, {7307, u"2"}, {7308, u"1"}, {7303, u"0"}, {7309, u"-1"}, {7310, u"-2"},
                              {7311, u"-3"}}));
  FillList(kAltitude, Entries({{7314, u"0"}, {7315, u"1"}, {7316, u"2"}, {7317, u"3"}}));
  BOOL result = CToolPage::OnInitDialog();
  Show();
  return result;
}

void CServiceToolsPage::Show() {
  SelectKeyword(kPaperDensity, Value(u"IWANMPAPER_DSTY"), u"HEAVY");
  SelectKeyword(kDensity, Value(u"DENSITY"), u"0");
  SelectKeyword(kAltitude, Value(u"IWAALTITUDE"), u"0");
  SetCheck(kToner, Value(u"IWACUSTOMTONER"), false);
  ClearPending();
}

void CServiceToolsPage::EnableAll(bool enable) {
  for (UINT c : {kPaperDensity, kDensity, kAltitude, kToner, kResetDefaults, kResetMeter}) EnableControl(c, enable);
}

LRESULT CServiceToolsPage::OnPageRefresh(WPARAM, LPARAM) {
  ReadSettings(BuildQueryText(ServiceQueries()));
  return 0;
}

LRESULT CServiceToolsPage::OnPageReply(WPARAM wp, LPARAM) {
  LRESULT answer = 0;
  const PjlReplies* replies = CompleteReply(wp, ServiceQueries(), &answer);
  if (!replies) return answer;
  for (const char16_t* name : {u"IWANMPAPER_DSTY", u"IWAALTITUDE", u"IWACUSTOMTONER", u"DENSITY"})
    if (const PjlReplyEntry* e = FindEntry(*replies, kDinquire + std::u16string(name) + u"\r\n"))
      if (!values_[name].pending) values_[name].read = e->value;
  ReadIdentity(printer_, *replies, *this);
  return ShowRead();
}

void CServiceToolsPage::OnApply(bool restart) {
  std::u16string b;
  Line(&b, u"@PJL DEFAULT IWANMPAPER_DSTY=%s\r\n", u"IWANMPAPER_DSTY", SelectedKeyword(kPaperDensity), kPaperDensity);
  const bool toner = Line(&b, u"@PJL DEFAULT IWACUSTOMTONER=%s\r\n", u"IWACUSTOMTONER", CheckValue(kToner), kToner);
  const bool density = Line(&b, u"@PJL DEFAULT DENSITY=%s\r\n", u"DENSITY", SelectedKeyword(kDensity), kDensity);
  const bool altitude = Line(&b, u"@PJL DEFAULT IWAALTITUDE=%s\r\n", u"IWAALTITUDE", SelectedKeyword(kAltitude), kAltitude);
  if (b.empty()) return;
  // The engine's adjustments want a ready printer, and a moment to take
  // the density and altitude in.
  const uint32_t mask = toner || density || altitude ? static_cast<uint32_t>(STW_READY) : 0u;
  const DWORD delay = density || altitude ? 3000 : 0;
  if (Request(b, mask, restart ? EXF_PROGRESS | EXF_REBOOT | EXF_SEND : EXF_PROGRESS | EXF_SEND, delay)) Applied();
}

BOOL CServiceToolsPage::OnCommand(WPARAM wp, LPARAM lp) {
  if (HIWORD(wp) == BN_CLICKED && LOWORD(wp) == kResetDefaults) {
    // Every setting of the printer goes back to its factory value, and
    // the printer restarts: the user is asked first.
    if (ToolBoxMessage(m_hWnd, 7324, MB_YESNO | MB_ICONQUESTION) == IDYES)
      Request(u"@PJL NVMINIT EEPROM\r\n", 0, EXF_PROGRESS | EXF_REBOOT | EXF_SEND, 5000);
    return TRUE;
  }
  if (HIWORD(wp) == BN_CLICKED && LOWORD(wp) == kResetMeter) {
    // The printer's page counts are lost for good: the user is asked first.
    if (ToolBoxMessage(m_hWnd, 7325, MB_YESNO | MB_ICONQUESTION) == IDYES)
      Request(u"@PJL NVMINIT METERPV\r\n", 0, EXF_PROGRESS | EXF_SEND, 0);
    return TRUE;
  }
  return CSettingsPage::OnCommand(wp, lp);
}

}  // namespace qvtb

// ---- Chart Print and Environment Sensor Info --------------------------------------------------------------

namespace qvtb {

namespace {

enum : UINT { kChartFirst = 3241, kEnvironmentButton = 3251, kEnvironmentLabel, kEnvironmentText };
constexpr UINT kChartTexts[5] = {7330, 7331, 7332, 7333, 7334};
const char16_t* const kCharts[5] = {u"pitch", u"grad", u"solid_simp", u"solid_dup", u"alignment"};

bool FileThere(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The identity query the diagnosis pages make when shown.
LRESULT IdentityReply(TargetPrinter* printer, WPARAM wp, CToolPage& page) {
  const auto* replies = reinterpret_cast<const PjlReplies*>(wp);
  if (!replies) return 1;
  if (!ReplyComplete(*replies, {{kDeviceQuery, {u"SERVICETAG="}}})) return 2;
  ReadIdentity(printer, *replies, page);
  return 0;
}

}  // namespace

BEGIN_MESSAGE_MAP(CChartPrintPage, CToolPage)
  ON_MESSAGE(WM_EXCHANGE_RESULT, OnExchangeResult)
END_MESSAGE_MAP()

BOOL CChartPrintPage::OnInitDialog() {
  readsDevice_ = true;
  for (UINT i = 0; i < 5; ++i) ::SetDlgItemTextW(m_hWnd, static_cast<int>(kChartFirst + i), LoadText(kChartTexts[i]).c_str());
  return CToolPage::OnInitDialog();
}

LRESULT CChartPrintPage::OnPageRefresh(WPARAM, LPARAM) {
  const bool read = Request(kDeviceQuery, 0, EXF_PROGRESS | EXF_NO_LOCK_CHECK | EXF_READ_REPLY | EXF_SEND, 0) != 0;
  for (UINT i = 0; i < 5; ++i) ::EnableWindow(::GetDlgItem(m_hWnd, static_cast<int>(kChartFirst + i)), read);
  return 0;
}

LRESULT CChartPrintPage::OnPageReply(WPARAM wp, LPARAM) { return IdentityReply(printer_, wp, *this); }

BOOL CChartPrintPage::OnCommand(WPARAM wp, LPARAM lp) {
  const UINT id = LOWORD(wp);
  if (HIWORD(wp) != BN_CLICKED || id < kChartFirst || id >= kChartFirst + 5) return CToolPage::OnCommand(wp, lp);
  const std::u16string folder = ProgramFolder() + u"CHARTFILE\\";
  const std::u16string base = kCharts[id - kChartFirst];
  if (!FileThere(folder + base + u"_LT.prn") || !FileThere(folder + base + u"_A4.prn")) {
    ToolBoxMessage(m_hWnd, IDS_NO_FILE, MB_OK | MB_ICONEXCLAMATION);
    return TRUE;
  }
  // The exchange puts the tray's paper in place of the "%s".
  Request(folder + base + u"_%s.PRN", STW_PAPER_SIZE, EXF_PROGRESS | EXF_SEND_FILE, 5000);
  return TRUE;
}

LRESULT CChartPrintPage::OnExchangeResult(WPARAM, LPARAM) {
  ToolBoxMessage(m_hWnd, 7335, MB_OK | MB_ICONEXCLAMATION);
  return 0;
}

std::u16string EnvironmentText(const std::u16string& temperature, const std::u16string& humidity) {
  long celsius = 0;
  const bool negative = !temperature.empty() && temperature[0] == u'-';
  DecimalInRange(std::u16string_view(temperature).substr(negative ? 1 : 0), 0, 999, &celsius);
  if (negative) celsius = -celsius;
  const long fahrenheit = std::lround(celsius * 1.8 + 32);
  const std::u16string degree = u"\u00B0";
  return LoadText(7336) + u" " + temperature + u" " + degree + u"C/ " + u" " + Decimal(fahrenheit) + u" " + degree +
         u"F\r\n" + LoadText(7337) + u" " + humidity + u" %";
}

BOOL CEnvironmentInfoPage::OnInitDialog() {
  readsDevice_ = true;
  ::SetDlgItemTextW(m_hWnd, kEnvironmentButton, LoadText(7338).c_str());
  ::SetDlgItemTextW(m_hWnd, kEnvironmentLabel, LoadText(7339).c_str());
  return CToolPage::OnInitDialog();
}

LRESULT CEnvironmentInfoPage::OnPageRefresh(WPARAM, LPARAM) {
  const bool read = Request(kDeviceQuery, 0, EXF_PROGRESS | EXF_NO_LOCK_CHECK | EXF_READ_REPLY | EXF_SEND, 0) != 0;
  for (UINT c : {kEnvironmentButton, kEnvironmentLabel, kEnvironmentText})
    ::EnableWindow(::GetDlgItem(m_hWnd, static_cast<int>(c)), read);
  return 0;
}

LRESULT CEnvironmentInfoPage::OnPageReply(WPARAM wp, LPARAM) {
  const auto* replies = reinterpret_cast<const PjlReplies*>(wp);
  if (!replies) return 1;
  if (const PjlReplyEntry* e = FindEntry(*replies, u"@PJL INFO IWAENVIRONMENT\r\n")) {
    std::u16string temperature, humidity;
    FindVariable(e->value, u"TEMP", &temperature);
    FindVariable(e->value, u"HUMIDITY", &humidity);
    ::SetDlgItemTextW(m_hWnd, kEnvironmentText, EnvironmentText(temperature, humidity).c_str());
    return 0;
  }
  return IdentityReply(printer_, wp, *this);
}

BOOL CEnvironmentInfoPage::OnCommand(WPARAM wp, LPARAM lp) {
  if (LOWORD(wp) != kEnvironmentButton || HIWORD(wp) != BN_CLICKED) return CToolPage::OnCommand(wp, lp);
  ::SetDlgItemTextW(m_hWnd, kEnvironmentText, u"");
  Request(u"@PJL INFO IWAENVIRONMENT\r\n", STW_NOT_OFFLINE, EXF_PROGRESS | EXF_READ_REPLY | EXF_SEND, 0);
  return TRUE;
}

}  // namespace qvtb

// ---- Tray Settings ----------------------------------------------------------------------------------------

namespace qvtb {

namespace {

// The page's controls by row: MPF mode, popup, size, Y, X, type; tray 1
// popup, size, Y, X, type; tray 2 the same; the priority. Labels are 50
// above their control, unit labels 70 above their custom-size list.
enum : UINT {
  kTmMode = 3401, kTmMpfPop, kTmMpfSize, kTmMpfY, kTmMpfX, kTmMpfType,
  kTmTray1Pop, kTmTray1Size, kTmTray1Y, kTmTray1X, kTmTray1Type,
  kTmTray2Pop, kTmTray2Size, kTmTray2Y, kTmTray2X, kTmTray2Type, kTmPriority,
  kTmLabelOffset = 50, kTmUnitOffset = 70, kTmGroup = 3490
};
constexpr UINT kTmFirstLabelText = 8400, kTmGroupText = 8417, kTmForbidden = 8418;

// The variables' positions in kTrayVariableNames.
enum : size_t { kVMpfPop, kVMpfFeed, kVMpfSize, kVMpfDirection, kVMpfHeight, kVMpfWidth, kVMpfMedia,
                kVTray1Pop, kVTray1Size, kVTray1Direction, kVTray1Height, kVTray1Width, kVTray1Media,
                kVTray2Pop, kVTray2Size, kVTray2Direction, kVTray2Height, kVTray2Width, kVTray2Media };

std::u16string TmName(size_t i) { return kTrayVariableNames[i]; }

std::vector<ListEntry> TmEntries(const std::vector<KeywordText>& table,
                                 std::initializer_list<std::u16string_view> without) {
  std::vector<ListEntry> out;
  for (const KeywordText& k : table)
    if (std::none_of(without.begin(), without.end(), [&](std::u16string_view w) { return w == k.keyword; }))
      out.push_back({LoadText(k.text), k.keyword});
  return out;
}

// Every custom size of a range: whole millimetres, or inches in tenths.
std::vector<ListEntry> TmSizes(const CustomSizeBounds& bounds, bool inch) {
  std::vector<ListEntry> out;
  const unsigned low = inch ? bounds.lowTenths : bounds.lowMm, high = inch ? bounds.highTenths : bounds.highMm;
  for (unsigned v = low; v <= high; ++v) {
    std::u16string text = Decimal(inch ? v / 10 : v);
    if (inch) text += u"." + Decimal(v % 10);
    out.push_back({text, text});
  }
  return out;
}

const std::u16string kTmPriorityQuery = u"@PJL INFO IWATRAYPRIORITY\r\n";
const std::u16string kTmLengthUnitQuery = u"@PJL DINQUIRE IWALENGTHUNIT\r\n";

}  // namespace

bool MpfSizeTakesType(const std::u16string& size, const std::u16string& type) {
  auto in = [](const std::u16string& v, std::initializer_list<std::u16string_view> set) {
    return std::any_of(set.begin(), set.end(), [&](std::u16string_view k) { return EqualsNoCase(v, k); });
  };
  if (in(size, {u"A4", u"A5", u"JISB5", u"LETTER", u"FOLIO", u"LEGAL", u"STATEMENT", u"EXECUTIVE"}))
    return !EqualsNoCase(type, u"PCMEDIA");
  if (EqualsNoCase(size, u"JPOST")) return in(type, {u"ENVELOPE", u"PCMEDIA"});
  if (in(size, {u"MONARCH", u"DL", u"C5", u"COM10"})) return in(type, {u"THICK", u"THICK2", u"THICK3", u"ENVELOPE"});
  return true;
}

std::u16string CustomSizeToDevice(const std::u16string& shown, bool inch) {
  if (shown.empty()) return {};
  if (inch) {
    // Inches times 600 in double precision, cut toward zero.
    const double inches = std::strtod(qvplat::ToUtf8(shown).c_str(), nullptr);
    return Decimal(static_cast<long>(inches * 600.0));
  }
  long mm = 0;
  if (!DecimalInRange(shown, 0, 100000, &mm)) return {};
  return Decimal((mm * 60000 / 254 + 5) / 10);
}

bool CTrayManagementPage::Inches() const {
  auto it = values_.find(u"IWALENGTHUNIT");
  return it != values_.end() && EqualsNoCase(it->second.read, u"INCH");
}

bool CTrayManagementPage::HasTray2() const {
  return printer_ && printer_->options.find(u"TRAY2") != std::u16string::npos;
}

std::u16string CTrayManagementPage::PriorityValue() const {
  auto read = [this](const char16_t* name) {
    auto it = values_.find(name);
    return it == values_.end() ? std::u16string() : it->second.read;
  };
  if (HasTray2())
    return u"PRIORITY1=" + read(u"PRIORITY1") + u" PRIORITY2=" + read(u"PRIORITY2") + u" PRIORITY3=" +
           read(u"PRIORITY3") + u" PRIORITY4=TRAYNOASSIGN";
  return u"PRIORITY1=" + read(u"PRIORITY1") + u" PRIORITY2=" + read(u"PRIORITY2") + u" PRIORITY3=TRAYNOASSIGN";
}

BOOL CTrayManagementPage::OnInitDialog() {
  readsDevice_ = true;
  showing_ = true;
  for (UINT c = kTmMode; c <= kTmPriority; ++c) SetLabel(c + kTmLabelOffset, kTmFirstLabelText + (c - kTmMode));
  for (UINT c : {kTmMpfPop, kTmTray1Pop, kTmTray2Pop}) SetLabel(c, 7247);
  SetLabel(kTmGroup, kTmGroupText);
  for (const auto& [control, text] :
       {std::pair<UINT, UINT>{IDC_APPLY, 7445}, {IDC_APPLY_BOTTOM, 7445}, {IDC_RESTART, 7446}, {IDC_RESTART_BOTTOM, 7446}})
    SetLabel(control, text);
  FillList(kTmMode, TmEntries(MpfModeTable(), {}));
  FillList(kTmMpfSize, TmEntries(PaperSizeTable(), {u"AUTO"}));
  FillList(kTmTray1Size, TmEntries(PaperSizeTable(), {u"AUTO", u"COM10", u"MONARCH", u"DL", u"C5"}));
  FillList(kTmTray2Size, TmEntries(PaperSizeTable(), {u"AUTO", u"A6", u"JISB6", u"COM10", u"MONARCH", u"DL", u"C5",
                                                      u"JPOST"}));
  FillList(kTmMpfType, TmEntries(PaperTypeTable(), {}));
  FillList(kTmTray1Type, TmEntries(PaperTypeTable(), {u"ENVELOPE"}));
  FillList(kTmTray2Type, TmEntries(PaperTypeTable(), {u"ENVELOPE", u"PCMEDIA"}));
  Show();
  showing_ = false;
  return CToolPage::OnInitDialog();
}

void CTrayManagementPage::Show() {
  showing_ = true;
  const bool inch = Inches();
  // The custom sizes in the unit in force.
  const std::pair<UINT, const CustomSizeBounds*> sizes[] = {
      {kTmMpfY, &kCustomY},   {kTmMpfX, &kCustomX},   {kTmTray1Y, &kCustomY},
      {kTmTray1X, &kCustomX}, {kTmTray2Y, &kTray2CustomY}, {kTmTray2X, &kTray2CustomX}};
  const size_t dimension[] = {kVMpfHeight, kVMpfWidth, kVTray1Height, kVTray1Width, kVTray2Height, kVTray2Width};
  for (size_t i = 0; i < 6; ++i) {
    const auto [control, bounds] = sizes[i];
    FillList(control, TmSizes(*bounds, inch));
    SetLabel(control + kTmUnitOffset, inch ? 7487 : 7486);
    const std::u16string& read = Value(TmName(dimension[i]));
    const bool wide = i % 2 == 1;
    SelectKeyword(control, read.empty() ? std::u16string() : CustomSizeNumber(read, inch, *bounds),
                  inch ? (wide ? u"8.3" : u"11.7") : (wide ? u"210" : u"297"));
  }
  // Tray 2 and the priorities with it only on a printer that has one.
  const bool tray2 = HasTray2();
  for (UINT c : {kTmTray2Pop, kTmTray2Size, kTmTray2Type}) {
    EnableControl(c, tray2);
    EnableControl(c + kTmLabelOffset, tray2);
  }
  std::vector<ListEntry> orders;
  for (const KeywordText& k : TrayPriorityTable(tray2)) orders.push_back({LoadText(k.text), k.keyword});
  FillList(kTmPriority, orders);
  SelectKeyword(kTmPriority, PriorityValue(),
                tray2 ? u"PRIORITY1=TRAY1 PRIORITY2=TRAY2 PRIORITY3=SMH PRIORITY4=TRAYNOASSIGN"
                      : u"PRIORITY1=TRAY1 PRIORITY2=SMH PRIORITY3=TRAYNOASSIGN");
  SelectKeyword(kTmMode, Value(u"IWAMODE_MPFFEED"), u"OFF");
  SetCheck(kTmMpfPop, Value(u"IWAMODE_MPFPOP"), true);
  SetCheck(kTmTray1Pop, Value(u"IWATRAY1POP"), true);
  SetCheck(kTmTray2Pop, Value(u"IWATRAY2POP"), true);
  SelectKeyword(kTmMpfSize, Value(u"INSMHSIZE"), u"A4");
  SelectKeyword(kTmTray1Size, Value(u"INTRAY1SIZE"), u"A4");
  SelectKeyword(kTmTray2Size, Value(u"INTRAY2SIZE"), u"A4");
  SelectKeyword(kTmMpfType, Value(u"IWAINMPTRAYMEDIA"), u"NORMAL");
  SelectKeyword(kTmTray1Type, Value(u"IWAINTRAY1MEDIA"), u"NORMAL");
  SelectKeyword(kTmTray2Type, Value(u"IWAINTRAY2MEDIA"), u"NORMAL");
  Enable();
  ClearPending();
  showing_ = false;
}

void CTrayManagementPage::Enable() {
  auto group = [this](std::initializer_list<UINT> controls, bool on) {
    for (UINT c : controls) {
      EnableControl(c, on);
      EnableControl(c + kTmLabelOffset, on);
    }
  };
  auto customs = [this](std::initializer_list<UINT> controls, bool on) {
    for (UINT c : controls) {
      EnableControl(c, on);
      EnableControl(c + kTmLabelOffset, on);
      EnableControl(c + kTmUnitOffset, on);
    }
  };
  // A list without a selection leaves its controls as they are.
  const std::u16string mode = SelectedKeyword(kTmMode), mpfSize = SelectedKeyword(kTmMpfSize);
  if (!mode.empty()) {
    const bool panel = EqualsNoCase(mode, u"OFF");
    group({kTmMpfPop, kTmMpfSize, kTmMpfType}, panel);
    if (!panel || !mpfSize.empty()) customs({kTmMpfY, kTmMpfX}, panel && EqualsNoCase(mpfSize, u"UNIVERSAL"));
  }
  const std::u16string tray1 = SelectedKeyword(kTmTray1Size), tray2 = SelectedKeyword(kTmTray2Size);
  if (!tray1.empty()) customs({kTmTray1Y, kTmTray1X}, EqualsNoCase(tray1, u"UNIVERSAL"));
  if (!tray2.empty()) customs({kTmTray2Y, kTmTray2X}, HasTray2() && EqualsNoCase(tray2, u"UNIVERSAL"));
}

void CTrayManagementPage::EnableAll(bool enable) {
  for (UINT c = kTmMode; c <= kTmPriority; ++c) {
    EnableControl(c, enable);
    EnableControl(c + kTmLabelOffset, enable);
    EnableControl(c + kTmUnitOffset, enable);
  }
  EnableControl(kTmGroup, enable);
}

void CTrayManagementPage::OnChange(UINT control) {
  if (showing_) return;
  Enable();
  CSettingsPage::OnChange(control);
}

LRESULT CTrayManagementPage::OnPageRefresh(WPARAM, LPARAM) {
  ReadSettings(BuildQueryText(TrayQueries()));
  return 0;
}

LRESULT CTrayManagementPage::OnPageReply(WPARAM wp, LPARAM) {
  LRESULT answer = 0;
  const PjlReplies* replies = CompleteReply(wp, TrayQueries(), &answer);
  if (!replies) return answer;
  auto keep = [this](const std::u16string& name, const std::u16string& value) {
    SettingValue& s = values_[name];
    if (!s.pending) s.read = value;
  };
  for (const PjlReplyEntry& e : *replies) {
    for (const char16_t* name : kTrayVariableNames)
      if (EqualsNoCase(e.key, kDinquire + std::u16string(name) + u"\r\n")) keep(name, e.value);
    if (EqualsNoCase(e.key, kTmLengthUnitQuery)) values_[u"IWALENGTHUNIT"].read = e.value;
    if (EqualsNoCase(e.key, kTmPriorityQuery))
      for (const char16_t* key : {u"PRIORITY1", u"PRIORITY2", u"PRIORITY3"}) {
        std::u16string v;
        FindVariable(e.value, key, &v);
        keep(key, v);
      }
  }
  ReadIdentity(printer_, *replies, *this);
  return ShowRead();
}

void CTrayManagementPage::SizeLines(std::u16string* batch, size_t first, UINT sizeList) {
  // first: the source's size variable; its direction, height and width follow it.
  const std::u16string size = SelectedKeyword(sizeList);
  if (Line(batch, (u"@PJL DEFAULT " + TmName(first) + u"=%s\r\n").c_str(), TmName(first), size, sizeList)) {
    // A new size goes out with the direction the printer gave.
    const std::u16string& direction = Value(TmName(first + 1));
    if (!direction.empty() && SafePjlValue(direction))
      *batch += FillFormat(u"@PJL DEFAULT " + TmName(first + 1) + u"=%s\r\n", direction);
  }
  if (!EqualsNoCase(size, u"UNIVERSAL")) return;
  const bool inch = Inches();
  for (size_t d = first + 2; d <= first + 3; ++d) {
    const UINT list = sizeList + static_cast<UINT>(d - first - 1);
    Line(batch, (u"@PJL DEFAULT " + TmName(d) + u"=%s\r\n").c_str(), TmName(d),
         CustomSizeToDevice(SelectedKeyword(list), inch), list);
  }
}

void CTrayManagementPage::OnApply(bool restart) {
  const std::u16string mpfSize = SelectedKeyword(kTmMpfSize), mpfType = SelectedKeyword(kTmMpfType);
  if (!MpfSizeTakesType(mpfSize, mpfType)) {
    std::u16string text = FillFormat(LoadText(kTmForbidden), ControlText(kTmMpfSize));
    text = FillFormat(text, ControlText(kTmMpfType));
    ToolBoxMessage(m_hWnd, text, MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  std::u16string b;
  Line(&b, u"@PJL DEFAULT IWAMODE_MPFFEED=%s\r\n", u"IWAMODE_MPFFEED", SelectedKeyword(kTmMode), kTmMode);
  Line(&b, u"@PJL DEFAULT IWAMODE_MPFPOP=%s\r\n", u"IWAMODE_MPFPOP", CheckValue(kTmMpfPop), kTmMpfPop);
  SizeLines(&b, kVMpfSize, kTmMpfSize);
  Line(&b, u"@PJL DEFAULT IWAINMPTRAYMEDIA=%s\r\n", u"IWAINMPTRAYMEDIA", mpfType, kTmMpfType);
  Line(&b, u"@PJL DEFAULT IWATRAY1POP=%s\r\n", u"IWATRAY1POP", CheckValue(kTmTray1Pop), kTmTray1Pop);
  SizeLines(&b, kVTray1Size, kTmTray1Size);
  Line(&b, u"@PJL DEFAULT IWAINTRAY1MEDIA=%s\r\n", u"IWAINTRAY1MEDIA", SelectedKeyword(kTmTray1Type), kTmTray1Type);
  if (HasTray2()) {
    Line(&b, u"@PJL DEFAULT IWATRAY2POP=%s\r\n", u"IWATRAY2POP", CheckValue(kTmTray2Pop), kTmTray2Pop);
    SizeLines(&b, kVTray2Size, kTmTray2Size);
    Line(&b, u"@PJL DEFAULT IWAINTRAY2MEDIA=%s\r\n", u"IWAINTRAY2MEDIA", SelectedKeyword(kTmTray2Type), kTmTray2Type);
  }
  // The order goes as one command; its three places are what was sent.
  const std::u16string order = SelectedKeyword(kTmPriority);
  if (!order.empty() && Touched(kTmPriority) && !EqualsNoCase(order, PriorityValue())) {
    b += u"@PJL IWASETTRAYPRIORITY " + order + u"\r\n";
    for (const char16_t* key : {u"PRIORITY1", u"PRIORITY2", u"PRIORITY3"}) {
      const std::u16string k = std::u16string(key) + u"=";
      const size_t at = order.find(k);
      std::u16string v;
      if (at != std::u16string::npos) v = order.substr(at + k.size(), order.find(u' ', at) - at - k.size());
      values_[key].read = v;
      values_[key].pending = true;
    }
  }
  if (b.empty()) return;
  if (Request(b, 0, restart ? EXF_PROGRESS | EXF_REBOOT | EXF_SEND : EXF_PROGRESS | EXF_SEND, 0)) Applied();
}

}  // namespace qvtb
