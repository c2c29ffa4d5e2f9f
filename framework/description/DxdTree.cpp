#include "DxdTree.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "DxdImage.h"
#include "KzText.h"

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
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return full;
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
  LoadFile(path);
}

CDxdTree::~CDxdTree() {
  reader_.reset();
  root_.reset();
  defines_.clear();
}

void CDxdTree::LoadFile(const std::u16string& path) {
  current_ = root_.get();
  depth_ = 0;
  defines_.clear();
  if (IsCompiledFile(path)) {
    auto image = DxdBinaryImage::ReadFromFile(path.c_str());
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
    if (open == comparable) {
      throw std::invalid_argument(PathText(path) + " is included by itself (include cycle)");
    }
  }
  if (includeChain_.size() >= static_cast<size_t>(kMaxIncludeDepth)) {
    throw std::invalid_argument(PathText(path) + " is included too deeply (more than " +
                                std::to_string(kMaxIncludeDepth) + " levels)");
  }
}

void CDxdTree::ParseFile(const std::u16string& path) {
  if (!OpenFile(path)) throw std::invalid_argument(PathText(path) + " is not found");
  includeChain_.push_back(ComparablePath(path));
  struct ChainGuard {
    std::vector<std::u16string>& chain;
    ~ChainGuard() { chain.pop_back(); }
  } guard{includeChain_};

  while (ReadTokens()) {
    const std::string& head = tokens_[0];
    if (IsIncludeDirective(head)) {
      std::u16string folder;
      GetFolderOf(&folder, path);
      std::u16string included = folder + Utf8ToWide(tokens_[1]);
      CheckInclude(included);
      std::unique_ptr<CKzFile> outer = std::move(reader_);
      ParseFile(included);
      reader_ = std::move(outer);
    } else if (IsDefineDirective(head)) {
      defines_.emplace(tokens_[1], tokens_[2]);  // the first definition wins
    } else if (IsKeyword(head)) {
      std::string value;
      ExpandDefines(&value, tokens_[1]);
      AddEntry(head, value);
    } else if (IsOpenBrace(head)) {
      if (depth_ >= kMaxBlockDepth) {
        throw std::invalid_argument(PathText(path) + ": blocks are nested more than " +
                                    std::to_string(kMaxBlockDepth) + " deep");
      }
      OpenBlock();
    } else if (IsCloseBrace(head)) {
      if (!CloseBlock()) throw std::invalid_argument("too many close braces");
    }
  }
  if (depth_ > 0) throw std::invalid_argument("lack of close brace");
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

void CDxdTree::AppendChar(std::string* token, int c) { token->push_back(static_cast<char>(c)); }

// ---- Directives and defines ------------------------------------------------

bool CDxdTree::IsIncludeDirective(const std::string& token) const {
  std::string upper = ToUpperAscii(token);
  return upper == "*INCLUDE:" || upper == "#INCLUDE";
}

bool CDxdTree::IsDefineDirective(const std::string& token) const { return ToUpperAscii(token) == "#DEFINE"; }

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
      delete current_->firstChild;  // a following block replaces the old one
      return;
    }
  }
  AppendEntry();
  SetEntry(key, value);
}

bool CDxdTree::FindByKey(const std::string& key) {
  for (CParseNode* node = current_; node != nullptr; node = node->previous) {
    if (node->key == key) {
      current_ = node;
      return true;
    }
  }
  for (CParseNode* node = current_->next; node != nullptr; node = node->next) {
    if (node->key == key) {
      current_ = node;
      return true;
    }
  }
  return false;
}

bool CDxdTree::FindByKeyValue(const std::string& key, const std::string& value) {
  for (CParseNode* node = current_; node != nullptr; node = node->previous) {
    if (node->key == key && node->value == value) {
      current_ = node;
      return true;
    }
  }
  for (CParseNode* node = current_->next; node != nullptr; node = node->next) {
    if (node->key == key && node->value == value) {
      current_ = node;
      return true;
    }
  }
  return false;
}

int CDxdTree::GetDepth() const { return depth_; }

void CDxdTree::OpenBlock() {
  if (current_->firstChild != nullptr) {
    CParseNode* last = current_->firstChild;
    while (last->next != nullptr) last = last->next;
    current_ = last;
  } else {
    auto* placeholder = new CParseNode;
    placeholder->parent = current_;
    current_->firstChild = placeholder;
    current_ = placeholder;
  }
  ++depth_;
}

bool CDxdTree::CloseBlock() {
  if (depth_ < 1) return false;
  CParseNode* first = current_;
  while (first->previous != nullptr) first = first->previous;
  current_ = first->parent;
  --depth_;
  return true;
}

void CDxdTree::AppendEntry() {
  CParseNode* last = current_;
  while (last->next != nullptr) last = last->next;
  auto* node = new CParseNode;
  node->previous = last;
  last->next = node;
  current_ = node;
}

void CDxdTree::SetEntry(const std::string& key, const std::string& value) {
  current_->key = key;
  current_->value = value;
}

void CDxdTree::SetEntryValue(const std::string& value) { current_->value = value; }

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
  if (heldBack_ != -1) {
    int c = heldBack_;
    heldBack_ = -1;
    return c;
  }
  return reader_ ? reader_->ReadByte() : -1;
}

void CDxdTree::UngetChar(int c) {
  if (heldBack_ == -1) heldBack_ = c;
}

bool CDxdTree::IsEndOfFile() { return reader_ == nullptr || reader_->IsEof() != 0; }

void CDxdTree::GetFolderOf(std::u16string* folder, const std::u16string& path) const {
  size_t slash = path.rfind(u'\\');
  *folder = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

}  // namespace Kzpf
