// The process-wide feature attribute cache: which keys it keeps, that the
// first stored text stays, that racing first users get one instance and one
// text, and that the exit clean-up releases it once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AttributeCache.h"
#include "DeviceDescription.h"

namespace {

using Kzpf::CAttributeCache_Singleton;
using Kzpf::DxdNodeKey;

// Each test uses node indices of its own: the cache lives for the process.
DxdNodeKey Entry(DWORD index) { return DxdNodeKey{nullptr, index}; }

TEST(AttributeCache, OnlyTheCachedKeysHaveTablesAndTheKeywordMapsShareOne) {
  CAttributeCache_Singleton* cache = CAttributeCache_Singleton::GetInstance();
  const char* cached[] = {"*OEMDataType:", "*Featuretype:", "*GPDKeywordMap:", "*PPDKeywordMap:",
                          "*InputType:",   "*Security:",    "*DataType:",      "*FeatureProperty:"};
  for (const char* key : cached) EXPECT_NE(cache->TableForKey(key), nullptr) << key;
  EXPECT_EQ(cache->TableForKey("*GPDKeywordMap:"), cache->TableForKey("*PPDKeywordMap:"));
  std::set<CAttributeCache_Singleton::Table*> tables;
  for (const char* key : cached) tables.insert(cache->TableForKey(key));
  EXPECT_EQ(tables.size(), 7u);

  const DxdNodeKey entry = Entry(1001);
  const char* uncached[] = {"*Option:", "*DataType:X", "*DataType", "*datatype:", "DataType:", "", nullptr};
  for (const char* key : uncached) {
    cache->StoreAttribute(&entry, key, "stored");
    EXPECT_EQ(cache->LookupAttribute(&entry, key), nullptr) << (key ? key : "null");
    EXPECT_EQ(cache->TableForKey(key), nullptr) << (key ? key : "null");
  }
  EXPECT_EQ(cache->LookupAttribute(&entry, "*DataType:"), nullptr) << "a near key must not store under a cached one";
}

TEST(AttributeCache, EntriesAreKeptPerKeyAndTheFirstStoredTextStays) {
  CAttributeCache_Singleton* cache = CAttributeCache_Singleton::GetInstance();
  const DxdNodeKey entry = Entry(2001);
  const DxdNodeKey other = Entry(2002);
  static const char kPickOne[] = "PICKONE";
  static const char kBoolean[] = "BOOLEAN";
  static const char kAdmin[] = "Admin";

  EXPECT_EQ(cache->LookupAttribute(&entry, "*InputType:"), nullptr);
  cache->StoreAttribute(&entry, "*InputType:", kPickOne);
  cache->StoreAttribute(&entry, "*InputType:", kBoolean);
  cache->StoreAttribute(&entry, "*Security:", kAdmin);
  EXPECT_EQ(cache->LookupAttribute(&entry, "*InputType:"), kPickOne) << "the same pointer, not a copy";
  EXPECT_EQ(cache->LookupAttribute(&entry, "*Security:"), kAdmin);
  EXPECT_EQ(cache->LookupAttribute(&other, "*InputType:"), nullptr);

  // The two keyword-map keys are one table, keyed by the entry alone.
  cache->StoreAttribute(&other, "*GPDKeywordMap:", "GPD");
  cache->StoreAttribute(&other, "*PPDKeywordMap:", "PPD");
  EXPECT_STREQ(cache->LookupAttribute(&other, "*PPDKeywordMap:"), "GPD");

  // Nothing to key or nothing to keep: nothing stored.
  cache->StoreAttribute(nullptr, "*DataType:", "x");
  EXPECT_EQ(cache->LookupAttribute(nullptr, "*DataType:"), nullptr);
  cache->StoreAttribute(&entry, "*DataType:", nullptr);
  EXPECT_EQ(cache->LookupAttribute(&entry, "*DataType:"), nullptr);
  cache->StoreAttribute(&entry, "*DataType:", "PRINTERDATA");
  EXPECT_STREQ(cache->LookupAttribute(&entry, "*DataType:"), "PRINTERDATA") << "a null store does not block a later one";
}

TEST(AttributeCache, RacingFirstUsersGetOneInstanceAndOneText) {
  constexpr int kThreads = 16;
  std::vector<CAttributeCache_Singleton*> seen(kThreads);
  std::vector<const char*> found(kThreads);
  std::vector<std::string> texts;
  for (int i = 0; i < kThreads; ++i) texts.push_back("text " + std::to_string(i));
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      CAttributeCache_Singleton* cache = CAttributeCache_Singleton::GetInstance();
      seen[i] = cache;
      // Every thread misses, "reads" its own text and stores it, as two
      // storages binding at once do; each then answers the stored text.
      const DxdNodeKey entry = Entry(3001);
      cache->SetDeviceDescription(nullptr);
      if (cache->LookupAttribute(&entry, "*FeatureProperty:") == nullptr) {
        cache->StoreAttribute(&entry, "*FeatureProperty:", texts[i].c_str());
      }
      for (DWORD n = 0; n < 200; ++n) {
        const DxdNodeKey mine = Entry(4000 + n);
        cache->StoreAttribute(&mine, "*OEMDataType:", texts[i].c_str());
      }
      found[i] = cache->LookupAttribute(&entry, "*FeatureProperty:");
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(seen[i], seen[0]) << i;
    EXPECT_NE(found[i], nullptr) << i;
    EXPECT_EQ(found[i], found[0]) << i;
  }
  EXPECT_EQ(CAttributeCache_Singleton::GetInstance(), seen[0]);
  EXPECT_EQ(seen[0]->TableForKey("*OEMDataType:")->size(), 200u);
}

// The exit clean-up, watched from exit handlers registered around the
// cache's first use: the one registered after it runs first and must still
// find the stored text, the one registered before runs after the cache is
// gone and must find a new, empty one.
const DxdNodeKey kExitEntry{nullptr, 5001};

void BeforeRelease() {
  const char* text = CAttributeCache_Singleton::GetInstance()->LookupAttribute(&kExitEntry, "*Security:");
  std::fprintf(stderr, "cache %s\n", text != nullptr ? "alive" : "GONE EARLY");
  if (text == nullptr) std::_Exit(3);
}

void AfterRelease() {
  // Made afresh here; its own exit handler releases it again.
  const char* text = CAttributeCache_Singleton::GetInstance()->LookupAttribute(&kExitEntry, "*Security:");
  std::fprintf(stderr, "cache %s\n", text == nullptr ? "released" : "NOT RELEASED");
  if (text != nullptr) std::_Exit(4);
}

// The spooler serves every queue in one process: two drivers' descriptions
// have entries of the same index, and each keeps its own texts.
TEST(AttributeCache, TheTextsOfTwoDescriptionsDoNotMix) {
  class Empty : public Kzpf::CDeviceDescription_PlugIn_bin {
   public:
    Empty() : CDeviceDescription_PlugIn_bin(nullptr) {}
  };
  Empty first, second;
  ASSERT_NE(first.InstanceId(), second.InstanceId());
  CAttributeCache_Singleton* cache = CAttributeCache_Singleton::GetInstance();
  const DxdNodeKey entry = Entry(6001);
  static const char kOne[] = "OEMDM";
  static const char kTwo[] = "PRINTERDATA";
  cache->StoreAttribute(&first, &entry, "*OEMDataType:", kOne);
  cache->StoreAttribute(&second, &entry, "*OEMDataType:", kTwo);
  EXPECT_EQ(cache->LookupAttribute(&first, &entry, "*OEMDataType:"), kOne);
  EXPECT_EQ(cache->LookupAttribute(&second, &entry, "*OEMDataType:"), kTwo);
  EXPECT_EQ(cache->ReadAttribute(&first, &entry, "*OEMDataType:"), kOne) << "a hit is not read again";
  const DxdNodeKey missing = Entry(6002);
  EXPECT_EQ(cache->ReadAttribute(&first, &missing, "*OEMDataType:"), nullptr) << "the empty description has none";
}

TEST(AttributeCacheDeathTest, TheExitCleanUpReleasesTheCacheOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit(AfterRelease);
        CAttributeCache_Singleton::GetInstance()->StoreAttribute(&kExitEntry, "*Security:", "Admin");
        std::atexit(BeforeRelease);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "cache alive(.|\n)*cache released");
}

}  // namespace
