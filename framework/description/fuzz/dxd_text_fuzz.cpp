// A description file as a printer's installer or an administrator writes
// it: parsed into a tree, compiled, and the image read back. A file either
// loads or is refused with std::invalid_argument; and an image this parser
// compiled passes the reader's checks and reads back to the same entries.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "DxdImage.h"
#include "DxdTree.h"
#include "fuzz_machine.h"

namespace {

// The tree's entries in order, children inside braces.
void Dump(const Kzpf::CParseNode* node, std::string* out) {
  for (; node != nullptr; node = node->GetNext()) {
    if (node->IsPlaceholder()) continue;
    *out += node->GetKey() + ' ' + node->GetValue();
    if (node->GetFirstChild()) {
      *out += '{';
      Dump(node->GetFirstChild(), out);
      *out += '}';
    }
    *out += '\n';
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string path = qvfuzz::WriteInput(u"main.dxd", data, size);
  try {
    Kzpf::CDxdTree tree(path);
    Kzpf::CParseNode* root = nullptr;
    tree.GetRoot(&root);
    std::unique_ptr<Kzpf::DxdBinaryImage> image = Kzpf::DxdBinaryImage::Compile(tree);
    std::unique_ptr<Kzpf::DxdBinaryImage> back = Kzpf::DxdBinaryImage::FromBytes(image->ToBytes());
    if (back->IsEmpty() && image->EntryCount() > 0) std::abort();  // our own image fails our checks
    // The compiled file loads into a tree of the same entries.
    const std::u16string compiled = qvfuzz::WriteInput(u"compiled.dxd", image->ToBytes().data(), image->ToBytes().size());
    Kzpf::CDxdTree again(compiled);
    Kzpf::CParseNode* againRoot = nullptr;
    again.GetRoot(&againRoot);
    std::string first, second;
    Dump(root, &first);
    Dump(againRoot, &second);
    if (first != second) std::abort();
  } catch (const std::invalid_argument&) {
    // refused with its cause: the expected answer to a bad file
  }
  return 0;
}
