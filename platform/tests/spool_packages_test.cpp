// Driver packages: an installer's folder with its INF goes into the driver
// store, a model of it is installed from there with its language monitor,
// and the store's copy stays while a driver came from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "buffer_calls.h"
#include "compressed_media.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "win/registry.h"
#include "win/setupapi_inf.h"
#include "win/winspool.h"

namespace fs = std::filesystem;

namespace {

using qvtest::Fetch;

// A printer INF as installers ship them: strings, a decorated models
// section, an install section with its data section and file sections.
constexpr const char kInf[] = R"([Version]
Signature="$Windows NT$"
Class=Printer

[Manufacturer]
%Maker%=Maker,NTamd64

[Maker.NTamd64]
"%Model%" = P7410_INSTALL, USBPRINT\QVP7410   ; the model line
"Other Model" = OTHER_INSTALL

[P7410_INSTALL]
CopyFiles=@p7410.dxd, P7410_FILES, MONITOR
DataFile=p7410.dxd
DataSection=P7410_DATA
LanguageMonitor=%Monitor%,qvlangmon.dll

[P7410_DATA]
DriverFile=kzrender.dll
ConfigFile=kzdrvui.dll
HelpFile=kzdrvui.hlp

[P7410_FILES]
kzrender.dll
kzdrvui.dll
kzdrvui.hlp
p7410.dxi
qvlangmon.dll

[Strings]
Maker="Quorvel"
Model="QV P7410"
Monitor="QV Language Monitor"
)";

class DriverPackageTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    Put(u"C:\\Setup\\p7410.inf", kInf);
    for (const char16_t* file : {u"kzrender.dll", u"kzdrvui.dll", u"kzdrvui.hlp", u"p7410.dxd", u"p7410.dxi",
                                 u"qvlangmon.dll"})
      Put(std::u16string(u"C:\\Setup\\") + file, "content of " + qvplat::ToUtf8(file));
  }
  static void Put(const std::u16string& winPath, const std::string& content) {
    fs::path host = qvplat::ToHostPath(winPath);
    fs::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary) << content;
  }
  // The store's INF for the package, or "" with the HRESULT.
  static std::u16string Upload(DWORD flags, HRESULT* hr) {
    WCHAR dest[MAX_PATH] = {};
    ULONG chars = MAX_PATH;
    *hr = UploadPrinterDriverPackageW(nullptr, u"C:\\Setup\\p7410.inf", nullptr, flags, nullptr, dest, &chars);
    return SUCCEEDED(*hr) ? std::u16string(dest) : std::u16string();
  }
};

TEST_F(DriverPackageTest, AnUploadIsKeptOncePerContentAndAnsweredByTheSizeProtocol) {
  HRESULT hr = E_FAIL;
  const std::u16string inf = Upload(0, &hr);
  ASSERT_EQ(hr, S_OK);
  const std::u16string store = u"C:\\Windows\\System32\\DriverStore\\FileRepository\\p7410.inf_amd64_";
  ASSERT_EQ(inf.substr(0, store.size()), store);
  EXPECT_EQ(inf.substr(inf.size() - 10), u"\\p7410.inf");
  const fs::path package = fs::path(qvplat::ToHostPath(inf)).parent_path();
  EXPECT_TRUE(fs::exists(package / "kzrender.dll"));
  EXPECT_TRUE(fs::exists(package / "qvlangmon.dll"));

  // The same package again finds its copy.
  EXPECT_EQ(Upload(UPDP_SILENT_UPLOAD, &hr), inf);
  EXPECT_EQ(hr, S_OK);

  ULONG chars = 3;
  WCHAR small[3];
  EXPECT_EQ(UploadPrinterDriverPackageW(nullptr, u"C:\\Setup\\p7410.inf", nullptr, 0, nullptr, small, &chars),
            HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(chars, inf.size() + 1);

  struct Refusal {
    const char16_t *server, *inf, *env;
    DWORD flags;
    HRESULT hr;
  };
  for (const Refusal& r : {Refusal{u"\\\\elsewhere", u"C:\\Setup\\p7410.inf", nullptr, 0, HRESULT_FROM_WIN32(ERROR_INVALID_NAME)},
                           Refusal{nullptr, u"C:\\Setup\\none.inf", nullptr, 0, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
                           Refusal{nullptr, u"C:\\Setup\\p7410.inf", u"Windows 4.0", 0,
                                   HRESULT_FROM_WIN32(ERROR_INVALID_ENVIRONMENT)},
                           Refusal{nullptr, u"C:\\Setup\\p7410.inf", nullptr, 0x100, E_INVALIDARG}}) {
    WCHAR dest[MAX_PATH];
    ULONG n = MAX_PATH;
    EXPECT_EQ(UploadPrinterDriverPackageW(r.server, r.inf, r.env, r.flags, nullptr, dest, &n), r.hr)
        << qvplat::ToUtf8(r.inf);
  }
}

// The store keeps one copy of a package: media laid out again (the same
// bytes, new times) find the copy there, however often; a changed package
// replaces it, the older copy going (with its INF folder copy) once no
// installed driver uses it: at once, when the driver moves to the new one,
// or when the driver is deleted.
TEST_F(DriverPackageTest, AnIdenticalPackageIsFoundAgainAndAChangedOneReplacesIt) {
  const fs::path setup = qvplat::ToHostPath(u"C:\\Setup");
  auto layOutAgain = [&](const std::string& renderer) {
    for (auto& file : fs::directory_iterator(setup)) {
      std::ifstream in(file.path(), std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      in.close();
      if (file.path().filename() == "kzrender.dll" && !renderer.empty()) bytes = renderer;
      fs::remove(file.path());
      std::ofstream(file.path(), std::ios::binary) << bytes;
      fs::last_write_time(file.path(), fs::last_write_time(file.path()) + std::chrono::hours(1));
    }
  };
  // The store's folders and where the INF folder's copies lead.
  auto store = [] {
    std::vector<std::u16string> folders;
    std::error_code ec;
    for (auto& f : fs::directory_iterator(qvplat::ToHostPath(u"C:\\Windows\\System32\\DriverStore\\FileRepository"), ec))
      folders.push_back(u"C:\\Windows\\System32\\DriverStore\\FileRepository\\" +
                        qvplat::FromUtf8(f.path().filename().string()) + u"\\p7410.inf");
    std::sort(folders.begin(), folders.end());
    return folders;
  };
  auto copiesLeadTo = [] {
    std::vector<std::u16string> stores;
    std::error_code ec;
    for (auto& f : fs::directory_iterator(qvplat::ToHostPath(u"C:\\Windows\\INF"), ec)) {
      if (f.path().extension() != ".inf") continue;
      WCHAR stored[MAX_PATH] = {};
      const std::u16string copy = u"C:\\Windows\\INF\\" + qvplat::FromUtf8(f.path().filename().string());
      stores.push_back(SetupGetInfDriverStoreLocationW(copy.c_str(), nullptr, nullptr, stored, MAX_PATH, nullptr)
                           ? std::u16string(stored)
                           : u"nowhere: " + copy);
    }
    std::sort(stores.begin(), stores.end());
    return stores;
  };
  auto installed = [] {
    WCHAR from[MAX_PATH] = {};
    DWORD size = sizeof from;
    RegGetValueW(HKEY_LOCAL_MACHINE,
                 u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3\\QV P7410",
                 u"InfPath", RRF_RT_REG_SZ, nullptr, from, &size);
    return std::u16string(from);
  };
  using List = std::vector<std::u16string>;
  HRESULT hr = E_FAIL;
  const std::u16string first = Upload(0, &hr);
  ASSERT_EQ(hr, S_OK);
  for (int i = 0; i < 3; ++i) {
    layOutAgain("");
    EXPECT_EQ(Upload(0, &hr), first);
  }
  EXPECT_EQ(store(), List{first});
  EXPECT_EQ(copiesLeadTo(), List{first});

  // Changed while no driver uses it: the older copy goes at once.
  layOutAgain("a rebuilt renderer");
  const std::u16string second = Upload(0, &hr);
  ASSERT_EQ(hr, S_OK);
  EXPECT_NE(second, first);
  EXPECT_EQ(store(), List{second});
  EXPECT_EQ(copiesLeadTo(), List{second});

  // Changed while the driver uses it: it stays until the driver moves to
  // the newer copy (the one the store took last).
  ASSERT_EQ(InstallPrinterDriverFromPackageW(nullptr, second.c_str(), u"QV P7410", nullptr, 0), S_OK);
  layOutAgain("a renderer rebuilt again");
  const std::u16string third = Upload(0, &hr);
  List both{second, third};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(store(), both);
  EXPECT_EQ(copiesLeadTo(), both);
  ASSERT_EQ(InstallPrinterDriverFromPackageW(nullptr, nullptr, u"QV P7410", nullptr, 0), S_OK);
  EXPECT_EQ(installed(), third);
  EXPECT_EQ(store(), List{third});
  EXPECT_EQ(copiesLeadTo(), List{third});

  // Or until the driver is deleted; the copy taken last stays for the removals.
  layOutAgain("a fourth renderer");
  const std::u16string fourth = Upload(UPDP_UPLOAD_ALWAYS, &hr);
  EXPECT_EQ(store().size(), 2u);
  ASSERT_TRUE(DeletePrinterDriverW(nullptr, nullptr, const_cast<LPWSTR>(u"QV P7410")));
  EXPECT_EQ(store(), List{fourth});
  EXPECT_EQ(copiesLeadTo(), List{fourth});
  std::ifstream renderer(fs::path(qvplat::ToHostPath(fourth)).parent_path() / "kzrender.dll");
  std::string text;
  std::getline(renderer, text);
  EXPECT_EQ(text, "a fourth renderer");
}

TEST_F(DriverPackageTest, AModelIsInstalledFromTheStoreAndKeepsItsPackage) {
  HRESULT hr = E_FAIL;
  const std::u16string inf = Upload(0, &hr);
  ASSERT_EQ(hr, S_OK);
  // Only the store's copy installs, and only a model the INF has.
  EXPECT_EQ(InstallPrinterDriverFromPackageW(nullptr, u"C:\\Setup\\p7410.inf", u"QV P7410", nullptr, 0),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(InstallPrinterDriverFromPackageW(nullptr, inf.c_str(), u"QV P9999", nullptr, 0),
            HRESULT_FROM_WIN32(ERROR_UNKNOWN_PRINTER_DRIVER));
  // The models section is decorated for x64 only.
  EXPECT_EQ(InstallPrinterDriverFromPackageW(nullptr, inf.c_str(), u"QV P7410", u"Windows NT x86", 0),
            HRESULT_FROM_WIN32(ERROR_UNKNOWN_PRINTER_DRIVER));
  ASSERT_EQ(InstallPrinterDriverFromPackageW(nullptr, inf.c_str(), u"QV P7410", nullptr, 0), S_OK);

  auto info = Fetch([](LPBYTE b, DWORD n, LPDWORD needed) {
    DWORD count = 0;
    return EnumPrinterDriversW(nullptr, nullptr, 3, b, n, needed, &count);
  });
  const auto* d = reinterpret_cast<const DRIVER_INFO_3W*>(info.data());
  const std::u16string folder = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\";
  EXPECT_EQ(std::u16string(d->pName), u"QV P7410");
  EXPECT_EQ(std::u16string(d->pDriverPath), folder + u"kzrender.dll");
  EXPECT_EQ(std::u16string(d->pConfigFile), folder + u"kzdrvui.dll");
  EXPECT_EQ(std::u16string(d->pDataFile), folder + u"p7410.dxd");
  EXPECT_EQ(std::u16string(d->pHelpFile), folder + u"kzdrvui.hlp");
  EXPECT_EQ(std::u16string(d->pMonitorName), u"QV Language Monitor");
  std::vector<std::u16string> dependents;
  for (const WCHAR* p = d->pDependentFiles; p && *p; p += std::char_traits<char16_t>::length(p) + 1)
    dependents.emplace_back(p);
  EXPECT_EQ(dependents, (std::vector<std::u16string>{folder + u"p7410.dxd", folder + u"p7410.dxi"}));
  // The language monitor's file is in the system folder and the monitor registered.
  EXPECT_TRUE(fs::exists(qvplat::ToHostPath(u"C:\\Windows\\System32\\qvlangmon.dll")));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                          u"SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\QV Language Monitor", 0, KEY_READ,
                          &key),
            ERROR_SUCCESS);
  RegCloseKey(key);

  // The package stays while the driver is there; an INF outside the store is never deleted.
  EXPECT_EQ(DeletePrinterDriverPackageW(nullptr, inf.c_str(), nullptr),
            HRESULT_FROM_WIN32(ERROR_PRINTER_DRIVER_PACKAGE_IN_USE));
  EXPECT_EQ(DeletePrinterDriverPackageW(nullptr, u"C:\\Setup\\p7410.inf", nullptr),
            HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(fs::exists(qvplat::ToHostPath(u"C:\\Setup\\p7410.inf")));
  ASSERT_TRUE(DeletePrinterDriverW(nullptr, nullptr, const_cast<LPWSTR>(u"QV P7410")));
  EXPECT_EQ(DeletePrinterDriverPackageW(nullptr, inf.c_str(), nullptr), S_OK);
  EXPECT_FALSE(fs::exists(fs::path(qvplat::ToHostPath(inf)).parent_path()));
  // Without an INF the store is searched: the package is gone.
  EXPECT_EQ(InstallPrinterDriverFromPackageW(nullptr, nullptr, u"QV P7410", nullptr, 0),
            HRESULT_FROM_WIN32(ERROR_UNKNOWN_PRINTER_DRIVER));
}

// Every package the store takes, of either architecture, leaves one copy in
// the INF folder that leads back to it, which is how removals find it; an
// INF the installer copied itself is that copy.
TEST_F(DriverPackageTest, EveryStoredPackageLeavesOneInfFolderCopy) {
  auto copies = [] {
    std::vector<std::u16string> found;
    std::error_code ec;
    for (auto& f : fs::directory_iterator(qvplat::ToHostPath(u"C:\\Windows\\INF"), ec))
      if (f.path().extension() == ".inf") found.push_back(u"C:\\Windows\\INF\\" + qvplat::FromUtf8(f.path().filename().string()));
    std::sort(found.begin(), found.end());
    return found;
  };
  auto storeOf = [](const std::u16string& copy) {
    WCHAR stored[MAX_PATH] = {};
    DWORD needed = 0;
    return SetupGetInfDriverStoreLocationW(copy.c_str(), nullptr, nullptr, stored, MAX_PATH, &needed)
               ? std::u16string(stored)
               : std::u16string();
  };
  // The installer's own copy stages the 64-bit package; its upload again adds nothing.
  WCHAR copied[MAX_PATH] = {};
  ASSERT_TRUE(SetupCopyOEMInfW(u"C:\\Setup\\p7410.inf", nullptr, SPOST_PATH, 0, copied, MAX_PATH, nullptr, nullptr))
      << GetLastError();
  HRESULT hr = E_FAIL;
  const std::u16string x64 = Upload(0, &hr);
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(copies(), (std::vector<std::u16string>{copied}));
  EXPECT_EQ(storeOf(copied), x64);

  // The 32-bit additional driver's package, uploaded by itself, twice.
  std::u16string x86;
  for (int i = 0; i < 2; ++i) {
    WCHAR dest[MAX_PATH] = {};
    ULONG chars = MAX_PATH;
    ASSERT_EQ(UploadPrinterDriverPackageW(nullptr, u"C:\\Setup\\p7410.inf", u"Windows NT x86", UPDP_UPLOAD_ALWAYS,
                                          nullptr, dest, &chars),
              S_OK);
    x86 = dest;
  }
  ASSERT_NE(x86, x64);
  const auto both = copies();
  ASSERT_EQ(both.size(), 2u);
  std::vector<std::u16string> stores{storeOf(both[0]), storeOf(both[1])};
  std::sort(stores.begin(), stores.end());
  std::vector<std::u16string> expected{x64, x86};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(stores, expected);
  for (const auto& copy : both) {
    std::ifstream in(qvplat::ToHostPath(copy), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kInf) << qvplat::ToUtf8(copy);
    EXPECT_TRUE(fs::exists(fs::path(qvplat::ToHostPath(copy)).replace_extension(".pnf")));
  }
  // The package's removal takes its INF folder copy with it, the ".pnf" too.
  const std::u16string x86Copy = storeOf(both[0]) == x86 ? both[0] : both[1];
  ASSERT_EQ(DeletePrinterDriverPackageW(nullptr, x86.c_str(), u"Windows NT x86"), S_OK);
  EXPECT_EQ(copies(), (std::vector<std::u16string>{copied}));
  EXPECT_FALSE(fs::exists(fs::path(qvplat::ToHostPath(x86Copy)).replace_extension(".pnf")));
  EXPECT_FALSE(SetupUninstallOEMInfW(x86Copy.substr(x86Copy.rfind(u'\\') + 1).c_str(), 0, nullptr));
}

// A package's removal cut short by a kill (its copy marked, its files half
// removed, its INF folder copy kept) is finished by the next operation of
// the store: the copy goes whole and is never taken for a package again.
TEST_F(DriverPackageTest, ARemovalCutShortIsFinishedByTheStoresNextOperation) {
  WCHAR copied[MAX_PATH] = {};
  ASSERT_TRUE(SetupCopyOEMInfW(u"C:\\Setup\\p7410.inf", nullptr, SPOST_PATH, 0, copied, MAX_PATH, nullptr, nullptr))
      << GetLastError();
  WCHAR stored[MAX_PATH] = {};
  DWORD needed = 0;
  ASSERT_TRUE(SetupGetInfDriverStoreLocationW(copied, nullptr, nullptr, stored, MAX_PATH, &needed));
  const fs::path package = fs::path(qvplat::ToHostPath(stored)).parent_path();
  // Where the kill left it: marked, one file gone, the INF folder copy kept.
  std::ofstream(package / ".qvremoving").close();
  fs::remove(package / "kzrender.dll");
  ASSERT_TRUE(fs::exists(qvplat::ToHostPath(copied)));
  EXPECT_FALSE(SetupGetInfDriverStoreLocationW(copied, nullptr, nullptr, stored, MAX_PATH, &needed));
  EXPECT_FALSE(fs::exists(package));
  EXPECT_FALSE(fs::exists(qvplat::ToHostPath(copied))) << "the INF folder copy went with its package";
  EXPECT_FALSE(fs::exists(fs::path(qvplat::ToHostPath(copied)).replace_extension(".pnf")));
}

// A model whose INF names a file by a path instead of its name would take
// that file from outside the package (the spooler copies what the path
// names): such a model does not install and nothing is copied.
TEST_F(DriverPackageTest, AModelNamingAFileOutsideThePackageIsRefused) {
  Put(u"C:\\secret.dll", "outside every package");
  struct Case {
    const char *from, *to;
  };
  for (const Case& c : {Case{"DriverFile=kzrender.dll", "DriverFile=..\\..\\..\\..\\..\\secret.dll"},
                        Case{"DataFile=p7410.dxd", "DataFile=C:\\secret.dll"},
                        Case{"\nkzdrvui.hlp\n", "\nkzdrvui.hlp\n..\\..\\..\\..\\..\\secret.dll\n"},
                        Case{"CopyFiles=@p7410.dxd", "CopyFiles=@/secret.dll"},
                        Case{"%Monitor%,qvlangmon.dll", "%Monitor%,..\\qvlangmon.dll"}}) {
    std::string inf = kInf;
    ASSERT_NE(inf.find(c.from), std::string::npos) << c.from;
    inf.replace(inf.find(c.from), std::string(c.from).size(), c.to);
    Put(u"C:\\Setup\\p7410.inf", inf);
    HRESULT hr = E_FAIL;
    const std::u16string stored = Upload(0, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(InstallPrinterDriverFromPackageW(nullptr, stored.c_str(), u"QV P7410", nullptr, 0),
              HRESULT_FROM_WIN32(ERROR_BAD_PATHNAME))
        << c.to;
    EXPECT_FALSE(fs::exists(qvplat::ToHostPath(u"C:\\Windows\\System32\\spool\\drivers\\x64\\3\\secret.dll"))) << c.to;
    EXPECT_FALSE(fs::exists(qvplat::ToHostPath(u"C:\\Windows\\System32\\qvlangmon.dll"))) << c.to;
    EXPECT_EQ(DeletePrinterDriverPackageW(nullptr, stored.c_str(), nullptr), S_OK) << c.to;
  }
}

}  // namespace

namespace {

// Media hold their files compressed ("kzrender.dl_"): the store keeps them
// expanded under the names the INF gives. Of two packages with the driver,
// an install without an INF takes the one of the newer DriverVer.
TEST_F(DriverPackageTest, CompressedMediaAreStoredExpandedAndTheNewerDriverVerInstalls) {
  const fs::path setup = fs::path(qvplat::ToHostPath(u"C:\\Setup"));
  fs::remove(setup / "kzrender.dll");
  ASSERT_EQ(qvtest::PutCompressed(u"C:\\Setup\\kzrender.dll", "the compressed renderer"), "");
  // The media's date, older than anything the machine writes.
  const auto mediaDate = fs::last_write_time(setup / "kzrender.dl_") - std::chrono::hours(24 * 30);
  fs::last_write_time(setup / "kzrender.dl_", mediaDate);
  HRESULT hr = E_FAIL;
  std::string inf = kInf;
  const std::string version = "Class=Printer\n";
  inf.replace(inf.find(version), version.size(), version + "DriverVer=06/01/2012,3.2.0.0\n");
  Put(u"C:\\Setup\\p7410.inf", inf);
  const std::u16string newer = Upload(0, &hr);
  ASSERT_EQ(hr, S_OK);
  const fs::path package = fs::path(qvplat::ToHostPath(newer)).parent_path();
  EXPECT_TRUE(fs::exists(package / "kzrender.dll"));
  EXPECT_FALSE(fs::exists(package / "kzrender.dl_"));
  // Expanded with the compressed file's time, as the media's other readers
  // expand it: an update's newer file is newer than it.
  std::error_code ec;
  EXPECT_EQ(fs::last_write_time(package / "kzrender.dll", ec), mediaDate);

  // Compressed media copied again (a later time) find the same copy: their
  // expanded bytes are the store's.
  fs::last_write_time(setup / "kzrender.dl_", mediaDate + std::chrono::hours(1));
  EXPECT_EQ(Upload(0, &hr), newer);

  // Another package with the driver, taken later, of an older DriverVer.
  inf.replace(inf.find("06/01/2012,3.2.0.0"), 18, "01/10/2011,3.10.0.0");
  for (const char16_t* file : {u"kzrender.dll", u"kzdrvui.dll", u"kzdrvui.hlp", u"p7410.dxd", u"p7410.dxi",
                               u"qvlangmon.dll"})
    Put(std::u16string(u"C:\\Older\\") + file, "older " + qvplat::ToUtf8(file));
  Put(u"C:\\Older\\p7410old.inf", inf);
  WCHAR dest[MAX_PATH] = {};
  ULONG chars = MAX_PATH;
  ASSERT_EQ(UploadPrinterDriverPackageW(nullptr, u"C:\\Older\\p7410old.inf", nullptr, 0, nullptr, dest, &chars), S_OK);
  ASSERT_TRUE(fs::exists(package));
  ASSERT_EQ(InstallPrinterDriverFromPackageW(nullptr, nullptr, u"QV P7410", nullptr, 0), S_OK);
  auto info = Fetch([](LPBYTE b, DWORD n, LPDWORD needed) { return GetPrinterDriverDirectoryW(nullptr, nullptr, 1, b, n, needed); });
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                          u"SYSTEM\\CurrentControlSet\\Control\\Print\\Environments\\Windows x64\\Drivers\\Version-3\\QV P7410",
                          0, KEY_READ, &key),
            ERROR_SUCCESS);
  WCHAR from[MAX_PATH] = {};
  DWORD size = sizeof from;
  EXPECT_EQ(RegQueryValueExW(key, u"InfPath", nullptr, nullptr, reinterpret_cast<BYTE*>(from), &size), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(std::u16string(from), newer);
  std::ifstream renderer(qvplat::ToHostPath(std::u16string(reinterpret_cast<const char16_t*>(info.data())) + u"\\3\\kzrender.dll"));
  std::string text;
  std::getline(renderer, text);
  EXPECT_EQ(text, "the compressed renderer");
}

}  // namespace
