// Escape 4608 over the installed P7410 queue with the stand-in core driver:
// records sent the way the document events hand them over, fields read,
// changed and committed, and read back in a process of its own from the
// printer's default DEVMODE; and the record's checks against what an outside
// program may send.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include <sys/wait.h>

#include "DdmRecord.h"
#include "DeviceModelMgrDdm.h"
#include "DocEvent.h"
#include "DocEventDdm.h"
#include "HostFlag.h"
#include "DxdSingleton.h"
#include "PrivateDevmode.h"
#include "KzText.h"
#include "TmbInfo.h"
#include "UserRegistry.h"
#include "ddm_escape.h"
#include "PrinterSim.h"
#include "installed_p7410.h"
#include "qvplat/accounts.h"
#include "qvplat/machine.h"

namespace {

using namespace Kzpf;
using ddmif::Record;

class DdmEscape : public kzfwtest::InstalledP7410 {
 protected:
  void SetUp() override {
    kzfwtest::InstalledP7410::SetUp();
    if (HasFatalFailure()) return;
    SetPscriptHostFlag(kHostUnidrv);
    // The core driver of the DC, and the printer's default DEVMODE as the
    // DevMode entry makes it.
    ASSERT_NO_FATAL_FAILURE(core_.Start(printer(), description(), "P7410.gpd", u"P7410", 0));
    PRINTER_INFO_8W info{core_.core->Devmode()};
    ASSERT_TRUE(SetPrinterW(printer(), 8, reinterpret_cast<LPBYTE>(&info), 0)) << GetLastError();
  }
  void TearDown() override {
    dc_.reset();
    core_.Reset();
    kzfwtest::InstalledP7410::TearDown();
  }

  IPrintCoreHelper* Helper() { return core_.core->Uni(); }
  CDocEvent& Dc() {
    if (dc_ == nullptr) dc_ = std::make_unique<CDocEvent>(printer());
    return *dc_;
  }
  int Send(Record& record, int bufferBytes = -1) { return ddmif::Send(Dc(), Helper(), record, bufferBytes); }
  // A record of no data, sent; its result.
  int32_t Control(WORD operation, DWORD flags = 0) {
    Record record(kDdmGroupControl, operation, flags, 0);
    EXPECT_EQ(Send(record), 1) << operation;
    return record.Result();
  }
  void CreateAndOpen(DWORD mode) {
    ASSERT_EQ(Control(kDdmOpCreate, mode), kDdmOk);
    ASSERT_EQ(Control(kDdmOpOpen), kDdmOk);
  }

  // The child program's lines for `ids`, read in mode `mode`.
  std::string ReadInNewProcess(int mode, const std::string& ids) {
    const char* bin = std::getenv("QV_TEST_BIN_DIR");
    if (bin == nullptr) return "QV_TEST_BIN_DIR not set";
    const std::filesystem::path child = std::filesystem::path(bin) / "kzui_ddm_child";
    const std::string command = "'" + child.string() + "' '" + qvplat::ToUtf8(installed().printerName) + "' " +
                                std::to_string(mode) + " " + ids + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "cannot start " + command;
    std::string output;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) output += "(failed)";
    return output;
  }

  // A user watermark as the user's store keeps it: a key named by the hex
  // form of the name, its place in "Order" and the settings.
  void StoreUserWatermark(const std::u16string& name, DWORD order, const std::u16string& text) {
    CCurrentUserRegAccess key(GetDriverRegKeyPath(printer()) + u"\\WaterMark\\" + WideToHex(name));
    LOGFONTW font{};
    font.lfHeight = 36;
    std::memcpy(font.lfFaceName, u"Arial", 12);
    ASSERT_TRUE(key.WriteDword(u"Order", order));
    for (auto [value, setting] : {std::pair{u"wmType", u"Text"}, {u"wmText", text.c_str()}, {u"wmBitmap", u""},
                                  {u"wmTimeFormat", u"Date"}, {u"wmPosition", u"Left"},
                                  {u"wmRepeatOnWholePage", u"On"}, {u"wmBorder", u"Circle"}})
      ASSERT_TRUE(key.WriteString(value, setting));
    ASSERT_TRUE(key.WriteBinary(u"wmLogfont", &font, sizeof font));
    for (auto [value, number] : {std::pair{u"wmColor", 0x0000FFu}, {u"wmAngle", 30u}, {u"wmDensity", 50u},
                                 {u"wmScale", 100u}, {u"wmHorizontal", 5u}, {u"wmVertical", 0xFFFFFFF6u}})
      ASSERT_TRUE(key.WriteDword(value, number));
  }
  std::string Setting(const char* feature) {
    std::string value;
    Dc().Ddm()->Manager()->GetValue(std::string(feature), value);
    return value;
  }

  kzfwtest::InstalledManager core_;
  std::unique_ptr<CDocEvent> dc_;
};

// The changes of one round: toner save on, the stamp scale, the form name.
constexpr const char* kChangedIds = "0x01E8 0x0226 0x0013";

TEST_F(DdmEscape, FieldsChangedAndCommittedAreFoundInTheDefaultDevmodeByANewProcess) {
  struct Round {
    DWORD mode;         // create flags: 1 the global default, 0 the user's own
    DWORD commitFlags;  // 1: through an administrator's handle
    int32_t scale;
    const char* form;
  };
  for (const Round& round : {Round{1, 1, 1500, "A4"}, Round{0, 0, 1200, "Legal"}}) {
    SCOPED_TRACE(round.mode);
    dc_.reset();
    ASSERT_NO_FATAL_FAILURE(CreateAndOpen(round.mode));
    auto before = ddmif::ReadAllFields(Dc(), Helper());
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.at(0x0001).text, "P7410");

    const std::vector<BYTE> block =
        ddmif::BlockWriter().Integer(0x01E8, 1).Integer(0x0226, round.scale).Text(0x0013, round.form, 32).Build();
    Record write(kDdmGroupWrite, kDdmOpFields, 0, static_cast<DWORD>(block.size()), block.data());
    ASSERT_EQ(Send(write), 1);
    EXPECT_EQ(write.Result(), kDdmOk);
    auto after = ddmif::ReadAllFields(Dc(), Helper());
    EXPECT_EQ(after.at(0x01E8).number, 1);
    EXPECT_EQ(after.at(0x0226).number, round.scale);
    EXPECT_EQ(after.at(0x0013).text, round.form);

    EXPECT_EQ(Control(kDdmOpCommit, round.commitFlags), kDdmOk);
    const std::string expected = std::string("dmFormName=") + round.form + "\n0x01E8=1\n0x0226=" +
                                 std::to_string(round.scale) + "\n0x0013=" + round.form + "\n";
    EXPECT_EQ(ReadInNewProcess(static_cast<int>(round.mode), kChangedIds), expected);
  }
  // The user's own default went to the user's DEVMODE; the global one kept
  // the first round's.
  EXPECT_EQ(ReadInNewProcess(1, kChangedIds), "dmFormName=A4\n0x01E8=1\n0x0226=1500\n0x0013=A4\n");
}

// A commit of the global default refreshes the printer's long-lived
// capability answers; a user's own default leaves them.
TEST_F(DdmEscape, ACommitOfTheGlobalDefaultRefreshesThePrinterCapabilities) {
  auto binsEntry = [&] {
    DWORD type = 0, value = 0, needed = 0;
    return GetPrinterDataExW(printer(), u"DriverSettings\\Capabilities\\DC_BINS_LONGTIME", u"Result", &type,
                             reinterpret_cast<BYTE*>(&value), sizeof value, &needed) == ERROR_SUCCESS
               ? static_cast<int>(value)
               : -1;
  };
  for (DWORD mode : {0u, 1u}) {
    SCOPED_TRACE(mode);
    dc_.reset();
    DeletePrinterKeyW(printer(), u"DriverSettings\\Capabilities");
    ASSERT_EQ(binsEntry(), -1);
    ASSERT_NO_FATAL_FAILURE(CreateAndOpen(mode));
    ASSERT_EQ(Control(kDdmOpCommit, 1), kDdmOk);
    if (mode == 0)
      EXPECT_EQ(binsEntry(), -1);
    else
      EXPECT_GE(binsEntry(), 2) << "the bins computed again";
  }
}

TEST_F(DdmEscape, BeforeCreateAndOpenOnlyTheCreateRequestIsHandled) {
  for (auto [group, operation] : {std::pair<WORD, WORD>{kDdmGroupControl, kDdmOpOpen}, {kDdmGroupSize, kDdmOpFields}}) {
    Record record(group, operation, 0, 0);
    EXPECT_EQ(Send(record), 0);
    EXPECT_EQ(record.Result(), 0x55555555);
  }
  ASSERT_EQ(Control(kDdmOpCreate, 1), kDdmOk);
  Record again(kDdmGroupControl, kDdmOpCreate, 0, 0);
  EXPECT_EQ(Send(again), 0) << "a second create is not handled";
  // Created, not open: no fields, no DEVMODE to replace.
  Record fields(kDdmGroupSize, kDdmOpFields, 0, 0);
  EXPECT_EQ(Send(fields), 1);
  EXPECT_EQ(fields.Result(), kDdmFailed);
  Record devmode(kDdmGroupWrite, kDdmOpDevmode, 0, 4);
  Send(devmode);
  EXPECT_EQ(devmode.Result(), kDdmWrongDevmodeSize);
  Record unknown(kDdmGroupRead, 7, 0, 0);
  EXPECT_EQ(Send(unknown), 0);
  EXPECT_EQ(unknown.Result(), 0x55555555);

  ASSERT_EQ(Control(kDdmOpOpen), kDdmOk);
  EXPECT_EQ(Control(kDdmOpOpen), kDdmFailed) << "opened twice";
  // Without flag bit 0 the global default cannot be committed.
  EXPECT_EQ(Control(kDdmOpCommit, 0), kDdmFailed);
}

TEST_F(DdmEscape, RecordsAreCheckedAgainstTheBufferTheCallerHandedOver) {
  ASSERT_NO_FATAL_FAILURE(CreateAndOpen(1));
  // Shorter than the header: nothing to answer in.
  Record tiny(kDdmGroupSize, kDdmOpDevmode, 0, 0);
  EXPECT_EQ(Send(tiny, 12), 0);
  EXPECT_EQ(tiny.Result(), 0x55555555);

  // A size field that claims more than the buffer: refused before any byte
  // of the data area is read or written.
  Record query(kDdmGroupSize, kDdmOpFields, 0, 0);
  ASSERT_EQ(Send(query), 1);
  Record read(kDdmGroupRead, kDdmOpFields, 0, query.Size());
  EXPECT_EQ(Send(read, 16 + 8), 1);
  EXPECT_EQ(read.Result(), kDdmFailed);
  EXPECT_EQ(read.Data()[0], 0);
  const char pairs[] = "Arial\0Helvetica\0";
  Record font(kDdmGroupWrite, kDdmOpFontSubstitution, 0, sizeof pairs, pairs);
  EXPECT_EQ(Send(font, 16 + 4), 1);
  EXPECT_EQ(font.Result(), kDdmFailed);
  EXPECT_TRUE(Dc().Ddm()->FontSubstitution().empty());

  // A field block whose entry names no field: that entry changes nothing,
  // the good entry is applied, the write answers 1 and the caller's block
  // comes back as it went.
  const std::vector<BYTE> block = ddmif::BlockWriter().Integer(0x0502, 1).Integer(0x0226, 1100).Build();
  Record write(kDdmGroupWrite, kDdmOpFields, 0, static_cast<DWORD>(block.size()), block.data());
  Send(write);
  EXPECT_EQ(write.Result(), kDdmOk);
  EXPECT_EQ(std::vector<BYTE>(write.Data(), write.Data() + block.size()), block);
  EXPECT_EQ(ddmif::ReadAllFields(Dc(), Helper()).at(0x0226).number, 1100);

  // A font list must end with its empty text inside the size: the pairs
  // before the fault stay set.
  Record cut(kDdmGroupWrite, kDdmOpFontSubstitution, 0, sizeof pairs - 1, pairs);
  Send(cut);
  EXPECT_EQ(cut.Result(), kDdmFailed);
  EXPECT_EQ(Dc().Ddm()->FontSubstitution().at("Arial"), "Helvetica");
  Record whole(kDdmGroupWrite, kDdmOpFontSubstitution, 0, sizeof pairs, pairs);
  Send(whole);
  EXPECT_EQ(whole.Result(), kDdmOk);
  Record listSize(kDdmGroupSize, kDdmOpFontSubstitution, 0, 0);
  Send(listSize);
  EXPECT_EQ(listSize.Size(), sizeof pairs);

  // Texts without their NUL are read within the data area only.
  Record margins(kDdmGroupWrite, kDdmOpMarginsEntry, 1, 3, "999");
  Send(margins);
  EXPECT_EQ(margins.Result(), kDdmFailed);
  Record noBits(kDdmGroupWrite, kDdmOpMarginsEntry, 0, 2, "0");
  Send(noBits);
  EXPECT_EQ(noBits.Result(), kDdmFailed);
  Record watermark(kDdmGroupWrite, kDdmOpWatermark, 0, 2, "x");
  Send(watermark);
  EXPECT_EQ(watermark.Result(), kDdmFailed);
  Record missing(kDdmGroupWrite, kDdmOpWatermark, 4, 4, "abcd");
  Send(missing);
  EXPECT_EQ(missing.Result(), kDdmNoWatermark);
  Record shortRegister(kDdmGroupWrite, kDdmOpMarginsRegister, 0, 6);
  Send(shortRegister);
  EXPECT_EQ(shortRegister.Result(), kDdmTooSmall);
}

TEST_F(DdmEscape, DevmodeImagesKeepTheShapeOfTheCopy) {
  ASSERT_NO_FATAL_FAILURE(CreateAndOpen(1));
  Record query(kDdmGroupSize, kDdmOpDevmode, 0, 0);
  ASSERT_EQ(Send(query), 1);
  const DWORD size = query.Size();
  ASSERT_EQ(size, Dc().Ddm()->DevmodeSize());
  Record small(kDdmGroupRead, kDdmOpDevmode, 0, size - 1);
  Send(small);
  EXPECT_EQ(small.Result(), kDdmTooSmall);
  Record image(kDdmGroupRead, kDdmOpDevmode, 0, size);
  Send(image);
  ASSERT_EQ(image.Result(), kDdmOk);
  const std::vector<BYTE> good(image.Data(), image.Data() + size);
  ASSERT_EQ(std::memcmp(good.data(), Dc().Ddm()->Devmode(), size), 0);
  const auto* devmode = reinterpret_cast<const DEVMODEW*>(good.data());
  const DWORD part = devmode->dmSize + GetLe16(good.data() + devmode->dmSize + kUnidrvOffsetWordAt);

  // Each broken image is refused with its code and leaves the copy as it was.
  struct Case {
    const char* what;
    DWORD size;
    std::function<void(std::vector<BYTE>&)> spoil;
    int32_t result;
  };
  const Case cases[] = {
      {"one byte short", size - 1, [](std::vector<BYTE>&) {}, kDdmWrongDevmodeSize},
      {"driver-extra changed", size,
       [](std::vector<BYTE>& b) { reinterpret_cast<DEVMODEW*>(b.data())->dmDriverExtra -= 2; }, kDdmWrongDevmodeSize},
      {"offset word past the end", size,
       [&](std::vector<BYTE>& b) { PutLe16(b.data() + devmode->dmSize + kUnidrvOffsetWordAt, 0xFFF0); }, kDdmFailed},
      {"signature", size, [&](std::vector<BYTE>& b) { b[part + 4] ^= 0xFF; }, kDdmFailed},
      {"block size past the end", size, [&](std::vector<BYTE>& b) { PutLe32(b.data() + part, 0x7FFFFFFF); },
       kDdmFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> bad = good;
    c.spoil(bad);
    bad.resize(c.size);
    Record write(kDdmGroupWrite, kDdmOpDevmode, 0, c.size, bad.data());
    Send(write);
    EXPECT_EQ(write.Result(), c.result);
    EXPECT_EQ(std::memcmp(good.data(), Dc().Ddm()->Devmode(), size), 0);
  }
  // The image itself, with a field changed, is taken.
  std::vector<BYTE> changed = good;
  reinterpret_cast<DEVMODEW*>(changed.data())->dmPaperLength = 2970;
  Record write(kDdmGroupWrite, kDdmOpDevmode, 0, size, changed.data());
  Send(write);
  EXPECT_EQ(write.Result(), kDdmOk);
  auto fields = ddmif::ReadAllFields(Dc(), Helper());
  EXPECT_EQ(fields.at(0x0009).number, 2970);
}

TEST_F(DdmEscape, ACommitWhoseStoresFailSaysSo) {
  // A DC of a user who may not change the printer's data: the user's own
  // default DEVMODE is stored; with the printer's own settings as they were
  // that is all the commit needs, but a change of them is refused, and the
  // commit reports that.
  HANDLE user = nullptr;
  PRINTER_DEFAULTSW access{nullptr, nullptr, PRINTER_ACCESS_USE};
  ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(installed().printerName.c_str()), &user, &access));
  dc_ = std::make_unique<CDocEvent>(user);
  ASSERT_NO_FATAL_FAILURE(CreateAndOpen(0));
  const std::vector<BYTE> block = ddmif::BlockWriter().Integer(0x0226, 1300).Build();
  Record write(kDdmGroupWrite, kDdmOpFields, 0, static_cast<DWORD>(block.size()), block.data());
  Send(write);
  EXPECT_EQ(Control(kDdmOpCommit, 0), kDdmOk) << "nothing of the printer's changed";
  EXPECT_NE(ReadInNewProcess(0, "0x0226").find("\n0x0226=1300\n"), std::string::npos);

  // The installed memory lives in the printer's data.
  const std::vector<BYTE> memory = ddmif::BlockWriter().Integer(0x0323, 2).Integer(0x0226, 1200).Build();
  Record change(kDdmGroupWrite, kDdmOpFields, 0, static_cast<DWORD>(memory.size()), memory.data());
  Send(change);
  ASSERT_EQ(change.Result(), kDdmOk);
  EXPECT_EQ(Control(kDdmOpCommit, 0), kDdmFailed);
  const std::string stored = ReadInNewProcess(0, "0x0226 0x0323");
  EXPECT_NE(stored.find("\n0x0226=1200\n"), std::string::npos) << stored;
  EXPECT_EQ(stored.find("\n0x0323=2\n"), std::string::npos) << "refused: " << stored;
  dc_.reset();
  ClosePrinter(user);
}

TEST_F(DdmEscape, APasswordSetThroughTheWriteOnlyFieldsIsNotGivenOut) {
  ASSERT_NO_FATAL_FAILURE(CreateAndOpen(1));
  const std::vector<BYTE> block = ddmif::BlockWriter().Text(0x9001, "s3cret-code", 13).Build();
  Record write(kDdmGroupWrite, kDdmOpFields, 0, static_cast<DWORD>(block.size()), block.data());
  Send(write);
  ASSERT_EQ(write.Result(), kDdmOk);
  std::string stored;
  ASSERT_EQ(Dc().Ddm()->Manager()->GetValue(std::string("SecurePrintPasscode"), stored), S_OK);
  ASSERT_EQ(stored, "s3cret-code");

  auto fields = ddmif::ReadAllFields(Dc(), Helper());
  EXPECT_EQ(fields.at(0x9001).text, "");
  EXPECT_EQ(fields.at(0x0427).text, "");
  // Nor in the DEVMODE image handed out.
  Record query(kDdmGroupSize, kDdmOpDevmode, 0, 0);
  Send(query);
  Record image(kDdmGroupRead, kDdmOpDevmode, 0, query.Size());
  Send(image);
  ASSERT_EQ(image.Result(), kDdmOk);
  const std::string bytes(reinterpret_cast<const char*>(image.Data()), image.Size());
  EXPECT_EQ(bytes.find("s3cret"), std::string::npos);
  EXPECT_EQ(Control(kDdmOpCommit, 1), kDdmOk);
  EXPECT_NE(ReadInNewProcess(1, "0x0427 0x9001").find("\n0x0427=\n0x9001=\n"), std::string::npos);
}

TEST_F(DdmEscape, ListsAreReadChangedAndStored) {
  // One watermark of the user's own, stored before the DC opens.
  const std::u16string watermarks = GetDriverRegKeyPath(printer()) + u"\\WaterMark";
  StoreUserWatermark(u"Mine", 0, u"MINE");
  ASSERT_NO_FATAL_FAILURE(CreateAndOpen(1));

  auto list = [&](WORD operation) {
    Record query(kDdmGroupSize, operation, 0, 0);
    EXPECT_EQ(Send(query), 1);
    Record read(kDdmGroupRead, operation, 0, query.Size());
    Send(read);
    EXPECT_EQ(read.Result(), kDdmOk);
    if (query.Size() > 0) {
      Record small(kDdmGroupRead, operation, 0, query.Size() - 1);
      Send(small);
      EXPECT_EQ(small.Result(), kDdmTooSmall);
    }
    return std::string(reinterpret_cast<const char*>(read.Data()), read.Size());
  };
  // Watermarks: the predefined ones in name order, then the user's own.
  const std::string names = list(kDdmOpWatermarkNames);
  EXPECT_EQ(names.substr(0, 13), std::string("Confidential\0", 13));
  EXPECT_EQ(names.substr(names.size() - 6), std::string("Mine\0\0", 6));
  auto watermark = [&](DWORD flags, const std::string& name) {
    Record record(kDdmGroupWrite, kDdmOpWatermark, flags, static_cast<DWORD>(name.size() + 1), name.c_str());
    Send(record);
    return record.Result();
  };
  EXPECT_EQ(watermark(1, "Confidential"), kDdmOk);
  std::string selected;
  EXPECT_EQ(Dc().Ddm()->Manager()->GetValue(std::string("wmName"), selected), S_OK);
  EXPECT_EQ(selected, "Confidential");
  EXPECT_EQ(watermark(1, "Nowhere"), kDdmNoWatermark);
  EXPECT_EQ(watermark(2, "Confidential"), kDdmFailed) << "a predefined name";
  EXPECT_EQ(watermark(4, "Confidential"), kDdmNoWatermark) << "only the user's own are deleted";
  EXPECT_EQ(watermark(4 | 1, "Mine"), kDdmOk) << "the lowest bit wins: select";
  EXPECT_EQ(watermark(4, "Mine"), kDdmOk);

  // Trust-mark data.
  const BYTE bytes[] = {1, 2, 3};
  Record empty(kDdmGroupWrite, kDdmOpTrustMark, 0, 0);
  Send(empty);
  EXPECT_EQ(empty.Result(), kDdmFailed);
  Record trust(kDdmGroupWrite, kDdmOpTrustMark, 0, sizeof bytes, bytes);
  Send(trust);
  EXPECT_EQ(trust.Result(), kDdmOk);
  EXPECT_EQ(list(kDdmOpTrustMark), std::string("\1\2\3", 3));

  // Margins: the P7410's margins dialog keeps its three paper entries, none
  // given a paper yet ("not defined", 256), then the general entry's "0";
  // the register starts at zero and keeps what is set.
  EXPECT_EQ(list(kDdmOpMarginsList), std::string("256\0" "256\0" "256\0" "0\0\0", 15));
  auto marginsRegister = [&] {
    Record read(kDdmGroupRead, kDdmOpMarginsRegister, 0, 8);
    Send(read);
    EXPECT_EQ(read.Result(), kDdmOk);
    return std::string(reinterpret_cast<const char*>(read.Data()), 8);
  };
  EXPECT_EQ(marginsRegister(), std::string(8, '\0'));
  const BYTE margins[] = {10, 0, 20, 0, 30, 0, 40, 0};
  Record set(kDdmGroupWrite, kDdmOpMarginsRegister, 0, sizeof margins, margins);
  Send(set);
  EXPECT_EQ(set.Result(), kDdmOk);
  EXPECT_EQ(marginsRegister(), std::string(reinterpret_cast<const char*>(margins), 8));

  // The commit stores the lists; the temporary file goes with the DC.
  ASSERT_EQ(Control(kDdmOpCommit, 1), kDdmOk);
  CTmbInfo tmb(nullptr);
  ASSERT_TRUE(tmb.Read(printer(), CTmbInfo::kStorePrinterData));
  EXPECT_EQ(tmb.GetData(), std::vector<BYTE>(bytes, bytes + 3));
  EXPECT_FALSE(CCurrentUserRegAccess(watermarks + u"\\" + WideToHex(u"Mine")).KeyExists()) << "deleted";
  const std::string temp = GetDdmTempFileName(*Dc().Ddm());
  ASSERT_FALSE(temp.empty());
  const std::u16string tempFile = qvplat::FromUtf8(temp);
  EXPECT_NE(GetFileAttributesW(tempFile.c_str()), INVALID_FILE_ATTRIBUTES);
  dc_.reset();
  EXPECT_EQ(GetFileAttributesW(tempFile.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(DdmEscape, WatermarksAreAppliedCapturedAndStoredAsTheirStoresKeepThem) {
  const std::u16string store = GetDriverRegKeyPath(printer()) + u"\\WaterMark\\";
  StoreUserWatermark(u"Mine", 0, u"MINE");
  StoreUserWatermark(u"Later", 1, u"LATER");
  ASSERT_NO_FATAL_FAILURE(CreateAndOpen(1));
  EXPECT_EQ(Setting("wmName"), "") << "collecting them leaves the current watermark as it was";
  EXPECT_EQ(Setting("wmText"), "");
  auto watermark = [&](DWORD flags, const std::string& name) {
    Record record(kDdmGroupWrite, kDdmOpWatermark, flags, static_cast<DWORD>(name.size() + 1), name.c_str());
    Send(record);
    return record.Result();
  };

  // Predefined: by display name, its attributes (a missing one from its
  // setting's default, the font from its constants).
  ASSERT_EQ(watermark(1, "Confidential"), kDdmOk);
  EXPECT_EQ(Setting("wmName"), "Confidential");
  EXPECT_EQ(Setting("wmText"), "CONFIDENTIAL");
  EXPECT_EQ(Setting("wmAngle"), "45");
  EXPECT_EQ(Setting("wmBorder"), "Off");
  LOGFONTW font{};
  DWORD size = sizeof font;
  ASSERT_EQ(Dc().Ddm()->Manager()->GetValue(std::string("wmLogfont"), reinterpret_cast<BYTE*>(&font), &size), S_OK);
  EXPECT_EQ(font.lfHeight, 72);
  EXPECT_EQ(font.lfWeight, 700);
  EXPECT_EQ(font.lfPitchAndFamily, 0x22);  // VARIABLE_PITCH|FF_SWISS
  EXPECT_EQ(std::u16string(font.lfFaceName), u"Arial");
  EXPECT_EQ(watermark(1, "Date and Time"), kDdmOk);
  EXPECT_EQ(Setting("wmType"), "TimeStamp");
  EXPECT_EQ(Setting("wmPosition"), "RightBottom");

  // The user's own, as stored.
  ASSERT_EQ(watermark(1, "Mine"), kDdmOk);
  EXPECT_EQ(Setting("wmText"), "MINE");
  EXPECT_EQ(Setting("wmVertical"), "-10");
  EXPECT_EQ(Setting("wmRepeatOnWholePage"), "On");
  EXPECT_EQ(Setting("wmBorder"), "Circle");

  // Captured: the current settings under new names, refused for a
  // predefined one; stored at commit in name order after the earlier ones.
  ASSERT_EQ(Dc().Ddm()->Manager()->SetValue(std::string("wmText"), std::u16string(u"NEW TEXT")), S_OK);
  EXPECT_EQ(watermark(2, "Zed"), kDdmOk);
  EXPECT_EQ(watermark(2, "Alpha"), kDdmOk);
  EXPECT_EQ(watermark(2, "Draft"), kDdmFailed);
  EXPECT_EQ(watermark(4, "Mine"), kDdmOk);
  EXPECT_EQ(watermark(1, "Mine"), kDdmNoWatermark) << "deleted";
  EXPECT_EQ(watermark(1, "Alpha"), kDdmOk);
  EXPECT_EQ(Setting("wmText"), "NEW TEXT");
  EXPECT_EQ(Setting("wmName"), "Alpha");
  EXPECT_FALSE(CCurrentUserRegAccess(store + WideToHex(u"Alpha")).KeyExists()) << "only a commit writes the store";

  ASSERT_EQ(Control(kDdmOpCommit, 1), kDdmOk);
  EXPECT_FALSE(CCurrentUserRegAccess(store + WideToHex(u"Mine")).KeyExists());
  const struct {
    const char16_t* name;
    DWORD order;
    const char16_t* text;
  } expected[] = {{u"Later", 0, u"LATER"}, {u"Alpha", 1, u"NEW TEXT"}, {u"Zed", 2, u"NEW TEXT"}};
  for (const auto& row : expected) {
    CCurrentUserRegAccess key(store + WideToHex(row.name));
    DWORD order = 99;
    std::u16string text, border;
    EXPECT_TRUE(key.ReadDword(u"Order", &order));
    EXPECT_EQ(order, row.order) << qvplat::ToUtf8(row.name);
    EXPECT_TRUE(key.ReadString(u"wmText", &text));
    EXPECT_EQ(text, row.text);
    EXPECT_TRUE(key.ReadString(u"wmBorder", &border));
    EXPECT_EQ(border, u"Circle") << "the captured settings are those of Mine";
  }
  EXPECT_EQ(Setting("wmName"), "Alpha") << "the commit keeps the current watermark";
}

TEST_F(DdmEscape, TheDeviceOptionsUpdateAnswersWhatStoppedIt) {
  auto update = [&](const std::string& address, const std::string& community) {
    std::vector<BYTE> request(1024, 0);
    std::memcpy(request.data(), address.data(), std::min<size_t>(address.size(), 511));
    std::memcpy(request.data() + 512, community.data(), std::min<size_t>(community.size(), 511));
    Record record(kDdmGroupWrite, kDdmOpDeviceOptions, 0, static_cast<DWORD>(request.size()), request.data());
    Send(record);
    return record.Result();
  };
  ASSERT_NO_FATAL_FAILURE(CreateAndOpen(1));
  EXPECT_EQ(update("", "public"), kDdmNoRequest);
  // The device library the description names is not among this driver's
  // files: no device can be opened (the retrieval's result 1).
  EXPECT_EQ(update("127.0.0.1", "public"), -27);

  const struct {
    int32_t retrieval, answer;
  } results[] = {{0, kDdmOk}, {1, -27}, {2, -28}, {8, -34}, {9, kDdmFailed}, {-1, kDdmFailed}};
  for (const auto& r : results) EXPECT_EQ(DdmRetrievalResult(r.retrieval), r.answer) << r.retrieval;
}

// "Get printer information" at an address: the device library asks the
// printer's agent what is installed and the printer properties take it; a
// commit then gives every user the printer's capabilities with it.
// The device library among the driver's files (its version 3 folder), as the
// driver's set-up puts it, and a printer whose agent answers at the address
// given back: three trays, 1024 MB and no duplex unit.
std::unique_ptr<qvsim::PrinterSimulator> StartAgentAndLibrary(std::string* address) {
  EXPECT_NO_FATAL_FAILURE(kzfwtest::InstallDriverModule("kzzadc.so", u"kzzadc.dll"));
  static std::mt19937 random{std::random_device{}()};
  qvsim::SimulatorOptions options;
  options.rawPort = 0;
  options.snmpPort = static_cast<uint16_t>(20000 + random() % 20000);
  options.v3User = false;
  options.inputTrays = {"Tray 1", "Tray 2", "Tray 3", "MP Tray"};
  options.memoryMegabytes = 1024;
  options.duplexUnit = false;
  auto device = std::make_unique<qvsim::PrinterSimulator>(options);
  std::string why;
  EXPECT_TRUE(device->Start(&why)) << why;
  *address = "127.0.0.1:" + std::to_string(options.snmpPort);
  return device;
}

std::vector<BYTE> DeviceOptionsRequest(const std::string& address, const std::string& community) {
  std::vector<BYTE> request(1024, 0);
  std::memcpy(request.data(), address.data(), std::min<size_t>(address.size(), 511));
  std::memcpy(request.data() + 512, community.data(), std::min<size_t>(community.size(), 511));
  return request;
}

TEST_F(DdmEscape, TheDeviceOptionsUpdateTakesTheInstalledOptionsFromThePrinter) {
  std::string address;
  const std::unique_ptr<qvsim::PrinterSimulator> device = StartAgentAndLibrary(&address);
  auto update = [&](const std::string& to, const std::string& community) {
    std::vector<BYTE> request = DeviceOptionsRequest(to, community);
    Record record(kDdmGroupWrite, kDdmOpDeviceOptions, 0, static_cast<DWORD>(request.size()), request.data());
    Send(record);
    return record.Result();
  };
  auto duplex = [&] {
    DWORD type = 0, value = 0, size = 0;
    return GetPrinterDataExW(printer(), u"DriverSettings\\Capabilities\\DC_DUPLEX_LONGTIME", u"Result", &type,
                             reinterpret_cast<BYTE*>(&value), sizeof value, &size) == ERROR_SUCCESS
               ? static_cast<int>(value)
               : -1;
  };
  ASSERT_NO_FATAL_FAILURE(CreateAndOpen(1));
  ASSERT_EQ(Setting("TrayComposition"), "2Tray");
  ASSERT_EQ(Control(kDdmOpCommit, 1), kDdmOk);
  ASSERT_EQ(duplex(), 1) << "the duplex unit is taken as there until the printer says otherwise";

  {
    // The update is a request from outside (whoever holds the device-data
    // client's mutex): someone who may not administer the printer changes
    // neither this DC's settings nor the printer's data with it.
    qvplat::RunAs guest(u"guest");
    EXPECT_EQ(update(address, "public"), kDdmPrinterNotOpened);
    EXPECT_EQ(Setting("InstalledMemory"), "256MB");
    EXPECT_EQ(Control(kDdmOpCommit, 1), kDdmFailed);
  }
  EXPECT_EQ(update(address, "wrong"), -27) << "the agent answers no other community";
  EXPECT_EQ(Setting("TrayComposition"), "2Tray");
  EXPECT_EQ(update(address, "public"), kDdmOk);
  EXPECT_EQ(Setting("TrayComposition"), "3Tray");
  EXPECT_EQ(Setting("InstalledMemory"), "1024MB");
  EXPECT_EQ(Setting("DuplexOption"), "False");
  ASSERT_EQ(Control(kDdmOpCommit, 1), kDdmOk);
  EXPECT_EQ(duplex(), 0) << "the capabilities follow the printer";
}

TEST_F(DdmEscape, AnotherCoreHelperIsGivenToTheManager) {
  ASSERT_NO_FATAL_FAILURE(CreateAndOpen(1));
  kzfwtest::InstalledManager other;
  ASSERT_NO_FATAL_FAILURE(other.Start(printer(), description(), "P7410.gpd", u"P7410", 0));
  const auto fields = ddmif::ReadAllFields(Dc(), other.core->Uni());
  EXPECT_EQ(fields.at(0x0001).text, "P7410");
  dc_.reset();  // before the core driver whose helper it holds
}

// Each host asks for its own events, the escape event only while the mutex
// of its own kind exists; a record too small for the list says how many.
TEST_F(DdmEscape, TheFilterAsksForEscapesOnlyWhileTheMutexExists) {
  struct {
    DOCEVENT_FILTER filter;
    DWORD more[15];
  } room{};
  auto listed = [&](bool postScript) {
    room.filter.cElementsAllocated = 16;
    EXPECT_TRUE(QueryDocumentEventFilter(postScript, &room.filter));
    const DWORD* calls = &room.filter.aDocEventCall[0];
    return std::vector<DWORD>(calls, calls + room.filter.cElementsReturned);
  };
  EXPECT_EQ(listed(false), (std::vector<DWORD>{1, 4, 5, 7, 8, 10, 13, 14}));
  EXPECT_EQ(listed(true), (std::vector<DWORD>{1, 4, 5, 6, 10, 13, 14}));
  HANDLE mutex = CreateMutexA(nullptr, TRUE, kDdmMutexPscript);
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(listed(true), (std::vector<DWORD>{1, 4, 5, 6, 10, 11, 13, 14}));
  EXPECT_EQ(listed(false), (std::vector<DWORD>{1, 4, 5, 7, 8, 10, 13, 14})) << "the other core driver's mutex";
  CloseHandle(mutex);
  mutex = CreateMutexA(nullptr, TRUE, kDdmMutexUnidrv);
  EXPECT_EQ(listed(false), (std::vector<DWORD>{1, 4, 5, 7, 8, 10, 11, 13, 14}));
  room.filter.cElementsAllocated = 5;
  EXPECT_FALSE(QueryDocumentEventFilter(false, &room.filter));
  EXPECT_EQ(room.filter.cElementsNeeded, 9u);
  EXPECT_EQ(room.filter.cElementsReturned, 0u);
  CloseHandle(mutex);
  EXPECT_EQ(listed(false).size(), 8u) << "the probe does not keep the mutex";
}

}  // namespace
