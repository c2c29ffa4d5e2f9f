// The order dialog's phone lines: for the chosen model, one line per phone
// entry of the phone list ("number - country"), the line of the user's
// locale chosen, and whether a refreshed list changed the line the user had.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qvsupplies {

struct PhoneData {
  std::map<std::u16string, std::vector<std::u16string>> products;  // product -> entry ids
  std::vector<std::u16string> defaults;                          // every entry id, in file order
  std::map<std::u16string, std::u16string> numbers;              // entry id -> number
  std::map<std::u16string, std::u16string> locales;              // locale ("%04X") -> entry id
};

struct ContactLines {
  std::vector<std::u16string> lines;
  size_t selected = 0;
};

// The resource library's string of an id (the country names 4501 to 4572
// and the distributor sentence 4500).
using StringOf = std::function<std::u16string(uint32_t id)>;

// nullopt when neither the current nor the first data has entries for the
// product or at all (the dialog then tells there is no phone list).
std::optional<ContactLines> BuildContactLines(const PhoneData& current, const PhoneData& initial,
                                              const std::u16string& product, uint32_t userLocale,
                                              const StringOf& text);

// Whether the number of the line at `previous` (of the first data) changed
// or left the current data.
bool SelectedContactChanged(const PhoneData& current, const PhoneData& initial, const std::u16string& product,
                            int previous);

// The resource string id of a country name (any case); 0 for none.
uint32_t CountryString(const std::u16string& name);

}  // namespace qvsupplies
