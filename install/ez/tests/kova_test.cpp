// The KOVA family's data files: device options carried in 768-byte chunks,
// the per-user copies, paper margins and stamps read in the sizes of the
// system that saved them, and one favourite's three files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "ez_machine.h"
#include "qvez/helpers.h"
#include "qvez/ini.h"
#include "qvez/inst.h"
#include "qvplat/machine.h"
#include "windows.h"

namespace {

constexpr char kKovaDriver[] = "Quorvel Printer P7410 PCL6";
constexpr char kKovaQueue[] = "KOVA Q";
// The last part must match the PrnID text that SetUp stores with the queue: the per-user tests
// seed values under this key, and the save calls, given only the queue's name, have to find them
// there.
constexpr char kIdKey[] = "Software\\Quorvel\\Quorvel Printer Driver Data\\ID77";

// Gives each test a queue with its driver and id, and an empty C:\Disk. The tests write registry
// values, save them to that folder, delete the values, load them back and compare, so a mismatch
// in either direction shows.
class EzKova : public qvez_test::EzMachine {
 protected:
  void SetUp() override {
    EzMachine::SetUp();
    InstallDriver(kKovaDriver);
    AddQueue(kKovaQueue, kKovaDriver, nullptr);
    ASSERT_TRUE(KZEz_MkDir("C:\\Disk"));
    HANDLE h = nullptr;
    PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterA(const_cast<char*>(kKovaQueue), &h, &all));
    std::string id = "ID77";
    // The size counts the terminating null, as REG_SZ data should: "ID77" goes in as 5 bytes.
    ASSERT_EQ(SetPrinterDataExA(h, "PrinterDriverData", "PrnID", REG_SZ, reinterpret_cast<BYTE*>(id.data()),
                                static_cast<DWORD>(id.size() + 1)),
              0u);
    ClosePrinter(h);
  }
  // The caller closes the key. A failed open is recorded by EXPECT, since ASSERT cannot be used in
  // a function that returns a value, and the test then goes on with whatever key holds.
  static HKEY DriverData() {
    HKEY key = nullptr;
    EXPECT_TRUE(KZEz_OpenRegPrinterDriverData(kKovaQueue, &key));
    return key;
  }
  // Creates the key when it is missing, so the same helper serves for seeding and for reading back
  // after a delete. An empty sub gives the ID77 key itself, "Paper Margin" the key below it. The
  // caller closes it.
  static HKEY UserKey(const std::string& sub) {
    HKEY key = nullptr;
    const std::string path = std::string(kIdKey) + (sub.empty() ? "" : "\\" + sub);
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    return key;
  }
  // ASSERT here leaves only this helper; the calling test carries on after the failure is
  // recorded.
  static void SetBinary(HKEY key, const char* name, const std::vector<BYTE>& bytes) {
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size())), 0);
  }
  static void SetDword(HKEY key, const char* name, DWORD v) {
    ASSERT_EQ(RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), 0);
  }
  // Asks for the size first, then for the data. A missing value comes back as an empty vector, so
  // a comparison with the expected bytes fails instead of reading stray memory.
  static std::vector<BYTE> Value(HKEY key, const char* name) {
    DWORD size = 0;
    std::vector<BYTE> bytes;
    if (RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size) != 0) return bytes;
    bytes.resize(size);
    RegQueryValueExA(key, name, nullptr, nullptr, bytes.data(), &size);
    return bytes;
  }
  // Byte i is i * 7 + seed, cut to 8 bits: Pattern(20, 5) starts 5, 12, 19. Different small seeds
  // differ at each position, so data restored under the wrong name is noticed. The sequence
  // repeats after 256 bytes.
  static std::vector<BYTE> Pattern(size_t n, int seed) {
    std::vector<BYTE> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<BYTE>(i * 7 + seed);
    return bytes;
  }
};

TEST_F(EzKova, DeviceOptionsGoInChunksOf768AndComeBackWhole) {
  const std::vector<BYTE> options = Pattern(1000, 3);
  HKEY key = DriverData();
  // 1000 bytes make one full chunk of 768 and a remainder of 232, so both a full and a partly
  // filled chunk are covered. N_DevSize holds the total, not the number of chunks.
  SetBinary(key, "N_Dev1", std::vector<BYTE>(options.begin(), options.begin() + 768));
  SetBinary(key, "N_Dev2", std::vector<BYTE>(options.begin() + 768, options.end()));
  SetDword(key, "N_DevSize", 1000);
  RegCloseKey(key);

  CKZEzInst inst;
  inst.SetSilentMode(1);
  inst.SetDrvKind(18);
  ASSERT_TRUE(inst.SaveNonDevKOVA(kKovaQueue, "C:\\Disk"));
  EXPECT_EQ(inst.FileSizes()[1], 1000u);
  EXPECT_EQ(Get("C:\\Disk\\NONDEV"), std::string(options.begin(), options.end()));
  // No size value: nothing saved, nothing wrong.
  EXPECT_TRUE(inst.SaveSPInfoKOVA(kKovaQueue, "C:\\Disk"));
  EXPECT_EQ(inst.FileSizes()[2], 0u);

  key = DriverData();
  // Only the chunks go; N_DevSize stays at 1000. Whatever the chunks hold further down was
  // therefore written by the load.
  RegDeleteValueA(key, "N_Dev1");
  RegDeleteValueA(key, "N_Dev2");
  RegCloseKey(key);
  ASSERT_TRUE(inst.LoadNonDevKOVA(kKovaQueue, "C:\\Disk"));
  key = DriverData();
  EXPECT_EQ(Value(key, "N_Dev1").size(), 768u);
  EXPECT_EQ(Value(key, "N_Dev2").size(), 232u);
  std::vector<BYTE> whole = Value(key, "N_Dev1"), second = Value(key, "N_Dev2");
  // Joined in the order of their numbers, since the file is the chunks end to end; the sizes
  // checked above would not reveal wrong contents.
  whole.insert(whole.end(), second.begin(), second.end());
  EXPECT_EQ(whole, options);
  RegCloseKey(key);
}

TEST_F(EzKova, PerUserOptionsAndMarginsAndStampsComeBack) {
  HKEY user = UserKey("");
  SetBinary(user, "SPInfo", Pattern(40, 1));
  SetDword(user, "SPInfoSize", 40);
  RegCloseKey(user);
  HKEY margins = UserKey("Paper Margin");
  std::vector<BYTE> a4 = Pattern(20, 5), letter = Pattern(20, 9);
  // A record begins with its paper number, low byte first, and that number is also the value's
  // name: 9, 0 belongs to "9". These two bytes overwrite the pattern so that name and record
  // agree.
  a4[0] = 9, a4[1] = 0, letter[0] = 1, letter[1] = 0;
  SetBinary(margins, "9", a4);
  SetBinary(margins, "1", letter);
  RegCloseKey(margins);
  HKEY others = UserKey("Stamps\\Others");
  ASSERT_EQ(RegSetValueExA(others, "Stamp Version", 0, REG_SZ, reinterpret_cast<const BYTE*>("1.20"), 5), 0);
  RegCloseKey(others);
  HKEY stamps = UserKey("Stamps");
  SetBinary(stamps, "Urgent", Pattern(308, 2));  // kind 18 on NT: 308 bytes a stamp
  RegCloseKey(stamps);

  CKZEzInst inst;
  inst.SetSilentMode(1);
  inst.SetDrvKind(24);  // the big stamps: a 308-byte one does not fit
  EXPECT_FALSE(inst.SaveStampsKOVA(kKovaQueue, "C:\\Disk"));
  // The same object and folder are used again after the refusal, so a failed stamps save must not
  // spoil a later one under the right kind.
  inst.SetDrvKind(18);
  ASSERT_TRUE(inst.SaveSPInfoUserKOVA(kKovaQueue, "C:\\Disk"));
  ASSERT_TRUE(inst.SavePaperMarginUserKOVA(kKovaQueue, "C:\\Disk"));
  ASSERT_TRUE(inst.SaveStampsKOVA(kKovaQueue, "C:\\Disk"));
  EXPECT_EQ(inst.FileSizes()[7], 40u);
  // Two margin records of 20 bytes each.
  EXPECT_EQ(inst.FileSizes()[9], 40u);
  // 353 bytes: the version text "1.20" with its null (5), then for the one stamp 40 bytes besides
  // its 308 of data.
  EXPECT_EQ(inst.FileSizes()[16], 5u + 40 + 308);

  // With the user's whole key gone, the values checked below can come only from the files on the
  // disk, names such as "Urgent" included.
  ASSERT_TRUE(KZEz_DelRegKey(HKEY_CURRENT_USER, kIdKey));
  ASSERT_TRUE(inst.LoadSPInfoUserKOVA(kKovaQueue, "C:\\Disk"));
  ASSERT_TRUE(inst.LoadPaperMarginUserKOVA(kKovaQueue, "C:\\Disk"));
  ASSERT_TRUE(inst.LoadStampsKOVA(kKovaQueue, "C:\\Disk"));
  user = UserKey("");
  EXPECT_EQ(Value(user, "SPInfo"), Pattern(40, 1));
  RegCloseKey(user);
  margins = UserKey("Paper Margin");
  EXPECT_EQ(Value(margins, "9"), a4);
  EXPECT_EQ(Value(margins, "1"), letter);
  RegCloseKey(margins);
  stamps = UserKey("Stamps");
  EXPECT_EQ(Value(stamps, "Urgent"), Pattern(308, 2));
  RegCloseKey(stamps);
  others = UserKey("Stamps\\Others");
  const std::vector<BYTE> version = Value(others, "Stamp Version");
  EXPECT_STREQ(reinterpret_cast<const char*>(version.data()), "1.20");
  RegCloseKey(others);
}

TEST_F(EzKova, RecordsAreReadInTheSizesOfTheSystemThatSavedThem) {
  CKZEzInst inst;
  inst.SetSilentMode(1);
  inst.SetDrvKind(18);
  // Two 18-byte margin records from a Windows 9x disk.
  std::string file(36, '\0');
  // The second record starts at offset 18. Loaded in 18-byte steps the file gives papers 9 and 1,
  // the names looked up at the end.
  file[0] = 9, file[18] = 1;
  Put("C:\\Disk\\PAPERMARGIN_USER", file);
  // Nothing was saved through this object, so the size slot that a save would have filled is set
  // by hand to the file's length.
  inst.FileSizes()[9] = 36;
  EXPECT_FALSE(inst.LoadPaperMarginUserKOVA(kKovaQueue, "C:\\Disk"));  // 36 is no whole number of 20-byte records
  // The disk's INI says a Windows 98 machine saved them.
  CKZEzIni ini;
  ASSERT_TRUE(ini.SetDriverPath("C:\\Disk"));
  // This is an OS value, not an OS kind: 2 is what GetOSforIni gives for some models on Windows
  // 98, and CKZEzModel::OsKindOfValue turns it into kind 1.
  ASSERT_TRUE(ini.SetOS(2));
  int saver = -1;
  ASSERT_TRUE(ini.GetSourceOsKind(&saver));
  inst.SetSourceOsKind(saver);
  EXPECT_EQ(inst.MarginRecordBytes(), 18u);
  // The same file and size as the refused load; only the source OS kind has changed, and 36 now
  // divides into two records of 18.
  ASSERT_TRUE(inst.LoadPaperMarginUserKOVA(kKovaQueue, "C:\\Disk"));
  HKEY margins = UserKey("Paper Margin");
  // The records are stored at the length they had on the disk, not padded to 20 bytes.
  EXPECT_EQ(Value(margins, "9").size(), 18u);
  EXPECT_EQ(Value(margins, "1").size(), 18u);
  RegCloseKey(margins);
  // A stamps file that is not the version and whole stamps is refused.
  Put("C:\\Disk\\STAMPS", std::string(5 + 40 + 100, 'x'));
  // The slot agrees with the real length, 5 + 40 + 100, so the refusal is due to the layout and
  // not to a size that differs from the file.
  inst.FileSizes()[16] = 145;
  EXPECT_FALSE(inst.LoadStampsKOVA(kKovaQueue, "C:\\Disk"));
}

TEST_F(EzKova, AFavouritesThreeFilesComeBack) {
  HKEY favorite = UserKey("Favorite\\UserSel01");
  // The sizes include the null: 6 for "Draft" and 10 for "two-sided". Both nulls end up in the
  // setting file as separators.
  ASSERT_EQ(RegSetValueExA(favorite, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>("Draft"), 6), 0);
  ASSERT_EQ(RegSetValueExA(favorite, "Comment", 0, REG_SZ, reinterpret_cast<const BYTE*>("two-sided"), 10), 0);
  SetDword(favorite, "Flag", 3);
  SetBinary(favorite, "DEVMODE", Pattern(300, 4));
  RegCloseKey(favorite);
  HKEY margins = UserKey("Favorite\\UserSel01\\PaperMargin");
  SetBinary(margins, "9", Pattern(16, 1));
  SetBinary(margins, "11", Pattern(16, 2));
  SetDword(margins, "Num", 2);
  RegCloseKey(margins);

  CKZEzInst inst;
  inst.SetSilentMode(1);
  inst.SetDrvKind(18);
  favorite = UserKey("Favorite\\UserSel01");
  // These calls take the favourite's open key instead of a printer name. Index 0 stands for the
  // first favourite, whose file is numbered from one: FAVORITE_01.
  ASSERT_TRUE(inst.SaveFavoriteSettingKOVA(favorite, 0, "C:\\Disk"));
  ASSERT_TRUE(inst.SaveFavoriteDevModeKOVA(favorite, 0, "C:\\Disk"));
  ASSERT_TRUE(inst.SaveFavoritePaperMarginKOVA(favorite, 0, "C:\\Disk"));
  RegCloseKey(favorite);
  // The length is given because the text holds nulls: 6 for the name, 10 for the comment and 4 for
  // the flag, low byte first, make 20.
  EXPECT_EQ(Get("C:\\Disk\\FAVORITE_01"), std::string("Draft\0two-sided\0\3\0\0\0", 20));
  EXPECT_EQ(inst.FileSizes()[26], 300u);
  // Two records of 18: each 16-byte margin takes two bytes more in the file than in the registry.
  EXPECT_EQ(inst.FileSizes()[27], 36u);  // the Num value is not a record

  ASSERT_TRUE(KZEz_DelRegKey(HKEY_CURRENT_USER, kIdKey));
  favorite = UserKey("Favorite\\UserSel01");
  ASSERT_TRUE(inst.LoadFavoriteSettingKOVA(favorite, 0, "C:\\Disk"));
  ASSERT_TRUE(inst.LoadFavoriteDevModeKOVA(favorite, 0, "C:\\Disk"));
  ASSERT_TRUE(inst.LoadFavoritePaperMarginKOVA(favorite, 0, "C:\\Disk"));
  const std::vector<BYTE> comment = Value(favorite, "Comment");
  ASSERT_FALSE(comment.empty());
  EXPECT_STREQ(reinterpret_cast<const char*>(comment.data()), "two-sided");
  EXPECT_EQ(Value(favorite, "DEVMODE"), Pattern(300, 4));
  RegCloseKey(favorite);
  margins = UserKey("Favorite\\UserSel01\\PaperMargin");
  EXPECT_EQ(Value(margins, "11"), Pattern(16, 2));
  // Num was deleted with the key and is not among the 36 bytes saved, so the load has to write it
  // again from the two records it read.
  std::vector<BYTE> num = Value(margins, "Num");
  ASSERT_EQ(num.size(), 4u);
  EXPECT_EQ(num[0], 2);
  RegCloseKey(margins);
  // A truncated setting file is refused.
  Put("C:\\Disk\\FAVORITE_01", std::string("Draft\0two", 9));
  // The size is set to the shortened length, so what is wrong is the content: the comment has no
  // closing null and the flag is absent.
  inst.FileSizes()[25] = 9;
  favorite = UserKey("Favorite\\UserSel01");
  EXPECT_FALSE(inst.LoadFavoriteSettingKOVA(favorite, 0, "C:\\Disk"));
  RegCloseKey(favorite);
}

TEST_F(EzKova, APrintersPropertiesAndFavouriteGoToAnotherPrinter) {
  HKEY key = DriverData();
  SetBinary(key, "N_Dev1", Pattern(100, 8));
  SetDword(key, "N_DevSize", 100);
  RegCloseKey(key);
  HKEY favorite = UserKey("Favorite\\UserSel01");
  ASSERT_EQ(RegSetValueExA(favorite, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>("Draft"), 6), 0);
  ASSERT_EQ(RegSetValueExA(favorite, "Comment", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1), 0);
  SetDword(favorite, "Flag", 1);
  RegCloseKey(favorite);

  CKZEzInst saver;
  saver.SetSilentMode(1);
  saver.SetDrvKind(18);
  // Filled by the save and handed to the load below. The loader is a separate object with no sizes
  // of its own, so this record and the favourite's carry them across.
  _KZEZ_FILESIZE_INFO sizes{};
  ASSERT_TRUE(saver.SaveProperties(kKovaQueue, "C:\\Disk", &sizes));
  EXPECT_EQ(saver.FileSizes()[1], 100u);
  int count = 0;
  ASSERT_TRUE(saver.GetFavoriteNum(kKovaQueue, &count));
  ASSERT_EQ(count, 1);
  KZEZ_FAVORITE_INFO record{};
  ASSERT_TRUE(saver.SaveFavorite(kKovaQueue, 0, "C:\\Disk", &record));
  // 6 bytes of "Draft", 1 for the comment's lone null and 4 of flag. The favourite was given no
  // DEVMODE value, hence the 0 after it.
  EXPECT_EQ(record.FAVORITE, 11);
  EXPECT_EQ(record.DEVMODE, 0);

  AddQueue("KOVA Copy", kKovaDriver, nullptr);
  HANDLE h = nullptr;
  PRINTER_DEFAULTSA all{nullptr, nullptr, PRINTER_ALL_ACCESS};
  ASSERT_TRUE(OpenPrinterA(const_cast<char*>("KOVA Copy"), &h, &all));
  // A different id from the first queue's, so the copied favourite must land under the target
  // printer's own key and not back under ID77.
  std::string id = "ID78";
  ASSERT_EQ(SetPrinterDataExA(h, "PrinterDriverData", "PrnID", REG_SZ, reinterpret_cast<BYTE*>(id.data()),
                              static_cast<DWORD>(id.size() + 1)),
            0u);
  ClosePrinter(h);
  CKZEzInst loader;
  loader.SetSilentMode(1);
  loader.SetDrvKind(18);
  ASSERT_TRUE(loader.LoadProperties("KOVA Copy", "C:\\Disk", &sizes));
  ASSERT_TRUE(loader.LoadFavorite("KOVA Copy", 0, "C:\\Disk", &record));
  HKEY copy = nullptr;
  ASSERT_TRUE(KZEz_OpenRegPrinterDriverData("KOVA Copy", &copy));
  EXPECT_EQ(Value(copy, "N_Dev1"), Pattern(100, 8));
  RegCloseKey(copy);
  HKEY copied = nullptr;
  // Opened, not created: UserKey would make a missing key, and it is tied to ID77.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quorvel\\Quorvel Printer Driver Data\\ID78\\Favorite\\UserSel01",
                          0, KEY_READ, &copied),
            0);
  const std::vector<BYTE> name = Value(copied, "Name");
  ASSERT_FALSE(name.empty());
  EXPECT_STREQ(reinterpret_cast<const char*>(name.data()), "Draft");
  RegCloseKey(copied);
}

}  // namespace

namespace {

// The driver-recovery library beside the program: the stand-in's module
// as KZZPDR32.dll in the test program's folder, which drive E: names.
class EzKovaRecovery : public EzKova {
 protected:
  void SetUp() override {
    EzKova::SetUp();
    programFolder_.emplace();
    ASSERT_TRUE(programFolder_->held());
    library_ = programFolder_->folder() / "KZZPDR32.dll";
    std::filesystem::copy_file(qvplat::ModuleOutputDir() / "qvez_pdr_standin.so", library_,
                               std::filesystem::copy_options::overwrite_existing);
    log_ = root() / "pdr.log";
    setenv("QVEZ_PDR_LOG", log_.string().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QVEZ_PDR_LOG");
    std::error_code ec;
    // Removed while the program folder is still held. The error code overload keeps the teardown
    // going when the file was never copied.
    std::filesystem::remove(library_, ec);
    programFolder_.reset();
    EzKova::TearDown();
  }
  std::string Calls() const {
    std::ifstream in(log_);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static void PutDevmode(const char* printer, WORD backupKey) {
    std::vector<BYTE> devmode(600, 0);
    DEVMODEW* dm = reinterpret_cast<DEVMODEW*>(devmode.data());
    dm->dmSize = sizeof(DEVMODEW);
    dm->dmDriverExtra = static_cast<WORD>(devmode.size() - sizeof(DEVMODEW));
    // The offset counts from the start of the whole block, and 523 is odd, so the key is copied as
    // bytes instead of stored through a WORD pointer.
    std::memcpy(devmode.data() + 523, &backupKey, 2);  // where a KOVA driver of kind 18 keeps it
    HKEY key = nullptr;
    ASSERT_TRUE(KZEz_OpenRegPrinter(printer, &key));
    SetBinary(key, "Default DevMode", devmode);
    RegCloseKey(key);
  }
  std::optional<qvez_test::ProgramFolderMedia> programFolder_;
  std::filesystem::path library_, log_;
};

}  // namespace

// A KOVA printer's settings are put right from the recovery library's backup
// before they are saved; on the new printer the library backs up before and
// after they are written, and the key it hands over is in the new settings.
TEST_F(EzKovaRecovery, TheRecoveryLibraryIsCalledAroundSavingAndLoading) {
  PutDevmode(kKovaQueue, 0x0042);
  CKZEzInst saver;
  saver.SetSilentMode(1);
  saver.SetDrvKind(18);
  _KZEZ_FILESIZE_INFO sizes{};
  ASSERT_TRUE(saver.SaveProperties(kKovaQueue, "C:\\Disk", &sizes));
  EXPECT_EQ(Calls(), "CheckAndRecover 0042 KOVA Q\n");

  AddQueue("KOVA Copy", kKovaDriver, nullptr);
  PutDevmode("KOVA Copy", 0);
  sizes.DEVMODE = 0;  // the new printer keeps its own devmode, which takes the key
  CKZEzInst loader;
  loader.SetSilentMode(1);
  loader.SetDrvKind(18);
  ASSERT_TRUE(loader.LoadProperties("KOVA Copy", "C:\\Disk", &sizes));
  EXPECT_EQ(Calls(), "CheckAndRecover 0042 KOVA Q\nCopyToBackupReg 0000 KOVA Copy\nCopyToBackupReg 0107 KOVA Copy\n");
  WORD key = 0;
  ASSERT_TRUE(loader.GetBackupKey("KOVA Copy", &key));
  EXPECT_EQ(key, 0x0107);

  // Other families never call it.
  CKZEzInst idpf;
  idpf.SetSilentMode(1);
  idpf.SetDrvKind(36);
  ASSERT_TRUE(idpf.SaveProperties(kKovaQueue, "C:\\Disk", &sizes));
  EXPECT_EQ(Calls(), "CheckAndRecover 0042 KOVA Q\nCopyToBackupReg 0000 KOVA Copy\nCopyToBackupReg 0107 KOVA Copy\n");
}
