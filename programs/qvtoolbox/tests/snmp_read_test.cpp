// Single SNMP reads of the tool box against the simulator's agent: the model
// identity a typed address is checked by, the MAC the display name comes
// from, and the version the reads switch to for an SNMPv3-only printer.
#include <gtest/gtest.h>
#include <windows.h>

#include "core/Connection.h"
#include "core/DeviceStatus.h"
#include "toolbox_machine.h"

namespace qvtb {
namespace {

class SnmpReadTest : public testing::ToolBoxMachine {};

TEST_F(SnmpReadTest, TheModelAndTheMacAddressAreRead) {
  StartPrinter();
  std::unique_ptr<SnmpGetRequest> request(SnmpGetRequest::Create("127.0.0.1"));
  ASSERT_NE(request, nullptr);
  std::string objectId, mac;
  ASSERT_TRUE(request->GetText(kSysObjectIdOid, &objectId));
  EXPECT_EQ(objectId, kModelObjectId);
  ASSERT_TRUE(request->GetBytes(kMacAddressOid, &mac));
  ASSERT_GE(mac.size(), 6u);
  EXPECT_EQ(mac[0], 0);
  EXPECT_EQ(static_cast<unsigned char>(mac[3]), 0xABu);
  EXPECT_EQ(static_cast<unsigned char>(mac[5]), 0xEFu);
}

TEST_F(SnmpReadTest, AnotherModelAnswersWithItsOwnIdentity) {
  qvsim::SimulatorOptions options;
  options.objectId = ".1.3.6.1.4.1.32473.2.10898.2.100.10.51.99";
  StartPrinter(options);
  std::unique_ptr<SnmpGetRequest> request(SnmpGetRequest::Create("127.0.0.1"));
  ASSERT_NE(request, nullptr);
  std::string objectId;
  ASSERT_TRUE(request->GetText(kSysObjectIdOid, &objectId));
  EXPECT_NE(objectId, kModelObjectId);
}

TEST_F(SnmpReadTest, AnSnmpv3OnlyPrinterIsReadAndLaterReadsStartWithSnmpv3) {
  qvsim::SimulatorOptions options;
  options.community.clear();
  StartPrinter(options);
  DeviceConnection connection;
  connection.SetTarget(u"127.0.0.1", kNetwork);
  std::u16string model;
  // The community read fails; the retry with SNMPv3 answers.
  ASSERT_TRUE(connection.ReadModelField(&model));
  EXPECT_EQ(model, kModelName);
  EXPECT_EQ(CurrentSnmpVersion(), 2);
  std::u16string status;
  ASSERT_TRUE(connection.ReadStatusField(&status));
  uint32_t code = 0;
  ASSERT_TRUE(StatusCode(status, &code));
  EXPECT_EQ(StatusTextId(code), kStatusReady);
  EXPECT_EQ(CurrentSnmpVersion(), 2);
}

}  // namespace
}  // namespace qvtb
