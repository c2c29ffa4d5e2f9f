// The forms other computers' calls travel in: NDR, the DCE/RPC PDUs and
// their fragments, the description smbd gives of a pipe's client, the
// descriptor text libsmbclient takes, the spooler's records in their flat
// and NDR forms, and a file's list as the PC's smbd keeps it.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fresh_machine.h"
#include "internal/spool_wire.h"
#include "net/ndr.h"
#include "net/rpc_pdu.h"
#include "net/rpc_server.h"
#include "net/sd_text.h"
#include "qvplat/files.h"
#include "qvplat/machine.h"
#include "windows.h"

namespace {

namespace ndr = qvplat::net::ndr;
namespace rpc = qvplat::net::rpc;
using qvplat::spool::Record;
using qvplat::spool::WireRecord;

std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

std::string HexOf(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// Each primitive is aligned to its size from the stub's start; pointers are
// referent numbers; strings are room, offset, length with the zero, units.
TEST(NdrTest, PrimitivesAlignAndStringsCarryTheirCounts) {
  struct Case {
    const char* what;
    void (*write)(ndr::Writer&);
    const char* bytes;
  };
  const Case cases[] = {
      {"u8 then u32 pads to 4", [](ndr::Writer& w) { w.U8(1).U32(0x04030201); }, "0100000001020304"},
      {"u16 then u64 pads to 8", [](ndr::Writer& w) { w.U16(0xBEEF).U64(1); }, "efbe0000000000000100000000000000"},
      {"a unique string", [](ndr::Writer& w) { w.UniqueString(u"ab"); },
       "00000200030000000000000003000000610062000000"},
      {"a null pointer", [](ndr::Writer& w) { w.UniqueString(nullptr); }, "00000000"},
      {"two pointers get two numbers", [](ndr::Writer& w) { w.Pointer(true).Pointer(true); }, "0000020004000200"},
      {"the registry's counted string counts its zero in bytes", [](ndr::Writer& w) { w.CountedString(u"K"); },
       "0400040000000200020000000000000002000000" "4b000000"},
      {"an absent counted string", [](ndr::Writer& w) { w.CountedString(nullptr); }, "0000000000000000"},
      {"a varying buffer of room 8 with 2 bytes", [](ndr::Writer& w) { w.VaryingBytes("xy", 2, 8); },
       "0800000000000000020000007879"},
  };
  for (const Case& c : cases) {
    ndr::Writer w;
    c.write(w);
    EXPECT_EQ(HexOf(w.Data()), c.bytes) << c.what;
  }
}

TEST(NdrTest, ReadingBackAndRefusingWhatDoesNotAgree) {
  ndr::Writer w;
  w.U8(7).UniqueString(u"Spooler").CountedString(u"SOFTWARE").VaryingBytes("abc", 3, 10).U64(0x1122334455667788ull);
  ndr::Reader r(w.Data());
  EXPECT_EQ(r.U8(), 7);
  EXPECT_EQ(r.UniqueString(), std::optional<std::u16string>(u"Spooler"));
  EXPECT_EQ(r.CountedString(), std::optional<std::u16string>(u"SOFTWARE"));
  EXPECT_EQ(r.VaryingBytes(), (std::vector<uint8_t>{'a', 'b', 'c'}));
  EXPECT_EQ(r.U64(), 0x1122334455667788ull);
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(r.Left(), 0u);

  struct Broken {
    const char* what;
    const char* bytes;
  };
  const Broken broken[] = {
      {"a length above the room", "02000000000000000300000061006200630000"},
      {"an offset that is not 0", "03000000010000000100000061000000"},
      {"units past the end", "0a000000000000000a0000006100"},
      {"a counted string whose lengths disagree", "0600040000000200020000000000000002000000" "4b000000"},
  };
  for (const Broken& b : broken) {
    ndr::Reader bad(Hex(b.bytes));
    if (std::string(b.what).find("counted") != std::string::npos) bad.CountedString();
    else bad.String();
    EXPECT_FALSE(bad.Ok()) << b.what;
    EXPECT_EQ(bad.U32(), 0u) << "a failed reader answers empty values: " << b.what;
  }
}

// A stub larger than a fragment goes in pieces of a multiple of 8 bytes,
// flagged first and last, and comes back whole; a fault is its status.
TEST(RpcPduTest, FragmentsSplitAndJoinAndAFaultEndsTheCall) {
  struct Case {
    size_t stub;
    uint16_t fragment;
    size_t fragments;
  };
  const Case cases[] = {{0, rpc::kPipeFragment, 1}, {100, rpc::kPipeFragment, 1},
                        {rpc::kPipeFragment - rpc::kCallHeaderBytes, rpc::kPipeFragment, 1},
                        {rpc::kPipeFragment - rpc::kCallHeaderBytes + 1, rpc::kPipeFragment, 2},
                        {20000, rpc::kPipeFragment, 5}, {20000, rpc::kLeastFragment, 15}};
  for (const Case& c : cases) {
    std::vector<uint8_t> stub(c.stub);
    for (size_t i = 0; i < stub.size(); ++i) stub[i] = static_cast<uint8_t>(i * 7);
    const auto pieces = rpc::RequestFragments(9, 0, 22, stub, c.fragment);
    ASSERT_EQ(pieces.size(), c.fragments) << c.stub << " in " << c.fragment;
    rpc::Assembly assembly(rpc::PduType::kRequest);
    for (size_t i = 0; i < pieces.size(); ++i) {
      EXPECT_LE(pieces[i].size(), c.fragment);
      if (i + 1 < pieces.size()) {
        EXPECT_EQ((pieces[i].size() - rpc::kCallHeaderBytes) % 8, 0u);
      }
      EXPECT_EQ(pieces[i][3] & rpc::kFirstFragment, i == 0 ? rpc::kFirstFragment : 0);
      EXPECT_EQ(pieces[i][3] & rpc::kLastFragment, i + 1 == pieces.size() ? rpc::kLastFragment : 0);
      EXPECT_EQ(assembly.Add(pieces[i]), i + 1 == pieces.size() ? rpc::Assembly::State::kDone
                                                                  : rpc::Assembly::State::kMore);
    }
    EXPECT_EQ(assembly.Opnum(), 22);
    EXPECT_EQ(assembly.TakeStub(), stub);
  }
  // A response's fragments in the wrong order, or of another call, break it.
  const auto parts = rpc::ResponseFragments(3, 0, std::vector<uint8_t>(6000, 1), rpc::kPipeFragment);
  ASSERT_EQ(parts.size(), 2u);
  rpc::Assembly late(rpc::PduType::kResponse);
  EXPECT_EQ(late.Add(parts[1]), rpc::Assembly::State::kBroken);
  rpc::Assembly other(rpc::PduType::kResponse);
  EXPECT_EQ(other.Add(parts[0]), rpc::Assembly::State::kMore);
  std::vector<uint8_t> stranger = parts[1];
  stranger[12] = 4;
  EXPECT_EQ(other.Add(stranger), rpc::Assembly::State::kBroken);
  rpc::Assembly fault(rpc::PduType::kResponse);
  EXPECT_EQ(fault.Add(rpc::FaultPdu(3, 0, rpc::kFaultOperationRange)), rpc::Assembly::State::kDone);
  EXPECT_TRUE(fault.IsFault());
  EXPECT_EQ(rpc::FaultToError(fault.FaultStatus()), 1745u);
  EXPECT_EQ(rpc::FaultToError(5), 5u);
}

TEST(RpcPduTest, TheBindNamesTheInterfaceAndItsAnswerTheSizes) {
  const rpc::SyntaxId winreg = rpc::MakeSyntax("338cd001-2244-31f1-aaaa-900038001003", 1);
  const std::vector<uint8_t> bind = rpc::BindPdu(1, winreg, 4280, 4280);
  // As Windows and Samba send it: one context, NDR 2.0.
  EXPECT_EQ(HexOf(bind), "05000b03100000004800000001000000b810b81000000000010000000000010001d08c334422f131aaaa900038001003"
                         "01000000045d888aeb1cc9119fe808002b10486002000000");
  rpc::BindRequest parsed;
  ASSERT_TRUE(rpc::ParseBind(bind, &parsed));
  ASSERT_EQ(parsed.contexts.size(), 1u);
  EXPECT_TRUE(parsed.contexts[0].interface == winreg);
  EXPECT_TRUE(parsed.contexts[0].ndr);
  const auto ack = rpc::BindAckPdu(1, 4280, 2048, 0x5351, "\\PIPE\\winreg", {rpc::BindAnswer()});
  rpc::BindAck answer;
  ASSERT_TRUE(rpc::ParseBindAck(ack, &answer));
  // Found by fuzzing: an authentication trailer longer than its PDU.
  std::vector<uint8_t> trailer = bind;
  trailer[10] = 0x46;
  EXPECT_FALSE(rpc::ParseBind(trailer, &parsed));
  std::vector<uint8_t> request = rpc::RequestFragments(1, 0, 2, std::vector<uint8_t>(8), rpc::kPipeFragment)[0];
  request[10] = 0xFF;
  rpc::Assembly assembly(rpc::PduType::kRequest);
  EXPECT_EQ(assembly.Add(request), rpc::Assembly::State::kBroken);
  EXPECT_EQ(answer.maxReceive, 2048);
  ASSERT_EQ(answer.results.size(), 1u);
  EXPECT_EQ(answer.results[0].result, rpc::BindResult::kAccepted);
}

// What smbd tells of a pipe's client (Samba 4.17's description, level 7),
// as Debian's smbd told it for a logon as "Administrator" (its host account
// root) and for a null session.
TEST(CallerDescriptionTest, TheLogonAndTheNullSessionAreTold) {
  struct Case {
    const char* what;
    std::string bytes;
    bool anonymous;
    uint32_t uid;
    std::u16string account;
  };
  const Case cases[] = {
      {"the administrator",
      "000002b24e50414d0700000007000000010000000000020004000200d4960000080002000c000200bd0100001000020003000000000000"
      "0003000000766d00000a000000000000000a0000003132372e302e302e32000000030000000000000003000000766d00000a0000000000"
      "00000a0000003132372e302e302e320000001400020000000000180002001c0002002000020024000200000000001000000036f7be6d92"
      "dbfb5e0d2b6020d9a72e3f00000000bbaf25fbf99c274ab732bc95fdcbd76e000000000700000007000000010500000000000515000000"
      "445df2fdd38e9af0fdb4f274e8030000010200000000001602000000000000000101000000000001000000000101000000000005020000"
      "0001010000000000050b0000000102000000000016010000000000000001020000000000162485a9790000000000000000000000000000"
      "00000100000000000000000000000000000000000000010000000000000000000000000000002800020000000000000000002c00020000"
      "0000003000020034000200380002003c00020040000200440002000000000000000000ffffffffffffff7fffffffffffffff7f00ddf0dd"
      "0a97dd0100ddf0dd0a97dd01ffffffffffffff7f000000001000000001000000050000000000000005000000726f6f7400000000050000"
      "00000000000500000050432d5800000000050000000000000005000000726f6f7400000000010000000000000001000000000000001400"
      "000000000000140000005c5c50432d585c726f6f745c70726f66696c65000c000000000000000c0000005c5c50432d585c726f6f740001"
      "00000000000000010000000000000005000000000000000500000050432d5800000000480002004c000200050000000000000005000000"
      "726f6f74000000000e000000000000000e00000041646d696e6973747261746f7200",
       false, 0, u"Administrator"},
      {"a null session",
      "0000028d4e50414d0700000007000000010000000000020004000200debb0000080002000c000200bd0100001000020003000000000000"
      "0003000000766d00000a000000000000000a0000003132372e302e302e32000000030000000000000003000000766d00000a0000000000"
      "00000a0000003132372e302e302e320000001400020000000000180002001c00020020000200240002000000000010000000773d8f6af6"
      "c18580427ab491817cd8f2000000006548f8574a15ae468a8294d37f371f7e000000000600000006000000010100000000000507000000"
      "010100000000000100000000010100000000000502000000010200000000001601000000feff0000010200000000001602000000feff00"
      "0001020000000000162485a979000000000000000000000000000000000000000001000000feff000000000000feff0000000000000100"
      "000000000000feff0000000000002800020000000000000000002c000200000000003000020034000200380002003c0002004000020044"
      "00020000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "1000000000000000100000000000000010000000414e4f4e594d4f5553204c4f474f4e000d000000000000000d0000004e542041555448"
      "4f5249545900000000100000000000000010000000416e6f6e796d6f7573204c6f676f6e00010000000000000001000000000000000100"
      "00000000000001000000000000000100000000000000010000000000000001000000000000000100000000000000050000000000000005"
      "00000050432d5800000000480002004c0002000700000000000000070000006e6f626f6479000001000000000000000100000000",
       true, 65534, u""},
  };
  for (const Case& c : cases) {
    rpc::Caller caller;
    ASSERT_TRUE(rpc::ParseCallerDescription(Hex(c.bytes), &caller)) << c.what;
    EXPECT_EQ(caller.anonymous, c.anonymous) << c.what;
    EXPECT_EQ(caller.uid, c.uid) << c.what;
    EXPECT_EQ(caller.account, c.account) << c.what;
    std::vector<uint8_t> cut = Hex(c.bytes);
    cut.resize(0x120);
    EXPECT_FALSE(rpc::ParseCallerDescription(cut, &caller)) << "a description cut short: " << c.what;
  }
  rpc::Caller other;
  EXPECT_FALSE(rpc::ParseCallerDescription(Hex("000000104e50414d0800000008000000"), &other))
      << "another level of description is not read";
  // The answer: a message pipe.
  EXPECT_EQ(HexOf(rpc::CallerAnswer()), "000000204e50414d07000000070000000200ff05000000000010000000000000"
                                        "00000000");
}


// The allowing and denying entries of a descriptor, as "type:SID:flags:rights".
std::vector<std::string> Entries(const std::vector<uint8_t>& descriptor) {
  std::vector<uint8_t> copy = descriptor;
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  if (!GetSecurityDescriptorDacl(copy.data(), &present, &acl, &defaulted)) return {"unreadable"};
  if (!present) return {"no list"};
  if (!acl) return {"null list"};
  std::vector<std::string> out;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(acl, i, &ace)) return {"unreadable entry"};
    auto* entry = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    LPWSTR sid = nullptr;
    ConvertSidToStringSidW(&entry->SidStart, &sid);
    char line[160];
    std::snprintf(line, sizeof line, "%u:%s:%u:%08x", static_cast<unsigned>(entry->Header.AceType),
                  qvplat::ToUtf8(reinterpret_cast<const char16_t*>(sid)).c_str(),
                  static_cast<unsigned>(entry->Header.AceFlags), static_cast<unsigned>(entry->Mask));
    LocalFree(sid);
    out.push_back(line);
  }
  return out;
}

// libsmbclient's text of a descriptor, as its getxattr gives it and its
// setxattr takes it (three decimal numbers per entry: it reads no other).
TEST(DescriptorTextTest, TheServersTextAndTheDescriptorsAgree) {
  const std::string text =
      "REVISION:1,OWNER:S-1-5-32-544,GROUP:S-1-22-2-0,ACL:S-1-5-18:0/3/0x001f01ff,ACL:S-1-1-0:1/0/0x00000002";
  std::vector<uint8_t> descriptor;
  ASSERT_TRUE(qvplat::net::DescriptorFromText(text, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                              &descriptor));
  EXPECT_EQ(Entries(descriptor), (std::vector<std::string>{"0:S-1-5-18:3:001f01ff", "1:S-1-1-0:0:00000002"}));
  EXPECT_EQ(qvplat::net::DescriptorToText(descriptor, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION),
            "REVISION:1,OWNER:S-1-5-32-544,ACL:S-1-5-18:0/3/2032127,ACL:S-1-1-0:1/0/2");
  EXPECT_EQ(qvplat::net::DescriptorToText(descriptor, DACL_SECURITY_INFORMATION),
            "REVISION:1,ACL:S-1-5-18:0/3/2032127,ACL:S-1-1-0:1/0/2")
      << "only the parts asked for";
  for (const char* bad : {"REVISION:1,ACL:S-1-5-18:0/3", "REVISION:1,ACL:X-1:0/0/1", "REVISION:1,MODE:7",
                          "REVISION:1,ACL:S-1-5-18:5/0/1", "REVISION:1,ACL:S-1-5-18:0/0/12z"})
    EXPECT_FALSE(qvplat::net::DescriptorFromText(bad, DACL_SECURITY_INFORMATION, &descriptor)) << bad;
}

// The PC's own calls read the list its smbd keeps for a file a client gave
// a descriptor (the record its acl_xattr module writes, as Debian's smbd
// wrote it for SYSTEM and the administrators, inherited by what is made in
// the folder), beside the layer's own lists, which come first.
class ServerKeptListTest : public qvtest::FreshMachine {};

TEST_F(ServerKeptListTest, AFoldersListFromTheServerReachesWhatIsInIt) {
  ASSERT_TRUE(CreateDirectoryA("C:\\Work", nullptr));
  const std::string host = qvplat::ToHostPath(u"C:\\Work");
  const std::vector<uint8_t> kept = Hex(
      "03000300000002000400020001000000000000000000000000000000000000000000000000000000000000000000000000000000"
      "00000000000000000000000000000000000000000000000000000000010004806400000074000000000000008400000001020000"
      "00000005200000002002000001020000000000052000000020020000030034000200000000031400ff011f000101000000000005"
      "1200000000031800ff011f0001020000000000052000000020020000");
  if (setxattr(host.c_str(), "security.NTACL", kept.data(), kept.size(), 0) != 0)
    GTEST_SKIP() << "this file system keeps no security attributes here";
  std::ofstream(qvplat::ToHostPath(u"C:\\Work\\job.ini")) << "[Job]\n";
  auto read = [](const char* path) {
    DWORD needed = 0;
    GetFileSecurityA(path, DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    std::vector<uint8_t> descriptor(needed);
    if (!needed || !GetFileSecurityA(path, DACL_SECURITY_INFORMATION, descriptor.data(), needed, &needed))
      return std::vector<std::string>{"unread"};
    return Entries(descriptor);
  };
  const std::vector<std::string> administrators = {"0:S-1-5-18:3:001f01ff", "0:S-1-5-32-544:3:001f01ff"};
  EXPECT_EQ(read("C:\\Work"), administrators);
  EXPECT_EQ(read("C:\\Work\\job.ini"), administrators);
  // A record of another version, or a broken one, is no list.
  std::vector<uint8_t> other = kept;
  other[0] = 9;
  setxattr(host.c_str(), "security.NTACL", other.data(), other.size(), 0);
  EXPECT_EQ(read("C:\\Work"), std::vector<std::string>{"no list"});
  std::vector<uint8_t> cut(kept.begin(), kept.begin() + 90);
  setxattr(host.c_str(), "security.NTACL", cut.data(), cut.size(), 0);
  EXPECT_EQ(read("C:\\Work"), std::vector<std::string>{"no list"});
}

// The spooler's flat answers: each record the 32-bit layout of its Win32
// record (the size a record with no data takes), its data behind; what
// goes flat comes back the same, and offsets or data outside the buffer
// are refused.
TEST(SpoolWireTest, FlatRecordsKeepTheWin32LayoutAndComeBackWhole) {
  struct Case {
    Record what;
    DWORD level;
    size_t size;
  };
  const Case cases[] = {{Record::kPrinter, 1, 16}, {Record::kPrinter, 2, 84}, {Record::kPrinter, 4, 12},
                        {Record::kPrinter, 5, 20}, {Record::kPrinter, 8, 4},  {Record::kDriver, 1, 4},
                        {Record::kDriver, 2, 24},  {Record::kDriver, 3, 40},  {Record::kDriver, 6, 80},
                        {Record::kDriver, 8, 120}, {Record::kPort, 1, 4},     {Record::kPort, 2, 20},
                        {Record::kMonitor, 1, 4},  {Record::kMonitor, 2, 12}};
  for (const Case& c : cases) {
    const qvplat::spool::Shape shape = qvplat::spool::ShapeOf(c.what, c.level);
    WireRecord empty;
    empty.fixed.assign(shape.size, 0);
    empty.parts.assign(shape.pointers.size(), std::nullopt);
    EXPECT_EQ(qvplat::spool::ToFlat(c.what, c.level, {empty}).size(), c.size)
        << static_cast<int>(c.what) << " level " << c.level;
  }
  // A level-6 driver: its date and version where the Win32 layout has them
  // (44 and, aligned to 8, 56), its texts and lists behind the records.
  DRIVER_INFO_6W six{};
  six.cVersion = 3;
  six.pName = const_cast<LPWSTR>(u"QV Six");
  six.pDependentFiles = const_cast<LPWSTR>(u"a.dll\0b.dll\0");
  six.ftDriverDate = {0x11223344u, 0x55667788u};
  six.dwlDriverVersion = 0x0102030405060708ull;
  six.pszProvider = const_cast<LPWSTR>(u"Quorvel");
  const qvplat::spool::Shape shape = qvplat::spool::ShapeOf(Record::kDriver, 6);
  const WireRecord record = qvplat::spool::FromRecord(shape, reinterpret_cast<const BYTE*>(&six));
  const std::vector<uint8_t> flat = qvplat::spool::ToFlat(Record::kDriver, 6, {record, record});
  auto word = [&flat](size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, flat.data() + at, 4);
    return v;
  };
  EXPECT_EQ(word(80 + 44), 0x11223344u) << "the second record's date";
  EXPECT_EQ(word(80 + 56), 0x05060708u);
  EXPECT_EQ(word(80 + 60), 0x01020304u);
  std::vector<WireRecord> back;
  ASSERT_TRUE(qvplat::spool::FromFlat(Record::kDriver, 6, flat, 2, &back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].fixed, record.fixed);
  EXPECT_EQ(back[1].parts, record.parts);
  struct Broken {
    const char* what;
    size_t at;
    uint32_t value;
  };
  const Broken broken[] = {{"an offset past the buffer", 4, 100000},
                           {"an offset into the last bytes", 4, static_cast<uint32_t>(flat.size() - 1)}};
  for (const Broken& b : broken) {
    std::vector<uint8_t> bad = flat;
    std::memcpy(bad.data() + b.at, &b.value, 4);
    EXPECT_FALSE(qvplat::spool::FromFlat(Record::kDriver, 6, bad, 1, &back)) << b.what;
  }
  std::vector<uint8_t> cut(flat.begin(), flat.end() - 2);
  EXPECT_FALSE(qvplat::spool::FromFlat(Record::kDriver, 6, cut, 2, &back)) << "a text without its end";
  EXPECT_FALSE(qvplat::spool::FromFlat(Record::kDriver, 6, flat, 3, &back)) << "more records than the buffer holds";
}

// A record handed in: its NDR structure (the dependent files after the
// default data type, their length in units) read back as it went.
TEST(SpoolWireTest, AnNdrRecordReadsBackAsItWent) {
  DRIVER_INFO_8W eight{};
  eight.cVersion = 3;
  eight.pName = const_cast<LPWSTR>(u"QV Eight");
  eight.pEnvironment = const_cast<LPWSTR>(u"Windows x64");
  eight.pDependentFiles = const_cast<LPWSTR>(u"a.dll\0");
  eight.pszzColorProfiles = const_cast<LPWSTR>(u"p.icm\0");
  eight.dwlDriverVersion = 0x0001000200030004ull;
  eight.dwPrinterDriverAttributes = 1;
  const qvplat::spool::Shape shape = qvplat::spool::ShapeOf(Record::kDriver, 8);
  const WireRecord record = qvplat::spool::FromRecord(shape, reinterpret_cast<const BYTE*>(&eight));
  ndr::Writer w;
  w.U32(8);  // a field before it, so that its alignment to 8 shows
  qvplat::spool::PutRpcRecord(w, Record::kDriver, 8, record);
  ndr::Reader r(w.Data());
  EXPECT_EQ(r.U32(), 8u);
  WireRecord back;
  ASSERT_TRUE(qvplat::spool::GetRpcRecord(r, Record::kDriver, 8, &back));
  EXPECT_EQ(back.fixed, record.fixed);
  EXPECT_EQ(back.parts, record.parts);
  EXPECT_EQ(r.Left(), 0u);
  // The structure's count of dependent units and its pointer: the tenth and
  // eleventh words (after cVersion and eight texts), behind the padding.
  ndr::Reader fields(w.Data());
  fields.U32();
  fields.Align(8);
  for (int i = 0; i < 9; ++i) fields.U32();
  EXPECT_EQ(fields.U32(), 7u) << "\"a.dll\" and two zeros";
}

}  // namespace
