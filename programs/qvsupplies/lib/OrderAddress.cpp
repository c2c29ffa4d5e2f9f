#include "OrderAddress.h"

#include <algorithm>

#include "qvplat/machine.h"
#include "qvplat/text.h"

namespace qvsupplies {

namespace {

bool IsLetterOrDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

void RemoveFirst(std::vector<std::u16string>& keys, const std::u16string& key) {
  auto it = std::find(keys.begin(), keys.end(), key);
  if (it != keys.end()) keys.erase(it);
}

}  // namespace

int OrderUrlKind(std::optional<uint32_t> param) {
  if (!param) return 0;
  if (*param == 0) return 2;
  if (*param == 1) return 1;
  return 0;
}

std::u16string PercentEncode(std::u16string_view text) {
  static const char16_t kDigits[] = u"0123456789ABCDEF";
  std::u16string out;
  for (unsigned char c : qvplat::ToUtf8(text)) {
    if (IsLetterOrDigit(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(c);
    } else {
      out.push_back(u'%');
      out.push_back(kDigits[c >> 4]);
      out.push_back(kDigits[c & 0xF]);
    }
  }
  return out;
}

bool IsWebAddress(std::u16string_view address) {
  for (std::u16string_view scheme : {std::u16string_view(u"http://"), std::u16string_view(u"https://")})
    if (address.size() > scheme.size() && qvplat::StartsWithNoCase(address, scheme)) return true;
  return false;
}

std::optional<std::u16string> BuildOrderAddress(const OrderAddressInputs& in) {
  if (in.site.empty() || !IsWebAddress(in.site)) return std::nullopt;
  static const CommandLineOptions kNone;
  const CommandLineOptions& options = in.options ? *in.options : kNone;
  std::vector<std::u16string> fields;
  if (!in.modelNumber.empty()) fields.push_back(u"MD=" + PercentEncode(in.modelNumber));
  if (in.withServiceTag)
    fields.push_back(u"ST=" + (in.serviceTag.empty() ? std::u16string(u"000") : PercentEncode(in.serviceTag)));
  fields.push_back(u"LS=Unknown");
  std::u16string language;
  if (const std::u16string* dl = options.Find(u"DL"))
    language = *dl;
  else if (!in.modelNumber.empty() && in.panelLanguage)
    language = in.panelLanguage();
  fields.push_back(u"DL=" + (language.empty() ? std::u16string(u"99") : PercentEncode(language)));
  fields.push_back(u"LC=" + qvplat::Format(u"%08X", static_cast<unsigned>(in.localeId)));
  std::vector<std::u16string> keys = options.keys();
  for (const char16_t* own : {u"LP", u"ST", u"MD", u"LS", u"DL"}) RemoveFirst(keys, own);
  for (const std::u16string& key : keys) {
    const std::u16string* value = options.Find(key);
    std::u16string name = TrimKey(key);
    // Only a plain name can go into the query as a name of its own.
    if (!value || name.empty() || !std::all_of(name.begin(), name.end(), IsLetterOrDigit)) continue;
    fields.push_back(name + u"=" + PercentEncode(*value));
  }
  std::u16string out = in.site;
  for (size_t i = 0; i < fields.size(); ++i) out += (i ? u"&" : u"?") + fields[i];
  return out;
}

uint32_t ChooseLocaleId(uint32_t locale, const std::vector<uint32_t>& listed, uint32_t fallback) {
  return std::find(listed.begin(), listed.end(), locale) != listed.end() ? locale : fallback;
}

bool IsValidServiceTag(std::u16string_view text) {
  return text.size() <= 7 && std::all_of(text.begin(), text.end(), IsLetterOrDigit);
}

std::u16string BuildInstanceKey(const CommandLineOptions& options, const std::u16string& serviceTag,
                                const std::u16string& prefix) {
  std::u16string out = prefix;
  std::vector<std::u16string> keys = options.keys();
  RemoveFirst(keys, u"LP");
  if (!serviceTag.empty()) {
    RemoveFirst(keys, u"ST");
    out += u" ST:" + serviceTag;
  }
  for (const std::u16string& key : keys) {
    const std::u16string* value = options.Find(key);
    if (value && !value->empty()) out += u" " + TrimKey(key) + u":" + *value;
  }
  return out;
}

}  // namespace qvsupplies
