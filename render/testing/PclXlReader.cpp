#include "PclXlReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>

namespace kzrtest {
namespace {

const std::string kUel = "\x1B%-12345X";

int ElementSize(uint8_t tag) {
  switch (tag & 0x07) {  // the low bits name the base type
    case 0: return 1;    // ubyte
    case 1: return 2;    // uint16
    case 2: return 4;    // uint32
    case 3: return 2;    // sint16
    case 4: return 4;    // sint32
    case 5: return 4;    // real32
    default: return 0;
  }
}

bool ReadsData(uint8_t op) {
  switch (op) {
    case 0x46:  // VendorUnique
    case 0x50:  // ReadFontHeader
    case 0x53:  // ReadChar
    case 0x5C:  // ReadStream
    case 0xB1:  // ReadImage
    case 0xB4:  // ReadRastPattern
    case 0xB9:  // ScanLineRel
    case 0xBF:  // PassThrough
      return true;
    default:
      return false;
  }
}

bool IsOperator(uint8_t b) { return b >= 0x41 && b <= 0xBF; }

std::string Hex(size_t v) {
  char text[32];
  std::snprintf(text, sizeof(text), "0x%zx", v);
  return text;
}

class Walker {
 public:
  Walker(const std::vector<uint8_t>& b, PxlJob* job) : b_(b), job_(job) {}

  bool Fail(const std::string& why) {
    job_->ok = false;
    job_->error = why + " at byte " + Hex(at_);
    return false;
  }

  // Lines ended by LF (an optional CR before it dropped).
  bool Line(std::string* line) {
    const size_t end = std::find(b_.begin() + static_cast<ptrdiff_t>(at_), b_.end(), '\n') - b_.begin();
    if (end >= b_.size()) return false;
    line->assign(b_.begin() + static_cast<ptrdiff_t>(at_), b_.begin() + static_cast<ptrdiff_t>(end));
    if (!line->empty() && line->back() == '\r') line->pop_back();
    at_ = end + 1;
    return true;
  }

  bool Starts(const std::string& text) const {
    return b_.size() - at_ >= text.size() && std::memcmp(b_.data() + at_, text.data(), text.size()) == 0;
  }

  bool Header() {
    if (!Starts(kUel)) return Fail("the job does not start with the UEL");
    at_ += kUel.size();
    std::string line;
    for (;;) {
      if (!Line(&line)) return Fail("the PJL header has no language switch");
      if (line.rfind("@PJL", 0) != 0) return Fail("a PJL header line does not start with @PJL");
      job_->pjlHeader.push_back(line);
      if (line.rfind("@PJL ENTER LANGUAGE", 0) == 0) {
        if (line.find("PCLXL") == std::string::npos) return Fail("the language is not PCL XL");
        return true;
      }
    }
  }

  bool StreamHeader() {
    std::string line;
    if (!Line(&line)) return Fail("no stream header line");
    if (line.rfind(") HP-PCL XL;2;1;", 0) != 0) return Fail("the stream header is not the PCL XL 2.1 binding");
    job_->streamHeader = line;
    return true;
  }

  bool Value(PxlValue* v) {
    const uint8_t tag = b_[at_++];
    v->tag = tag;
    uint32_t count = 0;
    if (tag >= 0xC0 && tag <= 0xC5) {
      count = 1;
    } else if (tag >= 0xC8 && tag <= 0xCD) {
      if (at_ >= b_.size()) return Fail("an array without its length");
      const uint8_t lt = b_[at_++];
      if (lt == 0xC0 && at_ + 1 <= b_.size()) {
        count = b_[at_++];
      } else if (lt == 0xC1 && at_ + 2 <= b_.size()) {
        count = b_[at_] | (b_[at_ + 1] << 8);
        at_ += 2;
      } else {
        return Fail("an array length that is no ubyte or uint16");
      }
    } else if (tag >= 0xD0 && tag <= 0xD5) {
      count = 2;
    } else if (tag >= 0xE0 && tag <= 0xE5) {
      count = 4;
    } else {
      return Fail("an unknown data type tag " + Hex(tag));
    }
    const size_t bytes = size_t{count} * static_cast<size_t>(ElementSize(tag));
    if (b_.size() - at_ < bytes) return Fail("a value cut short");
    v->count = count;
    v->data.assign(b_.begin() + static_cast<ptrdiff_t>(at_), b_.begin() + static_cast<ptrdiff_t>(at_ + bytes));
    at_ += bytes;
    return true;
  }

  bool Stream() {
    std::vector<PxlAttribute> pending;
    bool haveValue = false;
    PxlValue value;
    bool session = false, source = false, page = false, sessionEnded = false;
    while (at_ < b_.size()) {
      if (Starts(kUel)) break;
      const uint8_t b = b_[at_];
      if (b >= 0xC0 && b <= 0xEF) {
        if (haveValue) return Fail("a value without its attribute identifier");
        if (!Value(&value)) return false;
        haveValue = true;
        continue;
      }
      if (b == 0xF8 || b == 0xF9) {
        if (!haveValue) return Fail("an attribute identifier without a value");
        const size_t size = b == 0xF8 ? 2 : 3;
        if (b_.size() - at_ < size) return Fail("an attribute identifier cut short");
        const uint16_t id = b == 0xF8 ? b_[at_ + 1] : static_cast<uint16_t>(b_[at_ + 1] | (b_[at_ + 2] << 8));
        at_ += size;
        pending.push_back({id, value});
        haveValue = false;
        continue;
      }
      if (b == 0xFA || b == 0xFB) return Fail("embedded data behind no operator that reads it");
      if (!IsOperator(b)) return Fail("an unknown byte " + Hex(b));
      if (haveValue) return Fail("a value without its attribute identifier before an operator");
      PxlOperator op;
      op.code = b;
      op.offset = at_++;
      op.attributes = std::move(pending);
      pending.clear();
      if (ReadsData(b) && at_ < b_.size() && (b_[at_] == 0xFA || b_[at_] == 0xFB)) {
        const bool small = b_[at_] == 0xFB;
        if (b_.size() - at_ < (small ? 2u : 5u)) return Fail("embedded data without its length");
        const uint32_t n = small ? b_[at_ + 1]
                                 : static_cast<uint32_t>(b_[at_ + 1] | (b_[at_ + 2] << 8) | (b_[at_ + 3] << 16) |
                                                         (uint32_t{b_[at_ + 4]} << 24));
        at_ += small ? 2 : 5;
        if (b_.size() - at_ < n) return Fail("embedded data cut short");
        op.embedded.assign(b_.begin() + static_cast<ptrdiff_t>(at_), b_.begin() + static_cast<ptrdiff_t>(at_ + n));
        at_ += n;
      }
      // Operator order: one session, one data source, pages inside them.
      switch (b) {
        case 0x41:
          if (session || sessionEnded) return Fail("a second BeginSession");
          session = true;
          break;
        case 0x42:
          if (!session || source || page) return Fail("EndSession with a data source or page open");
          session = false;
          sessionEnded = true;
          break;
        case 0x48:
          if (!session || source) return Fail("OpenDataSource outside a session or twice");
          source = true;
          break;
        case 0x49:
          if (!source || page) return Fail("CloseDataSource without a data source or in a page");
          source = false;
          break;
        case 0x43:
          if (!source || page) return Fail("BeginPage outside the data source or in a page");
          page = true;
          break;
        case 0x44:
          if (!page) return Fail("EndPage without BeginPage");
          page = false;
          ++job_->pages;
          break;
        case 0x47:
          if (const PxlValue* data = op.Attribute(0x81)) job_->comments.push_back(data->Text());
          break;
        default:
          if (!session && !allowOutsideSession_) return Fail(std::string(PxlOperatorName(b)) + " outside the session");
          break;
      }
      job_->operators.push_back(std::move(op));
    }
    if (haveValue || !pending.empty()) return Fail("attributes without their operator at the end");
    if (requireSession_) {
      if (!sessionEnded) return Fail("the stream ends without EndSession");
    } else if (page) {
      return Fail("a page is open at the end");
    }
    return true;
  }

  bool Trailer() {
    if (!Starts(kUel)) return Fail("the stream does not end with the UEL");
    at_ += kUel.size();
    std::string line;
    while (at_ < b_.size()) {
      if (!Line(&line)) return Fail("the end of job is not a whole line");
      job_->pjlTrailer.push_back(line);
    }
    if (job_->pjlTrailer.empty() || job_->pjlTrailer.back() != "@PJL EOJ") return Fail("no @PJL EOJ at the end");
    return true;
  }

  bool allowOutsideSession_ = false;
  bool requireSession_ = true;

 private:
  const std::vector<uint8_t>& b_;
  PxlJob* job_;
  size_t at_ = 0;
};

}  // namespace

double PxlValue::Number(size_t i) const {
  const int size = ElementSize(tag);
  if (size == 0 || (i + 1) * static_cast<size_t>(size) > data.size()) return 0;
  const uint8_t* p = data.data() + i * static_cast<size_t>(size);
  switch (tag & 0x07) {
    case 0: return p[0];
    case 1: return p[0] | (p[1] << 8);
    case 2: return static_cast<double>(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24));
    case 3: return static_cast<int16_t>(p[0] | (p[1] << 8));
    case 4: return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24));
    case 5: {
      float f;
      std::memcpy(&f, p, 4);
      return f;
    }
    default: return 0;
  }
}

std::string PxlValue::Text() const { return std::string(data.begin(), data.end()); }

const PxlValue* PxlOperator::Attribute(uint16_t id) const {
  for (const PxlAttribute& a : attributes)
    if (a.id == id) return &a.value;
  return nullptr;
}

size_t PxlJob::Count(uint8_t code) const {
  size_t n = 0;
  for (const PxlOperator& op : operators) n += op.code == code ? 1 : 0;
  return n;
}

PxlJob ReadPxlJob(const std::vector<uint8_t>& bytes) {
  PxlJob job;
  Walker w(bytes, &job);
  if (w.Header() && w.StreamHeader() && w.Stream() && w.Trailer()) job.ok = true;
  return job;
}

PxlJob ReadPxlStream(const std::vector<uint8_t>& bytes) {
  PxlJob job;
  Walker w(bytes, &job);
  w.allowOutsideSession_ = true;
  w.requireSession_ = false;
  if (w.StreamHeader() && w.Stream()) job.ok = true;
  return job;
}

const char* PxlOperatorName(uint8_t code) {
  static const std::map<uint8_t, const char*> kNames = {
      {0x41, "BeginSession"}, {0x42, "EndSession"},  {0x43, "BeginPage"},      {0x44, "EndPage"},
      {0x47, "Comment"},      {0x48, "OpenDataSource"}, {0x49, "CloseDataSource"}, {0x60, "PopGS"},
      {0x61, "PushGS"},       {0xBF, "PassThrough"}};
  auto it = kNames.find(code);
  return it != kNames.end() ? it->second : "an operator";
}

}  // namespace kzrtest
