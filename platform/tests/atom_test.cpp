// Atoms: the machine's global table seen by another process, counted adds
// and deletes, integer atoms, the local table apart from the global one.
#include <gtest/gtest.h>

#include <string>

#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "windows.h"

namespace {

constexpr char16_t kChild[] = u"C:\\Program Files\\Quorvel\\child.exe";

class AtomTest : public qvtest::FreshMachine {};

std::u16string GlobalName(ATOM a) {
  char16_t buffer[300];
  const UINT n = GlobalGetAtomNameW(a, buffer, 300);
  return std::u16string(buffer, n);
}

TEST_F(AtomTest, GlobalAtomIsReadAndDeletedByAnotherProcess) {
  ASSERT_TRUE(qvplat::InstallProgram(kChild, "qvplat_process_child"));
  const ATOM atom = GlobalAddAtomW(u"/P \"Office Printer\"");
  ASSERT_GE(atom, MAXINTATOM);
  std::u16string line = u"\"" + std::u16string(kChild) + u"\" atom " +
                        qvplat::FromUtf8(std::to_string(atom)) + u" \"/P \\\"Office Printer\\\"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  EXPECT_EQ(code, 0u);
  // The other process's delete was the last reference.
  EXPECT_EQ(GlobalFindAtomW(u"/P \"Office Printer\""), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(AtomTest, EachAddWantsItsDeleteAndNamesIgnoreCase) {
  const ATOM a = GlobalAddAtomW(u"QvStatus");
  ASSERT_NE(a, 0);
  EXPECT_EQ(GlobalAddAtomW(u"QVSTATUS"), a);
  EXPECT_EQ(GlobalFindAtomW(u"qvstatus"), a);
  EXPECT_EQ(GlobalName(a), u"QvStatus");  // the first spelling
  EXPECT_EQ(GlobalDeleteAtom(a), 0);
  EXPECT_EQ(GlobalFindAtomW(u"QvStatus"), a);  // one add still holds it
  EXPECT_EQ(GlobalDeleteAtom(a), 0);
  EXPECT_EQ(GlobalFindAtomW(u"QvStatus"), 0);
  EXPECT_EQ(GlobalDeleteAtom(a), a);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(GlobalGetAtomNameW(a, nullptr, 0), 0u);

  // The ANSI forms reach the same table.
  const ATOM b = GlobalAddAtomA("Caf\xe9");
  EXPECT_EQ(GlobalFindAtomW(u"CAF\u00c9"), b);
  char name[16];
  EXPECT_EQ(GlobalGetAtomNameA(b, name, sizeof name), 4u);
  EXPECT_STREQ(name, "Caf\xe9");
}

TEST_F(AtomTest, NamesAndIntegerAtoms) {
  struct Case {
    std::u16string name;
    ATOM atom;  // 0: refused with ERROR_INVALID_PARAMETER; 1: a string atom
  } cases[] = {
      {u"#1234", 1234},
      {u"#49151", 49151},
      {u"#49152", 0},
      {u"#0", 0},
      {u"#12a", 1},
      {u"#", 1},
      {std::u16string(255, u'x'), 1},
      {std::u16string(256, u'x'), 0},
      {u"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qvplat::ToUtf8(c.name.substr(0, 12)));
    SetLastError(0);
    const ATOM got = GlobalAddAtomW(c.name.c_str());
    if (c.atom == 0) {
      EXPECT_EQ(got, 0);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    } else if (c.atom == 1) {
      EXPECT_GE(got, MAXINTATOM);
      EXPECT_EQ(GlobalName(got), c.name);
    } else {
      EXPECT_EQ(got, c.atom);
    }
  }
  EXPECT_EQ(GlobalAddAtomW(MAKEINTATOM(7)), 7);
  EXPECT_EQ(GlobalAddAtomW(MAKEINTATOM(0)), 0);
  EXPECT_EQ(GlobalName(1234), u"#1234");
  EXPECT_EQ(GlobalDeleteAtom(1234), 0);

  // A name longer than the buffer is cut.
  const ATOM a = GlobalAddAtomW(u"PrinterList");
  char16_t small[5];
  EXPECT_EQ(GlobalGetAtomNameW(a, small, 5), 4u);
  EXPECT_EQ(std::u16string(small), u"Prin");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST_F(AtomTest, LocalTableIsTheProcesssOwn) {
  const ATOM local = AddAtomW(u"OnlyHere");
  ASSERT_GE(local, MAXINTATOM);
  EXPECT_EQ(FindAtomW(u"onlyhere"), local);
  EXPECT_EQ(GlobalFindAtomW(u"OnlyHere"), 0);
  char16_t name[32];
  EXPECT_EQ(GetAtomNameW(local, name, 32), 8u);
  EXPECT_EQ(DeleteAtom(local), 0);
  EXPECT_EQ(FindAtomW(u"OnlyHere"), 0);
}

}  // namespace
