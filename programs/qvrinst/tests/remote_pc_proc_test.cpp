// The remote-PC procedure without a PC: what it keeps of the caller's
// credentials, the steps that do nothing, and the PC texts it refuses.
#include <gtest/gtest.h>

#include "MasterProc.h"
#include "RemotePCProc.h"
#include "fresh_machine.h"

namespace qvrinst {
namespace {

class RemotePcProcTest : public qvtest::FreshMachine {};

TEST_F(RemotePcProcTest, TheCredentialsLastUntilTheProcedureEndsOrStartsAgain) {
  CMasterProc master;
  CRemotePCProc proc;
  ASSERT_EQ(proc.Start("PC-X", "Secret-1", "Administrator", "{P}", 0x409, master), 0);
  EXPECT_EQ(proc.pc, "\\\\PC-X");
  EXPECT_TRUE(proc.HoldsCredentials());
  // Steps outside the table, and step 22, do nothing.
  for (int step : {0, 22, 25}) EXPECT_EQ(proc.Run(step), 0) << step;
  EXPECT_EQ(proc.End(), 0) << "never connected: nothing to close";
  EXPECT_FALSE(proc.HoldsCredentials());

  ASSERT_EQ(proc.Start("\\\\PC-X", "Secret-1", "Administrator", "{P}", 0x409, master), 0);
  EXPECT_EQ(proc.pc, "\\\\PC-X");
  proc.Reset();
  EXPECT_FALSE(proc.HoldsCredentials());
  ASSERT_EQ(proc.Start("PC-X", "Secret-1", "Administrator", "{P}", 0x409, master), 0);
  EXPECT_EQ(proc.Reboot(), -35) << "a PC never identified cannot be restarted";
  EXPECT_FALSE(proc.HoldsCredentials());
}

// A PC given as a share, a path or anything else that is no host name or
// address is refused by step 1 with its failure code, and every other step
// fails with its own, before the text reaches a connection, a share path
// or a server name.
TEST_F(RemotePcProcTest, APcThatIsNoHostNameOrAddressFailsEveryStep) {
  CMasterProc master;
  CRemotePCProc proc;
  for (const char* text : {"PC-A\\C$", "\\\\PC-A\\ADMIN$\\..", "PC-A C$", "PC-A/x", "..\\PC-A", "-PC-A", "", "\\\\"}) {
    ASSERT_EQ(proc.Start(text, "Secret-1", "Administrator", "{P}", 0x409, master), 0) << text;
    EXPECT_EQ(proc.Run(1), -11) << text;
    for (int step = 2; step <= 24; ++step) EXPECT_EQ(proc.Run(step), StepFailure(step)) << text << ", step " << step;
    EXPECT_EQ(proc.connected, 0) << text;
    EXPECT_EQ(proc.platformClass, -1) << text << ": the PC was never asked";
    EXPECT_EQ(proc.Reboot(), -35) << text;
    EXPECT_EQ(proc.End(), 0) << text;
  }
  // The failure codes of the steps: 18 is ignored, 22 does nothing.
  const int codes[] = {-11, -12, -36, -13, -14, -15, -16, -17, -18, -19, -20, -21,
                       -22, -23, -24, -25, -26, 0,   -28, -29, -30, 0,   -32, -33};
  for (int step = 1; step <= 24; ++step) EXPECT_EQ(StepFailure(step), codes[step - 1]) << step;
  EXPECT_EQ(StepFailure(0), 0);
  EXPECT_EQ(StepFailure(25), 0);
}

}  // namespace
}  // namespace qvrinst
