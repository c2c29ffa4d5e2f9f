#include "PhoneBook.h"

#include "FileSearch.h"
#include "PhoneListXml.h"
#include "qvplat/text.h"

namespace qvsupplies {

std::variant<std::u16string, NoPhoneList> FindNewestPhoneList(const std::u16string& folder,
                                                              const std::u16string& fileName) {
  std::u16string pattern;
  for (char16_t c : fileName) pattern += c == u'.' ? std::u16string(u"*.") : std::u16string(1, c);
  FileSearch search(folder, pattern);
  if (!search.FolderExists()) return NoPhoneList::kNoFolder;
  std::optional<std::u16string> newest = search.FindNewestFile();
  if (!newest) return NoPhoneList::kNoFile;
  return folder + (!folder.empty() && folder.back() == u'\\' ? u"" : u"\\") + *newest;
}

bool PhoneBook::Load(const std::u16string& path) {
  PhoneListXml reader;
  if (!reader.LoadFile(path)) return false;
  current.products.clear();
  reader.ReadProducts(&current.products);
  if (initial.products.empty()) reader.ReadProducts(&initial.products);
  current.defaults.clear();
  reader.ReadPhones(&current.numbers, &current.defaults);
  if (initial.numbers.empty()) {
    initial.defaults.clear();
    reader.ReadPhones(&initial.numbers, &initial.defaults);
  }
  reader.ReadPhoneLocales(&current.locales);
  return true;
}

std::optional<DownloadSettings> ReadDownloadSettings(const Settings& settings, const ScrambleKeys& keys) {
  std::u16string texts[5];
  for (int i = 0; i < 5; ++i) {
    auto it = settings.machineBlocks.find(u"XDATA" + std::u16string(1, static_cast<char16_t>(u'0' + i)));
    std::vector<uint8_t> block(260, 0);
    if (it != settings.machineBlocks.end())
      std::copy_n(it->second.begin(), std::min<size_t>(it->second.size(), block.size()), block.begin());
    std::vector<uint8_t> plain = ScrambleXData(block.data(), block.size(), i, keys);
    std::string narrow(reinterpret_cast<const char*>(plain.data()), plain.size());
    texts[i] = qvplat::FromAnsi(narrow.substr(0, narrow.find('\0')));
  }
  const std::u16string* folder = settings.MachineString(u"CommonDir");
  const std::u16string* name = settings.MachineString(u"PhoneNumberXmlFileName");
  if (!folder || !name) return std::nullopt;
  return DownloadSettings{texts[0], texts[1], texts[2], texts[3], texts[4], *folder, *name};
}

bool IsPhoneListCheckDue(const std::u16string& lastCheck, uint32_t intervalDays, std::time_t now) {
  if (lastCheck.size() != 14 || lastCheck == u"00000000000000") return true;
  int f[6] = {};
  const int widths[6] = {4, 2, 2, 2, 2, 2};
  size_t at = 0;
  for (int i = 0; i < 6; ++i)
    for (int k = 0; k < widths[i]; ++k, ++at) {
      char16_t c = lastCheck[at];
      if (c < u'0' || c > u'9') return true;
      f[i] = f[i] * 10 + (c - u'0');
    }
  std::tm t{};
  t.tm_year = f[0] - 1900, t.tm_mon = f[1] - 1, t.tm_mday = f[2], t.tm_hour = f[3], t.tm_min = f[4], t.tm_sec = f[5];
  std::time_t last = timegm(&t);
  // A date the calendar does not have is no time of a check.
  if (t.tm_mon != f[1] - 1 || t.tm_mday != f[2] || t.tm_hour != f[3]) return true;
  return static_cast<long long>(now) - static_cast<long long>(last) > static_cast<long long>(intervalDays) * 86400;
}

DownloadResult RefreshPhoneList(const DownloadSettings& s, TransferStop& run) {
  DownloadResult r = HttpDownloadIfNewer(s.httpBase, u"Accept: */*", s.localFolder, s.fileName, run);
  if ((r != kUnreachable && r != kFailed) || !run.Running()) return r;
  return FtpDownloadIfNewer(s.ftpServer, s.ftpUser, s.ftpPassword, s.ftpFolder, s.fileName, s.localFolder, run);
}

}  // namespace qvsupplies
