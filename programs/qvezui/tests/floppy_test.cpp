// A set-up disk onto a series of floppy disks in the machine's drive A:,
// each changed at its prompt: as many disks as planned, each fitting a real
// disk, the media's sub-folders made on them, the first disk's INI listing
// what each holds; and a series that ends early.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "disk_writing.h"
#include "qvez/helpers.h"
#include "qvplat/machine.h"
#include "qvplat/msgbox.h"
#include "qvplat/text.h"
#include "windows.h"

using qvezui_test::DiskWriting;
using qvezui_test::DriveFolder;
using qvezui_test::FilesOf;
using qvezui_test::FitsFloppyImage;

namespace {

// The floppies of a series: the user takes each written disk out (kept
// here, numbered from 1) and puts an empty one in, or none.
class Floppies {
 public:
  explicit Floppies(std::filesystem::path kept) : kept_(std::move(kept)) {}
  void Change(bool another = true) {
    std::filesystem::create_directories(kept_);
    std::filesystem::rename(DriveFolder('a'), Disk(++taken_));
    if (another) std::filesystem::create_directories(DriveFolder('a'));
  }
  std::filesystem::path Disk(int d) const { return kept_ / ("disk" + std::to_string(d)); }
  int taken() const { return taken_; }

 private:
  std::filesystem::path kept_;
  int taken_ = 0;
};

// The names a disk's INI line "DiskN=" lists, as paths inside the disk.
std::vector<std::string> Listed(const std::string& ini, int disk) {
  const std::string line = "Disk" + std::to_string(disk) + "=";
  const size_t at = ini.find("\n" + line);
  std::vector<std::string> names;
  if (at == std::string::npos) return names;
  const size_t start = at + 1 + line.size();
  const std::string list = ini.substr(start, ini.find('\r', start) - start);
  for (size_t from = 0; from <= list.size();) {
    const size_t comma = std::min(list.find(',', from), list.size());
    std::string name = list.substr(from, comma - from);
    std::replace(name.begin(), name.end(), '\\', '/');
    names.push_back(name);
    from = comma + 1;
  }
  return names;
}

}  // namespace

TEST_F(DiskWriting, AFloppyDiskSeriesChangedAtEachPrompt) {
  qvplat::ScriptedMessageBoxes boxes;
  PutMedia(200 * 1024);  // the driver files take several disks
  PutInSubFolder("P7410.cfg", "x64");
  qvezui_test::UseFloppyDrive();
  // No disk in the drive: not ready.
  EXPECT_FALSE(KZEz_IsDriveReady("A:\\"));
  DWORD sectors = 0, bytes = 0, freeClusters = 0, total = 0;
  EXPECT_FALSE(GetDiskFreeSpaceA("A:\\", &sectors, &bytes, &freeClusters, &total));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_READY));
  std::filesystem::create_directories(DriveFolder('a'));
  EXPECT_EQ(KZEz_CheckMedia("A:\\"), 1);
  unsigned long kb = 0;
  ASSERT_TRUE(KZEz_GetDiskTotalSpace("A:\\", &kb));
  EXPECT_EQ(kb, 1423u);

  qvezui::DiskPrinter printer{"QV P7410", "Second floor", "", "LPT1:", "Local Port", 0};
  Floppies floppies(root() / "floppies");
  auto writer = Writer([&](int id) {
    if (id == 154) floppies.Change();
    return true;
  });
  ASSERT_TRUE(writer.WriteDisk("A:\\", printer)) << (boxes.Shown().empty() ? "" : qvplat::ToUtf8(boxes.Shown()[0].text));
  floppies.Change();
  const int disks = floppies.taken();
  ASSERT_GE(messages_.size(), 2u);
  EXPECT_EQ(messages_.front(), 153);
  EXPECT_EQ(arguments_.front(), std::to_string(disks));
  EXPECT_EQ(messages_.back(), 116);
  EXPECT_GE(disks, 3);
  for (int d = 2; d <= disks; ++d) {
    EXPECT_EQ(messages_[d - 1], 154);
    EXPECT_EQ(arguments_[d - 1], std::to_string(d));
  }

  std::map<std::string, std::string> together;
  for (int d = 1; d <= disks; ++d) {
    EXPECT_EQ(FitsFloppyImage(floppies.Disk(d)), "") << "disk " << d;
    for (auto& [name, bytes] : FilesOf(floppies.Disk(d))) EXPECT_TRUE(together.emplace(name, bytes).second) << name;
  }
  // The media's sub-folder is one of the disk's, with the media's file.
  EXPECT_EQ(together["x64/P7410.cfg"], Get("C:\\Media\\x64\\P7410.cfg"));
  // The first disk's INI lists each disk's files: those on it.
  const std::string ini = together["QVSETUP.INI"];
  for (int d = 1; d <= disks; ++d) {
    const std::map<std::string, std::string> on = FilesOf(floppies.Disk(d));
    const std::vector<std::string> listed = Listed(ini, d);
    EXPECT_EQ(listed.size(), on.size()) << "disk " << d << "\n" << ini;
    for (const std::string& name : listed) EXPECT_EQ(on.count(name), 1u) << "disk " << d << ": " << name;
  }

  // The same disk written into a folder holds the same files.
  ASSERT_TRUE(writer.WriteDisk("C:\\Disk", printer));
  std::map<std::string, std::string> folder = FilesOf(qvplat::ToHostPath(u"C:\\Disk"));
  together.erase("QVSETUP.INI");
  folder.erase("QVSETUP.INI");
  EXPECT_EQ(together, folder);
  EXPECT_TRUE(LeftTemporaryFolders().empty());
}

// A series that ends before its last disk: the disks written keep what they
// got (the first one's INI listing the whole series), what was gathered for
// them goes, and the disk is never said to be made. A file larger than a
// disk is named before the first disk is asked for.
TEST_F(DiskWriting, ASeriesEndedEarlyKeepsItsWrittenDisksAndSaysWhy) {
  qvezui_test::UseFloppyDrive();
  enum class AtSecond { kNo, kNoDiskIn };
  const struct {
    const char* what;
    size_t installerBytes;
    std::vector<std::string> largeFiles;  // driver files larger than a disk
    AtSecond atSecond;
    std::vector<int> asked;
    bool notReady;          // the system's report of the empty drive
    const char* tooLarge;   // the names message 161 gives
  } cases[] = {
      {"No at the second disk's prompt", 5000, {}, AtSecond::kNo, {153, 154, 155}, false, nullptr},
      {"the drive left empty after the first disk", 5000, {}, AtSecond::kNoDiskIn, {153, 154}, true, nullptr},
      {"an installer larger than a disk", 1600 * 1024, {}, AtSecond::kNo, {161}, false, "setup.exe"},
      {"two driver files larger than a disk", 5000, {"kzrender.dll", "kzdrvui.dll"}, AtSecond::kNo, {161}, false,
       "kzrender.dll, kzdrvui.dll"},
  };
  qvezui::DiskPrinter printer{"QV P7410", "Second floor", "", "LPT1:", "Local Port", 0};
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PutMedia(200 * 1024);
    ASSERT_EQ(qvtest::PutCompressed(u"C:\\Media\\setup.exe", std::string(c.installerBytes, 's')), "");
    for (const std::string& file : c.largeFiles)
      Put(std::string(qvez_test::kMedia) + "\\" + file, std::string(1500 * 1024, 'L'));
    std::filesystem::remove_all(DriveFolder('a'));
    std::filesystem::create_directories(DriveFolder('a'));
    Floppies floppies(root() / ("ended" + std::to_string(++run)));
    messages_.clear();
    qvplat::ScriptedMessageBoxes boxes;
    auto writer = Writer([&](int id) {
      if (id != 154) return true;
      if (c.atSecond == AtSecond::kNo) return false;
      floppies.Change(false);  // the disk out, and no other in
      return true;
    });
    EXPECT_FALSE(writer.WriteDisk("A:\\", printer));
    EXPECT_EQ(messages_, c.asked);
    if (c.tooLarge) {
      EXPECT_EQ(arguments_.back(), c.tooLarge);
    }
    ASSERT_EQ(boxes.Shown().size(), c.notReady ? 1u : 0u);
    if (c.notReady) {
      EXPECT_EQ(boxes.Shown()[0].icon, static_cast<UINT>(MB_ICONERROR));
      EXPECT_NE(boxes.Shown()[0].text.find(u"not ready"), std::u16string::npos) << qvplat::ToUtf8(boxes.Shown()[0].text);
    }
    if (floppies.taken() == 0 && std::filesystem::exists(DriveFolder('a'))) floppies.Change(false);
    const std::map<std::string, std::string> first = FilesOf(floppies.Disk(1));
    if (c.tooLarge) {
      EXPECT_TRUE(first.empty());  // refused before anything was copied
    } else {
      EXPECT_EQ(first.count("setup.exe"), 1u);
      ASSERT_EQ(first.count("QVSETUP.INI"), 1u);
      EXPECT_FALSE(Listed(first.at("QVSETUP.INI"), 2).empty()) << first.at("QVSETUP.INI");
    }
    EXPECT_TRUE(LeftTemporaryFolders().empty());
  }
}
