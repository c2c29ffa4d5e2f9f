// The printer INF as the remote installer reads it: the P7410's own INF,
// and a small INF (UTF-16) with the reading rules' corners.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PrinterInf.h"
#include "fresh_machine.h"

namespace qvrinst {
namespace {

using Names = std::vector<std::string>;

// Puts INFs on drive C: of a fresh test machine and checks what CPrinterInf makes of them. Load
// picks the models for a processor and fills the public fields, after which ReadSection,
// GetSourceSubfolder and ResolveStringKey answer from the loaded text. IsUsable is a separate
// verdict: an INF can load and still be refused. The shipped P7410 INF covers the ordinary case;
// variations of one small text cover the corners.
class PrinterInfTest : public qvtest::FreshMachine {
 protected:
  std::string PutUtf16(const std::string& name, const std::string& ascii) {
    std::string bytes("\xFF\xFE", 2);
    // Each character becomes its own byte and a zero byte, little-endian as the mark FF FE
    // announces. This holds for ASCII only.
    for (char c : ascii) bytes += std::string{c, '\0'};
    std::ofstream(root() / "c" / name, std::ios::binary) << bytes;
    // The file is written through the host folder, but the reader needs the path as the test
    // machine sees it.
    return "C:\\" + name;
  }
};

TEST_F(PrinterInfTest, TheP7410DriverForEitherProcessor) {
  std::filesystem::copy_file(std::filesystem::path(QV_DATA_DIR_VALUE) / "P7410" / "p7410.inf",
                             root() / "c" / "p7410.inf");
  // Both processor values must yield the same driver from this INF; the small INF below loads for
  // 2 only.
  for (int processor : {2, 1}) {
    CPrinterInf inf;
    ASSERT_EQ(inf.Load("C:\\p7410.inf", processor), 1) << processor;
    EXPECT_EQ(inf.IsUsable(), 1);
    EXPECT_EQ(inf.signature, "$Windows NT$");
    EXPECT_EQ(inf.provider, "Quorvel");
    EXPECT_EQ(inf.manufacturer, "Quorvel");
    EXPECT_EQ(inf.driverVersion, "12/01/2026,1.0.0.0");
    ASSERT_EQ(inf.models.size(), 1u);
    const InfModelEntry& m = inf.models[0];
    EXPECT_EQ(m.modelName, "Quorvel Printer P7410 PCL6");
    EXPECT_EQ(m.hardwareId, "quorvelp7410");
    EXPECT_EQ(m.driverFile, "kzrender.dll");
    EXPECT_EQ(m.configFile, "kzdrvui.dll");
    EXPECT_EQ(m.dataFile, "P7410.gpd");
    ASSERT_EQ(m.sourceNames.size(), 24u);  // the two sections' files, then the data file
    EXPECT_EQ(m.languageMonitorName, "Status Monitor Language Monitor for Quorvel Printer P7410 PCL6");
    EXPECT_EQ(m.languageMonitorFile, "qvlangmon.dll");
    EXPECT_EQ(m.sourceNames.front(), "P7410.dxd");
    // Index 22 is the last of the 23 section files; the data file follows at 23.
    EXPECT_EQ(m.targetNames[22], "P7410.icm");
    EXPECT_EQ(m.targetNames.back(), "P7410.gpd");
    // Starts non-empty to show that a file in the media folder itself clears the caller's text.
    std::string folder = "x";
    EXPECT_EQ(inf.GetSourceSubfolder("p7410.ICM", &folder), 1);
    EXPECT_EQ(folder, "");
    EXPECT_EQ(inf.GetSourceSubfolder("none.dll", &folder), 0);
    EXPECT_EQ(inf.Load("C:\\p7410.inf", processor), 0);  // one INF per cleared object
  }
}

// Each oddity here has its check in ReadingRules: a repeated [Version], a string without quotes,
// CopyFiles lines both adjacent and apart, comments after values, empty fields, and source folders
// with a leading backslash or a climb. NamesThatLeaveTheirFolderMakeItUnusable edits copies by
// searching for exact pieces of this text, so those must stay.
const char kInf[] =
    "[Version]\r\n"
    "Signature=\"$Windows NT$\"\r\n"
    "Class=Printer\r\n"
    "Provider=%Plain%\r\n"
    "[Version]\r\n"
    "Class=Other\r\n"
    "[Manufacturer]\r\n"
    "%Maker%=Models,NTx86,NTamd64\r\n"
    "[Models.NTamd64]\r\n"
    "\"Model A\"=A.Install,USBPRINT\\QuorvelA1B2,third\r\n"
    "[A.Install]\r\n"
    "CopyFiles=@one.dll\r\n"
    "CopyFiles=A.Files ; comment\r\n"
    "DriverFile=a.dll ; \"quoted; comment\"\r\n"
    "LanguageMonitor=%Monitor%\r\n"
    "CopyFiles=@late.dll\r\n"
    "[A.Files]\r\n"
    "target.dll,source.dl_\r\n"
    "same.dll,,temp.tmp,0x20\r\n"
    "plain.dll\r\n"
    "[DestinationDirs]\r\n"
    "DefaultDestDir=66000\r\n"
    "[SourceDisksNames.x86]\r\n"
    "1=%Disk%,,,\r\n"
    "[SourceDisksFiles.amd64]\r\n"
    "source.dl_=1,drivers\r\n"
    "[SourceDisksFiles]\r\n"
    "one.dll=1,\\common\r\n"
    "plain.dll=1,,\r\n"
    "up.dll=1,..\\outside\r\n"
    "[OEM URLS]\r\n"
    "%Maker%=\"http://example.invalid/\"\r\n"
    "[Strings]\r\n"
    "Maker=\"Quorvel\"\r\n"
    "Plain=Quorvel\r\n"
    "Monitor=\"QV Monitor,qvmon.dll\"\r\n";

TEST_F(PrinterInfTest, ReadingRules) {
  const std::string path = PutUtf16("a.inf", kInf);
  CPrinterInf inf;
  EXPECT_EQ(inf.Load(path, 1), 0);  // no undecorated models section
  // An object takes one INF until it is cleared, so the second Load needs this.
  inf.Clear();
  ASSERT_EQ(inf.Load(path, 2), 1);
  EXPECT_EQ(inf.infClass, "Printer");  // the first [Version] only
  EXPECT_EQ(inf.provider, "");         // its string is not quoted
  EXPECT_EQ(inf.manufacturer, "Quorvel");
  ASSERT_EQ(inf.models.size(), 1u);
  const InfModelEntry& m = inf.models[0];
  EXPECT_EQ(m.modelName, "Model A");
  // Stored in lower case, and without the third field of the model line.
  EXPECT_EQ(m.hardwareId, "usbprint\\quorvela1b2");
  EXPECT_EQ(m.driverFile, "a.dll");
  EXPECT_EQ(m.languageMonitorName, "QV Monitor");
  EXPECT_EQ(m.languageMonitorFile, "qvmon.dll");
  EXPECT_EQ(m.oemUrl, "http://example.invalid/");
  // The first CopyFiles item joins the two lines before DriverFile.
  EXPECT_EQ(m.sourceNames, (Names{"one.dll", "source.dl_", "same.dll", "plain.dll"}));
  EXPECT_EQ(m.targetNames, (Names{"one.dll", "target.dll", "same.dll", "plain.dll"}));
  std::vector<CInfKeyValue> items;
  ASSERT_EQ(inf.ReadSection("A.Install", &items, false), 1);
  // Five lines give four items: neighbouring lines with the same key are joined by a comma, but
  // the CopyFiles after LanguageMonitor stays apart, which is why late.dll is not among the
  // model's files.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].value, "@one.dll,A.Files");
  EXPECT_EQ(items[3].key, "CopyFiles");
  EXPECT_EQ(items[3].value, "@late.dll");
  EXPECT_EQ(inf.IsUsable(), 1);

  std::string folder;
  // Found in the decorated [SourceDisksFiles.amd64], while one.dll comes from the plain section,
  // so both are searched.
  EXPECT_EQ(inf.GetSourceSubfolder("source.dl_", &folder), 1);
  EXPECT_EQ(folder, "drivers");
  EXPECT_EQ(inf.GetSourceSubfolder("one.dll", &folder), 1);
  EXPECT_EQ(folder, "common");
  EXPECT_EQ(inf.GetSourceSubfolder("plain.dll", &folder), 1);
  EXPECT_EQ(folder, "");
  EXPECT_EQ(inf.GetSourceSubfolder("up.dll", &folder), 0);  // climbs out of the media

  std::string resolved;
  // Outer spaces and case do not matter, but the quotes stay in the result. An unknown key gives
  // -2, and text that is not wholly one %key% gives -1.
  EXPECT_EQ(inf.ResolveStringKey(" %maker% ", &resolved), 0);
  EXPECT_EQ(resolved, "\"Quorvel\"");
  EXPECT_EQ(inf.ResolveStringKey("%None%", &resolved), -2);
  EXPECT_EQ(inf.ResolveStringKey("x%Maker%", &resolved), -1);
}

TEST_F(PrinterInfTest, NamesThatLeaveTheirFolderMakeItUnusable) {
  // A name with a NUL or another control character inside is read up to it
  // by every later step ("a" of "a\0b.dll"): no bare name either.
  for (const std::string& target : {std::string("..\\evil.dll"), std::string("sub\\x.dll"), std::string("C:x.dll"),
                                   std::string("a/b.dll"), std::string("a\0b.dll", 7), std::string("a\tb.dll")}) {
    for (const std::string& from : {std::string("target.dll,source.dl_"), std::string("@one.dll")}) {
      std::string text = kInf;
      // For "..\evil.dll" the list line becomes "..\evil.dll,source.dl_" and the direct form
      // "@..\evil.dll", so both ways of naming a target are tried.
      text.replace(text.find(from), from.size(), from[0] == '@' ? "@" + target : target + ",source.dl_");
      CPrinterInf inf;
      // Loading still succeeds; only IsUsable reports the bad name, so a caller has to ask both.
      ASSERT_EQ(inf.Load(PutUtf16("bad.inf", text), 2), 1) << target;
      EXPECT_EQ(inf.IsUsable(), 0) << target << " in " << from;
    }
  }
  std::string lower = kInf;
  // The signature is compared with case, unlike section keys and file names; 12 is its length.
  lower.replace(lower.find("$Windows NT$"), 12, "$windows nt$");
  CPrinterInf inf;
  ASSERT_EQ(inf.Load(PutUtf16("case.inf", lower), 2), 1);
  EXPECT_EQ(inf.IsUsable(), 0);
}

}  // namespace
}  // namespace qvrinst
