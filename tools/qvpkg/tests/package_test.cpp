// The package library: descriptions checked against the tree's schemas, a
// package that unpacks itself on the machine, stamped versions read back,
// signatures that verify only for the pinned publisher.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "fresh_machine.h"
#include "qvpkg/Package.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"
#include "qvupd/Programs.h"
#include "win/files.h"
#include "win/processes.h"

namespace fs = std::filesystem;

namespace {

// A driver module that the schema accepts. The refusal cases copy it and spoil one field, so a
// refusal can only come from that field. Validation looks at the document alone, so size and hash
// need the right form but no package on disk.
qvpkg::DescribedModule Driver() {
  qvpkg::DescribedModule m;
  m.kind = "drv";
  m.file = "P7410_DRV.exe";
  m.http = "http://127.0.0.1:8080/packages";
  m.driverName = "Quorvel Printer P7410 PCL6";
  m.ver64 = "6.7.2.2";
  m.lists = {{"update64", "6.7.2.1"}};
  m.size = 1234;
  m.sha256 = std::string(64, 'a');
  return m;
}

// Runs the document functions against the real schemas, first with records that must pass, then
// with one fault at a time.
TEST(DescriptionTest, TheSchemasTakeWhatTheMakerWritesAndRefuseWhatTheReaderDrops) {
  std::string error;
  const std::string index = qvpkg::IndexDocument({{"Quorvel_P7410", "P7410.xml", "http://127.0.0.1/d/", "", "", "", ""}});
  EXPECT_TRUE(qvpkg::ValidateDescription(index, qvpkg::IndexSchema(), &error)) << error;
  // Has neither a hash nor version lists, so the schema must take a firmware module without them.
  qvpkg::DescribedModule fw;
  fw.kind = "fw";
  fw.file = "P7410_FW.exe";
  fw.essver = "201405010000";
  fw.mcuver = "1.0.6";
  fw.size = 99;
  const std::string model = qvpkg::ModelDocument("Quorvel P7410", {Driver(), fw});
  EXPECT_TRUE(qvpkg::ValidateDescription(model, qvpkg::ModelSchema(), &error)) << error;

  qvpkg::DescribedModule badName = Driver();
  // A path instead of a plain name: the schema itself keeps a description from pointing outside
  // the download folder.
  badName.file = "..\\outside.exe";
  EXPECT_FALSE(qvpkg::ValidateDescription(qvpkg::ModelDocument("Quorvel P7410", {badName}), qvpkg::ModelSchema(), &error));
  qvpkg::DescribedModule badHash = Driver();
  badHash.sha256 = "xyz";
  EXPECT_FALSE(qvpkg::ValidateDescription(qvpkg::ModelDocument("Quorvel P7410", {badHash}), qvpkg::ModelSchema(), &error));
  qvpkg::DescribedModule badFirmware = fw;
  // The firmware version must have the digit form used above; a dotted one with a letter is
  // refused.
  badFirmware.essver = "v1.2.3";
  EXPECT_FALSE(qvpkg::ValidateDescription(qvpkg::ModelDocument("Quorvel P7410", {badFirmware}), qvpkg::ModelSchema(), &error));
  // The refusal names the line and the element.
  EXPECT_NE(error.find("description.xml:"), std::string::npos) << error;
  // `error` is overwritten by each call, so these two checks see only the messages of the last
  // refusal, the one about the firmware version.
  EXPECT_NE(error.find("essver"), std::string::npos) << error;
  // Unclosed tags fail in the XML parser, before the schema is applied, and that path must leave a
  // message too.
  EXPECT_FALSE(qvpkg::ValidateDescription("<updater><body>", qvpkg::ModelSchema(), &error));
  EXPECT_FALSE(error.empty());
  // The scrambled form is not the text, and scrambling twice gives it back.
  const std::string scrambled = qvpkg::ScrambleDescription(model);
  EXPECT_NE(scrambled, model);
  EXPECT_EQ(qvpkg::ScrambleDescription(scrambled), model);
}

class PackageTest : public qvtest::FreshMachine {};

TEST_F(PackageTest, ADescribedPackageCarriesItsOwnSizeAndHashAndTheFieldsAsGiven) {
  const fs::path package = root() / "P7410_FW.exe";
  // DescribeModule only measures and hashes the file, so 5000 equal bytes do for a package.
  qvpkg::WriteFile(package, std::string(5000, 'f'));
  const qvpkg::DescribedModule fw = qvpkg::DescribeModule(
      "fw", package, {"http=http://127.0.0.1/p", "essver=201405010000", "mcuver=1.0.6", "update_ess=201402010000,V1.2.3"});
  EXPECT_EQ(fw.file, "P7410_FW.exe");
  EXPECT_EQ(fw.size, 5000u);
  EXPECT_EQ(fw.sha256, qvpkg::Sha256Hex(std::string(5000, 'f')));
  // The comma list is split into two entries of the same name, in the order given.
  EXPECT_EQ(fw.lists, (std::vector<std::pair<std::string, std::string>>{{"update_ess", "201402010000"},
                                                                        {"update_ess", "V1.2.3"}}));
  std::string error;
  EXPECT_TRUE(qvpkg::ValidateDescription(qvpkg::ModelDocument("Quorvel P7410", {fw}), qvpkg::ModelSchema(), &error))
      << error;
  // A field of the other kind, an unknown, a repeated or a bare one is refused by name.
  for (const std::vector<std::string>& fields : std::vector<std::vector<std::string>>{
           {"drvname=Quorvel Printer P7410 PCL6"}, {"colour=red"}, {"http=a", "http=b"}, {"http"}})
    EXPECT_THROW(qvpkg::DescribeModule("fw", package, fields), std::runtime_error) << fields[0];
  // The kind is checked before the file is read, so this fails although the package exists.
  EXPECT_THROW(qvpkg::DescribeModule("ssw", package, {}), std::runtime_error);
  // Here the kind is good and reading the file is what throws.
  EXPECT_THROW(qvpkg::DescribeModule("drv", root() / "missing.exe", {}), std::runtime_error);
  const qvpkg::DescribedModel model = qvpkg::DescribeModel("Quorvel_P7410", {"file=P7410.xml", "ftpsrv=127.0.0.2"});
  EXPECT_EQ(model.file, "P7410.xml");
  EXPECT_EQ(model.ftpServer, "127.0.0.2");
  // A model takes its file name and place only, so a driver's field is unknown to it.
  EXPECT_THROW(qvpkg::DescribeModel("Quorvel_P7410", {"drvname=x"}), std::runtime_error);
}

// Follows packages from signing through running to the files they leave, then reads back a stamped
// version. The later steps reuse the folder and PKG_1.exe of the first.
TEST_F(PackageTest, APackageUnpacksItselfIntoItsFolderAndItsVersionAndSignatureAreRead) {
  const qvpkg::Signer publisher = qvpkg::MakeSigner(root() / "keys", "publisher");
  const qvpkg::Signer stranger = qvpkg::MakeSigner(root() / "keys", "stranger");
  // Only the first publisher is registered. The stranger's signatures are just as well formed, so
  // their refusal shows that the certificate counts and not merely a valid signature.
  qvplat::SetMachineSetting("trustedpublishers", publisher.certificate.string());

  // One file lies in nested folders and the other holds three zero bytes, which covers the making
  // of folders and contents that are not text.
  const std::string package = qvpkg::Sign(
      qvpkg::MakePackage({{"English\\Updater\\a.txt", "alpha"}, {"b.bin", std::string(3, '\0')}}), publisher);
  qvpkg::WriteFile(root() / "c" / "work" / "PKG_1.exe", package);
  // Starts at a value the unpacker is not expected to return, so the 0 below must come from the
  // run.
  DWORD code = 99;
  qvupd::RunRefusal why = qvupd::kRunStarted;
  ASSERT_EQ(qvupd::RunAndWait(u"C:\\work\\PKG_1.exe", u"-auto \"C:\\work\"", u"C:\\work", &code, {}, &why), 1) << why;
  EXPECT_EQ(code, 0u);
  // The files land in a folder named after the package without its ending, inside the folder given
  // to "-auto".
  EXPECT_EQ(qvpkg::ReadFile(root() / "c" / "work" / "PKG_1" / "English" / "Updater" / "a.txt"), "alpha");
  EXPECT_EQ(qvpkg::ReadFile(root() / "c" / "work" / "PKG_1" / "b.bin"), std::string(3, '\0'));

  // Another publisher's package is refused before it runs.
  qvpkg::WriteFile(root() / "c" / "work" / "PKG_2.exe",
                   qvpkg::Sign(qvpkg::MakePackage({{"c.txt", "gamma"}}), stranger));
  EXPECT_EQ(qvupd::RunAndWait(u"C:\\work\\PKG_2.exe", u"-auto \"C:\\work\"", u"C:\\work", &code, {}, &why), 0);
  EXPECT_EQ(why, qvupd::kRunUnsigned);
  // The missing folder proves that the unpacker did not run at all.
  EXPECT_FALSE(fs::exists(root() / "c" / "work" / "PKG_2"));

  // A name that leaves the folder damages the package: nothing is written.
  qvpkg::WriteFile(root() / "c" / "work" / "PKG_3.exe",
                   qvpkg::Sign(qvpkg::MakePackage({{"..\\evil.txt", "x"}}), publisher));
  // The signature is good, so the program does start and the call answers 1; the refusal is the
  // unpacker's own and shows as exit code 2.
  ASSERT_EQ(qvupd::RunAndWait(u"C:\\work\\PKG_3.exe", u"-auto \"C:\\work\"", u"C:\\work", &code, {}, &why), 1);
  EXPECT_EQ(code, 2u);
  // Both places "..\" could lead to are looked at: the parent of the work folder, and the parent
  // of the package's own folder.
  EXPECT_FALSE(fs::exists(root() / "c" / "evil.txt"));
  EXPECT_FALSE(fs::exists(root() / "c" / "work" / "evil.txt"));

  // The sending tool's copy carries the version stamped on it.
  std::string tool = qvpkg::ReadFile(qvplat::ModuleOutputDir() / "qvfwsend");
  const uint16_t older[4] = {1, 0, 61, 211};
  ASSERT_TRUE(qvpkg::StampVersion(&tool, older));
  // Written without a signature, as reading a version or a tool's kind does not need one.
  qvpkg::WriteFile(root() / "c" / "work" / "FWTOOL.EXE", tool);
  qvupd::Version4 v;
  ASSERT_TRUE(qvupd::GetFileVersion(u"C:\\work\\FWTOOL.EXE", &v));
  EXPECT_EQ(v, (qvupd::Version4{{1, 0, 61, 211}}));
  EXPECT_EQ(qvupd::GetFirmwareToolKind(u"C:\\work\\FWTOOL.EXE"), qvupd::kToolInteractive);
  // A package was never stamped and holds no version block, and it too counts as an interactive
  // tool.
  EXPECT_EQ(qvupd::GetFirmwareToolKind(qvplat::FromUtf8("C:\\work\\PKG_1.exe")), qvupd::kToolInteractive);
}

}  // namespace
