/*
 * Finds update descriptions and packages on an HTTP or FTP server and downloads them to a local
 * folder. LoadUpdateDescription gets a name from DownloadUpdateDescription, fetches the file and
 * loads it into context.xml, from which DownloadModelDescription takes a model's own server
 * fields. SelectUpdateServer instead fills the link or file list in the context; FindServerPackage
 * returns an index into that list and DownloadListedPackage uses it, so the list and serverKind
 * must not change in between. The shared ServerContext also carries the connections and the pause
 * and stop flags.
 */
#include "qvupd/Server.h"

#include <algorithm>

#include "qvplat/files.h"
#include "qvupd/Download.h"
#include "qvupd/Registry.h"

namespace qvupd {

namespace {

// Folds A to Z only, so name comparisons do not depend on the locale.
char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool EqualAsciiNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

std::u16string ExtensionOf(const std::u16string& name) {
  const size_t dot = name.rfind(u'.');
  return dot == std::u16string::npos ? std::u16string() : name.substr(dot);
}

// The caller must have checked that text holds digits only. The value is capped at 0xFFFFFFFF
// after each step, so a long run of digits cannot wrap round to a small number.
uint64_t Digits(std::u16string_view text) {
  uint64_t n = 0;
  for (char16_t c : text) n = std::min<uint64_t>(n * 10 + static_cast<uint64_t>(c - u'0'), 0xFFFFFFFFull);
  return n;
}

// The best candidate for one prefix; empty when none qualifies. False when
// the run was stopped.
bool Choose(const ServerContext& context, const std::vector<std::u16string>& candidates, const std::u16string& prefix,
            const std::u16string& extension, std::u16string* chosen) {
  // A name must consist of prefix, eight date digits, at least one sequence digit and extension:
  // with ".xml", Updater_2019031502.xml gives date 20190315 and sequence 2. The later date wins,
  // then the higher sequence; on a tie the name listed first stays.
  uint64_t bestDate = 0, bestSequence = 0;
  for (const std::u16string& name : candidates) {
    if (WaitWhilePaused(context.flags) == kCheckpointStop) return false;
    if (!EqualAsciiNoCase(ExtensionOf(name), extension)) continue;
    if (name.size() < prefix.size() || !EqualAsciiNoCase(std::u16string_view(name).substr(0, prefix.size()), prefix))
      continue;
    // This length cannot drop below zero: the prefixes passed in hold no dot, so an extension,
    // which starts at the last dot, begins after the prefix.
    const std::u16string body = name.substr(prefix.size(), name.size() - prefix.size() - extension.size());
    if (body.size() <= 8 || body.find_first_not_of(u"0123456789") != std::u16string::npos) continue;
    const uint64_t date = Digits(std::u16string_view(body).substr(0, 8));
    const uint64_t sequence = Digits(std::u16string_view(body).substr(8));
    if (date > bestDate || (date == bestDate && sequence > bestSequence)) {
      bestDate = date;
      bestSequence = sequence;
      *chosen = name;
    }
  }
  return true;
}

std::u16string WithSlash(std::u16string url) {
  if (url.empty() || url.back() != u'/') url += u'/';
  return url;
}

bool ReadFtpLocation(std::u16string* server, std::u16string* directory, std::u16string* user,
                     std::u16string* password) {
  // Settings 2, 4 and 5 are server, user and password, and all three must be readable.
  if (!ReadXData(server, 2) || !ReadXData(user, 4) || !ReadXData(password, 5)) return false;
  if (!ReadXData(directory, 3)) directory->clear();  // the folder may be empty
  return true;
}

}  // namespace

// Returns 0 on failure, 1 after choosing from the candidates or finding the index file, 2 for a
// fixed name or an FTP listing result of -2, and 3 when stopped. With 1 the name may still be
// empty if no candidate qualifies. A name passed in is taken as rejected: it leaves the candidates
// and the next best is chosen without a new listing.
int DownloadUpdateDescription(ServerContext& context, std::u16string* name, const std::u16string& headers,
                              int* serverKind, uint32_t tries) {
  std::u16string pattern;
  if (!ReadXData(&pattern, 0)) return 0;
  // Without "%s" the setting is the file name itself; with it, only the setting's extension is
  // used below.
  if (pattern.find(u"%s") == std::u16string::npos) {
    *name = pattern;
    return 2;
  }
  int result = 1;
  if (!name->empty()) {
    std::erase(context.candidates, *name);
    name->clear();
  } else {
    context.candidates.clear();
    bool listed = false;
    std::u16string base;
    if (ReadXData(&base, 1)) {
      base = WithSlash(base);
      for (uint32_t t = 0; t < std::max<uint32_t>(tries, 1) && !listed; ++t) {
        // Zero links count as a failed try, so such a page is asked again until the tries run out.
        if (context.http.FindFiles(base, headers) > 0) {
          for (const auto& link : context.http.m_LinkList)
            if (!link.first.empty()) context.candidates.push_back(link.first);
          *serverKind = kServerHttp;
          listed = true;
        } else if (WaitWhilePaused(context.flags) == kCheckpointStop) {
          return 3;
        }
      }
      if (!listed) {
        // Asked only after every listing try has failed. A hit skips both the FTP server and the
        // choice among candidates.
        if (context.http.CheckUrl(base + kIndexName, headers) == 1) {
          *name = kIndexName;
          return 1;
        }
      }
    }
    // FTP takes over when no HTTP address is set, or when neither a listing nor the index file
    // could be had there.
    if (!listed) {
      std::u16string server, directory, user, password;
      if (!ReadFtpLocation(&server, &directory, &user, &password)) return 0;
      for (uint32_t t = 0; t < std::max<uint32_t>(tries, 1) && !listed; ++t) {
        if (!context.ftp.Connect(server, kAcceptAll, user, password)) {
          if (WaitWhilePaused(context.flags) == kCheckpointStop) return 3;
          continue;
        }
        if (!directory.empty() && !context.ftp.SetCurrentDirectory(directory)) {
          if (WaitWhilePaused(context.flags) == kCheckpointStop) return 3;
          continue;
        }
        const int n = context.ftp.FindFiles();
        // The name is still empty on this path, and LoadUpdateDescription answers an empty name
        // with 4.
        if (n == -2) {
          *serverKind = kServerFtp;
          return 2;
        }
        if (n < 0) {
          if (WaitWhilePaused(context.flags) == kCheckpointStop) return 3;
          continue;
        }
        for (const auto& entry : context.ftp.m_FileList) context.candidates.push_back(entry.cFileName);
        *serverKind = kServerFtp;
        listed = true;
      }
      if (!listed) return 0;
    }
  }
  const std::u16string extension = ExtensionOf(pattern);
  // The order decides: a qualifying Updater001_ name is taken even if an Updater_ name has a later
  // date.
  for (const char16_t* prefix : {u"Updater001_", u"Updater_"}) {
    if (!Choose(context, context.candidates, prefix, extension, name)) return 3;
    if (!name->empty()) break;
  }
  return result;
}

// Returns -1 for a null serverKind or unusable settings, 1 when choosing a name was stopped, 2
// when no server could be listed or a chosen file failed over HTTP, and 4 without a usable name.
// Otherwise the result is that of the download or of the load.
int LoadUpdateDescription(ServerContext& context, int* serverKind, const std::u16string& folder, std::u16string* path,
                          const std::u16string& headers) {
  if (!serverKind) return -1;
  const int64_t retries = ReadRetryCount();
  if (retries < 0) return -1;
  const uint32_t count = static_cast<uint32_t>(retries);
  std::u16string name;
  // Every rejected candidate leaves the list: the loop ends when none is
  // left, and a fixed name is fetched once.
  for (size_t round = 0;; ++round) {
    // The setting counts retries, so one is added to get tries: 2 retries make 3 tries.
    const int found = DownloadUpdateDescription(context, &name, headers, serverKind, count + 1);
    if (found == 0) return 2;
    if (found == 3) return 1;
    if (name.empty()) return 4;
    // The name comes from a setting or a server's list and is joined to the local folder, so one
    // that is not a plain file name is refused before any download.
    if (!qvplat::IsPlainFileName(name)) return 4;
    // A name chosen from an FTP listing is fetched from there. A fixed name tries HTTP first and
    // turns to FTP if no address is set or the download fails.
    bool viaFtp = found == 1 && *serverKind == kServerFtp;
    if (!viaFtp) {
      std::u16string base;
      if (!ReadXData(&base, 1)) {
        viaFtp = true;
      } else {
        const int r = HttpDownloadWithRetry(context.http, context.flags, WithSlash(base) + name, folder, headers, count,
                                            kMaxDescriptionBytes);
        if (r == 1 || r == 4) return r;
        if (r != 0) {
          if (found == 1) return 2;
          viaFtp = true;
        }
      }
    }
    if (viaFtp) {
      std::u16string server, directory, user, password;
      if (!ReadFtpLocation(&server, &directory, &user, &password)) return -1;
      const int r = FtpDownloadWithRetry(context.ftp, context.flags, name, server, directory, user, password, folder,
                                         kAcceptAll, count, kMaxDescriptionBytes);
      if (r != 0) return r;
      *serverKind = kServerFtp;
    }
    *path = LocalPath(folder, name);
    const int loaded = context.xml.Load(*path, true);
    // Only a bad header can lead to another round: name is kept, so the next
    // DownloadUpdateDescription removes it and offers the next best. Any other load result goes
    // straight to the caller.
    if (loaded != kLoadBadHeader) return loaded;
    context.xml.Clear();
    if (found == 2 || round > context.candidates.size()) return loaded;
  }
}

// The update description must already be in context.xml, since the file name and the server fields
// are read from it. A missing required field gives -1, a failed download its own code, and
// otherwise the result of LoadModules is returned.
int DownloadModelDescription(ServerContext& context, int serverKind, const std::u16string& model,
                             const std::u16string& folder, std::u16string* path, const std::u16string& headers) {
  const int64_t retries = ReadRetryCount();
  if (retries < 0) return -1;
  const uint32_t count = static_cast<uint32_t>(retries);
  const std::u16string key = ModelKey(model);
  std::u16string file;
  if (context.xml.GetServerField(key, &file, kTextFile) != 0 || !qvplat::IsPlainFileName(file)) return -1;
  int r = 0;
  if (serverKind == kServerHttp) {
    std::u16string http;
    if (context.xml.GetServerField(key, &http, kTextHttp) != 0) return -1;
    // The two are joined as they stand, without WithSlash, so the field has to bring its own final
    // slash.
    r = HttpDownloadWithRetry(context.http, context.flags, http + file, folder, headers, count, kMaxDescriptionBytes);
  } else {
    std::u16string server, directory, user, password;
    if (context.xml.GetServerField(key, &server, kTextFtpServer) != 0 ||
        context.xml.GetServerField(key, &user, kTextFtpUser) != 0)
      return -1;
    // Folder and password may be absent, unlike server and user; they are then passed on empty.
    if (context.xml.GetServerField(key, &directory, kTextFtpDir) != 0) directory.clear();
    if (context.xml.GetServerField(key, &password, kTextFtpPassword) != 0) password.clear();
    r = FtpDownloadWithRetry(context.ftp, context.flags, file, server, directory, user, password, folder, kAcceptAll,
                             count, kMaxDescriptionBytes);
  }
  if (r != 0) return r;
  *path = LocalPath(folder, file);
  return context.xml.LoadModules(*path, model, true);
}

// Returns 1 with a listing ready in the context, 2 when a server answered but listed too little, 0
// on failure and -1 when stopped. HTTP goes first and needs at least two links. Only a negative
// count leads on to FTP; 0 or 1 links end the search with 2.
int SelectUpdateServer(ServerContext& context, int* serverKind, std::u16string* server, std::u16string* directory) {
  CReg key;
  if (key.Open(HKEY_LOCAL_MACHINE, kUpdaterKey, KEY_READ) != ERROR_SUCCESS) return 0;
  std::u16string http;
  if (key.QueryString(u"HTTP", &http) == ERROR_SUCCESS && !http.empty()) {
    const int links = context.http.FindFiles(http, kAcceptAll);
    if (links >= 0) {
      *server = http;
      if (links < 2) return 2;
      *serverKind = kServerHttp;
      return 1;
    }
  }
  // Read after the HTTP attempt, so that a stop during it is reported as -1 even when the FTP
  // settings are missing.
  const int failed = context.flags.stop.load() ? -1 : 0;
  if (key.QueryString(u"FTP", server) != ERROR_SUCCESS || server->empty() ||
      key.QueryString(u"FTPDIR", directory) != ERROR_SUCCESS)
    return failed;
  if (!context.ftp.Connect(*server, kAcceptAll, u"anonymous", u"") ||
      (!directory->empty() && !context.ftp.SetCurrentDirectory(*directory)))
    return context.flags.stop.load() ? -1 : 0;
  const int n = context.ftp.FindFiles();
  if (n == -2 || n == 0) return 2;
  if (n < 0) return context.flags.stop.load() ? -1 : 0;
  *serverKind = kServerFtp;
  return 1;
}

// An index outside the list gives an empty name. DownloadListedPackage relies on this check before
// it indexes the lists itself.
std::u16string ListedName(const ServerContext& context, int serverKind, int n) {
  if (n < 0) return {};
  if (serverKind == kServerHttp)
    return static_cast<size_t>(n) < context.http.m_LinkList.size() ? context.http.m_LinkList[n].first : u"";
  return static_cast<size_t>(n) < context.ftp.m_FileList.size() ? context.ftp.m_FileList[n].cFileName : u"";
}

namespace {

// Four "-"-separated decimal numbers (the fourth the rest).
Version4 DashVersion(std::u16string_view text, int parts) {
  Version4 v;
  for (int i = 0; i < parts; ++i) {
    // The last part takes all the remaining text, so callers first make sure with HasDashes that
    // there are enough dashes.
    const size_t dash = i + 1 < parts ? text.find(u'-') : std::u16string_view::npos;
    v.part[i] = static_cast<uint32_t>(ParseDecimal(text.substr(0, dash)));
    if (dash == std::u16string_view::npos) {
      text = {};
    } else {
      text.remove_prefix(dash + 1);
    }
  }
  return v;
}

bool HasDashes(std::u16string_view text, int dashes) {
  return static_cast<int>(std::count(text.begin(), text.end(), u'-')) >= dashes;
}

// a is no older than b in every part and newer in one.
bool Newer(const Version4& a, const Version4& b) { return CompareVersion(a, b) == 1; }

}  // namespace

// On entry *offer holds the versions to beat. On return it holds those of the chosen file, or is
// reset if no file qualifies; an unknown moduleKind gives -1 and leaves it alone. Each accepted
// file raises best, so later files have to beat that one too.
int FindServerPackage(const ServerContext& context, int serverKind, const std::u16string& base,
                      const std::u16string& language, ListedPackage* offer, int moduleKind) {
  std::u16string prefix;
  switch (moduleKind) {
    case kModuleDriver: prefix = base + u"_DRV_" + language + u"_"; break;
    case kModuleSoftware: prefix = base + u"_SSW_"; break;
    case kModuleFirmware: prefix = base + u"_FW_"; break;
    case kModuleVqa: prefix = base + u"_VQA_"; break;
    case kModuleZhl: prefix = base + u"_ZHL_"; break;
    default: return -1;
  }
  const size_t count =
      serverKind == kServerHttp ? context.http.m_LinkList.size() : context.ftp.m_FileList.size();
  ListedPackage best = *offer;
  int chosen = -1;
  for (size_t i = 0; i < count; ++i) {
    const std::u16string name = ListedName(context, serverKind, static_cast<int>(i));
    if (name.find(prefix) == std::u16string::npos || name.size() < prefix.size() + 4) continue;
    if (!EqualAsciiNoCase(std::u16string_view(name).substr(name.size() - 4), u".exe")) continue;
    // The minimum size checked above keeps this length from wrapping below zero.
    const std::u16string_view body = std::u16string_view(name).substr(prefix.size(), name.size() - prefix.size() - 4);
    switch (moduleKind) {
      case kModuleDriver: {
        // In 1-0-0-2_3-0-0-1 the part before the first underscore becomes a and the rest becomes
        // b.
        const size_t split = body.find(u'_');
        if (split == std::u16string_view::npos) continue;
        const std::u16string_view left = body.substr(0, split), right = body.substr(split + 1);
        if (!HasDashes(left, 3) || !HasDashes(right, 3)) continue;
        const Version4 a = DashVersion(left, 4), b = DashVersion(right, 4);
        // Newer on one side and older on none: no side is ever downgraded.
        if (CompareVersion(a, best.a) == 2 || CompareVersion(b, best.b) == 2) continue;
        if (!Newer(a, best.a) && !Newer(b, best.b)) continue;
        best.a = a;
        best.b = b;
        break;
      }
      case kModuleSoftware: {
        if (body.empty() || body.find_first_not_of(u"0123456789") != std::u16string_view::npos) continue;
        const uint32_t date = static_cast<uint32_t>(Digits(body));
        if (date <= best.value1) continue;
        best.value1 = date;
        break;
      }
      case kModuleFirmware: {
        const size_t split = body.find(u'_');
        if (split == std::u16string_view::npos) continue;
        const std::u16string_view left = body.substr(0, split), right = body.substr(split + 1);
        // The body is twelve digits, an underscore and three dash-separated numbers, such as
        // 190315120000_1-0-2.
        if (left.size() != 12 || left.find_first_not_of(u"0123456789") != std::u16string_view::npos ||
            !HasDashes(right, 2))
          continue;
        uint32_t high = 0, low = 0;
        SplitTwelveDigits(left, &high, &low);
        Version4 mcu = DashVersion(right, 3);
        // The name gives only three numbers. Taking the fourth from best makes it equal on both
        // sides, so it cannot sway the comparison.
        mcu.part[3] = best.a.part[3];
        // Joined in 64 bits because the result outgrows 32: halves of 190315 and 120000 make
        // 190315120000.
        const uint64_t main = uint64_t{high} * 1000000u + low, bestMain = uint64_t{best.value1} * 1000000u + best.value2;
        // Neither value may be older than the best so far, and at least one must be newer.
        if (main < bestMain || CompareVersion(mcu, best.a) == 2) continue;
        if (main == bestMain && !Newer(mcu, best.a)) continue;
        best.value1 = high;
        best.value2 = low;
        best.a = mcu;
        break;
      }
      default: {
        if (!HasDashes(body, 3)) continue;
        const Version4 v = DashVersion(body, 4);
        if (!Newer(v, best.a)) continue;
        best.a = v;
        break;
      }
    }
    // Only an accepted file gets here: continue moves on to the next name, while break merely
    // leaves the switch.
    chosen = static_cast<int>(i);
  }
  *offer = chosen < 0 ? ListedPackage{} : best;
  return chosen;
}

// Returns 1 when the file is complete, 0 on failure and -1 when stopped. The index n must come
// from the list that the context still holds for this serverKind.
int DownloadListedPackage(ServerContext& context, int n, int serverKind, const std::u16string& folder,
                          const std::u16string& server, const std::u16string& directory,
                          const std::u16string& headers) {
  if (WaitWhilePaused(context.flags) == kCheckpointStop) return -1;
  const std::u16string name = ListedName(context, serverKind, n);
  if (name.empty()) return 0;
  DownloadResult r = kDownloadFailed;
  if (serverKind == kServerHttp) {
    int status = 0;
    r = context.http.DownloadFile(context.http.m_LinkList[n].second, headers, folder, &status);
  } else {
    // The listing gave the file's size: no more is taken.
    const WIN32_FIND_DATAW& entry = context.ftp.m_FileList[static_cast<size_t>(n)];
    // The size comes in two 32-bit halves: high 1 and low 0 mean 4294967296 bytes. A listed size
    // of 0 is no usable limit, so kMaxPackageBytes applies instead.
    const uint64_t listed = (uint64_t{entry.nFileSizeHigh} << 32) | entry.nFileSizeLow;
    if (context.ftp.Connect(server, headers, u"anonymous", u"") &&
        (directory.empty() || context.ftp.SetCurrentDirectory(directory)))
      r = context.ftp.DownloadFile(name, folder, listed ? listed : kMaxPackageBytes);
  }
  if (r != kDownloadDone) return context.flags.stop.load() || r == kDownloadCancelled ? -1 : 0;
  // A stop that arrives after the last byte still gives -1, although the download itself
  // succeeded.
  return WaitWhilePaused(context.flags) == kCheckpointStop ? -1 : 1;
}

}  // namespace qvupd
