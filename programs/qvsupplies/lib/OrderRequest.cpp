#include "OrderRequest.h"

#include "CommandLine.h"

namespace qvsupplies {

namespace {

const std::u16string* Find(const Options& options, const std::u16string& name) {
  for (const auto& [n, v] : options)
    if (n == name) return &v;
  return nullptr;
}

}  // namespace

Options ParseOptions(const std::vector<std::u16string>& arguments) {
  CommandLineOptions parsed;
  parsed.ParseArguments(arguments);
  Options out;
  for (const std::u16string& key : parsed.keys()) out.emplace_back(key, *parsed.Find(key));
  return out;
}

OrderRequest MakeRequest(const Options& options, std::u16string (*driverOf)(const std::u16string&)) {
  OrderRequest r;
  if (const std::u16string* md = Find(options, u"MD")) {
    r.mode = Mode::kByModel;
    r.model = *md;
  } else if (const std::u16string* lp = Find(options, u"LP")) {
    r.printer = *lp;
    r.model = lp->empty() ? std::u16string() : driverOf(*lp);
    // Without a model there is nothing to order.
    if (!r.model.empty()) r.mode = Mode::kForPrinter;
  } else if (Find(options, u"RECYCLE")) {
    r.mode = Mode::kRecycle;
    return r;
  }
  if (r.mode == Mode::kNone) return r;
  const std::u16string* st = Find(options, u"ST");
  r.parameters.push_back(u"ST=" + (st && !st->empty() ? *st : std::u16string(u"000")));
  const std::u16string* dl = Find(options, u"DL");
  r.parameters.push_back(u"DL=" + (dl ? *dl : std::u16string(u"99")));
  for (const auto& [name, value] : options) {
    std::u16string n = TrimKey(name);
    if (n == u"LP" || n == u"ST" || n == u"MD" || n == u"LS" || n == u"DL") continue;
    r.parameters.push_back(n + u"=" + value);
  }
  return r;
}

std::u16string Describe(const OrderRequest& r) {
  static const char16_t* const kModes[] = {u"none", u"model", u"printer", u"recycle"};
  std::u16string line = kModes[static_cast<int>(r.mode)];
  line += u"|" + r.model + u"|";
  for (size_t i = 0; i < r.parameters.size(); ++i) line += (i ? u"&" : u"") + r.parameters[i];
  return line;
}

}  // namespace qvsupplies
