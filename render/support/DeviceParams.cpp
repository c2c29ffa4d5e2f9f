/*
 * Reads and writes numbered device parameters for a renderer context. GetDeviceParam takes a value
 * from the job parameter cache, else from the device model manager, else from the default image,
 * else from a fixed fallback; a value not from the cache then passes through the derivations or
 * dependency rules. Those rules read their controlling parameters through GetDeviceParam again, so
 * a controller must not depend, even indirectly, on a parameter it controls. GetParamChecked
 * evaluates the rules a second time to tell an unreadable controller from a rule that is not met.
 * LoadJobParamCache stores results of the full lookup, which later reads return without checking
 * rules.
 */
#include "DeviceParams.h"

#include <cstring>

#include "DeviceModelMgr.h"
#include "PdevJob.h"

namespace kzr {
namespace {

namespace f = Kzpf::ddm;

// The value FormCreationBound takes while form creation is on.
constexpr uint32_t kFormCreationBoundValue = 0x01010802;

// The text delivered for a text parameter that has no value; reset to the
// empty text before each use.
WCHAR g_emptyText[1] = {0};

// Null for a missing context or pdev, or a manager of another class. GetDeviceParam then goes on
// with defaults, while SetDeviceParam refuses.
Kzpf::CDeviceModelMgr* DdmOf(RendererContext* context) {
  if (context == nullptr || context->pdev == nullptr) return nullptr;
  return dynamic_cast<Kzpf::CDeviceModelMgr*>(context->pdev->GetDeviceModelMgr());
}

// Width in bytes; 0 marks a type without a fixed width, which FindParamDefinition refuses.
uint32_t WidthOfType(uint16_t type) {
  switch (type) {
    case 1: case 4: case 5: case 10: return 4;
    case 2: case 3: return 2;
    case 6: case 9: return 8;
    case 8: return 1;
    default: return 0;
  }
}

bool IsMonochrome(const RendererContext* context) { return context != nullptr && context->colourKind == 1; }

// Reads a controlling parameter with its own type and width: its low 16 bits.
bool ReadController(RendererContext* context, uint16_t number, uint16_t* value) {
  // Length 0 asks GetDeviceParam to choose the type and width itself.
  uint16_t type = 0;
  uint32_t length = 0;
  // Eight bytes, since a text parameter is delivered as a pointer; zeroed, since a narrower value
  // leaves the rest unwritten.
  uint8_t buffer[8] = {};
  if (GetDeviceParam(number, context, &type, &length, buffer) != kParamOk) return false;
  std::memcpy(value, buffer, 2);
  return true;
}

// The same with type 3 and width 2, as the checked read does.
bool ReadControllerChecked(RendererContext* context, uint16_t number, uint16_t* value) {
  uint16_t type = 3;
  uint32_t length = 2;
  uint8_t buffer[8] = {};
  if (GetDeviceParam(number, context, &type, &length, buffer) != kParamOk) return false;
  std::memcpy(value, buffer, 2);
  return true;
}

bool In(uint16_t n, uint16_t a, uint16_t b) { return n >= a && n <= b; }

// The condition on the controlling parameters under which a parameter's value counts.
enum class Rule { None, ColourMatch, ColourMatchNotMono, NotMono, Mono, PaletteEight };

// Numbers not listed have no rule and count unconditionally. The ranges include both ends: 0x0115
// needs colour matching alone, while 0x0116 also needs an output colour other than 1. A number
// added here also belongs in HasRuleFallback.
Rule RuleOf(uint16_t n) {
  if (In(n, 0x0111, 0x0115) || In(n, 0x011A, 0x0120) || n == 0x0517 || n == 0x0518 || n == 0x0728 || n == 0x0729)
    return Rule::ColourMatch;
  if (In(n, 0x0116, 0x0119) || n == 0x0123) return Rule::ColourMatchNotMono;
  if (In(n, 0x0188, 0x0190) || n == 0x0525) return Rule::NotMono;
  if (n == 0x01C6 || n == 0x051C || n == 0x051F || n == 0x0526) return Rule::Mono;
  if (n == 0x051B) return Rule::PaletteEight;
  return Rule::None;
}

// Only modes 2 and 4 count as colour matching being on.
bool ColourMatchOn(uint16_t mode) { return mode == 2 || mode == 4; }

// The lookup's rule: whether the value counts (a controller that cannot be
// read voids it).
bool CheckParamDependency(uint16_t number, RendererContext* context) {
  uint16_t a = 0, b = 0;
  switch (RuleOf(number)) {
    case Rule::None:
      return true;
    case Rule::ColourMatch:
      return ReadController(context, f::ColourMatchingMode.id, &a) && ColourMatchOn(a);
    case Rule::ColourMatchNotMono:
      // The output colour is tested first, so the matching mode is not read at all when it is 1.
      return ReadController(context, f::OutputColor.id, &a) && a != 1 && ReadController(context, f::ColourMatchingMode.id, &b) &&
             ColourMatchOn(b);
    case Rule::NotMono:
      return ReadController(context, f::OutputColor.id, &a) && a != 1;
    case Rule::Mono:
      return ReadController(context, f::OutputColor.id, &a) && a == 1;
    case Rule::PaletteEight:
      // Only the low byte is compared, so 0x0108 passes just as 8 does.
      return ReadController(context, f::ImageQuality.id, &a) && (a & 0xFF) == 8;
  }
  return true;
}

// Replaces the value already read, and leaves it as it is when the controller cannot be read. It
// writes four bytes whatever width was asked for, so `value` needs room for them.
void ApplyDerivedParam(uint16_t number, RendererContext* context, void* value) {
  uint16_t controller = 0;
  if (number == f::ResolutionBound.id) {
    if (ReadController(context, f::Resolution.id, &controller) && static_cast<int16_t>(controller) != 600) {
      const uint32_t zero = 0;
      std::memcpy(value, &zero, 4);
    }
  } else if (number == f::FormCreationBound.id) {
    if (ReadController(context, f::FormCreation.id, &controller) && controller == 1) {
      const uint32_t derived = kFormCreationBoundValue;
      std::memcpy(value, &derived, 4);
    }
  }
}

// Keeps apart two cases that CheckParamDependency both reports as false: a rule that is not met
// and a controller that cannot be read.
enum class Outcome { Counts, DoesNotCount, CannotEvaluate };

Outcome CheckParamRule(uint16_t number, RendererContext* context) {
  uint16_t a = 0, b = 0;
  switch (RuleOf(number)) {
    case Rule::None:
      return Outcome::Counts;
    case Rule::ColourMatch:
      if (!ReadControllerChecked(context, f::ColourMatchingMode.id, &a)) return Outcome::CannotEvaluate;
      return ColourMatchOn(a) ? Outcome::Counts : Outcome::DoesNotCount;
    case Rule::ColourMatchNotMono:
      if (!ReadControllerChecked(context, f::OutputColor.id, &a)) return Outcome::CannotEvaluate;
      if (a == 1) return Outcome::DoesNotCount;
      if (!ReadControllerChecked(context, f::ColourMatchingMode.id, &b)) return Outcome::CannotEvaluate;
      return ColourMatchOn(b) ? Outcome::Counts : Outcome::DoesNotCount;
    case Rule::NotMono:
      if (!ReadControllerChecked(context, f::OutputColor.id, &a)) return Outcome::CannotEvaluate;
      return a != 1 ? Outcome::Counts : Outcome::DoesNotCount;
    case Rule::Mono:
      if (!ReadControllerChecked(context, f::OutputColor.id, &a)) return Outcome::CannotEvaluate;
      return a == 1 ? Outcome::Counts : Outcome::DoesNotCount;
    case Rule::PaletteEight:
      if (!ReadControllerChecked(context, f::ImageQuality.id, &a)) return Outcome::CannotEvaluate;
      return (a & 0xFF) == 8 ? Outcome::Counts : Outcome::DoesNotCount;
  }
  return Outcome::Counts;
}

// Holds the same numbers as RuleOf. If a rule were added there alone, GetParamChecked would answer
// kParamError instead of 0 whenever that rule is not met.
bool HasRuleFallback(uint16_t n) {
  return n == 0x0111 || In(n, 0x0188, 0x0190) || n == 0x0517 || n == 0x0518 || n == 0x051B || n == 0x051C ||
         n == 0x051F || n == 0x0525 || n == 0x0526 || In(n, 0x0112, 0x0120) || n == 0x0123 || n == 0x01C6 ||
         n == 0x0728 || n == 0x0729;
}

// The block of an image that holds `address`, for bounding a copy.
bool WithinImage(const uint8_t* address, size_t width, RendererContext* context) {
  // The monochrome choice must match the one FindParamDefinition made, or the address would lie in
  // a different block. With 2 bytes left in the block, a width of 4 is refused.
  for (uint16_t group = 0; group < 3; ++group) {
    const uint8_t* base = DefaultImageBlock(group, IsMonochrome(context));
    const size_t size = DefaultImageBlockSize(group);
    if (address >= base && address < base + size) return width <= static_cast<size_t>(base + size - address);
  }
  return false;
}

}  // namespace

// A range list ends with a null list, and a definition list with number 0. Each output may be
// null, and none is written on failure.
bool FindParamDefinition(RendererContext* context, uint16_t number, uint16_t* type, uint32_t* width,
                         uint16_t* maxLength, const uint8_t** address) {
  for (const ParamRange* range = ParamRangeTable(); range->list != nullptr; ++range) {
    if (number < range->first || number > range->last) continue;
    for (const ParamDefinition* d = range->list; d->number != 0; ++d) {
      if (d->number != number) continue;
      // A storage type other than 0 takes precedence over the declared type: type 1 stored as 3 is
      // read with 2 bytes, not 4.
      const uint16_t t = d->storage != 0 ? d->storage : d->type;
      const uint32_t w = WidthOfType(t);
      if (t == 7 || w == 0) return false;
      if (type) *type = t;
      if (width) *width = w;
      if (maxLength) *maxLength = d->maxLength;
      if (address) *address = DefaultImageBlock(range->group, IsMonochrome(context)) + d->offset;
      return true;
    }
    return false;  // the first range that holds the number decides
  }
  return false;
}

uint32_t FindFlagMask(uint16_t number) {
  for (uint16_t start : {0x0501, 0x0901, 0x1001, 0x1201}) {
    const uint16_t end = start == 0x0501 ? 0x0560 : start == 0x0901 ? 0x0A00 : start == 0x1001 ? 0x1040 : 0x1220;
    // The bit is the distance from the start of the range, modulo 32: 0x0523 is 34 past 0x0501, so
    // bit 2 and mask 4. Masks therefore repeat within a range and do not identify a number on
    // their own.
    if (number >= start && number <= end) return 1u << ((number - start) % 32);
  }
  return 0;
}

// On failure `value` stays untouched, which lets GetDeviceParam put the empty text there
// beforehand.
bool ReadDefaultParam(RendererContext* context, uint16_t number, uint16_t type, uint32_t width, uint16_t maxLength,
                      const uint8_t* address, void* value, uint32_t* textLength) {
  if (type == 0 || value == nullptr || address == nullptr) return false;
  // This parameter has a default only while the four-byte defaults of 0x0135 and 0x0136 are equal.
  if (number == 0x0137) {
    uint16_t t = 0;
    uint32_t w = 0;
    const uint8_t *a135 = nullptr, *a136 = nullptr;
    if (!FindParamDefinition(context, 0x0135, &t, &w, nullptr, &a135) ||
        !FindParamDefinition(context, 0x0136, &t, &w, nullptr, &a136) || std::memcmp(a135, a136, 4) != 0)
      return false;
  }
  // These numbers are denied a default even when the image holds one; GetDeviceParam then uses
  // SetParamFallback.
  if (number == 0x000E || In(number, 0x0188, 0x0193)) return false;
  if (FindFlagMask(number) != 0) return false;  // flags carry no default
  if (type == kParamText) {
    const auto* text = reinterpret_cast<const WCHAR*>(address);
    uint32_t chars = 0;
    while (chars < maxLength / 2u && text[chars] != 0) ++chars;
    // Delivers a pointer into the default image, not a copy, so the caller must not free it. The
    // length is in bytes with the NUL: "A4" gives 2*2+2 = 6.
    const WCHAR* pointer = text;
    std::memcpy(value, &pointer, sizeof(pointer));
    if (textLength) *textLength = chars * 2 + 2;
    return true;
  }
  // The width can be the caller's rather than the definition's, so it is checked against the end
  // of the block before copying.
  if (!WithinImage(address, width, context)) return false;
  std::memcpy(value, address, width);
  return true;
}

uint16_t SetParamFallback(uint16_t number, void* value, uint16_t type, uint32_t width) {
  if (value == nullptr) return kParamNotAvailable;
  // The fallback is 1, the value the rules treat as monochrome, so parameters that need colour do
  // not count when the output colour is unknown.
  if (number == f::OutputColor.id) {
    const uint16_t one = 1;
    std::memcpy(value, &one, 2);
    return kParamOk;
  }
  if (number == f::ScaleAcross.id || number == f::ScaleDown.id) {
    const uint32_t v = 10000;
    // A width of 0 or above 4 writes the full four bytes; a width of 2 still holds 10000.
    std::memcpy(value, &v, width == 0 || width > 4 ? 4 : width);
    return kParamOk;
  }
  switch (type) {
    case 1: case 4: case 5: case 7: case 10:
      std::memset(value, 0, 4);
      return kParamOk;
    case 2: case 3:
      std::memset(value, 0, 2);
      return kParamOk;
    case 8:
      std::memset(value, 0, 1);
      return kParamOk;
    // Other types have no fallback, and `value` is left as it was.
    default:
      return kParamNotAvailable;
  }
}

// On entry *length 0 leaves type and width to the lookup, and another length imposes the caller's
// own. Both are updated only on success, but `value` may have been written even on failure. It
// needs eight bytes when a text is read, for the pointer.
uint16_t GetDeviceParam(uint16_t number, RendererContext* context, uint16_t* type, uint32_t* length, void* value) {
  if (type == nullptr || length == nullptr || value == nullptr) return kParamNotAvailable;
  // 1. The job parameter cache; no rule applies to a cached value.
  if (number != 0 && context != nullptr) {
    for (const JobParamEntry& e : context->jobParamCache) {
      // Number 0 ends the cache, and only an entry in state 1 holds a value.
      if (e.number == 0) break;
      if (e.number != number || e.state != 1) continue;
      // A requested length of 1 to 4 copies that many bytes and keeps the caller's type. Otherwise
      // the entry's own type sets the width: 2 bytes for types 2 and 3, 1 for type 8, else 4.
      if (*length >= 1 && *length <= 4) {
        std::memcpy(value, e.value, *length);
      } else {
        const uint32_t w = (e.type == 2 || e.type == 3) ? 2 : e.type == 8 ? 1 : 4;
        std::memcpy(value, e.value, w);
        *type = e.type;
        *length = w;
      }
      return kParamOk;
    }
  }
  // 2. and 3. The definition, or the caller's type and width.
  uint16_t t = 3;
  uint32_t w = 0;
  uint16_t maxLength = 0;
  const uint8_t* address = nullptr;
  const bool defined = FindParamDefinition(context, number, &t, &w, &maxLength, &address);
  if (!defined) {
    t = 3;
    w = 0;
  }
  // The caller's type and width win, but the definition's address stays in use: asking for 2 bytes
  // of a 4-byte default gives its low half.
  if (*length != 0) {
    t = *type;
    w = *length;
  }
  uint32_t textLength = 0;
  bool fromImageText = false;
  Kzpf::CDeviceModelMgr* ddm = DdmOf(context);
  if (t == kParamText) {
    // 4. Text.
    const WCHAR* text = nullptr;
    if (ddm != nullptr && ddm->GetDdmStringRef(nullptr, 0, number, &text) == S_OK && text != nullptr) {
      std::memcpy(value, &text, sizeof(text));
    } else {
      // The empty text goes in first, so `value` holds a readable pointer when neither the model
      // nor the defaults supply a text.
      g_emptyText[0] = 0;
      const WCHAR* empty = g_emptyText;
      std::memcpy(value, &empty, sizeof(empty));
      if (defined && ReadDefaultParam(context, number, t, w, maxLength, address, value, &textLength))
        fromImageText = true;
      else
        SetParamFallback(number, value, t, w);
    }
  } else if (t == kParamBlock) {
    // 5. Blocks always read as zeros.
    std::memset(value, 0, w);
  } else {
    // 6. Everything else.
    int32_t answer = 0;
    if (ddm != nullptr && ddm->GetDdmValue(nullptr, 0, number, &answer) == S_OK) {
      // The answer has 32 bits, so at most four bytes are written. For a wider type the remaining
      // bytes keep what the caller put there, which is why the callers here zero their buffers.
      std::memcpy(value, &answer, w < 4 ? w : 4);
    } else if (!defined || !ReadDefaultParam(context, number, t, w, maxLength, address, value, nullptr)) {
      SetParamFallback(number, value, t, w);
    }
  }
  // 7. Derived values and dependency rules.
  uint16_t status = kParamOk;
  // These two are adjusted from their controllers instead of being checked against a rule.
  if (number == f::ResolutionBound.id || number == f::FormCreationBound.id) {
    ApplyDerivedParam(number, context, value);
  } else if (!CheckParamDependency(number, context)) {
    // A value whose rule is not met still reads as kParamOk when its type has a fallback: 0x0525
    // read as type 1 gives four zero bytes while the output colour is 1.
    status = SetParamFallback(number, value, t, w);
  }
  // 8. What was used.
  if (status == kParamOk) {
    *type = t;
    *length = fromImageText ? textLength : w;
  }
  return status;
}

// Returns 0 on failure too, so a caller cannot tell that from a real zero.
uint64_t GetDeviceParamValue(RendererContext* context, uint16_t number, uint16_t type) {
  if (context == nullptr) return 0;
  uint32_t width;
  switch (type) {
    case 1: case 4: case 5: width = 4; break;
    case 2: case 3: width = 2; break;
    case 8: width = 1; break;
    // Width 0 leaves the type to the lookup; all eight bytes are then returned, being the text's
    // pointer rather than its characters.
    case 6: width = 0; break;
    default: return 0;
  }
  uint16_t t = type;
  uint32_t w = width;
  uint8_t buffer[8] = {};
  if (GetDeviceParam(number, context, &t, &w, buffer) != kParamOk) return 0;
  uint64_t result = 0;
  std::memcpy(&result, buffer, type == 6 ? 8 : width);
  return result;
}

// Only the device model manager is written. A number with a filled cache entry keeps reading its
// old value until LoadJobParamCache runs again.
uint16_t SetDeviceParam(uint16_t number, RendererContext* context, const uint32_t* value) {
  uint16_t type = 0;
  if (value == nullptr || !FindParamDefinition(context, number, &type, nullptr, nullptr, nullptr))
    return kParamNotAvailable;
  // Texts and blocks are accepted without being stored.
  if (type == kParamText || type == kParamBlock) return kParamOk;
  Kzpf::CDeviceModelMgr* ddm = DdmOf(context);
  if (ddm == nullptr) return kParamNotAvailable;
  return ddm->SetDdmValue(nullptr, 0, number, static_cast<int32_t>(*value)) == S_OK ? kParamOk
                                                                                      : kParamNotAvailable;
}

void LoadJobParamCache(RendererContext* context, int fill) {
  if (context == nullptr) return;
  // Resetting first discards the values of an earlier fill; with `fill` 0 that is the whole job.
  std::memcpy(context->jobParamCache, JobParamCacheTemplate(), sizeof(context->jobParamCache));
  context->flags &= ~kFlagParamCacheLoaded;
  if (!fill) return;
  for (JobParamEntry& e : context->jobParamCache) {
    if (e.number == 0) break;
    uint16_t type = 0;
    uint32_t length = 0;
    uint8_t buffer[8] = {};
    if (GetDeviceParam(e.number, context, &type, &length, buffer) == kParamOk) {
      std::memcpy(e.value, buffer, 4);
      // Set only once the value is in place. From here on the entry also answers controller reads
      // made for later entries.
      e.state = 1;
    }
  }
  context->flags |= kFlagParamCacheLoaded;
}

// Returns 1 when both collation parameters are set and otherwise 2, also for a null context.
// `owner` and `data` are only tested for null, which gives 0.
int CheckDeviceFlagPair(const void* owner, RendererContext* context, const void* data) {
  if (owner == nullptr || data == nullptr) return 0;
  const bool printerCollates = GetDeviceParamValue(context, f::DeviceCollatesB.id, 1) != 0 &&
                              GetDeviceParamValue(context, f::DeviceCollatesA.id, 1) != 0;
  return printerCollates ? 1 : 2;
}

namespace {
// The size of T must fit the type number passed, since both go to GetDeviceParam as the caller's
// own choice. A failed read gives 0.
template <typename T>
T ReadTyped(RendererContext* context, uint16_t number, uint16_t type) {
  uint16_t t = type;
  uint32_t w = sizeof(T);
  uint8_t buffer[8] = {};
  if (GetDeviceParam(number, context, &t, &w, buffer) != kParamOk) return 0;
  T value;
  std::memcpy(&value, buffer, sizeof(T));
  return value;
}
}  // namespace

uint32_t GetParamFlag(RendererContext* context, uint16_t number) { return ReadTyped<uint32_t>(context, number, 1); }
int16_t GetParamShort(RendererContext* context, uint16_t number) { return ReadTyped<int16_t>(context, number, 2); }
uint16_t GetParamUShort(RendererContext* context, uint16_t number) { return ReadTyped<uint16_t>(context, number, 3); }
uint32_t GetParamDmFields(RendererContext* context) { return ReadTyped<uint32_t>(context, f::DmFields.id, 5); }

// Errors come back in the value itself as kParamError, so a caller must compare with that before
// using the result. Narrow values have zero upper bytes.
uint64_t GetParamChecked(RendererContext* context, uint16_t number, uint16_t type, uint32_t width) {
  uint8_t buffer[8] = {};
  uint16_t t = type;
  uint32_t w = width;
  if (width > sizeof(buffer)) return kParamError;
  if (GetDeviceParam(number, context, &t, &w, buffer) != kParamOk) return kParamError;
  uint64_t value = 0;
  // The derivation is repeated because GetDeviceParam skips it for cached values. A resolution of
  // 600 leaves ResolutionBound as read, while 1200 clears it.
  if (number == f::ResolutionBound.id || number == f::FormCreationBound.id) {
    uint16_t controller = 0;
    if (number == f::ResolutionBound.id) {
      uint16_t ct = 2;
      uint32_t cw = 2;
      uint8_t cb[8] = {};
      if (GetDeviceParam(f::Resolution.id, context, &ct, &cw, cb) == kParamOk) {
        std::memcpy(&controller, cb, 2);
        if (static_cast<int16_t>(controller) != 600) std::memset(buffer, 0, 4);
      }
    } else if (ReadControllerChecked(context, f::FormCreation.id, &controller) && controller == 1) {
      const uint32_t derived = kFormCreationBoundValue;
      std::memcpy(buffer, &derived, 4);
    }
    std::memcpy(&value, buffer, 8);
    return value;
  }
  // Cached values skipped the rules as well, so they are checked here against the controllers as
  // they read now.
  switch (CheckParamRule(number, context)) {
    case Outcome::Counts:
      std::memcpy(&value, buffer, 8);
      return value;
    case Outcome::CannotEvaluate:
      return kParamError;
    case Outcome::DoesNotCount:
      return HasRuleFallback(number) ? 0 : kParamError;
  }
  return kParamError;
}

}  // namespace kzr
