// The reorder program's options: /KEY:VALUE arguments (or -KEY:VALUE) read
// into a map and the list of their keys in the order they were given, and
// the option text kept per service tag, read the same way.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qvsupplies {

class CommandLineOptions {
 public:
  // One argument after the program name, without its leading "/" or "-";
  // `isOption` tells whether it had one. Arguments that are no option, have
  // no ":" or an empty key are dropped. A key given again is stored with one
  // more trailing blank each time, so every value is kept.
  void ParseParam(std::u16string_view parameter, bool isOption);
  // The arguments as the program receives them (quotes already removed).
  void ParseArguments(const std::vector<std::u16string>& arguments);
  // Replaces the options by those of a stored option text: cut at every "/",
  // trailing blanks and quotes removed; a token naming "MD:", "LP:" or "ST:"
  // anywhere is skipped, so the text can never set the model, printer or tag.
  void ParseOptionString(std::u16string_view text);

  const std::map<std::u16string, std::u16string>& options() const { return options_; }
  const std::vector<std::u16string>& keys() const { return keys_; }
  // The value of a stored key (spaced keys included); nullptr when absent.
  const std::u16string* Find(const std::u16string& key) const;
  bool Has(const std::u16string& key) const { return Find(key) != nullptr; }

 private:
  std::map<std::u16string, std::u16string> options_;
  std::vector<std::u16string> keys_;
};

// A key without the blanks that keep repeated keys apart.
std::u16string TrimKey(std::u16string key);

// What a start with these options does: the order dialog (no options, or
// "MD" alone with the model number), a printer's order page ("LP" with the
// printer, whose driver names the model; "ST" its service tag when given),
// or the recycling page ("RECYCLE"). A start that cannot go on says so in
// `startError`: "MD" empty or beside other options, a printer without a
// driver, options of no kind.
struct StartChoice {
  enum class Kind { kOrder, kPrinter, kRecycle } kind = Kind::kOrder;
  bool startError = false;
  std::u16string modelNumber, printer, driver, serviceTag;
};
// `driverOf` gives a printer's driver name, empty when it has none.
StartChoice ChooseStart(const CommandLineOptions& options, bool optionsGiven,
                        const std::function<std::u16string(const std::u16string&)>& driverOf);

}  // namespace qvsupplies
