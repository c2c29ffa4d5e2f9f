// Code pages: UTF-8 is converted here; every other page goes through the
// host's iconv. Single-byte pages are read into a table once; multi-byte
// ones are converted as streams, with recovery at every invalid sequence.
#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/text.h"

#include "internal/machine_settings.h"

namespace qvplat {
namespace {

// Converts between byte code pages and UTF-16 for Decode, Encode and the Win32 calls at the end. A
// number is first resolved to a real page; UTF-8 is converted directly, and other pages use a
// CodePage that FindCodePage loads once by probing each byte through iconv. Single-byte pages then
// work by table lookup, the rest through iconv descriptors kept per thread. The page map and the
// cached ANSI page each have a lock; MachineAcp takes the page lock while holding its own, so
// loading a page must not ask for the ANSI page.
constexpr char16_t kReplacement = 0xFFFD;

// Filled by LoadCodePage and not changed after, which is why pages are read without a lock.
// Single-byte pages use the lookup tables; the others use iconvName for streaming and lead for
// recovery.
struct CodePage {
  UINT number = 0;
  std::string iconvName;
  bool singleByte = false;
  // The meaning of a byte depends on shift sequences before it, so probing bytes one by one says
  // nothing about lead bytes.
  bool stateful = false;
  std::array<char16_t, 256> toUnicode{};
  // Tells a byte that maps to U+0000 from one that maps to nothing; toUnicode holds zero for both.
  std::array<bool, 256> defined{};
  std::array<bool, 256> lead{};
  // Filled for single-byte pages only; multi-byte pages encode through iconv.
  std::unordered_map<char16_t, uint8_t> fromUnicode;
  // The byte of each of the first 256 characters, -1 where the page has none
  // (text is mostly in them: looked up without hashing).
  std::array<int16_t, 256> fromLatin = [] {
    std::array<int16_t, 256> a;
    a.fill(-1);
    return a;
  }();
  char16_t unicodeDefault = u'?';  // what an invalid byte sequence becomes
};

// iconv names to try for a Windows code page number.
std::vector<std::string> IconvNames(UINT cp) {
  static const std::map<UINT, const char*> special = {
      {20127, "ASCII"},         {20866, "KOI8-R"},        {21866, "KOI8-U"},       {10000, "MACINTOSH"},
      {10007, "MAC-CYRILLIC"},  {10029, "MAC-CENTRALEUROPE"}, {20932, "EUC-JP"},   {51932, "EUC-JP"},
      {51949, "EUC-KR"},        {50220, "ISO-2022-JP"},   {50221, "ISO-2022-JP"},  {50222, "ISO-2022-JP"},
      {54936, "GB18030"},       {1361, "JOHAB"},          {65000, "UTF-7"},        {28603, "ISO-8859-13"},
      {28605, "ISO-8859-15"},   {932, "CP932"},           {936, "CP936"},          {949, "CP949"},
      {950, "BIG5"},            {874, "WINDOWS-874"}};
  std::vector<std::string> names;
  if (auto it = special.find(cp); it != special.end()) names.push_back(it->second);
  // 28591 gives ISO-8859-1 and 28599 gives ISO-8859-9.
  if (cp >= 28591 && cp <= 28599) names.push_back("ISO-8859-" + std::to_string(cp - 28590));
  if (cp == 950) names.push_back("CP950");
  // The general spellings come after the special names, because LoadCodePage takes the first one
  // iconv can open.
  names.push_back("CP" + std::to_string(cp));
  names.push_back("WINDOWS-" + std::to_string(cp));
  names.push_back("IBM" + std::to_string(cp));
  return names;
}

// Converts `in` with a fresh descriptor; returns the errno of the first
// failure (0 on success) and the UTF-16 output.
int ConvertOnce(iconv_t cd, const std::string& in, std::u16string* out) {
  // The same descriptor probes all 256 bytes, so state left by the byte before is cleared here.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char16_t buffer[16];
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = reinterpret_cast<char*>(buffer);
  size_t dstLeft = sizeof(buffer);
  int err = 0;
  if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) err = errno;
  // A call without input makes iconv write out anything it held back; without it such a byte would
  // seem to give no output.
  if (!err && iconv(cd, nullptr, nullptr, &dst, &dstLeft) == static_cast<size_t>(-1)) err = errno;
  // iconv has moved dst past what it wrote, so the distance from the buffer's start is the number
  // of units.
  out->assign(buffer, static_cast<size_t>(reinterpret_cast<char16_t*>(dst) - buffer));
  return err;
}

// Learns the page by converting each byte value alone. One unit out means a complete character,
// EILSEQ an unassigned byte, and anything else that the page is not single-byte. Returns null when
// iconv knows none of the names.
std::unique_ptr<CodePage> LoadCodePage(UINT number) {
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  std::string name;
  for (auto& candidate : IconvNames(number)) {
    // The byte order is named so that the output carries no byte order mark, which would be
    // counted as a character in the probes.
    cd = iconv_open("UTF-16LE", candidate.c_str());
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      name = candidate;
      break;
    }
  }
  if (name.empty()) return nullptr;
  auto page = std::make_unique<CodePage>();
  page->number = number;
  page->iconvName = name;
  page->stateful = number == 65000 || (number >= 50220 && number <= 50222);
  bool single = true;
  for (int b = 0; b < 256; ++b) {
    std::u16string unit;
    int err = ConvertOnce(cd, std::string(1, static_cast<char>(b)), &unit);
    if (err == 0 && unit.size() == 1) {
      page->toUnicode[b] = unit[0];
      page->defined[b] = true;
    } else if (err == EILSEQ) {
      // Windows maps the holes of its 125x pages to the C1 controls.
      if (b >= 0x80 && b <= 0x9F && ((number >= 1250 && number <= 1258) || number == 874)) {
        // Where iconv rejects byte 0x81 of page 1252, the table gives U+0081, and the reverse
        // table built below maps it back to 0x81.
        page->toUnicode[b] = static_cast<char16_t>(b);
        page->defined[b] = true;
      }
    } else {
      single = false;
      // EINVAL means the input ended inside a character, so this byte starts a longer one. In a
      // stateful page it may just start a shift sequence, so it is not marked.
      if (err == EINVAL && !page->stateful) page->lead[b] = true;
    }
  }
  iconv_close(cd);
  page->singleByte = single && !page->stateful;
  if (!page->singleByte) page->lead[0] = false;
  if (page->singleByte) {
    page->lead.fill(false);
    for (int b = 255; b >= 0; --b)  // the lowest byte wins where two map to one character
      if (page->defined[b]) {
        page->fromUnicode[page->toUnicode[b]] = static_cast<uint8_t>(b);
        // Repeats the entry for characters below 256, where EncodePage looks first.
        if (page->toUnicode[b] < 256) page->fromLatin[page->toUnicode[b]] = static_cast<int16_t>(b);
      }
  }
  if (number == 932) page->unicodeDefault = 0x30FB;  // the page's own default (KATAKANA MIDDLE DOT)
  return page;
}

// Guards the map in FindCodePage, not the pages themselves.
std::mutex g_pagesLock;

const CodePage* FindCodePage(UINT number) {
  static auto* pages = new std::map<UINT, std::unique_ptr<CodePage>>;  // outlives static destructors
  std::lock_guard guard(g_pagesLock);
  auto it = pages->find(number);
  // A page that cannot be loaded is stored as null, so its names are not tried again. Loading
  // under the lock keeps two threads from doing it twice, and the pointers handed out stay valid
  // because entries are not removed.
  if (it == pages->end()) it = pages->emplace(number, LoadCodePage(number)).first;
  return it->second.get();
}

// A descriptor per thread and direction, reused between calls.
class IconvCache {
 public:
  // Runs when the owning thread ends; until then the descriptors belong to the cache and callers
  // must not close them.
  ~IconvCache() {
    for (auto& [key, cd] : entries_) iconv_close(cd);
  }
  iconv_t Get(const std::string& to, const std::string& from) {
    // The direction is part of the key, since decoding and encoding one page need different
    // descriptors.
    std::string key = to + "<" + from;
    auto it = entries_.find(key);
    if (it == entries_.end()) {
      iconv_t cd = iconv_open(to.c_str(), from.c_str());
      if (cd == reinterpret_cast<iconv_t>(-1)) return cd;
      it = entries_.emplace(key, cd).first;
    }
    // An earlier conversion may have stopped midway, so each user gets the descriptor in its
    // initial state.
    iconv(it->second, nullptr, nullptr, nullptr, nullptr);
    return it->second;
  }

 private:
  std::map<std::string, iconv_t> entries_;
};

// A descriptor carries conversion state, so two threads cannot use one at the same time.
thread_local IconvCache t_iconv;

// ---- The machine's pages -----------------------------------------------------

UINT OemFor(UINT acp) {
  // 874, 1258 and the East Asian pages serve as their own OEM page; any page not listed, 1252
  // among them, gets 437.
  switch (acp) {
    case 1250: return 852;
    case 1251: return 866;
    case 1253: return 737;
    case 1254: return 857;
    case 1255: return 862;
    case 1256: return 720;
    case 1257: return 775;
    case 874: return 874;
    case 932: return 932;
    case 936: return 936;
    case 949: return 949;
    case 950: return 950;
    case 1258: return 1258;
    default: return 437;
  }
}

// The ANSI page is read from the machine's settings, again only when they
// change (every conversion asks for it).
UINT MachineAcp() {
  struct Cache {
    bool valid = false;
    uint64_t version = 0;
    UINT acp = 1252;
  };
  static std::mutex lock;
  static Cache cache;
  // Read before the setting itself: if the settings change in between, the cache keeps the older
  // number and the next call reads them again.
  const uint64_t version = MachineSettingsVersion();
  std::lock_guard guard(lock);
  if (!cache.valid || cache.version != version) {
    UINT acp = 1252;
    std::string text = MachineSetting("acp", "1252");
    char* end = nullptr;
    unsigned long value = std::strtoul(text.c_str(), &end, 10);
    // The whole text must be a number. Values up to 3 are the placeholders such as CP_ACP that
    // would resolve back to this function, and an empty setting reads as 0; these, UTF-8 and pages
    // that do not load leave 1252.
    if (end && *end == '\0' && value > 3 && value != 65001 && value < 65536 && FindCodePage(static_cast<UINT>(value)))
      acp = static_cast<UINT>(value);
    cache.valid = true;
    cache.version = version;
    cache.acp = acp;
  }
  return cache.acp;
}

// ---- UTF-8 ---------------------------------------------------------------------

// Decodes UTF-8; each maximal invalid subsequence becomes one U+FFFD (or,
// when strict, fails).
bool DecodeUtf8(const unsigned char* s, size_t n, bool strict, std::u16string& out) {
  size_t i = 0;
  while (i < n) {
    unsigned char c = s[i];
    if (c < 0x80) {
      out += static_cast<char16_t>(c);
      ++i;
      continue;
    }
    // Number of continuation bytes that must follow the lead byte.
    size_t need;
    uint32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the first continuation byte
    if (c >= 0xC2 && c <= 0xDF) { need = 1; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) {
      need = 2; cp = c & 0x0F;
      if (c == 0xE0) lo = 0xA0;   // no overlong forms
      if (c == 0xED) hi = 0x9F;   // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3; cp = c & 0x07;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;   // nothing above U+10FFFF
    } else {
      // Reached by a stray continuation byte, by C0 and C1, and by F5 and above, none of which can
      // start a character.
      if (strict) return false;
      out += kReplacement;
      ++i;
      continue;
    }
    size_t k = 1;
    for (; k <= need && i + k < n; ++k) {
      unsigned char t = s[i + k];
      // Only the first continuation byte has the narrowed range; later ones take 80 to BF.
      if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xBF)) break;
      cp = (cp << 6) | (t & 0x3F);
    }
    // Stopped early, by a bad byte or the end of input. E2 82 41 breaks at k = 2, so E2 82 becomes
    // one U+FFFD and 41 is read next as "A".
    if (k <= need) {
      if (strict) return false;
      out += kReplacement;
      i += k;  // the valid prefix is consumed with the lead byte
      continue;
    }
    i += need + 1;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and lower ten bits 0x200 give DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return true;
}

// Appends to out, joining surrogate pairs into one four-byte sequence. A lone surrogate has no
// UTF-8 form: it fails when strict and otherwise becomes U+FFFD. On failure out keeps what was
// encoded before it.
bool EncodeUtf8(const char16_t* s, size_t n, bool strict, std::string& out) {
  for (size_t i = 0; i < n; ++i) {
    uint32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      if (strict) return false;
      cp = kReplacement;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return true;
}

// ---- Other pages ---------------------------------------------------------------

bool DecodePage(const CodePage& page, const unsigned char* s, size_t n, bool strict, std::u16string& out) {
  if (page.singleByte) {
    for (size_t i = 0; i < n; ++i) {
      if (page.defined[s[i]]) {
        out += page.toUnicode[s[i]];
      } else {
        if (strict) return false;
        out += page.unicodeDefault;
      }
    }
    return true;
  }
  iconv_t cd = t_iconv.Get("UTF-16LE", page.iconvName);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char* src = reinterpret_cast<char*>(const_cast<unsigned char*>(s));
  size_t left = n;
  char16_t chunk[256];
  for (;;) {
    char* dst = reinterpret_cast<char*>(chunk);
    size_t room = sizeof(chunk);
    // Once the input is used up the call turns into a flush, which goes through the same loop in
    // case its output does not fit one chunk.
    size_t r = left ? iconv(cd, &src, &left, &dst, &room) : iconv(cd, nullptr, nullptr, &dst, &room);
    int err = r == static_cast<size_t>(-1) ? errno : 0;
    // Appended before the error is looked at, because iconv keeps what it converted ahead of the
    // point where it stopped.
    out.append(chunk, static_cast<size_t>(reinterpret_cast<char16_t*>(dst) - chunk));
    // The chunk was full; iconv has advanced src and left, so the next round carries on from
    // there.
    if (err == E2BIG) continue;
    if (err == EILSEQ || err == EINVAL) {
      if (strict) return false;
      out += page.unicodeDefault;
      // A lead byte takes its (bad) trail byte with it unless that is plain ASCII.
      size_t skip = 1;
      auto b = static_cast<unsigned char>(src[0]);
      // On page 932, 81 20 loses just the 81 and keeps the space, while 81 FF is dropped as a
      // pair.
      if (page.lead[b] && left >= 2 && static_cast<unsigned char>(src[1]) >= 0x40) skip = 2;
      // The input ends inside a character and no more bytes will come, so the whole rest is
      // covered by the one default character.
      if (err == EINVAL) skip = left;
      src += skip;
      left -= skip;
      // Clears what the bad sequence left in the descriptor, so the next byte is read as the start
      // of a character.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      continue;
    }
    if (err) return false;
    if (left == 0 && r != static_cast<size_t>(-1)) {
      // Flush the shift state of stateful pages once the input is used up.
      dst = reinterpret_cast<char*>(chunk);
      room = sizeof(chunk);
      iconv(cd, nullptr, nullptr, &dst, &room);
      out.append(chunk, static_cast<size_t>(reinterpret_cast<char16_t*>(dst) - chunk));
      return true;
    }
  }
}

// `fallback` is what an unmappable character becomes.
bool EncodePage(const CodePage& page, const char16_t* s, size_t n, const std::string& fallback, std::string& out,
                bool* usedDefault) {
  if (page.singleByte) {
    out.reserve(out.size() + n);
    for (size_t i = 0; i < n; ++i) {
      // The array answers for the first 256 characters; -1 sends the rest on to the hash map.
      if (s[i] < 256 && page.fromLatin[s[i]] >= 0) {
        out += static_cast<char>(page.fromLatin[s[i]]);
        continue;
      }
      auto it = page.fromUnicode.find(s[i]);
      if (it != page.fromUnicode.end()) {
        out += static_cast<char>(it->second);
      } else {
        // The fallback is already in the page's own bytes and is not converted again.
        out += fallback;
        *usedDefault = true;
        // A surrogate pair is one character.
        if (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) ++i;
      }
    }
    return true;
  }
  iconv_t cd = t_iconv.Get(page.iconvName, "UTF-16LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char* src = reinterpret_cast<char*>(const_cast<char16_t*>(s));
  // iconv counts bytes, not UTF-16 units.
  size_t left = n * sizeof(char16_t);
  char chunk[512];
  for (;;) {
    char* dst = chunk;
    size_t room = sizeof(chunk);
    size_t r = left ? iconv(cd, &src, &left, &dst, &room) : iconv(cd, nullptr, nullptr, &dst, &room);
    int err = r == static_cast<size_t>(-1) ? errno : 0;
    out.append(chunk, static_cast<size_t>(dst - chunk));
    if (err == E2BIG) continue;
    if (err == EILSEQ || err == EINVAL) {
      // Return to the initial shift state before the default character.
      dst = chunk;
      room = sizeof(chunk);
      iconv(cd, nullptr, nullptr, &dst, &room);
      out.append(chunk, static_cast<size_t>(dst - chunk));
      // Goes out as raw bytes, which read correctly only in the initial shift state that the flush
      // above restored.
      out += fallback;
      *usedDefault = true;
      char16_t unit;
      std::memcpy(&unit, src, sizeof(unit));
      size_t skip = sizeof(char16_t);
      // A surrogate pair iconv cannot map is skipped as a whole, giving one fallback and not two.
      if (unit >= 0xD800 && unit <= 0xDBFF && left >= 4) {
        char16_t next;
        std::memcpy(&next, src + 2, sizeof(next));
        if (next >= 0xDC00 && next <= 0xDFFF) skip = 4;
      }
      if (skip > left) skip = left;
      src += skip;
      left -= skip;
      continue;
    }
    if (err) return false;
    if (left == 0) {
      // Ends stateful output in the initial shift state, so text appended after it is not read in
      // the wrong character set.
      dst = chunk;
      room = sizeof(chunk);
      iconv(cd, nullptr, nullptr, &dst, &room);
      out.append(chunk, static_cast<size_t>(dst - chunk));
      return true;
    }
  }
}

// Picks the bytes that stand for an unmappable character. Two are taken only when the first is a
// lead byte of a multi-byte page and a second is there; null or empty gives "?".
std::string DefaultCharFor(const CodePage& page, LPCCH given) {
  if (!given || !given[0]) return "?";
  if (!page.singleByte && page.lead[static_cast<unsigned char>(given[0])] && given[1]) return std::string(given, 2);
  return std::string(1, given[0]);
}

}  // namespace

// Replaces the placeholder numbers by real pages; the thread's page is the same as the machine's.
// Other numbers come back unchanged and unchecked, so a page that does not exist shows up in
// FindCodePage.
UINT ResolveCodePage(UINT codePage) {
  switch (codePage) {
    case CP_ACP:
    case CP_THREAD_ACP: return MachineAcp();
    case CP_OEMCP: return OemFor(MachineAcp());
    case CP_MACCP: return 10000;
    default: return codePage;
  }
}

// Lenient decoding: invalid bytes become the default character and still count as success. ok
// turns false when the page cannot be loaded or iconv fails, and may be null.
std::u16string Decode(UINT codePage, std::string_view bytes, bool* ok) {
  UINT cp = ResolveCodePage(codePage);
  std::u16string out;
  bool done;
  auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  if (cp == CP_UTF8) {
    done = DecodeUtf8(s, bytes.size(), false, out);
  } else {
    const CodePage* page = FindCodePage(cp);
    done = page && DecodePage(*page, s, bytes.size(), false, out);
  }
  if (ok) *ok = done;
  return out;
}

// Unmappable characters become "?" without being reported; ok tells only whether the conversion
// could run.
std::string Encode(UINT codePage, std::u16string_view text, bool* ok) {
  UINT cp = ResolveCodePage(codePage);
  std::string out;
  bool done;
  if (cp == CP_UTF8) {
    done = EncodeUtf8(text.data(), text.size(), false, out);
  } else {
    const CodePage* page = FindCodePage(cp);
    bool used = false;
    done = page && EncodePage(*page, text.data(), text.size(), "?", out, &used);
  }
  if (ok) *ok = done;
  return out;
}

}  // namespace qvplat

namespace {

// The UTF-16 and UTF-32 numbers, which IsValidCodePage accepts but the two conversion calls
// refuse.
bool IsUtf16Page(UINT cp) { return cp == 1200 || cp == 1201 || cp == 12000 || cp == 12001; }

template <class Out>
int Deliver(const Out& result, typename Out::value_type* dst, int capacity) {
  if (result.size() > static_cast<size_t>(INT32_MAX)) {
    SetLastError(ERROR_ARITHMETIC_OVERFLOW);
    return 0;
  }
  int needed = static_cast<int>(result.size());
  // Zero capacity asks for the size, and dst is not touched.
  if (capacity == 0) return needed;
  if (needed > capacity) {
    // As much as fits is still written before the call fails: "hello" into 3 units leaves "hel"
    // and returns 0.
    std::memcpy(dst, result.data(), static_cast<size_t>(capacity) * sizeof(typename Out::value_type));
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, result.data(), result.size() * sizeof(typename Out::value_type));
  return needed;
}

}  // namespace

extern "C" {

// Converts the whole input into a string first and lets Deliver copy or count it, so a size query
// and the real call give the same number.
int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH src, int srcLen, LPWSTR dst, int dstLen) {
  if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst) ||
      (dst && static_cast<const void*>(src) == static_cast<const void*>(dst))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  UINT cp = qvplat::ResolveCodePage(codePage);
  bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
  if (cp == CP_UTF8 || cp == CP_UTF7) {
    // The composition flags have no meaning for these two pages and are refused.
    if (flags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS)) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
  } else if ((flags & ~static_cast<DWORD>(MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS)) ||
             ((flags & MB_PRECOMPOSED) && (flags & MB_COMPOSITE))) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  // With -1 the terminator is converted and counted, so "abc" gives 4. With an explicit length
  // none is added.
  size_t n = srcLen < 0 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
  auto* bytes = reinterpret_cast<const unsigned char*>(src);
  std::u16string out;
  bool done;
  if (cp == CP_UTF8) {
    done = qvplat::DecodeUtf8(bytes, n, strict, out);
  } else {
    const qvplat::CodePage* page = IsUtf16Page(cp) ? nullptr : qvplat::FindCodePage(cp);
    if (!page) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    done = qvplat::DecodePage(*page, bytes, n, strict, out);
  }
  if (!done) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  return Deliver(out, dst, dstLen);
}

int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH src, int srcLen, LPSTR dst, int dstLen,
                               LPCCH defaultChar, LPBOOL usedDefaultChar) {
  if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst) ||
      (dst && static_cast<const void*>(src) == static_cast<const void*>(dst))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  UINT cp = qvplat::ResolveCodePage(codePage);
  // Cleared before the later checks, so a call that fails in them leaves FALSE behind.
  if (usedDefaultChar) *usedDefaultChar = FALSE;
  size_t n = srcLen < 0 ? qvplat::WLen(src) + 1 : static_cast<size_t>(srcLen);
  std::string out;
  if (cp == CP_UTF8 || cp == CP_UTF7) {
    // Both arguments are refused, even as a plain query, since these pages have no default
    // character to report.
    if (defaultChar || usedDefaultChar) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    if (flags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) {
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
    }
  } else if ((flags & WC_ERR_INVALID_CHARS) && cp != 54936) {
    // Outside UTF-8 and UTF-7, only GB18030 (54936) takes this flag.
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  } else if (flags & ~static_cast<DWORD>(WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR |
                                          WC_NO_BEST_FIT_CHARS | WC_ERR_INVALID_CHARS)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  if (cp == CP_UTF8) {
    if (!qvplat::EncodeUtf8(src, n, (flags & WC_ERR_INVALID_CHARS) != 0, out)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
  } else {
    const qvplat::CodePage* page = IsUtf16Page(cp) ? nullptr : qvplat::FindCodePage(cp);
    if (!page) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    bool used = false;
    if (!qvplat::EncodePage(*page, src, n, qvplat::DefaultCharFor(*page, defaultChar), out, &used)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
    // EncodePage has no strict mode; that the fallback was used is how an invalid character is
    // noticed here, after the conversion.
    if (used && (flags & WC_ERR_INVALID_CHARS)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
    if (usedDefaultChar) *usedDefaultChar = used ? TRUE : FALSE;
  }
  return Deliver(out, dst, dstLen);
}

UINT WINAPI GetACP() { return qvplat::ResolveCodePage(CP_ACP); }
UINT WINAPI GetOEMCP() { return qvplat::ResolveCodePage(CP_OEMCP); }

BOOL WINAPI IsValidCodePage(UINT cp) {
  // Numbers up to CP_THREAD_ACP are placeholders, not pages.
  if (cp <= CP_THREAD_ACP) return FALSE;
  if (cp == CP_UTF8 || IsUtf16Page(cp)) return TRUE;
  // Asking about a number loads its page, so a later conversion finds it ready.
  return qvplat::FindCodePage(cp) ? TRUE : FALSE;
}

BOOL WINAPI IsDBCSLeadByteEx(UINT codePage, BYTE b) {
  UINT cp = qvplat::ResolveCodePage(codePage);
  // UTF-8 has no page table, and its sequences are not double-byte characters.
  if (cp == CP_UTF8) return FALSE;
  const qvplat::CodePage* page = qvplat::FindCodePage(cp);
  if (!page) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Reads the table made by probing in LoadCodePage; for single-byte pages every entry is false.
  return page->lead[b] ? TRUE : FALSE;
}

BOOL WINAPI IsDBCSLeadByte(BYTE b) { return IsDBCSLeadByteEx(CP_ACP, b); }

}  // extern "C"
