// The shell's link object: links saved and loaded again through both
// interfaces (local, network and shell-namespace targets), and files that
// are no links, or whose parts overrun the file, refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "win/shelllink.h"

namespace {

namespace fs = std::filesystem;

class ShellLinkTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    CoInitialize(nullptr);
    for (const char* folder : {"C:\\Users\\Public\\Desktop", "C:\\Links"}) CreateDirectoryA(folder, nullptr);
  }
  void TearDown() override {
    CoUninitialize();
    FreshMachine::TearDown();
  }
  IShellLinkW* NewLink() {
    IShellLinkW* link = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                               reinterpret_cast<void**>(&link)),
              S_OK);
    return link;
  }
  HRESULT SaveAs(IShellLinkW* link, const char16_t* file) {
    IPersistFile* persist = nullptr;
    if (link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)) != S_OK) return E_FAIL;
    const HRESULT hr = persist->Save(file, TRUE);
    persist->Release();
    return hr;
  }
  // A new link loaded from the file (null when Load failed), with Load's result.
  IShellLinkA* LoadA(const char16_t* file, HRESULT* result) {
    IShellLinkA* link = nullptr;
    CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, reinterpret_cast<void**>(&link));
    IPersistFile* persist = nullptr;
    link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist));
    *result = persist->Load(file, STGM_READ);
    persist->Release();
    if (FAILED(*result)) {
      link->Release();
      return nullptr;
    }
    return link;
  }
  std::vector<char> Bytes(const char16_t* file) {
    std::ifstream in(qvplat::ToHostPath(file), std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  }
  void Write(const char16_t* file, const std::vector<char>& bytes) {
    bool ok = false;
    const fs::path host = qvplat::ToHostPathForWriting(file, &ok);
    ASSERT_TRUE(ok);
    fs::create_directories(host.parent_path());
    std::ofstream(host, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
};

TEST_F(ShellLinkTest, LinksComeBackAsTheyWereSaved) {
  struct Case {
    const char16_t* target;
    const char* expected;
  } cases[] = {{u"C:\\Program Files\\Quorvel\\qvstatprov.exe", "C:\\Program Files\\Quorvel\\qvstatprov.exe"},
               {u"\\\\office\\tools\\Setup\\setup.exe", "\\\\office\\tools\\Setup\\setup.exe"},
               {u"\\\\office\\tools", "\\\\office\\tools"}};
  for (const Case& c : cases) {
    IShellLinkW* link = NewLink();
    ASSERT_TRUE(link);
    ASSERT_EQ(link->SetPath(c.target), S_OK);
    link->SetArguments(u"/P:\"P7410 Office\"");
    link->SetDescription(u"Status of the P7410");
    link->SetWorkingDirectory(u"C:\\Program Files\\Quorvel");
    link->SetIconLocation(u"C:\\Program Files\\Quorvel\\qvstatprov.exe", 2);
    link->SetShowCmd(SW_SHOWMINNOACTIVE);
    ASSERT_EQ(SaveAs(link, u"C:\\Users\\Public\\Desktop\\P7410.lnk"), S_OK);
    link->Release();

    HRESULT hr = E_FAIL;
    IShellLinkA* loaded = LoadA(u"C:\\Users\\Public\\Desktop\\P7410.lnk", &hr);
    ASSERT_TRUE(loaded) << std::hex << hr;
    char text[MAX_PATH] = {};
    EXPECT_EQ(loaded->GetPath(text, MAX_PATH, nullptr, SLGP_SHORTPATH), S_OK);
    EXPECT_STREQ(text, c.expected);
    loaded->GetArguments(text, MAX_PATH);
    EXPECT_STREQ(text, "/P:\"P7410 Office\"");
    loaded->GetDescription(text, MAX_PATH);
    EXPECT_STREQ(text, "Status of the P7410");
    loaded->GetWorkingDirectory(text, MAX_PATH);
    EXPECT_STREQ(text, "C:\\Program Files\\Quorvel");
    int icon = 0, show = 0;
    loaded->GetIconLocation(text, MAX_PATH, &icon);
    EXPECT_EQ(icon, 2);
    loaded->GetShowCmd(&show);
    EXPECT_EQ(show, SW_SHOWMINNOACTIVE);
    char small[8] = {};
    EXPECT_EQ(loaded->GetPath(small, sizeof small, nullptr, 0), S_OK);
    EXPECT_EQ(std::string(small), std::string(c.expected).substr(0, 7)) << "cut to the buffer, terminated";
    loaded->Release();
  }
}

// A target known by its ID list only (a shell folder) has no path.
TEST_F(ShellLinkTest, AShellNamespaceTargetKeepsItsIdListAndHasNoPath) {
  const BYTE folder[] = {20, 0, 0x1F, 0x50, 0xE0, 0x4F, 0xD0, 0x20, 0xEA, 0x3A, 0x69, 0x10,
                         0xA2, 0xD8, 0x08, 0x00, 0x2B, 0x30, 0x30, 0x9D, 0, 0};
  IShellLinkW* link = NewLink();
  ASSERT_EQ(link->SetIDList(reinterpret_cast<PCIDLIST_ABSOLUTE>(folder)), S_OK);
  ASSERT_EQ(SaveAs(link, u"C:\\Users\\Public\\Desktop\\Computer.lnk"), S_OK);
  link->Release();
  HRESULT hr = E_FAIL;
  IShellLinkA* loaded = LoadA(u"C:\\Users\\Public\\Desktop\\Computer.lnk", &hr);
  ASSERT_TRUE(loaded);
  char text[MAX_PATH] = "x";
  EXPECT_EQ(loaded->GetPath(text, MAX_PATH, nullptr, SLGP_SHORTPATH), S_FALSE);
  EXPECT_STREQ(text, "");
  PIDLIST_ABSOLUTE list = nullptr;
  ASSERT_EQ(loaded->GetIDList(&list), S_OK);
  EXPECT_EQ(std::memcmp(list, folder, sizeof folder), 0);
  CoTaskMemFree(list);
  loaded->Release();
}

TEST_F(ShellLinkTest, FilesThatAreNoLinksOrOverrunThemselvesAreRefused) {
  IShellLinkW* link = NewLink();
  link->SetPath(u"C:\\Program Files\\Quorvel\\qvtoolbox.exe");
  link->SetArguments(u"/P:P7410");
  ASSERT_EQ(SaveAs(link, u"C:\\Links\\good.lnk"), S_OK);
  link->Release();
  const std::vector<char> good = Bytes(u"C:\\Links\\good.lnk");
  ASSERT_GT(good.size(), 0x4Cu + 0x24u);
  auto with = [&](size_t at, std::vector<char> bytes) {
    std::vector<char> bad = good;
    std::copy(bytes.begin(), bytes.end(), bad.begin() + static_cast<long>(at));
    return bad;
  };
  const std::vector<std::pair<const char*, std::vector<char>>> cases = {
      {"empty", {}},
      {"the header cut", std::vector<char>(good.begin(), good.begin() + 40)},
      {"another header size", with(0, {0x4D})},
      {"another class", with(4, {0x02})},
      {"link information larger than the file", with(0x4C, {0x00, 0x10, 0x00, 0x00})},
      {"link information smaller than its header", with(0x4C, {0x08, 0x00, 0x00, 0x00})},
      {"a path offset outside the information", with(0x4C + 28, {0x7F, 0x7F, 0x00, 0x00})},
      {"the strings cut", std::vector<char>(good.begin(), good.end() - 10)},
  };
  for (const auto& [what, bytes] : cases) {
    Write(u"C:\\Links\\bad.lnk", bytes);
    HRESULT hr = S_OK;
    IShellLinkA* loaded = LoadA(u"C:\\Links\\bad.lnk", &hr);
    EXPECT_EQ(loaded, nullptr) << what;
    EXPECT_EQ(hr, E_FAIL) << what;
    if (loaded) loaded->Release();
  }
  HRESULT hr = S_OK;
  EXPECT_EQ(LoadA(u"C:\\Links\\missing.lnk", &hr), nullptr);
  EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

}  // namespace
