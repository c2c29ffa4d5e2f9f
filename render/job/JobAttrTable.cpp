/*
 * Builds the job's attribute table: a job block and a list of page records, both written at fixed
 * byte offsets. JobAttrTableStart has to come first; JobAttrTableAddPage then appends and fills
 * page records, JobAttrTableEnd may add a cover, and JobAttrTableSetJob copies the settings and
 * counters as they stand when it is called. The context holds the table until JobAttrTableFree.
 */
#include "JobAttrTable.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DeviceParams.h"
#include "JobFrame.h"
#include "PaperGeometry.h"
#include "RendererContext.h"

namespace kzr {
namespace {

void Put32(uint8_t* at, uint32_t v) { std::memcpy(at, &v, 4); }

// The paper's size in millimetres as "W.wXH.h".
void MediaSizeText(const PaperRecord& paper, char* text, size_t size) {
  // 18432 units make an inch, so 156672 gives 2159 tenths, printed as "215.9"; fractions are cut
  // off. The product is 64-bit because v times 254 can pass 32 bits.
  const auto tenths = [](uint32_t v) { return static_cast<unsigned>(static_cast<uint64_t>(v) * 254 / 18432); };
  const unsigned w = tenths(paper.width), h = tenths(paper.height);
  std::snprintf(text, size, "%u.%uX%u.%u", w / 10, w % 10, h / 10, h % 10);
}

}  // namespace

int JobAttrTableStart(RendererContext* context) {
  if (context == nullptr) return -1;
  // A second start keeps the table with its pages and sets only the header again.
  if (context->jobAttrTable == nullptr) {
    auto* table = static_cast<JobAttrTable*>(std::calloc(1, sizeof(JobAttrTable)));
    if (table == nullptr) return -1;
    table->pages = RecordListCreate();
    if (table->pages == nullptr) {
      std::free(table);
      return -1;
    }
    // Stored only once the page list exists, so later calls find either a whole table or none.
    context->jobAttrTable = table;
  }
  context->jobAttrTable->header[0] = 10;
  context->jobAttrTable->header[1] = 0;
  context->jobAttrTable->header[2] = 1;
  return 0;
}

int JobAttrTableAddPage(RendererContext* context, int customSize) {
  if (context == nullptr || context->jobAttrTable == nullptr) return -1;
  JobAttrTable* table = context->jobAttrTable;
  // A form-creation job gets one record; further pages return success without adding another.
  if (context->jobSettings.formCreation && RecordListCurrent(table->pages) != nullptr) return 0;
  if (RecordListAppend(table->pages) == 0) return -1;
  uint8_t* record = RecordListCurrent(table->pages);
  if (record == nullptr) return -1;
  // Side and sheet are stored one above their counters, so a counter of 0 is written as 1.
  Put32(record, context->counters.sideCounter + 1u);
  Put32(record + 4, context->layout.physicalRecord.paperCode);
  Put32(record + 8, static_cast<uint32_t>(context->currentMediaSource));
  Put32(record + 12, static_cast<uint32_t>(context->pageColourCode));
  Put32(record + 16, customSize ? 1u : 0u);
  Put32(record + 20, static_cast<uint32_t>(context->counters.sheetCounter + 1));
  char text[24];
  MediaSizeText(SheetPaper(context), text, sizeof(text));
  // Writes to the list's current record, so it has to follow the append.
  JobAttrTableSetMediaSize(table, text);
  return 0;
}

int JobAttrTableEnd(RendererContext* context) {
  if (context == nullptr || context->jobAttrTable == nullptr) return -1;
  if (context->pendingFaxCover == nullptr) return 0;
  JobAttrTable* table = context->jobAttrTable;
  if (RecordListAppend(table->pages) == 0) return -1;
  uint8_t* record = RecordListCurrent(table->pages);
  Put32(record + 16, 2);  // a cover page
  const uint8_t mediaSize = context->pendingFaxCover[13];
  JobAttrTableSetMediaSize(table, mediaSize == 2 ? "210.0X297.0" : "215.9X279.4");
  table->flags |= 0x4;  // the cover is counted
  // The sheet count grows here, so JobAttrTableSetJob has to run afterwards for its total to
  // include the cover.
  ++context->counters.sheetCounter;
  return 0;
}

void JobAttrTableSetJob(RendererContext* context) {
  if (context == nullptr || context->jobAttrTable == nullptr) return;
  uint8_t* job = context->jobAttrTable->job;
  const uint32_t v = StreamVersion(context);
  // 0x020100 becomes "2.1.0"; the longest text, "255.255.255", fits the 16 bytes before the first
  // number.
  std::snprintf(reinterpret_cast<char*>(job), 16, "%u.%u.%u", (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  const JobSettings& s = context->jobSettings;
  Put32(job + 16, s.formCreation ? 2u : 1u);
  Put32(job + 20, s.copies);
  Put32(job + 24, s.sidesPerSheet);
  Put32(job + 28, s.colourMode);
  Put32(job + 32, s.pagesPerSide);
  Put32(job + 36, s.posterMode);
  Put32(job + 40, s.bookletMode);
  Put32(job + 44, context->counters.logicalPageCounter);
  Put32(job + 48, static_cast<uint32_t>(context->counters.sheetCounter));
  Put32(job + 52, static_cast<uint32_t>(GetParamFlag(context, 1358)));
}

void JobAttrTableSetMediaSize(JobAttrTable* table, const char* text) {
  if (table == nullptr || text == nullptr) return;
  uint8_t* record = RecordListCurrent(table->pages);
  if (record == nullptr) return;
  std::memset(record + 24, 0, 16);
  // At most 15 characters go into the 16-byte field, so longer text is cut and a terminator
  // remains.
  std::memcpy(record + 24, text, std::min<size_t>(std::strlen(text), 15));
  record[39] = 0;
  table->flags |= kPageRecordChanged | kMediaSizeSet;
}

void JobAttrTableFree(RendererContext* context) {
  if (context == nullptr || context->jobAttrTable == nullptr) return;
  // The list goes first, as its pointer is kept in the table. Clearing the context's pointer lets
  // a later start build a new table.
  RecordListDestroy(context->jobAttrTable->pages);
  std::free(context->jobAttrTable);
  context->jobAttrTable = nullptr;
}

}  // namespace kzr
