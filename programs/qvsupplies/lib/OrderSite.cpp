#include "OrderSite.h"

#include "OrderAddress.h"
#include "RegAccess.h"
#include "StatusMonitorTree.h"

namespace qvsupplies {

int SiteKind(const std::u16string& siteValueName) {
  uint32_t param = 0;
  RegAccess machine(HKEY_LOCAL_MACHINE, qvstatus::kReorderKey);
  return OrderUrlKind(machine.ReadDword(siteValueName + u"param", &param) ? std::optional<uint32_t>(param)
                                                                          : std::nullopt);
}

std::optional<Site> SelectedSite() {
  RegAccess machine(HKEY_LOCAL_MACHINE, qvstatus::kReorderKey);
  Site site;
  if (!machine.ReadString(u"SelectedURL", &site.valueName) || site.valueName.empty()) return std::nullopt;
  if (!machine.ReadString(site.valueName, &site.address) || site.address.empty()) return std::nullopt;
  return site;
}

std::optional<Site> SiteNamed(const std::u16string& valueName) {
  RegAccess machine(HKEY_LOCAL_MACHINE, qvstatus::kReorderKey);
  Site site{valueName, {}};
  if (valueName.empty() || !machine.ReadString(valueName, &site.address) || site.address.empty()) return std::nullopt;
  return site;
}

std::u16string ServiceTagOptions(const std::u16string& serviceTag) {
  std::u16string text;
  if (serviceTag.empty()) return text;
  RegAccess tags(HKEY_LOCAL_MACHINE, std::u16string(qvstatus::kReorderKey) + u"\\ServiceTag");
  tags.ReadString(serviceTag, &text);
  return text;
}

CommandLineOptions LoadServiceTagOptions(const std::u16string& serviceTag) {
  CommandLineOptions options;
  options.ParseOptionString(ServiceTagOptions(serviceTag));
  return options;
}

}  // namespace qvsupplies
