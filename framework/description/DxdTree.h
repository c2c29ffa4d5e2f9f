// The description text of a printer model, read into a tree of entries.
//
// A description file is a byte stream of keyword lines ("*Key: value") with
// brace blocks, "*%" and "//" comments, "*INCLUDE:"/"#INCLUDE" and "#DEFINE"
// directives. One tree takes several files in turn: later files add to, merge
// with or replace what earlier files defined (see AddEntry). A file may also
// be a compiled image (DxdImage.h); LoadFile tells the two apart.
//
// Errors in the files throw std::invalid_argument with a fixed text:
// "<path> is not found", "too many close braces", "lack of close brace", and,
// for files that include themselves or nest too deeply, a text naming the file.
#pragma once

#include <map>
#include <memory>
#include <string>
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
  void MergeList(const DxdBinaryImage& image, DWORD start);
  void CheckInclude(const std::u16string& path) const;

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
};

}  // namespace Kzpf
