#include <gtest/gtest.h>

#include <cstring>

#include "DataCache.h"

using namespace Kzpf;

namespace {

BYTE* Block(const char* text) {
  size_t size = std::strlen(text) + 1;
  BYTE* block = new BYTE[size];
  std::memcpy(block, text, size);
  return block;
}

}  // namespace

TEST(DataCacheTest, StoresBlocksByNameAndOwnsThem) {
  CDataCache cache;
  DWORD value = 77, size = 77;
  BYTE* data = nullptr;
  EXPECT_FALSE(cache.Lookup("Duplex*%*DisplayName", &value, &data, &size));
  EXPECT_EQ(value, 77u);
  EXPECT_EQ(data, nullptr);

  cache.Store("Duplex*%*DisplayName", 6, nullptr, 4);  // nothing to keep
  EXPECT_FALSE(cache.Lookup("Duplex*%*DisplayName", &value, &data, &size));

  BYTE* first = Block("Two-sided");
  cache.Store("Duplex*%*DisplayName", 5, first, 10);
  ASSERT_TRUE(cache.Lookup("Duplex*%*DisplayName", &value, &data, &size));
  EXPECT_EQ(value, 5u);
  EXPECT_EQ(data, first);
  EXPECT_EQ(size, 10u);
  EXPECT_FALSE(cache.Lookup("duplex*%*DisplayName", &value, &data, &size));  // names compare exactly
  EXPECT_FALSE(cache.Lookup(nullptr, &value, &data, &size));

  // Storing a name again replaces the block; the leak checker of the
  // sanitizer build sees that the old one is released.
  BYTE* second = Block("Duplex");
  cache.Store("Duplex*%*DisplayName", 5, second, 7);
  ASSERT_TRUE(cache.Lookup("Duplex*%*DisplayName", &value, &data, &size));
  EXPECT_EQ(data, second);
  EXPECT_EQ(size, 7u);
  cache.Store("Duplex*%*DisplayName", 5, second, 7);  // the same block again is kept
  ASSERT_TRUE(cache.Lookup("Duplex*%*DisplayName", &value, &data, &size));
  EXPECT_STREQ(reinterpret_cast<const char*>(data), "Duplex");
}
