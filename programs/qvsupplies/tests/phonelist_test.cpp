#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>

#include "PhoneListXml.h"
#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "win/com.h"

namespace {

using Map = std::map<std::u16string, std::u16string>;
using Products = std::map<std::u16string, std::vector<std::u16string>>;

class PhoneList : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  }
  void TearDown() override {
    CoUninitialize();
    FreshMachine::TearDown();
  }
  std::u16string Write(const std::string& xml) {
    const std::u16string path = u"C:\\phonelist.xml";
    bool ok = false;
    std::ofstream(qvplat::ToHostPathForWriting(path, &ok), std::ios::binary) << xml;
    EXPECT_TRUE(ok);
    return path;
  }
};

TEST_F(PhoneList, ProductsPhonesAndLocalesAsTheListGivesThem) {
  qvsupplies::PhoneListXml reader;
  ASSERT_TRUE(reader.created());
  ASSERT_TRUE(reader.LoadFile(Write(R"(<?xml version="1.0"?>
<Root>
  <ProductList>
    <Product><Name>A</Name><Name>B</Name><Group><ID>1</ID></Group><ID>2</ID></Product>
    <Product><Name>NoIds</Name></Product>
    <Product><Name>C</Name><ID>3</ID></Product>
    <product><Name>D</Name><ID>4</ID></product>
  </ProductList>
  <PhoneList>
    <Phone><ID>US</ID><Number>1-800</Number><Locale/><LocaleID>0409</LocaleID><LocaleID>1009</LocaleID></Phone>
    <Phone><ID>DE</ID><Number>0800</Number><Locale/></Phone>
    <Phone><ID>US</ID><Number>1-888</Number><Locale/><LocaleID>0407</LocaleID></Phone>
    <Phone><ID>FR</ID><Locale/><LocaleID>040C</LocaleID></Phone>
    <Phone><ID>JP</ID><Number>0120</Number><Locale/><LocaleID>0411</LocaleID></Phone>
  </PhoneList>
</Root>)")));
  Products products;
  EXPECT_TRUE(reader.ReadProducts(&products));
  EXPECT_EQ(products, (Products{{u"A", {u"1", u"2"}}, {u"B", {u"1", u"2"}}, {u"C", {u"3"}}}));
  // A phone without a number stops the read; what came before stays.
  Map numbers;
  std::vector<std::u16string> ids;
  EXPECT_FALSE(reader.ReadPhones(&numbers, &ids));
  EXPECT_EQ(numbers, (Map{{u"US", u"1-888"}, {u"DE", u"0800"}}));
  EXPECT_EQ(ids, (std::vector<std::u16string>{u"US", u"DE", u"US"}));
  // A phone without locales ends the locale pass.
  Map locales;
  EXPECT_TRUE(reader.ReadPhoneLocales(&locales));
  EXPECT_EQ(locales, (Map{{u"0409", u"US"}, {u"1009", u"US"}}));
}

TEST_F(PhoneList, NoListsWhereTheyAreNotTheRootsChildrenOrTheFileDeclaresADtd) {
  const std::string body = "<ProductList><Product><Name>A</Name><ID>1</ID></Product></ProductList>"
                           "<PhoneList><Phone><ID>US</ID><Number>1</Number><Locale/><LocaleID>0409</LocaleID>"
                           "</Phone></PhoneList>";
  {
    qvsupplies::PhoneListXml reader;
    ASSERT_TRUE(reader.LoadFile(Write("<Root><Inner>" + body + "</Inner></Root>")));
    Products products;
    Map numbers, locales;
    std::vector<std::u16string> ids;
    EXPECT_FALSE(reader.ReadProducts(&products));
    EXPECT_FALSE(reader.ReadPhones(&numbers, &ids));
    EXPECT_FALSE(reader.ReadPhoneLocales(&locales));
    EXPECT_TRUE(products.empty() && numbers.empty() && ids.empty() && locales.empty());
  }
  for (const std::string& dtd : {std::string("<!DOCTYPE Root [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>"),
                                 std::string("<!DOCTYPE Root SYSTEM \"http://127.0.0.1:9/list.dtd\">")}) {
    qvsupplies::PhoneListXml reader;
    EXPECT_FALSE(reader.LoadFile(Write("<?xml version=\"1.0\"?>" + dtd + "<Root>" + body + "</Root>")));
    Products products;
    EXPECT_FALSE(reader.ReadProducts(&products));
    EXPECT_TRUE(products.empty());
  }
  qvsupplies::PhoneListXml reader;
  EXPECT_FALSE(reader.LoadFile(u"C:\\missing.xml"));
  EXPECT_FALSE(reader.LoadFile(Write("<Root><unclosed></Root>")));
}

}  // namespace
