// The favorites store and its export file on the installed P7410: the
// registry layout, the order and its repair, renames and deletes, values
// against the defaults, the store's lock, a favorite saved in one process
// and applied in another, and an export imported on a fresh machine; a
// damaged file is refused whole.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

#include <windows.h>

#include "CstHandler.h"
#include "DataMgr.h"
#include "DevmodeHandler.h"
#include "DxdSingleton.h"
#include "FavoriteControls.h"
#include "FavoriteFile.h"
#include "FavoriteStore.h"
#include "FavoriteTree.h"
#include "KzText.h"
#include "SettingsSession.h"
#include "UserRegistry.h"
#include "installed_p7410.h"
#include "qvplat/machine.h"
#include "win/ini.h"

namespace Kzpf {
namespace {

// In a child run (the other process of a test) the machine is the parent's.
constexpr const char* kChildMachine = "KZFAV_CHILD_MACHINE";
constexpr const char* kChildImport = "KZFAV_CHILD_IMPORT";

// The features the tests set and compare.
const std::vector<std::string> kCompared = {"PaperSize", "Orientation", "Duplex", "Copies", "TonerSave", "Resolution"};

// The P7410 with its predefined favorites taken out of the description, so
// that the store holds only what each test makes (the shipped ones are seen
// in shipped_favorites_test.cpp, predefined ones here through
// StoreWithPredefined).
const kzfwtest::InstalledTemplate& WithoutPredefinedFavorites() {
  static const kzfwtest::InstalledTemplate made(
      {{"P7410_Dialogs.dxi", "*Feature: FavoriteDefaultList\n", "*Feature: NoPredefinedFavorites\n"}},
      std::vector<std::filesystem::path>{}, std::vector<std::filesystem::path>{});
  return made;
}

class FavoritesOnP7410 : public kzfwtest::InstalledP7410 {
 protected:
  const kzfwtest::InstalledTemplate& Template() const override { return WithoutPredefinedFavorites(); }

  void SetUp() override {
    if (const char* machine = std::getenv(kChildMachine)) {
      qvplat::UseMachine(machine);
      PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ALL_ACCESS};
      ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(reinterpret_cast<LPCWSTR>(u"P7410")), &ownPrinter_, &access));
      printer_ = ownPrinter_;
      description_ = CDXDSingleton::GetInstance()->GetDeviceDescription(printer_);
    } else {
      kzfwtest::InstalledP7410::SetUp();
      if (HasFatalFailure()) return;
      printer_ = printer();
      description_ = description();
    }
    ASSERT_NE(description_, nullptr);
    ASSERT_NO_FATAL_FAILURE(kzfwtest::OpenUiSession(printer_, description_, handler_, core_, session_));
  }

  void TearDown() override {
    session_.reset();
    core_.reset();
    handler_.reset();
    if (ownPrinter_ != nullptr) ClosePrinter(ownPrinter_);
    if (std::getenv(kChildMachine) == nullptr) kzfwtest::InstalledP7410::TearDown();
  }

  IDataMgr& data() { return session_->Data(); }

  std::u16string Value(const std::string& feature) {
    std::u16string value;
    data().GetValue(feature, value);
    return value;
  }
  void Set(const std::string& feature, const std::string& option) {
    if (feature == "Copies") {
      ASSERT_EQ(data().SetValue(feature, Utf8ToWide(option)), S_OK);
    } else {
      ASSERT_TRUE(data().ChangeOptionSilently(feature, option, data().GetCstHandler())) << feature << "=" << option;
    }
  }
  std::string Settings() {
    std::string out;
    for (const std::string& f : kCompared) out += f + "=" + WideToUtf8(Value(f)) + "\n";
    return out;
  }

  // The favorite names in the store's order, as one text.
  static std::string Names(const WideNames& names) {
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ",") + WideToUtf8(n);
    return out;
  }
  std::string OrderOf(CUICmd_Favorite& store, const std::u16string& name) {
    std::u16string order;
    CCurrentUserRegAccess(store.KeyPath() + u"\\" + WideToHex(name)).ReadString(u"Order", &order);
    return WideToUtf8(order);
  }

  // This test program run again with one test and the environment given;
  // its output and exit status.
  std::pair<std::string, int> RunChild(const std::string& test, const std::string& environment) {
    const std::string command = environment + " '" + std::filesystem::read_symlink("/proc/self/exe").string() +
                                "' --gtest_also_run_disabled_tests --gtest_filter=" + test + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {"cannot start " + command, -1};
    std::string output;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = pclose(pipe);
    return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
  }
  // What a child printed between its markers.
  static std::string Reported(const std::string& output) {
    const size_t begin = output.find("<<<\n"), end = output.find(">>>");
    return begin == std::string::npos || end == std::string::npos ? "" : output.substr(begin + 4, end - begin - 4);
  }

 private:
  HANDLE printer_ = nullptr;
  HANDLE ownPrinter_ = nullptr;
  CDeviceDescription_PlugIn_bin* description_ = nullptr;
  std::unique_ptr<CDevmodeHandler> handler_;
  std::unique_ptr<qvcoredrv::CoreDriverInstance> core_;
  std::unique_ptr<CSettingsSession> session_;
};

// A store whose description offers predefined favorites (the one of these
// tests has none), to see what the store does with them.
class StoreWithPredefined : public CUICmd_Favorite {
 public:
  StoreWithPredefined(IDataMgr& data, WideNames predefined) : CUICmd_Favorite(data), predefined_(std::move(predefined)) {}
  void GetPredefinedFavoriteNames(WideNames& names) override { names = predefined_; }
  WideNames predefined_;
};

TEST_F(FavoritesOnP7410, TheStoreIsMadeVersionedAndKeepsTheOrderThroughAddDeleteAndRename) {
  CUICmd_Favorite store(data());
  ASSERT_FALSE(store.KeyPath().empty());
  std::u16string version;
  ASSERT_TRUE(CCurrentUserRegAccess(store.KeyPath()).ReadString(u"DriverVersion", &version));
  EXPECT_EQ(version, u"6.7.2.2");

  for (const char16_t* name : {u"Office", u"Draft", u"Report", u"Memo"}) {
    ASSERT_TRUE(store.AddFavorite(name)) << store.LastError();
    ASSERT_TRUE(store.WriteFavoriteComment(name, u"")) << store.LastError();
  }
  EXPECT_FALSE(store.AddFavorite(u"Draft")) << "a name is stored once";
  EXPECT_NE(store.LastError().find("exists"), std::string::npos);
  // The key name is the name in four hexadecimal digits per unit.
  EXPECT_TRUE(CCurrentUserRegAccess(store.KeyPath() + u"\\00440072006100660074").KeyExists());

  WideNames names;
  ASSERT_TRUE(store.GetFavoriteList(names));
  EXPECT_EQ(Names(names), "Office,Draft,Report,Memo");
  ASSERT_TRUE(store.DeleteFavorite(u"Draft")) << store.LastError();
  ASSERT_TRUE(store.GetFavoriteList(names));
  EXPECT_EQ(Names(names), "Office,Report,Memo");
  EXPECT_EQ(OrderOf(store, u"Memo"), "2");
  EXPECT_FALSE(store.DeleteFavorite(u"Draft"));

  ASSERT_TRUE(store.WriteFavoriteValue(u"Report", "Duplex", u"DuplexLongEdge")) << store.LastError();
  ASSERT_TRUE(store.RenameFavorite(u"Report", u"Annual report")) << store.LastError();
  EXPECT_FALSE(store.RenameFavorite(u"Office", u"Memo")) << "renaming onto a stored name";
  ASSERT_TRUE(store.GetFavoriteList(names));
  EXPECT_EQ(Names(names), "Office,Annual report,Memo") << "a renamed favorite keeps its place";
  std::u16string value;
  bool isDefault = true;
  EXPECT_TRUE(store.ReadFavoriteValue(u"Annual report", "Duplex", value, isDefault));
  EXPECT_EQ(value, u"DuplexLongEdge");

  // Two favorites swap their names: through temporary names, nothing lost.
  ASSERT_TRUE(store.RenameFavorites({{u"Office", u"Memo"}, {u"Memo", u"Office"}})) << store.LastError();
  ASSERT_TRUE(store.GetFavoriteList(names));
  EXPECT_EQ(Names(names), "Memo,Annual report,Office");
  EXPECT_FALSE(store.RenameFavorites({{u"Memo", u"X"}, {u"Office", u"X"}})) << "one name given twice";
  ASSERT_TRUE(store.GetFavoriteList(names));
  EXPECT_EQ(Names(names), "Memo,Annual report,Office");
  // The second rename is refused (the registry holds no key name that
  // long): the first is taken back, no favorite keeps a temporary name.
  EXPECT_FALSE(store.RenameFavorites({{u"Memo", u"Office"}, {u"Office", std::u16string(64, u'n')}}));
  ASSERT_TRUE(store.GetFavoriteList(names));
  EXPECT_EQ(Names(names), "Memo,Annual report,Office");
  EXPECT_TRUE(store.ReadFavoriteValue(u"Annual report", "Duplex", value, isDefault));

  EXPECT_TRUE(store.SetFavoriteOrder({u"Office", u"Memo", u"Annual report"})) << store.LastError();
  EXPECT_FALSE(store.SetFavoriteOrder({u"Office", u"Office", u"Memo"}));
  ASSERT_TRUE(store.GetFavoriteList(names));
  EXPECT_EQ(Names(names), "Office,Memo,Annual report");
}

// "Order" values a damaged store may hold: a place out of range, one place
// twice, a negative one. The favorites are sorted by their places and
// numbered again; none is lost. Hexadecimal places are places.
// The load-setting button is hidden (level 9) while the printer has no
// favorite stored, and follows the rules once one is.
TEST_F(FavoritesOnP7410, TheLoadSettingButtonIsHiddenUntilAFavoriteIsStored) {
  CCstHandler_OpenLoadSetting hider(data().GetCstHandler(), data());
  const int32_t ruled = data().GetCstHandler()->GetConstraintLevel("Copies");
  {
    CUICmd_Favorite store(data());
    WideNames names;
    ASSERT_TRUE(store.GetFavoriteList(names));
    for (const std::u16string& name : names) ASSERT_TRUE(store.DeleteFavorite(name)) << store.LastError();
  }
  EXPECT_EQ(CFavoriteRegInfo(printer(), GetDriverRegKeyPath(printer())).GetCount(), 0u);
  EXPECT_EQ(hider.GetConstraintLevel("Copies"), 9);
  CUICmd_Favorite store(data());
  ASSERT_TRUE(store.SaveCurrentSettings(u"Office", u"")) << store.LastError();
  EXPECT_EQ(CFavoriteRegInfo(printer(), GetDriverRegKeyPath(printer())).GetCount(), 1u);
  EXPECT_EQ(hider.GetConstraintLevel("Copies"), ruled);
}

TEST_F(FavoritesOnP7410, ADamagedOrderIsRepairedAndNoFavoriteIsLost) {
  const struct {
    std::vector<std::pair<const char16_t*, const char16_t*>> stored;  // name, "Order"
    const char* listed;
    bool rewritten;
  } cases[] = {
      {{{u"A", u"0"}, {u"B", u"7"}, {u"C", u"1"}}, "A,C,B", true},
      {{{u"A", u"1"}, {u"B", u"1"}, {u"C", u"0"}}, "C,A,B", true},
      {{{u"A", u"-1"}, {u"B", u"0"}, {u"C", u"1"}}, "B,C,A", true},
      {{{u"A", u"0x2"}, {u"B", u"0"}, {u"C", u"0X1"}}, "B,C,A", false},
  };
  for (const auto& c : cases) {
    CUICmd_Favorite store(data());
    WideNames names;
    ASSERT_TRUE(store.GetFavoriteList(names));
    for (const auto& n : names) ASSERT_TRUE(store.DeleteFavorite(n));
    for (const auto& [name, order] : c.stored) {
      ASSERT_TRUE(CCurrentUserRegAccess(store.KeyPath() + u"\\" + WideToHex(name)).WriteString(u"Order", order));
    }
    ASSERT_TRUE(store.GetFavoriteList(names)) << store.LastError();
    EXPECT_EQ(Names(names), c.listed);
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string order = OrderOf(store, names[i]);
      if (c.rewritten) {
        EXPECT_EQ(order, std::to_string(i)) << c.listed;
      }
    }
  }
}

// A store of another version keeps its user favorites first, in their order,
// loses predefined favorites no longer predefined and gains the missing
// ones; a current store is left alone.
TEST_F(FavoritesOnP7410, AnOutdatedStoreKeepsItsUserFavoritesAndGainsTheNewPredefinedOnes) {
  StoreWithPredefined upgraded(data(), {u"Standard", u"Previous"});
  const std::u16string key = upgraded.KeyPath();
  CCurrentUserRegAccess store(key);
  ASSERT_TRUE(store.WriteString(u"DriverVersion", u"5.0"));
  const struct {
    const char16_t* name;
    const char16_t* order;
    bool user;
  } stored[] = {{u"Old standard", u"0", false}, {u"Old draft", u"1", false}, {u"Mine", u"2", true}, {u"Yours", u"3", true}};
  for (const auto& s : stored) {
    CCurrentUserRegAccess favorite(key + u"\\" + WideToHex(s.name));
    ASSERT_TRUE(favorite.WriteString(u"Order", s.order));
    if (s.user) {
      ASSERT_TRUE(favorite.WriteString(u"Comment", u""));
    }
  }
  ASSERT_TRUE(upgraded.UpdateFavoriteStore(key)) << upgraded.LastError();
  WideNames names;
  ASSERT_TRUE(upgraded.GetFavoriteList(names));
  EXPECT_EQ(Names(names), "Mine,Yours,Standard,Previous");
  std::u16string version;
  ASSERT_TRUE(store.ReadString(u"DriverVersion", &version));
  EXPECT_EQ(version, u"6.7.2.2");
  EXPECT_FALSE(upgraded.DeleteFavorite(u"Standard")) << "predefined favorites stay";
  EXPECT_FALSE(upgraded.RenameFavorite(u"Standard", u"Mine2"));

  StoreWithPredefined current(data(), {u"Other"});
  ASSERT_TRUE(current.UpdateFavoriteStore(key));
  ASSERT_TRUE(current.GetFavoriteList(names));
  EXPECT_EQ(Names(names), "Mine,Yours,Standard,Previous");
}

TEST_F(FavoritesOnP7410, AValueAtItsDefaultIsNotStoredAndSecretsAreNeverSaved) {
  CUICmd_Favorite store(data());
  ASSERT_TRUE(store.AddFavorite(u"Office"));
  ASSERT_TRUE(store.WriteFavoriteComment(u"Office", u"first floor"));
  const std::u16string standard = store.GetDefaultValue("Duplex");
  ASSERT_FALSE(standard.empty());
  ASSERT_TRUE(store.WriteFavoriteValue(u"Office", "Duplex", u"DuplexLongEdge"));
  ASSERT_TRUE(store.WriteFavoriteValue(u"Office", "Duplex", standard));
  std::u16string value;
  bool isDefault = false;
  EXPECT_FALSE(store.ReadFavoriteValue(u"Office", "Duplex", value, isDefault));
  EXPECT_TRUE(isDefault);
  EXPECT_EQ(value, standard);
  std::vector<std::string> keys;
  ASSERT_TRUE(store.GetStoredValueNames(u"Office", keys));
  EXPECT_TRUE(keys.empty());

  const std::vector<std::string>& saved = store.GetSavedFeatureList();
  EXPECT_NE(std::find(saved.begin(), saved.end(), "Duplex"), saved.end());
  EXPECT_EQ(std::find(saved.begin(), saved.end(), "SecurePrintPasscode"), saved.end());
  ASSERT_EQ(data().SetValue(std::string("SecurePrintPasscode"), std::u16string(u"4711")), S_OK);
  ASSERT_TRUE(store.SaveCurrentSettings(u"Office", u"first floor")) << store.LastError();
  std::map<std::u16string, std::u16string> values;
  ASSERT_TRUE(CCurrentUserRegAccess(store.KeyPath() + u"\\" + WideToHex(u"Office")).EnumValues(&values));
  for (const auto& [name, text] : values) EXPECT_EQ(text.find(u"4711"), std::u16string::npos) << WideToUtf8(name);
  EXPECT_EQ(values.count(u"SecurePrintPasscode"), 0u);
}

// A writer waits while another holds the store's lock.
TEST_F(FavoritesOnP7410, WritesWaitForTheStoresLock) {
  CUICmd_Favorite store(data());
  std::u16string name = FavoriteStoreLockName(store.KeyPath());
  std::atomic<bool> held{false};
  std::thread holder([&] {
    HANDLE other = CreateMutexW(nullptr, FALSE, reinterpret_cast<LPCWSTR>(name.c_str()));
    WaitForSingleObject(other, INFINITE);
    held = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ReleaseMutex(other);
    CloseHandle(other);
  });
  while (!held) std::this_thread::yield();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(store.AddFavorite(u"Late")) << store.LastError();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  holder.join();
}

// ---- Between processes ----------------------------------------------------------

// The other process of the next test (run by it only): lists the favorites of the parent's machine, applies
// "Office" and reports the settings.
TEST_F(FavoritesOnP7410, DISABLED_ChildAppliesTheSavedFavorite) {
  CUICmd_Favorite store(data());
  WideNames names;
  ASSERT_TRUE(store.GetFavoriteList(names));
  std::vector<std::string> refused;
  ASSERT_TRUE(store.ApplyFavorite(u"Office", &refused)) << store.LastError();
  std::printf("<<<\nlisted=%s\n%s>>>\n", Names(names).c_str(), Settings().c_str());
}

TEST_F(FavoritesOnP7410, AFavoriteSavedInOneProcessIsListedAndAppliedInAnother) {
  ASSERT_NO_FATAL_FAILURE(Set("PaperSize", "Letter"));
  ASSERT_NO_FATAL_FAILURE(Set("Duplex", "DuplexLongEdge"));
  ASSERT_NO_FATAL_FAILURE(Set("Copies", "3"));
  ASSERT_NO_FATAL_FAILURE(Set("TonerSave", "On"));
  const std::string saved = Settings();
  {
    CUICmd_Favorite store(data());
    ASSERT_TRUE(store.SaveCurrentSettings(u"Office", u"two-sided\r\nLetter")) << store.LastError();
  }
  const auto [output, status] =
      RunChild("FavoritesOnP7410.DISABLED_ChildAppliesTheSavedFavorite", std::string(kChildMachine) + "='" + root().string() + "'");
  ASSERT_EQ(status, 0) << output;
  EXPECT_EQ(Reported(output), "listed=Office\n" + saved) << output;
}

// The other process of the next test (run by it only), on a machine of its own: imports the
// file, stores and applies it and reports the settings.
TEST_F(FavoritesOnP7410, DISABLED_ChildImportsTheFile) {
  const char* file = std::getenv(kChildImport);
  ASSERT_NE(file, nullptr);
  const std::u16string path = qvplat::TempDir() + u"\\imported.mrw";
  bool writable = false;
  std::filesystem::copy_file(file, qvplat::ToHostPathForWriting(path, &writable),
                             std::filesystem::copy_options::overwrite_existing);
  CUICmd_Favorite store(data());
  CFavoriteINIFileInfo info(path, data(), store);
  ASSERT_TRUE(info.CheckHeader()) << info.LastError();
  FavoriteEntry entry;
  ASSERT_TRUE(info.ReadFavorite(entry)) << info.LastError();
  std::string error;
  ASSERT_TRUE(StoreFavoriteEntry(store, entry, &error)) << error;
  ASSERT_TRUE(store.ApplyFavorite(entry.name)) << store.LastError();
  std::u16string comment;
  store.ReadFavoriteComment(entry.name, comment);
  std::printf("<<<\nname=%s\ncomment=%s\n%s>>>\n", WideToUtf8(entry.name).c_str(), WideToUtf8(comment).c_str(),
              Settings().c_str());
}

TEST_F(FavoritesOnP7410, AnExportImportedOnAFreshMachineGivesTheSameSettings) {
  ASSERT_NO_FATAL_FAILURE(Set("PaperSize", "Letter"));
  ASSERT_NO_FATAL_FAILURE(Set("Orientation", "Landscape"));
  ASSERT_NO_FATAL_FAILURE(Set("Copies", "7"));
  const std::string saved = Settings();
  // A name and comment outside the ANSI code page, three comment lines.
  const std::u16string name = u"B\u00fcro \u6771\u4eac";
  const std::u16string comment = u"line one\r\nzwei \u2713\r\nthree";
  CUICmd_Favorite store(data());
  ASSERT_TRUE(store.SaveCurrentSettings(name, comment)) << store.LastError();
  FavoriteEntry entry;
  ASSERT_TRUE(ReadFavoriteEntry(store, name, entry));
  const std::u16string path = qvplat::TempDir() + u"\\office.mrw";
  // An old file at the place is replaced whole.
  ASSERT_TRUE(WritePrivateProfileStringW(reinterpret_cast<LPCWSTR>(u"Old"), reinterpret_cast<LPCWSTR>(u"Key"),
                                         reinterpret_cast<LPCWSTR>(u"stale"), reinterpret_cast<LPCWSTR>(path.c_str())));
  CFavoriteINIFileInfo info(path, data(), store);
  ASSERT_TRUE(info.WriteFavorite(entry)) << info.LastError();

  const std::string host = qvplat::ToHostPath(path);
  std::ifstream in(host, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE") << "UTF-16 with its byte-order mark";
  EXPECT_EQ(GetPrivateProfileSectionNamesW(nullptr, 0, reinterpret_cast<LPCWSTR>(path.c_str())), 0u);
  std::u16string old(8, u'\0');
  GetPrivateProfileStringW(reinterpret_cast<LPCWSTR>(u"Old"), reinterpret_cast<LPCWSTR>(u"Key"),
                           reinterpret_cast<LPCWSTR>(u""), reinterpret_cast<LPWSTR>(old.data()), 8,
                           reinterpret_cast<LPCWSTR>(path.c_str()));
  EXPECT_EQ(old.c_str(), std::u16string()) << "nothing of the old file stays";
  std::filesystem::remove(host + ".tmp" + std::to_string(GetCurrentProcessId()));

  const std::filesystem::path carried = std::filesystem::path(::testing::TempDir()) / "kzfav_carried.mrw";
  std::filesystem::copy_file(host, carried, std::filesystem::copy_options::overwrite_existing);
  const auto [output, status] =
      RunChild("FavoritesOnP7410.DISABLED_ChildImportsTheFile", std::string(kChildImport) + "='" + carried.string() + "'");
  ASSERT_EQ(status, 0) << output;
  EXPECT_EQ(Reported(output), "name=" + WideToUtf8(name) + "\ncomment=" + WideToUtf8(comment) + "\n" + saved)
      << output;
}

// Files that must be refused whole, each naming its cause; the store keeps
// what it had.
TEST_F(FavoritesOnP7410, ADamagedOrForeignFileIsRefusedWithItsReason) {
  CUICmd_Favorite store(data());
  std::u16string driver;
  {
    FavoriteEntry entry{u"Good", u"", {{"Duplex", u"DuplexLongEdge"}}};
    const std::u16string good = qvplat::TempDir() + u"\\good.mrw";
    CFavoriteINIFileInfo info(good, data(), store);
    ASSERT_TRUE(info.WriteFavorite(entry)) << info.LastError();
    std::vector<char16_t> buffer(512);
    GetPrivateProfileStringW(reinterpret_cast<LPCWSTR>(u"Header"), reinterpret_cast<LPCWSTR>(u"Model Name"),
                             reinterpret_cast<LPCWSTR>(u""), reinterpret_cast<LPWSTR>(buffer.data()), 512,
                             reinterpret_cast<LPCWSTR>(good.c_str()));
    driver = buffer.data();
    ASSERT_FALSE(driver.empty());
  }
  const std::string model = WideToUtf8(driver);
  const struct {
    const char* why;
    std::string content;  // the file, UTF-8 here, written as UTF-16
    bool headerFails;
    std::string named;  // what the refusal says
  } cases[] = {
      {"another model", "[Header]\r\nModel Name=Other Printer\r\nSel Name=X\r\n[Duplex]\r\nKeyword=DuplexLongEdge\r\n", true,
       "is for \"Other Printer\""},
      // A model name of any length is read whole (and named whole).
      {"a long model name", "[Header]\r\nModel Name=" + std::string(300, 'M') + "\r\nSel Name=X\r\n", true,
       ("is for \"" + std::string(300, 'M') + "\"").c_str()},
      {"a customised file on this driver",
       "[Header]\r\nModel Name=" + model + "\r\nCustomizeID=ACME\r\nSel Name=X\r\n", true, "customisation"},
      {"no name", "[Header]\r\nModel Name=" + model + "\r\n[Duplex]\r\nKeyword=DuplexLongEdge\r\n", false, "names no favorite"},
      {"an empty section", "[Header]\r\nModel Name=" + model + "\r\nSel Name=X\r\n[Duplex]\r\n", false, "is empty"},
      {"a feature favorites do not keep",
       "[Header]\r\nModel Name=" + model + "\r\nSel Name=X\r\n[SecurePrintPasscode]\r\nKeyword=1234\r\n", false,
       "does not keep"},
      {"an option the model lacks",
       "[Header]\r\nModel Name=" + model + "\r\nSel Name=X\r\n[Duplex]\r\nKeyword=..\\..\\Windows\r\n", false,
       "no option"},
      {"a number out of range", "[Header]\r\nModel Name=" + model + "\r\nSel Name=X\r\n[Copies]\r\nKeyword=100000\r\n",
       false, "out of range"},
      {"a number that is none", "[Header]\r\nModel Name=" + model + "\r\nSel Name=X\r\n[Copies]\r\nKeyword=3x\r\n",
       false, "not a number"},
  };
  WideNames before;
  ASSERT_TRUE(store.GetFavoriteList(before));
  for (const auto& c : cases) {
    const std::u16string path = qvplat::TempDir() + u"\\bad.mrw";
    bool writable = false;
    {
      std::ofstream out(qvplat::ToHostPathForWriting(path, &writable), std::ios::binary | std::ios::trunc);
      out << "\xFF\xFE";
      for (char16_t ch : Utf8ToWide(c.content)) out.put(static_cast<char>(ch & 0xFF)), out.put(static_cast<char>(ch >> 8));
    }
    CFavoriteINIFileInfo info(path, data(), store);
    const bool header = info.CheckHeader();
    EXPECT_EQ(header, !c.headerFails) << c.why << ": " << info.LastError();
    FavoriteEntry entry{u"untouched", u"", {}};
    if (header) {
      EXPECT_FALSE(info.ReadFavorite(entry)) << c.why;
    }
    EXPECT_NE(info.LastError().find(c.named), std::string::npos) << c.why << ": " << info.LastError();
    EXPECT_EQ(entry.name, u"untouched") << c.why;
  }
  WideNames after;
  ASSERT_TRUE(store.GetFavoriteList(after));
  EXPECT_EQ(after, before);
}

// The watermark font is a LOGFONTW kept as its bytes in hexadecimal: from a
// file or from the store it must be the record's size, and its face name
// reaches the settings ended within its field.
TEST_F(FavoritesOnP7410, AFontRecordIsHeldToItsSizeAndItsFaceNameEnded) {
  CUICmd_Favorite store(data());
  const std::vector<std::string> saved = store.GetSavedFeatureList();
  ASSERT_NE(std::find(saved.begin(), saved.end(), "wmLogfont"), saved.end());
  LOGFONTW font{};
  font.lfHeight = -40;
  font.lfWeight = FW_BOLD;
  for (WCHAR& c : font.lfFaceName) c = u'A';  // no end within the field
  const std::string unended = BytesToHex(reinterpret_cast<const BYTE*>(&font), sizeof font);
  font.lfFaceName[LF_FACESIZE - 1] = 0;
  const std::string ended = BytesToHex(reinterpret_cast<const BYTE*>(&font), sizeof font);

  std::u16string driver;
  {
    const std::u16string probe = qvplat::TempDir() + u"\\probe.mrw";
    CFavoriteINIFileInfo info(probe, data(), store);
    ASSERT_TRUE(info.WriteFavorite(FavoriteEntry{u"Probe", u"", {}})) << info.LastError();
    std::vector<char16_t> buffer(512);
    GetPrivateProfileStringW(reinterpret_cast<LPCWSTR>(u"Header"), reinterpret_cast<LPCWSTR>(u"Model Name"),
                             reinterpret_cast<LPCWSTR>(u""), reinterpret_cast<LPWSTR>(buffer.data()), 512,
                             reinterpret_cast<LPCWSTR>(probe.c_str()));
    driver = buffer.data();
  }
  const struct {
    const char* why;
    std::string hex;
    bool accepted;
    std::string stored;  // the value taken, or what the refusal says
  } cases[] = {
      {"a record without the end of its face name", unended, true, ended},
      {"a whole record", ended, true, ended},
      {"too short", unended.substr(0, 20), false, "is not 92 bytes"},
      {"too long", unended + "00", false, "is not 92 bytes"},
      {"an odd digit", unended.substr(0, 183), false, "is not 92 bytes"},
      {"not hexadecimal", std::string(184, 'g'), false, "is not 92 bytes"},
  };
  for (const auto& c : cases) {
    const std::u16string path = qvplat::TempDir() + u"\\font.mrw";
    bool writable = false;
    {
      const std::string content =
          "[Header]\r\nModel Name=" + WideToUtf8(driver) + "\r\nSel Name=Font\r\n[wmLogfont]\r\nKeyword=" + c.hex + "\r\n";
      std::ofstream out(qvplat::ToHostPathForWriting(path, &writable), std::ios::binary | std::ios::trunc);
      out << "\xFF\xFE";
      for (char16_t ch : Utf8ToWide(content)) out.put(static_cast<char>(ch & 0xFF)), out.put(static_cast<char>(ch >> 8));
    }
    CFavoriteINIFileInfo info(path, data(), store);
    ASSERT_TRUE(info.CheckHeader()) << c.why << ": " << info.LastError();
    FavoriteEntry entry;
    EXPECT_EQ(info.ReadFavorite(entry), c.accepted) << c.why << ": " << info.LastError();
    if (c.accepted) {
      EXPECT_EQ(WideToUtf8(entry.values["wmLogfont"]), c.stored) << c.why;
    } else {
      EXPECT_NE(info.LastError().find(c.stored), std::string::npos) << c.why << ": " << info.LastError();
    }
  }

  // The same from the store: a record written there by another hand.
  ASSERT_TRUE(store.SaveCurrentSettings(u"Marked", u"")) << store.LastError();
  CCurrentUserRegAccess favorite(store.KeyPath() + u"\\" + WideToHex(u"Marked"));
  ASSERT_TRUE(favorite.WriteString(u"wmLogfont", Utf8ToWide(unended)));
  std::vector<std::string> refused;
  ASSERT_TRUE(store.ApplyFavorite(u"Marked", &refused)) << store.LastError();
  EXPECT_TRUE(refused.empty());
  LOGFONTW applied{};
  DWORD size = sizeof applied;
  ASSERT_EQ(data().GetValue(std::string("wmLogfont"), reinterpret_cast<BYTE*>(&applied), &size), S_OK);
  EXPECT_EQ(applied.lfWeight, FW_BOLD);
  EXPECT_EQ(applied.lfFaceName[LF_FACESIZE - 1], 0);
  EXPECT_EQ(applied.lfFaceName[LF_FACESIZE - 2], u'A');
  ASSERT_TRUE(favorite.WriteString(u"wmLogfont", u"0102"));
  ASSERT_TRUE(store.ApplyFavorite(u"Marked", &refused));
  EXPECT_EQ(refused, std::vector<std::string>{"wmLogfont"}) << "a record of the wrong size is not applied";
  size = sizeof applied;
  ASSERT_EQ(data().GetValue(std::string("wmLogfont"), reinterpret_cast<BYTE*>(&applied), &size), S_OK);
  EXPECT_EQ(applied.lfWeight, FW_BOLD) << "the setting stays as it was";
}

// A comment of long lines comes back whole; one longer than a comment may
// be is refused, not cut.
TEST_F(FavoritesOnP7410, LongSectionsAreReadWhole) {
  CUICmd_Favorite store(data());
  FavoriteEntry entry{u"Long", std::u16string(5000, u'x') + u"\r\n" + std::u16string(3000, u'y'), {{"Duplex", u"DuplexLongEdge"}}};
  const std::u16string path = qvplat::TempDir() + u"\\long.mrw";
  CFavoriteINIFileInfo info(path, data(), store);
  ASSERT_TRUE(info.WriteFavorite(entry)) << info.LastError();
  ASSERT_TRUE(info.CheckHeader()) << info.LastError();
  FavoriteEntry read;
  // The comment is longer than a comment may be: refused, not cut.
  EXPECT_FALSE(info.ReadFavorite(read));
  EXPECT_NE(info.LastError().find("comment"), std::string::npos);
  entry.comment = std::u16string(2000, u'x') + u"\r\n" + std::u16string(1500, u'y');
  ASSERT_TRUE(info.WriteFavorite(entry)) << info.LastError();
  ASSERT_TRUE(info.ReadFavorite(read)) << info.LastError();
  EXPECT_EQ(read.comment, entry.comment);
  EXPECT_EQ(read.values, entry.values);
}

// The lines of the edit dialog's tree for the parts of a colour and of a
// font: one line per byte or field, marked only where the favorite's own
// value differs from the default there.
TEST_F(FavoritesOnP7410, TheTreesColourAndFontLinesShowTheirPartsAndMarkOnlyThePartsThatDiffer) {
  CUICmd_Favorite store(data());
  ASSERT_TRUE(store.SaveCurrentSettings(u"Plain", u"")) << store.LastError();
  // The default colour is grey (0x808080): only red differs.
  ASSERT_EQ(data().SetValue(std::string("wmColor"), 8421631), S_OK);
  LOGFONTW font{};
  font.lfHeight = 24;
  font.lfWeight = FW_BOLD;
  font.lfItalic = 1;
  std::memcpy(font.lfFaceName, u"Courier", sizeof(u"Courier"));
  ASSERT_EQ(data().SetValue(std::string("wmLogfont"), reinterpret_cast<const BYTE*>(&font), sizeof font), S_OK);
  ASSERT_TRUE(store.SaveCurrentSettings(u"Office", u"")) << store.LastError();

  CControlUIState ui;
  CFavoriteDataCache cache(data());
  cache.LoadEntries();
  cache.SetIndex(cache.IndexOfName(u"Office"));
  ASSERT_NE(cache.Current(), nullptr);
  ASSERT_EQ(cache.Current()->current, u"Office");
  CFavNodeCreator creator(ui, data(), cache);
  auto lines = [&](const char* feature) {
    std::vector<std::u16string> texts;
    auto node = creator.CreateNode(nullptr, FavoriteLayoutEntry{0, std::string("EDT_Test"), feature, ""}, nullptr);
    if (node == nullptr || !node->Init(nullptr)) return texts;
    texts.push_back((node->IsChanged() ? u"+" : u"") + node->GetText());
    for (const auto& child : node->GetChildren()) texts.push_back(child->GetText());
    return texts;
  };
  std::u16string colour, fontName;
  data().GetFeatureDisplayName(std::string("wmColor"), colour);
  data().GetFeatureDisplayName(std::string("wmLogfont"), fontName);
  EXPECT_EQ(lines("wmColor"), (std::vector<std::u16string>{u"+" + colour, u"*R : 255", u"G : 128", u"B : 128"}));
  // Face, style, size; the default is Arial, regular, 72.
  std::u16string face, size, style, boldItalic;
  data().LoadString(20629, face);
  data().LoadString(20630, size);
  data().LoadString(20631, style);
  data().LoadString(20635, boldItalic);
  ASSERT_FALSE(boldItalic.empty()) << "the style texts are the driver's strings";
  EXPECT_EQ(lines("wmLogfont"), (std::vector<std::u16string>{u"+" + fontName, u"*" + face + u" : Courier",
                                                              u"*" + style + u" : " + boldItalic,
                                                              u"*" + size + u" : 24"}));

  // A favorite of the defaults marks nothing.
  cache.SetIndex(cache.IndexOfName(u"Plain"));
  EXPECT_EQ(lines("wmColor"), (std::vector<std::u16string>{colour, u"R : 128", u"G : 128", u"B : 128"}));
  std::u16string regular;
  data().LoadString(20632, regular);
  EXPECT_EQ(lines("wmLogfont"),
            (std::vector<std::u16string>{fontName, face + u" : Arial", style + u" : " + regular, size + u" : 72"}));
}

TEST(FavoriteTreeNumbers, LengthsScalesAndTimesShowAsTheirLinesSay) {
  using Unit = FavoriteLengthUnit;
  const struct {
    const char* feature;
    int32_t value;
    Unit unit;
    const char16_t* shown;
  } cases[] = {
      {"Margins_Left", 125, Unit::kMillimetre, u"12.5"},  // one decimal in millimetres, two in inches
      {"Margins_Left", 125, Unit::kInch, u"0.49"},
      {"MarginsEntry6_Bottom", 125, Unit::kMillimetre, u"12.5"},
      {"wmHorizontal", 125, Unit::kMillimetre, u"13"},  // none, and one
      {"wmHorizontal", 125, Unit::kInch, u"0.5"},
      {"CreepSize", 125, Unit::kMillimetre, u"1.25"},  // tenths of a micrometre
      {"CreepSize", 125, Unit::kInch, u"0.049"},
      {"LeftRightShift", -125, Unit::kMillimetre, u"-12.5"},
      {"LeftRightShift", -125, Unit::kNone, u"-"},  // an unknown unit shows no number, the sign stays
      {"LeftRightShift", 125, Unit::kNone, u""},
      {"TabMarginShiftValue", 125, Unit::kInch, u"12.5"},  // always millimetres
      {"ScaleHorizontal", 10050, Unit::kNone, u"100.50"},
      {"ScaleVertical", 7, Unit::kNone, u"0.07"},
      {"Copies", 7, Unit::kInch, u"7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FavoriteNumberText(c.feature, c.value, c.unit), c.shown) << c.feature << " " << c.value;
  }
  EXPECT_EQ(FavoriteTimeText(0x0905), u"9:5");
  EXPECT_EQ(FavoriteTimeText(0x1700), u"23:0");
}

TEST(FavoriteFileName, BlanksAtTheEndsAndReservedCharactersGo) {
  EXPECT_EQ(FavoriteFileName(u"  my/fav:ourite \u00e9t\u00e9  "), u"myfavourite \u00e9t\u00e9");
  EXPECT_EQ(FavoriteFileName(u"a\\b,c;d*e?f\"g<h>i|j"), u"abcdefghij");
  EXPECT_EQ(FavoriteFileName(u"   "), u"");
}

}  // namespace
}  // namespace Kzpf
