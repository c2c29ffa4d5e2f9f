// A DEVMODE as an application or stored data hands it in: the plug-ins'
// private block located behind either core driver's part, its header read
// and its feature data walked to the block's own size. Nothing outside the
// bytes the caller holds is read. The same bytes as the document-property
// file name a DEVMODE carries: a name is used only as a file directly in
// the user's temporary folder.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <windows.h>

#include "DocPropFile.h"
#include "PrivateDevmode.h"
#include "fuzz_machine.h"
#include "qvplat/text.h"

namespace {

void CheckDocPropName(const uint8_t* data, size_t size) {
  static const std::u16string temp = [] {
    qvfuzz::Machine();
    WCHAR buffer[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    std::u16string folder(buffer, n);
    if (!folder.empty() && folder.back() != u'\\') folder += u'\\';
    return folder;
  }();
  std::u16string name;
  for (size_t i = 0; i < size && data[i]; ++i) name += static_cast<char16_t>(data[i]);
  const std::u16string path = Kzpf::CheckedDocPropFilePath(name);
  if (path.empty()) return;
  if (path.size() <= temp.size() || !qvplat::EqualNoCase(std::u16string_view(path).substr(0, temp.size()), temp))
    __builtin_trap();
  const std::u16string file = path.substr(temp.size());
  if (file.find_first_of(u"\\/:") != std::u16string::npos || file == u"." || file == u"..") __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly the bytes held, so that a read past them is caught.
  auto bytes = std::make_unique<uint8_t[]>(size ? size : 1);
  if (size) std::memcpy(bytes.get(), data, size);
  auto* devmode = reinterpret_cast<const DEVMODEW*>(bytes.get());
  unsigned sum = 0;
  for (int host : {0, 1}) {
    DWORD blockSize = 0;
    const Kzpf::PrivateDevmodeBlock* block =
        Kzpf::LocatePrivateDevmodeBlock(devmode, static_cast<DWORD>(size), host, &blockSize);
    if (block == nullptr) continue;
    // The offset word may place the block at any byte; the header is read
    // through an aligned copy.
    Kzpf::PrivateDevmodeBlock header;
    std::memcpy(&header, block, sizeof header);
    sum += Kzpf::EffectiveBlockVersion(header) + header.dwModelId + header.bFirstUse;
    const auto* features = reinterpret_cast<const uint8_t*>(block) + Kzpf::kPrivateDevmodeHeaderBytes;
    for (DWORD i = 0; i + Kzpf::kPrivateDevmodeHeaderBytes < blockSize; ++i) sum += features[i];
  }
  (void)Kzpf::VersionStringToDword(std::string_view(reinterpret_cast<const char*>(data), size));
  CheckDocPropName(data, size);
  return static_cast<int>(sum & 0);
}
