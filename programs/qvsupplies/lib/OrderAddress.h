// The order page's address: the selected site's address and a query with the
// model number, the service tag, the panel language, the user's locale and
// the options the status window passed; the site kinds, the locale choice,
// the service-tag check and the key that tells one running instance.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"

namespace qvsupplies {

// The kind of an order site from its "param" number: 2 the address is opened
// unchanged, 1 an order page that needs the service tag, 0 unusable.
int OrderUrlKind(std::optional<uint32_t> param);

// Percent-encoding of RFC 3986: unreserved characters stay, every other
// byte of the UTF-8 form becomes %XX.
std::u16string PercentEncode(std::u16string_view text);

// True for an address of the http or https scheme with something after it.
bool IsWebAddress(std::u16string_view address);

struct OrderAddressInputs {
  std::u16string site;         // the selected site's address
  std::u16string modelNumber;  // empty when the model is not known
  bool withServiceTag = false;
  std::u16string serviceTag;   // "000" goes in when empty
  const CommandLineOptions* options = nullptr;
  // The printer panel's language code, asked only when the options hold no
  // "DL" and the model number is known.
  std::function<std::u16string()> panelLanguage;
  uint32_t localeId = 0;       // already chosen by ChooseLocaleId
};
// The site's address, "?" and the fields joined by "&"; every key and value
// is percent-encoded and an option whose key is not letters and digits only
// is left out. nullopt when the site is empty or no web address.
std::optional<std::u16string> BuildOrderAddress(const OrderAddressInputs& in);

// The locale itself when it is listed, else the default locale.
uint32_t ChooseLocaleId(uint32_t locale, const std::vector<uint32_t>& listed, uint32_t fallback);

// Letters and digits only, at most 7 of them (the empty text passes).
bool IsValidServiceTag(std::u16string_view text);

// What tells one printer start from another: the options but the first
// "LP" (and the first "ST" when a tag is given, which then comes first),
// each non-empty one as " KEY:VALUE", after the prefix.
std::u16string BuildInstanceKey(const CommandLineOptions& options, const std::u16string& serviceTag,
                                const std::u16string& prefix);

}  // namespace qvsupplies
