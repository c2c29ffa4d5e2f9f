/*
 * Turns the printer's reply to the wireless scan query into a list of access points. TakeReply
 * gathers the lines in a key map, checks the status and the count, and then looks up each numbered
 * entry; the getters read the list it leaves. GetFirstAp and GetNextAp share one position, so two
 * walks cannot be interleaved.
 */
#include "ApSearch.h"

#include <string>

namespace qvactool {

const char16_t ApSearch::kQuery[] = u"@PJL IWAWLSERCHRESULTGET\r\n";

namespace {

// Entry 0 has its name under "DATA 0 SSID" and its security under "DATA 0 Encryption Mode".
std::u16string EntryKey(int32_t n, const char16_t* item) {
  std::u16string key = u"DATA ";
  for (char c : std::to_string(n)) key += static_cast<char16_t>(c);
  return key + u" " + item;
}

// "0" no security, "1" WEP, "3" WPA2-PSK-AES, "6" mixed mode; -1 unknown.
int32_t ApSecurityOf(const std::u16string& value) {
  if (value == u"0") return 1;
  if (value == u"1") return 2;
  if (value == u"3") return 3;
  if (value == u"6") return 4;
  return -1;
}

int32_t ApQualityOf(const std::u16string& value) {
  if (value == u"1") return 1;
  if (value == u"2") return 2;
  if (value == u"3") return 3;
  return -1;
}

}  // namespace

bool ApSearch::TakeReply(const std::vector<std::u16string>& lines) {
  // Everything of the previous scan goes first, so a reply refused below leaves an empty list.
  m_dataStatus = -1;
  m_position = 0;
  m_list.clear();
  m_reply.Clear();
  for (const auto& line : lines) m_reply.AddLine(line, u"=");
  if (m_reply.Size() == 0) return false;
  std::u16string value;
  if (!m_reply.Lookup(u"DATASTATUS", &value)) return false;
  if (value == u"1") m_dataStatus = 1;
  else if (value == u"0") m_dataStatus = 0;
  if (m_dataStatus != 1) return false;
  DWORD count = 0;
  if (!m_reply.LookupNumber(u"FINDDATANUM", &count, 10) || count < 1) return false;
  // The comparison is made unsigned, before the cast, so a huge count cannot turn negative; 100
  // becomes 64, which reads entries 0 to 63.
  const int32_t entries = count > static_cast<DWORD>(kMaxAccessPoints) ? kMaxAccessPoints : static_cast<int32_t>(count);
  for (int32_t n = 0; n < entries; ++n) {
    ApInfo ap;
    std::u16string security, quality;
    // A skipped entry leaves no gap: if entry 1 is dropped, the printer's entry 2 gets index 1 in
    // the list.
    if (!m_reply.Lookup(EntryKey(n, u"SSID"), &ap.ssid) || ap.ssid.empty() || !SafePjlValue(ap.ssid)) continue;
    if (!m_reply.Lookup(EntryKey(n, u"Encryption Mode"), &security) || (ap.security = ApSecurityOf(security)) < 0)
      continue;
    if (!m_reply.Lookup(EntryKey(n, u"Link Quality"), &quality) || (ap.linkQuality = ApQualityOf(quality)) < 0)
      continue;
    m_list.push_back(std::move(ap));
  }
  return !m_list.empty();
}

int32_t ApSearch::GetFirstAp(ApInfo* ap) {
  m_position = 0;
  return GetNextAp(ap);
}

int32_t ApSearch::GetNextAp(ApInfo* ap) {
  // With two entries, successive calls give 0, 1, -1 and then 0 again; a null pointer also
  // rewinds.
  if (!ap || m_position >= GetApCount()) {
    m_position = 0;
    return -1;
  }
  *ap = m_list[static_cast<size_t>(m_position)];
  return m_position++;
}

bool ApSearch::GetAp(int32_t index, ApInfo* ap) const {
  if (!ap || index < 0 || index >= GetApCount()) return false;
  *ap = m_list[static_cast<size_t>(index)];
  return true;
}

}  // namespace qvactool
