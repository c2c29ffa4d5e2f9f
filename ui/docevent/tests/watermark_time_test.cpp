// The time-stamp watermark's text is formatted in the user's locale without
// moving the process to it: the plug-ins share their process with code that
// writes numbers into jobs, which must keep the "C" forms.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "MockDeviceModelMgr.h"
#include "WatermarkInfo.h"

namespace {

TEST(WatermarkTimeStamp, FormatsWithoutChangingTheProcesssLocale) {
  datamgrtest::TableManager manager;
  manager.values["wmTimeFormat"] = "Date";
  Kzpf::CWatermarkInfo info(&manager);
  setenv("LC_ALL", "C.UTF-8", 1);
  const std::string before = std::setlocale(LC_ALL, nullptr);
  char16_t text[65] = {};
  ASSERT_TRUE(info.FormatTimeStamp(text, 65));
  EXPECT_NE(text[0], u'\0');
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
  unsetenv("LC_ALL");

  // A format outside the table and a missing value fail and write nothing.
  manager.values["wmTimeFormat"] = "Sometime";
  char16_t untouched[4] = {u'x', 0, 0, 0};
  EXPECT_FALSE(info.FormatTimeStamp(untouched, 4));
  EXPECT_EQ(untouched[0], u'x');
}

}  // namespace
