// Version blocks read from module files that are never loaded: the test
// module qvresfix.dll (resources_fixture/resfix.rc) copied onto the test's
// machine, whole and damaged.
#include <win/version.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fresh_machine.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"

namespace fs = std::filesystem;

namespace {

// Keeps the bytes of the whole test module in `module_`, from which tests write intact or altered
// copies to the machine's disk and query those by path.
class VersionInfoTest : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    // The module is loaded here just to learn where its file lies. It is released before the file
    // is read, and the tests work on copies under other paths.
    HMODULE module = LoadLibraryW(u"qvresfix.dll");
    ASSERT_NE(module, nullptr);
    WCHAR name[MAX_PATH];
    DWORD n = GetModuleFileNameW(module, name, MAX_PATH);
    FreeLibrary(module);
    ASSERT_GT(n, 0u);
    // `n` does not count the terminator, so the string is built from exactly the path's
    // characters.
    std::ifstream in(qvplat::ToHostPath(std::u16string(name, n)), std::ios::binary);
    module_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_FALSE(module_.empty());
    fs::create_directories(root() / "c" / "ver");
  }

  // Writes `bytes` as C:\ver\<name> and gives its path.
  std::u16string Put(const std::string& name, const std::vector<char>& bytes) {
    std::ofstream(root() / "c" / "ver" / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return u"C:\\ver\\" + qvplat::FromUtf8(name);
  }

  // The offset of the version block in the module file.
  size_t BlockAt() const {
    // `sizeof key` includes the terminating zero, so the search matches the complete UTF-16 key.
    // The block begins 6 bytes earlier, with three 16-bit words: its length, the length of its
    // value, and its type.
    const char16_t key[] = u"VS_VERSION_INFO";
    std::string pattern(reinterpret_cast<const char*>(key), sizeof key);
    size_t at = std::string_view(module_.data(), module_.size()).find(pattern);
    EXPECT_NE(at, std::string_view::npos);
    return at - 6;
  }

  std::vector<char> module_;
};

// Empty when the file has no usable block, leaving the cause in the last error for the caller. The
// handle starts at 7 so that the 0 expected afterwards must have been written by the call.
std::vector<uint8_t> Read(const std::u16string& path) {
  DWORD handle = 7;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  EXPECT_EQ(handle, 0u);
  if (size == 0) return {};
  std::vector<uint8_t> block(size);
  EXPECT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data())) << GetLastError();
  return block;
}

std::u16string Text(const std::vector<uint8_t>& block, const char16_t* path) {
  LPVOID value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), path, &value, &length)) return u"<none>";
  auto* text = static_cast<const char16_t*>(value);
  EXPECT_EQ(length, std::char_traits<char16_t>::length(text) + 1) << qvplat::ToUtf8(path);
  return text;
}

TEST_F(VersionInfoTest, FixedPartTranslationsAndTextsComeFromTheFile) {
  std::u16string path = Put("whole.dll", module_);
  std::vector<uint8_t> block = Read(path);
  ASSERT_FALSE(block.empty()) << GetLastError();
  EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr);  // read, not loaded

  LPVOID value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  VS_FIXEDFILEINFO fixed;
  // Copied out so that the checks do not depend on how the byte buffer is aligned, and so that the
  // ANSI result can be compared with it later.
  std::memcpy(&fixed, value, sizeof fixed);
  EXPECT_EQ(fixed.dwSignature, VS_FFI_SIGNATURE);
  EXPECT_EQ(fixed.dwStrucVersion, VS_FFI_STRUCVERSION);
  EXPECT_EQ(fixed.dwFileVersionMS, 0x00030001u);
  EXPECT_EQ(fixed.dwFileVersionLS, 0x0004000Fu);
  EXPECT_EQ(fixed.dwProductVersionMS, 0x00030001u);
  EXPECT_EQ(fixed.dwFileOS, VOS_NT_WINDOWS32);
  EXPECT_EQ(fixed.dwFileType, VFT_DLL);

  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length));
  // Two pairs of language and code page, 4 bytes each. 0x0409 with 1200 (0x04B0) is the table name
  // 040904b0 used in the paths below.
  ASSERT_EQ(length, 8u);
  WORD pairs[4];
  std::memcpy(pairs, value, sizeof pairs);
  EXPECT_EQ(pairs[0], 0x0409);
  EXPECT_EQ(pairs[1], 1200);
  EXPECT_EQ(pairs[2], 0x0407);

  // The misses fail at different depths: a table without that text, a table that does not exist,
  // and a path that goes on below a value.
  struct Case {
    const char16_t* path;
    const char16_t* text;
  } cases[] = {
      {u"\\StringFileInfo\\040904b0\\FileVersion", u"3.1.4.15"},
      {u"\\StringFileInfo\\040904B0\\filedescription", u"Resource test module"},  // keys without case
      {u"\\StringFileInfo\\040704b0\\FileDescription", u"Ressourcen-Testmodul \u00e4\u00f6"},
      {u"\\StringFileInfo\\040704b0\\FileVersion", u"<none>"},
      {u"\\StringFileInfo\\041104b0\\FileVersion", u"<none>"},
      {u"\\VarFileInfo\\Translation\\More", u"<none>"},
  };
  for (auto& c : cases) EXPECT_EQ(Text(block, c.path), c.text) << qvplat::ToUtf8(c.path);

  // The ANSI calls: texts converted into the block's own room, the fixed
  // part as it is.
  DWORD sizeA = GetFileVersionInfoSizeA("C:\\ver\\whole.dll", nullptr);
  ASSERT_EQ(sizeA, block.size());
  std::vector<uint8_t> blockA(sizeA);
  ASSERT_TRUE(GetFileVersionInfoA("C:\\ver\\whole.dll", 0, sizeA, blockA.data()));
  ASSERT_TRUE(VerQueryValueA(blockA.data(), "\\StringFileInfo\\040904b0\\FileDescription", &value, &length));
  EXPECT_STREQ(static_cast<const char*>(value), "Resource test module");
  // Twenty characters and the terminator.
  EXPECT_EQ(length, 21u);
  ASSERT_TRUE(VerQueryValueA(blockA.data(), "\\StringFileInfo\\040704b0\\FileDescription", &value, &length));
  // Converted back to UTF-16 for the comparison, so the test does not rely on the bytes the ANSI
  // code page gives the umlauts.
  EXPECT_EQ(qvplat::FromAnsi(static_cast<const char*>(value)), u"Ressourcen-Testmodul \u00e4\u00f6");
  ASSERT_TRUE(VerQueryValueA(blockA.data(), "\\", &value, &length));
  EXPECT_EQ(std::memcmp(value, &fixed, sizeof fixed), 0);

  // A buffer that holds the block but not the room: every query but ANSI texts.
  const uint16_t blockSize = static_cast<uint16_t>(block[0] | block[1] << 8);
  // Four extra bytes of 0xAA act as a guard to show whether the call writes beyond the length it
  // was given.
  std::vector<uint8_t> small(blockSize + 4u, 0xAA);
  EXPECT_FALSE(GetFileVersionInfoW(path.c_str(), 0, blockSize - 1u, small.data()));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, blockSize, small.data()));
  EXPECT_EQ(small[blockSize], 0xAA);  // nothing written past the length given
  EXPECT_EQ(Text(small, u"\\StringFileInfo\\040904b0\\FileVersion"), u"3.1.4.15");
  // The wide query of this text has just worked; the ANSI one needs room to convert into, and this
  // buffer has none.
  EXPECT_FALSE(VerQueryValueA(small.data(), "\\StringFileInfo\\040904b0\\FileVersion", &value, &length));
}

// A file without a sound version block gives no size and no block, with the
// cause in the last error; nothing is read past what the file holds.
TEST_F(VersionInfoTest, DamagedOrMissingBlocksAreRefused) {
  const size_t at = BlockAt();
  // Overwrites bytes at an offset counted from the start of the version block, in a fresh copy.
  // The file keeps its size, so just the patched field is wrong. `offset` plus the bytes must stay
  // within the module.
  auto patched = [&](size_t offset, std::vector<uint8_t> bytes) {
    std::vector<char> copy = module_;
    std::memcpy(copy.data() + at + offset, bytes.data(), bytes.size());
    return copy;
  };
  // Low byte first, as the block stores its words: 0x1234 becomes 34 12.
  auto le16 = [](unsigned v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)}; };
  const unsigned rootLength = static_cast<uint8_t>(module_[at]) | static_cast<uint8_t>(module_[at + 1]) << 8;
  // The first child (StringFileInfo) starts after the root's header, key and
  // fixed part: 6 + 32 bytes, then 52.
  const size_t child = 92;
  auto moduleFile = [](const char* name) {
    std::ifstream in(qvplat::ModuleOutputDir() / name, std::ios::binary);
    std::vector<char> bytes(std::istreambuf_iterator<char>(in), (std::istreambuf_iterator<char>()));
    // Without this check a module that could not be read would be written as an empty file, and
    // might give the expected error for the wrong reason.
    EXPECT_GT(bytes.size(), 1024u) << name;
    return bytes;
  };
  // ERROR_INVALID_DATA stands for a block that is found but unsound, ERROR_RESOURCE_DATA_NOT_FOUND
  // for a file in which none can be reached. The patched offsets are 0 for the length, 4 for the
  // type, 6 for the key and 40 for the fixed part's signature. A length of 4 is less than the
  // 6-byte header, and a child as long as the root, starting at 92, ends beyond it. Thirty-two
  // bytes of 'A' also cover the key's terminator.
  struct Case {
    const char* name;
    std::vector<char> file;
    DWORD error;
  } cases[] = {
      {"root-longer.dll", patched(0, le16(rootLength + 64)), ERROR_INVALID_DATA},
      {"root-short.dll", patched(0, le16(4)), ERROR_INVALID_DATA},
      {"child-longer.dll", patched(child, le16(rootLength)), ERROR_INVALID_DATA},
      {"key-unended.dll", patched(6, std::vector<uint8_t>(32, 'A')), ERROR_INVALID_DATA},
      {"signature.dll", patched(40, {0, 0, 0, 0}), ERROR_INVALID_DATA},
      {"type.dll", patched(4, le16(7)), ERROR_INVALID_DATA},
      {"no-version.dll", patched(6, {'W', 0}), ERROR_INVALID_DATA},
      {"text.dll", std::vector<char>(4096, 'x'), ERROR_RESOURCE_DATA_NOT_FOUND},
      {"qvresnone.dll", moduleFile("qvresnone.so"), ERROR_RESOURCE_DATA_NOT_FOUND},  // no directory
      {"qvresbad.dll", moduleFile("qvresbad.so"), ERROR_RESOURCE_DATA_NOT_FOUND},  // one claiming more than it holds
      {"cut.dll", std::vector<char>(module_.begin(), module_.begin() + module_.size() / 2),
       ERROR_RESOURCE_DATA_NOT_FOUND},
  };
  for (auto& c : cases) {
    std::u16string path = Put(c.name, c.file);
    SetLastError(0);
    EXPECT_EQ(GetFileVersionInfoSizeW(path.c_str(), nullptr), 0u) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
    // Larger than any length a 16-bit field can state, so the refusal below cannot be blamed on
    // the buffer's size.
    std::vector<uint8_t> buffer(65536);
    EXPECT_FALSE(GetFileVersionInfoW(path.c_str(), 0, DWORD(buffer.size()), buffer.data())) << c.name;
  }
  SetLastError(0);
  EXPECT_EQ(GetFileVersionInfoSizeW(u"C:\\ver\\absent.dll", nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
