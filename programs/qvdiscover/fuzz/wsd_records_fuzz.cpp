// What the set-up's WSD helper and the WSD port monitor hand the library:
// the input's first 2,080 bytes are one device record (four texts of 260
// UTF-16 units, in a block of exactly the record's size, zero-filled when
// the input is shorter), the whole input a monitor's PnP-X answer (in a
// block of exactly its size). No text is read past its field or its
// answer, none is longer than its units allow, and an identifier the
// install program would be given is a GUID.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "WsdLibrary.h"
#include "qvplat/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto record = std::make_unique<qvdisc::WsdDeviceRecord>();
  std::memset(record.get(), 0, sizeof(qvdisc::WsdDeviceRecord));
  std::memcpy(record.get(), data, std::min(size, sizeof(qvdisc::WsdDeviceRecord)));
  // An ANSI character is at most two bytes, and a unit at most one character.
  for (const auto* field : {&record->name, &record->id, &record->address, &record->mac})
    if (qvdisc::WsdFieldText(*field).size() > 2 * 259) __builtin_trap();
  const std::string id = qvdisc::WsdFieldText(record->id);
  const std::u16string wide = qvplat::FromAnsi(id);
  if (qvdisc::IsGuidText(wide)) {
    const std::string line = qvdisc::WsdRunCommandLine("C:\\Setup\\bin\\wsdrun.exe", wide, 1500);
    if (line.find('"', 1) == std::string::npos) __builtin_trap();
  }
  auto answer = std::make_unique<BYTE[]>(size ? size : 1);
  if (size) std::memcpy(answer.get(), data, size);
  if (qvdisc::PnpxIdText(answer.get(), size).size() > size) __builtin_trap();
  return 0;
}
