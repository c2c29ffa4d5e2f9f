// The driver's default font substitution table, which the device-data
// interface takes for a printer that has no table of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "DocEventDdm.h"
#include "MockDeviceModelMgr.h"

namespace {

using ::testing::_;
using ::testing::DoAll;
using ::testing::Return;
using ::testing::SetArgReferee;

// A mock manager hands out fonts, their `*XFMName:` values and their faces, and the result maps
// each face to the XFM name of the font that replaces it. Fonts count in list order: Univers puts
// Arial under UniversPS, then Times moves it to TimesPS, while Arial Narrow stays with UniversPS.
TEST(DefaultFontSubstitution, EachDeviceFontTakesTheFacesItReplaces) {
  datamgrtest::TableManager manager;
  ON_CALL(manager, GetDeviceFontList(_))
      .WillByDefault(DoAll(SetArgReferee<0>(std::vector<std::string>{"Courier", "Univers", "NoName", "Times"}),
                           Return(S_OK)));
  auto xfm = [&](const char* font, std::vector<std::string> name, HRESULT hr) {
    ON_CALL(manager, GetDeviceFontAttribute(std::string(font), std::string("*XFMName:"), _))
        .WillByDefault(DoAll(SetArgReferee<2>(name), Return(hr)));
  };
  xfm("Courier", {"CourierPS"}, S_OK);
  xfm("Univers", {"UniversPS"}, S_OK);
  xfm("NoName", {}, E_FAIL);  // no name to keep it under: left out
  xfm("Times", {"TimesPS"}, S_OK);
  auto faces = [&](const char* font, std::vector<std::u16string> list, HRESULT hr) {
    ON_CALL(manager, GetSubstFont(std::string(font), _)).WillByDefault(DoAll(SetArgReferee<1>(list), Return(hr)));
  };
  faces("Courier", {u"Courier New"}, S_OK);
  faces("Univers", {u"Arial", u"Arial Narrow"}, S_OK);
  faces("NoName", {u"Tahoma"}, S_OK);
  faces("Times", {u"Arial"}, S_OK);  // a later font wins the face
  // The entry present beforehand shows that the call replaces the table's content instead of
  // adding to it.
  std::map<std::string, std::string> table = {{"stale", "entry"}};
  ASSERT_TRUE(Kzpf::DefaultFontSubstitution(&manager, &table));
  EXPECT_EQ(table, (std::map<std::string, std::string>{
                       {"Courier New", "CourierPS"}, {"Arial", "TimesPS"}, {"Arial Narrow", "UniversPS"}}));

  // In gmock the newest matching ON_CALL wins, so this failure hides the font list set above. The
  // table still holds three entries here, so finding it empty afterwards proves that a failed call
  // clears it.
  ON_CALL(manager, GetDeviceFontList(_)).WillByDefault(Return(E_FAIL));
  EXPECT_FALSE(Kzpf::DefaultFontSubstitution(&manager, &table));
  EXPECT_TRUE(table.empty());
  EXPECT_FALSE(Kzpf::DefaultFontSubstitution(nullptr, &table));
}

}  // namespace
