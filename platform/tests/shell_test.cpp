#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "win/rpc.h"
#include "win/shlobj.h"

namespace fs = std::filesystem;

namespace {

class ShellFolders : public qvtest::FreshMachine {};

TEST_F(ShellFolders, KnownFoldersMapIntoTheMachine) {
  qvplat::SetMachineSetting("user", "Erika");
  struct Case {
    int csidl;
    const char16_t* path;
  };
  for (const Case& c : {Case{CSIDL_WINDOWS, u"C:\\Windows"}, Case{CSIDL_SYSTEM, u"C:\\Windows\\System32"},
                        Case{CSIDL_PROGRAM_FILES, u"C:\\Program Files"}, Case{CSIDL_COMMON_APPDATA, u"C:\\ProgramData"},
                        Case{CSIDL_COMMON_DOCUMENTS, u"C:\\Users\\Public\\Documents"},
                        Case{CSIDL_PERSONAL, u"C:\\Users\\Erika\\Documents"},
                        Case{CSIDL_APPDATA, u"C:\\Users\\Erika\\AppData\\Roaming"},
                        Case{CSIDL_LOCAL_APPDATA, u"C:\\Users\\Erika\\AppData\\Local"},
                        Case{CSIDL_DESKTOP, u"C:\\Users\\Erika\\Desktop"},
                        Case{CSIDL_DESKTOPDIRECTORY, u"C:\\Users\\Erika\\Desktop"}}) {
    WCHAR path[MAX_PATH] = {};
    EXPECT_EQ(SHGetFolderPathW(nullptr, c.csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    EXPECT_EQ(std::u16string(path), c.path);
    EXPECT_TRUE(fs::is_directory(qvplat::ToHostPath(path)));
    WCHAR again[MAX_PATH] = {};
    EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, again, c.csidl, FALSE));
    EXPECT_EQ(std::u16string(again), c.path);
  }
}

TEST_F(ShellFolders, MissingFoldersAndUnknownIds) {
  fs::remove_all(qvplat::ToHostPath(u"C:\\ProgramData"));
  WCHAR path[MAX_PATH] = u"junk";
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, path), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(path[0], u'\0');
  EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_COMMON_APPDATA, FALSE));
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_DONT_VERIFY, nullptr, 0, path), S_OK);
  EXPECT_EQ(std::u16string(path), u"C:\\ProgramData");
  EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_COMMON_APPDATA, TRUE));
  EXPECT_TRUE(fs::is_directory(qvplat::ToHostPath(u"C:\\ProgramData")));

  EXPECT_EQ(SHGetFolderPathW(nullptr, 0x00ff, nullptr, 0, path), E_INVALIDARG);
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_WINDOWS, nullptr, 0, nullptr), E_INVALIDARG);
}

// ---- UUIDs ------------------------------------------------------------------------------
std::u16string Text(const UUID& u) {
  RPC_WSTR s = nullptr;
  EXPECT_EQ(UuidToStringW(&u, &s), RPC_S_OK);
  std::u16string text(s);
  EXPECT_EQ(RpcStringFreeW(&s), RPC_S_OK);
  EXPECT_EQ(s, nullptr);
  return text;
}

TEST(ShellUuid, RandomUuidsAreVersion4AndDistinct) {
  std::set<std::u16string> seen;
  for (int i = 0; i < 200; ++i) {
    UUID u;
    ASSERT_EQ(UuidCreate(&u), RPC_S_OK);
    std::u16string text = Text(u);
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], u'4');
    EXPECT_NE(std::u16string(u"89ab").find(text[19]), std::u16string::npos);
    for (size_t k = 0; k < text.size(); ++k) {
      bool dash = k == 8 || k == 13 || k == 18 || k == 23;
      EXPECT_TRUE(dash ? text[k] == u'-' : ((text[k] >= u'0' && text[k] <= u'9') || (text[k] >= u'a' && text[k] <= u'f')));
    }
    EXPECT_TRUE(seen.insert(text).second);
  }
}

TEST(ShellUuid, TextRoundTripsAndBadTextIsRefused) {
  UUID u{0x0123abcd, 0x4567, 0x89ef, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
  EXPECT_EQ(Text(u), u"0123abcd-4567-89ef-0123-456789abcdef");
  UUID back{};
  std::u16string upper = u"0123ABCD-4567-89EF-0123-456789ABCDEF";
  ASSERT_EQ(UuidFromStringW(upper.data(), &back), RPC_S_OK);
  EXPECT_EQ(std::memcmp(&back, &u, sizeof(UUID)), 0);

  for (const char16_t* bad : {u"", u"0123abcd-4567-89ef-0123-456789abcde", u"0123abcd-4567-89ef-0123-456789abcdef0",
                              u"{0123abcd-4567-89ef-0123-456789abcdef}", u"0123abcd_4567-89ef-0123-456789abcdef",
                              u"0123abcg-4567-89ef-0123-456789abcdef"}) {
    std::u16string s = bad;
    EXPECT_EQ(UuidFromStringW(s.data(), &back), RPC_S_INVALID_STRING_UUID) << qvplat::ToUtf8(bad);
  }
  ASSERT_EQ(UuidFromStringW(nullptr, &back), RPC_S_OK);
  EXPECT_EQ(Text(back), u"00000000-0000-0000-0000-000000000000");
}

TEST(ShellUuid, SequentialUuidsAreVersion1AndIncrease) {
  UUID a, b;
  RPC_STATUS ra = UuidCreateSequential(&a), rb = UuidCreateSequential(&b);
  EXPECT_TRUE(ra == RPC_S_OK || ra == RPC_S_UUID_LOCAL_ONLY);
  EXPECT_EQ(ra, rb);
  EXPECT_EQ(a.Data3 >> 12, 1);
  auto time = [](const UUID& u) { return (uint64_t(u.Data3 & 0x0FFF) << 48) | (uint64_t(u.Data2) << 32) | u.Data1; };
  EXPECT_LT(time(a), time(b));
  EXPECT_EQ(std::memcmp(a.Data4, b.Data4, 8), 0);  // same clock sequence and node
}

}  // namespace
