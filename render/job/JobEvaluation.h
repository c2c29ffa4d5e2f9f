// The evaluation of a job's settings: device parameters, feature options,
// capability keywords and the job data turned once into two plain records,
// the job's settings and its page layout, which every later decision reads.
// A value out of its range ends the evaluation with -1 (the record is then
// partly filled); a checked read that fails gives 0xFFFFFFFF, which equals
// no tested value.
#pragma once

#include <cstdint>

#include "JobRecords.h"
#include "RendererContext.h"

namespace kzr {

int EvaluateJobRecord(RendererContext* context, uint32_t streamVersion, EvaluatedJob* job);
int EvaluateLayoutRecord(RendererContext* context, const EvaluatedJob& job, EvaluatedLayout* layout);
// The page rotation code (0 none, 1 no rotation, 2 180, 3 90, 4 270); left
// unchanged where the rules say so.
int ComputePageRotationCode(const EvaluatedJob& job, const EvaluatedLayout& layout, int32_t* code, bool atJobStart);

}  // namespace kzr
