/*
 * Builds the phone lines for a product and tells whether a refreshed phone list alters the line
 * already picked. Entry ids link everything: a product names its ids, and each id leads to a
 * number and, read as an English country name, to a resource string. The initial data stands in
 * only for a missing id list, while SelectedContactChanged compares both sets.
 */
#include "Contacts.h"

#include <algorithm>

#include "qvplat/text.h"

namespace qvsupplies {

namespace {

// Two full pieces and the " - " between them make 127 + 3 + 127 = 257 characters, so the line
// limit of 255 can still cut the last two.
constexpr size_t kPieceMax = 127;
constexpr size_t kLineMax = 255;

// The id stands beside each name because the table order is not numeric: Brazil has 4557 and comes
// before Argentina with 4555.
struct Country {
  const char16_t* name;
  uint32_t text;
};
// The reorder library's own numbering, which is not the status window's.
constexpr Country kCountries[] = {
    {u"Canada", 4501}, {u"Colombia", 4502}, {u"Mexico", 4503}, {u"Puerto Rico", 4504}, {u"United States", 4505},
    {u"Australia", 4506}, {u"China", 4507}, {u"Japan", 4508}, {u"Malaysia", 4509}, {u"New Zealand", 4510},
    {u"Singapore", 4511}, {u"Algeria", 4512}, {u"Austria", 4513}, {u"Belgium", 4514}, {u"Denmark", 4515},
    {u"France", 4516}, {u"Germany", 4517}, {u"Ireland", 4518}, {u"Italy", 4519}, {u"Liechtenstein", 4520},
    {u"Luxembourg", 4521}, {u"Netherlands", 4522}, {u"Norway", 4523}, {u"South Africa", 4524}, {u"Spain", 4525},
    {u"Sweden", 4526}, {u"Switzerland", 4527}, {u"United Kingdom", 4528}, {u"Finland", 4529}, {u"Poland", 4530},
    {u"Portugal", 4531}, {u"Czech Republic", 4532}, {u"Egypt", 4533}, {u"Greece", 4534}, {u"Jordan", 4535},
    {u"Lebanon", 4536}, {u"Russia", 4537}, {u"Saudi Arabia", 4538}, {u"United Arab Emirates", 4539},
    {u"Trinidad and Tobago", 4540}, {u"Tunisia", 4541}, {u"Turkey", 4542}, {u"Kuwait", 4543}, {u"Oman", 4544},
    {u"Qatar", 4545}, {u"Yemen", 4546}, {u"Israel", 4547}, {u"Hungary", 4548}, {u"Morocco", 4549},
    {u"Romania", 4550}, {u"Slovakia", 4551}, {u"Slovenia", 4552}, {u"Cyprus", 4553}, {u"Malta", 4554},
    {u"Brazil", 4557}, {u"Argentina", 4555}, {u"Chile", 4556}, {u"Bulgaria", 4558}, {u"Iceland", 4560},
    {u"Estonia", 4559}, {u"Latvia", 4561}, {u"Lithuania", 4562}, {u"Costa Rica", 4563},
    {u"Dominican Republic", 4564}, {u"Guatemala", 4565}, {u"Honduras", 4566}, {u"Jamaica", 4567},
    {u"Nicaragua", 4568}, {u"Panama", 4569}, {u"Venezuela", 4570}, {u"Bahrain", 4571}, {u"Korea", 4572},
};

// Null means the product is unknown; a known product with an empty list gives a pointer to that
// list. The pointer leads into the data's map and holds only while that entry stays.
const std::vector<std::u16string>* ProductList(const PhoneData& data, const std::u16string& product) {
  auto it = data.products.find(product);
  return it == data.products.end() ? nullptr : &it->second;
}

std::u16string ValueOf(const std::map<std::u16string, std::u16string>& map, const std::u16string& key) {
  auto it = map.find(key);
  return it == map.end() ? std::u16string() : it->second;
}

}  // namespace

uint32_t CountryString(const std::u16string& name) {
  for (const Country& c : kCountries)
    if (qvplat::EqualNoCase(c.name, name)) return c.text;
  return 0;
}

std::optional<ContactLines> BuildContactLines(const PhoneData& current, const PhoneData& initial,
                                              const std::u16string& product, uint32_t userLocale,
                                              const StringOf& text) {
  // Four upper-case hex digits match the map's keys: locale 1033 becomes 0409, the same key as the
  // English fallback below.
  const std::u16string mine = ValueOf(current.locales, qvplat::Format(u"%04X", static_cast<unsigned>(userLocale)));
  const std::u16string english = ValueOf(current.locales, u"0409");
  const std::vector<std::u16string>* ids = ProductList(current, product);
  // Order of fallback: current product list, current defaults, initial product list, initial
  // defaults. An empty product list ends the search and gives a result without lines.
  if (!ids && !current.defaults.empty()) ids = &current.defaults;
  if (!ids) ids = ProductList(initial, product);
  if (!ids && !initial.defaults.empty()) ids = &initial.defaults;
  if (!ids) return std::nullopt;

  ContactLines out;
  std::optional<size_t> userIndex, defaultIndex;
  for (size_t i = 0; i < ids->size(); ++i) {
    const std::u16string& id = (*ids)[i];
    if (!mine.empty() && id == mine) userIndex = i;
    if (!english.empty() && id == english) defaultIndex = i;
    // Numbers come from the current data even when the ids came from the initial data; an id
    // without one gives an empty number.
    std::u16string number = ValueOf(current.numbers, id).substr(0, kPieceMax);
    if (number.find(u"Please contact your local distributor") != std::u16string::npos)
      number = text(4500).substr(0, kPieceMax);
    uint32_t country = CountryString(id);
    std::u16string name = (country ? text(country) : id).substr(0, kPieceMax);
    out.lines.push_back((number + u" - " + name).substr(0, kLineMax));
  }
  // The user's locale wins, then English, then the first line; an empty list also gives 0, so
  // check that there are lines before using it as an index.
  out.selected = userIndex ? *userIndex : defaultIndex ? *defaultIndex : 0;
  return out;
}

bool SelectedContactChanged(const PhoneData& current, const PhoneData& initial, const std::u16string& product,
                            int previous) {
  if (previous < 0) return false;
  const std::vector<std::u16string>* before = ProductList(initial, product);
  if (!before || before->size() <= static_cast<size_t>(previous)) return false;
  // The old index has a meaning only in the initial list, so it is turned into an id first; a mere
  // change of position is then no change.
  const std::u16string& key = (*before)[static_cast<size_t>(previous)];
  const std::vector<std::u16string>* now = ProductList(current, product);
  if (!now || now->empty()) return false;
  if (std::find(now->begin(), now->end(), key) == now->end()) return true;
  return ValueOf(current.numbers, key) != ValueOf(initial.numbers, key);
}

}  // namespace qvsupplies
