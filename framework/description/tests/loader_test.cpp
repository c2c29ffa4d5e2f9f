/*
 * These tests check how a driver's description is loaded: which files take part, how their state
 * becomes a fingerprint, and when the cache file is used instead of parsing. A load that finds no
 * fitting cache parses the files, merges the pre-configuration and writes an image stamped with
 * the fingerprint, which a later load accepts only if it is whole and the stamp still fits.
 * LoadDescription goes to the disk on every call, while CDXDSingleton keeps what it loaded for the
 * life of the process, so its tests use driver names of their own. RunChild repeats the load in a
 * new process, where only the cache file can carry anything over.
 */
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "DxdAccess.h"
#include "DxdFileInfo.h"
#include "DxdImage.h"
#include "DxdSingleton.h"
#include "DxdTree.h"
#include "driver_test_util.h"

using namespace Kzpf;

namespace {

// Each file brings one feature, so a test can tell which file arrived: Duplex from the main file,
// OutputColor through the include, and Stapling from extra.dxdt, which no file includes and which
// is merged only because the driver lists it.
const char kModel[] =
    "*ModelID: 0x0A40\n"
    "*Feature: Duplex\n{\n  *DefaultOption: None\n  *Option: None\n  *Option: DuplexLongEdge\n"
    "  *Option: DuplexShortEdge\n}\n"
    "*INCLUDE: colors.dxi\n";
const char kColors[] = "*Feature: OutputColor\n{\n  *DefaultOption: Gray\n  *Option: Gray\n}\n";
const char kExtra[] = "*Feature: Stapling\n{\n  *DefaultOption: Off\n  *Option: Off\n}\n";

std::string DefaultOf(CDeviceDescription_PlugIn* description, const char* feature) {
  CDXDAccess access(description);
  DxdNodeKey node;
  std::string value = "<none>";
  if (access.FindEntry(nullptr, "*Feature:", feature, &node)) access.GetValue(&node, "*DefaultOption:", 0, &value);
  return value;
}

std::string Describe(const DescriptionLoadInfo& info) {
  switch (info.origin) {
    case DescriptionOrigin::kParsed: return "parsed";
    case DescriptionOrigin::kCache: return "cache";
    default: return "none";
  }
}

class LoaderTest : public desctest::DriverTest {
 protected:
  // The model's driver with a main file and one further file.
  HANDLE InstallModel(const std::u16string& driver = u"Quorvel P7410", const std::string& cfg = "") {
    // The included colors.dxi is listed too, because a change to it has to change the fingerprint.
    // The customisation file is added only when there is text for it, so the default is a driver
    // without one.
    desctest::FileList files = {{u"model.dxd", kModel}, {u"colors.dxi", kColors}, {u"extra.dxdt", kExtra}};
    if (!cfg.empty()) files.push_back({u"model.cfg", cfg});
    return Install(driver, files);
  }

  // Goes past the process's loader, so each call looks at the files and the cache on disk again.
  // The caller owns the result, and info may be null.
  std::unique_ptr<CDeviceDescription_PlugIn_bin> Load(HANDLE printer, DescriptionLoadInfo* info) {
    return LoadDescription(printer, info);
  }

  // Finds the temporary description files by their "DXD" prefix. A cache file in the same folder
  // is named after the driver and is not counted.
  std::vector<std::u16string> TempDxdFiles() {
    std::vector<std::u16string> found;
    for (const std::u16string& name : FilesIn(qvplat::TempDir())) {
      if (name.rfind(u"DXD", 0) == 0) found.push_back(name);
    }
    return found;
  }
};

}  // namespace

TEST(MyHashTest, TakesBytesLowestFirst) {
  // Each byte turns the hash into hash * 137 + byte, starting from 0. Bytes 1, 2 give 139; adding
  // 3 gives 139 * 137 + 3 = 19046, and adding 4 gives 19046 * 137 + 4 = 2609306.
  const DWORD twoBytes = 1u * 137u + 2u;
  const DWORD fourBytes = ((twoBytes * 137u + 3u) * 137u) + 4u;
  CMyHash bytes, word, dword, text;
  bytes.AddByte(1);
  bytes.AddByte(2);
  word.AddWord(0x0201);
  dword.AddDword(0x04030201);
  // The two characters hold the bytes 1, 2, 3, 4 when taken lowest first. The result equals the
  // plain four bytes, so neither a length nor a terminator enters the hash.
  text.AddWideString(u"\u0201\u0403");
  EXPECT_EQ(bytes.GetValue(), twoBytes);
  EXPECT_EQ(word.GetValue(), twoBytes);
  EXPECT_EQ(dword.GetValue(), fourBytes);
  EXPECT_EQ(text.GetValue(), fourBytes);

  CMyHash wrap;  // modulo 2^32
  // Four bytes of 0xFF give 660516300, which still fits in 32 bits. The fifth goes past 2^32, so
  // eight bytes cover the wrap.
  for (int i = 0; i < 8; ++i) wrap.AddByte(0xFF);
  DWORD expected = 0;
  for (int i = 0; i < 8; ++i) expected = expected * 137u + 0xFFu;
  EXPECT_EQ(wrap.GetValue(), expected);
}

TEST_F(LoaderTest, FileListTakesGroupsInMergeOrderAndNamesTheCache) {
  // The files are listed out of merge order on purpose. The last extension alone decides the
  // group, without regard to case: ".dxd" comes first, then ".dxdb", ".dxdt" and ".dxds". So
  // x.old.dxd is taken, while old.dxd.bak and model.cfg are left out.
  HANDLE printer = Install(u"Laser A/4", {{u"a.dxds", "*A: 1\n"},
                                          {u"b.DXDT", "*B: 1\n"},
                                          {u"c.dxd", "*C: 1\n"},
                                          {u"x.old.dxd", "*X: 1\n"},
                                          {u"old.dxd.bak", "*Y: 1\n"},
                                          {u"d.dxdb", "*D: 1\n"},
                                          {u"model.cfg", "[DEFAULT]\n"}});
  CDxdFileInfo info(printer);
  std::vector<std::u16string> names;
  for (DWORD i = 0; i < info.GetFileCount(); ++i) names.push_back(info.GetFile(i));
  EXPECT_EQ(names, (std::vector<std::u16string>{DriverFile(u"c.dxd"), DriverFile(u"x.old.dxd"),
                                                DriverFile(u"d.dxdb"), DriverFile(u"b.DXDT"),
                                                DriverFile(u"a.dxds")}));
  // An index past the last file gives an empty name rather than an error.
  EXPECT_EQ(info.GetFile(info.GetFileCount()), u"");
  EXPECT_EQ(info.Folder(), qvplat::SpoolDriversDir() + u"\\");

  // No ".dxdc" file: the driver's name, made fit for a file name.
  EXPECT_EQ(info.getCacheFileName(), u"Laser A_4.dxdc");
  EXPECT_EQ(info.GetCacheLocationCount(), 2u);
  // Place 0 is the driver's folder and place 1 the user's temporary folder, both with the same
  // file name. The "/" of the driver's name has become "_", since it would otherwise split the
  // path.
  EXPECT_EQ(info.GetCacheFilePath(0), qvplat::SpoolDriversDir() + u"\\Laser A_4.dxdc");
  EXPECT_EQ(info.GetCacheFilePath(1), qvplat::TempDir() + u"\\Laser A_4.dxdc");
  EXPECT_EQ(info.GetCacheFilePath(2), u"");

  // A ".dxdc" file among the driver's files names the cache, in its own spelling and ahead of the
  // driver's name.
  HANDLE named = Install(u"Named", {{u"m.dxd", "*M: 1\n"}, {u"Shared.DXDC", ""}});
  EXPECT_EQ(CDxdFileInfo(named).getCacheFileName(), u"Shared.DXDC");

  CDxdFileInfo none(nullptr);
  EXPECT_EQ(none.GetFileCount(), 0u);
  EXPECT_EQ(none.GetCacheFilePath(0), u"");  // no driver folder, no bare name
}

TEST_F(LoaderTest, NoCachePlaceOutsideTheDriverAndTheUsersTemporaryFolder) {
  HANDLE printer = InstallModel();
  // A temporary folder too long for the system's answer to fit: place 1 is
  // left out, and nothing goes to a folder of anyone's choosing.
  qvplat::SetMachineSetting("user", std::string(9000, 'u'));
  CDxdFileInfo info(printer);
  // A place that is left out shows as an empty path at its own index, so place 0 keeps its number
  // and its path.
  EXPECT_EQ(info.GetCacheFilePath(1), u"");
  EXPECT_EQ(info.GetCacheFilePath(0), qvplat::SpoolDriversDir() + u"\\Quorvel P7410.dxdc");
}

TEST_F(LoaderTest, FingerprintFollowsTheFilesDirectoryInformation) {
  HANDLE printer = InstallModel(u"Quorvel P7410", "[DEFAULT]\r\n");
  const std::u16string cfg = DriverFile(u"model.cfg");
  // The file information is built anew on each call, so each fingerprint describes the files as
  // they are at that moment.
  auto fingerprint = [&](const std::u16string& customization) {
    return HashDxdFiles(CDxdFileInfo(printer), customization);
  };
  const DWORD base = fingerprint(cfg);
  EXPECT_EQ(fingerprint(cfg), base);
  // The loader's method and the free function have to agree, or a cache stamped with one would be
  // a miss for the other.
  EXPECT_EQ(CDXDSingleton::GetInstance()->HashDxdFiles(CDxdFileInfo(printer), cfg), base);
  // A missing customisation file counts as 0, whatever its name.
  EXPECT_EQ(fingerprint(u""), fingerprint(DriverFile(u"missing.cfg")));
  EXPECT_NE(fingerprint(u""), base);

  FILETIME time = LastWriteTime(cfg);
  // File times count units of 100 ns, so this is one second. If the low half wrapped without a
  // carry the time would still differ, which is enough here.
  time.dwLowDateTime += 10000000;
  SetLastWriteTime(cfg, time);
  const DWORD touched = fingerprint(cfg);
  EXPECT_NE(touched, base);
  // The added space makes the file one byte longer. Each step is compared with the fingerprint
  // just before it, so every change has to count by itself.
  WriteFile(DriverFile(u"extra.dxdt"), std::string(kExtra) + " ");
  const DWORD edited = fingerprint(cfg);
  EXPECT_NE(edited, touched);
  // An included file is one of the driver's files too.
  WriteFile(DriverFile(u"colors.dxi"), std::string(kColors) + " ");
  EXPECT_NE(fingerprint(cfg), edited);
}

TEST_F(LoaderTest, ACacheFileListedAmongTheDriversFilesIsReused) {
  // The listed cache file starts out empty, which is a miss, and the first load fills it. Its own
  // size and time must stay out of the fingerprint: otherwise writing it would change the
  // fingerprint, and the second load would parse again.
  HANDLE printer = Install(u"Listed Cache", {{u"model.dxd", kModel}, {u"colors.dxi", kColors}, {u"Own.dxdc", ""}});
  DescriptionLoadInfo first, second;
  Load(printer, &first);
  EXPECT_EQ(first.cacheFile, DriverFile(u"Own.dxdc"));
  Load(printer, &second);
  EXPECT_EQ(Describe(second), "cache");
}

TEST_F(LoaderTest, FirstLoadParsesAndWritesTheCacheTheNextReadsIt) {
  HANDLE printer = InstallModel();
  const std::u16string cache = DriverFile(u"Quorvel P7410.dxdc");

  DescriptionLoadInfo first;
  auto parsed = Load(printer, &first);
  EXPECT_EQ(Describe(first), "parsed");
  EXPECT_EQ(first.cacheFile, cache);
  // This driver has no customisation file, so its path is empty here.
  const DWORD fingerprint = HashDxdFiles(CDxdFileInfo(printer), u"");
  EXPECT_EQ(parsed->GetOption(), fingerprint);
  EXPECT_EQ(parsed->GetSourcePath(), qvplat::SpoolDriversDir() + u"\\");
  EXPECT_EQ(DefaultOf(parsed.get(), "Stapling"), "Off");  // the further file is merged

  auto onDisk = DxdBinaryImage::ReadFromFile(cache.c_str());
  ASSERT_FALSE(onDisk->IsEmpty());
  // The cache has its own magic number. An image marked as a compiled description is not accepted
  // in its place, as the damaged-file test shows.
  EXPECT_EQ(onDisk->Magic(), DxdBinaryImage::kMagicCache);
  EXPECT_EQ(onDisk->Fingerprint(), fingerprint);

  DescriptionLoadInfo second;
  auto cached = Load(printer, &second);
  EXPECT_EQ(Describe(second), "cache");
  EXPECT_EQ(second.cacheFile, cache);
  // The whole images are compared, so reading the cache must lose nothing that parsing produced.
  EXPECT_EQ(cached->Image().ToBytes(), parsed->Image().ToBytes());
  EXPECT_EQ(cached->GetOption(), fingerprint);
  EXPECT_EQ(DefaultOf(cached.get(), "Duplex"), "None");
}

TEST_F(LoaderTest, DamagedForeignOrStaleCacheFilesAreMisses) {
  HANDLE printer = InstallModel();
  const std::u16string cache = DriverFile(u"Quorvel P7410.dxdc");
  const DWORD fingerprint = HashDxdFiles(CDxdFileInfo(printer), u"");
  Load(printer, nullptr);
  const std::string good = ReadFile(cache);
  ASSERT_GT(good.size(), DxdBinaryImage::kHeaderBytes);

  // Builds a well-formed image, so that only the given magic number or fingerprint can be the
  // reason for a miss. It is compiled from model.dxd without extra.dxdt, and a description taken
  // from it by mistake would therefore lack Stapling.
  auto compiled = [&](DWORD magic, DWORD stamp) {
    CDxdTree tree(DriverFile(u"model.dxd"));
    auto image = DxdBinaryImage::Compile(tree);
    image->SetMagic(magic);
    image->SetFingerprint(stamp);
    std::vector<uint8_t> bytes = image->ToBytes();
    return std::string(bytes.begin(), bytes.end());
  };
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string flipped = good;
  // The size and the header stay as they were, so only a check of the entry's hash against its
  // text can notice this change.
  flipped[DxdBinaryImage::kHeaderBytes + 12 + 4] ^= 0x01;  // the key hash of the first entry
  std::string longer = good + '\0';
  // The last two rows differ from an acceptable cache in one stamp each: the first has the right
  // magic number with fingerprint + 1, the second the right fingerprint with the other magic
  // number.
  const Case cases[] = {
      {"empty", ""},
      {"text", "*Feature: Duplex\n"},
      {"short", good.substr(0, good.size() - 1)},
      {"longer than its header says", longer},
      {"a hash that does not fit its text", flipped},
      {"another fingerprint", compiled(DxdBinaryImage::kMagicCache, fingerprint + 1)},
      {"a compiled description, not a cache", compiled(DxdBinaryImage::kMagicCompiled, fingerprint)},
  };
  for (const Case& c : cases) {
    WriteFile(cache, c.bytes);
    DescriptionLoadInfo info;
    auto description = Load(printer, &info);
    EXPECT_EQ(Describe(info), "parsed") << c.what;
    EXPECT_EQ(DefaultOf(description.get(), "Stapling"), "Off") << c.what;
    // Parsing the same files gives the same bytes, so the rewritten cache can be compared with the
    // first one byte for byte.
    EXPECT_EQ(ReadFile(cache), good) << c.what;  // rewritten whole
  }
}

TEST_F(LoaderTest, UnwritableDriverFolderSendsTheCacheToTheTemporaryFolder) {
  HANDLE printer = InstallModel();
  const std::u16string place0 = DriverFile(u"Quorvel P7410.dxdc");
  const std::u16string place1 = qvplat::TempDir() + u"\\Quorvel P7410.dxdc";
  // Place 0 now holds something that is no cache and, once it is read-only, cannot be replaced.
  // The load has to pass over it both when reading and when writing.
  WriteFile(place0, "stale");
  ASSERT_TRUE(SetFileAttributesW(place0.c_str(), FILE_ATTRIBUTE_READONLY));

  DescriptionLoadInfo first;
  Load(printer, &first);
  EXPECT_EQ(Describe(first), "parsed");
  EXPECT_EQ(first.cacheFile, place1);
  EXPECT_EQ(ReadFile(place0), "stale");

  DescriptionLoadInfo second;
  auto description = Load(printer, &second);
  EXPECT_EQ(Describe(second), "cache");
  // The unusable file at place 0 does not end the search: place 1 is read next.
  EXPECT_EQ(second.cacheFile, place1);
  EXPECT_EQ(DefaultOf(description.get(), "OutputColor"), "Gray");

  // Neither place writable: the description still loads, uncached.
  ASSERT_TRUE(DeleteFileW(place1.c_str()));
  // A folder with the cache file's name keeps a file from being written there, and place 0 is
  // still read-only.
  ASSERT_TRUE(CreateDirectoryW(place1.c_str(), nullptr));
  DescriptionLoadInfo third;
  Load(printer, &third);
  EXPECT_EQ(Describe(third), "parsed");
  // An empty path reports that the description was neither read from a cache nor written to one.
  EXPECT_EQ(third.cacheFile, u"");
}

TEST_F(LoaderTest, ChangedFilesRebuildAndTheRewrittenCacheKeepsItsWriteTime) {
  HANDLE printer = InstallModel(u"Quorvel P7410", "[DEFAULT]\r\n");
  const std::u16string cache = DriverFile(u"Quorvel P7410.dxdc");
  Load(printer, nullptr);
  FILETIME old = LastWriteTime(cache);
  // One step of the high half is 2^32 units of 100 ns, about 7.2 minutes, so 100 steps are about
  // 12 hours.
  old.dwHighDateTime -= 100;  // well in the past
  SetLastWriteTime(cache, old);

  // Touching the customisation file is a change.
  FILETIME cfgTime = LastWriteTime(DriverFile(u"model.cfg"));
  // Flipping a bit gives a different time whatever the old one was.
  cfgTime.dwLowDateTime ^= 0x00100000;
  SetLastWriteTime(DriverFile(u"model.cfg"), cfgTime);
  DescriptionLoadInfo afterTouch;
  Load(printer, &afterTouch);
  EXPECT_EQ(Describe(afterTouch), "parsed");

  WriteFile(DriverFile(u"model.dxd"), std::string(kModel) + "*Feature: Added\n{\n  *DefaultOption: Yes\n}\n");
  DescriptionLoadInfo afterEdit;
  auto description = Load(printer, &afterEdit);
  EXPECT_EQ(Describe(afterEdit), "parsed");
  EXPECT_EQ(DefaultOf(description.get(), "Added"), "Yes");
  // The cache has been rewritten twice since its time was set back, and each rewrite put the old
  // time on the new file. The write time therefore says nothing about how fresh the cache is; the
  // fingerprint decides that.
  const FILETIME kept = LastWriteTime(cache);
  EXPECT_EQ(kept.dwLowDateTime, old.dwLowDateTime);
  EXPECT_EQ(kept.dwHighDateTime, old.dwHighDateTime);

  DescriptionLoadInfo again;
  EXPECT_EQ(DefaultOf(Load(printer, &again).get(), "Added"), "Yes");
  EXPECT_EQ(Describe(again), "cache");
}

TEST_F(LoaderTest, PreConfigurationIsMergedAfterTheFilesAndItsTemporaryFileRemoved) {
  // The section is named after the driver, with "_" for the space. Because it exists, DEFAULT and
  // its duplex_short are not used.
  HANDLE printer = InstallModel(u"Quorvel P7410",
                                "[Quorvel_P7410]\r\nDuplex.default=duplex_long\r\nColorMode.enforced=gray\r\n"
                                "[DEFAULT]\r\nDuplex.default=duplex_short\r\n");
  DescriptionLoadInfo info;
  auto description = Load(printer, &info);
  EXPECT_EQ(DefaultOf(description.get(), "Duplex"), "DuplexLongEdge");  // the driver's own section
  EXPECT_EQ(DefaultOf(description.get(), "OutputColor"), "Gray");
  CDXDAccess access(description.get());
  DxdNodeKey forced;
  // colors.dxi already makes Gray the default, so it is this array that shows the enforced entry
  // arrived.
  EXPECT_TRUE(access.FindEntry(nullptr, "*ForcedConstraintsArray:", "PreConfig_OutputColor_enforced_Gray", &forced));
  // The pre-configuration passes through a temporary description file, which must be gone once the
  // load returns.
  EXPECT_TRUE(TempDxdFiles().empty());

  // The cached description holds the pre-configuration too.
  DescriptionLoadInfo cached;
  EXPECT_EQ(DefaultOf(Load(printer, &cached).get(), "Duplex"), "DuplexLongEdge");
  EXPECT_EQ(Describe(cached), "cache");
}

TEST_F(LoaderTest, ParseErrorsPropagateAndLeaveNothingBehind) {
  // The customisation file has an entry of its own, so that a temporary file left behind by the
  // failed load would show below.
  HANDLE broken = Install(u"Broken", {{u"broken.dxd", "*Feature: Duplex\n{\n  *Option: None\n"},
                                      {u"broken.cfg", "[DEFAULT]\r\nDuplex.default=1\r\n"}});
  try {
    Load(broken, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& e) {
    // The message names the file and its last line, where the closing brace is still lacking.
    EXPECT_STREQ(e.what(), "C:\\Windows\\System32\\spool\\drivers\\x64\\3\\broken.dxd, line 3: lack of close brace");
  }
  const std::vector<std::u16string> driverFiles = FilesIn(qvplat::SpoolDriversDir());
  // A failed parse must not write a cache, or later loads could take it for a finished
  // description.
  EXPECT_EQ(std::count(driverFiles.begin(), driverFiles.end(), u"Broken.dxdc"), 0);
  EXPECT_TRUE(TempDxdFiles().empty());

  HANDLE empty = Install(u"NoFiles", {{u"only.cfg", "[DEFAULT]\r\nDuplex.default=1\r\n"}});
  try {
    Load(empty, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& e) {
    // With no description file among the driver's files, the name in front of the message is
    // empty, which is why it begins with a space.
    EXPECT_STREQ(e.what(), " is not found");
  }
  EXPECT_TRUE(TempDxdFiles().empty());
}

// ---- The process's loader ----------------------------------------------------------

namespace {

// Driver names unique in this process: the loader keeps what it loaded.
std::u16string UniqueDriver(const char* tag) {
  static std::atomic<int> next{0};
  return qvplat::FromUtf8(std::string("Loader ") + tag + " " + std::to_string(++next));
}

std::filesystem::path ChildProgram() {
  // Without the variable, the child program is looked for in the current folder.
  const char* dir = std::getenv("QV_TEST_BIN_DIR");
  return std::filesystem::path(dir != nullptr ? dir : ".") / "kzfw_description_loader_child";
}

// Runs the child on this machine; its one line of output.
std::string RunChild(const std::u16string& printer) {
  // The single quotes keep a name with spaces together as one argument, so the name must not
  // contain a single quote itself. Error output is joined to the normal output and shows up in a
  // failed comparison.
  const std::string command = "'" + ChildProgram().string() + "' '" + qvplat::ToUtf8(printer) + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "cannot start";
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) out += buffer;
  // This is the raw wait status, not the exit code: a child that exits with 1 gives 256.
  int status = pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  if (status != 0) out += " (status " + std::to_string(status) + ")";
  return out;
}

}  // namespace

TEST_F(LoaderTest, TheLoaderKeepsOneDescriptionPerDriver) {
  const std::u16string driverA = UniqueDriver("A"), driverB = UniqueDriver("B");
  HANDLE a1 = Install(driverA, {{u"a.dxd", "*Feature: OnlyA\n{\n  *DefaultOption: Yes\n}\n"}});
  HANDLE b = Install(driverB, {{u"b.dxd", "*Feature: OnlyB\n{\n  *DefaultOption: Yes\n}\n"}});
  // A second printer on the same driver, to show that the loader goes by the driver and not by the
  // printer.
  HANDLE a2 = AddQueue(driverA, driverA + u" Second");
  CDXDSingleton* loader = CDXDSingleton::GetInstance();
  ASSERT_EQ(loader, CDXDSingleton::GetInstance());

  CDeviceDescription_PlugIn_bin* descriptionA = loader->GetDeviceDescription(a1);
  EXPECT_EQ(Describe(loader->LastLoadInfo()), "parsed");
  CDeviceDescription_PlugIn_bin* descriptionB = loader->GetDeviceDescription(b);
  ASSERT_NE(descriptionA, descriptionB);
  EXPECT_EQ(DefaultOf(descriptionA, "OnlyA"), "Yes");
  EXPECT_EQ(DefaultOf(descriptionA, "OnlyB"), "<none>");
  EXPECT_EQ(DefaultOf(descriptionB, "OnlyB"), "Yes");

  // The driver's second printer gets the first description, even after its
  // files changed on disk.
  WriteFile(DriverFile(u"a.dxd"), "*Feature: Changed\n{\n  *DefaultOption: Yes\n}\n");
  // Once a description is in memory the files are not looked at again, so the pointers handed out
  // earlier stay current.
  EXPECT_EQ(loader->GetDeviceDescription(a2), descriptionA);
  EXPECT_EQ(loader->GetDeviceDescription(a1), descriptionA);
}

TEST_F(LoaderTest, AFailedLoadIsTriedAgainByTheNextRequest) {
  const std::u16string driver = UniqueDriver("Retry");
  HANDLE printer = Install(driver, {{u"retry.dxd", "*Feature: X\n{\n"}});
  CDXDSingleton* loader = CDXDSingleton::GetInstance();
  EXPECT_THROW(loader->GetDeviceDescription(printer), std::invalid_argument);
  // Only finished loads are kept. The failed one left nothing for this driver, so the next request
  // reads the mended file.
  WriteFile(DriverFile(u"retry.dxd"), "*Feature: X\n{\n  *DefaultOption: Fixed\n}\n");
  EXPECT_EQ(DefaultOf(loader->GetDeviceDescription(printer), "X"), "Fixed");
}

TEST_F(LoaderTest, ConcurrentFirstRequestsShareOneLoad) {
  const std::u16string driver = UniqueDriver("Threads");
  HANDLE printer = Install(driver, {{u"t.dxd", kModel}, {u"colors.dxi", kColors}});
  CDXDSingleton* loader = CDXDSingleton::GetInstance();
  constexpr int kThreads = 8;
  // Each thread writes only its own slot, so the vector needs no lock.
  std::vector<CDeviceDescription_PlugIn_bin*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop goes on changing it. The references stay
    // good because the threads are joined before the test ends.
    threads.emplace_back([&, i] {
      try {
        seen[i] = loader->GetDeviceDescription(printer);
      } catch (const std::exception&) {
        // An exception that left the thread's function would end the whole process, so a failed
        // load is recorded as null.
        seen[i] = nullptr;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(std::set<CDeviceDescription_PlugIn_bin*>(seen.begin(), seen.end()).size(), 1u);
  // Eight failed loads would also make a set of one, the null pointer, so that case is ruled out
  // separately.
  EXPECT_NE(seen[0], nullptr);
  EXPECT_EQ(DefaultOf(seen[0], "OutputColor"), "Gray");
}

TEST_F(LoaderTest, OtherProcessesReadTheCacheUntilAFileChanges) {
  ASSERT_TRUE(std::filesystem::exists(ChildProgram())) << ChildProgram();
  HANDLE printer = InstallModel(u"Quorvel P7410", "[DEFAULT]\r\nDuplex.default=duplex_short\r\n");
  ASSERT_NE(printer, nullptr);
  // Each run is a new process with nothing in memory, so "cache" in the second line can come only
  // from the file the first run wrote.
  EXPECT_EQ(RunChild(u"Quorvel P7410 Queue"), "parsed Duplex=DuplexShortEdge");
  EXPECT_EQ(RunChild(u"Quorvel P7410 Queue"), "cache Duplex=DuplexShortEdge");
  // This process sees the cache as well.
  DescriptionLoadInfo info;
  EXPECT_EQ(DefaultOf(Load(printer, &info).get(), "Duplex"), "DuplexShortEdge");
  // This process must reach the same fingerprint as the child did, or the child's cache would be a
  // miss here.
  EXPECT_EQ(Describe(info), "cache");

  WriteFile(DriverFile(u"model.cfg"), "[DEFAULT]\r\nDuplex.default=duplex_long\r\n");
  // The new text changes the fingerprint, so the child parses once more and replaces the cache for
  // the run after it.
  EXPECT_EQ(RunChild(u"Quorvel P7410 Queue"), "parsed Duplex=DuplexLongEdge");
  EXPECT_EQ(RunChild(u"Quorvel P7410 Queue"), "cache Duplex=DuplexLongEdge");
  EXPECT_EQ(RunChild(u"No Such Printer"), "error: cannot open the printer (status 256)");
}
