#include "Settings.h"

#include "RegAccess.h"
#include "StatusMonitorTree.h"
#include "qvplat/text.h"

namespace qvsupplies {

namespace {

const std::u16string kRoot = qvstatus::kReorderKey;

template <typename Map>
bool HasRequired(const Map& cache, const std::vector<std::u16string>& names) {
  for (const std::u16string& name : names) {
    if (cache.count(name)) continue;
    if (name.empty() || name.back() != u'*') return false;
    std::u16string stem = name.substr(0, name.size() - 1);
    bool found = false;
    for (int i = 1; i <= 9 && !found; ++i) found = cache.count(stem + qvplat::Format(u"%02d", i)) != 0;
    if (!found) return false;
  }
  return true;
}

}  // namespace

bool HasRequiredStrings(const StringMap& cache, const std::vector<std::u16string>& names) {
  return HasRequired(cache, names);
}
bool HasRequiredDwords(const DwordMap& cache, const std::vector<std::u16string>& names) {
  return HasRequired(cache, names);
}

bool Settings::ReadMachine() {
  bool ok = true;
  RegAccess root(HKEY_LOCAL_MACHINE, kRoot);
  ok &= root.EnumStringValues(&machineStrings);
  ok &= root.EnumDwordValues(&machineNumbers);
  ok &= root.EnumBinaryValues(&machineBlocks);

  DwordMap localeMap;
  ok &= RegAccess(HKEY_LOCAL_MACHINE, kRoot + u"\\LC").EnumDwordValues(&localeMap);
  locales.clear();
  localeDefault = 0;
  for (const auto& [name, id] : localeMap) {
    if (name == u"default")
      localeDefault = id;
    else
      locales.push_back(id);
  }

  RegAccess languages(HKEY_LOCAL_MACHINE, kRoot + u"\\UILanguage");
  languages.ReadDword(u"default", &fallbackLanguage);
  StringMap patterns;
  ok &= languages.EnumStringValues(&patterns);
  osPatterns.clear();
  for (const auto& [name, pattern] : patterns) osPatterns.push_back(pattern);

  std::vector<std::u16string> subkeys;
  ok &= RegAccess(HKEY_LOCAL_MACHINE, kRoot + u"\\MD").EnumSubKeys(&subkeys);
  models.clear();
  for (const std::u16string& subkey : subkeys) {
    StringMap entry;
    ok &= RegAccess(HKEY_LOCAL_MACHINE, kRoot + u"\\MD\\" + subkey).EnumStringValues(&entry);
    models.push_back(std::move(entry));
  }

  ok &= HasRequiredStrings(machineStrings,
                           {u"SetupDir", u"SelectedURL", u"URL01", u"ResourceDLLName", u"PhoneNumberXmlFileName",
                            u"CommonDir"});
  ok &= HasRequiredDwords(machineNumbers, {u"WaitBrowserTime", u"WaitBrowserTimeEndPage"});
  for (const char16_t* block : {u"XDATA0", u"XDATA1", u"XDATA2", u"XDATA3", u"XDATA4"}) {
    if (machineBlocks.count(block)) continue;
    // The download settings are of no use in part.
    machineBlocks.clear();
    ok = false;
    break;
  }
  for (const StringMap& model : models)
    ok &= HasRequiredStrings(model, {u"ModelNumber", u"ModelName", u"DriverName*", u"ServiceTagBitmap"});
  return ok;
}

bool Settings::ReadUser(std::time_t now) {
  RegAccess user(HKEY_CURRENT_USER, kRoot);
  bool ok = user.CreateKey();
  user.EnumStringValues(&userStrings);
  user.EnumDwordValues(&userNumbers);
  if (!userStrings.count(u"LastCheckDateTime")) {
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[16] = {};
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &utc);
    std::u16string stamp = qvplat::FromAnsi(text);
    user.WriteString(u"LastCheckDateTime", stamp);
    userStrings[u"LastCheckDateTime"] = stamp;
  }
  for (const auto& [name, value] : {std::pair<const char16_t*, uint32_t>{u"UpdateStatus", 1}, {u"CheckIntervalDate", 0}}) {
    if (userNumbers.count(name)) continue;
    user.WriteDword(name, value);
    userNumbers[name] = value;
  }
  return ok;
}

const std::u16string* Settings::MachineString(const std::u16string& name) const {
  auto it = machineStrings.find(name);
  return it == machineStrings.end() ? nullptr : &it->second;
}

const uint32_t* Settings::MachineNumber(const std::u16string& name) const {
  auto it = machineNumbers.find(name);
  return it == machineNumbers.end() ? nullptr : &it->second;
}

}  // namespace qvsupplies
