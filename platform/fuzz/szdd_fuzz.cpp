// A compressed file of the media or of a driver package (SZDD, as COMPRESS
// and mscompress write it), read as every copy reads it: expanded in memory
// (the driver store, the INF reader) and through LZ32 (the copy streamed into
// a new file, and read and sought in). Both give the same bytes or both
// refuse the file; nothing expanded is longer than the header states or
// than the input can hold; a file that is not compressed reads as it is.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_machine.h"
#include "qvplat/compressed.h"
#include "qvplat/machine.h"
#include "win/lzexpand.h"

namespace {

std::string ReadHost(const std::u16string& winPath) {
  std::ifstream in(qvplat::ToHostPath(winPath), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  qvfuzz::Machine();
  const std::vector<char> bytes(data, data + size);
  const bool compressed = qvplat::IsSzdd(bytes);

  std::vector<char> expanded;
  char missing = 0;
  const bool ok = qvplat::ExpandSzdd(bytes, &expanded, &missing);
  if (ok && !compressed) __builtin_trap();
  // Two bytes of a reference give at most 18, with a control byte per eight.
  const size_t most = size <= 14 ? 0 : (size - 14 + 16) / 17 * 144;
  if (expanded.capacity() > most) __builtin_trap();
  if (ok) {
    uint64_t stated = 0;
    for (int i = 13; i >= 10; --i) stated = (stated << 8) | static_cast<unsigned char>(bytes[static_cast<size_t>(i)]);
    if (expanded.size() != stated) __builtin_trap();
  }

  std::u16string source = qvfuzz::WriteInput(u"in.dl_", data, size);
  const std::u16string target = u"C:\\fuzz\\out.dll";
  std::string sourceAnsi(source.begin(), source.end()), targetAnsi(target.begin(), target.end());
  OFSTRUCT in{}, out{};
  const INT src = LZOpenFileA(sourceAnsi.data(), &in, OF_READ);
  if (src < 0) {
    if (ok || !compressed) __builtin_trap();  // only a damaged header is refused at once
    return 0;
  }
  const INT dst = LZOpenFileA(targetAnsi.data(), &out, OF_CREATE);
  if (dst < 0) __builtin_trap();
  const LONG copied = LZCopy(src, dst);
  LZClose(dst);
  const std::string want = compressed ? std::string(expanded.begin(), expanded.end())
                                      : std::string(bytes.begin(), bytes.end());
  if ((copied >= 0) != (ok || !compressed)) __builtin_trap();
  if (copied >= 0 && (static_cast<size_t>(copied) != want.size() || ReadHost(target) != want)) __builtin_trap();

  // Read and sought in: the same bytes, or the same refusal.
  char part[64];
  const INT read = LZRead(src, part, sizeof part);
  if (copied < 0) {
    if (read >= 0) __builtin_trap();
  } else {
    if (read != static_cast<INT>(std::min(want.size(), sizeof part)) || want.compare(0, read, part, read) != 0)
      __builtin_trap();
    if (LZSeek(src, 0, 2) != static_cast<LONG>(want.size()) || LZSeek(src, 1, 1) != LZERROR_BADVALUE)
      __builtin_trap();
  }
  LZClose(src);
  return 0;
}
