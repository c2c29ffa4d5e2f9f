// The exports' own rules, which hold before anything is sent: contexts and
// their handles, argument checks, communities, the unbound state.
#include <gtest/gtest.h>

#include <cstring>

#include "PSWApi.h"
#include "fresh_machine.h"

namespace {

// Each test gets a fresh machine and one live context of each kind, psw_ and fwup_. Neither is
// bound to a printer, so the tests here expect results of the argument checks, of the context kind
// or of the unbound state. A test that needs a dead handle makes and ends its own.
class Context : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    ASSERT_EQ(PSWInit(&psw_), PSW_OK);
    ASSERT_EQ(FWUPInit(&fwup_), PSW_OK);
  }
  void TearDown() override {
    PSWUnInit(psw_);
    FWUPUnInit(fwup_);
    FreshMachine::TearDown();
  }
  // Both start null because gtest runs TearDown even when an ASSERT in SetUp fails; PSWUnInit
  // ignores a null handle.
  void* psw_ = nullptr;
  void* fwup_ = nullptr;
  // Fills the user argument of calls that name no SNMPv3 user.
  PSWUsmParams none_ = {};
};

TEST_F(Context, HandlesThatNameNoLiveContextAreRefused) {
  EXPECT_EQ(PSWInit(nullptr), PSW_E_INVALIDARG);
  // These three return nothing, so the test can only show that they come back from a null handle.
  PSWUnInit(nullptr);
  PSWFindClearFilter(nullptr);
  PSWFindResetPosition(nullptr);

  void* ended = nullptr;
  ASSERT_EQ(PSWInit(&ended), PSW_OK);
  PSWUnInit(ended);
  int dummy = 0;
  void* made_up = &dummy;
  // Two of the three handles are not null: one was live and has been ended, one points at a local
  // that was never a context. A plain null check would therefore not pass this loop.
  for (void* handle : {static_cast<void*>(nullptr), ended, made_up}) {
    int32_t count = 0;
    char text[256] = {};
    EXPECT_EQ(PSWCommandString(handle, "CmdSetCommunityFind", "x", nullptr), PSW_E_INVALIDARG);
    EXPECT_EQ(PSWFindDeviceSNMPEx(handle, nullptr, PSW_TRANSPORT_UDP, 0, none_, 100, 0, &count), PSW_E_INVALIDARG);
    EXPECT_EQ(PSWInitDevice(handle, "127.0.0.1", PSW_TRANSPORT_UDP, 100, 0), PSW_E_INVALIDARG);
    EXPECT_EQ(PSWRefreshOptions(handle), PSW_E_INVALIDARG);
    EXPECT_EQ(PSWIsSupportedOID(handle, "1"), PSW_E_INVALIDARG);
    EXPECT_EQ(PSWGetNumberOfTonerInfo(handle, &count), PSW_E_INVALIDARG);
    EXPECT_EQ(FWUPGetPrtSerialNumberInfo(handle, text), PSW_E_INVALIDARG);
    // This call reports a bad handle as 0, the same answer as having no device to give. One buffer
    // can serve all four texts since nothing is to be written.
    EXPECT_EQ(PSWGetDeviceNext(handle, text, text, text, text), 0);
    PSWUnInit(handle);  // ignored, no double free
  }
}

TEST_F(Context, TheSerialNumberNeedsAFirmwareUpdateContext) {
  char serial[PSW_SERIAL_NUMBER_SIZE] = {};
  // Both contexts are unbound, yet the codes differ: the kind of context is judged before the
  // missing device.
  EXPECT_EQ(FWUPGetPrtSerialNumberInfo(psw_, serial), PSW_E_INVALIDARG);
  EXPECT_EQ(FWUPGetPrtSerialNumberInfo(fwup_, serial), PSW_E_NODEVICE);
}

TEST_F(Context, CommunityCommands) {
  EXPECT_EQ(PSWCommandString(psw_, "CmdSetCommunityFind", "secret", nullptr), PSW_OK);
  EXPECT_EQ(PSWCommandString(psw_, "CmdSetCommunityGetOption", "reader", nullptr), PSW_OK);
  EXPECT_EQ(PSWCommandString(psw_, "CmdSetCommunityWrite", "writer", nullptr), PSW_OK);
  // Only the case of the first letter differs from the valid command, so names are matched
  // case-sensitively.
  EXPECT_EQ(PSWCommandString(psw_, "cmdSetCommunityFind", "x", nullptr), PSW_E_NOTSUPPORTED);
  EXPECT_EQ(PSWCommandString(psw_, nullptr, "x", nullptr), PSW_E_INVALIDARG);
  EXPECT_EQ(PSWCommandString(psw_, "CmdSetCommunityFind", nullptr, nullptr), PSW_E_INVALIDARG);
  // A community that does not fit its 256-byte field is refused, not cut.
  std::string long_text(256, 'c');
  EXPECT_EQ(PSWCommandString(psw_, "CmdSetCommunityFind", long_text.c_str(), nullptr), PSW_E_INVALIDARG);
  // Without its first character the text has 255, which with the terminator fills the 256 bytes
  // exactly.
  EXPECT_EQ(PSWCommandString(psw_, "CmdSetCommunityFind", long_text.substr(1).c_str(), nullptr), PSW_OK);

  int32_t value = 0;
  EXPECT_EQ(PSWCommandInteger(psw_, "anything", &value), PSW_E_NOTSUPPORTED);
  // A null value pointer wins over the unknown command name, which alone would give
  // PSW_E_NOTSUPPORTED.
  EXPECT_EQ(PSWCommandInteger(psw_, "anything", nullptr), PSW_E_INVALIDARG);
  EXPECT_EQ(PSWCommandInteger(nullptr, "anything", &value), PSW_E_INVALIDARG);
}

TEST_F(Context, TransportCodesOfTheEntryChecks) {
  // A marker: it must still be 7 after the loop, because a refused search leaves the count alone.
  int32_t found = 7;
  struct Case {
    int32_t transport;
    // Expected codes per entry point. The row {2, -2, -5, -2} says that transport 2 gives -2 from
    // the PSW search, -5 from the firmware search and -2 from binding.
    int32_t psw_search, fwup_search, bind;
  };
  // Code 3 passes the entry check and is refused by the search (-5) and the
  // binding (-2); IPX without an address searches the IPv4 broadcast text (-2).
  const Case cases[] = {
      {0, -2, -2, -2}, {3, -5, -5, -2}, {4, -2, -2, -2}, {6, -2, -2, -2}, {2, -2, -5, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transport);
    EXPECT_EQ(PSWFindDeviceSNMPEx(psw_, nullptr, c.transport, 0, none_, 100, 0, &found), c.psw_search);
    EXPECT_EQ(FWUPFindDeviceSNMPEx(fwup_, nullptr, c.transport, 0, none_, 100, 0, "public", &found),
              c.fwup_search);
    EXPECT_EQ(PSWInitDeviceEx(psw_, "127.0.0.1", c.transport, 0, none_, 100, 0), c.bind);
  }
  EXPECT_EQ(found, 7);
  // The transport is valid from here on, so the refusals are due to the null count and the null
  // address.
  EXPECT_EQ(PSWFindDeviceSNMPEx(psw_, nullptr, PSW_TRANSPORT_UDP, 0, none_, 100, 0, nullptr), PSW_E_INVALIDARG);
  EXPECT_EQ(PSWInitDeviceEx(psw_, nullptr, PSW_TRANSPORT_UDP, 0, none_, 100, 0), PSW_E_INVALIDARG);
  EXPECT_EQ(PSWTransportAvailable(3), 0);
  EXPECT_EQ(PSWTransportAvailable(4), 0);
  EXPECT_EQ(PSWTransportAvailable(-1), 0);
}

TEST_F(Context, FirmwareUpdateCommunityRules) {
  int32_t found = 0;
  // The firmware calls take the community as an argument, and no default steps in for an empty or
  // null one.
  EXPECT_EQ(FWUPFindDeviceSNMPEx(fwup_, nullptr, PSW_TRANSPORT_UDP, 0, none_, 100, 0, "", &found), PSW_E_INVALIDARG);
  EXPECT_EQ(FWUPFindDeviceSNMPEx(fwup_, nullptr, PSW_TRANSPORT_UDP, 0, none_, 100, 0, nullptr, &found),
            PSW_E_INVALIDARG);
  EXPECT_EQ(FWUPInitDeviceEx(fwup_, "127.0.0.1", 0, none_, 100, 0, ""), PSW_E_INVALIDARG);
  EXPECT_EQ(FWUPInitDeviceEx(fwup_, nullptr, 0, none_, 100, 0, "public"), PSW_E_INVALIDARG);
}

TEST_F(Context, EverythingNeedsABoundDeviceFirst) {
  int32_t count = 0;
  int16_t flag = 0;
  int32_t number = 0;
  uint32_t unsigned_number = 0;
  char text[PSW_OPTION_TEXT_SIZE] = {};
  PSWStorageInfo storage = {};
  PSWDeviceInfo device = {};
  PSWPrinterInfo printer = {};
  PSWJobInfo job = {};
  // The getters take either kind of context, so both must report the missing device and not a
  // wrong handle.
  for (void* ctx : {psw_, fwup_}) {
    EXPECT_EQ(PSWRefreshOptions(ctx), PSW_E_NODEVICE);
    // A live but unbound context answers no (0) here instead of PSW_E_NODEVICE.
    EXPECT_EQ(PSWIsSupportedOID(ctx, "1.3"), 0);
    EXPECT_EQ(PSWGetOptionValueBoolean(ctx, "RamDisk", 0, &flag), PSW_E_NODEVICE);
    EXPECT_EQ(PSWGetOptionValueInteger(ctx, "MemorySizeInKByte", 0, &number), PSW_E_NODEVICE);
    // The name is no known option, but the missing device is reported first.
    EXPECT_EQ(PSWGetOptionValueUInteger(ctx, "x", 0, &unsigned_number), PSW_E_NODEVICE);
    EXPECT_EQ(PSWGetOptionValueString(ctx, "SysName", 0, text), PSW_E_NODEVICE);
    // A null output pointer is refused before the binding is looked at, hence the other code than
    // on the line above.
    EXPECT_EQ(PSWGetOptionValueString(ctx, "SysName", 0, nullptr), PSW_E_INVALIDARG);
    EXPECT_EQ(PSWGetNumberOfStorageInfo(ctx, &count), PSW_E_NODEVICE);
    EXPECT_EQ(PSWGetNumberOfStorageInfo(ctx, nullptr), PSW_E_INVALIDARG);
    EXPECT_EQ(PSWGetStorageInfo(ctx, 0, &storage), PSW_E_NODEVICE);
    EXPECT_EQ(PSWGetDeviceInfo(ctx, 0, &device), PSW_E_NODEVICE);
    EXPECT_EQ(PSWGetPrinterInfo(ctx, &printer), PSW_E_NODEVICE);
    EXPECT_EQ(PSWGetJobInfo(ctx, 0, &job), PSW_E_NODEVICE);
    // Selector 3 is out of range and fails as an argument; selector 0 on the next line gets as far
    // as the missing device.
    EXPECT_EQ(PSWGetNumberOfJobInfo(ctx, 3, &count), PSW_E_INVALIDARG);
    EXPECT_EQ(PSWGetNumberOfJobInfo(ctx, 0, &count), PSW_E_NODEVICE);
    EXPECT_EQ(PSWGetCharSet(ctx, 2, &number), PSW_E_INVALIDARG);
    EXPECT_EQ(PSWCancelJob(ctx, "AB"), PSW_E_NODEVICE);
    EXPECT_EQ(FWUPGetDeviceInfo(ctx, &device), PSW_E_NODEVICE);
  }
}

TEST_F(Context, IterationWithoutASearch) {
  // The texts start as x so that the check below can show that address was not touched.
  char address[64] = "x", name[64] = "x", reserved[1] = {'x'}, oid[512] = "x";
  EXPECT_EQ(PSWGetDeviceNext(psw_, address, name, reserved, oid), 0);
  EXPECT_EQ(PSWGetDeviceNext(psw_, nullptr, name, reserved, oid), 0);
  EXPECT_STREQ(address, "x");
  // 50 filter slots; the 51st text is dropped without an error.
  for (int i = 0; i < 51; ++i) EXPECT_EQ(PSWFindAddFilter(psw_, "QV"), PSW_OK);
  // Null is still an error with all 50 slots taken, unlike the surplus text, which is dropped
  // quietly.
  EXPECT_EQ(PSWFindAddFilter(psw_, nullptr), PSW_E_INVALIDARG);
  PSWFindClearFilter(psw_);
}

}  // namespace
