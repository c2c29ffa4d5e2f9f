/*
 * Chooses the resident printer font that stands in for a TrueType face by adding up a score per
 * candidate and taking the first index with the highest one. SubstituteByTable admits candidates
 * that the substitution table names and then requires a matching character set;
 * SubstituteBySimilarity tries that first and otherwise scores character set, name, pitch and
 * style over the whole list. The pitch and style steps touch only the candidates that share the
 * best score so far, so the maximum has to be refreshed between steps. The loaded table stays in
 * the caller's pointer for the next call.
 */
#include "FontSubst.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "DeviceDataSet.h"
#include "DeviceFonts.h"

namespace kzr {
namespace {

// Face names that count as one family; each group ends with a null entry.
const char16_t* const kGroups[][11] = {
    {u"KZ リョービ 本明朝-L", u"平成明朝", u"ＭＳ 明朝", nullptr},
    {u"KZ リョービ P本明朝-L", u"ＭＳ Ｐ明朝", nullptr},
    {u"@KZ リョービ 本明朝-L", u"@平成明朝", u"@ＭＳ 明朝", nullptr},
    {u"@KZ リョービ P本明朝-L", u"@ＭＳ Ｐ明朝", nullptr},
    {u"KZ リョービ ゴシック-B", u"平成角ゴシック", u"ＭＳ ゴシック", nullptr},
    {u"KZ リョービ Pゴシック-B", u"ＭＳ Ｐゴシック", nullptr},
    {u"@KZ リョービ ゴシック-B", u"@平成角ゴシック", u"@ＭＳ ゴシック", nullptr},
    {u"@KZ リョービ Pゴシック-B", u"@ＭＳ Ｐゴシック", nullptr},
    {u"Arial", u"CS Triumvirate", u"Helv", u"Helvetica", u"Swiss", nullptr},
    {u"Courier New", u"CS Courier", u"Courier", nullptr},
    {u"Times New Roman", u"CS Times Roman", u"Tms Rmn", u"Times Roman", u"TimesRoman", u"Times", u"TmsRmn",
     u"Varitimes", u"Dutch", u"TimesNewRomanPS", nullptr},
    {u"Bookman Old Style", u"ITC Bookman", u"Bookman", nullptr},
    {u"Century", u"Classic", nullptr},
    {u"Century Schoolbook", u"NewCenturySchlbk", u"NewCenturySchoolBook", u"New Century SchoolBook",
     u"CenturySchoolBook", nullptr},
    {u"Book Antiqua", u"Modern", u"Bookman Antiqua", u"Zapf Calligraphic", u"ZapfCalligraphic", u"Paratino", nullptr},
};
constexpr int kGroupCount = static_cast<int>(sizeof(kGroups) / sizeof(kGroups[0]));
static_assert(kGroupCount == 15);

// PitchScore uses these two lists for faces whose own family nibble is 0x20: a face here may still
// go with a resident font of family 0x10, one in kSansLike with a resident font of family 0x30.
const char16_t* const kSerifLike[] = {u"Century", u"Century Gothic", u"Colonna MT", u"Footlight MT Light",
                                      u"Garamond"};
const char16_t* const kSansLike[] = {u"Arial", u"Arial Black", u"Arial Narrow", u"Arial Rounded MT Bold", u"Kino MT"};

// Folds A to Z only; Japanese and full-width letters must match exactly.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool EqualNoCase(const char16_t* a, const char16_t* b) {
  for (; *a != 0 && *b != 0; ++a, ++b)
    if (Lower(*a) != Lower(*b)) return false;
  // Both strings must have ended here, so a mere prefix is not equal, unlike in NamePrefixEqual.
  return *a == *b;
}

template <size_t N>
bool InList(const char16_t* const (&list)[N], const char16_t* name) {
  return std::any_of(std::begin(list), std::end(list), [&](const char16_t* n) { return EqualNoCase(n, name); });
}

// Two sets from this class match each other in SubstituteByTable, for example 0 and 255.
// SubstituteBySimilarity does not use the class and wants the same value.
bool FirstClass(uint8_t charset) { return charset == 0 || charset == 1 || charset == 2 || charset == 255; }

// The scores of one call: bytes that wrap, and their maximum.
struct Scores {
  std::vector<uint8_t> value;
  uint8_t maximum = 0;
  // Must run after a change to the scores: First looks for the maximum, and a stale one may no
  // longer be in the list.
  void Refresh() { maximum = value.empty() ? 0 : *std::max_element(value.begin(), value.end()); }
  uint16_t First() const {
    return static_cast<uint16_t>(std::find(value.begin(), value.end(), maximum) - value.begin());
  }
};

// Italic and weight decide among the best so far.
void StyleStep(Scores& s, const IFIMETRICS* ifi, FONTOBJ* font, DeviceFontEntry* const* candidates) {
  const bool italic = (font->flFontType & FO_SIM_ITALIC) || (ifi->fsSelection & FM_SEL_ITALIC);
  const int w = ifi->usWinWeight;
  const uint8_t best = s.maximum;
  for (size_t i = 0; i < s.value.size(); ++i) {
    if (s.value[i] != best) continue;
    const bool upright = candidates[i]->style == 0;
    const int v = candidates[i]->weight;
    // The right slant earns 57, an upright face for an italic run 45, a slanted face for an
    // upright run nothing. A bold italic run of weight 700 gives an italic 700 face 57 + 30 - 0 +
    // 10 = 97, an italic 400 face 94 and an upright 700 face 85.
    int e = italic == !upright ? 57 : italic ? 45 : 0;
    // A face no heavier than the run is preferred: for weight 400, a 300 face of the right slant
    // gains 96 and a 500 face 66.
    if (v <= w) e += 30;
    s.value[i] = static_cast<uint8_t>(s.value[i] + e - std::abs(w - v) / 100 + 10);
  }
  s.Refresh();
}

// The resident set names the bold and italic faces of a family by the
// regular face's name and style words ("Arial Bd It", "Helvetica Obl"); the
// table names the regular face, and the style step then takes the one whose
// weight and slant the run has, so that a bold or italic run keeps its look.
bool StyleFaceOf(const WCHAR* face, const WCHAR* regular) {
  const std::u16string_view f(face);
  std::u16string_view r(regular);
  // "Times Rm" and "Univers Md" name their family's regular weight.
  for (std::u16string_view word : {u" Rm", u" Md", u" Roman", u" Medium", u" Regular"})
    if (r.size() > word.size() && r.substr(r.size() - word.size()) == word) r.remove_suffix(word.size());
  // The name must go on after the family with a space and at least one more character; case counts
  // here.
  if (f.size() <= r.size() + 1 || f.substr(0, r.size()) != r || f[r.size()] != u' ') return false;
  static constexpr std::u16string_view kWords[] = {u"Bd", u"It", u"Obl", u"Bold", u"Italic", u"Oblique"};
  std::u16string_view rest = f.substr(r.size() + 1);
  while (!rest.empty()) {
    const size_t end = std::min(rest.find(u' '), rest.size());
    // One word outside the list refuses the face: "Arial Bd It" belongs to "Arial", "Arial Black"
    // does not. A double space yields an empty word and is refused too.
    if (std::find(std::begin(kWords), std::end(kWords), rest.substr(0, end)) == std::end(kWords)) return false;
    rest = end < rest.size() ? rest.substr(end + 1) : std::u16string_view();
  }
  return true;
}

// The first group in table order wins, and names compare over the shorter length, so the order of
// kGroups matters for names that begin alike.
int GroupOf(const WCHAR* face) {
  for (int g = 0; g < kGroupCount; ++g)
    if (InFamilyGroup(face, g)) return g;
  return -1;
}

// Pitch weighs 16, the family nibble 8 and the two face lists 4, so pitch outweighs the others
// together. Resident 0x11 against TrueType 0x12 gives 16 + 8 = 24. Bit 0 set in the resident value
// pairs with TrueType pitch 2, clear with pitch 1.
uint8_t PitchScore(uint8_t resident, uint8_t trueType, const WCHAR* face) {
  uint8_t score = 0;
  const int pitch = trueType & 3;
  if (((resident & 1) && pitch == 2) || (!(resident & 1) && pitch == 1)) score += 16;
  if ((resident & 0xF0) == (trueType & 0xF0)) score += 8;
  if ((trueType & 0xF0) == 0x20 && (((resident & 0xF0) == 0x10 && InList(kSerifLike, face)) ||
                                    ((resident & 0xF0) == 0x30 && InList(kSansLike, face))))
    score += 4;
  return score;
}

}  // namespace

// Zero means equal, the reverse of EqualNoCase. An empty string equals any name, so callers have
// to rule it out beforehand.
int NamePrefixEqual(const WCHAR* a, const WCHAR* b) {
  if (a == nullptr || b == nullptr) return 1;
  for (; *a != 0 && *b != 0; ++a, ++b)
    if (Lower(*a) != Lower(*b)) return 1;
  return 0;
}

int GetFamilyGroup(int what, int group, int name, int* count, WCHAR** copy) {
  if (what == 1) {
    if (count == nullptr) return 0;
    *count = kGroupCount;
    return 1;
  }
  if (what != 2 || copy == nullptr || group < 0 || group >= kGroupCount || name < 0) return 0;
  // Walks up to the wanted name so that an index beyond the group stops at its null entry and
  // never reads past it: in group 0, name 3 and name 50 both end at entry 3.
  for (int j = 0; j <= name; ++j)
    if (kGroups[group][j] == nullptr) return 0;
  const std::u16string text(kGroups[group][name]);
  *copy = new WCHAR[text.size() + 1];
  std::memcpy(*copy, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return 1;
}

int InFamilyGroup(const WCHAR* name, int group) {
  if (name == nullptr || group < 0 || group >= kGroupCount) return 0;
  for (const char16_t* const* n = kGroups[group]; *n != nullptr; ++n)
    if (NamePrefixEqual(name, *n) == 0) return 1;
  return 0;
}

uint16_t SubstituteByTable(WCHAR** table, FONTOBJ* font, const WCHAR* face, HANDLE printer, void*, uint32_t count,
                           DeviceFontEntry* const* candidates, uint16_t* index) {
  if (table == nullptr || font == nullptr || face == nullptr || index == nullptr) return kSubstFailed;
  if (count == 0 || candidates == nullptr || face[0] == 0) return kSubstNone;
  if (*table == nullptr) *table = GetFontSubstTable(printer);
  if (*table == nullptr) return kSubstFailed;
  const WCHAR* resident = FindFontSubst(*table, face);
  if (resident == nullptr) return kSubstNone;
  Scores s;
  s.value.assign(count, 0);
  for (uint32_t i = 0; i < count; ++i) {
    // One candidate without a face name fails the whole call, even if an earlier one matched.
    if (candidates[i] == nullptr || candidates[i]->faceName == nullptr || candidates[i]->faceName[0] == 0)
      return kSubstFailed;
    if (std::u16string_view(candidates[i]->faceName) == std::u16string_view(resident) ||
        StyleFaceOf(candidates[i]->faceName, resident))
      s.value[i] += 2;
  }
  s.Refresh();
  if (s.maximum == 0) return kSubstNone;
  const IFIMETRICS* ifi = FONTOBJ_pifi(font);
  if (ifi == nullptr) return kSubstNoMetrics;
  // The character set: the Western sets count as one class.
  const uint8_t before = s.maximum;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t set = candidates[i]->charset;
    if (s.value[i] == before && ((FirstClass(set) && FirstClass(ifi->jWinCharSet)) || set == ifi->jWinCharSet))
      s.value[i] = static_cast<uint8_t>(s.value[i] + 16);
  }
  s.Refresh();
  // No candidate with the right name has the run's character set, so the table's pair is not used.
  if (s.maximum == before) return kSubstNone;
  StyleStep(s, ifi, font, candidates);
  *index = s.First();
  return kSubstFound;
}

uint16_t SubstituteBySimilarity(WCHAR** table, FONTOBJ* font, const WCHAR* face, HANDLE printer, void* spare,
                                uint32_t count, DeviceFontEntry* const* candidates, uint16_t* index) {
  if (table == nullptr || font == nullptr || face == nullptr || index == nullptr || candidates == nullptr)
    return kSubstFailed;
  // Any other result, a failure to load the table included, goes on to the scoring below.
  if (SubstituteByTable(table, font, face, printer, spare, count, candidates, index) == kSubstFound)
    return kSubstFound;
  const IFIMETRICS* ifi = FONTOBJ_pifi(font);
  if (ifi == nullptr) return kSubstNoMetrics;
  if (count == 0) return kSubstFailed;
  Scores s;
  s.value.assign(count, 0);
  for (uint32_t i = 0; i < count; ++i) {
    if (candidates[i] == nullptr) return kSubstFailed;
    if (candidates[i]->charset == ifi->jWinCharSet) s.value[i] = 16;
  }
  s.Refresh();
  const uint8_t before = s.maximum;
  if (face[0] != 0) {
    const int group = GroupOf(face);
    // Names starting with @ are compared only with each other; a candidate of the other sort gains
    // nothing from its name.
    const bool vertical = face[0] == u'@';
    for (uint32_t i = 0; i < count; ++i) {
      const WCHAR* name = candidates[i]->faceName;
      if (name == nullptr || name[0] == 0 || (name[0] == u'@') != vertical) continue;
      // The group is tested first, so even an identical name gains 2 when it belongs to the face's
      // group; 4 is for an identical name outside it.
      const uint8_t gain = group >= 0 && InFamilyGroup(name, group) ? 2 : EqualNoCase(name, face) ? 4 : 1;
      s.value[i] = static_cast<uint8_t>(s.value[i] + gain);
    }
    s.Refresh();
  }
  // A gain of 2 or more on top of the best character-set score means the name decided. With 16
  // before, 18 skips the pitch step, while 17 means that no family matched and pitch has to
  // separate the candidates.
  if (!(s.maximum > before + 1)) {
    const uint8_t best = s.maximum;
    for (uint32_t i = 0; i < count; ++i)
      if (s.value[i] == best)
        s.value[i] = static_cast<uint8_t>(s.value[i] + PitchScore(candidates[i]->pitchFamily, ifi->jWinPitchAndFamily, face));
    s.Refresh();
  }
  StyleStep(s, ifi, font, candidates);
  *index = s.First();
  return kSubstFound;
}

}  // namespace kzr
