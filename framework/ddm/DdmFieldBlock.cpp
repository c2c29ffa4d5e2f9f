#include "DdmFieldBlock.h"

#include <cstring>
#include <vector>

#include "DdmIds.h"
#include "DdmRecord.h"
#include "DeviceModelMgrDdm.h"

namespace Kzpf {
namespace {

struct Field {
  WORD id;
  int type;
  DWORD size;
};

// Every offered field with its interface type and size, in the manager's
// order; false when the block could not be laid out.
bool Collect(CDeviceModelMgrDdm& manager, std::vector<Field>* fields, uint64_t* dataSize) {
  std::vector<WORD> ids;
  manager.GetAllDdmIds(ids);
  if (ids.size() > 0xFFFF) return false;
  *dataSize = 0;
  for (WORD id : ids) {
    int type = kDdmTypeInteger;
    const int size = manager.GetDdmFieldSize(id, &type);
    const DWORD bytes = size < 0 ? 0 : static_cast<DWORD>(size);
    fields->push_back({id, type, bytes});
    *dataSize += bytes;
  }
  return kDdmBlockHeader + uint64_t{kDdmBlockEntry} * fields->size() + *dataSize <= 0xFFFFFFFFull;
}

// Internal ids of the fields the write treats apart, and their external ids.
constexpr WORD kPaperSizeExternal = 0x0008;
constexpr WORD kPaperSizeInternal = 0x0008;
constexpr WORD kOutputColorExternal = 0x010E;
constexpr WORD kOutputColorInternal = 0x010E;
constexpr WORD kColorModeSwitchExternal = 0x2512;
constexpr WORD kColorModeInternal = 0x724B;
constexpr WORD kMemoryExternal = 0x0323;
constexpr WORD kMemoryInternal = 0x1103;
constexpr WORD kFieldExternal0594 = 0x0594;
constexpr WORD kFieldInternal2012 = 0x2012;

}  // namespace

DWORD DdmFieldBlockSize(CDeviceModelMgrDdm& manager) {
  std::vector<Field> fields;
  uint64_t dataSize = 0;
  if (!Collect(manager, &fields, &dataSize)) return 0;
  return static_cast<DWORD>(kDdmBlockHeader + kDdmBlockEntry * fields.size() + dataSize);
}

int32_t ReadDdmFieldBlock(CDeviceModelMgrDdm& manager, DEVMODEW* devmode, DWORD devmodeSize, BYTE* block,
                          DWORD size) {
  std::vector<Field> fields;
  uint64_t dataSize = 0;
  if (block == nullptr || !Collect(manager, &fields, &dataSize)) return kDdmFailed;
  const uint64_t total = kDdmBlockHeader + uint64_t{kDdmBlockEntry} * fields.size() + dataSize;
  if (size != total) return kDdmFailed;

  PutLe16(block, static_cast<WORD>(fields.size()));
  PutLe32(block + 4, static_cast<DWORD>(dataSize));
  BYTE* entries = block + kDdmBlockHeader;
  BYTE* values = entries + kDdmBlockEntry * fields.size();
  DWORD offset = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    const Field& field = fields[i];
    BYTE* entry = entries + kDdmBlockEntry * i;
    PutLe16(entry, InternalToExternalDdmId(field.id));
    PutLe16(entry + 2, static_cast<WORD>(field.type + 1));
    PutLe32(entry + 4, field.size);
    PutLe32(entry + 8, offset);
    if (uint64_t{offset} + field.size > dataSize) return kDdmFailed;
    BYTE* value = values + offset;
    std::memset(value, 0, field.size);
    // A field whose own read fails keeps the zeros.
    if (field.type == kDdmTypeInteger) {
      int32_t number = 0;
      if (FAILED(manager.GetDdmValue(devmode, devmodeSize, field.id, &number))) number = 0;
      BYTE bytes[4];
      PutLe32(bytes, static_cast<DWORD>(number));
      std::memcpy(value, bytes, field.size < 4 ? field.size : 4);
    } else if (field.type == kDdmTypeText) {
      std::vector<char> text(field.size + 1, 0);
      unsigned length = field.size;
      if (FAILED(manager.GetDdmStringA(devmode, devmodeSize, field.id, text.data(), &length))) text.assign(text.size(), 0);
      std::memcpy(value, text.data(), field.size);
      if (field.size != 0) value[field.size - 1] = 0;  // the text ends inside its field
    } else if (field.type == kDdmTypeFont) {
      LOGFONTA font{};
      if (FAILED(manager.GetDdmLogFontA(field.id, &font))) font = LOGFONTA{};
      std::memcpy(value, &font, field.size < sizeof font ? field.size : sizeof font);
    }
    offset += field.size;
  }
  return kDdmOk;
}

int32_t WriteDdmFieldBlock(CDeviceModelMgrDdm& manager, DEVMODEW* devmode, DWORD devmodeSize, const BYTE* block,
                           DWORD size, bool postScript) {
  if (block == nullptr || size < kDdmBlockHeader) return kDdmFailed;
  const WORD count = GetLe16(block);
  const DWORD dataSize = GetLe32(block + 4);
  const uint64_t total = kDdmBlockHeader + uint64_t{kDdmBlockEntry} * count + dataSize;
  if (size != total) return kDdmFailed;

  int32_t outputColor = 0;
  if (FAILED(manager.GetDdmValue(devmode, devmodeSize, kOutputColorInternal, &outputColor))) outputColor = 0;
  int32_t memory = 0, field2012 = 0;
  bool memoryKnown = false, field2012Known = false;
  if (!postScript) {
    memoryKnown = SUCCEEDED(manager.GetDdmValue(devmode, devmodeSize, kMemoryInternal, &memory));
    field2012Known = SUCCEEDED(manager.GetDdmValue(devmode, devmodeSize, kFieldInternal2012, &field2012));
  }
  if (count == 0) return kDdmOk;

  const BYTE* entries = block + kDdmBlockHeader;
  const BYTE* values = entries + kDdmBlockEntry * count;
  bool colorChanged = false;
  int32_t newColor = 0;
  int32_t colorSwitch = 0;
  bool paperGiven = false;
  int32_t paper = 0;

  // The block is the caller's: it is read, never written. An entry that
  // names no field, or that a field does not take, leaves that setting as
  // it was; the write still answers 1, as callers of the interface expect.
  for (WORD i = 0; i < count; ++i) {
    const BYTE* entry = entries + kDdmBlockEntry * i;
    const WORD external = GetLe16(entry);
    const WORD type = GetLe16(entry + 2);
    const DWORD valueSize = GetLe32(entry + 4);
    const DWORD offset = GetLe32(entry + 8);
    // Nothing outside the value area is read.
    if (uint64_t{offset} + valueSize > dataSize) continue;
    const BYTE* value = values + offset;
    const WORD internal = ExternalToInternalDdmId(external);
    if (type == kDdmBlockInteger) {
      if (valueSize < 4) continue;
      const int32_t v = static_cast<int32_t>(GetLe32(value));
      if (!postScript && ((external == kMemoryExternal && memoryKnown && v == memory) ||
                          (external == kFieldExternal0594 && field2012Known && v == field2012))) {
        continue;  // the value it has: not written at all
      }
      if (external == kOutputColorExternal && v != outputColor && v >= 4 && v <= 9) {
        colorChanged = true;
        newColor = v;
      }
      if (external == kColorModeSwitchExternal) colorSwitch = v;
      if (internal != 0) manager.SetDdmValue(devmode, devmodeSize, internal, v);
      if (external == kPaperSizeExternal) {
        paperGiven = true;
        paper = v;
      }
    } else if (type == kDdmBlockText) {
      // A text must end inside its size; one that does not is not guessed at.
      const char* text = reinterpret_cast<const char*>(value);
      if (valueSize == 0 || std::memchr(text, 0, valueSize) == nullptr) continue;
      if (internal != 0) manager.SetDdmStringA(devmode, devmodeSize, internal, text, valueSize);
    } else if (type == kDdmBlockFont) {
      if (valueSize < sizeof(LOGFONTA)) continue;
      LOGFONTA font;
      std::memcpy(&font, value, sizeof font);
      if (internal != 0) manager.SetDdmLogFontA(internal, font);
    }
  }

  // The paper size last, so that no field that follows it in the block and
  // changes the paper size has the last word.
  if (paperGiven) manager.SetDdmValue(devmode, devmodeSize, kPaperSizeInternal, paper);
  // Output colours 4 to 9 are colour modes that need the colour-mode
  // switch; without it the earlier output colour is put back.
  if (colorChanged) {
    if (colorSwitch == 1) {
      manager.SetDdmValue(devmode, devmodeSize, kColorModeInternal, newColor - 4);
    } else {
      manager.SetDdmValue(devmode, devmodeSize, kOutputColorInternal, outputColor);
    }
  }
  return kDdmOk;
}

}  // namespace Kzpf
