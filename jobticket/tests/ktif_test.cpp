// The KTIF special-pages ticket: decoding the stored summary (and refusing
// damaged ones), the ticket's fixed layout, and that it is well-formed XML.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "JclMaker.h"
#include "Ktif.h"
#include "PdevJob.h"
#include "writer_cases.h"

namespace {

using namespace Kzpf;
using namespace jobtest;

// ---- Summaries ----
using Bytes = std::vector<BYTE>;
// Stores the low byte first, so 256 becomes 0x00, 0x01 and 9 becomes 0x09, 0x00. Each 16-bit field
// of the record builders below goes through here.
void Word(Bytes& b, uint16_t v) {
  b.push_back(static_cast<BYTE>(v & 0xFF));
  b.push_back(static_cast<BYTE>(v >> 8));
}
// Builds a 14-byte cover record: kind, length, a constant 1, the size word at offset 3, then
// colour, type, printing, inserter and a zero byte at 5 to 9, and length and width at 10 and 12.
// The printing option is the second argument but sits at offset 7, so argument order and byte
// order differ.
Bytes Cover(BYTE kind, BYTE printing, uint16_t size, BYTE colour, BYTE type, BYTE inserter = 0, uint16_t length = 0,
            uint16_t width = 0) {
  Bytes b = {kind, 14, 1};
  Word(b, size);
  b.insert(b.end(), {colour, type, printing, inserter, 0});
  Word(b, length);
  Word(b, width);
  return b;
}
// Builds a 17-byte insert record of kind 3. The option byte is at offset 2, the size word at 3,
// count at 9, page at 11, length at 13 and width at 15. The second byte has to equal the bytes
// pushed, because a reader steps to the next record by it.
Bytes Insert(BYTE option, uint16_t size, BYTE colour, BYTE type, uint16_t count, uint16_t after, BYTE inserter = 0,
             uint16_t length = 0, uint16_t width = 0) {
  Bytes b = {3, 17, option};
  Word(b, size);
  b.insert(b.end(), {colour, type, inserter, 0});
  Word(b, count);
  Word(b, after);
  Word(b, length);
  Word(b, width);
  return b;
}
// Builds a 16-byte exception record of kind 4. It has no option byte, so its size word starts at
// offset 2, one byte earlier than in covers and inserts. The last two words stay zero, where the
// other builders take a length and a width.
Bytes Exception(uint16_t size, BYTE colour, BYTE type, BYTE duplex, uint16_t first, uint16_t last) {
  Bytes b = {4, 16};
  Word(b, size);
  b.insert(b.end(), {colour, type, duplex, 0});
  Word(b, first);
  Word(b, last);
  Word(b, 0);
  Word(b, 0);
  return b;
}
// Puts four header bytes in front, so the first record's kind is at index 4 and its length byte at
// index 5; the damage test below patches those two places. With end set, a single zero byte closes
// the list, in the place where the next kind would stand.
Bytes Summary(std::initializer_list<Bytes> records, bool end = true) {
  Bytes b = {0xAA, 0xBB, 0xCC, 0xDD};
  for (const Bytes& r : records) b.insert(b.end(), r.begin(), r.end());
  if (end) b.push_back(0);
  return b;
}

// These sizes must equal the "*Value:" numbers that SetUp registers for SPPaperSize. 256 is the
// one that needs the high byte of the size word.
constexpr uint16_t kA4 = 9, kLetter = 1, kCustom = 256;
// Codes count separately in each option list, so 1 means Plain as a type, White as a colour and
// Before as an insert option.
constexpr BYTE kPlain = 1, kThick = 2, kWhite = 1, kBlue = 2, kPrintFront = 1, kTwoSided = 1, kBefore = 1,
               kInserterOn = 1;

class Ktif : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    qvtest::FreshMachine::SetUp();
    // Registers one option the way a description would hold it: its number under the numbering
    // feature, its ticket text under the listing feature. The two differ for paper, where
    // PaperType lists the keywords and SPPaperType numbers them, so a code goes from number to
    // keyword to ticket text.
    auto option = [this](const char* listing, const char* numbering, const char* keyword, const char* number,
                         const char* syntax, const char* value) {
      // Keywords keep the order in which they are added, which matters when two of them share a
      // number.
      settings_.optionLists[listing].push_back(keyword);
      settings_.OptionAttribute(numbering, keyword, "*Value:", {number});
      // A null syntax leaves both KTIF attributes out, so the code still leads to a keyword but
      // has no ticket text of its own.
      if (syntax != nullptr) {
        settings_.OptionAttribute(listing, keyword, "*KTIFSyntax:", {syntax});
        settings_.OptionAttribute(listing, keyword, "*KTIFValue:", {value});
      }
    };
    option("PaperType", "SPPaperType", "Plain", "1", "keyword", "stationery");
    option("PaperType", "SPPaperType", "Thick1", "2", "keyword", "cardstock");
    option("PaperColor", "SPPaperColor", "White", "1", "keyword", "white");
    option("PaperColor", "SPPaperColor", "Blue", "2", "keyword", "blue");
    option("Duplex", "Duplex", "None", "0", "keyword", "one-sided");
    option("Duplex", "Duplex", "DuplexLongEdge", "1", "keyword", "two-sided-long-edge");
    option("CoverPrintingOptions", "CoverPrintingOptions", "PrintFront", "1", "keyword", "print-front");
    option("SPPaperSize", "SPPaperSize", "Letter", "1", "integer", "21590x27940");  // no brackets
    // The bracketed pair is split into the two dimensions of the ticket: x-dimension 21000 and
    // y-dimension 29700.
    option("SPPaperSize", "SPPaperSize", "A4", "9", "integer", "(21000,29700)");
    // The custom size has no text here, so its dimensions have to come from the length and width
    // words in the record.
    option("SPPaperSize", "SPPaperSize", "SpecifySize", "256", nullptr, nullptr);
    option("SPTray8Inserter", "SPTray8Inserter", "Off", "0", nullptr, nullptr);
    option("SPTray8Inserter", "SPTray8Inserter", "On", "1", nullptr, nullptr);
    option("InsertOptions", "InsertOptions", "After", "0", nullptr, nullptr);
    option("InsertOptions", "InsertOptions", "Before", "1", nullptr, nullptr);
  }

  // A failed build gives an empty string, which Groups in turn reports as no groups. A test that
  // goes on to search or cut the ticket should check first that it is not empty.
  std::string Ticket(const Bytes& summary, bool booklet = false) {
    std::string ticket;
    if (!KtifTicketBuilder::Build(&settings_, summary.data(), summary.size(), booklet, &ticket)) return {};
    return ticket;
  }

  FakeSettings settings_;
};

// The element names directly below job-template-attributes, each with the
// number of its "value" children; empty when the text is not well-formed.
std::vector<std::pair<std::string, int>> Groups(const std::string& ticket) {
  std::vector<std::pair<std::string, int>> groups;
  // Without the recover option the parser returns null for text that is not well-formed, which is
  // what makes this a check of the XML. The flags keep it off the network and keep its messages
  // out of the test output.
  xmlDocPtr doc = xmlReadMemory(ticket.data(), static_cast<int>(ticket.size()), "ticket.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) return groups;
  xmlNodePtr root = xmlDocGetRootElement(doc);
  // Goes down exactly two levels, from the root to its child elements and then to their children.
  // A document without a root skips the loop but is still freed.
  for (xmlNodePtr top = root != nullptr ? root->children : nullptr; top != nullptr; top = top->next) {
    // The line breaks and tabs of the layout are parsed as text nodes between the elements, so
    // every level has to skip them.
    if (top->type != XML_ELEMENT_NODE) continue;
    for (xmlNodePtr group = top->children; group != nullptr; group = group->next) {
      if (group->type != XML_ELEMENT_NODE) continue;
      int values = 0;
      // Looks at direct children only. A page-overrides group also has value elements deeper down,
      // under input-documents and pages; counting those would give 3 for one exception instead of
      // 1.
      for (xmlNodePtr child = group->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && xmlStrcmp(child->name, BAD_CAST "value") == 0) ++values;
      }
      groups.emplace_back(reinterpret_cast<const char*>(group->name), values);
    }
  }
  // The names were copied into the strings of groups, so nothing returned points into the freed
  // document.
  xmlFreeDoc(doc);
  return groups;
}

// Covers get a group each, while neighbouring records of the same kind share one. The exception
// between the inserts ends the first run, so the third insert opens a second insert-sheet group:
// counts 2, 1, 1 rather than one group of 3.
TEST_F(Ktif, OneGroupPerCoverAndSharedGroupsForRunsOfInsertsAndExceptions) {
  const Bytes summary = Summary({Cover(1, kPrintFront, kA4, kWhite, kPlain), Cover(2, kPrintFront, kA4, kBlue, kThick),
                                 Insert(0, kA4, kBlue, kThick, 1, 3), Insert(0, kA4, kWhite, kPlain, 2, 5),
                                 Exception(kA4, kWhite, kThick, kTwoSided, 4, 6), Insert(0, kA4, kWhite, kPlain, 1, 9)});
  const std::string ticket = Ticket(summary);
  using G = std::vector<std::pair<std::string, int>>;
  EXPECT_EQ(Groups(ticket), (G{{"cover-front", 0}, {"cover-back", 0}, {"insert-sheet", 2}, {"page-overrides", 1},
                               {"insert-sheet", 1}}));
  // In a booklet the back cover is left out; the count still matches.
  EXPECT_EQ(Groups(Ticket(summary, true)),
            (G{{"cover-front", 0}, {"insert-sheet", 2}, {"page-overrides", 1}, {"insert-sheet", 1}}));
  // A back cover that comes first is written, booklet or not.
  EXPECT_EQ(Groups(Ticket(Summary({Cover(2, kPrintFront, kA4, kWhite, kPlain)}), true)), (G{{"cover-back", 0}}));
}

TEST_F(Ktif, TheTicketHasItsFixedLayout) {
  // The custom insert gives its length, 2970, before its width, 2100. The ticket writes the width
  // first and both times ten, x 21000 and y 29700, the same numbers that A4 gets from its option
  // text.
  const std::string ticket = Ticket(Summary({Cover(1, kPrintFront, kA4, kWhite, kPlain),
                                             Insert(kBefore, kCustom, kBlue, kThick, 2, 7, 0, 2970, 2100),
                                             Exception(kA4, kWhite, kPlain, kTwoSided, 4, 6)}));
  // Compared byte for byte: CR LF line ends, one tab per level and no line break after the closing
  // tag. The insert names page 7 but has the Before option, so its page number is written as 0.
  // The exception's pages 4 and 6 become the bounds, its duplex code 1 becomes the sides keyword,
  // and the document range is 1 to 1.
  EXPECT_EQ(ticket,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<ktif version=\"1.0\" cpss-version=\"2.06\" xml:lang=\"en-US\">\r\n"
            "\t<job-template-attributes>\r\n"
            "\t\t<cover-front syntax=\"collection\">\r\n"
            "\t\t\t<cover-type syntax=\"keyword\">print-front</cover-type>\r\n"
            "\t\t\t<media-col syntax=\"collection\">\r\n"
            "\t\t\t\t<media-type syntax=\"keyword\">stationery</media-type>\r\n"
            "\t\t\t\t<media-color syntax=\"keyword\">white</media-color>\r\n"
            "\t\t\t\t<media-size syntax=\"collection\">\r\n"
            "\t\t\t\t\t<x-dimension syntax=\"integer\">21000</x-dimension>\r\n"
            "\t\t\t\t\t<y-dimension syntax=\"integer\">29700</y-dimension>\r\n"
            "\t\t\t\t</media-size>\r\n"
            "\t\t\t</media-col>\r\n"
            "\t\t</cover-front>\r\n"
            "\t\t<insert-sheet syntax=\"1setOf\">\r\n"
            "\t\t\t<value syntax=\"collection\">\r\n"
            "\t\t\t\t<insert-after-page-number syntax=\"integer\">0</insert-after-page-number>\r\n"
            "\t\t\t\t<insert-count syntax=\"integer\">2</insert-count>\r\n"
            "\t\t\t\t<media-col syntax=\"collection\">\r\n"
            "\t\t\t\t\t<media-type syntax=\"keyword\">cardstock</media-type>\r\n"
            "\t\t\t\t\t<media-color syntax=\"keyword\">blue</media-color>\r\n"
            "\t\t\t\t\t<media-size syntax=\"collection\">\r\n"
            "\t\t\t\t\t\t<x-dimension syntax=\"integer\">21000</x-dimension>\r\n"
            "\t\t\t\t\t\t<y-dimension syntax=\"integer\">29700</y-dimension>\r\n"
            "\t\t\t\t\t</media-size>\r\n"
            "\t\t\t\t</media-col>\r\n"
            "\t\t\t</value>\r\n"
            "\t\t</insert-sheet>\r\n"
            "\t\t<page-overrides syntax=\"1setOf\">\r\n"
            "\t\t\t<value syntax=\"collection\">\r\n"
            "\t\t\t\t<input-documents syntax=\"1setOf\">\r\n"
            "\t\t\t\t\t<value syntax=\"rangeOfInteger\">\r\n"
            "\t\t\t\t\t\t<lower-bound syntax=\"integer\">1</lower-bound>\r\n"
            "\t\t\t\t\t\t<upper-bound syntax=\"integer\">1</upper-bound>\r\n"
            "\t\t\t\t\t</value>\r\n"
            "\t\t\t\t</input-documents>\r\n"
            "\t\t\t\t<pages syntax=\"1setOf\">\r\n"
            "\t\t\t\t\t<value syntax=\"rangeOfInteger\">\r\n"
            "\t\t\t\t\t\t<lower-bound syntax=\"integer\">4</lower-bound>\r\n"
            "\t\t\t\t\t\t<upper-bound syntax=\"integer\">6</upper-bound>\r\n"
            "\t\t\t\t\t</value>\r\n"
            "\t\t\t\t</pages>\r\n"
            "\t\t\t\t<sides syntax=\"keyword\">two-sided-long-edge</sides>\r\n"
            "\t\t\t\t<media-col syntax=\"collection\">\r\n"
            "\t\t\t\t\t<media-type syntax=\"keyword\">stationery</media-type>\r\n"
            "\t\t\t\t\t<media-color syntax=\"keyword\">white</media-color>\r\n"
            "\t\t\t\t\t<media-size syntax=\"collection\">\r\n"
            "\t\t\t\t\t\t<x-dimension syntax=\"integer\">21000</x-dimension>\r\n"
            "\t\t\t\t\t\t<y-dimension syntax=\"integer\">29700</y-dimension>\r\n"
            "\t\t\t\t\t</media-size>\r\n"
            "\t\t\t\t</media-col>\r\n"
            "\t\t\t</value>\r\n"
            "\t\t</page-overrides>\r\n"
            "\t</job-template-attributes>\r\n"
            "</ktif>");
  // The text comparison alone would also accept a layout that is not XML, so the same ticket goes
  // through the parser as well.
  EXPECT_FALSE(Groups(ticket).empty());
}

TEST_F(Ktif, MediaOfARecord) {
  // An insert through the inserter takes only the interposer media type.
  std::string ticket = Ticket(Summary({Insert(0, kA4, kWhite, kPlain, 1, 2, kInserterOn)}));
  // The closing tag is part of the searched text, so nothing can stand after the media type:
  // colour and size are dropped although the record carries White and A4.
  EXPECT_NE(ticket.find("<media-col syntax=\"collection\">\r\n\t\t\t\t\t<media-type syntax=\"name\">interposer"
                        "</media-type>\r\n\t\t\t\t</media-col>"),
            std::string::npos);
  EXPECT_EQ(ticket.find("media-color"), std::string::npos);
  // A page number stands where the insert option is not "Before".
  EXPECT_NE(ticket.find("<insert-after-page-number syntax=\"integer\">2</insert-after-page-number>"),
            std::string::npos);
  // A size whose value lacks its brackets and codes without entries leave
  // their elements out; the ticket is still made.
  ticket = Ticket(Summary({Insert(0, kLetter, 9, 9, 1, 2), Exception(kA4, kWhite, kPlain, 7, 1, 2)}));
  // The searches below would mean little on an empty string, so the test stops here if the build
  // failed.
  ASSERT_FALSE(ticket.empty());
  // Cuts off the part before the exceptions, so the insert can be checked by itself. Its length is
  // also the offset where the second part starts.
  const std::string insert = ticket.substr(0, ticket.find("page-overrides"));
  // Type 9 and colour 9 match no option and Letter has no usable pair, so all three parts go
  // missing, yet the media-col element itself stays and is empty.
  EXPECT_NE(insert.find("<media-col syntax=\"collection\">\r\n\t\t\t\t</media-col>"), std::string::npos);
  // The search starts behind the insert, so it shows that the exception still gets its A4 size:
  // what one record lacks does not affect the next.
  EXPECT_NE(ticket.find("media-size", insert.size()), std::string::npos);
  // Duplex code 7 has no option, so the whole sides element is left out rather than written with a
  // default.
  EXPECT_EQ(ticket.find("<sides"), std::string::npos);
}

// Plain and Plain2 both carry number 1, and Plain2 comes later in the list. The lookup therefore
// must not stop at the first match; if it did, the ticket would say stationery.
TEST_F(Ktif, ALaterOptionWithTheSameNumberWins) {
  settings_.optionLists["PaperType"].push_back("Plain2");
  settings_.OptionAttribute("SPPaperType", "Plain2", "*Value:", {"1"});
  settings_.OptionAttribute("PaperType", "Plain2", "*KTIFSyntax:", {"keyword"});
  settings_.OptionAttribute("PaperType", "Plain2", "*KTIFValue:", {"plain-two"});
  const std::string ticket = Ticket(Summary({Insert(0, kA4, kWhite, kPlain, 1, 2)}));
  EXPECT_NE(ticket.find(">plain-two</media-type>"), std::string::npos);
  EXPECT_EQ(ticket.find("stationery"), std::string::npos);
}

TEST_F(Ktif, DamagedSummariesMakeNoTicket) {
  // Index 5 is the length byte of the first record: four header bytes, then the kind at index 4.
  Bytes zeroLength = Summary({Insert(0, kA4, kWhite, kPlain, 1, 2)});
  zeroLength[5] = 0;  // would stand on the same record for ever
  Bytes shortLength = Summary({Insert(0, kA4, kWhite, kPlain, 1, 2)});
  shortLength[5] = 5;  // the next record would start inside this one
  // Header and record make 21 bytes and three are taken away. The record still claims 17 bytes
  // from offset 4, which runs past the 18 that are left.
  Bytes cut = Summary({Insert(0, kA4, kWhite, kPlain, 1, 2)}, false);
  cut.resize(cut.size() - 3);
  Bytes unknownKind = Summary({Insert(0, kA4, kWhite, kPlain, 1, 2)});
  // The builders above use kinds 1 to 4, with 0 as the end, so 5 is the first number without a
  // meaning here.
  unknownKind[4] = 5;
  // The last case is not damaged in its bytes: 9 is no known printing option. A cover without its
  // cover-type fails the whole ticket, whereas an unknown paper type or colour only drops an
  // element.
  const struct {
    const char* name;
    Bytes summary;
  } kCases[] = {
      {"header and end only", Summary({})},
      {"no end record", Summary({Insert(0, kA4, kWhite, kPlain, 1, 2)}, false)},
      {"record past the end", cut},
      {"length byte 0", zeroLength},
      {"length byte too short", shortLength},
      {"unknown kind", unknownKind},
      {"header only", Bytes{1, 2, 3, 4}},
      {"cover without its printing option", Summary({Cover(1, 9, kA4, kWhite, kPlain)})},
  };
  for (const auto& c : kCases) {
    KtifSpecialPages pages(&settings_, false);
    // The text set beforehand shows that a failed build leaves the caller's string alone, neither
    // clearing it nor leaving half a ticket in it.
    std::string ticket = "untouched";
    EXPECT_FALSE(KtifTicketBuilder::Build(&settings_, c.summary.data(), c.summary.size(), false, &ticket)) << c.name;
    EXPECT_EQ(ticket, "untouched") << c.name;
  }
  KtifSpecialPages pages(&settings_, false);
  // Read directly, without the builder: a damaged summary reports 0 and no record is kept.
  EXPECT_EQ(pages.ReadSummary(zeroLength.data(), zeroLength.size()), 0u);
  EXPECT_TRUE(pages.Records().empty());
}

// A PDEV over the fake settings.
class KtifPdev : public COemPDEVBase {
 public:
  // Marking the job attributes as loaded makes the header take the table as it is, instead of
  // filling it from the settings first.
  explicit KtifPdev(IDeviceModelMgr* manager) : manager_(manager) {
    documentInfo_ = std::make_unique<DocumentInfoBase>();
    documentInfo_->SetJobAttributesLoaded(true);
  }
  IDeviceModelMgr* GetDeviceModelMgr() override { return manager_; }

 private:
  // Not owned: the manager has to outlive this object, as the fixture's settings do.
  IDeviceModelMgr* manager_;
};

TEST_F(Ktif, TheTicketComesFirstAndTheJobHeaderDirectlyAfterIt) {
  settings_.values["PDLKind"] = "PCL";
  settings_.binaries["SpecialPagesSummary"] = Summary({Cover(1, kPrintFront, kA4, kWhite, kPlain)});
  KtifPdev pdev(&settings_);
  // Start 1 asks for the job header and 0 for the end of the job. A failed call gives an empty
  // string and leaves the null text pointer unused.
  auto make = [&pdev](int start) {
    BYTE* text = nullptr;
    DWORD length = 0;
    if (PdevMakeJcl(&pdev, &text, &length, start, nullptr) != 1) return std::string();
    std::string job(reinterpret_cast<char*>(text), length);
    // The buffer belongs to the caller and is released with free, after its bytes were copied into
    // the string.
    std::free(text);
    return job;
  };
  EXPECT_EQ(make(1).find("<?xml"), std::string::npos) << "only a model that takes tickets gets one";

  settings_.values["pfsst_KTIF_SpecialPages"] = "ON";
  // The end-of-job text gets the ticket in front too, not just the header.
  for (int start : {1, 0}) {
    const std::string job = make(start);
    EXPECT_EQ(job.find("<?xml"), 0u);
    const size_t end = job.find("</ktif>");
    // The offset is used in arithmetic below, so a missing closing tag has to stop the test here.
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(job.substr(end - 2, 2), "\r\n");
    // 7 is the length of the closing tag and 9 that of the escape sequence, so not even a line
    // break may stand between ticket and header.
    EXPECT_EQ(job.substr(end + 7, 9), "\x1B%-12345X");
    // Only the ticket goes to the parser, since the printer commands after the root element would
    // make the text malformed.
    EXPECT_FALSE(Groups(job.substr(0, end + 7)).empty());
  }
  settings_.values["pfsst_KTIF_SpecialPages"] = "On";  // exact
  EXPECT_EQ(make(1).find("<?xml"), std::string::npos);
}

}  // namespace
