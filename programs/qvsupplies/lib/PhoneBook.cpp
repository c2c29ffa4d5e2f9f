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

DownloadResult RefreshPhoneList(const DownloadSettings& s, const std::atomic<int>& run) {
  DownloadResult r = HttpDownloadIfNewer(s.httpBase, u"Accept: */*", s.localFolder, s.fileName, run);
  if (r != kUnreachable && r != kFailed) return r;
  return FtpDownloadIfNewer(s.ftpServer, s.ftpUser, s.ftpPassword, s.ftpFolder, s.fileName, s.localFolder, run);
}

}  // namespace qvsupplies
