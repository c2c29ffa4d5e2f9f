// The driver's modules carry the driver's one version (p7410_version.h) in
// their version resource, read back from the files as an updater or
// installer reads them: without loading them.
#include <win/version.h>
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "p7410_version.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"

namespace {

TEST(P7410Version, TheDriversModulesCarryTheDriversVersion) {
  // P7410_VERSION must expand to a comma-separated list of at least four numbers, since parts[0]
  // to parts[3] are read below.
  const WORD parts[] = {P7410_VERSION};
  for (const char* module : {"kzdrvui", "kzrender"}) {
    SCOPED_TRACE(module);
    std::u16string path = qvplat::FromUtf8((qvplat::ModuleOutputDir() / (std::string(module) + ".so")).string());
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    // Zero means the file has no readable version resource; stopping here keeps an empty block
    // from being queried.
    ASSERT_GT(size, 0u) << GetLastError();
    std::vector<uint8_t> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
    // A null handle shows that reading the version did not leave the module loaded in this
    // process.
    EXPECT_EQ(GetModuleHandleW(path.c_str()), nullptr);

    LPVOID value = nullptr;
    UINT length = 0;
    // The returned pointer lies inside block, so block has to outlive each use of value.
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
    auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    // Each DWORD packs two parts, the first in the high word: 1, 2, 3, 4 would give 0x00010002
    // here and 0x00030004 below.
    EXPECT_EQ(fixed->dwFileVersionMS, DWORD(parts[0]) << 16 | parts[1]);
    EXPECT_EQ(fixed->dwFileVersionLS, DWORD(parts[2]) << 16 | parts[3]);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwProductVersionLS, fixed->dwFileVersionLS);

    // 040904b0 names the string table: language 0x0409 (US English), code page 0x04b0 (1200,
    // Unicode).
    for (const char16_t* key : {u"\\StringFileInfo\\040904b0\\FileVersion", u"\\StringFileInfo\\040904b0\\ProductVersion"}) {
      ASSERT_TRUE(VerQueryValueW(block.data(), key, &value, &length));
      EXPECT_EQ(qvplat::ToUtf8(static_cast<const char16_t*>(value)), P7410_VERSION_TEXT);
    }
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\OriginalFilename", &value, &length));
    EXPECT_EQ(qvplat::ToUtf8(static_cast<const char16_t*>(value)), std::string(module) + ".dll");
  }
}

}  // namespace
