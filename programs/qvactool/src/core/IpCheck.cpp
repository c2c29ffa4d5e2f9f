/*
 * Compares the settings a printer reports with the ones expected of it. TakeReply must fill the
 * key map before Check runs; Check then goes through the IPv4 part, the IPv6 part and the stack
 * mode, and the first result other than a match ends it. The parts note the addresses they find,
 * and Check wipes them unless the whole comparison matched.
 */
#include "IpCheck.h"

#include "Queues.h"

namespace qvactool {

namespace {

// Indexed by the expected stackMode and ipv4Mode, so the order of the words must follow those
// numbers.
const char16_t* const kCheckStackWords[] = {u"DUAL", u"IPV4", u"IPV6"};
const char16_t* const kCheckIpv4Words[] = {u"DHCP", u"MANUAL", u"AUTONET"};

bool SameIgnoringCase(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace

// Clears the reply and the found addresses; the expected settings stay.
void IpSettingCheck::Reset() {
  m_reply.Clear();
  m_foundIpv4 = 0;
  m_foundIpv6.clear();
}

bool IpSettingCheck::TakeReply(PjlJob& job) {
  std::u16string line;
  // The first line is fetched before the map is cleared, so a job without lines leaves the earlier
  // reply in place.
  if (!job.GetFirstLine(&line)) return false;
  m_reply.Clear();
  do m_reply.AddLine(line, u"=");
  while (job.GetNextLine(&line));
  return true;
}

int32_t IpSettingCheck::Check(int32_t useWirelessKeys, int32_t compareGateway) {
  m_wireless = useWirelessKeys != 0;
  m_compareGateway = compareGateway;
  m_foundIpv4 = 0;
  m_foundIpv6.clear();
  // The parts keep what they found; only a whole match may show it.
  const int32_t result = CheckAll();
  // In dual mode the IPv4 part may have stored its address before the IPv6 part failed.
  if (result != kMatches) {
    m_foundIpv4 = 0;
    m_foundIpv6.clear();
  }
  return result;
}

int32_t IpSettingCheck::CheckAll() {
  const int32_t stack = m_expected.stackMode;
  if (stack < 0 || stack > 2) return kDiffers;
  // Mode 0 checks both parts, 1 only IPv4 and 2 only IPv6.
  if (stack != 2)
    if (const int32_t r = CheckIpv4(); r != kMatches) return r;
  if (stack != 1)
    if (const int32_t r = CheckIpv6(); r != kMatches) return r;
  std::u16string value;
  // The stack word comes last, so a missing address is reported as kNoAddressYet before the mode
  // is looked at.
  if (!m_reply.Lookup(Key(u"VSSTACKMODE"), &value) || !SameIgnoringCase(value, kCheckStackWords[stack])) return kDiffers;
  return kMatches;
}

int32_t IpSettingCheck::CheckIpv4() {
  DWORD address = 0, number = 0;
  // The address is read as one hexadecimal number: C0A80114 is 192.168.1.20.
  if (!m_reply.LookupNumber(Key(u"IPADDRESS"), &address, 16)) return kDiffers;
  const int32_t mode = m_expected.ipv4Mode;
  // With DHCP or AUTONET the tool cannot know the address beforehand, so any nonzero one will do.
  if (mode == 0 || mode == 2) {
    if (address == 0) return kNoAddressYet;
  } else if (mode == 1) {
    if (address != m_expected.address) return kDiffers;
    if (!m_reply.LookupNumber(Key(u"SNMADDRESS"), &number, 16) || number != m_expected.mask) return kDiffers;
    if (m_compareGateway &&
        (!m_reply.LookupNumber(Key(u"GTWADDRESS"), &number, 16) || number != m_expected.gateway))
      return kDiffers;
  } else {
    // Other modes must end here, since the mode indexes kCheckIpv4Words below.
    return kDiffers;
  }
  std::u16string value;
  if (!m_reply.Lookup(Key(u"IPMODE"), &value) || !SameIgnoringCase(value, kCheckIpv4Words[mode])) return kDiffers;
  m_foundIpv4 = address;
  return kMatches;
}

int32_t IpSettingCheck::CheckIpv6() {
  std::u16string manual, value;
  if (!m_reply.Lookup(Key(u"VSMANUAL"), &manual)) return kDiffers;
  if (m_expected.ipv6Manual == 0) {
    if (!m_reply.Lookup(Key(u"VSAUTOLINKLOCAL"), &value)) return kDiffers;
    // An empty value or the unspecified address "::" means that no link-local address is set yet.
    if (value.empty() || value == u"::") return kNoAddressYet;
    if (!SameIgnoringCase(manual, u"OFF")) return kDiffers;
    m_foundIpv6 = value;
    return kMatches;
  }
  if (!SameIgnoringCase(manual, u"ON")) return kDiffers;
  std::u16string address, prefix;
  if (!m_reply.LookupPair(Key(u"VSIPADDRESS"), u"/", &address, &prefix)) return kDiffers;
  // Compared as addresses, not as text, since one IPv6 address can be written in several ways.
  if (!ipv6::IsSameAddress(address, m_expected.ipv6Address)) return kDiffers;
  // At most three digits keep the sum below from overflowing; "064" still equals 64.
  if (prefix.empty() || prefix.size() > 3) return kDiffers;
  int32_t length = 0;
  for (char16_t c : prefix) {
    if (c < u'0' || c > u'9') return kDiffers;
    length = length * 10 + (c - u'0');
  }
  if (length != m_expected.ipv6Prefix) return kDiffers;
  if (m_compareGateway) {
    if (!m_reply.Lookup(Key(u"VSGTWADDRESS"), &value)) return kDiffers;
    if (!ipv6::IsSameAddress(value, m_expected.ipv6Gateway)) return kDiffers;
  }
  m_foundIpv6 = address;
  return kMatches;
}

}  // namespace qvactool
