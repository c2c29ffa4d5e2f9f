// The job attribute table of a job: a 432-byte job record and a list of
// 40-byte page records (one per written BeginPage), filled as the job is
// written. Page record layout: side number, paper code, media source, page
// colour code, custom-size flag and sheet number (32 bits each), then at
// byte 24 the media size text ("210.0X297.0", millimetres) of at most 15
// characters and a zero at byte 39.
#pragma once

#include <cstdint>

#include "RecordList.h"

namespace kzr {

struct RendererContext;

inline constexpr uint32_t kJobRecordSize = 432;

struct JobAttrTable {
  uint8_t job[kJobRecordSize];
  RecordList* pages;
  int32_t header[3];
  uint32_t flags;
};
inline constexpr uint32_t kPageRecordChanged = 0x1;
inline constexpr uint32_t kMediaSizeSet = 0x2;

int JobAttrTableStart(RendererContext* context);
int JobAttrTableAddPage(RendererContext* context, int customSize);
int JobAttrTableEnd(RendererContext* context);
void JobAttrTableSetJob(RendererContext* context);
void JobAttrTableSetMediaSize(JobAttrTable* table, const char* text);
void JobAttrTableFree(RendererContext* context);

}  // namespace kzr
