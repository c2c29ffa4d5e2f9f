// The KTIF special-pages ticket: the XML job ticket that tells a printer
// with special pages which sheets of the job are front and back covers,
// inserted sheets and page ranges on other media. It is made from the value
// of "SpecialPagesSummary", the byte-coded list that the special-pages
// dialogs store with the settings:
//
//   a 4-byte header, then records: a kind byte, a length byte, the fields;
//   16-bit numbers little-endian; codes are "*Value:" numbers of options.
//     kind 1 front cover / 2 back cover (14 bytes), 3 insert (17),
//     4 exception (16), 0 the end of the list (1).
//
// The ticket is a file format read by the printer: element names, syntax
// values, nesting, order, line breaks (CR LF) and tab indentation are fixed.
// Values from the description data are written as they stand there.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>

namespace Kzpf {

class IDeviceModelMgr;

// One decoded record.
struct KtifPageRecord {
  uint8_t kind = 0;
  uint8_t coverPrinting = 0;  // covers: "CoverPrintingOptions" code
  uint8_t insertOption = 0;   // inserts: "InsertOptions" code
  uint16_t paperSize = 0;     // "SPPaperSize" code
  uint16_t customLength = 0;
  uint16_t customWidth = 0;
  uint8_t paperType = 0;      // "SPPaperType" code
  uint8_t paperColour = 0;    // "SPPaperColor" code
  uint16_t inserter = 256;    // "SPTray8Inserter" code; 256: none (exceptions)
  uint8_t duplex = 0;         // exceptions: "ExceptionDuplex" code
  uint16_t firstPage = 0;     // inserts: the page after which; exceptions: the first page
  uint16_t countOrLast = 0;   // inserts: sheets to insert; exceptions: the last page
};

class KtifSpecialPages {
 public:
  KtifSpecialPages(IDeviceModelMgr* manager, bool booklet) : manager_(manager), booklet_(booklet) {}

  // Decodes the summary; the number of records before the end record, or 0
  // (summary refused, list emptied) for a kind that is not known, a record
  // that does not fit, a length byte shorter than its kind needs, a missing
  // end record, or no record before it.
  size_t ReadSummary(const BYTE* bytes, size_t length);
  // Rebuilds the lookup tables from the description data.
  void LoadTables();
  // The whole ticket into `out`; false (and `out` left to be dropped) when
  // a required part cannot be written.
  bool WriteTicket(std::string* out);

  const std::vector<KtifPageRecord>& Records() const { return records_; }

 private:
  using SyntaxValue = std::pair<std::string, std::string>;
  std::map<uint16_t, std::string> CodeKeywords(int property);
  void LoadSyntaxTable(const char* listing, const char* alternative, int property,
                       std::map<uint16_t, SyntaxValue>* table);
  bool WriteRecord(std::string& out, const KtifPageRecord& record, int level);
  void WriteMediaCollection(std::string& out, const KtifPageRecord& record, int level);

  IDeviceModelMgr* manager_;
  bool booklet_;
  std::vector<KtifPageRecord> records_;  // the end record included
  size_t count_ = 0;
  std::map<uint16_t, SyntaxValue> paperTypes_;
  std::map<uint16_t, SyntaxValue> paperColours_;
  std::map<uint16_t, SyntaxValue> sides_;
  std::map<uint16_t, SyntaxValue> coverTypes_;
  std::map<uint16_t, std::string> paperSizes_;
  std::map<uint16_t, std::string> inserters_;
  std::map<uint16_t, std::string> insertOptions_;
};

class KtifTicketBuilder {
 public:
  // The ticket of a summary, into `ticket`; false (nothing written) when
  // the summary holds no usable special page or the ticket cannot be made.
  static bool Build(IDeviceModelMgr* manager, const BYTE* summary, size_t length, bool booklet, std::string* ticket);
};

}  // namespace Kzpf
