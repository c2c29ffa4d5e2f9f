// The installer object's INF reading: which INF files of the media it takes,
// their models and the selected one, the decorated models section, the
// install record and files to copy of the P7410's own INF, the core-driver
// sections of NTPRINT.INF, media locations and registry lines, and the names
// an INF may not give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ez_media.h"
#include "qvez/helpers.h"
#include "qvez/inst.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "windows.h"

namespace {

constexpr char kP7410[] = "Quorvel Printer P7410 PCL6";

class EzInf : public qvez_test::EzMedia {
 protected:
  // An INF of the NT family listing the models in its first models section.
  static std::string Inf(const std::vector<std::string>& models, const std::string& extra = "",
                         const std::string& signature = "$Windows NT$") {
    std::string text = "[Version]\r\nSignature=\"" + signature + "\"\r\n[QUORVEL]\r\n";
    for (const std::string& m : models) text += "\"" + m + "\"=INSTALL\r\n";
    return text + extra;
  }
  void Support(CKZEzInst& inst) {
    const KZEzStringList k20{"Model 20"}, k25{"Model 25"}, k24{"Model 24"}, k30{"Model 30"}, k36{kP7410};
    inst.SetSupportModelList(20, &k20);
    inst.SetSupportModelList(24, &k24);
    inst.SetSupportModelList(25, &k25);
    inst.SetSupportModelList(30, &k30);
    inst.SetSupportModelList(36, &k36);
  }
};

TEST_F(EzInf, TheMediaInfsThatFitAndTheirModels) {
  const std::string media = "C:\\Media";
  Put(media + "\\p7410.inf", ShippedInf());
  Put(media + "\\two.inf", Inf({"Model 20", "Model 25"}));           // the last known model decides: 25
  Put(media + "\\nine.INF", Inf({"Model 24"}, "", "$CHICAGO$"));     // another family's
  Put(media + "\\unknown.inf", Inf({"Nobody's model"}));             // no kind
  Put(media + "\\dev.inf", Inf({"Model 30"}, "[DEVMODE]\r\nVersion=82.56\r\n"));  // kind 30 is 82.48
  Put(media + "\\dev2.inf", Inf({"Model 30"}));                      // no devmode version: taken
  Put(media + "\\readme.txt", Inf({"Model 24"}));
  CKZEzInst inst;
  inst.SetSilentMode(1);
  Support(inst);
  int kind = 0;
  inst.GetInfDrvKind((media + "\\two.inf").c_str(), &kind);
  EXPECT_EQ(kind, 25);
  int used = -1;
  ASSERT_TRUE(inst.SetDriverPathIn(media.c_str(), 0, &used));
  EXPECT_EQ(used, 0);
  KZEzStringList* models = inst.GetModelNameList();
  KZEzStringList sorted = *models;
  CKZEzInst::SortStringList(sorted);
  EXPECT_EQ(sorted, (KZEzStringList{"Model 20", "Model 25", "Model 30", kP7410}));

  ASSERT_TRUE(inst.SelectModelName(kP7410));
  EXPECT_EQ(inst.GetDrvKind(), 36);
  EXPECT_EQ(std::string(inst.GetInfPath()), media + "\\p7410.inf");
  EXPECT_EQ(std::string(inst.GetInfFolder()), media);
  EXPECT_FALSE(inst.SelectModelName("Quorvel Printer P7410"));
  EXPECT_STREQ(inst.GetInfPath(), "");

  // A kind chosen beforehand leaves the other kinds' INFs out.
  CKZEzInst only25;
  only25.SetSilentMode(1);
  only25.SetDrvKind(25);
  ASSERT_TRUE(only25.SetDriverPathIn(media.c_str(), 1, &used));
  EXPECT_EQ(*only25.GetModelNameList(), (KZEzStringList{"Model 20", "Model 25"}));

  // Nothing usable: exit code 2.
  KZEz_SetExitCode(0);
  EXPECT_FALSE(only25.SetDriverPathIn("C:\\Empty", 1, &used));
  EXPECT_EQ(KZEz_GetExitCode(), 2);
}

TEST_F(EzInf, TheDecoratedModelsSectionForTheRunningWindows) {
  struct Case {
    const char* winver;
    const char* manufacturer;
    const char* section;
  } cases[] = {
      {"6.1.7601", "QUORVEL,NTamd64", "QUORVEL.NTamd64"},
      {"6.1.7601", "QUORVEL,NTx86,NTamd64", "QUORVEL.NTamd64"},
      {"6.1.7601", "QUORVEL,NT", "QUORVEL.NT"},
      {"6.1.7601", "QUORVEL", "QUORVEL"},
      {"6.1.7601", "QUORVEL, NTamd64", "QUORVEL"},  // written with a blank: no decoration
      {"6.1.7601", "QUORVEL,NTamd64.6.0,NTamd64", "QUORVEL.NTamd64"},
      {"6.1.7601", "QUORVEL,NTamd64.7", "QUORVEL"},
      {"6.1.7601", "QUORVEL,NTamd64.5.2", "QUORVEL"},
      {"6.1.7601", "QUORVEL,NTamd64.6.1", "QUORVEL.NTamd64.6.1"},
      {"6.1.7601", "QUORVEL,NTamd64,NT", "QUORVEL.NTamd64"},  // a lower platform rank never wins
      // A version below zero names no Windows (the lowest a long holds among them).
      {"6.1.7601", "QUORVEL,NTamd64.-9223372036854775808,NTamd64", "QUORVEL.NTamd64"},
      {"6.1.7601", "QUORVEL,NTamd64.6.-9223372036854775808", "QUORVEL"},
      {"6.1.7601", "QUORVEL,NTamd64.-1", "QUORVEL"},
  };
  for (const Case& c : cases) {
    qvplat::SetMachineSetting("winver", c.winver);
    std::string text = std::string("[Manufacturer]\r\n%Maker%=") + c.manufacturer + "\r\n";
    for (const char* s : {"QUORVEL", "QUORVEL.NTamd64", "QUORVEL.NT", "QUORVEL.NTamd64.6.1", "QUORVEL.NTamd64.6.0",
                          "QUORVEL.NTamd64.7", "QUORVEL.NTamd64.5.2"})
      text += std::string("[") + s + "]\r\n\"M\"=" + s + "\r\n";
    Put("C:\\Media\\m.inf", text);
    CKZEzInst inst;
    char out[MAX_PATH] = {};
    EXPECT_GT(inst.GetModelSectionName("C:\\Media\\m.inf", "\"M\"", out, sizeof out), 0u) << c.manufacturer;
    EXPECT_STREQ(out, c.section) << c.manufacturer;
  }
}

TEST_F(EzInf, TheP7410sInstallRecordAndFilesToCopy) {
  Put("C:\\Media\\p7410.inf", ShippedInf());
  CKZEzInst inst;
  inst.SetSilentMode(1);
  Support(inst);
  ASSERT_TRUE(inst.SetDriverPathIn("C:\\Media", 1, nullptr));
  inst.GetModelNameList();
  ASSERT_TRUE(inst.SelectModelName(kP7410));
  _KZPRTINS_INFO info;
  ASSERT_TRUE(inst.GetDataSection(inst.GetInfPath(), kP7410, &info));
  EXPECT_EQ(info.DriverFile, "kzrender.dll");
  EXPECT_EQ(info.DataFile, "P7410.gpd");
  EXPECT_EQ(info.ConfigFile, "kzdrvui.dll");
  EXPECT_EQ(info.HelpFile, "");
  EXPECT_EQ(info.DefaultDataType, "RAW");
  EXPECT_EQ(info.MonitorName, "Status Monitor Language Monitor for Quorvel Printer P7410 PCL6");
  EXPECT_EQ(info.MonitorFile, "qvlangmon.dll");

  KZEzStringList sources, folders, targets;
  ASSERT_TRUE(inst.GetCopyFiles(inst.GetInfPath(), kP7410, sources, folders, targets));
  // The data file the install section names on its own (@), then the two
  // sections' 23 files.
  ASSERT_EQ(sources.size(), 24u);
  EXPECT_EQ(sources, targets);
  EXPECT_EQ(sources.front(), "P7410.gpd");
  EXPECT_EQ(sources[1], "P7410.dxd");
  EXPECT_EQ(sources.back(), "P7410.icm");
  EXPECT_EQ(folders.front(), DriverFolder());
  CDllCms cms;
  char colour[MAX_PATH] = {};
  DWORD size = sizeof colour;
  ASSERT_TRUE(cms.GetColorDirectoryA(nullptr, colour, &size));
  EXPECT_EQ(folders.back(), colour);  // 66003

  char folder[MAX_PATH] = {};
  ASSERT_TRUE(inst.GetSourceDisksPath("kzrender.dll", folder, inst.GetInfPath()));
  EXPECT_STREQ(folder, "C:\\Media");
  char manufacturer[MAX_PATH] = {};
  inst.GetManufacturer(manufacturer);
  EXPECT_STREQ(manufacturer, "Quorvel");

  EXPECT_FALSE(inst.GetDataSection(inst.GetInfPath(), "Other model", &info));
  EXPECT_EQ(KZEz_GetExitCode(), 2);
}

TEST_F(EzInf, CopyListLinesAndNamesAnInfMayNotGive) {
  const std::string head =
      "[Version]\r\nSignature=\"$Windows NT$\"\r\n[QUORVEL]\r\n\"M\"=INSTALL\r\n"
      "[DestinationDirs]\r\nSYS=11\r\n[DATA]\r\nDriverFile=d.dll\r\n[INSTALL]\r\nDataSection=DATA\r\n";
  struct Case {
    const char* copy;
    const char* lines;
    bool ok;
    KZEzStringList sources, targets;
  } cases[] = {
      {"@a.dll,SYS", "t.dll,,,0x20\r\nplain.dll\r\nb.dll,src.dll\r\n; note\r\nend.dll,\r\nafter.dll\r\n", true,
       {"a.dll", "t.dll", "plain.dll", "src.dll"}, {"a.dll", "t.dll", "plain.dll", "b.dll"}},
      {"@..\\a.dll", "x.dll\r\n", false, {}, {}},
      {"SYS", "..\\..\\evil.dll\r\n", false, {}, {}},
      {"SYS", "ok.dll,C:\\Elsewhere\\evil.dll\r\n", false, {}, {}},
      {"SYS", "a/b.dll\r\n", false, {}, {}},
      {"MISSING", "", false, {}, {}},
  };
  for (const Case& c : cases) {
    Put("C:\\Media\\c.inf", head + "CopyFiles=" + c.copy + "\r\n[SYS]\r\n" + c.lines);
    CKZEzInst inst;
    inst.SetSilentMode(1);
    KZEz_SetExitCode(0);
    KZEzStringList sources, folders, targets;
    EXPECT_EQ(inst.GetCopyFiles("C:\\Media\\c.inf", "M", sources, folders, targets), c.ok ? 1 : 0) << c.lines;
    EXPECT_EQ(sources, c.sources) << c.lines;
    EXPECT_EQ(targets, c.targets) << c.lines;
    if (!c.ok) {
      EXPECT_EQ(KZEz_GetExitCode(), 2) << c.lines;
    }
  }

  // The monitor file and a source disk's folder are bare or stay below the INF.
  Put("C:\\Media\\m.inf", head + "LanguageMonitor=QV Monitor,..\\mon.dll\r\n" +
                              "[SourceDisksFiles]\r\nd.dll=1\r\ne.dll=2\r\n[SourceDisksNames]\r\n"
                              "1=Disk,,,..\\..\\Windows\r\n2=Disk,,,drivers\\x64\r\n");
  CKZEzInst inst;
  inst.SetSilentMode(1);
  _KZPRTINS_INFO info;
  EXPECT_FALSE(inst.GetDataSection("C:\\Media\\m.inf", "M", &info));
  char folder[MAX_PATH] = {};
  EXPECT_FALSE(inst.GetSourceDisksPath("d.dll", folder, "C:\\Media\\m.inf"));
  ASSERT_TRUE(inst.GetSourceDisksPath("e.dll", folder, "C:\\Media\\m.inf"));
  EXPECT_STREQ(folder, "C:\\Media\\drivers\\x64");
}

TEST_F(EzInf, RegistryLines) {
  struct Case {
    const char* line;
    int ok;
    HKEY root;
    const char* subkey;
    const char* name;
    const char* value;
    DWORD flags;
  } cases[] = {
      {"HKLM,\"Software\\Quorvel\\P7410\",\"Path\",0,\"C:\\x\"", 1, HKEY_LOCAL_MACHINE, "Software\\Quorvel\\P7410",
       "Path", "C:\\x", 0},
      {"HKCU,Key,Count,0x00010001,5", 1, HKEY_CURRENT_USER, "Key", "Count", "5", 0x10001},
      {"hklm,\"Software\",\"Path\",0,\"x\"", 0, nullptr, "", "", "", 0},
      {"HKLM,Key,Name,0", 0, nullptr, "", "", "", 0},
  };
  for (const Case& c : cases) {
    HKEY root = nullptr;
    char subkey[MAX_PATH] = {}, name[MAX_PATH] = {}, value[MAX_PATH] = {};
    DWORD flags = 0;
    EXPECT_EQ(CKZEzInst::SplitAddRegistry(c.line, &root, subkey, name, value, &flags), c.ok) << c.line;
    if (!c.ok) continue;
    EXPECT_EQ(root, c.root);
    EXPECT_STREQ(subkey, c.subkey);
    EXPECT_STREQ(name, c.name);
    EXPECT_STREQ(value, c.value);
    EXPECT_EQ(flags, c.flags);
  }
  Put("C:\\Media\\r.inf",
      "[QUORVEL]\r\n\"M\"=INSTALL\r\n[INSTALL]\r\nAddReg=REG\r\n[REG]\r\nHKLM,Key,A,0,1\r\n  HKLM,Key,B,0,2  \r\n");
  CKZEzInst inst;
  KZEzStringList lines;
  ASSERT_TRUE(inst.GetAddRegistry("C:\\Media\\r.inf", "M", lines));
  EXPECT_EQ(lines, (KZEzStringList{"HKLM,Key,A,0,1", "HKLM,Key,B,0,2"}));
}

TEST_F(EzInf, CoreDriverSectionsAndFilesOfNtprint) {
  const std::string guid = "{D20EA372-DD35-4950-9ED8-A6335AFE79F0}";
  Put("C:\\Media\\core.inf",
      "[Manufacturer]\r\nQ=QUORVEL,NTamd64\r\n[QUORVEL.NTamd64]\r\n\"M\"=INSTALL\r\n\"N\"=PLAIN\r\n"
      "[INSTALL]\r\nDataFile=m.gpd\r\nCoreDriverSections=\"" +
          guid + ",UNIDRV.OEM,UNIDRV_DATA\"\r\n"
                 "[PLAIN]\r\nCoreDriverSections=UNIDRV.OEM\r\n");
  // The system's own INF, in the driver store where SetupAPI finds it.
  const std::string store = "C:\\Windows\\System32\\DriverStore\\FileRepository\\ntprint.inf_amd64_1\\ntprint.inf";
  Put(store,
      "[UNIDRV.OEM]\r\nCopyFiles=@unidrv.dll,UNI_FILES\r\n[UNIDRV_DATA]\r\nDriverFile=unidrv.dll\r\n"
      "ConfigFile=unidrvui.dll\r\nHelpFile=unidrv.hlp\r\n[UNI_FILES]\r\nunires.dll\r\n"
      "[DestinationDirs]\r\nDefaultDestDir=66000\r\n"
      "[SourceDisksFiles]\r\nunidrv.dll=1\r\nunires.dll=1\r\n[SourceDisksNames]\r\n1=Disk,,,amd64\r\n");
  Put(store.substr(0, store.rfind('\\')) + "\\amd64\\unidrv.dll", "core driver");
  Put(store.substr(0, store.rfind('\\')) + "\\amd64\\unires.dll", "core resources");
  Put("C:\\Windows\\INF\\ntprint.inf", "[Version]\r\n");
  Put("C:\\Windows\\INF\\ntprint.pnf", "store=" + store + "\n");

  CKZEzInst inst;
  inst.SetSilentMode(1);
  KZEzStringList sections;
  ASSERT_TRUE(inst.GetCoreDriverSectionList("C:\\Media\\core.inf", "M", sections));
  EXPECT_EQ(sections, (KZEzStringList{"UNIDRV.OEM", "UNIDRV_DATA"}));
  sections.clear();
  ASSERT_TRUE(inst.GetCoreDriverSectionList("C:\\Media\\core.inf", "N", sections));
  EXPECT_TRUE(sections.empty());  // no quoted list
  EXPECT_TRUE(CKZEzInst::CheckGUID("{d20ea372-dd35-4950-9ed8-a6335afe79f0}"));

  std::string ntprint;
  ASSERT_TRUE(inst.GetCoreDrvInfFile(ntprint));
  EXPECT_EQ(ntprint, store);
  std::string data;
  ASSERT_TRUE(inst.GetCoreDriverDataSectionName("C:\\Media\\core.inf", "M", data));
  EXPECT_EQ(data, "UNIDRV_DATA");
  inst.SetDrvKind(36);
  _KZPRTINS_INFO info;
  ASSERT_TRUE(inst.GetDataSection("C:\\Media\\core.inf", "M", &info));
  EXPECT_EQ(info.DataFile, "m.gpd");
  EXPECT_EQ(info.DriverFile, "unidrv.dll");
  EXPECT_EQ(info.ConfigFile, "unidrvui.dll");

  ASSERT_TRUE(KZEz_MkDir("C:\\Temp\\core"));
  KZEzStringList sources, targets, folders;
  ASSERT_TRUE(inst.GetCoreDriverFiles("C:\\Media\\core.inf", "M", "C:\\Temp\\core", sources, targets, folders));
  EXPECT_EQ(sources, (KZEzStringList{"unidrv.dll", "unires.dll"}));
  EXPECT_EQ(folders, (KZEzStringList{DriverFolder(), DriverFolder()}));
  EXPECT_TRUE(KZEz_IsExistFile("C:\\Temp\\core\\unidrv.dll"));
  EXPECT_TRUE(KZEz_IsExistFile("C:\\Temp\\core\\unires.dll"));
}

TEST_F(EzInf, TheIdpfDriversInstalledFileNameFromItsCompanion) {
  Put("C:\\Media\\p.inf",
      "[Version]\r\nSignature=\"$Windows NT$\"\r\n[Manufacturer]\r\nQ=QUORVEL,NTamd64\r\n[QUORVEL.NTamd64]\r\n\"" +
          std::string(kP7410) +
          "\"=INSTALL\r\n[INSTALL]\r\nDataFile=p7410.dxd\r\nDataSection=DATA\r\nCopyFiles=FILES\r\n"
          "[DATA]\r\nDriverFile=kzrender.dll\r\n[FILES]\r\nKZRENDER.DLL,kzr64.dll\r\n");
  Put("C:\\Media\\p7410.INI", "[OEMFiles]\r\nOEMDriverFile1=kzrender.dll\r\n");
  CKZEzInst inst;
  inst.SetSilentMode(1);
  Support(inst);
  ASSERT_TRUE(inst.SetDriverPathIn("C:\\Media", 1, nullptr));
  inst.GetModelNameList();
  ASSERT_TRUE(inst.SelectModelName(kP7410));
  char out[MAX_PATH] = {};
  ASSERT_TRUE(inst.GetInstallDriverFileName_iDPF(inst.GetInfPath(), kP7410, out));
  EXPECT_STREQ(out, "kzrender.dll");
  ASSERT_TRUE(inst.GetSourceDriverFileName_iDPF(inst.GetInfPath(), kP7410, out));
  EXPECT_STREQ(out, "kzr64.dll");
  // A companion naming a path is refused.
  Put("C:\\Media\\p7410.INI", "[OEMFiles]\r\nOEMDriverFile1=..\\..\\System32\\kernel32.dll\r\n");
  EXPECT_FALSE(inst.GetInstallDriverFileName_iDPF(inst.GetInfPath(), kP7410, out));
}

}  // namespace
