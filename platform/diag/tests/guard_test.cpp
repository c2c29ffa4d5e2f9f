/*
 * Checks that exceptions thrown inside a guarded body stop at the guard, turn into the failure
 * result the caller's convention expects, and leave one line in the debug output. The fixture
 * routes that output into a shared string, so a test reads both the result and the reported text.
 * The direct wrappers are tried with lambdas, the table form with the named functions below.
 * Because the string gathers text, a test clears it before it checks the next report exactly.
 */
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "qvplat/guard.h"
#include "qvplat/machine.h"

namespace {

std::string g_lines;
// Appends instead of replacing, so a guard that reported twice would fail the exact comparisons
// below.
void Capture(const char16_t* text) { g_lines += qvplat::ToUtf8(text); }

// A named function because it becomes a template argument, and its name is then looked for in the
// report.
BOOL ThrowingPortEntry(HANDLE, DWORD size) {
  if (size == 0) throw std::runtime_error("no bytes");
  return TRUE;
}
void ThrowingShutdown(HANDLE) { throw std::bad_alloc(); }
// The argument picks the outcome, so one table entry can show success, lack of memory and a
// general failure.
DWORD ThrowingXcvData(HANDLE, DWORD kind) {
  if (kind == 1) throw std::bad_alloc();
  if (kind == 2) throw std::runtime_error("no port");
  return ERROR_SUCCESS;
}

class EntryGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lines.clear();
    qvplat::SetDebugOutputHook(&Capture);
  }
  // The hook is process-wide, so it is removed again or later output would still land in g_lines.
  void TearDown() override { qvplat::SetDebugOutputHook(nullptr); }
};

TEST_F(EntryGuardTest, ABodyThatReturnsIsPassedThroughUnreported) {
  // The body's 7 differs from the failure value -1, so the check tells the two paths apart.
  // S_FALSE does the same below: it is a success code other than S_OK and must come through
  // unchanged.
  EXPECT_EQ(qvplat::Guarded("Entry", -1, [] { return 7; }), 7);
  EXPECT_EQ(qvplat::GuardedHr("Entry", [] { return S_FALSE; }), S_FALSE);
  EXPECT_EQ(g_lines, "");
}

TEST_F(EntryGuardTest, AnEscapedExceptionBecomesTheFailureValueAndOneLine) {
  EXPECT_EQ(qvplat::Guarded("DrvEscape", -1, []() -> int { throw std::runtime_error("bad record"); }), -1);
  EXPECT_EQ(g_lines, "DrvEscape: exception escaped: bad record\n");
  g_lines.clear();
  // An int has no what() text, so the guard has to catch more than std::exception and report a
  // fixed phrase.
  EXPECT_EQ(qvplat::Guarded("WndProc", LRESULT{0}, []() -> LRESULT { throw 42; }), 0);
  EXPECT_EQ(g_lines, "WndProc: exception escaped: (not a std::exception)\n");
  g_lines.clear();
  // A void guard returns nothing to compare, so the flag proves that the body ran up to its throw.
  bool ran = false;
  qvplat::GuardedVoid("Notify", [&] {
    ran = true;
    throw std::logic_error("late");
  });
  EXPECT_TRUE(ran);
  EXPECT_EQ(g_lines, "Notify: exception escaped: late\n");
}

TEST_F(EntryGuardTest, ResultCodesSayWhatKindOfFailureItWas) {
  EXPECT_EQ(qvplat::GuardedHr("QueryInterface", []() -> HRESULT { throw std::bad_alloc(); }), E_OUTOFMEMORY);
  EXPECT_EQ(qvplat::GuardedHr("QueryInterface", []() -> HRESULT { throw std::out_of_range("x"); }), E_UNEXPECTED);
  // Cleared first, so that the code read afterwards can only have been set during the guarded
  // call.
  SetLastError(0);
  EXPECT_EQ(qvplat::GuardedLastError("OpenPort", FALSE, []() -> BOOL { throw std::bad_alloc(); }), FALSE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(qvplat::GuardedLastError("OpenPort", FALSE, []() -> BOOL { throw std::invalid_argument("x"); }), FALSE);
  EXPECT_EQ(GetLastError(), qvplat::kGuardInternalError);
  // A body that succeeds must leave the last error as it was: the 5 set here is still there after
  // the call.
  SetLastError(5);
  EXPECT_EQ(qvplat::GuardedLastError("OpenPort", FALSE, [] { return TRUE; }), TRUE);
  EXPECT_EQ(GetLastError(), 5u);
}

// Entries handed out in tables keep their signature and name themselves.
TEST_F(EntryGuardTest, TableEntriesAnswerTheirZeroAndNameTheFunction) {
  // Assigning to a plain function pointer makes the compiler check that the guarded entry keeps
  // the signature of the function it wraps.
  BOOL (*entry)(HANDLE, DWORD) = &qvplat::GuardedEntry<ThrowingPortEntry, qvplat::EntryFailure::kZeroWithLastError>::Call;
  EXPECT_EQ(entry(nullptr, 4), TRUE);
  EXPECT_EQ(g_lines, "");
  SetLastError(0);
  EXPECT_EQ(entry(nullptr, 0), FALSE);
  EXPECT_EQ(GetLastError(), qvplat::kGuardInternalError);
  // Searched for and not compared whole, so text ahead of the function's name is tolerated.
  EXPECT_NE(g_lines.find("ThrowingPortEntry: exception escaped: no bytes\n"), std::string::npos) << g_lines;
  g_lines.clear();
  SetLastError(0);
  qvplat::GuardedEntry<ThrowingShutdown>::Call(nullptr);
  // With no failure kind named, the void entry only reports: the last error stays at the zero set
  // above.
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_NE(g_lines.find("ThrowingShutdown: exception escaped: "), std::string::npos) << g_lines;
}

// An entry whose result is an error code must not answer ERROR_SUCCESS for an
// exception.
TEST_F(EntryGuardTest, ErrorCodeEntriesAnswerAnErrorNotSuccess) {
  DWORD (*entry)(HANDLE, DWORD) = &qvplat::GuardedEntry<ThrowingXcvData, qvplat::EntryFailure::kErrorCode>::Call;
  EXPECT_EQ(entry(nullptr, 0), static_cast<DWORD>(ERROR_SUCCESS));
  // The same bad_alloc that sets the last error elsewhere is here the return value itself, since
  // callers of such an entry look at nothing else.
  EXPECT_EQ(entry(nullptr, 1), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(entry(nullptr, 2), qvplat::kGuardInternalError);
  EXPECT_NE(g_lines.find("ThrowingXcvData: exception escaped: no port\n"), std::string::npos) << g_lines;
}

}  // namespace
