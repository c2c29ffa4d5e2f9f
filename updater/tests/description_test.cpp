// The update description reader: index and model documents, their headers,
// records, modules and version lists, and the documents it refuses.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "fresh_machine.h"
#include "qvupd/Scramble.h"
#include "qvupd/XmlData.h"
#include "win/com.h"

namespace {

using namespace qvupd;

std::string Index(const std::string& header, const std::string& body, const std::string& footer = "<eof>end of file</eof>") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><updater><header>" + header + "</header><body>" + body +
         "</body><footer>" + footer + "</footer></updater>";
}

class DescriptionTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  }
  void TearDown() override {
    CoUninitialize();
    FreshMachine::TearDown();
  }
};

TEST_F(DescriptionTest, HeaderVersionRules) {
  struct Case {
    std::string header;
    int result;
  } cases[] = {
      {"<version>1.7</version><model>Quorvel_P7410</model>", 0},
      {"<version>2.0</version>", 6},
      {"<version>1</version>", 0},
      {"<version></version>", 6},
      {"<version>0.0</version><version>1.0</version>", 0},
      {"<version>1.0</version><version>1.0</version>", 6},
      {"<model>x</model>", 6},
      {"", 6},
  };
  for (const Case& c : cases) {
    CXmlData xml;
    EXPECT_EQ(xml.LoadText(Index(c.header, "")), c.result) << c.header;
  }
  // The footer's marker: "eof" in lower case, its text in any case.
  CXmlData xml;
  EXPECT_EQ(xml.LoadText(Index("<version>1.0</version>", "", "<EOF>end of file</EOF>")), 3);
  EXPECT_EQ(xml.LoadText(Index("<version>1.0</version>", "", "<eof>End Of File</eof>")), 0);
  EXPECT_EQ(xml.LoadText("<updater><header><version>1.0</"), 3);
}

TEST_F(DescriptionTest, IndexRecordsFollowTheModelList) {
  CXmlData xml;
  // The body before the header is still filtered by the header's models; a
  // record that names a place twice is dropped with its model; a body element
  // in another letter case is passed over.
  std::string text =
      "<updater><body>"
      "<Quorvel_P7410><file>p7410.xml</file><http>http://h/d/</http><ftpdir></ftpdir></Quorvel_P7410>"
      "<Quorvel_P7411><http>a</http><HTTP>b</HTTP></Quorvel_P7411>"
      "<quorvel_p7412><file>x</file></quorvel_p7412>"
      "</body><header><version>1.0</version><model>Quorvel_P7410</model><model>Quorvel_P7411</model>"
      "<model>Quorvel_P7412</model><model>Quorvel_P7413</model></header>"
      "<footer><eof>end of file</eof></footer></updater>";
  ASSERT_EQ(xml.LoadText(text), 0);
  EXPECT_TRUE(xml.HasModel(u"Quorvel P7410"));
  EXPECT_FALSE(xml.HasModel(u"Quorvel P7411"));
  EXPECT_TRUE(xml.HasModel(u"Quorvel P7413"));
  std::u16string field;
  EXPECT_EQ(xml.GetServerField(u"Quorvel P7410", &field, kTextFile), 0);
  EXPECT_EQ(field, u"p7410.xml");
  EXPECT_EQ(xml.GetServerField(u"Quorvel P7410", &field, kTextFtpDir), 7);  // given empty
  EXPECT_EQ(xml.GetServerField(u"Quorvel P7410", &field, 6), 7);
  EXPECT_EQ(xml.GetServerField(u"Quorvel P7410", &field, 7), -1);
  EXPECT_EQ(xml.GetServerField(u"Quorvel P7412", &field, 0), 5);
  EXPECT_EQ(xml.GetServerField(u"Quorvel P7413", &field, 0), 5);
}

TEST_F(DescriptionTest, ModulesTheirValuesAndDroppedOnes) {
  const std::string body =
      "<DRV><drvname>Quorvel Printer P7410 PCL6</drvname><ver32>6.7.2.2</ver32><ver64>6.7.3.0</ver64>"
      "<size>4096</size><lang>0409</lang><update32>6.7.1.0</update32><update32>6.7.0.0</update32>"
      "<sha256>ab</sha256><file>p.exe</file></DRV>"
      "<drv><ver64>1</ver64><ver64>2</ver64></drv>"  // a once-only child twice: dropped
      "<fw><essver>V1.20.3</essver><mcuver>4.5.6</mcuver><update_ess>V1.2.3</update_ess><ex_mcu>1.1.1</ex_mcu></fw>"
      "<fw><essver>V1.2.3</essver><update_ess>123456123456</update_ess></fw>"  // mixed forms: dropped
      "<fw><essver>V1.2</essver></fw><fw><essver>V256.0.0</essver></fw><fw><essver>v1.2.3</essver></fw>"
      "<fw><essver>201203150001</essver><update_ess>201203140009</update_ess><size>5000000000</size></fw>"
      "<ssw><version>300</version><ex>100</ex></ssw><other/><vqa/>";
  const std::string doc = Index("<version>1.0</version><model>Quorvel P7410</model>", body);
  CXmlData xml;
  EXPECT_EQ(xml.LoadModulesText(doc, u"Quorvel P7411"), 5);
  ASSERT_EQ(xml.LoadModulesText(doc, u"Quorvel P7410"), 0);
  ASSERT_EQ(xml.GetModuleCount(), 5);
  EXPECT_EQ(xml.GetModuleKind(0), kModuleDriver);
  EXPECT_EQ(xml.GetModuleLanguage(0), 1033);
  EXPECT_EQ(xml.GetFirmwareForm(0), -1);
  EXPECT_EQ(xml.GetFirmwareForm(9), 0);
  std::u16string text = u"unchanged";
  EXPECT_EQ(xml.GetModuleString(&text, kTextHttp, 0), 1);
  EXPECT_EQ(text, u"unchanged");
  EXPECT_EQ(xml.GetModuleString(&text, kTextDriverName, 0), 1);
  EXPECT_EQ(text, u"Quorvel Printer P7410 PCL6");
  Version4 v;
  ASSERT_EQ(xml.GetModuleVersion(&v, 0, 0), 1);
  EXPECT_EQ(v, (Version4{{6, 7, 2, 2}}));
  ASSERT_EQ(xml.GetModuleVersion(&v, 1, 0), 1);
  EXPECT_EQ(v, (Version4{{6, 7, 3, 0}}));
  EXPECT_EQ(xml.GetModuleVersion(&v, 2, 0), 0);
  EXPECT_EQ(xml.GetModuleSize(0), 4096);
  EXPECT_TRUE(xml.GetModuleHash(&text, 0));
  EXPECT_EQ(text, u"ab");
  // The list: x86 targets read back with kind 0; a kind that stored nothing reads zeros.
  EXPECT_EQ(xml.GetModuleFlags(0), 1);
  EXPECT_EQ(xml.IsTargetVersion(Version4{{6, 7, 0, 0}}, 0, 0), 1);
  EXPECT_EQ(xml.IsTargetVersion(Version4{}, 1, 0), 1);
  EXPECT_EQ(xml.IsTargetVersion(Version4{{6, 7, 2, 2}}, 0, 0), 0);
  // The V-form firmware module.
  EXPECT_EQ(xml.GetFirmwareForm(1), 3);
  ASSERT_EQ(xml.GetModuleVersion(&v, 5, 1), 1);
  EXPECT_EQ(v, (Version4{{1, 20, 3, 0}}));
  EXPECT_EQ(xml.IsTargetVersion(Version4{{1, 2, 3, 0}}, 6, 1), 1);
  EXPECT_EQ(xml.IsExcludedVersion(Version4{{1, 1, 1, 0}}, 17, 1), 1);
  EXPECT_EQ(xml.GetModuleFlags(1), 3);
  // The twelve-digit module: its pair and its targets as a pair; a 64-bit size.
  EXPECT_EQ(xml.GetFirmwareForm(2), 2);
  int32_t high = 0, low = 0;
  xml.GetModuleValue(&high, 3, 2);
  xml.GetModuleValue(&low, 4, 2);
  EXPECT_EQ(high, 201203);
  EXPECT_EQ(low, 150001);
  EXPECT_EQ(xml.IsTargetNumberPair(201203, 140009, 4, 5, 2), 1);
  EXPECT_EQ(xml.GetModuleSize(2), 5000000000);
  EXPECT_EQ(xml.GetModuleKind(3), kModuleSoftware);
  EXPECT_EQ(xml.IsExcludedNumber(100, 12, 3), 1);
  EXPECT_EQ(xml.GetModuleKind(4), kModuleVqa);
  EXPECT_EQ(xml.GetModuleVersionCount(4), 0);
  EXPECT_EQ(xml.GetModuleVersionCount(5), -1);
  // A second load replaces the modules, and the second of two bodies wins.
  const std::string two = "<u><header><version>1.0</version><model>M</model></header><body><drv/></body>"
                          "<body><fw/><fw/></body></u>";
  ASSERT_EQ(xml.LoadModulesText(two, u"M"), 0);
  EXPECT_EQ(xml.GetModuleCount(), 2);
  EXPECT_EQ(xml.GetFirmwareForm(0), 1);
}

// A description that declares a type (entities with it) is no description:
// nothing it names is read or fetched. Non-ASCII text arrives whole.
TEST_F(DescriptionTest, TypeDeclarationsAreRefusedAndUtf8ArrivesWhole) {
  const std::string header = "<version>1.0</version><model>Quorvel_P7410</model>";
  std::ofstream(root() / "c" / "secret.txt") << "secret";
  const char* refused[] = {
      "<!DOCTYPE u [<!ENTITY x SYSTEM \"file:///C:/secret.txt\">]><u><header>&x;</header></u>",
      "<!DOCTYPE u [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]><u><header><version>1.0</version></header></u>",
      "<?xml version=\"1.0\"?><!doctype u SYSTEM \"http://127.0.0.1:9/x.dtd\"><u/>",
  };
  for (const char* text : refused) {
    CXmlData xml;
    EXPECT_EQ(xml.LoadText(text), 3) << text;
  }
  CXmlData xml;
  ASSERT_EQ(xml.LoadText("\xEF\xBB\xBF" + Index(header + "<model>Quorvel_\xD0\x9F\xE3\x83\x97</model>", "")), 0);
  EXPECT_TRUE(xml.HasModel(u"Quorvel \u041F\u30D7"));
  EXPECT_EQ(xml.LoadText("\xFF\xFE<u/>"), 3);  // not UTF-8
}

TEST_F(DescriptionTest, FilesLoadPlainOrScrambled) {
  const std::string text = Index("<version>1.0</version><model>Quorvel_P7410</model>", "");
  std::ofstream(root() / "c" / "plain.xml") << text;
  auto bytes = UnscrambleBuffer(text.data(), text.size(), kDataFileTable);
  std::ofstream(root() / "c" / "FWUpdater.xml", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  CXmlData xml;
  EXPECT_EQ(xml.Load(u"C:\\plain.xml", false), 0);
  EXPECT_EQ(xml.Load(u"C:\\FWUpdater.xml", true), 0);
  EXPECT_EQ(xml.Load(u"C:\\missing.xml", false), 3);
  EXPECT_EQ(xml.Load(u"C:\\missing.xml", true), -1);
  EXPECT_EQ(xml.Models().size(), 2u);  // a load adds to what is there
  xml.Clear();
  EXPECT_FALSE(xml.HasModel(u"Quorvel P7410"));
}

// An index naming many models loads in time linear in its size: every
// record is looked up among the header's models once, and the records that
// name a place twice go in one pass.
TEST_F(DescriptionTest, ALargeIndexLoadsInLinearTime) {
  auto index = [](int models) {
    std::string header = "<version>1.0</version>", body;
    for (int i = 0; i < models; ++i) {
      const std::string key = "Quorvel_P" + std::to_string(i);
      header += "<model>" + key + "</model>";
      body += "<" + key + "><file>" + key + ".xml</file>" + (i % 7 == 0 ? "<file>twice.xml</file>" : "") + "</" +
              key + ">";
    }
    return Index(header, body);
  };
  auto seconds = [&](int models) {
    const std::string text = index(models);
    CXmlData xml;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(xml.LoadText(text), 0);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Every seventh record named its file twice: its model is not served.
    EXPECT_FALSE(xml.HasModel(u"Quorvel_P7"));
    EXPECT_TRUE(xml.HasModel(u"Quorvel P8"));
    std::u16string file;
    EXPECT_EQ(xml.GetServerField(u"Quorvel P8", &file, kTextFile), 0);
    EXPECT_EQ(file, u"Quorvel_P8.xml");
    EXPECT_EQ(xml.Models().size(), static_cast<size_t>(models - (models + 6) / 7));
    return took;
  };
  const double small = seconds(2000), large = seconds(16000);
  // Eight times the models: about eight times the time, far from sixty-four.
  EXPECT_LT(large, small * 20 + 0.5) << small << " s for 2000 models, " << large << " s for 16000";
}

}  // namespace
