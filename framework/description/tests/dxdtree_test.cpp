#include <stdexcept>
#include <string>
#include <vector>

#include "DxdTree.h"
#include "desc_test_util.h"

using namespace Kzpf;
using desctest::Dump;

namespace {

class DxdTreeTest : public desctest::DescriptionTest {
 protected:
  std::string Parse(const std::string& text) {
    CDxdTree tree(Write(u"main.dxd", text));
    return Dump(tree);
  }

  // The exception text of loading `path`, or "" when it loads.
  static std::string LoadError(const std::u16string& path) {
    try {
      CDxdTree tree(path);
    } catch (const std::invalid_argument& e) {
      return e.what();
    }
    return "";
  }
  // The text of an error at `line` of the file `name` in the test's folder.
  std::string At(const char16_t* name, int line, const std::string& what) {
    return qvplat::ToUtf8(folder() + name) + ", line " + std::to_string(line) + ": " + what;
  }
};

}  // namespace

TEST_F(DxdTreeTest, BracesStandAsLinesOfTheirOwn) {
  const std::string expected = "*Feature: A{*Option: X|*Option: Y}|*Name: n";
  for (const char* text : {"*Feature: A\n{\n*Option: X\n*Option: Y\n}\n*Name: n\n",
                           "*Feature: A {\n*Option: X\n*Option: Y }\n*Name: n",
                           "*Feature: A{*Option: X\n*Option: Y\n}*Name: n\n",
                           "*Feature:\tA\r\n{ *Option: X\r\n*Option: Y\r\n}\r\n*Name: n\r\n"}) {
    EXPECT_EQ(Parse(text), expected) << text;
  }
  EXPECT_EQ(Parse("*Empty: e\n{\n}\n"), "*Empty: e{}");
}

TEST_F(DxdTreeTest, TokensQuotesAndParentheses) {
  struct Case {
    const char* text;
    const char* tree;
  };
  for (const Case& c : std::vector<Case>{
           {"*V: (1, 2)\n", "*V: (1,2)"},
           {"*V: (a (b c) d)e\n", "*V: (a(bc)d)"},
           {"*V: \"a %\"quoted%\" %% b\"\n", "*V: a \"quoted\" % b"},
           {"*V: \"{ not a block } // nor a comment\"\n", "*V: { not a block } // nor a comment"},
           {"*V: \"two\nlines\"\n", "*V: two\nlines"},
           {"*V: \"\"\n", "*V: "},
           {"*V:\n", "*V: "},
           {"*V: word\"quoted\"\n", "*V: word"},
           {"*V: a b c d e\n", "*V: a"},
           {"*V: (open\n*W: w\n", "*V: (open|*W: w"},
           {"not an entry\n\n*V: v\n", "*V: v"},
           {"*V: \xC3\xA9\xFF\n", "*V: \xC3\xA9\xFF"},
       }) {
    EXPECT_EQ(Parse(c.text), c.tree) << c.text;
  }
}

TEST_F(DxdTreeTest, Comments) {
  // With CR LF the comment ends at the CR and the LF ends the line.
  EXPECT_EQ(Parse("*A: a *% note\r\n*B: b\r\n"), "*A: a|*B: b");
  EXPECT_EQ(Parse("// head\r\n*A: a // note\r\n*B: b\r\n"), "*A: a|*B: b");
  // With bare LF the next line's first byte stands in for the marker, so the
  // next line joins the entry line as further tokens.
  EXPECT_EQ(Parse("*A: a *% note\n*B: b\n*C: c\n"), "*A: a|*C: c");
  EXPECT_EQ(Parse("*% head\n*A: a\n"), "*A: a");
  // A lone '*' or '/' is an ordinary byte.
  EXPECT_EQ(Parse("*A: a/b*c\n"), "*A: a/b*c");
  // A comment that runs to the end of the file adds nothing to the value.
  EXPECT_EQ(Parse("*A: a//x"), "*A: a");
  EXPECT_EQ(Parse("*A: a //x"), "*A: a");
}

TEST_F(DxdTreeTest, LaterEntriesMergeOrReplace) {
  // Within a file: a later value replaces the earlier one in place.
  EXPECT_EQ(Parse("*Name: x\n*Other: o\n*Name: y\n"), "*Name: y|*Other: o");
  // A list keyword keeps every entry; the same value with a block replaces it.
  EXPECT_EQ(Parse("*Tab: t1\n*Tab: t2\n"), "*Tab: t1|*Tab: t2");

  std::u16string first = Write(u"a.dxd",
                               "*Feature: A\n{\n*Option: X\n{\n*Name: x\n}\n}\n"
                               "*Dialog: D\n{\n*Item: old\n}\n*Tab: T1\n*Name: first\n");
  std::u16string second = Write(u"b.dxd",
                                "*Feature: A\n{\n*Option: X\n{\n*Size: 1\n}\n*Option: Y\n}\n"
                                "*Dialog: D\n{\n*Item: new\n}\n*Tab: T2\n*Name: second\n*Feature: B\n");
  CDxdTree tree(first);
  tree.LoadFile(second);
  EXPECT_EQ(Dump(tree),
            "*Feature: A{*Option: X{*Name: x|*Size: 1}|*Option: Y}|*Dialog: D{*Item: new}|*Tab: T1|"
            "*Name: second|*Tab: T2|*Feature: B");
}

TEST_F(DxdTreeTest, DefinesReplaceWholeSegments) {
  EXPECT_EQ(Parse("#DEFINE LTR Letter\n#define LTR Legal\n*A: RESDLL.LTR.120\n*B: LTRX.LTR\n*C: ltr\n"
                  "*LTR: LTR\n"),
            "*A: RESDLL.Letter.120|*B: LTRX.Letter|*C: ltr|*LTR: Letter");
  EXPECT_EQ(Parse("#DEFINE E Empty\n*A: .E..E\n"), "*A: .Empty..Empty");

  // Included files see the defines made before them and keep theirs in
  // force for the rest of the including file; a new file starts afresh.
  Write(u"inc.dxd", "#DEFINE B Bee\n*I: A.B\n");
  std::u16string main = Write(u"m.dxd", "#DEFINE A Ay\n*INCLUDE: inc.dxd\n*M: A.B\n");
  std::u16string later = Write(u"l.dxd", "*L: A.B\n");
  CDxdTree tree(main);
  tree.LoadFile(later);
  EXPECT_EQ(Dump(tree), "*I: Ay.Bee|*M: Ay.Bee|*L: A.B");
}

TEST_F(DxdTreeTest, IncludesRelativeToTheIncludingFile) {
  Write(u"sub\\x.dxd", "*X: x\n*INCLUDE: deeper.dxd\n");
  Write(u"sub\\deeper.dxd", "*D: d\n");
  EXPECT_EQ(Parse("*A: a\n*include: sub\\x.dxd\n*B: b\n"), "*A: a|*X: x|*D: d|*B: b");
}

TEST_F(DxdTreeTest, BracesThatGetLost) {
  // A brace behind the third token is dropped with the rest of the line.
  EXPECT_EQ(LoadError(Write(u"t.dxd", "*A: 1 2 {\n*B: x\n}\n")), At(u"t.dxd", 3, "too many close braces"));
  EXPECT_EQ(Parse("*O: o\n{\n*A: 1 2 {\n*B: x\n}\n*C: c\n"), "*O: o{*A: 1|*B: x}|*C: c");
  // A brace held back at the very end of the file is lost.
  EXPECT_EQ(Parse("*F: A {"), "*F: A");
}

TEST_F(DxdTreeTest, ErrorsNameTheirCause) {
  std::u16string missing = folder() + u"missing.dxd";
  EXPECT_EQ(LoadError(missing), qvplat::ToUtf8(missing) + " is not found");
  EXPECT_EQ(LoadError(u""), " is not found");
  // The line where the parser stopped: the stray brace, the end of the file.
  EXPECT_EQ(LoadError(Write(u"c.dxd", "*A: a\n*% a comment\n\n}\n")), At(u"c.dxd", 4, "too many close braces"));
  EXPECT_EQ(LoadError(Write(u"o.dxd", "*A: a\n{\n*B: b\n")), At(u"o.dxd", 3, "lack of close brace"));
  EXPECT_EQ(LoadError(Write(u"o2.dxd", "*A: a\r\n{\r\n\r\n*B: b")), At(u"o2.dxd", 4, "lack of close brace"));
  // An include inside a block ends the included file with the block open.
  Write(u"part.dxd", "*P: p\n");
  EXPECT_EQ(LoadError(Write(u"in.dxd", "*A: a\n{\n*INCLUDE: part.dxd\n}\n")), At(u"part.dxd", 1, "lack of close brace"));
  // A missing include is named with the line that asks for it; the line count
  // of the including file goes on after an include.
  EXPECT_EQ(LoadError(Write(u"ni.dxd", "*A: a\n*INCLUDE: nothing.dxd\n")),
            At(u"ni.dxd", 2, qvplat::ToUtf8(folder() + u"nothing.dxd") + " is not found"));
  EXPECT_EQ(LoadError(Write(u"after.dxd", "*INCLUDE: part.dxd\n*B: b\n}\n")), At(u"after.dxd", 3, "too many close braces"));
  // An include of what is no file is refused at once instead of read (a
  // FIFO's open would wait for ever).
  ASSERT_EQ(::mkfifo(qvplat::ToHostPath(folder() + u"pipe.dxd").c_str(), 0600), 0);
  EXPECT_EQ(LoadError(Write(u"fifo.dxd", "*A: a\n*INCLUDE: pipe.dxd\n")),
            At(u"fifo.dxd", 2, qvplat::ToUtf8(folder() + u"pipe.dxd") + " is not a file (a FIFO or a device); a description is a file"));
  Write(u"dir.dxd\\inside.dxd", "*I: i\n");
  EXPECT_EQ(LoadError(Write(u"folder.dxd", "*INCLUDE: dir.dxd\n")),
            At(u"folder.dxd", 1, qvplat::ToUtf8(folder() + u"dir.dxd") + " is a folder; a description is a file"));
  // A quote glued to a third word would swallow the rest of the file.
  EXPECT_EQ(LoadError(Write(u"q.dxd", "*A: a\n#define NAME value\"tail\n*B: b\n*C: c\n")),
            At(u"q.dxd", 2, "a quote right after the third word opens a text that never ends"));
  // Quotes elsewhere stay as they were: a quoted third word, a quote after a fourth.
  EXPECT_EQ(LoadError(Write(u"q2.dxd", "#define N \"v w\"\n*A: a b \"c\n*B: b\n")), "");
}

TEST_F(DxdTreeTest, WideTextAndNulBytesAreRefusedNamingTheFile) {
  const std::string wide("\xFF\xFE*\0A\0:\0 \0a\0\n\0", 14);
  std::u16string utf16 = Write(u"wide.dxd", wide);
  EXPECT_EQ(LoadError(utf16), qvplat::ToUtf8(utf16) + " is UTF-16 text; a description file must be 8-bit text");
  const std::string nul("*A: a\n*B: b\0c\n", 15);
  std::string error = LoadError(Write(u"nul.dxd", nul));
  EXPECT_EQ(error.rfind(At(u"nul.dxd", 2, "holds a NUL byte"), 0), 0u) << error;
  // An included file is checked too.
  Write(u"wide_part.dxd", wide);
  EXPECT_EQ(LoadError(Write(u"incw.dxd", "*INCLUDE: wide_part.dxd\n")),
            qvplat::ToUtf8(folder() + u"wide_part.dxd") + " is UTF-16 text; a description file must be 8-bit text");
}

TEST_F(DxdTreeTest, NestingIsBounded) {
  auto nested = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "*L: " + std::to_string(i) + "\n{\n";
    for (int i = 0; i < depth; ++i) text += "}\n";
    return text;
  };
  EXPECT_EQ(LoadError(Write(u"ok.dxd", nested(CDxdTree::kMaxBlockDepth))), "");
  std::u16string deep = Write(u"deep.dxd", nested(CDxdTree::kMaxBlockDepth + 1));
  std::string error = LoadError(deep);
  EXPECT_NE(error.find(qvplat::ToUtf8(deep)), std::string::npos) << error;
  EXPECT_NE(error.find("nested"), std::string::npos) << error;
}

TEST_F(DxdTreeTest, IncludeCyclesAndDepthEndWithAnError) {
  std::u16string self = Write(u"self.dxd", "*A: a\n*INCLUDE: ..\\desc\\SELF.dxd\n");
  std::string error = LoadError(self);
  EXPECT_NE(error.find("SELF.dxd"), std::string::npos) << error;
  EXPECT_NE(error.find("include cycle"), std::string::npos) << error;

  Write(u"p.dxd", "*P: p\n#include q.dxd\n");
  Write(u"q.dxd", "*Q: q\n#INCLUDE p.dxd\n");
  error = LoadError(folder() + u"p.dxd");
  EXPECT_NE(error.find(qvplat::ToUtf8(folder() + u"p.dxd")), std::string::npos) << error;
  EXPECT_NE(error.find("include cycle"), std::string::npos) << error;

  // The same file included twice one after the other is no cycle.
  Write(u"twice_part.dxd", "*T: t\n");
  EXPECT_EQ(Parse("*INCLUDE: twice_part.dxd\n*INCLUDE: twice_part.dxd\n"), "*T: t");

  // A chain longer than the limit stops with a text that names the file.
  const int files = CDxdTree::kMaxIncludeDepth + 2;
  for (int i = 0; i < files; ++i) {
    std::string text = "*F" + std::to_string(i) + ": x\n";
    if (i + 1 < files) text += "*INCLUDE: chain" + std::to_string(i + 1) + ".dxd\n";
    Write(u"chain" + qvplat::FromUtf8(std::to_string(i)) + u".dxd", text);
  }
  error = LoadError(folder() + u"chain0.dxd");
  EXPECT_NE(error.find("chain" + std::to_string(CDxdTree::kMaxIncludeDepth) + ".dxd"), std::string::npos) << error;
  EXPECT_NE(error.find("too deeply"), std::string::npos) << error;
}
