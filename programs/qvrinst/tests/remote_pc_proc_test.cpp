// The remote-PC procedure without a PC: what it keeps of the caller's
// credentials, and the steps that do nothing.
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

}  // namespace
}  // namespace qvrinst
