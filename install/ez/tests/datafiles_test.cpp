// A printer's saved data files: the lists the set-up disk dialogs read, the
// data kinds every driver kind shares saved from a printer's keys and
// written back, the forms, the backup key, and the driver files of a set-up
// disk counted and copied by one list.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "compressed_media.h"
#include "ez_machine.h"
#include "qvez/helpers.h"
#include "qvez/inst.h"
#include "windows.h"

namespace {

constexpr char kDriver[] = "Quorvel Printer P7410 PCL6";
constexpr char kQueue[] = "QV P7410";

// The protected model number, for the private environment's rule.
struct Inst : CKZEzInst {
  void SetModelNo(int16_t n) { modelNo_ = n; }
};

class EzData : public qvez_test::EzMachine {
 protected:
  void SetUp() override {
    EzMachine::SetUp();
    InstallDriver(kDriver);
    AddQueue(kQueue, kDriver, nullptr);
    ASSERT_TRUE(KZEz_MkDir("C:\\Disk"));
  }
  static void SetValue(const char* name, DWORD type, const void* bytes, size_t size) {
    HKEY key = nullptr;
    ASSERT_TRUE(KZEz_OpenRegPrinterDriverData(kQueue, &key));
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(bytes), static_cast<DWORD>(size)), 0);
    RegCloseKey(key);
  }
  static std::vector<BYTE> Value(const char* name) {
    HKEY key = nullptr;
    std::vector<BYTE> bytes;
    if (!KZEz_OpenRegPrinterDriverData(kQueue, &key)) return bytes;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size) == 0) {
      bytes.resize(size);
      RegQueryValueExA(key, name, nullptr, nullptr, bytes.data(), &size);
    }
    RegCloseKey(key);
    return bytes;
  }
  static void SetDevMode(const std::vector<BYTE>& devmode) {
    HKEY key = nullptr;
    ASSERT_TRUE(KZEz_OpenRegPrinter(kQueue, &key));
    ASSERT_EQ(RegSetValueExA(key, "Default DevMode", 0, REG_BINARY, devmode.data(), static_cast<DWORD>(devmode.size())),
              0);
    RegCloseKey(key);
  }
  static std::vector<BYTE> DevMode() {
    HKEY key = nullptr;
    std::vector<BYTE> bytes;
    if (!KZEz_OpenRegPrinter(kQueue, &key)) return bytes;
    DWORD size = 0;
    RegQueryValueExA(key, "Default DevMode", nullptr, nullptr, nullptr, &size);
    bytes.resize(size);
    RegQueryValueExA(key, "Default DevMode", nullptr, nullptr, bytes.data(), &size);
    RegCloseKey(key);
    return bytes;
  }
  // The printer's forms in their enumeration order.
  static std::vector<std::u16string> Forms() {
    HANDLE printer = nullptr;
    std::vector<std::u16string> names;
    std::u16string name = u"QV P7410";
    if (!OpenPrinterW(reinterpret_cast<LPWSTR>(name.data()), &printer, nullptr)) return names;
    DWORD needed = 0, count = 0;
    EnumFormsW(printer, 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> buffer(needed);
    if (EnumFormsW(printer, 1, buffer.data(), needed, &needed, &count)) {
      const auto* forms = reinterpret_cast<const FORM_INFO_1W*>(buffer.data());
      for (DWORD i = 0; i < count; ++i) names.emplace_back(reinterpret_cast<const char16_t*>(forms[i].pName));
    }
    ClosePrinter(printer);
    return names;
  }
};

TEST_F(EzData, TheListsOfDataFilesAndUserSettingFiles) {
  Inst inst;
  uint32_t* slots = inst.FileSizes();
  slots[0] = 1024;   // DEVMODE
  slots[2] = 50;     // SPINFO: saved, not listed
  slots[10] = 1025;  // PRINTERDATA
  slots[17] = 9;     // FAXSENDLIST: saved, not listed
  slots[22] = 1;     // DRIVERSETTINGS
  inst.SetDataFilesInfo();
  KZEzStringList* names = nullptr;
  KZEzUIntArray* sizes = nullptr;
  inst.GetDataFilesInfo(&names, &sizes);
  EXPECT_EQ(*names, (KZEzStringList{"DEVMODE", "PRINTERDATA", "DRIVERSETTINGS"}));
  EXPECT_EQ(*sizes, (KZEzUIntArray{1, 2, 1}));

  slots[28] = 10;  // USERSETTING
  slots[30] = 3000;  // PRINTERDATA
  inst.SetUserFilesInfo(0);
  inst.SetUserFilesInfo(11);
  inst.GetUserFilesInfo(&names, &sizes);
  EXPECT_EQ(*names, (KZEzStringList{"USERSETTING_01", "PRINTERDATA_01", "USERSETTING_12", "PRINTERDATA_12"}));
  EXPECT_EQ(*sizes, (KZEzUIntArray{1, 3, 1, 3}));

  BYTE env[32];
  std::memset(env, 0xAA, sizeof env);
  inst.SetModelNo(12);
  inst.MakeDefaultPrivateEnv(env);
  EXPECT_EQ(env[0], 0xAA);
  EXPECT_EQ(env[2], 0xFF);
  EXPECT_EQ(env[4], 0);
  EXPECT_STREQ(reinterpret_cast<char*>(env + 6), "UnknownUser");
  inst.SetModelNo(9);
  inst.MakeDefaultPrivateEnv(env);
  EXPECT_EQ(env[4], 1);

  KZEzStringList values{"stale"};
  CKZEzInst::EnumValues(HKEY_LOCAL_MACHINE, "Software\\Nowhere", values);
  EXPECT_TRUE(values.empty());
}

TEST_F(EzData, PrinterDataInChunksOrAsOneValue) {
  std::vector<BYTE> data(3000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 7);
  const DWORD size = 3000;
  struct Case {
    int kind;
    std::vector<size_t> chunks;  // empty: the one value "PrinterData"
  } cases[] = {{25, {768, 768, 768, 696}}, {36, {}}};
  for (const Case& c : cases) {
    CKZEzInst saver;
    saver.SetSilentMode(1);
    saver.SetDrvKind(c.kind);
    if (c.chunks.empty()) {
      SetValue("PrinterData", REG_BINARY, data.data(), data.size());
    } else {
      // Saved in other chunk sizes than the loader writes.
      SetValue("PrinterData1", REG_BINARY, data.data(), 1000);
      SetValue("PrinterData2", REG_BINARY, data.data() + 1000, 2000);
    }
    SetValue("PrinterDataSize", REG_DWORD, &size, sizeof size);
    ASSERT_TRUE(saver.SavePrinterData(kQueue, "C:\\Disk")) << c.kind;
    EXPECT_EQ(saver.GetFileSizes().PRINTERDATA, 3000);
    EXPECT_EQ(Get("C:\\Disk\\PRINTERDATA"), std::string(data.begin(), data.end()));

    CKZEzInst loader;
    loader.SetSilentMode(1);
    loader.SetDrvKind(c.kind);
    loader.SetFileSizes(saver.GetFileSizes());
    for (const char* name : {"PrinterData", "PrinterData1", "PrinterData2", "PrinterDataSize"}) {
      HKEY key = nullptr;
      ASSERT_TRUE(KZEz_OpenRegPrinterDriverData(kQueue, &key));
      RegDeleteValueA(key, name);
      RegCloseKey(key);
    }
    ASSERT_TRUE(loader.LoadPrinterData(kQueue, "C:\\Disk"));
    std::vector<BYTE> back;
    if (c.chunks.empty()) {
      back = Value("PrinterData");
    } else {
      for (size_t n = 0; n < c.chunks.size(); ++n) {
        const std::vector<BYTE> chunk = Value(("PrinterData" + std::to_string(n + 1)).c_str());
        EXPECT_EQ(chunk.size(), c.chunks[n]);
        back.insert(back.end(), chunk.begin(), chunk.end());
      }
      EXPECT_TRUE(Value(("PrinterData" + std::to_string(c.chunks.size() + 1)).c_str()).empty());
    }
    EXPECT_EQ(back, data) << c.kind;
    const std::vector<BYTE> total = Value("PrinterDataSize");
    ASSERT_EQ(total.size(), 4u);
    EXPECT_EQ(*reinterpret_cast<const DWORD*>(total.data()), 3000u);
  }

  // Chunks that do not make the recorded size: nothing is saved.
  const DWORD more = 3500;
  SetValue("PrinterDataSize", REG_DWORD, &more, sizeof more);
  CKZEzInst inst;
  inst.SetDrvKind(25);
  EXPECT_FALSE(inst.SavePrinterData(kQueue, "C:\\Disk"));
  // A slot of 0 restores nothing.
  EXPECT_TRUE(inst.LoadPrinterData(kQueue, "C:\\Nowhere"));
}

TEST_F(EzData, TheDevmodeFitsTheNewPrinterAndKeepsItsPaper) {
  const std::vector<std::u16string> forms = Forms();
  ASSERT_GE(forms.size(), 2u);
  struct Case {
    std::u16string form;
    short saved, restored;
  } cases[] = {{forms[0], 9, 1}, {forms[1], 9, 2}, {u"A form nobody has", 5, 5}};
  for (const Case& c : cases) {
    std::vector<BYTE> devmode(sizeof(DEVMODEW) + 40, 0);
    DEVMODEW dm{};
    std::memcpy(dm.dmDeviceName, u"Old PC's printer", 34);
    std::memcpy(dm.dmFormName, c.form.c_str(), (c.form.size() + 1) * 2);
    dm.dmPaperSize = c.saved;
    dm.dmSize = sizeof dm;
    dm.dmDriverExtra = 40;
    std::memcpy(devmode.data(), &dm, sizeof dm);
    devmode.back() = 0x5A;
    SetDevMode(devmode);
    CKZEzInst saver;
    ASSERT_TRUE(saver.SaveDefaultDevMode(kQueue, "C:\\Disk"));
    EXPECT_EQ(saver.GetFileSizes().DEVMODE, static_cast<int32_t>(devmode.size()));
    SetDevMode({1, 2, 3});
    CKZEzInst loader;
    loader.SetFileSizes(saver.GetFileSizes());
    ASSERT_TRUE(loader.LoadDefaultDevMode(kQueue, "C:\\Disk"));
    const std::vector<BYTE> back = DevMode();
    ASSERT_EQ(back.size(), devmode.size());
    DEVMODEW restored;
    std::memcpy(&restored, back.data(), sizeof restored);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(restored.dmDeviceName)), u"QV P7410");
    EXPECT_EQ(restored.dmPaperSize, c.restored);
    EXPECT_EQ(back.back(), 0x5A);  // the private part as saved
  }
  // Without a devmode nothing is saved, and loading then does nothing.
  CKZEzInst none;
  SetDevMode({});
  ASSERT_TRUE(none.SaveDefaultDevMode(kQueue, "C:\\Disk"));
  EXPECT_EQ(none.GetFileSizes().DEVMODE, 0);
  EXPECT_TRUE(none.CheckDevmodeSize("No such printer", 0));
}

// A saved devmode is taken only when the sizes its header states fit in the
// file: written back, the spooler and the driver would read past it. The
// cases the fuzzer found, for the printer's and the user's devmode.
TEST_F(EzData, ADevmodeWhoseHeaderStatesMoreThanItsFileIsRefused) {
  std::vector<BYTE> whole(sizeof(DEVMODEW) + 8, 0);
  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  dm.dmDriverExtra = 8;
  std::memcpy(whole.data(), &dm, sizeof dm);
  const std::string found = std::string("\x01\x00\x10\x00\x10\x00\x00\x10\x00\x10\x10\x00\x11\x00", 14) +
                            std::string(77, 'o') + std::string("\x10\x00\x10\x00", 4);
  const struct {
    const char* what;
    std::vector<BYTE> devmode;
    bool taken;
  } cases[] = {
      {"found: sizes of 28527 and 28527 in 95 bytes", std::vector<BYTE>(found.begin(), found.end()), false},
      {"a private part longer than the file", [&] {
         std::vector<BYTE> d = whole;
         d.resize(d.size() - 1);
         return d;
       }(), false},
      {"a header cut before its sizes", std::vector<BYTE>(whole.begin(), whole.begin() + 60), false},
      {"sizes as the file's", whole, true},
  };
  const std::vector<BYTE> before(sizeof(DEVMODEW), 7);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* file : {"C:\\Disk\\DEVMODE", "C:\\Disk\\DEVMODE_USER"})
      Put(file, std::string(c.devmode.begin(), c.devmode.end()));
    SetDevMode(before);
    CKZEzInst loader;
    loader.SetSilentMode(1);
    _KZEZ_FILESIZE_INFO sizes{};
    sizes.DEVMODE = sizes.DEVMODE_USER = static_cast<int32_t>(c.devmode.size());
    loader.SetFileSizes(sizes);
    EXPECT_EQ(loader.LoadDefaultDevMode(kQueue, "C:\\Disk") != 0, c.taken);
    EXPECT_EQ(DevMode().size(), c.taken ? c.devmode.size() : before.size());
    EXPECT_EQ(loader.LoadDevModeUser(kQueue, "C:\\Disk") != 0, c.taken);
  }
}

TEST_F(EzData, FormsBackupKeyAndTheDriversFormNames) {
  // Two saved forms of the print server, restored on the new printer.
  std::string file;
  for (const char* name : {"Label 60x40", "Card 90x55"}) {
    uint32_t head[3] = {0, 60000, 40000};
    char n[32] = {};
    std::strncpy(n, name, 31);
    file.append(reinterpret_cast<const char*>(head), sizeof head);
    file.append(n, sizeof n);
  }
  Put("C:\\Disk\\COMMON_CUSTOMFORMS", file);
  CKZEzInst inst;
  inst.SetSilentMode(1);
  EXPECT_TRUE(inst.LoadCommonCustomForms(kQueue, "C:\\Disk"));  // slot 0: nothing
  inst.FileSizes()[24] = static_cast<uint32_t>(file.size());
  ASSERT_TRUE(inst.LoadCommonCustomForms(kQueue, "C:\\Disk"));
  const std::vector<std::u16string> forms = Forms();
  EXPECT_NE(std::find(forms.begin(), forms.end(), u"Label 60x40"), forms.end());
  EXPECT_NE(std::find(forms.begin(), forms.end(), u"Card 90x55"), forms.end());

  struct Key {
    int kind;
    size_t offset;
  } keys[] = {{1, 934}, {18, 523}, {37, 523}, {36, 934}};
  for (const Key& k : keys) {
    CKZEzInst byKind;
    byKind.SetDrvKind(k.kind);
    EXPECT_EQ(byKind.BackupKeyOffset(), k.offset) << k.kind;
  }
  std::vector<BYTE> devmode(1200, 0);
  SetDevMode(devmode);
  CKZEzInst kova;
  kova.SetDrvKind(18);
  ASSERT_TRUE(kova.SetBackupKey(kQueue, 0xBEEF));
  EXPECT_EQ(DevMode()[523], 0xEF);
  EXPECT_EQ(DevMode()[524], 0xBE);
  WORD key = 0;
  ASSERT_TRUE(kova.GetBackupKey(kQueue, &key));
  EXPECT_EQ(key, 0xBEEF);
  SetDevMode(std::vector<BYTE>(100));  // too short to hold it
  EXPECT_FALSE(kova.GetBackupKey(kQueue, &key));

  const std::string user = "\x83\x86\x81\x5B\x83\x55\x81\x5B\x92\xE8\x8B\x60";
  EXPECT_TRUE(CKZEzInst::IsPrinterCustomForms((user + "20").c_str()));
  EXPECT_FALSE(CKZEzInst::IsPrinterCustomForms((user + "21").c_str()));
  EXPECT_FALSE(CKZEzInst::IsPrinterCustomForms((user + "0").c_str()));
}

TEST_F(EzData, TheSetUpDisksDriverFilesAreCountedAsTheyAreCopied) {
  // A model whose files lie partly in a sub-folder of the media, one of them compressed.
  Put("C:\\Media\\m.inf",
      "[Version]\r\nSignature=\"$Windows NT$\"\r\n[QUORVEL]\r\n\"Model 25\"=INSTALL\r\n\"Model 25b\"=INSTALL\r\n"
      "[INSTALL]\r\nCopyFiles=FILES\r\nDataSection=DATA\r\nLanguageMonitor=QV Monitor,qvmon.dll\r\n"
      "[DATA]\r\nDriverFile=drv.dll\r\n[FILES]\r\ndrv.dll\r\nui.dll\r\n"
      "[SourceDisksNames]\r\n1=Disk,,,\r\n[SourceDisksFiles.amd64]\r\nui.dll=1,x64\r\n");
  Put("C:\\Media\\drv.dll", std::string(1500, 'd'));
  ASSERT_EQ(qvtest::PutCompressed(u"C:\\Media\\x64\\ui.dll", std::string(3000, 'u')), "");
  Put("C:\\Media\\qvmon.dll", std::string(10, 'm'));
  CKZEzInst inst;
  inst.SetSilentMode(1);
  const KZEzStringList models{"Model 25", "Model 25b"};
  inst.SetSupportModelList(25, &models);
  ASSERT_TRUE(inst.SetDriverPathIn("C:\\Media", 1, nullptr));
  inst.GetModelNameList();
  ASSERT_TRUE(inst.SelectModelName("Model 25"));
  unsigned long kb = 0;
  ASSERT_TRUE(inst.GetDriverFilesSize(&kb));
  KZEzStringList* names = nullptr;
  KZEzUIntArray* sizes = nullptr;
  inst.GetDriverFilesInfo(&names, &sizes);
  EXPECT_EQ(*names, (KZEzStringList{"m.inf", "drv.dll", "x64\\ui.dl_", "qvmon.dll"}));
  unsigned long sum = 0;
  for (unsigned s : *sizes) sum += s;
  EXPECT_EQ(kb, sum);
  ASSERT_TRUE(inst.CopyDriverFiles("C:\\Disk"));
  for (const std::string& name : *names) EXPECT_TRUE(KZEz_IsExistFile(("C:\\Disk\\" + name).c_str())) << name;

  // Two models sharing their files count them once; every file lies at the top.
  ASSERT_TRUE(inst.GetAllDriverFilesSize(&kb));
  inst.GetDriverFilesInfo(&names, &sizes);
  EXPECT_EQ(*names, (KZEzStringList{"m.inf", "drv.dll"}));  // ui.dll lies in x64 only
  // A file the media lack stops the copy.
  ASSERT_TRUE(KZEz_MkDir("C:\\Disk2"));
  EXPECT_FALSE(inst.CopyAllDriverFiles("C:\\Disk2"));
  EXPECT_EQ(KZEz_GetExitCode(), 2);
}

}  // namespace
