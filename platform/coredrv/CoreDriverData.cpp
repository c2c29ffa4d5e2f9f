// The reader of the core driver's data file (format in CoreDriver.h).
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "CoreDevmodeFields.h"
#include "qvcoredrv/CoreDriver.h"
#include "qvplat/machine.h"

namespace qvcoredrv {

// Turns the text of a data file into a CoreDriverData. The constructor splits the text into
// trimmed lines, Run walks them through Next, and the Read methods take over for a keyword and the
// brace block behind it. They share one cursor, the current keyword and value, the line number
// that errors quote and the block depth, so a value must be used before Next is called again.
// Constraints wait until the features are known, and Finish runs last, when the lists no longer
// grow. Bad input throws CoreDataError, so a half-filled object is never returned.
class DataParser {
 public:
  DataParser(std::string_view text, std::string sourceName) : source_(std::move(sourceName)) { Split(text); }

  std::shared_ptr<CoreDriverData> Run() {
    auto data = std::make_shared<CoreDriverData>();
    data_ = data.get();
    ReadHeader();
    while (Next()) {
      if (key_ == "Feature") {
        ReadFeature();
      } else if (key_ == "InvalidCombination") {
        // Kept with its line number and resolved after the loop, because a combination may name
        // features that are defined further down.
        pendingConstraints_.emplace_back(line_, value_);
      } else if (key_ == "FontSubstitution") {
        ReadFont();
      } else if (key_.empty()) {
        Fail("a block outside a feature or option");
      } else {
        AddAttribute(data_->globals_, "global");
      }
    }
    if (data_->features_.empty()) Fail("no features", false);
    // By now Next has moved line_ to the end of the file, so each constraint brings its own line
    // for the messages.
    for (auto& [line, text] : pendingConstraints_) ReadConstraint(line, text);
    Finish();
    return data;
  }

 private:
  // One logical line: a keyword line ("*Key: value"), or a brace.
  struct Line {
    size_t number;
    std::string text;
  };

  // Numbers count physical lines, including the blank and "*%" lines dropped here, so an error
  // points at the right place in the file. Each kept line is a copy, so the caller's text need not
  // outlive the constructor.
  void Split(std::string_view text) {
    size_t number = 0, start = 0;
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      std::string line(text.substr(start, end - start));
      ++number;
      start = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size_t first = line.find_first_not_of(" \t");
      if (first == std::string::npos) continue;
      line = line.substr(first, line.find_last_not_of(" \t") - first + 1);
      if (line.rfind("*%", 0) == 0) continue;
      lines_.push_back({number, std::move(line)});
      if (end == text.size()) break;
    }
  }

  // Quotes line_, the line Next read last. A check that runs later than its line must set line_
  // back first, or pass false when the problem belongs to the file as a whole.
  [[noreturn]] void Fail(const std::string& what, bool withLine = true) const {
    std::string where = source_;
    if (withLine) where += ":" + std::to_string(line_);
    throw CoreDataError(where + ": " + what);
  }

  // Moves to the next line; key_ is the keyword (empty for a brace), value_
  // the text after the colon. False at the end or at a closing brace.
  bool Next() {
    if (pos_ >= lines_.size()) return false;
    const Line& l = lines_[pos_];
    line_ = l.number;
    if (l.text == "}") {
      if (depth_ == 0) Fail("'}' without a block");
      // The '}' is not consumed: pos_ stays on it until CloseBlock steps over it. This is how
      // CloseBlock tells a finished block from the end of the file, for which Next also returns
      // false.
      return false;
    }
    ++pos_;
    if (l.text == "{") {
      // OpenBlock takes the braces that are expected, so one that arrives here has no owner. The
      // empty key_ lets the calling loop refuse it.
      key_.clear();
      value_.clear();
      return true;
    }
    if (l.text[0] != '*') Fail("not a keyword line: " + l.text);
    size_t colon = l.text.find(':');
    // A colon at position 1 means an empty name, as in "*: x".
    if (colon == std::string::npos || colon == 1) Fail("a keyword line needs '*Name: value': " + l.text);
    key_ = l.text.substr(1, colon - 1);
    for (char c : key_)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '%' && c != '.')
        Fail("bad character in the keyword '" + key_ + "'");
    size_t v = l.text.find_first_not_of(" \t", colon + 1);
    // An empty value is accepted here and left to the reader of the keyword to refuse. "*Option:
    // A4" gives the key "Option" and the value "A4".
    value_ = v == std::string::npos ? std::string() : l.text.substr(v);
    return true;
  }

  bool NextIsOpenBrace() const { return pos_ < lines_.size() && lines_[pos_].text == "{"; }

  void OpenBlock(const std::string& what) {
    if (!NextIsOpenBrace()) Fail(what + " needs a block '{' on the next line");
    ++pos_;
    ++depth_;
  }

  // Call it only after Next has returned false: the cursor is then either on the '}' or past the
  // last line.
  void CloseBlock(const std::string& what) {
    if (pos_ >= lines_.size()) Fail("the file ends inside " + what, false);
    ++pos_;  // the '}'
    --depth_;
  }

  void ReadHeader() {
    if (!Next()) Fail("empty data file", false);
    if (key_ == "GPDSpecVersion") {
      data_->kind_ = CoreKind::kUnidrv;
    } else if (key_ == "PPD-Adobe") {
      data_->kind_ = CoreKind::kPscript;
    } else {
      Fail("the first line must be *GPDSpecVersion: or *PPD-Adobe:");
    }
    // The header line is stored as a global attribute too, so its value must follow the same rules
    // as other attribute values.
    AddAttribute(data_->globals_, "global");
  }

  // Accepts the keyword bare or in one pair of quotes, so A4 and "A4" are the same option. Blanks
  // or further quotes inside are refused.
  std::string Keyword(const std::string& what) {
    std::string k = value_;
    if (k.size() >= 2 && k.front() == '"' && k.back() == '"') k = k.substr(1, k.size() - 2);
    if (k.empty() || k.find_first_of(" \t\"") != std::string::npos) Fail("bad " + what + " keyword '" + value_ + "'");
    return k;
  }

  void ReadFeature() {
    if (depth_ != 0) Fail("a feature inside a block");
    CoreFeature feature;
    feature.keyword = Keyword("feature");
    const std::string name = "feature " + feature.keyword;
    if (data_->FindFeature(feature.keyword) >= 0) Fail("feature " + feature.keyword + " defined twice");
    if (data_->features_.size() == CoreDriverData::kMaxFeatures)
      Fail("more than " + std::to_string(CoreDriverData::kMaxFeatures) + " features");
    OpenBlock(name);
    std::string defaultOption;
    // fieldsLine starts at the feature's own line, so a wrong value count can still be located
    // when the feature has no *DevmodeField: line.
    size_t defaultLine = 0, fieldsLine = line_;
    while (Next()) {
      if (key_ == "Option") {
        ReadOption(feature);
      } else if (key_ == "DefaultOption") {
        // Keyword never returns an empty text, so a non-empty defaultOption means one was already
        // given. Whether it exists is checked after the block, since its option may follow later.
        if (!defaultOption.empty()) Fail(name + ": a second *DefaultOption:");
        defaultOption = Keyword("option");
        defaultLine = line_;
        // An option keyword, whatever it looks like ("600dpi").
        AttributeValue text;
        // Built by hand because Value() would take "600dpi" for a malformed number and fail.
        text.type = kADT_ASCII;
        text.bytes.assign(defaultOption.begin(), defaultOption.end());
        text.bytes.push_back(0);
        feature.attributes.emplace(key_, std::move(text));
      } else if (key_ == "DevmodeField") {
        std::istringstream in(value_);
        for (std::string f; in >> f;) {
          if (!FindDevmodeField(f)) Fail(name + ": unknown DEVMODE field " + f);
          // Repeated lines append. The order counts: an option's values are matched to these
          // fields by position, so a feature with two fields needs two numbers per option.
          feature.devmodeFields.push_back(f);
        }
        fieldsLine = line_;
      } else if (key_.empty()) {
        Fail("a block without a feature or option");
      } else {
        AddAttribute(feature.attributes, name);
      }
    }
    CloseBlock(name);
    if (feature.options.empty()) Fail(name + " has no options");
    if (!defaultOption.empty()) {
      int i = -1;
      for (size_t k = 0; k < feature.options.size(); ++k)
        if (feature.options[k].keyword == defaultOption) i = static_cast<int>(k);
      if (i < 0) {
        line_ = defaultLine;
        Fail(name + ": the default option " + defaultOption + " is not an option");
      }
      feature.defaultOption = static_cast<size_t>(i);
    }
    // Checked only now because *DevmodeField: may come after the options. An option without
    // *DevmodeValue: has zero values and passes only if the feature names no fields.
    for (auto& option : feature.options) {
      if (option.devmodeValues.size() != feature.devmodeFields.size()) {
        line_ = fieldsLine;
        Fail(name + ", option " + option.keyword + ": *DevmodeValue: must give " +
             std::to_string(feature.devmodeFields.size()) + " value(s)");
      }
      if (IsPaperSizeField(feature.devmodeFields)) {
        if (auto it = option.attributes.find("DisplayName"); it != option.attributes.end()) {
          size_t unit = it->second.type == kADT_UNICODE ? 2 : 1;
          // The terminator is taken off the count: L"A4" is stored in 6 bytes, and 6 / 2 - 1 = 2
          // characters; "A4" takes 3 bytes, and 3 / 1 - 1 = 2.
          if (it->second.bytes.size() / unit - 1 > CoreDriverData::kMaxFormName)
            Fail(name + ", option " + option.keyword + ": a form name is at most " +
                     std::to_string(CoreDriverData::kMaxFormName) + " characters",
                 false);
        }
      }
    }
    data_->features_.push_back(std::move(feature));
  }

  void ReadOption(CoreFeature& feature) {
    CoreOption option;
    option.keyword = Keyword("option");
    const std::string name = "feature " + feature.keyword + ", option " + option.keyword;
    for (auto& o : feature.options)
      if (o.keyword == option.keyword) Fail(name + " defined twice");
    if (feature.options.size() == CoreDriverData::kMaxOptions)
      Fail("feature " + feature.keyword + " has more than " + std::to_string(CoreDriverData::kMaxOptions) + " options");
    // The block is optional; an option with nothing to add is complete on its own line.
    if (NextIsOpenBrace()) {
      OpenBlock(name);
      while (Next()) {
        if (key_ == "DevmodeValue") {
          option.devmodeValues.clear();
          // Numbers allows the unsigned spelling as well, so 4294967295 is stored as the LONG -1.
          for (const auto& n : Numbers(value_)) option.devmodeValues.push_back(static_cast<LONG>(n));
        } else if (key_.empty() || key_ == "Option" || key_ == "Feature") {
          Fail(name + ": a block or option inside an option");
        } else {
          AddAttribute(option.attributes, name);
        }
      }
      CloseBlock(name);
    }
    feature.options.push_back(std::move(option));
  }

  void ReadFont() {
    auto texts = QuotedPair("*FontSubstitution:");
    std::u16string face = qvplat::FromUtf8(texts.first), device = qvplat::FromUtf8(texts.second);
    // Lengths are measured after the conversion, in UTF-16 units rather than in the bytes of the
    // file.
    if (face.empty() || device.empty() || face.size() > CoreDriverData::kMaxFaceName ||
        device.size() > CoreDriverData::kMaxFaceName)
      Fail("font names are 1 to " + std::to_string(CoreDriverData::kMaxFaceName) + " characters");
    for (auto& f : data_->fonts_)
      if (f.first == face) Fail("a second substitution for " + texts.first);
    data_->fonts_.emplace_back(std::move(face), std::move(device));
  }

  // Reads value_ such as "A" "B" into its two texts. There is no escape for a quote inside a text,
  // and an empty text passes here, so the caller must check for it.
  std::pair<std::string, std::string> QuotedPair(const std::string& what) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < value_.size()) {
      if (value_[i] == ' ' || value_[i] == '\t') {
        ++i;
        continue;
      }
      if (value_[i] != '"') Fail(what + " takes two quoted texts");
      size_t end = value_.find('"', i + 1);
      if (end == std::string::npos) Fail("unterminated text");
      parts.push_back(value_.substr(i + 1, end - i - 1));
      i = end + 1;
    }
    if (parts.size() != 2) Fail(what + " takes two quoted texts");
    return {parts[0], parts[1]};
  }

  void ReadConstraint(size_t line, const std::string& text) {
    line_ = line;
    std::istringstream in(text);
    std::string a, b, extra;
    in >> a >> b >> extra;
    // The third read exists only to catch surplus words.
    if (a.empty() || b.empty() || !extra.empty()) Fail("*InvalidCombination: takes two Feature.Option pairs");
    auto side = [&](const std::string& s, size_t* f, size_t* o) {
      // The first dot separates the two, so "Res.1.5" means the option "1.5" of the feature "Res".
      size_t dot = s.find('.');
      if (dot == std::string::npos) Fail("'" + s + "' is not Feature.Option");
      int fi = data_->FindFeature(s.substr(0, dot));
      if (fi < 0) Fail("*InvalidCombination: names the unknown feature " + s.substr(0, dot));
      int oi = data_->FindOption(static_cast<size_t>(fi), s.substr(dot + 1));
      if (oi < 0) Fail("*InvalidCombination: names the unknown option " + s);
      *f = static_cast<size_t>(fi);
      *o = static_cast<size_t>(oi);
    };
    CoreConstraint c{};
    side(a, &c.featureA, &c.optionA);
    side(b, &c.featureB, &c.optionB);
    // A feature has one selected option at a time, so a pair within one feature could never occur.
    if (c.featureA == c.featureB) Fail("*InvalidCombination: needs two different features");
    data_->constraints_.push_back(c);
  }

  // Commas count as blanks, so "1,2" and "1 2" are equal. The range runs from INT32_MIN to
  // UINT32_MAX to admit both signed and unsigned spellings. An empty text gives an empty list,
  // which callers catch by comparing counts.
  std::vector<long long> Numbers(const std::string& text) {
    std::vector<long long> out;
    std::string t = text;
    for (char& c : t)
      if (c == ',') c = ' ';
    std::istringstream in(t);
    for (std::string word; in >> word;) {
      long long v = 0;
      auto [p, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
      // The end pointer must reach the end of the word; otherwise "12pt" would pass as 12.
      if (ec != std::errc() || p != word.data() + word.size() || v < INT32_MIN || v > UINT32_MAX)
        Fail("'" + word + "' is not a 32-bit number");
      out.push_back(v);
    }
    return out;
  }

  // Writes the low byte first whatever the host's byte order: 258 becomes 02 01 00 00.
  static void PutDword(std::vector<BYTE>& bytes, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<BYTE>(v >> (8 * i)));
  }

  // value_ as a typed attribute value.
  AttributeValue Value() {
    AttributeValue a;
    const std::string& v = value_;
    // from is the position of the opening quote: 0 for plain text, 1 after the L. The next quote
    // must be the last character, so text after the closing quote is refused.
    auto quoted = [&](size_t from) {
      if (v.size() < from + 2 || v[from] != '"' || v.back() != '"' ||
          v.find('"', from + 1) != v.size() - 1)
        Fail("bad text value: " + v);
      return v.substr(from + 1, v.size() - from - 2);
    };
    // Returns nothing when the head differs, which lets the chain below try the next type. For
    // "INT(5)" it returns "5".
    auto inner = [&](const std::string& head) -> std::optional<std::string> {
      if (v.rfind(head + "(", 0) != 0) return std::nullopt;
      if (v.back() != ')') Fail("missing ')': " + v);
      return v.substr(head.size() + 1, v.size() - head.size() - 2);
    };
    auto numbers = [&](const std::string& text, size_t count, DWORD type) {
      auto n = Numbers(text);
      if (n.size() != count) Fail("expected " + std::to_string(count) + " numbers: " + v);
      a.type = type;
      for (long long x : n) PutDword(a.bytes, static_cast<uint32_t>(x));
    };
    // Must come first: the tests below read v[0] and v.back().
    if (v.empty()) Fail("no value for *" + key_ + ":");
    if (v[0] == '"') {
      std::string s = quoted(0);
      a.type = kADT_ASCII;
      a.bytes.assign(s.begin(), s.end());
      a.bytes.push_back(0);
    } else if (v.rfind("L\"", 0) == 0) {
      std::u16string s = qvplat::FromUtf8(quoted(1));
      a.type = kADT_UNICODE;
      for (char16_t c : s) {
        a.bytes.push_back(static_cast<BYTE>(c & 0xFF));
        a.bytes.push_back(static_cast<BYTE>(c >> 8));
      }
      // The terminator is two bytes here, as for the other UTF-16 units.
      a.bytes.push_back(0);
      a.bytes.push_back(0);
    } else if (v == "TRUE" || v == "FALSE") {
      a.type = kADT_BOOL;
      a.bytes.push_back(v == "TRUE" ? 1 : 0);
    } else if (auto s = inner("INT")) {
      numbers(*s, 1, kADT_INT);
    } else if (auto s = inner("LONG")) {
      numbers(*s, 1, kADT_LONG);
    } else if (auto s = inner("SIZE")) {
      numbers(*s, 2, kADT_SIZE);
    } else if (auto s = inner("RECT")) {
      numbers(*s, 4, kADT_RECT);
    } else if (auto s = inner("CUSTOMSIZE")) {
      numbers(*s, 3 * CUSTOMPARAM_MAX, kADT_CUSTOMSIZEPARAMS);
    } else if (auto s = inner("BINARY")) {
      std::string hex;
      for (char c : *s)
        if (!std::isspace(static_cast<unsigned char>(c))) hex += c;
      // Blanks are already gone, so "BINARY(0A FF)" leaves four digits and gives the bytes 10 and
      // 255.
      if (hex.size() % 2 != 0) Fail("odd number of hex digits: " + v);
      a.type = kADT_BINARY;
      for (size_t i = 0; i < hex.size(); i += 2) {
        unsigned x = 0;
        auto [p, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, x, 16);
        if (ec != std::errc() || p != hex.data() + i + 2) Fail("bad hex digits: " + v);
        a.bytes.push_back(static_cast<BYTE>(x));
      }
    } else if (std::isdigit(static_cast<unsigned char>(v[0])) || v[0] == '-') {
      auto n = Numbers(v);
      if (n.size() != 1) Fail("one number expected: " + v);
      // The sign picks the type, while the bytes may agree: -1 and 4294967295 both give FF FF FF
      // FF, the first as LONG and the second as DWORD.
      a.type = n[0] < 0 ? kADT_LONG : kADT_DWORD;
      PutDword(a.bytes, static_cast<uint32_t>(n[0]));
    } else {
      // A bare word is a keyword text (such as an option keyword).
      if (v.find_first_of(" \t\"") != std::string::npos) Fail("texts with blanks need quotes: " + v);
      a.type = kADT_ASCII;
      a.bytes.assign(v.begin(), v.end());
      a.bytes.push_back(0);
    }
    return a;
  }

  void AddAttribute(AttributeMap& map, const std::string& owner) {
    if (key_.empty()) Fail("a block without a feature or option");
    // Without this check emplace would silently keep the first value and drop the second.
    if (map.count(key_) != 0) Fail(owner + ": the attribute " + key_ + " is given twice");
    map.emplace(key_, Value());
  }

  void Finish() {
    // FNV-1a over the keywords in order: the selection bytes of a DEVMODE are
    // positions in these lists.
    uint32_t h = 2166136261u;
    auto add = [&](const std::string& s) {
      for (char c : s) h = (h ^ static_cast<BYTE>(c)) * 16777619u;
      // Ends each keyword with a byte that valid UTF-8 never contains, so the lists "AB", "C" and
      // "A", "BC" hash differently.
      h = (h ^ 0xFFu) * 16777619u;
    };
    add(data_->kind_ == CoreKind::kUnidrv ? "Unidrv" : "Pscript");
    for (auto& f : data_->features_) {
      add(f.keyword);
      for (auto& o : f.options) {
        add(o.keyword);
        // These pointers lead into the strings of features_. They are taken only here because
        // moving a feature or growing a vector earlier could have invalidated them; the keywords
        // must not change afterwards.
        f.optionList.push_back(o.keyword.c_str());
      }
      data_->featureList_.push_back(f.keyword.c_str());
    }
    data_->fingerprint_ = h;
  }

  std::string source_;
  std::vector<Line> lines_;
  std::vector<std::pair<size_t, std::string>> pendingConstraints_;
  // pos_ is the next line to read, line_ the file's number for the line read last, and depth_ the
  // count of open blocks.
  size_t pos_ = 0, line_ = 0, depth_ = 0;
  std::string key_, value_;
  // Borrowed from the shared_ptr in Run, so the Read methods work only while Run is active.
  CoreDriverData* data_ = nullptr;
};

std::shared_ptr<const CoreDriverData> CoreDriverData::Parse(std::string_view text, const std::string& sourceName) {
  return DataParser(text, sourceName).Run();
}

std::shared_ptr<const CoreDriverData> CoreDriverData::LoadFile(const std::u16string& path) {
  bool ok = false;
  const std::string host = qvplat::ToHostPath(path, &ok);
  const std::string name = qvplat::ToUtf8(path);
  // Binary mode keeps the bytes as they are; Split removes the '\r' of each line end itself.
  std::ifstream in(host, std::ios::binary);
  if (!ok || !in) throw CoreDataError(name + ": cannot read the data file");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Parse(text, name);
}

int CoreDriverData::FindFeature(std::string_view keyword) const {
  // The position found is also the feature's place in featureList_, since Finish fills that list
  // in the same order.
  for (size_t i = 0; i < features_.size(); ++i)
    if (features_[i].keyword == keyword) return static_cast<int>(i);
  return -1;
}

int CoreDriverData::FindOption(size_t feature, std::string_view keyword) const {
  // An out-of-range feature gives the same -1 as an unknown keyword, so callers have one failure
  // to test.
  if (feature >= features_.size()) return -1;
  const auto& options = features_[feature].options;
  for (size_t i = 0; i < options.size(); ++i)
    if (options[i].keyword == keyword) return static_cast<int>(i);
  return -1;
}

}  // namespace qvcoredrv
