#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "win/environment.h"
#include "win/memory.h"
#include "win/modules.h"

namespace {

std::vector<std::u16string> Split(const char16_t* line) {
  int count = -1;
  LPWSTR* argv = CommandLineToArgvW(line, &count);
  EXPECT_NE(argv, nullptr);
  if (!argv) return {};
  std::vector<std::u16string> out(argv, argv + count);
  EXPECT_EQ(argv[count], nullptr);
  LocalFree(argv);
  return out;
}

std::string Show(const std::vector<std::u16string>& args) {
  std::string s;
  for (auto& a : args) s += "[" + qvplat::ToUtf8(a) + "]";
  return s;
}

// The program's Windows path comes from the machine.
class CommandLineTest : public qvtest::FreshMachine {};

TEST_F(CommandLineTest, QuotingAndBackslashRules) {
  struct Case {
    const char16_t* line;
    std::vector<std::u16string> args;
  };
  const Case cases[] = {
      // The program name: up to a blank, or between quotes, backslashes plain.
      {u"C:\\Windows\\splwow64.exe 8192", {u"C:\\Windows\\splwow64.exe", u"8192"}},
      {u"\"C:\\Program Files\\a.exe\" x", {u"C:\\Program Files\\a.exe", u"x"}},
      {u"\"C:\\dir\\\"rest", {u"C:\\dir\\", u"rest"}},
      {u"\"unclosed program", {u"unclosed program"}},
      {u" leading", {u"", u"leading"}},
      {u"prog\\\"x y", {u"prog\\\"x", u"y"}},
      // Later arguments.
      {u"p  a\tb   ", {u"p", u"a", u"b"}},
      {u"p \"a b\" c", {u"p", u"a b", u"c"}},
      {u"p a\"b c\"d", {u"p", u"ab cd"}},
      {u"p \"\"", {u"p", u""}},
      {u"p a\\\\b", {u"p", u"a\\\\b"}},            // backslashes before no quote stay
      {u"p a\\\"b", {u"p", u"a\"b"}},              // 1 backslash + quote: a literal quote
      {u"p a\\\\\"b c\"", {u"p", u"a\\b c"}},      // 2 + quote: one backslash, the quote opens
      {u"p a\\\\\\\"b", {u"p", u"a\\\"b"}},        // 3 + quote: one backslash and a literal quote
      {u"p \"a\\\\\"", {u"p", u"a\\"}},            // a quoted folder ending in a backslash
      {u"p \"a\"\"b\" c", {u"p", u"a\"b c"}},      // "" inside quotes: a quote, and the quotes end
      {u"p \"\"\"a\"", {u"p", u"\"a"}},            // """ outside: a literal quote
      {u"p \"open to the end", {u"p", u"open to the end"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Show(Split(c.line)), Show(c.args)) << qvplat::ToUtf8(c.line);
}

TEST_F(CommandLineTest, EmptyLineIsTheProgramAndNullsAreRefused) {
  char16_t program[1024];
  DWORD n = GetModuleFileNameW(nullptr, program, 1024);
  ASSERT_GT(n, 0u);
  EXPECT_EQ(Split(u""), std::vector<std::u16string>{std::u16string(program, n)});
  int count = 0;
  EXPECT_EQ(CommandLineToArgvW(nullptr, &count), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(CommandLineToArgvW(u"p", nullptr), nullptr);
}

TEST_F(CommandLineTest, TheHostArgumentsComeBackThroughTheSplitAndASetLineReplacesThem) {
  // The test program runs with GoogleTest's arguments; they survive quoting.
  auto args = Split(GetCommandLineW());
  ASSERT_FALSE(args.empty());
  char16_t program[1024];
  DWORD n = GetModuleFileNameW(nullptr, program, 1024);
  EXPECT_EQ(args[0], std::u16string(program, n));
  for (size_t i = 1; i < args.size(); ++i) EXPECT_EQ(args[i].find(u'"'), std::u16string::npos);

  LPWSTR before = GetCommandLineW();
  std::u16string beforeText = before;
  qvplat::SetProcessCommandLine(u"C:\\Windows\\splwow64.exe 12 \"a \\\"b\\\"\"");
  EXPECT_EQ(Show(Split(GetCommandLineW())), Show({u"C:\\Windows\\splwow64.exe", u"12", u"a \"b\""}));
  EXPECT_EQ(std::u16string(before), beforeText);  // an earlier pointer stays valid
  qvplat::SetProcessCommandLine(beforeText.c_str());
}

}  // namespace
