// After the printer's restart: its TCP/IP settings as it reports them
// ("@PJL INFO IWATCPIP") compared with what the tool sent.
#pragma once

#include <cstdint>
#include <string>

#include "ConnectNames.h"
#include "SetCommands.h"

namespace qvactool {

class IpSettingCheck {
 public:
  enum Result : int32_t { kMatches = 0, kDiffers = 1, kNoAddressYet = 2 };

  IpSettingCheck() { Reset(); }
  void Reset();
  void SetExpected(const IpSettingData& ip) { m_expected = ip; }
  void SetCompareGateway(int32_t flag) { m_compareGateway = flag; }
  // The reply lines of the read-back query into the map (a line that does
  // not split at "=" is skipped); false when the reply has no line.
  bool TakeReply(PjlJob& job);
  // The reply compared with the expected settings, with the keys of the
  // wireless interface when useWirelessKeys is nonzero. A missing key is a
  // difference; an address the printer has not been given yet is 2.
  int32_t Check(int32_t useWirelessKeys, int32_t compareGateway);
  // What the last check that matched found (0 and empty otherwise).
  uint32_t GetIpv4Address() const { return m_foundIpv4; }
  const std::u16string& GetIpv6Address() const { return m_foundIpv6; }

 private:
  int32_t CheckAll();
  int32_t CheckIpv4();
  int32_t CheckIpv6();
  std::u16string Key(const char16_t* wired) const { return (m_wireless ? u"WL" : u"") + std::u16string(wired); }

  KeyValueMap m_reply;
  bool m_wireless = false;
  IpSettingData m_expected;
  int32_t m_compareGateway = 0;
  uint32_t m_foundIpv4 = 0;
  std::u16string m_foundIpv6;
};

}  // namespace qvactool
