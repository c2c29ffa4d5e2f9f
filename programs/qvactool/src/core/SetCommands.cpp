/*
 * Builds the PJL lines that give a printer its wireless, TCP/IP and fax settings, tests keys and
 * addresses, and turns replies back into numbers. MakeIpCommand, MakeWirelessCommand and
 * MakeFaxCommand append to the job they get, so they can be chained, while MakePreWirelessCommand
 * replaces it; after a false return there is no job to send. IpLines serves both the TCP/IP and
 * the wireless command, and one set of fax words serves sending and reading. MakeFaxQuery and
 * ReadFaxReplies belong together, because the query texts are the keys of the reply map.
 */
#include "SetCommands.h"

#include "ConnectNames.h"
#include "Queues.h"
#include "ToolTables.h"

#include <algorithm>

namespace qvactool {

namespace {

// Both tables are indexed by the setting's number, and IpLines compares with the same numbers
// (stack mode 1 is IPv4 alone, 2 is IPv6 alone, IPv4 mode 1 is manual), so their order cannot
// change by itself.
const char16_t* const kStackModeWords[] = {u"DUAL", u"IPV4", u"IPV6"};
const char16_t* const kIpv4ModeWords[] = {u"DHCP", u"MANUAL", u"AUTONET"};
const std::u16string kZeroIpv6 = u"0000:0000:0000:0000:0000:0000:0000:0000";

std::u16string HexDigits(uint32_t value, int digits, bool upper) {
  const char16_t* alphabet = upper ? u"0123456789ABCDEF" : u"0123456789abcdef";
  std::u16string text(static_cast<size_t>(digits), u'0');
  // Filled from the last digit back, four bits at a time. The width is fixed: leading zeros stay
  // and bits beyond it are dropped, so 0x0A with two digits gives "0a".
  for (int i = digits - 1; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = alphabet[value & 0xF];
  return text;
}

std::u16string Decimal(int32_t value) {
  std::u16string text;
  for (char c : std::to_string(value)) text += static_cast<char16_t>(c);
  return text;
}

std::u16string Upper(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return text;
}

bool FullUpper(const std::u16string& text, std::u16string* out) {
  if (!ipv6::ToFullForm(text, out)) return false;
  *out = Upper(*out);
  return true;
}

// The lines of the TCP/IP part into `lines`; the ad hoc flag sends no
// gateway, as a network without an access point has none.
bool IpLines(const IpSettingData& ip, const std::u16string& word, bool adHoc, std::u16string* lines) {
  // Lines are appended as they are made, so a refusal further down can leave the first ones
  // behind. Callers therefore pass a string of their own and add it to the job only on success.
  if (ip.stackMode < 0 || ip.stackMode > 2) return false;
  const std::u16string lead = word + u" ";
  auto line = [&](const std::u16string& text) { *lines += lead + text + u"\r\n"; };
  line(u"VSSTACKMODE=" + std::u16string(kStackModeWords[ip.stackMode]));
  // Mode 0, dual, passes this test and the one for IPv6 below, so both groups of lines go out.
  if (ip.stackMode != 2) {
    if (ip.ipv4Mode < 0 || ip.ipv4Mode > 2) return false;
    line(u"IPMODE=" + std::u16string(kIpv4ModeWords[ip.ipv4Mode]));
    if (ip.ipv4Mode == 1) {
      // Ad hoc puts zero in place of the gateway here and in the line below, so a leftover gateway
      // from another network cannot fail the check.
      if (!IsUsableIpv4(ip.address, ip.mask, adHoc ? 0 : ip.gateway)) return false;
      line(u"IPADDRESS=" + HexDigits(ip.address, 8, true));
      line(u"SNMADDRESS=" + HexDigits(ip.mask, 8, true));
      line(u"GTWADDRESS=" + HexDigits(adHoc ? 0 : ip.gateway, 8, true));
    }
  }
  if (ip.stackMode != 1) {
    if (ip.ipv6Manual == 1) {
      // The gateway starts as the zero address and keeps it for ad hoc; otherwise the record's
      // text replaces it.
      std::u16string address, gateway = kZeroIpv6;
      if (ip.ipv6Prefix < 0 || ip.ipv6Prefix > 128 || !FullUpper(ip.ipv6Address, &address)) return false;
      if (!adHoc && !FullUpper(ip.ipv6Gateway, &gateway)) return false;
      line(u"VSMANUAL=ON");
      line(u"VSIPADDRESS=\"" + address + u"/" + Decimal(ip.ipv6Prefix) + u"\"");
      line(u"VSGTWADDRESS=\"" + gateway + u"\"");
    } else {
      line(u"VSMANUAL=OFF");
      line(u"VSIPADDRESS=\"" + kZeroIpv6 + u"/0\"");
      line(u"VSGTWADDRESS=\"" + kZeroIpv6 + u"\"");
    }
  }
  return true;
}

// The printer's words for the fax values, by number from 1.
const char16_t* const kFaxLineWords[] = {u"PSTN", u"PBX"};
const char16_t* const kFaxDialWords[] = {u"PB", u"DP10", u"DP20"};
const char16_t* const kFaxReceiveWords[] = {u"TEL", u"FAX", u"TELFAX", u"ANSFAX", u"DRPD"};

// The value indexes the tables without a check, so callers pass only numbers that IsValidFaxValue
// has accepted. Numbers start at 1: line type 2 is PBX, pattern 3 is PAT3.
std::u16string FaxWord(FaxValue kind, int32_t value) {
  switch (kind) {
    case FaxValue::LineType: return kFaxLineWords[value - 1];
    case FaxValue::DialType: return kFaxDialWords[value - 1];
    case FaxValue::ReceiveMode: return kFaxReceiveWords[value - 1];
    case FaxValue::DrpdPattern: return u"PAT" + Decimal(value);
  }
  return {};
}

// Whether a line of the options reply holds `word`; false with no line.
bool OptionsReplyHolds(CNetConnect& net, const std::u16string& host, const std::u16string& word, bool* holds) {
  if (!net.Query(host, u"@PJL INFO IWAOPTIONS\r\n")) return false;
  std::u16string line;
  // A reply without a single line is a failure, which keeps "no answer" apart from "answered
  // without the word". The word may stand anywhere within a line.
  if (!net.Job().GetFirstLine(&line)) return false;
  *holds = false;
  do
    if (line.find(word) != std::u16string::npos) *holds = true;
  while (net.Job().GetNextLine(&line));
  return true;
}

}  // namespace

bool GetNetTypeTcp(CNetConnect& net, const std::u16string& host, int32_t* netType) {
  bool mpc = false;
  // The pointer is tested before the exchange, and the caller's value is written only after an
  // answer.
  if (!netType || !OptionsReplyHolds(net, host, u"MPC", &mpc)) return false;
  *netType = mpc ? 0 : 1;
  return true;
}

bool HasWlanTcp(CNetConnect& net, const std::u16string& host) {
  bool wlan = false;
  // No answer reads the same as a printer without the word WLAN.
  return OptionsReplyHolds(net, host, u"WLAN", &wlan) && wlan;
}

bool IsUsableIpv4(uint32_t address, uint32_t mask, uint32_t gateway) {
  if (address == 0 || mask == 0) return false;
  const uint32_t hostBits = ~mask;
  if ((hostBits & (hostBits + 1)) != 0) return false;  // ones after a zero
  const uint32_t host = address & hostBits;
  if (host == 0 || host == hostBits) return false;
  if (gateway != 0 && (gateway & mask) != (address & mask)) return false;
  return true;
}

bool MakeIpCommand(std::u16string* job, const IpSettingData& ip, int useWirelessWord) {
  if (!job) return false;
  std::u16string lines;
  // Any value of useWirelessWord other than 1 selects the IWASETTCPIP word. The job stays as it
  // was when the settings are refused.
  if (!IpLines(ip, useWirelessWord == 1 ? u"@PJL SETWLPARAMS" : u"@PJL IWASETTCPIP", false, &lines)) return false;
  *job += lines;
  return true;
}

void MakeHexText(const std::u16string& text, std::u16string* out) {
  // Cleared before the text is read, so the output must not be the same string as the input.
  out->clear();
  for (char16_t c : text) *out += HexDigits(c, c > 0xFF ? 4 : 2, false);
}

namespace {

// Only the key the security kind sends is looked at: one left over from
// another choice does not stop the job.
bool SentValuesAreSafe(const WirelessSettingData& wl) {
  // These texts go between double quotes in the PJL line just as they are, so they are tested
  // before a line is built from them.
  if (!SafePjlValue(wl.ssid)) return false;
  if (wl.security == 2) return SafePjlValue(wl.wepKey);
  if (wl.security == 3 || wl.security == 4) return SafePjlValue(wl.passphrase);
  return true;
}

// The WEP key as sent: its size word and the prefix with the key text.
bool EncodeWepKey(const std::u16string& wepKey, std::u16string* size, std::u16string* encoded) {
  // Keys of 5 or 13 characters are text and are turned into hex digits; those of 10 or 26 count as
  // hex digits already and go out unchanged. "abcde" gives 64BIT and 56162636465. The digits are
  // not tested here; that is CheckWepKey's part.
  std::u16string key;
  switch (wepKey.size()) {
    case 5: MakeHexText(wepKey, &key), *size = u"64BIT", *encoded = u"5"; break;
    case 10: key = wepKey, *size = u"64BIT", *encoded = u"5"; break;
    case 13: MakeHexText(wepKey, &key), *size = u"128BIT", *encoded = u"D"; break;
    case 26: key = wepKey, *size = u"128BIT", *encoded = u"D"; break;
    default: return false;
  }
  *encoded += key;
  return true;
}

}  // namespace

bool MakeWirelessCommand(std::u16string* job, const WirelessSettingData& wl, const IpSettingData& ip) {
  if (!job) return false;
  if (!SentValuesAreSafe(wl)) return false;
  const bool adHoc = wl.networkType == 1;
  std::u16string ipLines;
  // Built before the first append, so refused TCP/IP settings leave the job untouched, though
  // their lines are added last.
  if (!IpLines(ip, u"@PJL SETWLPARAMS", adHoc, &ipLines)) return false;

  const std::u16string set = u"@PJL SETWLPARAMS ";
  *job += u"@PJL DEFAULT IWAWIRELESS=ON\r\n";
  *job += set + u"SSID=\"" + wl.ssid + u"\"\r\n";
  *job += set + u"NETWORKTYPE=" + (adHoc ? u"ADHOC" : u"INFRASTRUCTURE") + u"\r\n";
  if (wl.security == 2) {
    std::u16string size, encoded;
    if (!EncodeWepKey(wl.wepKey, &size, &encoded)) return false;
    // The printer gets four key places in one string, with F in the three that are not used.
    // Transmit key 2 with "abcde" gives F56162636465FF.
    std::u16string positions[4] = {u"F", u"F", u"F", u"F"};
    const int slot = wl.transmitKey >= 1 && wl.transmitKey <= 4 ? wl.transmitKey - 1 : 0;
    positions[slot] = encoded;
    *job += set + u"SECURITY=WEP WEPKEYSIZE=" + size + u" TRANSMITKEY=" + Decimal(wl.transmitKey) + u" WEPKEY=\"" +
            positions[0] + positions[1] + positions[2] + positions[3] + u"\"\r\n";
  } else if (wl.security == 3 || wl.security == 4) {
    *job += set + u"SECURITY=" + (wl.security == 3 ? u"WPAPSKAES" : u"WPAPSKMIX") + u" PASSPHRASE=\"" +
            wl.passphrase + u"\"\r\n";
  } else {
    *job += set + u"SECURITY=NOSECURITY\r\n";
  }
  *job += ipLines;
  return true;
}

bool MakeFaxCommand(std::u16string* job, const FaxSettingData& fax, int32_t defaultDrpd) {
  if (!job) return false;
  // With the fax function off there is nothing to set: true, and the job is unchanged.
  if (fax.function == 0) return true;
  const FaxCountryRow* country = FindFaxCountry(fax.country);
  // The pattern line is always sent, but the record's own pattern counts only in receive mode 5,
  // DRPD. In the other modes the default takes its place and must be a valid pattern too, or the
  // whole command is refused.
  const int32_t drpd = fax.receiveMode == 5 ? fax.drpdPattern : defaultDrpd;
  if (!country || !IsValidFaxValue(FaxValue::LineType, fax.lineType) ||
      !IsValidFaxValue(FaxValue::DialType, fax.dialType) || !IsValidFaxValue(FaxValue::ReceiveMode, fax.receiveMode) ||
      !IsValidFaxValue(FaxValue::DrpdPattern, drpd) || !SafePjlValue(fax.headerName) || !SafePjlValue(fax.number))
    return false;
  std::u16string countryWord;
  for (const char* c = country->word; *c; ++c) countryWord += static_cast<char16_t>(*c);
  const std::u16string set = u"@PJL DEFAULT ";
  *job += set + u"IWAFAXFUNCSAVE=ON\r\n";
  *job += set + u"FAX_SET_COUNTRY_SAVE=" + countryWord + u"\r\n";
  *job += set + u"FAX_SET_LINE_TYPE_SAVE=" + FaxWord(FaxValue::LineType, fax.lineType) + u"\r\n";
  *job += set + u"FAX_SET_DIAL_TYPE_SAVE=" + FaxWord(FaxValue::DialType, fax.dialType) + u"\r\n";
  *job += set + u"FAX_SET_RCV_MODE_SAVE=" + FaxWord(FaxValue::ReceiveMode, fax.receiveMode) + u"\r\n";
  *job += set + u"FAX_SET_DRPD_SAVE=" + FaxWord(FaxValue::DrpdPattern, drpd) + u"\r\n";
  *job += set + u"FAX_SET_SD_HEAD_NAME_SAVE=\"" + fax.headerName + u"\"\r\n";
  *job += set + u"FAX_SET_G3ID_SAVE=\"" + fax.number + u"\"\r\n";
  *job += u"@PJL NVMINIT FAXSAVE\r\n";
  return true;
}

bool MakePreWirelessCommand(std::u16string* job, const WirelessSettingData& wl) {
  if (!job) return false;
  if (!SentValuesAreSafe(wl)) return false;
  // Collected apart and assigned at the end, so a refusal leaves the caller's job alone.
  std::u16string lines = u"@PJL SETPREWLPARAMSSSID SSID=\"" + wl.ssid + u"\"\r\n";
  const std::u16string security = u"@PJL SETPREWLPARAMSSECURITY SECURITY=";
  if (wl.security == 2) {
    std::u16string size, encoded;
    if (!EncodeWepKey(wl.wepKey, &size, &encoded)) return false;
    // Unlike MakeWirelessCommand, this sends the one encoded key by itself, without the four
    // places or the size word.
    lines += security + u"WEP TRANSMITKEY=" + Decimal(wl.transmitKey) + u" WEPKEY=\"" + encoded + u"\"\r\n";
  } else if (wl.security == 3 || wl.security == 4) {
    lines += security + (wl.security == 3 ? u"WPAPSKAES" : u"WPAPSKMIX") + u" PASSPHRASE=\"" + wl.passphrase +
             u"\"\r\n";
  } else {
    lines += security + u"NOSECURITY\r\n";
  }
  *job = lines + u"@PJL SETPREWLPARAMSSTART\r\n";
  return true;
}

namespace {

int32_t PreWirelessCode(const std::u16string& value, char16_t highest) {
  // Only a single digit up to `highest` counts; anything else, such as "3" where 2 is the highest,
  // an empty value or two digits, becomes 255.
  return value.size() == 1 && value[0] >= u'0' && value[0] <= highest ? value[0] - u'0' : 255;
}

}  // namespace

int32_t PreWirelessStartResult(const std::u16string& firstLine) { return PreWirelessCode(firstLine, u'2'); }

int32_t ReadPreWirelessStatus(const std::vector<std::u16string>& lines, int32_t* connect, int32_t* error) {
  // The return value tells how far reading got: 2 for a null pointer, 4 for no lines, 5 without
  // connectstatus, 6 without errorstatus, 0 when both were there. The outputs are written only
  // with 0, and either can still be 255 for a value that is no known code.
  if (!connect || !error) return 2;
  if (lines.empty()) return 4;
  KeyValueMap reply;
  for (const auto& line : lines) reply.AddLine(line, u"=");
  std::u16string c, e;
  if (!reply.Lookup(u"connectstatus", &c)) return 5;
  if (!reply.Lookup(u"errorstatus", &e)) return 6;
  *connect = PreWirelessCode(c, u'4');
  *error = PreWirelessCode(e, u'4');
  return 0;
}

bool IsPrintableText(const std::u16string& text) {
  // An empty text passes here and in IsHexText; the key checks below test the length first.
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c >= 32 && c <= 126; });
}

bool IsHexText(const std::u16string& text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
  });
}

bool CheckWepKey(const std::u16string& key) {
  // The length alone decides how a key is read, so ten characters must be hex digits even if meant
  // as text.
  if (key.size() == 5 || key.size() == 13) return IsPrintableText(key);
  if (key.size() == 10 || key.size() == 26) return IsHexText(key);
  return false;
}

bool CheckPassphrase(const std::u16string& passphrase) {
  // Up to 63 characters are a passphrase; exactly 64 are the 256-bit key itself in hex digits.
  if (passphrase.size() >= 8 && passphrase.size() <= 63) return IsPrintableText(passphrase);
  if (passphrase.size() == 64) return IsHexText(passphrase);
  return false;
}

namespace {

// ReadFaxReplies addresses these by position, and the full text with its CR LF is the map key, so
// order and spelling must agree in both places.
const char16_t* const kFaxQueries[] = {
    u"@PJL DINQUIRE IWAFAXFUNC\r\n",       u"@PJL DINQUIRE FAX_SET_COUNTRY\r\n",
    u"@PJL DINQUIRE FAX_SET_LINE_TYPE\r\n", u"@PJL DINQUIRE FAX_SET_DIAL_TYPE\r\n",
    u"@PJL DINQUIRE FAX_SET_RCV_MODE\r\n",  u"@PJL DINQUIRE FAX_SET_DRPD\r\n",
    u"@PJL DINQUIRE FAX_SET_SD_HEAD_NAME\r\n", u"@PJL DINQUIRE FAX_SET_G3ID\r\n",
};

bool SameWord(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  auto up = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (up(a[i]) != up(b[i])) return false;
  return true;
}

int FaxCountryOfWord(const std::u16string& word) {
  for (const auto& row : kFaxCountries) {
    std::u16string w;
    for (const char* c = row.word; *c; ++c) w += static_cast<char16_t>(*c);
    if (SameWord(w, word)) return row.geoId;
  }
  return -1;
}

int FaxValueOfWord(FaxValue kind, const std::u16string& word) {
  // The validity test comes before FaxWord, which would otherwise index past its table. "pbx"
  // gives 2 for the line type; an unknown word gives -1.
  for (int n = 1; n <= 7 && IsValidFaxValue(kind, n); ++n)
    if (SameWord(FaxWord(kind, n), word)) return n;
  return -1;
}

bool Offered(const std::vector<int>& list, int value) { return std::find(list.begin(), list.end(), value) != list.end(); }

}  // namespace

void MakeFaxQuery(bool flow, std::u16string* job, PjlReplyMap* replies) {
  // Only a flow run asks query 0, the fax function. Each query asked gets an empty entry in the
  // map, by which ReadFaxReplies tells an unanswered query from one never asked.
  for (size_t i = flow ? 0 : 1; i < std::size(kFaxQueries); ++i) {
    *job += kFaxQueries[i];
    (*replies)[kFaxQueries[i]];
  }
}

int ReadFaxReplies(const PjlReplyMap& replies, const ToolSettings& settings, int userGeoId, FaxSettingData* fax) {
  const FaxDefaults& d = settings.faxDefaults;
  *fax = FaxSettingData{};
  fax->country = d.country, fax->lineType = d.lineType, fax->dialType = d.dialType;
  fax->receiveMode = d.receiveMode, fax->drpdPattern = d.drpdPattern;
  // The result is 1 when every value came and 0 when one is missing; the record is filled either
  // way, with defaults where nothing better arrived.
  int result = 1;
  auto value = [&](int query, std::u16string* out) {
    const auto it = replies.find(kFaxQueries[query]);
    if (it == replies.end() || it->second.empty()) return false;
    *out = it->second.front();
    return true;
  };
  std::u16string v;
  auto numbered = [&](int query, FaxValue kind, const std::vector<int>& offered, int32_t* field) {
    // A query that was not asked keeps the default and does not spoil the result, whereas one
    // asked without an answer does.
    if (!replies.count(kFaxQueries[query])) return;
    if (!value(query, &v)) {
      result = 0;
      return;
    }
    const int n = FaxValueOfWord(kind, v);
    // An unknown word, or a value the settings do not offer, leaves the default without counting
    // as a failure: PBX reads as 2, but is taken only if faxLineTypes lists 2.
    if (Offered(offered, n)) *field = n;
  };
  if (replies.count(kFaxQueries[0])) {
    if (!value(0, &v)) result = 0;
    else if (SameWord(v, u"ON")) fax->function = 1;
    else if (SameWord(v, u"OFF")) fax->function = 0;
  }
  // The country is settled also without a reply: the user's own when the
  // printer's is not offered.
  if (!value(1, &v)) result = 0, v.clear();
  // The printer's country comes first, then the user's own, each only if the settings offer it;
  // failing both, the default set above stays.
  if (const int g = FaxCountryOfWord(v); Offered(settings.faxCountries, g)) fax->country = g;
  else if (userGeoId != -1 && Offered(settings.faxCountries, userGeoId)) fax->country = userGeoId;
  numbered(2, FaxValue::LineType, settings.faxLineTypes, &fax->lineType);
  numbered(3, FaxValue::DialType, settings.faxTonePulse, &fax->dialType);
  numbered(4, FaxValue::ReceiveMode, settings.faxReceiveModes, &fax->receiveMode);
  numbered(5, FaxValue::DrpdPattern, settings.faxDrpdPatterns, &fax->drpdPattern);
  if (value(6, &v)) fax->headerName = v;
  else result = 0;
  if (value(7, &v)) fax->number = v;
  else result = 0;
  // An entry for a query outside the table also turns the result to 0.
  for (const auto& [query, lines] : replies)
    if (std::find(std::begin(kFaxQueries), std::end(kFaxQueries), query) == std::end(kFaxQueries)) result = 0;
  return result;
}

}  // namespace qvactool
