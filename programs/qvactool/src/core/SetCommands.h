// The TCP/IP and wireless settings of one printer and the PJL command lines
// that set them. The builders check what they are given before they write
// a line: an address the printer could not use, or a value that would
// break out of its PJL command, fails the build.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "NetConnect.h"
#include "ConnectNames.h"
#include "ToolSettings.h"

namespace qvactool {

struct IpSettingData {
  int32_t stackMode = 1;  // 0 dual stack, 1 IPv4 only, 2 IPv6 only
  int32_t ipv4Mode = 0;   // 0 DHCP, 1 manual, 2 automatic private address
  // First octet in the most significant byte: 192.168.0.10 is C0A8000A.
  uint32_t address = 0;
  uint32_t mask = 0xFF000000;
  uint32_t gateway = 0;  // 0: none
  int32_t ipv6Manual = 0;
  std::u16string ipv6Address;
  int32_t ipv6Prefix = 64;
  std::u16string ipv6Gateway;
};

struct WirelessSettingData {
  std::u16string ssid;
  int32_t networkType = 0;  // 0 infrastructure, 1 ad hoc
  // 1 none, 2 WEP, 3 WPA-PSK-AES / WPA2-PSK-AES, 4 WPA/WPA2 mixed; 0 not chosen.
  int32_t security = 0;
  int32_t transmitKey = 0;  // WEP key number 1 to 4; 0 uses the first
  std::u16string wepKey;    // 5 or 13 characters, or 10 or 26 hex digits
  std::u16string passphrase;
};

// A manual IPv4 setting the printer can use: no 0.0.0.0 address or mask, a
// mask of leading ones, a host part neither all zeros nor all ones, and a
// gateway (when one is set) inside the address's subnet.
bool IsUsableIpv4(uint32_t address, uint32_t mask, uint32_t gateway);

// Appends the TCP/IP lines with "@PJL SETWLPARAMS" when useWirelessWord is
// 1, else with "@PJL IWASETTCPIP". False, with nothing appended, for a
// missing job, a stack mode other than 0-2, a manual IPv4 setting that is
// not usable or a manual IPv6 address or gateway that is no IPv6 address.
bool MakeIpCommand(std::u16string* job, const IpSettingData& ip, int useWirelessWord);

// Appends the wireless set-up and its TCP/IP lines, all with SETWLPARAMS.
// False, with nothing appended, for a missing job, an SSID, WEP key or
// passphrase that is not safe inside PJL, or TCP/IP settings MakeIpCommand
// refuses; false after the first three lines for a WEP key of another
// length (the caller drops the whole job).
bool MakeWirelessCommand(std::u16string* job, const WirelessSettingData& wireless, const IpSettingData& ip);

struct FaxSettingData {
  int32_t function = 1;  // 1 the printer's fax function on, 0 off
  int32_t country = -1;  // the country's nation GEOID; -1 none
  int32_t lineType = 1, dialType = 1, receiveMode = 2, drpdPattern = 4;
  std::u16string headerName, number;
};

// Appends the fax settings as stored defaults and "@PJL NVMINIT FAXSAVE";
// a record with the fax function off appends nothing (the printer keeps
// its settings). The DRPD line carries the record's pattern only for the
// DRPD receive mode, else `defaultDrpd`. False, with nothing appended, for
// a missing job, a country or value outside its table (it has no word the
// printer knows), or a header name or number that is not safe inside PJL.
bool MakeFaxCommand(std::u16string* job, const FaxSettingData& fax, int32_t defaultDrpd);

// The fax queries, one reply entry each; IWAFAXFUNC (whether the fax
// function is on) is asked only in a driven flow run.
void MakeFaxQuery(bool flow, std::u16string* job, PjlReplyMap* replies);
// The replies read into fax settings that start as the settings file's
// defaults. A word the tables do not know, or a value the settings file
// does not offer, leaves its default; a country the file does not offer
// becomes the user's own (`userGeoId`, -1 when unknown) when that one is
// offered. 1 when every query had a value, else 0.
int ReadFaxReplies(const PjlReplyMap& replies, const ToolSettings& settings, int userGeoId, FaxSettingData* fax);

// The printer's network options ("@PJL INFO IWAOPTIONS") asked at a
// network address. GetNetTypeTcp: the net type is 0 when a line holds
// "MPC" (exact case), else 1; false when no reply line came. HasWlanTcp:
// a line holds "WLAN"; a failed exchange counts as no wireless interface.
bool GetNetTypeTcp(CNetConnect& net, const std::u16string& host, int32_t* netType);
bool HasWlanTcp(CNetConnect& net, const std::u16string& host);

// The wireless pre-setting job over USB: the network name and security,
// then the start of joining. False, with the job untouched, for a WEP key
// of another length or an SSID, key or passphrase not safe inside PJL.
bool MakePreWirelessCommand(std::u16string* job, const WirelessSettingData& wireless);

// The pre-setting replies. Start: "0", "1" or "2" as the start result,
// anything else 255. Status: the values of "connectstatus" and
// "errorstatus", "0" to "4" each, anything else 255; the operation status
// is 0 done, 4 no reply line, 5 or 6 the first or second key missing.
int32_t PreWirelessStartResult(const std::u16string& firstLine);
int32_t ReadPreWirelessStatus(const std::vector<std::u16string>& lines, int32_t* connect, int32_t* error);

// The key checks of the wireless pages. Printable: every code 32 to 126
// (an empty text passes); hex: every character a hex digit.
bool IsPrintableText(const std::u16string& text);
bool IsHexText(const std::u16string& text);
// 5 or 13 printable characters, or 10 or 26 hex digits.
bool CheckWepKey(const std::u16string& key);
// 8 to 63 printable characters, or 64 hex digits.
bool CheckPassphrase(const std::u16string& passphrase);

// Two lower-case hex digits per character: "abc" is "616263".
void MakeHexText(const std::u16string& text, std::u16string* out);

}  // namespace qvactool
