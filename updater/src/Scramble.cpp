// The scramble tables and the readers of scrambled data files.
#include "qvupd/Scramble.h"

#include <string_view>

#include "qvplat/text.h"

namespace qvupd {

namespace {

// Seven tables of 92 characters: kinds 0 to 5 and the data files'.
constexpr std::string_view kTables[7] = {
    "Y[6.fs.I,$@1zNr8,C!#27WjbJhA&a#)n)Q-p^Y*N{QIkhafZyo>?jESY/,|)k[u]xX'u/S2Ed@X>yk7nQ[M>g_[7k;z",
    "nb|BOsmvPESNHpJz%zy:#vazFu5'~'Zy7*HBu)GQW[b6<5s*0(Yggoo^lh<ofcmdJyVM)tVJwb_3L$mF4+LP`E#r1gbg",
    "Ku!)Vh9R$*40Tw(aHd{$pG=;cAKE1jK+Y0PR]f;=aX+{3SG~NwrWTis`_CX00,XXyn}rFI.Yn&``_GWw4843<GA_!n%h",
    "dL@:0IyjN7?X^E_9&b;Ui>xm$$,1txO}a/rVR&=`9iUitBTTPgDBJr)`Yp8[la4v%i;KggAsWh=`L:!{eA.A%|d:SJ<f",
    "JGc8LMPmh-isyo!w7ab.F3K>5a$IIu.5&dTp^@+[tJEklhdU*}<eUA!m`qL]DAKs/uIfg3?v4b+.?n^,H1GpK:~{V#_a",
    "x>dZ!]bFyt{!/!z<WIfB}.!hg|Igd|FY1TLMeU;K0*vF&gR>!6|t)YwN~{H5SjHW~2YV0bo}Q#LJ!pJln'c0j2/#!uy5",
    "p_l-Ic%}[n3V>jP:0mW1ju90?BLYZJ8Pd[D+M4]cG/+V=BK~(L6.I?c-~M5$RS[{$x3;f(/8e1=9!,6^Z<Fb^EHjJu1G"
};

// Any kind outside 0 to 5, negative ones included, gets the last table, so the index cannot leave
// the array.
const std::string_view& TableOf(int kind) { return kTables[kind >= 0 && kind <= 5 ? kind : 6]; }

// Lines of the unscrambled text: bytes below 0x20 or of 0x80 and above part them.
bool IsSeparator(unsigned char c) { return c < 0x20 || c >= 0x80; }

// Strips spaces only. The result points into the caller's text, which must outlive it.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

// XORs each byte with two table characters, so a second run with the same kind restores the input.
// The first comes from places 0 to 79, the second from 80 to 91. After the first pass the cycles
// are 79 and 11 long, not 80 and 12: byte 80 uses places 80 % 79 = 1 and 80 + 80 % 11 = 83. Other
// cycle lengths would no longer read existing files.
std::vector<uint8_t> UnscrambleBuffer(const void* data, size_t length, int kind) {
  static_assert(kTables[0].size() == 92 && kTables[6].size() == 92);
  const std::string_view table = TableOf(kind);
  const auto* in = static_cast<const uint8_t*>(data);
  std::vector<uint8_t> out(length);
  for (size_t i = 0; i < length; ++i) {
    const size_t first = i < 80 ? i : i % 79;
    const size_t second = 80 + (i < 12 ? i : i % 11);
    out[i] = static_cast<uint8_t>(in[i] ^ static_cast<uint8_t>(table[first]) ^ static_cast<uint8_t>(table[second]));
  }
  return out;
}

// After any failure *bytes is empty, as it is filled only once the whole file has been read. An
// empty file is a failure too.
bool ReadScrambledFile(const std::u16string& path, std::string* bytes) {
  bytes->clear();
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  // Data files are small; a huge one is no data file of ours.
  constexpr LONGLONG kLargest = 64ll << 20;
  bool ok = GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart <= kLargest;
  std::string raw;
  if (ok) {
    raw.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    // The size limit lets the length fit a DWORD, and a short read counts as a failure.
    ok = ReadFile(file, raw.data(), static_cast<DWORD>(raw.size()), &read, nullptr) && read == raw.size();
  }
  CloseHandle(file);
  if (!ok) return false;
  std::vector<uint8_t> plain = UnscrambleBuffer(raw.data(), raw.size(), kDataFileTable);
  bytes->assign(plain.begin(), plain.end());
  return true;
}

// The unnamed first parameter is ignored. A key counts only at the very start of a line, in any
// case, and the first match decides. For key "port" the line "Port = 21" yields "21", while
// "Ports=1" does not match. Nothing after the '=' gives an empty string, not the fallback.
std::u16string ReadScrambledProfileString(const std::u16string&, const std::u16string& key,
                                          const std::u16string& fallback, const std::u16string& path) {
  std::string text;
  const std::string wanted = qvplat::ToAnsi(key);
  if (wanted.empty() || !ReadScrambledFile(path, &text)) return fallback;
  bool lineStart = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (IsSeparator(c)) {
      lineStart = true;
      continue;
    }
    if (!lineStart) continue;
    lineStart = false;
    // More text than the key itself must remain, so that the byte after it can be read below.
    if (text.size() - i <= wanted.size() ||
        !qvplat::EqualNoCase(std::string_view(text).substr(i, wanted.size()), wanted))
      continue;
    const char after = text[i + wanted.size()];
    if (after != '=' && after != ' ') continue;
    size_t end = text.find_first_of("\r\n", i);
    std::string_view line = std::string_view(text).substr(i, end == std::string::npos ? std::string::npos : end - i);
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) return fallback;
    return qvplat::FromAnsi(Trim(line.substr(equals + 1)));
  }
  return fallback;
}

}  // namespace qvupd
