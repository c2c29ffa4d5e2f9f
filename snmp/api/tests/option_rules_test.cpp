// The option object's rules that need no printer: the media-size and level
// conversions, the names of the getters, and the user object's block rules.
#include <gtest/gtest.h>

#include <cstring>

#include "CPSWPluginUSM.h"
#include "PSWDeviceOption.h"

namespace {

// The exported base leaves the model check open; the conversions are its
// protected members.
class Probe : public CPSWDevCommOption {
 public:
  bool is_supported_OID(const char*) override { return true; }
  using CPSWDevCommOption::ConvertMediumLevel;
  using CPSWDevCommOption::MediaDimensionToMediumSize;
  void set_trays(int count) { input_count_ = count; }
  void set_memory(long kilobytes) { memory_size_ = kilobytes; }
};

TEST(MediumSize, ByDimensionsInMicrometres) {
  struct Case {
    long unit, feed, cross_feed, size, direction;
  };
  const Case cases[] = {
      {4, 297000, 210000, 25, 3},     // A4, fed long edge first
      {4, 210000, 297000, 25, 2},     // A4 turned
      {4, 212000, 299000, 25, 2},     // within 2000 on both sides
      {4, 212500, 297000, 10000, 1},  // just outside: nothing replaced
      {3, 297000, 210000, 10000, 1},  // not micrometres
      {4, -1, 210000, 10000, 1},
      {4, 279400, 215900, 1, 3},      // Letter
      {4, 351000, 215000, 10025, 3},  // the last entry
  };
  Probe probe;
  for (const Case& c : cases) {
    long size = 10000, direction = 1;
    probe.MediaDimensionToMediumSize(c.unit, c.feed, c.cross_feed, &size, &direction);
    EXPECT_EQ(size, c.size) << c.feed << "x" << c.cross_feed;
    EXPECT_EQ(direction, c.direction) << c.feed << "x" << c.cross_feed;
  }
}

TEST(MediumLevel, InSheets) {
  struct Case {
    long unit, maximum, current, maximum_out, percent;
  };
  const Case cases[] = {
      {8, 250, 125, 250, 50}, {8, 250, -2, 250, -1}, {8, 0, 10, 0, -1}, {19, 250, 125, -1, -1},
      {8, 3, 2, 3, 67},  // rounded to the nearest percent
      {8, 1, 0, 1, 0},   // an empty one-sheet tray is empty
  };
  Probe probe;
  for (const Case& c : cases) {
    long maximum = -1, percent = -1;
    probe.ConvertMediumLevel(c.unit, c.maximum, c.current, &maximum, &percent);
    EXPECT_EQ(maximum, c.maximum_out);
    EXPECT_EQ(percent, c.percent);
  }
}

TEST(OptionNames, GettersAnswerOnlyTheirOwnNames) {
  Probe probe;
  probe.set_memory(1535);
  int32_t number = 0;
  EXPECT_EQ(probe.get_option("MemorySizeInMByte", &number, 0), 0);
  EXPECT_EQ(number, 1);
  probe.set_memory(1023);
  EXPECT_EQ(probe.get_option("MemorySizeInMByte", &number, 0), 0);
  EXPECT_EQ(number, 0);
  EXPECT_EQ(probe.get_option("memorysizeinmbyte", &number, 0), -5);
  bool flag = true;
  EXPECT_EQ(probe.get_option("MemorySizeInKByte", &flag, 0), -5);
  uint32_t unsigned_number = 0;
  EXPECT_EQ(probe.get_option("MemorySizeInKByte", &unsigned_number, 0), -5);
  const char* text = nullptr;
  EXPECT_EQ(probe.get_option(nullptr, &text, 0), -2);
  EXPECT_EQ(probe.get_option("SysName", static_cast<const char**>(nullptr), 0), -2);
  probe.set_trays(2);
  EXPECT_EQ(probe.get_option("InputTrayName", &text, 1), 0);
  EXPECT_EQ(probe.get_option("InputTrayName", &text, 2), -11);
  EXPECT_EQ(probe.get_option("InputTrayType", &number, -1), -11);
}

PSWUsmParams Defaults() {
  PSWUsmParams d = {};
  std::strcpy(d.userName, "Ndrivers");
  d.securityLevel = 2;
  d.authProtocol = 1;
  d.privProtocol = 1;
  std::strcpy(d.authPassphrase, "default-auth");
  std::strcpy(d.privPassphrase, "default-priv");
  return d;
}

TEST(UserObject, AnEmptyOrOutOfRangeFieldKeepsTheDefault) {
  CPSWPluginUSM* user = CPSWPluginUSM::create(Defaults());
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->version(), -1);
  EXPECT_EQ(user->security_level(), 2);

  PSWUsmParams block = {};
  user->set(0, block);  // all zero: default texts, codes 0
  EXPECT_EQ(user->version(), 0);
  EXPECT_STREQ(user->user_name(), "Ndrivers");
  EXPECT_STREQ(user->auth_passphrase(), "default-auth");
  EXPECT_EQ(user->security_level(), 0);
  EXPECT_EQ(user->auth_protocol(), 0);

  block.securityLevel = 7;
  block.authProtocol = 2;
  block.privProtocol = -1;
  std::strcpy(block.authPassphrase, "mine");
  std::strcpy(block.contextName, "ctx");
  user->set(5, block);
  EXPECT_EQ(user->version(), -1);
  EXPECT_EQ(user->security_level(), 2);
  EXPECT_EQ(user->auth_protocol(), 2);
  EXPECT_EQ(user->priv_protocol(), 1);
  EXPECT_STREQ(user->user_name(), "Ndrivers");  // pass phrases given, name not
  EXPECT_STREQ(user->auth_passphrase(), "mine");
  EXPECT_STREQ(user->context_name(), "ctx");

  // A later block without a context name takes it away again.
  PSWUsmParams next = {};
  std::strcpy(next.userName, "other");
  user->set(2, next);
  EXPECT_STREQ(user->user_name(), "other");
  EXPECT_STREQ(user->context_name(), "");

  // An unterminated text is cut at its field.
  std::memset(next.userName, 'u', sizeof next.userName);
  user->set(2, next);
  EXPECT_EQ(std::strlen(user->user_name()), 63u);
  user->release();
}

}  // namespace
