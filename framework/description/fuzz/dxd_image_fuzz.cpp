// A compiled description image as the description cache or a driver
// package holds it: taken with the reader's checks, then walked entry by
// entry and through the lookups the driver uses, and loaded into a tree.
// An image that fails a check is the empty image; none is read past its end.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "DeviceDescription.h"
#include "DxdImage.h"
#include "DxdTree.h"
#include "fuzz_machine.h"

using namespace Kzpf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto image = DxdBinaryImage::FromBytes(std::vector<uint8_t>(data, data + size));
  size_t seen = 0;
  for (DWORD e = 0; e < image->EntryCount(); ++e) {
    const char* key = image->KeyText(e);
    const char* value = image->ValueText(e);
    if (key) seen += std::string(key).size();
    if (value) seen += std::string(value).size();
    (void)image->FirstChild(e);
  }
  for (DWORD s = 0; s < image->StringCount(); ++s) {
    if (const char* text = image->Text(s)) seen += std::string(text).size();
  }

  CDeviceDescription_PlugIn_bin description(DxdBinaryImage::FromBytes(std::vector<uint8_t>(data, data + size)));
  DxdNodeKey root;
  if (description.GetRoot(&root)) {
    std::vector<DxdNodeKey> features;
    description.FindChildByKey(nullptr, "*Feature:", &features);
    for (const DxdNodeKey& feature : features) {
      std::vector<std::string> options;
      description.GetChildValues(&feature, &options, "*Option:", false);
      const char* const* list = nullptr;
      DWORD count = 0;
      description.GetValueList(&feature, &list, &count, "*Opt", true);
      DxdNodeKey child;
      if (description.MoveToFirstChild(&feature, &child)) (void)description.GetText(&child);
    }
    DxdNodeKey found;
    description.FindEntry(nullptr, &found, "*Feature:", "PaperSize");
    const char* text = nullptr;
    DWORD length = 0;
    description.GetValue(nullptr, &text, &length, "*ModelID:", 0);
  }

  // The same bytes as a description file: a compiled file loads or is refused.
  if (size > DxdBinaryImage::kHeaderBytes) {
    const std::u16string path = qvfuzz::WriteInput(u"image.dxd", data, size);
    try {
      CDxdTree tree(path);
    } catch (const std::invalid_argument&) {
    }
  }
  return static_cast<int>(seen & 0);
}
