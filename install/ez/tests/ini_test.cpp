// QVSETUP.INI: what a set-up disk's writer puts in it, byte for byte, and
// how the reader takes missing, empty, odd and hostile values.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "ez_machine.h"
#include "fresh_machine.h"
#include "qvez/helpers.h"
#include "qvez/ini.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "windows.h"

namespace fs = std::filesystem;

namespace {

// The number reader itself, which GetOS and the rest share.
struct IniProbe : CKZEzIni {
  using CKZEzIni::ReadIni;
};

class EzIni : public qvtest::FreshMachine {
 protected:
  void SetUp() override {
    FreshMachine::SetUp();
    ASSERT_TRUE(KZEz_MkDir("C:\\Disk"));
    ASSERT_TRUE(ini.SetDriverPath("C:\\Disk"));
  }
  std::string Host() { return qvplat::ToHostPath(u"C:\\Disk\\QVSETUP.INI"); }
  std::string File() {
    std::ifstream in(Host(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void Replace(const std::string& text) { std::ofstream(Host(), std::ios::binary) << text; }
  static _KZEZ_TCPIP_INFO Record() { return qvez_test::TcpipRecord("192.168.1.20", 2, 515, "lp"); }
  IniProbe ini;
};

TEST_F(EzIni, AWrittenDiskReadsBack) {
  ASSERT_TRUE(ini.SetOS(8));
  ASSERT_TRUE(ini.SetDriver("Quorvel Printer P7410 PCL6"));
  ASSERT_TRUE(ini.SetPrinterName("QV P7410 (copy)"));
  ASSERT_TRUE(ini.SetPort("IP_192.168.1.20"));
  ASSERT_TRUE(ini.SetPortMonitor("Standard TCP/IP Port"));
  _KZEZ_TCPIP_INFO tcp = Record();
  ASSERT_TRUE(ini.SetTcpipInfo(&tcp, false));  // defaults everywhere but the address
  ASSERT_TRUE(ini.SetComment("second floor\r\nby the window"));
  ASSERT_TRUE(ini.SetDefaultPrinterKZ(1));
  _KZEZ_FILESIZE_INFO sizes{};
  sizes.DEVMODE = 1820;
  sizes.FAVORITE = 96;
  ASSERT_TRUE(ini.SetFileSizeInfo(&sizes));
  KZEZ_FAVORITE_INFO favorite{64, 1820, 0};
  ASSERT_TRUE(ini.SetFavoriteInfo(0, &favorite));
  ASSERT_TRUE(ini.SetDiskInfo(1, "setup.exe,QVSETUP.INI,DEVMODE"));
  EXPECT_EQ(File(),
            "[DriverInfo]\r\nOS=8\r\nDriver=Quorvel Printer P7410 PCL6\r\nPrinterName=QV P7410 (copy)\r\n"
            "OutPort=IP_192.168.1.20\r\nPortMonitor=Standard TCP/IP Port\r\nComment=second floor\\r\\nby the window\r\n"
            "DefaultPrinter=1\r\n[TCP/IP]\r\nIPAddress=192.168.1.20\r\n[FileInfo]\r\nDEVMODE=1820\r\nFAVORITE=96\r\n"
            "[Favorite01]\r\nFAVORITE=64\r\nDEVMODE=1820\r\n[DiskInfo]\r\nDisk1=setup.exe,QVSETUP.INI,DEVMODE\r\n");

  CKZEzIni reader;
  ASSERT_TRUE(reader.SetDriverPath("C:\\Disk"));
  const char* text = nullptr;
  ASSERT_TRUE(reader.GetComment(&text));
  EXPECT_STREQ(text, "second floor\r\nby the window");
  ASSERT_TRUE(reader.GetDriver(&text));
  EXPECT_STREQ(text, "Quorvel Printer P7410 PCL6");
  _KZEZ_TCPIP_INFO back{};
  ASSERT_TRUE(reader.GetTcpipInfo(&back, false));
  EXPECT_EQ(std::memcmp(&back, &tcp, sizeof tcp), 0);
  _KZEZ_FILESIZE_INFO read{};
  ASSERT_TRUE(reader.GetFileSizeInfo(&read));
  EXPECT_EQ(std::memcmp(&read, &sizes, sizeof sizes), 0);
  KZEZ_FAVORITE_INFO fav{};
  ASSERT_TRUE(reader.GetFavoriteInfo(0, &fav));
  EXPECT_EQ(fav.DEVMODE, 1820);
  EXPECT_EQ(fav.PAPERMARGIN, 0);
  int n = 0;
  ASSERT_TRUE(reader.GetFavoriteInfoNum(&n));
  EXPECT_EQ(n, 1);
  ASSERT_TRUE(reader.GetDiskNum(&n));
  EXPECT_EQ(n, 1);
}

TEST_F(EzIni, NumbersTextsAndCounts) {
  Replace(
      "[DriverInfo]\r\nOS=3\r\nDefaultPrinter=\r\nDriver=-+-+-+-\r\n[Other]\r\nOS=-1\r\n[Bad]\r\nOS=3a\r\n"
      "[Favorite01]\r\n[Favorite02]\r\n[Favorite04]\r\n[DiskInfo]\r\nDisk2=a\r\n");
  struct Case {
    const char* section;
    int result;
    int value;
  } cases[] = {{"DriverInfo", 1, 3}, {"Other", 0, -1}, {"Bad", 0, -1}, {"Missing", 0, 42}};
  for (const Case& c : cases) {
    int os = 42;
    EXPECT_EQ(ini.ReadIni(c.section, "OS", &os), c.result) << c.section;
    EXPECT_EQ(os, c.value) << c.section;
  }
  int choice = 42;
  EXPECT_TRUE(ini.GetDefaultPrinterKZ(&choice));  // present but empty
  EXPECT_EQ(choice, -1);
  const char* text = nullptr;
  EXPECT_TRUE(ini.GetDriver(&text));  // the empty marker reads as empty
  EXPECT_STREQ(text, "");
  EXPECT_FALSE(ini.GetPort(&text));
  int n = 9;
  ini.GetFavoriteInfoNum(&n);
  EXPECT_EQ(n, 2);  // counting stops at the gap
  ini.GetDiskNum(&n);
  EXPECT_EQ(n, 0);
  _KZEZ_FILESIZE_INFO sizes;
  std::memset(&sizes, 0x5A, sizeof sizes);
  ASSERT_TRUE(ini.GetFileSizeInfo(&sizes));
  EXPECT_EQ(sizes.DEVMODE, 0);
  EXPECT_EQ(sizes.COMMON_CUSTOMFORMS, 0);

  // A folder that is not there changes nothing.
  EXPECT_FALSE(ini.SetDriverPath("C:\\Nowhere"));
  const char* folder = nullptr;
  ASSERT_TRUE(ini.GetDriverPath(&folder));
  EXPECT_STREQ(folder, "C:\\Disk");
}

TEST_F(EzIni, TcpipFormsAndDefaults) {
  Replace("[TCP/IP]\r\nIPAddress=10.0.0.5\r\nProtocol=\r\nSNMP Index=x1\r\n");
  _KZEZ_TCPIP_INFO t;
  std::memset(&t, 0, sizeof t);
  std::strcpy(t.HostName, "kept");
  ASSERT_TRUE(ini.GetTcpipInfo(&t, false));  // the Standard TCP/IP form
  EXPECT_STREQ(t.IPAddress, "10.0.0.5");
  EXPECT_EQ(t.Protocol, -1);  // present but empty
  EXPECT_EQ(t.PortNumber, 515);
  EXPECT_STREQ(t.Queue, "lp");
  EXPECT_EQ(t.DoubleSpool, 1);
  EXPECT_STREQ(t.SnmpCommunity, "public");
  EXPECT_EQ(t.SnmpIndex, 1);  // not a number: the default
  EXPECT_STREQ(t.HWAddress, "");

  std::memset(&t, 0, sizeof t);
  std::strcpy(t.HostName, "kept");
  ASSERT_TRUE(ini.GetTcpipInfo(&t, true));  // the DPU monitor's form
  EXPECT_EQ(t.Protocol, 1);
  EXPECT_EQ(t.PortNumber, 9100);
  EXPECT_STREQ(t.HostName, "kept");  // fields that form lacks stay as they were

  // NT 4.0 has no Standard TCP/IP form: nothing written without the DPU flag.
  qvplat::SetMachineSetting("winver", "4.0.1381");
  Replace("");
  _KZEZ_TCPIP_INFO dpu = Record();
  dpu.IPAddress[0] = '\0';
  dpu.Protocol = 1;
  dpu.PortNumber = 9100;
  dpu.Queue[0] = '\0';
  EXPECT_FALSE(ini.SetTcpipInfo(&dpu, false));
  EXPECT_EQ(File(), "");
  ASSERT_TRUE(ini.SetTcpipInfo(&dpu, true));
  EXPECT_EQ(File(), "[TCP/IP]\r\nIPAddress=\r\n");  // the address even when empty
}

// A disk's INI may hold a text longer than the record's 260-character field
// it goes into (a value reads whole up to 519): it reads as missing, and the
// fields after it keep what they held.
TEST_F(EzIni, ATextTooLongForItsFieldLeavesTheNextFieldAlone) {
  const std::string longest(259, 'a'), tooLong(300, 'b');
  const struct {
    const char* what;
    bool dpuForm;
    std::string section;
    bool result;
    const char* address;  // IPAddress afterwards
    const char* queue;    // Queue afterwards
  } cases[] = {
      {"a DPU address that fits", true, "IPAddress=" + longest + "\r\n", true, longest.c_str(), ""},
      {"a DPU address too long", true, "IPAddress=" + tooLong + "\r\nPrtQName=hall\r\n", false, "kept", "kept"},
      {"a DPU queue too long", true, "IPAddress=10.0.0.5\r\nPrtQName=" + tooLong + "\r\n", true, "10.0.0.5", ""},
      {"a Standard TCP/IP address too long", false,
       "IPAddress=" + tooLong + "\r\nHostName=hall\r\nQueue=" + tooLong + "\r\n", true, "", "lp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Replace("[TCP/IP]\r\n" + c.section);
    _KZEZ_TCPIP_INFO t;
    std::memset(&t, 0, sizeof t);
    for (char* field : {t.IPAddress, t.HostName, t.Queue, t.SnmpCommunity, t.HWAddress}) std::strcpy(field, "kept");
    EXPECT_EQ(ini.GetTcpipInfo(&t, c.dpuForm) != 0, c.result);
    EXPECT_STREQ(t.IPAddress, c.address);
    EXPECT_STREQ(t.HostName, c.dpuForm ? "kept" : "hall");
    EXPECT_STREQ(t.Queue, c.queue);
    EXPECT_STREQ(t.SnmpCommunity, c.dpuForm ? "kept" : "public");
  }
}

// A disk's list holds paths inside the disk: the media's sub-folders, never
// a drive, a root or a climb out of it.
TEST_F(EzIni, DiskFileListsHoldPathsInsideTheDiskOnly) {
  const struct {
    const char* files;
    bool taken;
  } cases[] = {{"setup.exe,QVSETUP.INI,x64\\kzdrvui.dl_", true},
               {"x64\\color\\P7410.icm", true},
               {"setup.exe,..\\..\\Windows\\win.ini", false},
               {"x64\\..\\..\\evil.dll", false},
               {"C:\\boot.ini", false},
               {"A:evil.dll", false},
               {"\\Windows\\win.ini", false},
               {"a,/etc/x", false},
               {"x64/ui.dll", false},
               {"x64\\\\ui.dll", false},
               {"x64\\", false},
               {"a,,b", false},
               {"..", false},
               {".\\a", false}};
  for (const auto& c : cases) {
    Replace("");
    EXPECT_EQ(ini.SetDiskInfo(1, c.files) != 0, c.taken) << c.files;
    EXPECT_EQ(File(), c.taken ? "[DiskInfo]\r\nDisk1=" + std::string(c.files) + "\r\n" : "") << c.files;
    // Read back as written, a list the writer refuses being refused too.
    Replace("[DiskInfo]\r\nDisk1=" + std::string(c.files) + "\r\n");
    const char* files = nullptr;
    EXPECT_EQ(ini.GetDiskInfo(1, &files) != 0, c.taken) << c.files;
    EXPECT_STREQ(files, c.taken ? c.files : "") << c.files;
  }
}

}  // namespace
