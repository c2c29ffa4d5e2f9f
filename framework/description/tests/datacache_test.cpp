/*
 * Takes one cache through a miss, a store without data, a hit and a replacement under the same
 * name. The steps share the cache and the output variables, so their order matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "DataCache.h"

using namespace Kzpf;

namespace {

// The size includes the terminating NUL, so "Two-sided" makes 10 bytes and "Duplex" 7, the sizes
// handed to Store below.
std::unique_ptr<BYTE[]> Block(const char* text) {
  size_t size = std::strlen(text) + 1;
  auto block = std::make_unique<BYTE[]>(size);
  std::memcpy(block.get(), text, size);
  return block;
}

}  // namespace

TEST(DataCacheTest, StoresBlocksByNameAndOwnsThem) {
  CDataCache cache;
  DWORD value = 77, size = 77;
  BYTE* data = nullptr;
  EXPECT_FALSE(cache.Lookup("Duplex*%*DisplayName", &value, &data, &size));
  // A miss leaves the outputs as they were.
  EXPECT_EQ(value, 77u);
  EXPECT_EQ(data, nullptr);

  cache.Store("Duplex*%*DisplayName", 6, nullptr, 4);  // nothing to keep
  EXPECT_FALSE(cache.Lookup("Duplex*%*DisplayName", &value, &data, &size));

  std::unique_ptr<BYTE[]> made = Block("Two-sided");
  // The address is taken before the move empties the pointer; comparing it later shows that Lookup
  // lends the stored block itself, not a copy.
  BYTE* first = made.get();
  cache.Store("Duplex*%*DisplayName", 5, std::move(made), 10);
  ASSERT_TRUE(cache.Lookup("Duplex*%*DisplayName", &value, &data, &size));
  EXPECT_EQ(value, 5u);
  EXPECT_EQ(data, first);
  EXPECT_EQ(size, 10u);
  EXPECT_FALSE(cache.Lookup("duplex*%*DisplayName", &value, &data, &size));  // names compare exactly
  EXPECT_FALSE(cache.Lookup(nullptr, &value, &data, &size));

  // Storing a name again replaces the block; the leak checker of the
  // sanitizer build sees that the old one is released.
  made = Block("Duplex");
  BYTE* second = made.get();
  cache.Store("Duplex*%*DisplayName", 5, std::move(made), 7);
  ASSERT_TRUE(cache.Lookup("Duplex*%*DisplayName", &value, &data, &size));
  EXPECT_EQ(data, second);
  EXPECT_EQ(size, 7u);
  EXPECT_STREQ(reinterpret_cast<const char*>(data), "Duplex");
}
