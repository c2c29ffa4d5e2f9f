// Numbered device parameters: typed settings named by a 16-bit number, in
// the numbering of the device data fields the data manager maps from the
// features. One lookup serves the whole renderer and always consults its
// sources in the same order: the job parameter cache of the context, the
// device-model manager of the per-PDEV object, the compiled-in default image
// of the model, and last a fallback value. Dependency rules may then void a
// value, and two parameters are derived from others.
#pragma once

#include <cstdint>

#include "DdmFields.h"
#include "ParamTables.h"
#include "RendererContext.h"

namespace kzr {

inline constexpr uint16_t kParamOk = 0;
inline constexpr uint16_t kParamNotAvailable = 0x10;
// The error value of a checked read.
inline constexpr uint64_t kParamError = 0xFFFFFFFFull;

// `type` and `length` are in/out: a nonzero length on input makes the
// caller's type and width replace the definition's. `value` receives the
// value in the width used (a text is a pointer to UTF-16, 8 bytes); it must
// hold at least 8 bytes or the width asked for, whichever is more.
uint16_t GetDeviceParam(uint16_t number, RendererContext* context, uint16_t* type, uint32_t* length, void* value);
// The value zero-extended: the width of `type` (1, 4, 5: 4; 2, 3: 2; 8: 1;
// 6: the text pointer); 0 for another type, without a context, or on failure.
uint64_t GetDeviceParamValue(RendererContext* context, uint16_t number, uint16_t type);
uint16_t SetDeviceParam(uint16_t number, RendererContext* context, const uint32_t* value);
// Resets the cache to its template and, with `fill`, loads it.
void LoadJobParamCache(RendererContext* context, int fill);
// 0 for a null owner or data; 1 when flags 0x200E and 0x0540 are both on, else 2.
int CheckDeviceFlagPair(const void* owner, RendererContext* context, const void* data);

// The steps of the lookup, each on its own.
// The definition's type (its storage type when set), width, maximum length
// and the address of its default; false when the number has none.
bool FindParamDefinition(RendererContext* context, uint16_t number, uint16_t* type, uint32_t* width,
                         uint16_t* maxLength, const uint8_t** address);
bool ReadDefaultParam(RendererContext* context, uint16_t number, uint16_t type, uint32_t width, uint16_t maxLength,
                      const uint8_t* address, void* value, uint32_t* textLength);
// 0 for a number outside the flag runs.
uint32_t FindFlagMask(uint16_t number);
uint16_t SetParamFallback(uint16_t number, void* value, uint16_t type, uint32_t width);

// The typed readers of the renderer context.
uint32_t GetParamFlag(RendererContext* context, uint16_t number);
int16_t GetParamShort(RendererContext* context, uint16_t number);
uint16_t GetParamUShort(RendererContext* context, uint16_t number);
uint32_t GetParamDmFields(RendererContext* context);

// The checked read: the value, or kParamError when the read fails or its
// rule cannot be evaluated; a value that does not count under its rule
// becomes the zero of its kind. Applies also to cached values.
uint64_t GetParamChecked(RendererContext* context, uint16_t number, uint16_t type, uint32_t width);

// The reads of a named field (DdmFields.h) in the type the catalogue gives
// it: a byte, a 16-bit or a 32-bit number.
template <typename T>
constexpr uint16_t ParamTypeOf() {
  static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4, "a named field is a number of 1, 2 or 4 bytes");
  return sizeof(T) == 1 ? kParamByte : sizeof(T) == 2 ? kParamUShort : kParamLong4;
}
template <typename T>
T ReadParam(RendererContext* context, Kzpf::DdmField<T> field) {
  return static_cast<T>(GetDeviceParamValue(context, field.id, ParamTypeOf<T>()));
}
template <typename T>
uint64_t ReadParamChecked(RendererContext* context, Kzpf::DdmField<T> field) {
  return GetParamChecked(context, field.id, ParamTypeOf<T>(), sizeof(T));
}

}  // namespace kzr
