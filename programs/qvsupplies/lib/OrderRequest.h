// The supplies program's command line: options of the form /NAME:VALUE (or
// -NAME:VALUE), the mode they choose and the order page's parameters.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qvsupplies {

// Options in their order; a name given again is kept again with a blank
// appended, so both values stay.
using Options = std::vector<std::pair<std::u16string, std::u16string>>;
Options ParseOptions(const std::vector<std::u16string>& arguments);

enum class Mode { kNone, kByModel, kForPrinter, kRecycle };

struct OrderRequest {
  Mode mode = Mode::kNone;
  std::u16string printer;     // LP
  std::u16string model;       // the printer's driver, or MD
  std::vector<std::u16string> parameters;  // NAME=VALUE, in order
};
// `driverOf` gives a printer's driver name (empty when it cannot be opened).
OrderRequest MakeRequest(const Options& options, std::u16string (*driverOf)(const std::u16string&));

// The request as one line: the mode, the model and the parameters joined by "&".
std::u16string Describe(const OrderRequest& r);

}  // namespace qvsupplies
