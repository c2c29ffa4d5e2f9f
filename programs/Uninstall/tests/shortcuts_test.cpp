// The shortcut clean-up on a fresh machine's start menu folder: shortcuts to
// files that are gone go with the folders they leave empty; shortcuts to
// files that are there, or to a share or medium out of reach now, stay; the
// model shortcuts go by their whole name wherever they lie.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "Shortcuts.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "win/shelllink.h"

namespace {

namespace fs = std::filesystem;

constexpr char kMenu[] = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Quorvel";

class ShortcutsTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    CoInitialize(nullptr);
  }
  void TearDown() override {
    CoUninitialize();
    FreshMachine::TearDown();
  }
  fs::path Host(const std::string& path) { return qvplat::ToHostPath(qvplat::FromUtf8(path)); }
  void Put(const std::string& path) {
    bool ok = false;
    const fs::path host = qvplat::ToHostPathForWriting(qvplat::FromUtf8(path), &ok);
    ASSERT_TRUE(ok);
    fs::create_directories(host.parent_path());
    std::ofstream(host) << "x";
  }
  void Folder(const std::string& path) {
    bool ok = false;
    fs::create_directories(qvplat::ToHostPathForWriting(qvplat::FromUtf8(path), &ok));
  }
  // A shortcut to `target` (a path), or to a shell folder when it is empty.
  void Link(const std::string& shortcut, const std::string& target) {
    Folder(shortcut.substr(0, shortcut.rfind('\\')));
    IShellLinkW* link = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                               reinterpret_cast<void**>(&link)),
              S_OK);
    const BYTE computer[] = {20, 0, 0x1F, 0x50, 0xE0, 0x4F, 0xD0, 0x20, 0xEA, 0x3A, 0x69, 0x10,
                             0xA2, 0xD8, 0x08, 0x00, 0x2B, 0x30, 0x30, 0x9D, 0, 0};
    if (target.empty()) link->SetIDList(reinterpret_cast<PCIDLIST_ABSOLUTE>(computer));
    else link->SetPath(qvplat::FromUtf8(target).c_str());
    IPersistFile* persist = nullptr;
    link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist));
    EXPECT_EQ(persist->Save(qvplat::FromUtf8(shortcut).c_str(), TRUE), S_OK) << shortcut;
    persist->Release();
    link->Release();
  }
  bool Exists(const std::string& path) { return fs::exists(Host(path)); }
};

TEST_F(ShortcutsTest, ShortcutsToWhatIsGoneGoWithTheFoldersTheyLeaveEmpty) {
  const std::string menu = kMenu;
  Put("C:\\Program Files\\Quorvel\\Readme.txt");
  Link(menu + "\\Readme.lnk", "C:\\Program Files\\Quorvel\\Readme.txt");
  Link(menu + "\\Tools\\Status.lnk", "C:\\Program Files\\Quorvel\\qvstatprov.exe");
  Link(menu + "\\Guides\\Guide.lnk", "C:\\Program Files\\Quorvel\\guide.chm");
  Folder(menu + "\\Guides\\Notes");
  Link(menu + "\\Computer.lnk", "");
  qvplat::SetMachineSetting("drive.d", "cdrom");
  Link(menu + "\\Media\\Setup.lnk", "D:\\Setup\\setup.exe");
  Link(menu + "\\Team share.lnk", "\\\\office\\tools\\scan.exe");
  Put(menu + "\\broken.lnk");  // no shortcut inside

  qvshortcuts::RemoveInvalidShortcuts(menu);
  EXPECT_TRUE(Exists(menu + "\\Readme.lnk")) << "its target is there";
  EXPECT_FALSE(Exists(menu + "\\Tools")) << "the shortcut went, and the folder it left empty";
  EXPECT_FALSE(Exists(menu + "\\Guides\\Guide.lnk"));
  EXPECT_TRUE(Exists(menu + "\\Guides\\Notes")) << "a folder that keeps an empty subfolder stays";
  EXPECT_FALSE(Exists(menu + "\\Computer.lnk")) << "no file-system target";
  EXPECT_FALSE(Exists(menu + "\\broken.lnk"));
  EXPECT_TRUE(Exists(menu + "\\Media\\Setup.lnk")) << "a medium that is not in the drive now";
  EXPECT_TRUE(Exists(menu + "\\Team share.lnk")) << "a share that is not reachable now";

  // A folder with nothing else below it goes whole, the top one included.
  const std::string other = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Quorvel Tools";
  Link(other + "\\Toolbox.lnk", "C:\\Program Files\\Quorvel\\qvtoolbox.exe");
  qvshortcuts::RemoveInvalidShortcuts(other);
  EXPECT_FALSE(Exists(other));
  EXPECT_TRUE(Exists("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs"));
}

TEST_F(ShortcutsTest, ModelShortcutsGoByTheirWholeNameWhereverTheyLie) {
  EXPECT_EQ(qvshortcuts::ModelWords("Quorvel P7410 Printer Driver"), (std::vector<std::string>{"P7410"}));
  EXPECT_EQ(qvshortcuts::ModelWords("Quorvel\\P7410\\Driver\\X2 " + std::string(300, '9')),
            (std::vector<std::string>{"P7410", "X2"}));
  const std::string menu = kMenu;
  Put("C:\\Program Files\\Quorvel\\qvstatprov.exe");
  for (const char* name : {"\\Quorvel P7410 - Status.lnk", "\\Deep\\Down\\quorvel p7410 - STATUS.lnk",
                           "\\Quorvel P7410 - Status Copy.lnk", "\\Quorvel Driver - Status.lnk",
                           "\\Quorvel X2 - Guide.lnk"})
    Link(menu + name, "C:\\Program Files\\Quorvel\\qvstatprov.exe");
  qvshortcuts::RemoveModelShortcuts(menu, "Status", "Quorvel P7410 Printer Driver");
  EXPECT_FALSE(Exists(menu + "\\Quorvel P7410 - Status.lnk"));
  EXPECT_FALSE(Exists(menu + "\\Deep\\Down\\quorvel p7410 - STATUS.lnk"));
  EXPECT_TRUE(Exists(menu + "\\Deep\\Down")) << "no folder is removed";
  EXPECT_TRUE(Exists(menu + "\\Quorvel P7410 - Status Copy.lnk"));
  EXPECT_TRUE(Exists(menu + "\\Quorvel Driver - Status.lnk"));
  EXPECT_TRUE(Exists(menu + "\\Quorvel X2 - Guide.lnk"));
}

}  // namespace
