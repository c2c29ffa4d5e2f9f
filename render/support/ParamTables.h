// The compiled-in device data: the definition of every numbered device
// parameter (its type, width and place in the default data), the default
// images of the two models the renderer knows (a colour model "KZ Varimex
// Color 1" and a monochrome model "KZ Varimex 3") and the template of the
// job parameter cache. Constant once made; read only through the lookups of
// DeviceParams.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "RendererContext.h"

namespace kzr {

// Value types of device parameters.
enum ParamType : uint16_t {
  kParamFlag = 1,
  kParamShort = 2,
  kParamUShort = 3,
  kParamLong4 = 4,
  kParamLong5 = 5,
  kParamText = 6,
  kParamFloat = 7,
  kParamByte = 8,
  kParamBlock = 9,
  kParamLong10 = 10,
};

struct ParamDefinition {
  uint16_t number;
  uint16_t type;     // declared
  uint16_t storage;  // 0: the declared type
  uint64_t offset;   // of the default inside the group's block
  uint16_t maxLength;
};

struct ParamRange {
  uint16_t group;
  uint16_t first;
  uint16_t last;
  const ParamDefinition* list;  // ended by number 0; null ends the table
};

// The range table in its stored order (the lookup takes the first range
// that holds a number).
const ParamRange* ParamRangeTable();

// The base of a group's block in the image of a model: group 0 and 2 per
// model, group 1 shared.
const uint8_t* DefaultImageBlock(uint16_t group, bool monochrome);
size_t DefaultImageBlockSize(uint16_t group);

// The 13-entry template of the job parameter cache (all states 0).
const JobParamEntry* JobParamCacheTemplate();

}  // namespace kzr
