// The order sites of the machine's settings, read straight from the
// registry (the order dialog and the selection list change them while the
// program runs), and the options the status window last stored for a
// service tag.
#pragma once

#include <optional>
#include <string>

#include "CommandLine.h"

namespace qvsupplies {

// The kind of the site that the value name names (see OrderUrlKind).
int SiteKind(const std::u16string& siteValueName);
// The selected site's value name ("URL01") and address; nullopt when either
// is missing or the address is empty.
struct Site {
  std::u16string valueName;
  std::u16string address;
};
std::optional<Site> SelectedSite();
// The site of that value name ("URL02"), whichever is selected.
std::optional<Site> SiteNamed(const std::u16string& valueName);
// The option text stored for the tag; empty when there is none.
std::u16string ServiceTagOptions(const std::u16string& serviceTag);
// The program's options in place of its own: those of the tag's stored
// text, which never set the model, printer or tag.
CommandLineOptions LoadServiceTagOptions(const std::u16string& serviceTag);

}  // namespace qvsupplies
