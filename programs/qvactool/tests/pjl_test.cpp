// The panel language the tool picks for a system language (the PJL text
// rules are the connection library's, tested there).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "StartOptions.h"

namespace {

using namespace qvactool;

TEST(PanelLanguages, ASystemLanguageMapsToThePanelLanguageOfItsFamily) {
  EXPECT_EQ(MapLanguage(0x0C04), 1028);
  EXPECT_EQ(MapLanguage(0x0809), 1033);
  EXPECT_EQ(MapLanguage(0x0416), 0x0416);
}

}  // namespace
