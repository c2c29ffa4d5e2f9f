#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fresh_machine.h"
#include "win/winspool.h"

namespace {

FORM_INFO_1W Form(const char16_t* name, LONG cx, LONG cy) {
  FORM_INFO_1W f{};
  f.Flags = FORM_USER;
  f.pName = const_cast<LPWSTR>(name);
  f.Size = {cx, cy};
  f.ImageableArea = {0, 0, cx, cy};
  return f;
}

class FormsTest : public qvtest::FreshMachine {
 protected:
  void TearDown() override {
    for (HANDLE h : handles_) ClosePrinter(h);
    FreshMachine::TearDown();
  }
  HANDLE Open(const char16_t* name, ACCESS_MASK access) {
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, access};
    HANDLE h = nullptr;
    EXPECT_TRUE(OpenPrinterW(const_cast<LPWSTR>(name), &h, &defaults)) << GetLastError();
    if (h) handles_.push_back(h);
    return h;
  }
  HANDLE Connect(const char16_t* name, ACCESS_MASK access) {
    EXPECT_TRUE(AddPrinterConnectionW(const_cast<LPWSTR>(name)));
    return Open(name, access);
  }
  static std::vector<std::u16string> Names(HANDLE h) {
    DWORD needed = 0, count = 0;
    EXPECT_FALSE(EnumFormsW(h, 1, nullptr, 0, &needed, &count));
    std::vector<BYTE> buffer(needed);
    EXPECT_TRUE(EnumFormsW(h, 1, buffer.data(), needed, &needed, &count));
    auto* forms = reinterpret_cast<FORM_INFO_1W*>(buffer.data());
    std::vector<std::u16string> names;
    for (DWORD i = 0; i < count; ++i) names.emplace_back(forms[i].pName);
    return names;
  }
  // The three steps of a driver's probe of the form database: the level it
  // reaches (1 cannot add, 2 can add but not change, 3 can add and change).
  static int ProbeLevel(HANDLE h) {
    FORM_INFO_1W f = Form(u"FormForTryDBAccess", 210000, 297000);
    if (!AddFormW(h, 1, reinterpret_cast<LPBYTE>(&f))) return 1;
    f.Size = {212000, 299000};
    f.ImageableArea = {0, 0, 212000, 299000};
    int level = SetFormW(h, f.pName, 1, reinterpret_cast<LPBYTE>(&f)) ? 3 : 2;
    DeleteFormW(h, f.pName);
    return level;
  }
  std::vector<HANDLE> handles_;
};

TEST_F(FormsTest, ChangingTheFormsNeedsTheRightToAdministerTheHandle) {
  struct Case {
    const char* what;
    const char16_t* name;
    ACCESS_MASK access;
    int level;
  };
  ASSERT_TRUE(AddPrinterConnectionW(const_cast<LPWSTR>(u"\\\\other\\P7410")));
  for (const Case& c : {Case{"server, enumerate", nullptr, SERVER_ACCESS_ENUMERATE, 1},
                        Case{"server, default rights", nullptr, 0, 1},
                        Case{"server, administer", nullptr, SERVER_ACCESS_ADMINISTER, 3},
                        Case{"server, all access", nullptr, SERVER_ALL_ACCESS, 3},
                        Case{"connection, use", u"\\\\other\\P7410", PRINTER_ACCESS_USE, 1},
                        Case{"connection, all access", u"\\\\other\\P7410", PRINTER_ALL_ACCESS, 3}}) {
    HANDLE h = Open(c.name, c.access);
    ASSERT_TRUE(h) << c.what;
    SetLastError(0);
    EXPECT_EQ(ProbeLevel(h), c.level) << c.what;
    if (c.level == 1) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << c.what;
      // Reading stays open to every handle.
      EXPECT_EQ(Names(h).size(), 118u) << c.what;
    }
  }

  // A form another program added cannot be changed or deleted through a
  // handle without the right either.
  HANDLE admin = Open(nullptr, SERVER_ACCESS_ADMINISTER);
  HANDLE reader = Open(nullptr, SERVER_ACCESS_ENUMERATE);
  FORM_INFO_1W f = Form(u"Shared", 100000, 150000);
  ASSERT_TRUE(AddFormW(admin, 1, reinterpret_cast<LPBYTE>(&f)));
  EXPECT_FALSE(SetFormW(reader, f.pName, 1, reinterpret_cast<LPBYTE>(&f)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DeleteFormW(reader, f.pName));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Names(reader).back(), u"Shared");
}

TEST_F(FormsTest, EveryServerKeepsItsOwnAddedForms) {
  HANDLE local = Open(nullptr, SERVER_ACCESS_ADMINISTER);
  HANDLE otherA = Connect(u"\\\\other\\P7410", PRINTER_ALL_ACCESS);
  HANDLE otherB = Connect(u"\\\\OTHER\\Second", PRINTER_ACCESS_USE);
  HANDLE third = Connect(u"\\\\third\\P7410", PRINTER_ALL_ACCESS);
  ASSERT_TRUE(local && otherA && otherB && third);

  FORM_INFO_1W mine = Form(u"Local only", 100000, 100000);
  FORM_INFO_1W theirs = Form(u"Remote", 120000, 180000);
  ASSERT_TRUE(AddFormW(local, 1, reinterpret_cast<LPBYTE>(&mine)));
  ASSERT_TRUE(AddFormW(otherA, 1, reinterpret_cast<LPBYTE>(&theirs)));
  // The same name may exist on two servers.
  FORM_INFO_1W again = Form(u"Remote", 1000, 1000);
  ASSERT_TRUE(AddFormW(third, 1, reinterpret_cast<LPBYTE>(&again)));

  auto localNames = Names(local);
  auto otherNames = Names(otherB);  // another printer of the same server
  ASSERT_EQ(localNames.size(), 119u);
  ASSERT_EQ(otherNames.size(), 119u);
  EXPECT_EQ(localNames.back(), u"Local only");
  EXPECT_EQ(otherNames.back(), u"Remote");
  EXPECT_EQ(otherNames[8], u"A4");  // the built-in forms are every server's

  DWORD needed = 0;
  std::vector<BYTE> buffer(256);
  ASSERT_TRUE(GetFormW(third, const_cast<LPWSTR>(u"remote"), 1, buffer.data(), 256, &needed));
  EXPECT_EQ(reinterpret_cast<FORM_INFO_1W*>(buffer.data())->Size.cx, 1000);

  ASSERT_TRUE(DeleteFormW(otherA, const_cast<LPWSTR>(u"Remote")));
  EXPECT_EQ(Names(otherB).size(), 118u);
  EXPECT_EQ(Names(third).size(), 119u);
  EXPECT_FALSE(DeleteFormW(otherA, const_cast<LPWSTR>(u"Local only")));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FORM_NAME));
}

}  // namespace
