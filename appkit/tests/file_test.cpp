// Files of the framework on the machine's drive: errors as CFileException,
// lines of both text forms.
#include <gtest/gtest.h>

#include "akfile.h"
#include "akfilefind.h"
#include "fresh_machine.h"

namespace {

// The tests drive CFile, CStdioFile and CFileFind on drive C: of the machine that FreshMachine
// sets up. Where content is needed, a test writes it first and then reads it back, through a new
// object or through the same one after a seek. The missing-file test relies on the drive having
// neither C:\nowhere nor C:\none.txt.
class FileTest : public qvtest::FreshMachine {};

TEST_F(FileTest, AMissingFileIsReportedWithItsCauseAndName) {
  CFile file;
  CFileException error;
  // The cause tells two failures apart: here the folder itself is missing, while the next Open
  // fails on a name in the existing root. Open answers FALSE and fills its third argument; the
  // constructor further down has no result to give and throws.
  EXPECT_FALSE(file.Open(u"C:\\nowhere\\none.txt", CFile::modeRead, &error));
  EXPECT_EQ(error.m_cause, CFileException::badPath);
  EXPECT_FALSE(file.Open(u"C:\\none.txt", CFile::modeRead, &error));
  EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
  WCHAR text[128];
  ASSERT_TRUE(error.GetErrorMessage(text, 128));
  EXPECT_EQ(std::u16string(text), u"C:\\none.txt was not found.");
  try {
    CStdioFile thrown(u"C:\\none.txt", CFile::modeRead | CFile::typeText);
    ADD_FAILURE() << "opening a missing file throws";
  } catch (CFileException* e) {
    EXPECT_EQ(e->m_cause, CFileException::fileNotFound);
    EXPECT_EQ(e->m_strFileName, u"C:\\none.txt");
    e->Delete();
  }
}

TEST_F(FileTest, BytesGoInAndComeBackWithSeeksAndLength) {
  CFile file(u"C:\\data.bin", CFile::modeCreate | CFile::modeReadWrite);
  file.Write("abcdef", 6);
  EXPECT_EQ(file.GetLength(), 6u);
  // Two back from the end of six bytes is 6 - 2 = 4. The read below takes bytes 4 and 5 and leaves
  // the position at the end.
  EXPECT_EQ(file.Seek(-2, CFile::end), 4u);
  // The third byte stays zero and terminates the two bytes read for the string comparison.
  char two[3] = {};
  EXPECT_EQ(file.Read(two, 2), 2u);
  EXPECT_STREQ(two, "ef");
  EXPECT_EQ(file.Read(two, 2), 0u) << "nothing past the end";
  file.SetLength(3);
  EXPECT_EQ(file.GetLength(), 3u);
  EXPECT_EQ(file.GetFileName(), u"data.bin");
  file.Close();
  EXPECT_EQ(file.m_hFile, CFile::hFileNull);
}

TEST_F(FileTest, TextLinesOfBothFormsComeBackWithoutTheirEnds) {
  {
    CStdioFile out(u"C:\\lines.txt", CFile::modeCreate | CFile::modeWrite | CFile::typeText);
    out.WriteString(u"caf\u00e9\nsecond\n\nlast");
  }
  {
    CFile raw(u"C:\\lines.txt", CFile::modeRead);
    char bytes[32] = {};
    const UINT n = raw.Read(bytes, sizeof bytes);
    EXPECT_EQ(std::string(bytes, n), "caf\xe9\r\nsecond\r\n\r\nlast") << "ANSI text with CR LF line ends";
  }
  CStdioFile in(u"C:\\lines.txt", CFile::modeRead | CFile::typeText);
  std::vector<CString> lines;
  CString line;
  while (in.ReadString(line)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<CString>{u"café", u"second", u"", u"last"}));

  {
    CFile out(u"C:\\wide.txt", CFile::modeCreate | CFile::modeWrite);
    const char16_t text[] = u"\xFEFFone\r\ntwo\u4E2D";
    // The array is eleven units with its terminating null, 22 bytes; 20 are written, so no zero
    // character lands in the file.
    out.Write(text, sizeof text - 2);
  }
  CStdioFile wide(u"C:\\wide.txt", CFile::modeRead | CFile::typeUnicode);
  lines.clear();
  while (wide.ReadString(line)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<CString>{u"one", u"two\u4E2D"})) << "the byte-order mark is not text";
}

// A search walks every match of its pattern, the last one still current
// after FindNextFile said there is no further; the path joins the folder.
TEST_F(FileTest, ASearchGivesEveryMatchWithItsFolder) {
  ::CreateDirectoryW(u"C:\\Setup", nullptr);
  ::CreateDirectoryW(u"C:\\Setup\\docs", nullptr);
  for (const char16_t* name : {u"C:\\Setup\\licence.txt", u"C:\\Setup\\notice.rtf"}) {
    CFile f(name, CFile::modeCreate | CFile::modeWrite);
    f.Write("12345", 5);
  }
  CFileFind find;
  EXPECT_FALSE(find.FindFile(u"C:\\Setup\\none.txt"));
  ASSERT_TRUE(find.FindFile(u"C:\\Setup\\licence.txt"));
  EXPECT_FALSE(find.FindNextFile()) << "one match: it is the last";
  EXPECT_EQ(find.GetFileName(), u"licence.txt");
  EXPECT_EQ(find.GetFilePath(), u"C:\\Setup\\licence.txt");
  EXPECT_EQ(find.GetRoot(), u"C:\\Setup\\");
  EXPECT_EQ(find.GetLength(), 5u);
  EXPECT_FALSE(find.IsDirectory());

  ASSERT_TRUE(find.FindFile(u"C:\\Setup\\*"));
  std::vector<std::u16string> names;
  bool more = true;
  // The FALSE of FindNextFile comes while the last match is still to be read, so the loop tests
  // the answer only after the body has used that match.
  while (more) {
    more = find.FindNextFile();
    if (!find.IsDots()) names.push_back(find.GetFileName().str() + (find.IsDirectory() ? u"/" : u""));
  }
  // The order of a search is not promised, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"docs/", u"licence.txt", u"notice.rtf"}));
  find.Close();
  EXPECT_EQ(find.GetFileName(), u"") << "closed: no current match";
}

}  // namespace
