#include "DxdTree.h"

#include <filesystem>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "DxdImage.h"
#include "KzText.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"

namespace Kzpf {

namespace {

// Character classes of the tokenizer.
enum : int {
  kQuote = 0,
  kOpenParen = 1,
  kCloseParen = 2,
  kOpenBrace = 3,
  kCloseBrace = 4,
  kOrdinary = 5,
  kBlank = 6,
  kLineEnd = 7,
  kPercent = 8,
};

// Tokenizer states.
enum : int {
  kLineDone = 0,
  kBetweenTokens = 1,
  kInWord = 2,
  kInParens = 3,
  kInQuotes = 5,
};

std::string PathText(const std::u16string& path) { return WideToUtf8(path); }

// The reader of description files. The tokenizer takes one byte at a time and
// asks for the end after every byte; this reader serves both from a buffer, so
// a file costs a few system reads instead of several calls per byte. A read
// that fails before the end counts as the end, so parsing always finishes.
class CBufferedFile : public CKzFile {
 public:
  bool Open(const WCHAR* path, int mode) override {
    Reset();
    return CKzFile::Open(path, mode);
  }
  void Close() override {
    Reset();
    CKzFile::Close();
  }
  int32_t ReadByte() override {
    if (pos_ == len_ && !Fill()) return -1;
    return buffer_[pos_++];
  }
  DWORD Read(void* buffer, DWORD count) override {
    auto* out = static_cast<uint8_t*>(buffer);
    DWORD done = 0;
    while (done < count) {
      if (pos_ == len_ && !Fill()) break;
      DWORD take = std::min<DWORD>(count - done, len_ - pos_);
      std::memcpy(out + done, buffer_ + pos_, take);
      pos_ += take;
      done += take;
    }
    return done;
  }
  int32_t IsEof() override {
    if (pos_ < len_) return 0;
    if (failed_) return 1;
    return CKzFile::IsEof();
  }
  // The byte `ahead` places after the next one to read, -1 past the buffer.
  int Peek(size_t ahead) {
    if (pos_ == len_ && !Fill()) return -1;
    return pos_ + ahead < len_ ? buffer_[pos_ + ahead] : -1;
  }

 private:
  void Reset() {
    pos_ = len_ = 0;
    failed_ = false;
  }
  bool Fill() {
    if (failed_) return false;
    pos_ = 0;
    len_ = CKzFile::Read(buffer_, sizeof buffer_);
    if (len_ == 0) failed_ = true;
    return len_ != 0;
  }

  uint8_t buffer_[64 * 1024];
  DWORD pos_ = 0;
  DWORD len_ = 0;
  bool failed_ = false;
};

// A path in a form in which two spellings of one file compare equal: full,
// "." and ".." resolved, '/' as '\', ASCII letters upper-cased (the machine's
// names are found without regard to case).
std::u16string ComparablePath(const std::u16string& path) {
  std::u16string full = path;
  DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed > 0) {
    std::u16string buffer(needed, u'\0');
    DWORD done = GetFullPathNameW(path.c_str(), needed, buffer.data(), nullptr);
    if (done > 0 && done < needed) full.assign(buffer.c_str());
  }
  for (char16_t& c : full) {
    if (c == u'/') c = u'\\';
  }
  return qvplat::ToUpper(full);
}

}  // namespace

// ---- CParseNode ------------------------------------------------------------

CParseNode::~CParseNode() {
  delete firstChild;  // the child list; its first node clears our link
  if (parent != nullptr && parent->firstChild == this) parent->firstChild = nullptr;
  if (previous == nullptr) {
    // The first node of a list owns the rest; free them one after another
    // so that a long list does not nest destructor calls.
    CParseNode* node = next;
    next = nullptr;
    while (node != nullptr) {
      CParseNode* following = node->next;
      node->next = nullptr;
      delete node;
      node = following;
    }
  }
}

// ---- CDxdTree: set-up ------------------------------------------------------

CDxdTree::CDxdTree(const std::u16string& path) : root_(new CParseNode) {
  current_ = root_.get();
  IndexList(root_.get());
  LoadFile(path);
}

CDxdTree::~CDxdTree() {
  reader_.reset();
  lists_.clear();
  places_.clear();
  root_.reset();
  defines_.clear();
}

void CDxdTree::LoadFile(const std::u16string& path) {
  current_ = root_.get();
  depth_ = 0;
  defines_.clear();
  if (IsCompiledFile(path)) {
    auto image = DxdBinaryImage::ReadFromFile(path.c_str());
    // A compiled file that fails the image checks is damaged, not empty.
    if (image->IsEmpty())
      throw std::invalid_argument(PathText(path) + " is a damaged compiled description (it fails the image checks)");
    MergeImage(*image, 0);
  } else {
    ParseFile(path);
  }
}

void CDxdTree::GetRoot(CParseNode** root) const {
  if (root) *root = root_.get();
}

void CDxdTree::TraverseTree(CParseNode* list, int level) {
  for (CParseNode* node = list; node != nullptr; node = node->GetNext()) {
    if (node->GetFirstChild() != nullptr) TraverseTree(node->GetFirstChild(), level + 1);
  }
}

// ---- Parsing -----------------------------------------------------------------

void CDxdTree::CheckInclude(const std::u16string& path) const {
  std::u16string comparable = ComparablePath(path);
  for (const auto& open : includeChain_) {
    if (open == comparable) Fail(PathText(path) + " is included by itself (include cycle)");
  }
  if (includeChain_.size() >= static_cast<size_t>(kMaxIncludeDepth)) {
    Fail(PathText(path) + " is included too deeply (more than " + std::to_string(kMaxIncludeDepth) + " levels)");
  }
}

void CDxdTree::Fail(const std::string& what) const {
  throw std::invalid_argument(PathText(path_) + ", line " + std::to_string(entryLine_ > 0 ? entryLine_ : line_ + 1) +
                              ": " + what);
}

// Description files are 8-bit text: UTF-16 text, or any NUL byte, would be
// read as a run of broken entries whose features silently go missing.
void CDxdTree::RefuseWideText(const std::u16string& path) {
  auto* reader = dynamic_cast<CBufferedFile*>(reader_.get());
  if (reader == nullptr) return;
  int first = reader->Peek(0), second = reader->Peek(1);
  if ((first == 0xFF && second == 0xFE) || (first == 0xFE && second == 0xFF))
    throw std::invalid_argument(PathText(path) + " is UTF-16 text; a description file must be 8-bit text");
}

void CDxdTree::ParseFile(const std::u16string& path) {
  // Only a file is read: a FIFO or a device named by an include would hold
  // the loader for ever (its open waits for a writer that never comes).
  bool mapped = false;
  const std::string host = qvplat::ToHostPath(path, &mapped);
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(host, ec);
  if (mapped && !ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    const std::string what = PathText(path) + (std::filesystem::is_directory(status) ? " is a folder" : " is not a file (a FIFO or a device)") +
                             "; a description is a file";
    if (!includeChain_.empty()) Fail(what);
    throw std::invalid_argument(what);
  }
  if (!OpenFile(path)) {
    // An include names the line that asked for it.
    if (!includeChain_.empty()) Fail(PathText(path) + " is not found");
    throw std::invalid_argument(PathText(path) + " is not found");
  }
  RefuseWideText(path);
  includeChain_.push_back(ComparablePath(path));
  struct FileGuard {
    CDxdTree& tree;
    std::u16string path;
    int line, entryLine;
    ~FileGuard() {
      tree.includeChain_.pop_back();
      tree.path_ = std::move(path);
      tree.line_ = line;
      tree.entryLine_ = entryLine;
    }
  } guard{*this, path_, line_, entryLine_};
  path_ = path;
  line_ = 0;
  entryLine_ = 0;
  lastByte_ = -1;

  while (ReadTokens()) {
    const std::string& head = tokens_[0];
    if (IsIncludeDirective(head)) {
      std::u16string folder;
      GetFolderOf(&folder, path);
      std::u16string included = folder + Utf8ToWide(tokens_[1]);
      CheckInclude(included);
      std::unique_ptr<CKzFile> outer = std::move(reader_);
      const int outerLine = line_, outerEntryLine = entryLine_, outerLastByte = lastByte_;
      ParseFile(included);
      lastByte_ = outerLastByte;
      reader_ = std::move(outer);
      line_ = outerLine;
      entryLine_ = outerEntryLine;
    } else if (IsDefineDirective(head)) {
      defines_.emplace(tokens_[1], tokens_[2]);  // the first definition wins
    } else if (IsKeyword(head)) {
      std::string value;
      ExpandDefines(&value, tokens_[1]);
      AddEntry(head, value);
    } else if (IsOpenBrace(head)) {
      if (depth_ >= kMaxBlockDepth) Fail("blocks are nested more than " + std::to_string(kMaxBlockDepth) + " deep");
      OpenBlock();
    } else if (IsCloseBrace(head)) {
      if (!CloseBlock()) Fail("too many close braces");
    }
  }
  if (depth_ > 0) {
    entryLine_ = lastByte_ == '\n' ? std::max(line_, 1) : line_ + 1;  // the end of the file is where it stopped
    Fail("lack of close brace");
  }
  CloseFile();
}

bool CDxdTree::ReadTokens() {
  for (auto& token : tokens_) token.clear();
  tokenIndex_ = 0;
  parenDepth_ = 0;
  if (IsEndOfFile()) return false;
  int state = kBetweenTokens;
  for (;;) {
    int c = GetChar();
    c = SkipComment(c, state);
    if (c < 0) break;  // nothing more to read (a comment ran to the end)
    if (ClassifyChar(c) == kLineEnd && state != kInQuotes) {
      state = kBetweenTokens;
      break;
    }
    if (tokenIndex_ < 3) {
      switch (state) {
        case kBetweenTokens: state = ScanSeparator(c); break;
        case kInWord: state = ScanWord(c); break;
        case kInParens: state = ScanParenthesized(c); break;
        case kInQuotes: state = ScanQuoted(c); break;
        default: break;
      }
      if (state == kLineDone) break;
      // A quote right after a third word would open a text that no line end
      // closes and swallow the rest of the file: the file is refused.
      if (tokenIndex_ >= 3 && state == kInQuotes) Fail("a quote right after the third word opens a text that never ends");
    }
    if (IsEndOfFile()) break;
  }
  if (state != kBetweenTokens) ++tokenIndex_;
  return true;
}

int CDxdTree::SkipComment(int c, int state) {
  if (state == kInQuotes) return c;
  if (c != '*' && c != '/') return c;
  int d = GetChar();
  if ((c == '*' && d == '%') || (c == '/' && d == '/')) {
    GetChar();  // the byte after the marker goes with it
    for (;;) {
      if (IsEndOfFile()) break;
      int skipped = GetChar();
      if (skipped < 0 || ClassifyChar(skipped) == kLineEnd) break;
    }
    return GetChar();
  }
  UngetChar(d);
  return c;
}

int CDxdTree::ScanSeparator(int c) {
  switch (ClassifyChar(c)) {
    case kQuote:
      return kInQuotes;
    case kOpenParen:
      AppendChar(&tokens_[tokenIndex_], c);
      parenDepth_ = 1;
      return kInParens;
    case kCloseParen:
    case kOrdinary:
    case kPercent:
      AppendChar(&tokens_[tokenIndex_], c);
      return kInWord;
    case kOpenBrace:
    case kCloseBrace:
      if (tokenIndex_ == 0) {
        AppendChar(&tokens_[tokenIndex_], c);
      } else {
        UngetChar(c);
      }
      return kLineDone;
    default:
      return kBetweenTokens;
  }
}

int CDxdTree::ScanWord(int c) {
  switch (ClassifyChar(c)) {
    case kQuote:
      ++tokenIndex_;
      parenDepth_ = 0;
      return kInQuotes;
    case kOpenParen:
      AppendChar(&tokens_[tokenIndex_], c);
      parenDepth_ = 1;
      return kInParens;
    case kCloseParen:
    case kOrdinary:
    case kPercent:
      AppendChar(&tokens_[tokenIndex_], c);
      return kInWord;
    case kOpenBrace:
    case kCloseBrace:
      UngetChar(c);
      return kLineDone;
    case kBlank:
      ++tokenIndex_;
      parenDepth_ = 0;
      return kBetweenTokens;
    default:
      return kInWord;
  }
}

int CDxdTree::ScanParenthesized(int c) {
  switch (ClassifyChar(c)) {
    case kOpenParen:
      AppendChar(&tokens_[tokenIndex_], c);
      ++parenDepth_;
      return kInParens;
    case kCloseParen:
      AppendChar(&tokens_[tokenIndex_], c);
      if (--parenDepth_ <= 0) {
        ++tokenIndex_;
        return kBetweenTokens;
      }
      return kInParens;
    case kBlank:
      return kInParens;  // blanks inside parentheses are dropped
    default:
      AppendChar(&tokens_[tokenIndex_], c);
      return kInParens;
  }
}

int CDxdTree::ScanQuoted(int c) {
  int cls = ClassifyChar(c);
  if (cls == kQuote && !escape_) {
    ++tokenIndex_;
    return kBetweenTokens;
  }
  if (cls == kPercent && !escape_) {
    escape_ = true;  // the next byte is taken as it is
    return kInQuotes;
  }
  AppendChar(&tokens_[tokenIndex_], c);
  escape_ = false;
  return kInQuotes;
}

int CDxdTree::ClassifyChar(int c) const {
  switch (c) {
    case '"': return kQuote;
    case '(': return kOpenParen;
    case ')': return kCloseParen;
    case '{': return kOpenBrace;
    case '}': return kCloseBrace;
    case ' ':
    case '\t': return kBlank;
    case '\r':
    case '\n': return kLineEnd;
    case '%': return kPercent;
    default: return kOrdinary;
  }
}

void CDxdTree::AppendChar(std::string* token, int c) {
  if (token == &tokens_[0] && token->empty()) entryLine_ = line_ + 1;
  token->push_back(static_cast<char>(c));
}

// ---- Directives and defines ------------------------------------------------

bool CDxdTree::IsIncludeDirective(const std::string& token) const {
  return qvplat::EqualNoCase(token, "*INCLUDE:") || qvplat::EqualNoCase(token, "#INCLUDE");
}

bool CDxdTree::IsDefineDirective(const std::string& token) const { return qvplat::EqualNoCase(token, "#DEFINE"); }

void CDxdTree::ExpandDefines(std::string* out, const std::string& value) const {
  if (defines_.empty()) {
    *out = value;
    return;
  }
  std::vector<std::string> parts;
  SplitAtDots(value, &parts);
  out->clear();
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out->push_back('.');
    auto found = defines_.find(parts[i]);
    out->append(found != defines_.end() ? found->second : parts[i]);
  }
}

bool CDxdTree::IsWholeSegment(const std::string& text, size_t position, size_t length) const {
  if (position > text.size() || length > text.size() - position) return false;
  bool startOk = position == 0 || text[position - 1] == '.';
  bool endOk = position + length == text.size() || text[position + length] == '.';
  return startOk && endOk;
}

void CDxdTree::SplitAtDots(const std::string& text, std::vector<std::string>* parts) const {
  size_t start = 0;
  for (;;) {
    size_t dot = text.find('.', start);
    if (dot == std::string::npos) {
      parts->push_back(text.substr(start));
      return;
    }
    parts->push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

bool CDxdTree::IsMergeKeyword(const std::string& key) const {
  return key == "*Feature:" || key == "*Option:" || key == "*MinMaxSb:" || key == "*MinMaxDb:" ||
         key == "*InhibitCharsSb:" || key == "*InhibitCharsDb:";
}

bool CDxdTree::IsListKeyword(const std::string& key) const {
  return key == "*Tab:" || key == "*Dialog:" || key == "*PropSheet:" || key == "*PropPage:" || key == "*Menu:" ||
         key == "*Constraint:" || key == "*MenuSeparator:";
}

bool CDxdTree::IsOpenBrace(const std::string& token) const { return token == "{"; }
bool CDxdTree::IsCloseBrace(const std::string& token) const { return token == "}"; }
bool CDxdTree::IsKeyword(const std::string& token) const { return !token.empty() && token.back() == ':'; }

// ---- The list index ----------------------------------------------------------

CDxdTree::ListIndex& CDxdTree::IndexOf(CParseNode* node) { return lists_[places_.at(node).head]; }

void CDxdTree::IndexList(CParseNode* head) {
  lists_[head].last = head;
  places_[head] = NodePlace{head, 0};
}

void CDxdTree::ForgetList(CParseNode* head) {
  for (CParseNode* node = head; node != nullptr; node = node->next) {
    if (node->firstChild != nullptr) ForgetList(node->firstChild);
    places_.erase(node);
  }
  lists_.erase(head);
}

void CDxdTree::Index(std::vector<CParseNode*>* nodes, CParseNode* node) {
  const uint64_t order = places_.at(node).order;
  auto at = std::upper_bound(nodes->begin(), nodes->end(), order,
                             [this](uint64_t o, CParseNode* n) { return o < places_.at(n).order; });
  nodes->insert(at, node);
}

void CDxdTree::Unindex(std::vector<CParseNode*>* nodes, CParseNode* node) {
  auto at = std::find(nodes->begin(), nodes->end(), node);
  if (at != nodes->end()) nodes->erase(at);
}

// What the walk back from the current node and then on from the one after it
// finds first: the last match at or before it, else the first match after it.
CParseNode* CDxdTree::Nearest(const std::vector<CParseNode*>& nodes) const {
  if (nodes.empty()) return nullptr;
  const uint64_t here = places_.at(current_).order;
  auto after = std::upper_bound(nodes.begin(), nodes.end(), here,
                                [this](uint64_t o, CParseNode* n) { return o < places_.at(n).order; });
  return after != nodes.begin() ? *(after - 1) : nodes.front();
}

// ---- Building the tree -----------------------------------------------------

void CDxdTree::AddEntry(const std::string& key, const std::string& value) {
  if (IsMergeKeyword(key)) {
    if (FindByKeyValue(key, value)) return;  // a following block merges into it
  } else if (FindByKey(key)) {
    if (current_->firstChild == nullptr && !IsListKeyword(key)) {
      SetEntryValue(value);  // the later value replaces the earlier one
      return;
    }
    if (FindByKeyValue(key, value)) {
      // A following block replaces the old one.
      if (current_->firstChild != nullptr) ForgetList(current_->firstChild);
      delete current_->firstChild;
      return;
    }
  }
  AppendEntry();
  SetEntry(key, value);
}

bool CDxdTree::FindByKey(const std::string& key) {
  ListIndex& list = IndexOf(current_);
  auto found = list.byKey.find(key);
  CParseNode* node = found == list.byKey.end() ? nullptr : Nearest(found->second);
  if (node == nullptr) return false;
  current_ = node;
  return true;
}

bool CDxdTree::FindByKeyValue(const std::string& key, const std::string& value) {
  ListIndex& list = IndexOf(current_);
  auto found = list.byKeyValue.find(KeyValue(key, value));
  CParseNode* node = found == list.byKeyValue.end() ? nullptr : Nearest(found->second);
  if (node == nullptr) return false;
  current_ = node;
  return true;
}

int CDxdTree::GetDepth() const { return depth_; }

void CDxdTree::OpenBlock() {
  if (current_->firstChild != nullptr) {
    current_ = lists_.at(current_->firstChild).last;
  } else {
    auto* placeholder = new CParseNode;
    placeholder->parent = current_;
    current_->firstChild = placeholder;
    IndexList(placeholder);
    current_ = placeholder;
  }
  ++depth_;
}

bool CDxdTree::CloseBlock() {
  if (depth_ < 1) return false;
  current_ = places_.at(current_).head->parent;
  --depth_;
  return true;
}

void CDxdTree::AppendEntry() {
  const NodePlace place = places_.at(current_);
  ListIndex& list = lists_.at(place.head);
  auto* node = new CParseNode;
  node->previous = list.last;
  list.last->next = node;
  list.last = node;
  places_[node] = NodePlace{place.head, list.nextOrder++};
  current_ = node;
}

void CDxdTree::SetEntry(const std::string& key, const std::string& value) {
  ListIndex& list = IndexOf(current_);
  if (!current_->key.empty()) {
    Unindex(&list.byKey[current_->key], current_);
    Unindex(&list.byKeyValue[KeyValue(current_->key, current_->value)], current_);
  }
  current_->key = key;
  current_->value = value;
  Index(&list.byKey[key], current_);
  Index(&list.byKeyValue[KeyValue(key, value)], current_);
}

void CDxdTree::SetEntryValue(const std::string& value) {
  ListIndex& list = IndexOf(current_);
  Unindex(&list.byKeyValue[KeyValue(current_->key, current_->value)], current_);
  current_->value = value;
  Index(&list.byKeyValue[KeyValue(current_->key, value)], current_);
}

// ---- Compiled files ----------------------------------------------------------

bool CDxdTree::IsCompiledFile(const std::u16string& path) {
  if (GetFileSizeByName(path.c_str()) <= DxdBinaryImage::kHeaderBytes) return false;
  CKzFile file;
  if (!file.Open(path.c_str(), CKzFile::kRead)) throw std::invalid_argument(PathText(path) + " is not found");
  uint8_t header[DxdBinaryImage::kHeaderBytes];
  if (file.Read(header, sizeof header) != sizeof header) return false;
  return header[0] == 0 && header[1] == 0;
}

void CDxdTree::MergeImage(const DxdBinaryImage& image, DWORD start) {
  if (image.IsEmpty()) return;
  if (start == 0) {
    if (image.IsTerminator(1)) return;
    start = 1;
  }
  MergeList(image, start);
}

void CDxdTree::MergeList(const DxdBinaryImage& image, DWORD start) {
  // The image was checked when it was made: its lists end with terminators,
  // child lists lie after their owners and nest no deeper than a text may,
  // so this walk ends and its recursion is bounded.
  for (DWORD i = start; !image.IsTerminator(i); ++i) {
    AddEntry(image.KeyText(i), image.ValueText(i));
    DWORD child = image.FirstChild(i);
    if (child != 0) {
      OpenBlock();
      MergeList(image, child);
      CloseBlock();
    }
  }
}

// ---- The reader ----------------------------------------------------------------

bool CDxdTree::OpenFile(const std::u16string& path) {
  reader_ = std::make_unique<CBufferedFile>();
  heldBack_ = -1;
  escape_ = false;
  if (path.empty() || !reader_->Open(path.c_str(), CKzFile::kRead)) {
    reader_.reset();
    return false;
  }
  return true;
}

void CDxdTree::CloseFile() { reader_.reset(); }

int CDxdTree::GetChar() {
  int c;
  if (heldBack_ != -1) {
    c = heldBack_;
    heldBack_ = -1;
  } else {
    c = reader_ ? reader_->ReadByte() : -1;
  }
  if (c == '\n') ++line_;
  if (c == 0) {
    entryLine_ = line_ + 1;
    Fail("holds a NUL byte; a description file must be 8-bit text (is it UTF-16?)");
  }
  if (c >= 0) lastByte_ = c;
  return c;
}

void CDxdTree::UngetChar(int c) {
  if (heldBack_ != -1) return;  // only one byte is held back; a second is lost
  heldBack_ = c;
  if (c == '\n') --line_;
}

bool CDxdTree::IsEndOfFile() { return reader_ == nullptr || reader_->IsEof() != 0; }

void CDxdTree::GetFolderOf(std::u16string* folder, const std::u16string& path) const {
  size_t slash = path.rfind(u'\\');
  *folder = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

}  // namespace Kzpf
