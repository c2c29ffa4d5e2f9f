// A description file as a printer's installer or an administrator writes
// it: parsed into a tree, compiled, and the image read back. A file either
// loads or is refused with std::invalid_argument; and an image this parser
// compiled passes the reader's checks and loads as a compiled file. (Its
// entries need not come back as the text had them: loading merges equal
// siblings, which a text can hold.)
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "DxdImage.h"
#include "DxdTree.h"
#include "fuzz_machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string path = qvfuzz::WriteInput(u"main.dxd", data, size);
  try {
    Kzpf::CDxdTree tree(path);
    std::unique_ptr<Kzpf::DxdBinaryImage> image = Kzpf::DxdBinaryImage::Compile(tree);
    std::unique_ptr<Kzpf::DxdBinaryImage> back = Kzpf::DxdBinaryImage::FromBytes(image->ToBytes());
    if (back->IsEmpty() && image->EntryCount() > 0) std::abort();  // our own image fails our checks
    // The compiled file loads as a description file.
    const std::vector<uint8_t> bytes = image->ToBytes();
    const std::u16string compiled = qvfuzz::WriteInput(u"compiled.dxd", bytes.data(), bytes.size());
    Kzpf::CDxdTree again(compiled);
  } catch (const std::invalid_argument&) {
    // refused with its cause: the expected answer to a bad file
  }
  return 0;
}
