// The description text of a printer model, read into a tree of entries.
//
// A description file is a byte stream of keyword lines ("*Key: value") with
// brace blocks, "*%" and "//" comments, "*INCLUDE:"/"#INCLUDE" and "#DEFINE"
// directives. One tree takes several files in turn: later files add to, merge
// with or replace what earlier files defined (see AddEntry). A file may also
// be a compiled image (DxdImage.h); LoadFile tells the two apart.
//
// Errors in the files throw std::invalid_argument naming the file and the
// line where the parser stopped beside the parser's own text:
// "<path>, line <n>: too many close braces", "<path>, line <n>: lack of close
// brace", "<path>, line <n>: <included path> is not found" (a first file that
// is missing is just "<path> is not found"); a file that is UTF-16 text or
// holds NUL bytes, a compiled image that fails its checks, and files that
// include themselves or nest too deeply are refused with a text naming the file.
//
// Entries are matched through an index per list, so a list of n entries
// parses in about n steps, not n squared.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <windows.h>

#include "KzFile.h"

namespace Kzpf {

class DxdBinaryImage;

// One entry of the tree. Every list starts with a placeholder node (empty key
// and value); the first node of a list owns the nodes after it, a node owns
// its child list through its first child.
class CParseNode {
 public:
  CParseNode() = default;
  CParseNode(const CParseNode&) = delete;
  CParseNode& operator=(const CParseNode&) = delete;
  // Destroys the child list and, on the first node of a list, every node
  // after it; the first node of a child list clears its parent's link.
  virtual ~CParseNode();
  virtual CParseNode* GetFirstChild() const { return firstChild; }
  virtual CParseNode* GetNext() const { return next; }
  virtual const std::string& GetKey() const { return key; }
  virtual const std::string& GetValue() const { return value; }

  bool IsPlaceholder() const { return key.empty(); }

  CParseNode* parent = nullptr;  // set on the first node of a child list only
  CParseNode* firstChild = nullptr;
  CParseNode* previous = nullptr;
  CParseNode* next = nullptr;
  std::string value;
  std::string key;  // with its colon: "*Option:"
};

class CDxdTree {
 public:
  // Blocks nest at most this deep, in text and in compiled images alike.
  static constexpr int kMaxBlockDepth = 64;
  // Include directives nest at most this deep.
  static constexpr int kMaxIncludeDepth = 16;

  // Creates the empty tree and loads the first file into it.
  explicit CDxdTree(const std::u16string& path);
  CDxdTree(const CDxdTree&) = delete;
  CDxdTree& operator=(const CDxdTree&) = delete;

  // Adds one further file (text or compiled) to the tree; the top-level
  // entries are matched against the whole top-level list.
  void LoadFile(const std::u16string& path);

  virtual ~CDxdTree();
  virtual void GetRoot(CParseNode** root) const;
  virtual void TraverseTree(CParseNode* list, int level);
  virtual void ParseFile(const std::u16string& path);
  virtual void MergeImage(const DxdBinaryImage& image, DWORD start);
  virtual void AddEntry(const std::string& key, const std::string& value);
  virtual bool IsCompiledFile(const std::u16string& path);
  virtual int GetDepth() const;
  virtual bool CloseBlock();
  virtual void OpenBlock();
  virtual void AppendEntry();
  virtual void SetEntry(const std::string& key, const std::string& value);
  virtual void SetEntryValue(const std::string& value);
  virtual bool FindByKeyValue(const std::string& key, const std::string& value);
  virtual bool FindByKey(const std::string& key);
  virtual bool IsMergeKeyword(const std::string& key) const;
  virtual bool IsListKeyword(const std::string& key) const;
  virtual bool IsOpenBrace(const std::string& token) const;
  virtual bool IsCloseBrace(const std::string& token) const;
  virtual bool IsKeyword(const std::string& token) const;
  virtual bool ReadTokens();
  virtual int SkipComment(int c, int state);
  virtual bool IsIncludeDirective(const std::string& token) const;
  virtual bool IsDefineDirective(const std::string& token) const;
  virtual void ExpandDefines(std::string* out, const std::string& value) const;
  virtual bool IsWholeSegment(const std::string& text, size_t position, size_t length) const;
  virtual void SplitAtDots(const std::string& text, std::vector<std::string>* parts) const;
  virtual bool OpenFile(const std::u16string& path);
  virtual void CloseFile();
  virtual int GetChar();
  virtual void UngetChar(int c);
  virtual bool IsEndOfFile();
  virtual void GetFolderOf(std::u16string* folder, const std::u16string& path) const;
  virtual int ScanWord(int c);
  virtual int ScanSeparator(int c);
  virtual int ScanQuoted(int c);
  virtual int ScanParenthesized(int c);
  virtual int ClassifyChar(int c) const;
  virtual void AppendChar(std::string* token, int c);

 private:
  // Where each list's entries are found without walking the list: its last
  // node, and its nodes by key and by key and value, in list order.
  struct ListIndex {
    CParseNode* last = nullptr;
    uint64_t nextOrder = 1;
    std::unordered_map<std::string, std::vector<CParseNode*>> byKey;
    std::unordered_map<std::string, std::vector<CParseNode*>> byKeyValue;
  };
  struct NodePlace {
    CParseNode* head;  // the list's first node
    uint64_t order;    // 0 for the first node, rising along the list
  };

  void MergeList(const DxdBinaryImage& image, DWORD start);
  void CheckInclude(const std::u16string& path) const;
  [[noreturn]] void Fail(const std::string& what) const;
  void RefuseWideText(const std::u16string& path);
  ListIndex& IndexOf(CParseNode* node);
  void IndexList(CParseNode* head);
  void ForgetList(CParseNode* head);
  void Unindex(std::vector<CParseNode*>* nodes, CParseNode* node);
  void Index(std::vector<CParseNode*>* nodes, CParseNode* node);
  CParseNode* Nearest(const std::vector<CParseNode*>& nodes) const;
  static std::string KeyValue(const std::string& key, const std::string& value) { return key + '\0' + value; }

  std::string tokens_[3];
  int tokenIndex_ = 0;
  int parenDepth_ = 0;
  int heldBack_ = -1;
  std::unique_ptr<CKzFile> reader_;
  std::map<std::string, std::string> defines_;
  std::unique_ptr<CParseNode> root_;
  int depth_ = 0;
  CParseNode* current_ = nullptr;
  bool escape_ = false;
  // The files being parsed, outermost first, in a form fit for comparison.
  std::vector<std::u16string> includeChain_;
  // The file being parsed, as it was named, and its line counts: lines read
  // so far, and the line of the current entry's first token.
  std::u16string path_;
  int line_ = 0;
  int entryLine_ = 0;
  int lastByte_ = -1;
  std::unordered_map<CParseNode*, ListIndex> lists_;
  std::unordered_map<const CParseNode*, NodePlace> places_;
};

}  // namespace Kzpf
