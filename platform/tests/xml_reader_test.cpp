// Outside XML read as XML (qvplat/xml.h): elements found by namespace and
// name whatever the prefixes, and nothing a document asks for beyond its
// own text (no DTD, no entity, no address) is ever read.
#include <gtest/gtest.h>

#include <string>

#include "qvplat/machine.h"
#include "qvplat/xml.h"

namespace {

namespace xml = qvplat::xml;

constexpr char kNs[] = "urn:example:a";

// Four spellings of one tree run through the same expectations: a root in kNs holding two items,
// "one" and "two". An ASSERT that fails returns from the test, so the cases after it are not run.
TEST(XmlReader, ElementsAreFoundByNamespaceWhateverTheirPrefix) {
  const struct {
    const char* what;
    const char* text;
  } cases[] = {
      {"prefixes", "<p:root xmlns:p='urn:example:a'><p:item>one</p:item><p:item>two</p:item></p:root>"},
      {"other prefixes", "<x:root xmlns:x='urn:example:a'><x:item>one</x:item><x:item>two</x:item></x:root>"},
      {"a default namespace", "<root xmlns='urn:example:a'><item>one</item><item>two</item></root>"},
      {"blanks, attributes and a foreign namesake",
       "<root   xmlns='urn:example:a' xmlns:o='urn:example:other' version='2' >\n"
       "  <o:item>foreign</o:item><!-- <item>comment</item> -->\n"
       "  <item id='1' >one</item >\n  <item>t<![CDATA[w]]>o</item>\n</root>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    const xml::Document doc = xml::Document::Parse(std::string_view(c.text), &why);
    ASSERT_TRUE(doc) << why;
    const xml::Element root = doc.Root();
    EXPECT_EQ(root.LocalName(), "root");
    EXPECT_EQ(root.Namespace(), kNs);
    // In the last case the o:item belongs to another namespace and one item sits inside a comment;
    // counting either would make the size 3 instead of 2.
    const std::vector<xml::Element> items = root.Children(kNs, "item");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].Text(), "one");
    // In the last case this text is split as t, a CDATA section holding w, then o, so Text() has
    // to join the pieces.
    EXPECT_EQ(items[1].Text(), "two");
    // With two matches, Child gives the first in document order.
    EXPECT_EQ(root.Child(kNs, "item").Text(), "one");
    EXPECT_FALSE(root.Child("", "item")) << "an element of no namespace is another element";
  }
}

TEST(XmlReader, ADocumentThatIsNoPlainXmlIsRefusedWithItsReason) {
  const struct {
    const char* what;
    const char* text;
    const char* reason;  // a part of it
  } cases[] = {
      {"an internal DTD", "<!DOCTYPE r [<!ENTITY a 'aaaa'>]><r>&a;</r>", "DTD"},
      {"an external entity", "<!DOCTYPE r [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><r>&e;</r>", "DTD"},
      {"an external DTD", "<!DOCTYPE r SYSTEM 'http://192.0.2.1/r.dtd'><r/>", "DTD"},
      {"an unclosed element", "<r><a></r>", "line 1"},
      {"no element", "just text", ""},
      {"nothing", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh for each case, so a reason left by an earlier refusal cannot satisfy the checks below.
    std::string why;
    EXPECT_FALSE(xml::Document::Parse(std::string_view(c.text), &why));
    EXPECT_FALSE(why.empty());
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
}

TEST(XmlReader, TextIsSetAsItIsAndWrittenOutEscaped) {
  // A caller's UTF-16 text is the text it is, whatever its declaration says.
  const std::u16string text = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<!-- kept -->"
                              u"<r xmlns=\"urn:example:a\"><k>old</k><n>caf\u00e9</n></r>";
  std::string why;
  const xml::Document doc = xml::Document::Parse(std::u16string_view(text), &why);
  ASSERT_TRUE(doc) << why;
  // U+00E9 went in as one UTF-16 unit and comes out as the two UTF-8 bytes C3 A9.
  EXPECT_EQ(doc.Root().Child(kNs, "n").Text(), "caf\xc3\xa9");
  // SetText takes plain characters, not markup. The document is const, yet the change made through
  // the element shows in the next lookup and in the written text.
  doc.Root().Child(kNs, "k").SetText("a&b <c>");
  EXPECT_EQ(doc.Root().Child(kNs, "k").Text(), "a&b <c>");
  const std::string written = doc.Text();
  // The declaration is not written, the comment before the root is, followed by a line break.
  EXPECT_EQ(written, "<!-- kept -->\n<r xmlns=\"urn:example:a\"><k>a&amp;b &lt;c&gt;</k><n>caf\xc3\xa9</n></r>");
  const xml::Document again = xml::Document::Parse(std::string_view(written), &why);
  ASSERT_TRUE(again) << why;
  // Escaping twice on writing would give "a&amp;b" here.
  EXPECT_EQ(again.Root().Child(kNs, "k").Text(), "a&b <c>");
}

}  // namespace
