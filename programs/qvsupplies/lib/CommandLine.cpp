/*
 * Reads KEY:VALUE options into a map and a list of keys, then chooses from them which page a start
 * opens. The argument vector and the stored option text are cut differently but both end in
 * ParseParam, which fills map and list together. ChooseStart only reads them and reports a start
 * that cannot go on as a flag in its result.
 */
#include "CommandLine.h"

namespace qvsupplies {

std::u16string TrimKey(std::u16string key) {
  while (!key.empty() && key.back() == u' ') key.pop_back();
  return key;
}

void CommandLineOptions::ParseParam(std::u16string_view parameter, bool isOption) {
  if (!isOption) return;
  size_t colon = parameter.find(u':');
  // A bare RECYCLE has no colon and is dropped; RECYCLE: is stored with an empty value.
  if (colon == std::u16string_view::npos || colon == 0) return;
  std::u16string key(parameter.substr(0, colon));
  while (options_.count(key)) key += u' ';
  options_[key] = std::u16string(parameter.substr(colon + 1));
  keys_.push_back(key);
}

void CommandLineOptions::ParseArguments(const std::vector<std::u16string>& arguments) {
  for (const std::u16string& a : arguments) {
    bool option = !a.empty() && (a[0] == u'/' || a[0] == u'-');
    ParseParam(option ? std::u16string_view(a).substr(1) : std::u16string_view(a), option);
  }
}

void CommandLineOptions::ParseOptionString(std::u16string_view text) {
  options_.clear();
  keys_.clear();
  size_t slash = text.find(u'/');
  while (slash != std::u16string_view::npos) {
    size_t next = text.find(u'/', slash + 1);
    // For "/A:1 /B:2" the slashes lie at 0 and 5, so the first token is the 4 characters "A:1 ";
    // at the last slash, npos as the count takes the rest.
    std::u16string token(text.substr(slash + 1, next == std::u16string_view::npos ? next : next - slash - 1));
    // Moved on before the continue below, which would otherwise test the same token forever.
    slash = next;
    while (!token.empty() && token.back() == u' ') token.pop_back();
    std::erase(token, u'"');
    if (token.find(u"MD:") != std::u16string::npos || token.find(u"LP:") != std::u16string::npos ||
        token.find(u"ST:") != std::u16string::npos)
      continue;
    ParseParam(token, true);
  }
}

const std::u16string* CommandLineOptions::Find(const std::u16string& key) const {
  auto it = options_.find(key);
  return it == options_.end() ? nullptr : &it->second;
}

StartChoice ChooseStart(const CommandLineOptions& options, bool optionsGiven,
                        const std::function<std::u16string(const std::u16string&)>& driverOf) {
  StartChoice c;
  if (!optionsGiven) return c;
  if (const std::u16string* md = options.Find(u"MD")) {
    c.modelNumber = *md;
    // A repeated MD is stored as "MD " and makes two keys, which is an error too.
    c.startError = md->empty() || options.keys().size() != 1 || options.options().size() != 1;
  } else if (const std::u16string* lp = options.Find(u"LP")) {
    c.kind = StartChoice::Kind::kPrinter;
    c.printer = *lp;
    if (!c.printer.empty() && driverOf) c.driver = driverOf(c.printer);
    if (const std::u16string* st = options.Find(u"ST")) c.serviceTag = *st;
    c.startError = c.driver.empty();
  } else if (options.Has(u"RECYCLE")) {
    c.kind = StartChoice::Kind::kRecycle;
  } else {
    c.startError = true;
  }
  return c;
}

}  // namespace qvsupplies
