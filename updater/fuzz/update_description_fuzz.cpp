// The update description as a server sends it: the text as an index and as
// the model's document, plain and as the scrambled file the server keeps,
// each load followed by the reads a run makes of what was loaded.
#include <windows.h>

#include <cstdint>
#include <string>

#include "fuzz_machine.h"
#include "qvupd/Scramble.h"
#include "qvupd/XmlData.h"
#include "win/com.h"

namespace {

// What a run asks of a loaded description.
void Read(const qvupd::CXmlData& xml) {
  std::u16string text;
  for (const std::u16string& model : xml.Models())
    for (unsigned slot = 0; slot < 8; ++slot) xml.GetServerField(model, &text, slot);
  xml.HasModel(u"Quorvel P7410");
  qvupd::Version4 v;
  int32_t value = 0;
  uint32_t number = 0;
  for (int m = -1; m <= xml.GetModuleCount(); ++m) {
    xml.GetModuleKind(m);
    xml.GetModuleLanguage(m);
    xml.GetFirmwareForm(m);
    xml.GetModuleSize(m);
    xml.GetModuleHash(&text, m);
    for (unsigned slot = 0; slot < 8; ++slot) xml.GetModuleString(&text, slot, m);
    for (int selector = 0; selector < 9; ++selector) {
      xml.GetModuleVersion(&v, selector, m);
      xml.GetModuleValue(&value, selector, m);
    }
    const int count = xml.GetModuleVersionCount(m);
    for (int e = -1; e <= count; ++e)
      for (int kind = 0; kind < 20; ++kind) {
        xml.GetListVersion(&v, kind, m, e);
        xml.GetListNumber(&number, kind, m, e);
      }
    xml.IsTargetNumberPair(201402, 10000, 4, 5, m);
    xml.IsExcludedVersion(v, 17, m);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    qvfuzz::Machine();
    return SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
  }();
  if (!ready) __builtin_trap();
  const std::string text(reinterpret_cast<const char*>(data), size);
  {
    qvupd::CXmlData xml;
    xml.LoadText(text);
    Read(xml);
    xml.LoadModulesText(text, u"Quorvel P7410");
    Read(xml);
  }
  // The same bytes as the server's scrambled files.
  const std::vector<uint8_t> scrambled = qvupd::UnscrambleBuffer(data, size, qvupd::kDataFileTable);
  const std::u16string path = qvfuzz::WriteInput(u"FWUpdater.xml", scrambled.data(), scrambled.size());
  qvupd::CXmlData xml;
  xml.Load(path, true);
  xml.LoadModules(path, u"Quorvel P7410", true);
  Read(xml);
  return 0;
}
