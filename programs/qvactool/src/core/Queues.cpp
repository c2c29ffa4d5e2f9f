/*
 * Switches the bidirectional support of print queues off and on again through the spooler, and
 * rewrites and compares IPv6 address texts. The two suspend calls differ only in the port test
 * they hand to SuspendWhere, which notes a matching queue in m_names and in the machine's registry
 * before touching it. Restore unites both lists, switches those queues on and clears the record.
 * It has to run before a run's first suspension, because Save writes m_names over whatever a
 * former run left in the registry. The address functions keep no state; SuspendForAddress matches
 * ports with them.
 */
#include "Queues.h"

#include <algorithm>
#include <cstdio>

#include "qvplat/text.h"
#include "win/registry.h"
#include "win/winspool.h"

namespace qvactool {

namespace {

constexpr const char16_t* kStateKey = u"SOFTWARE\\Quorvel\\qvactool";
constexpr const char16_t* kStateValue = u"SuspendedBidiQueues";

// Sets or clears the queue's bidirectional support; true when it changed.
bool SwitchBidi(const std::u16string& queue, bool on) {
  HANDLE printer = nullptr;
  // Changing a queue needs more than the default access; where that is refused the open fails and
  // the queue counts as unchanged.
  PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
  if (!::OpenPrinterW(const_cast<LPWSTR>(queue.c_str()), &printer, &access)) return false;
  bool changed = false;
  DWORD need = 0;
  ::GetPrinterW(printer, 2, nullptr, 0, &need);
  // The strings of PRINTER_INFO_2W lie in this same buffer behind the structure, so it must stay
  // alive until SetPrinterW has returned.
  std::vector<BYTE> buffer(need);
  if (need && ::GetPrinterW(printer, 2, buffer.data(), need, &need)) {
    auto* info = reinterpret_cast<PRINTER_INFO_2W*>(buffer.data());
    const bool isOn = (info->Attributes & PRINTER_ATTRIBUTE_ENABLE_BIDI) != 0;
    // A queue already in the wanted state returns false, which is how SuspendWhere tells queues
    // that were off beforehand from those it switched.
    if (isOn != on) {
      info->Attributes ^= PRINTER_ATTRIBUTE_ENABLE_BIDI;
      changed = ::SetPrinterW(printer, 2, buffer.data(), 0) != FALSE;
    }
  }
  ::ClosePrinter(printer);
  return changed;
}

std::vector<std::u16string> SavedNames() {
  std::vector<std::u16string> names;
  DWORD size = 0;
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, kStateKey, kStateValue, RRF_RT_REG_MULTI_SZ, nullptr, nullptr, &size) !=
          ERROR_SUCCESS ||
      size < 2)
    return names;
  // The size is in bytes, so half of it is the number of UTF-16 units.
  std::u16string block(size / 2, u'\0');
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, kStateKey, kStateValue, RRF_RT_REG_MULTI_SZ, nullptr, block.data(), &size) !=
      ERROR_SUCCESS)
    return names;
  // The names stand one after another, each closed by a zero, with an empty one at the end. For A
  // and BC the names start at 0 and 2, and the zero at 5 ends the loop.
  for (size_t at = 0; at < block.size() && block[at];) {
    const size_t end = block.find(u'\0', at);
    names.push_back(block.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

}  // namespace

int CBidiQueues::SuspendForPort(const std::u16string& port) {
  return SuspendWhere([&](const std::u16string& p) { return p == port; });
}

int CBidiQueues::SuspendForAddress(const std::u16string& address) {
  return SuspendWhere([&](const std::u16string& port) {
    // A standard TCP/IP port names its printer by address, or by host name
    // when it has none.
    const std::u16string key =
        u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\Standard TCP/IP Port\\Ports\\" + port;
    for (const char16_t* value : {u"IPAddress", u"HostName"}) {
      WCHAR text[260] = {};
      DWORD size = sizeof text;
      if (::RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value, RRF_RT_REG_SZ, nullptr, text, &size) == ERROR_SUCCESS &&
          text[0])
        return ipv6::IsSameAddress(text, address) || std::u16string(text) == address;
    }
    return false;
  });
}

int CBidiQueues::SuspendWhere(const std::function<bool(const std::u16string&)>& portMatches) {
  DWORD need = 0, count = 0;
  ::EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &need, &count);
  if (need == 0) return 0;
  std::vector<BYTE> buffer(need);
  if (!::EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 2, buffer.data(), need, &need, &count)) return -1;
  const auto* printers = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  int switched = 0;
  for (DWORD i = 0; i < count; ++i) {
    if (!printers[i].pPortName || !portMatches(printers[i].pPortName)) continue;
    const std::u16string name = printers[i].pPrinterName;
    // Recorded before it is switched: a crash between the two leaves a
    // queue to switch on that may already be on, never one lost.
    {
      std::lock_guard guard(m_lock);
      m_names.push_back(name);
      Save();
    }
    // Called without the lock, so that Names and other threads need not wait for the spooler.
    if (SwitchBidi(name, false)) {
      ++switched;
    } else {
      std::lock_guard guard(m_lock);
      // Nothing was switched, so the name goes again; otherwise Restore would switch on a queue
      // that was off before the run. When an earlier call already suspended the queue, its name is
      // now listed twice and one entry stays.
      m_names.erase(std::find(m_names.begin(), m_names.end(), name));
      Save();
    }
  }
  return switched;
}

void CBidiQueues::Restore() {
  std::vector<std::u16string> names;
  {
    std::lock_guard guard(m_lock);
    names = m_names;
    for (auto& left : SavedNames())
      if (std::find(names.begin(), names.end(), left) == names.end()) names.push_back(left);
  }
  // The registry record is dropped only after these calls, so a run that ends halfway still leaves
  // the names for the next start.
  for (const auto& name : names) SwitchBidi(name, true);
  std::lock_guard guard(m_lock);
  m_names.clear();
  Save();
}

std::vector<std::u16string> CBidiQueues::Names() const {
  std::lock_guard guard(m_lock);
  return m_names;
}

// The caller holds m_lock: m_names is read here without taking it, and locking the mutex a second
// time in one thread is not allowed.
void CBidiQueues::Save() const {
  if (m_names.empty()) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kStateKey, 0, KEY_SET_VALUE | KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
      return;
    ::RegDeleteValueW(key, kStateValue);
    // The key is the record's only: once it holds nothing it goes too, and
    // the PC is as the tool found it (an uninstallation leaves nothing).
    DWORD subkeys = 1, values = 1;
    // The counts start at 1 so that the key never looks empty unless the query filled them in.
    const bool empty = ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                                          nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                       subkeys == 0 && values == 0;
    ::RegCloseKey(key);
    if (empty) ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kStateKey);
    return;
  }
  std::u16string block;
  // The names A and BC become A, zero, BC, zero, zero: six units, stored as twelve bytes.
  for (const auto& n : m_names) block += n + u'\0';
  block += u'\0';
  ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, kStateKey, kStateValue, REG_MULTI_SZ, block.data(),
                    static_cast<DWORD>(block.size() * 2));
}

namespace ipv6 {

bool IsValidAddress(const std::u16string& input) {
  const std::u16string text = qvplat::ToLower(input);
  if (text.empty()) return false;
  // This also refuses a dotted IPv4 tail and a zone suffix with a percent sign.
  if (text.find_first_not_of(u"0123456789abcdef:") != std::u16string::npos) return false;
  const size_t first = text.find(u"::");
  const bool compressed = first != std::u16string::npos;
  // Searching from one character further on catches ":::" as well as a second "::".
  if (compressed && text.find(u"::", first + 1) != std::u16string::npos) return false;
  size_t fields = 1, length = 0;
  for (char16_t c : text) {
    if (c == u':') {
      ++fields;
      length = 0;
    } else if (++length > 4) {
      return false;
    }
  }
  return fields == 8 || (compressed && fields >= 3 && fields <= 8);
}

bool Expand(const std::u16string& text, std::u16string* out) {
  if (text.empty()) return false;
  std::u16string r = text;
  const size_t at = r.find(u"::");
  if (at != std::u16string::npos) {
    const long colons = static_cast<long>(std::count(r.begin(), r.end(), u':'));
    // With "::" present the colons equal the groups a text like fe80::1 shows: two, so six zero
    // groups are missing.
    const long zeros = 8 - colons;
    if (zeros < 1 || zeros > 6) return false;
    std::u16string fill = u":";
    for (long i = 0; i < zeros; ++i) fill += u"0:";
    r.replace(at, 2, fill);
    // A "::" at either end leaves a bare colon there, which needs one more zero group: ::1 first
    // becomes :0:0:0:0:0:0:1.
    if (r.back() == u':') r += u'0';
    if (r.front() == u':') r.insert(0, u"0");
  }
  *out = qvplat::ToUpper(r);
  return true;
}

bool ToFullForm(const std::u16string& text, std::u16string* out) {
  unsigned groups[8] = {};
  std::vector<std::u16string> fields;
  size_t start = 0;
  while (true) {
    const size_t colon = text.find(u':', start);
    fields.push_back(text.substr(start, colon == std::u16string::npos ? std::u16string::npos : colon - start));
    if (colon == std::u16string::npos) break;
    start = colon + 1;
  }
  // The zeros of "::" stand between the groups read from the left and those
  // read from the right.
  size_t gap = fields.size();
  // Only inner fields are looked at, since an empty first or last field merely belongs to a "::"
  // at that end.
  for (size_t i = 1; i + 1 < fields.size(); ++i)
    if (fields[i].empty()) {
      gap = i;
      break;
    }
  // An empty field reads as 0, and the limit of four digits keeps a group within 16 bits.
  auto parse = [](const std::u16string& f, unsigned* v) {
    if (f.size() > 4) return false;
    *v = 0;
    for (char16_t c : f) {
      const int d = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10 : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
      if (d < 0) return false;
      *v = *v * 16 + static_cast<unsigned>(d);
    }
    return true;
  };
  std::vector<std::u16string> left(fields.begin(), fields.begin() + static_cast<long>(std::min(gap, fields.size())));
  std::vector<std::u16string> right;
  if (gap < fields.size()) right.assign(fields.begin() + static_cast<long>(gap) + 1, fields.end());
  // Each side of "::" may carry the empty field of the "::" itself.
  if (!left.empty() && left.back().empty() && gap < fields.size()) left.pop_back();
  if (!left.empty() && left.front().empty()) left.erase(left.begin());
  if (!right.empty() && right.front().empty()) right.erase(right.begin());
  if (left.size() + right.size() > 8) return false;  // more groups than an address has
  for (size_t i = 0; i < left.size(); ++i)
    if (!parse(left[i], &groups[i])) return false;
  // The right side is filled backwards from group 7: in fe80::1 the 1 lands there and groups 1 to
  // 6 keep their zeros.
  for (size_t i = 0; i < right.size(); ++i)
    if (!parse(right[right.size() - 1 - i], &groups[7 - i])) return false;
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04x:%04x:%04x:%04x:%04x:%04x:%04x:%04x", groups[0], groups[1], groups[2],
                groups[3], groups[4], groups[5], groups[6], groups[7]);
  // Eight groups of four digits and seven colons make 39 characters.
  out->assign(buffer, buffer + 39);
  return true;
}

bool IsSameAddress(const std::u16string& a, const std::u16string& b) {
  std::u16string ea, eb, fa, fb;
  // Expand refuses an empty text, so two empty texts are not the same address. Letter case does
  // not matter, as ToFullForm writes the groups anew: FE80::1 equals fe80:0:0:0:0:0:0:1.
  return Expand(a, &ea) && Expand(b, &eb) && ToFullForm(ea, &fa) && ToFullForm(eb, &fb) && fa == fb;
}

}  // namespace ipv6

}  // namespace qvactool
