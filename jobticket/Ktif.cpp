/*
 * Turns the binary summary of a job's covers, inserts and page exceptions into an XML ticket. The
 * summary is parsed into page records; tables built from the device model then map the records'
 * numeric codes to option keywords or to ticket syntax and value; last, the records are written in
 * order, with neighbouring inserts or exceptions gathered in one group. Reading must come before
 * writing, because the writer walks the stored records and checks how many it used against the
 * count taken at reading. The caller's string is assigned only once the whole ticket is complete.
 */
#include "Ktif.h"

#include <cctype>

#include "DebugLog.h"
#include "DeviceModelMgr.h"
#include "SPSummaryRecord.h"

namespace Kzpf {

namespace {

constexpr uint8_t kKindEnd = kSpecialPageEnd;
constexpr uint8_t kKindFrontCover = 1;
constexpr uint8_t kKindBackCover = 2;
constexpr uint8_t kKindInsert = 3;
constexpr uint8_t kKindException = 4;
// Given to page exceptions. WriteMediaCollection considers only codes below this value, so it can
// never select the interposer.
constexpr uint16_t kNoInserter = 256;

// The line break goes before each element rather than after it, so the finished ticket ends
// without one.
void LineStart(std::string& out, int level) {
  out += "\r\n";
  out.append(static_cast<size_t>(level), '\t');
}

void Open(std::string& out, int level, const char* name, const std::string& syntax) {
  LineStart(out, level);
  out += "<";
  out += name;
  out += " syntax=\"" + syntax + "\">";
}

void Close(std::string& out, int level, const char* name) {
  LineStart(out, level);
  out += "</";
  out += name;
  out += ">";
}

// The end tag follows the value directly. Using Close here would put a line break and tabs inside
// the value.
void Leaf(std::string& out, int level, const char* name, const std::string& syntax, const std::string& value) {
  Open(out, level, name, syntax);
  out += value;
  out += "</";
  out += name;
  out += ">";
}

void RangeOfInteger(std::string& out, int level, uint32_t lower, uint32_t upper) {
  Open(out, level, "value", "rangeOfInteger");
  Leaf(out, level + 1, "lower-bound", "integer", std::to_string(lower));
  Leaf(out, level + 1, "upper-bound", "integer", std::to_string(upper));
  Close(out, level, "value");
}

const char* GroupName(uint8_t kind) {
  switch (kind) {
    case kKindFrontCover:
      return "cover-front";
    case kKindBackCover:
      return "cover-back";
    case kKindInsert:
      return "insert-sheet";
    default:
      return "page-overrides";
  }
}

// This must agree with WriteRecord: a cover's elements stand directly in its group, while each
// insert or exception is wrapped in a "value" element as a member of a set.
const char* GroupSyntax(uint8_t kind) { return kind == kKindFrontCover || kind == kKindBackCover ? "collection" : "1setOf"; }

// The x and y texts of a "(x,y)" value; false when a bracket or the comma
// is missing.
bool SplitDimensions(const std::string& value, std::string* x, std::string* y) {
  // Each search starts after the previous hit, which enforces the order of the marks.
  // "(21000,29700)" gives "21000" and "29700"; the parts are not checked to be numbers, and x and
  // y stay untouched on failure.
  const size_t open = value.find('(');
  if (open == std::string::npos) return false;
  const size_t comma = value.find(',', open + 1);
  if (comma == std::string::npos) return false;
  const size_t close = value.find(')', comma + 1);
  if (close == std::string::npos) return false;
  *x = value.substr(open + 1, comma - open - 1);
  *y = value.substr(comma + 1, close - comma - 1);
  return true;
}

}  // namespace

size_t KtifSpecialPages::ReadSummary(const BYTE* bytes, size_t length) {
  records_.clear();
  count_ = 0;
  std::string why = "no special page";
  const std::vector<SpecialPageItem> items = ParseSpecialPagesRecord(bytes, length, &why);
  // The last item is not counted as a page, so a single item means there is nothing to print
  // specially. The records were cleared above, so after a refusal WriteTicket fails too.
  if (items.size() <= 1) {
    CLog log;
    log << "KTIF ticket: the special-pages summary is refused: " << why << "\n";
    return 0;
  }
  for (const SpecialPageItem& item : items) {
    KtifPageRecord record;
    record.kind = item.kind;
    record.paperSize = item.paperSize;
    record.paperColour = item.paperColor;
    record.paperType = item.paperType;
    record.customLength = item.customLength;
    record.customWidth = item.customWidth;
    if (item.kind == kKindFrontCover || item.kind == kKindBackCover) {
      record.coverPrinting = item.printingOption;
      record.inserter = item.tray8Inserter;
    } else if (item.kind == kKindInsert) {
      record.insertOption = item.insertOption;
      record.inserter = item.tray8Inserter;
      // countOrLast has two meanings: the number of sheets for an insert, the last page of the
      // range for an exception. WriteRecord reads it according to the kind.
      record.countOrLast = item.quantity;
      record.firstPage = item.firstPage;
    } else if (item.kind == kKindException) {
      record.duplex = item.duplex;
      record.firstPage = item.firstPage;
      record.countOrLast = item.lastPage;
      record.inserter = kNoInserter;
    }
    records_.push_back(record);
  }
  // Five items give a count of 4. WriteTicket relies on this number to tell whether it reached the
  // end of the list.
  count_ = items.size() - 1;
  return count_;
}

// The codes of a property as the special-pages dialogs encode them: each
// numbering feature's options in turn, a later option with the same number
// winning.
std::map<uint16_t, std::string> KtifSpecialPages::CodeKeywords(int property) {
  std::map<uint16_t, std::string> codes;
  for (const char* feature : kSpecialPagesCodeFeatures[property].features) {
    std::vector<std::string> options;
    if (feature == nullptr || manager_ == nullptr || FAILED(manager_->GetOptionList(std::string(feature), options, 0))) {
      continue;
    }
    for (const std::string& option : options) {
      std::vector<std::string> number;
      if (FAILED(manager_->GetOptionAttribute(feature, option, "*Value:", number)) || number.empty()) continue;
      // The number is masked before it becomes the key, so a lookup succeeds only if the record
      // holds the masked code. With a mask of 0xFF, 0x0102 would be filed under 2.
      codes[static_cast<uint16_t>(SpecialPagesCodeNumber(number.front()) & kSpecialPagesCodeFeatures[property].mask)] =
          option;
    }
  }
  return codes;
}

// A keyword for which neither feature has both texts gets no entry. The writer then leaves the
// element out or, for a cover's printing option, gives up the ticket.
void KtifSpecialPages::LoadSyntaxTable(const char* listing, const char* alternative, int property,
                                       std::map<uint16_t, SyntaxValue>* table) {
  table->clear();
  if (manager_ == nullptr) return;
  for (const auto& [code, keyword] : CodeKeywords(property)) {
    // The ticket's texts stand with the listing feature's option of that
    // keyword, or (back covers' own options) with the alternative's.
    for (const char* feature : {listing, alternative}) {
      if (feature == nullptr) continue;
      std::vector<std::string> syntax;
      std::vector<std::string> value;
      if (FAILED(manager_->GetOptionAttribute(feature, keyword, "*KTIFSyntax:", syntax)) || syntax.empty() ||
          FAILED(manager_->GetOptionAttribute(feature, keyword, "*KTIFValue:", value)) || value.empty()) {
        continue;
      }
      (*table)[code] = {syntax.front(), value.front()};
      // The first feature with both texts wins, so the alternative only fills gaps and does not
      // override the listing feature.
      break;
    }
  }
}

void KtifSpecialPages::LoadTables() {
  LoadSyntaxTable("PaperType", nullptr, kSPCodeType, &paperTypes_);
  LoadSyntaxTable("PaperColor", nullptr, kSPCodeColor, &paperColours_);
  LoadSyntaxTable("Duplex", nullptr, kSPCodeDuplex, &sides_);
  LoadSyntaxTable("CoverPrintingOptions", "BackCoverPrintingOptions", kSPCodePrinting, &coverTypes_);
  // These three keep the bare keyword, because the writer compares it with "SpecifySize", "On" or
  // "Before", or looks up the size's ticket texts only when a record needs them.
  paperSizes_ = CodeKeywords(kSPCodeSize);
  inserters_ = CodeKeywords(kSPCodeInserter);
  insertOptions_ = CodeKeywords(kSPCodeInsert);
}

void KtifSpecialPages::WriteMediaCollection(std::string& out, const KtifPageRecord& record, int level) {
  Open(out, level, "media-col", "collection");
  const int inner = level + 1;
  const auto inserter = inserters_.find(record.inserter);
  // A sheet from the inserter is described by "interposer" alone, so this test must come before
  // the paper's type, colour and size, which are then skipped.
  if (record.inserter < kNoInserter && inserter != inserters_.end() && inserter->second == "On") {
    Leaf(out, inner, "media-type", "name", "interposer");
    Close(out, level, "media-col");
    return;
  }
  // From here on, a code missing from its table just leaves its element out; the collection is
  // still written.
  if (const auto type = paperTypes_.find(record.paperType); type != paperTypes_.end()) {
    Leaf(out, inner, "media-type", type->second.first, type->second.second);
  }
  if (const auto colour = paperColours_.find(record.paperColour); colour != paperColours_.end()) {
    Leaf(out, inner, "media-color", colour->second.first, colour->second.second);
  }
  if (const auto size = paperSizes_.find(record.paperSize); size != paperSizes_.end()) {
    std::string syntax = "integer";
    std::string x;
    std::string y;
    bool known = true;
    if (size->second == "SpecifySize") {
      // Width becomes x and length becomes y, each times ten: 2100 by 2970 is written as 21000 and
      // 29700. The cast makes the product an unsigned 32-bit one.
      x = std::to_string(static_cast<uint32_t>(record.customWidth) * 10u);
      y = std::to_string(static_cast<uint32_t>(record.customLength) * 10u);
    } else {
      std::vector<std::string> syntaxes;
      std::vector<std::string> values;
      known = false;
      // The size's texts may stand with either feature, and the first whose value splits into two
      // dimensions ends the search. If neither does, the whole media-size element is left out, not
      // written half empty.
      for (const char* feature : {"SPPaperSize", "SPPaperSize2nd"}) {
        syntaxes.clear();
        values.clear();
        known = manager_ != nullptr &&
                SUCCEEDED(manager_->GetOptionAttribute(feature, size->second, "*KTIFSyntax:", syntaxes)) &&
                !syntaxes.empty() &&
                SUCCEEDED(manager_->GetOptionAttribute(feature, size->second, "*KTIFValue:", values)) &&
                !values.empty() && SplitDimensions(values.front(), &x, &y);
        if (known) break;
      }
      if (known) syntax = syntaxes.front();
    }
    if (known) {
      Open(out, inner, "media-size", "collection");
      Leaf(out, inner + 1, "x-dimension", syntax, x);
      Leaf(out, inner + 1, "y-dimension", syntax, y);
      Close(out, inner, "media-size");
    }
  }
  Close(out, level, "media-col");
}

bool KtifSpecialPages::WriteRecord(std::string& out, const KtifPageRecord& record, int level) {
  if (record.kind == kKindFrontCover || record.kind == kKindBackCover) {
    const auto type = coverTypes_.find(record.coverPrinting);
    // Only a cover can make this function fail. The test comes before any output for the record.
    if (type == coverTypes_.end()) return false;
    Leaf(out, level, "cover-type", type->second.first, type->second.second);
    WriteMediaCollection(out, record, level);
    return true;
  }
  Open(out, level, "value", "collection");
  const int inner = level + 1;
  if (record.kind == kKindInsert) {
    const auto option = insertOptions_.find(record.insertOption);
    // "Before" is written as after page 0, whatever firstPage holds. With any other option, or a
    // code not in the table, a firstPage of 5 is written as 5.
    const bool before = option != insertOptions_.end() && option->second == "Before";
    Leaf(out, inner, "insert-after-page-number", "integer", std::to_string(before ? 0u : record.firstPage));
    Leaf(out, inner, "insert-count", "integer", std::to_string(record.countOrLast));
  } else {
    Open(out, inner, "input-documents", "1setOf");
    RangeOfInteger(out, inner + 1, 1, 1);
    Close(out, inner, "input-documents");
    Open(out, inner, "pages", "1setOf");
    // Here countOrLast is the last page, so an exception with 3 and 7 covers pages 3 to 7.
    RangeOfInteger(out, inner + 1, record.firstPage, record.countOrLast);
    Close(out, inner, "pages");
    if (const auto sides = sides_.find(record.duplex); sides != sides_.end()) {
      Leaf(out, inner, "sides", sides->second.first, sides->second.second);
    }
  }
  WriteMediaCollection(out, record, inner);
  Close(out, level, "value");
  return true;
}

bool KtifSpecialPages::WriteTicket(std::string* out) {
  LoadTables();
  if (records_.empty() || records_.front().kind == kKindEnd) return false;
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  LineStart(text, 0);
  text += "<ktif version=\"1.0\" cpss-version=\"2.06\" xml:lang=\"en-US\">";
  LineStart(text, 1);
  text += "<job-template-attributes>";
  // The end kind doubles as the mark that no group is open.
  uint8_t open = kKindEnd;
  size_t consumed = 0;
  size_t i = 0;
  while (i < records_.size() && records_[i].kind != kKindEnd) {
    const KtifPageRecord& record = records_[i];
    // Neighbouring inserts share one group, and so do neighbouring exceptions, while each cover
    // gets its own. Insert, insert, exception gives one insert-sheet group with two values, then a
    // page-overrides group.
    const bool shared = open == record.kind && (open == kKindInsert || open == kKindException);
    if (open != kKindEnd && !shared) {
      Close(text, 2, GroupName(open));
      open = kKindEnd;
    }
    if (open == kKindEnd) {
      LineStart(text, 2);
      text += std::string("<") + GroupName(record.kind) + " syntax=\"" + GroupSyntax(record.kind) + "\">";
      open = record.kind;
    }
    if (!WriteRecord(text, record, 3)) {
      CLog log;
      log << "KTIF ticket: a cover names a printing option without its ticket value\n";
      return false;
    }
    ++consumed;
    ++i;
    // In a booklet, a back cover directly after the record just written is left out of the ticket
    // but still counted, so the check below holds. Front cover, back cover, insert writes two
    // records and counts 3.
    if (booklet_ && i < records_.size() && records_[i].kind == kKindBackCover) {
      ++consumed;
      ++i;
    }
  }
  if (open != kKindEnd) Close(text, 2, GroupName(open));
  // This fails unless the first end record is the last item: an earlier one would cut pages off,
  // and without one the loop would count one too many.
  if (consumed != count_) return false;
  Close(text, 1, "job-template-attributes");
  Close(text, 0, "ktif");
  *out = std::move(text);
  return true;
}

bool KtifTicketBuilder::Build(IDeviceModelMgr* manager, const BYTE* summary, size_t length, bool booklet,
                              std::string* ticket) {
  if (ticket == nullptr) return false;
  // Made anew for each call, so no records or tables carry over from one job to the next.
  KtifSpecialPages pages(manager, booklet);
  if (pages.ReadSummary(summary, length) == 0) return false;
  std::string text;
  if (!pages.WriteTicket(&text)) return false;
  *ticket = std::move(text);
  return true;
}

}  // namespace Kzpf
