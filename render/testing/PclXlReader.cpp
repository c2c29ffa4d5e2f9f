/*
 * Walks the bytes of a PCL XL print job from front to back and turns them into a list of operators
 * with their attributes and embedded data, stopping at the first breach of the format. A whole job
 * passes through the PJL header, the stream header line, the operator stream and the PJL trailer,
 * in that order, while a fragment takes only the middle two. The steps share one cursor and one
 * result, so each starts where the one before it stopped. Operators are checked for their order
 * and for the size of path and image data before they join the list.
 */
#include "PclXlReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <string_view>

namespace kzrtest {
namespace {

// The Universal Exit Language sequence, nine bytes beginning with ESC. It both opens the PJL
// header and ends the operator stream.
const std::string kUel = "\x1B%-12345X";

// The bytes one element takes, or 0 for a base type that is not known. Single values, arrays,
// pairs and boxes share the low three bits: 0xC1, 0xC9, 0xD1 and 0xE1 all give 1, a uint16 of 2
// bytes.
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

// Tells whether embedded data may follow the operator. Stream() takes a 0xFA or 0xFB block only
// behind these codes and refuses it elsewhere.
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
    case 0x93:  // BezierPath
    case 0x95:  // BezierRelPath
    case 0x9B:  // LinePath
    case 0x9D:  // LineRelPath
      return true;
    default:
      return false;
  }
}

// The range ends just below 0xC0, where the data type tags start, so one byte is enough to tell an
// operator from a value. It does not prove that the code is an assigned one.
bool IsOperator(uint8_t b) { return b >= 0x41 && b <= 0xBF; }

std::string Hex(size_t v) {
  char text[32];
  std::snprintf(text, sizeof(text), "0x%zx", v);
  return text;
}

// The cursor at_ never passes the end of the bytes, which keeps the many subtractions b_.size() -
// at_ from wrapping round. The image state lives here because BeginImage, its ReadImage blocks and
// EndImage arrive as separate operators.
class Walker {
 public:
  // Both the bytes and the job are held by reference, not copied, so they must outlive the walker.
  Walker(const std::vector<uint8_t>& b, PxlJob* job) : b_(b), job_(job) {}

  // Returns false so that a check can record its reason and leave in one statement. The position
  // is the cursor at that moment, often just past the piece at fault: for an unknown tag it is the
  // byte behind the tag.
  bool Fail(const std::string& why) {
    job_->ok = false;
    job_->error = why + " at byte " + Hex(at_);
    return false;
  }

  // Lines ended by LF (an optional CR before it dropped).
  bool Line(std::string* line) {
    // Without an LF the search yields the size of the buffer, and the cursor stays where it was.
    // The last line of the trailer therefore needs its LF too.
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

  // The special-pages ticket the job may start with: its XML declaration,
  // then everything up to the root's end tag, which the job's UEL follows
  // directly.
  bool Ticket() {
    static const std::string kDeclaration = "<?xml ";
    static const std::string kEnd = "</ktif>";
    // The ticket is optional: without the declaration nothing is consumed and the caller looks for
    // the UEL at the same place.
    if (!Starts(kDeclaration)) return true;
    const std::string_view all(reinterpret_cast<const char*>(b_.data()), b_.size());
    const size_t end = all.find(kEnd);
    if (end == std::string_view::npos) return Fail("the ticket ahead of the job has no end tag </ktif>");
    job_->ticket.assign(all.substr(0, end + kEnd.size()));
    at_ = end + kEnd.size();
    if (!Starts(kUel)) return Fail("the ticket ahead of the job is not followed by the UEL");
    return true;
  }

  bool Header() {
    if (!Ticket()) return false;
    if (!Starts(kUel)) return Fail("the job does not start with the UEL");
    at_ += kUel.size();
    std::string line;
    for (;;) {
      if (!Line(&line)) return Fail("the PJL header has no language switch");
      if (line.rfind("@PJL", 0) != 0) return Fail("a PJL header line does not start with @PJL");
      // Stored before the language test, so the ENTER LANGUAGE line is the last entry of the
      // header list. Reading must stop at that line, since the next one belongs to the PCL XL
      // stream.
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
    // The leading ')' announces the binary binding with the low byte first, which is why
    // multi-byte numbers below are put together in that order. Text after the third semicolon is
    // free.
    if (line.rfind(") HP-PCL XL;2;1;", 0) != 0) return Fail("the stream header is not the PCL XL 2.1 binding");
    job_->streamHeader = line;
    return true;
  }

  // Reads one value: a type tag, for an array its length, then the elements. D1 is a uint16 pair
  // and takes 2 * 2 = 4 bytes; C9 C1 03 00 is an array of three uint16 and takes 6 bytes after its
  // length. The caller makes sure that the tag byte itself exists.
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
    // PCL XL is postfix: values come first, then their attribute identifiers, then the operator
    // that uses them. Attributes gather here until that operator arrives.
    std::vector<PxlAttribute> pending;
    bool haveValue = false;
    PxlValue value;
    // sessionEnded is kept apart from session so that a second session is refused and the end of
    // the stream can tell a closed session from one that never began.
    bool session = false, source = false, page = false, sessionEnded = false;
    while (at_ < b_.size()) {
      // Tested only between tokens. The same bytes inside embedded data do not end the stream,
      // because that data is skipped by its length.
      if (Starts(kUel)) break;
      const uint8_t b = b_[at_];
      // Wider than the tags Value() accepts; it refuses the gaps, such as 0xC6, as unknown.
      if (b >= 0xC0 && b <= 0xEF) {
        if (haveValue) return Fail("a value without its attribute identifier");
        if (!Value(&value)) return false;
        haveValue = true;
        continue;
      }
      // 0xF8 is followed by a one-byte identifier and 0xF9 by a two-byte one, so the whole token
      // takes 2 or 3 bytes.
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
      // A moved-from vector has no promised content, so it is emptied before the next operator
      // gathers its attributes.
      pending.clear();
      // The data is optional here; an operator without it keeps an empty block, which CheckData()
      // then measures. 0xFB has a one-byte length and 0xFA a four-byte one: FB 10 announces 16
      // bytes, FA 00 01 00 00 announces 256.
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
      // Must come after the embedded data is attached, since its size is what gets checked.
      if (!CheckData(op)) return false;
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
          // A Comment is accepted inside or outside a session, and one without the attribute adds
          // no text.
          if (const PxlValue* data = op.Attribute(0x81)) job_->comments.push_back(data->Text());
          break;
        default:
          // allowOutsideSession_ relaxes this check alone. Sessions, data sources and pages keep
          // their order even in a fragment.
          if (!session && !allowOutsideSession_) return Fail(std::string(PxlOperatorName(b)) + " outside the session");
          break;
      }
      // Last use of op: the move empties it, so checks that look up its attributes have to run
      // before.
      job_->operators.push_back(std::move(op));
    }
    if (haveValue || !pending.empty()) return Fail("attributes without their operator at the end");
    // A whole job must have closed its session, which in turn needs the data source and page
    // closed. A fragment may stop inside a session but not inside a page.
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

  // Set before Stream() runs; the defaults are those for a whole job.
  bool allowOutsideSession_ = false;
  bool requireSession_ = true;

 private:
  // What a path's point data and an image's blocks must hold.
  bool CheckData(const PxlOperator& op) {
    // Looks up an attribute as a number, with a fallback when it is missing. A fallback of -1
    // marks a required attribute, as the range tests that follow refuse it.
    auto number = [&](uint16_t id, double otherwise) {
      const PxlValue* v = op.Attribute(id);
      return v != nullptr ? v->Number() : otherwise;
    };
    switch (op.code) {
      case 0x6A:  // SetColorSpace
        // Remembered for later images, because BeginImage does not carry the colour space itself.
        // It stays as it was when the attribute is missing.
        colourSpace_ = static_cast<int>(number(0x03, colourSpace_));
        return true;
      case 0x93: case 0x95: case 0x9B: case 0x9D: {
        if (op.Attribute(0x4D) == nullptr) return true;  // points as attributes
        const double type = number(0x50, -1);
        if (type < 0 || type > 3) return Fail("path points of an unknown type");
        // A point has two coordinates of one byte each for types 0 and 1, and of two bytes for
        // types 2 and 3. Three points thus need 6 or 12 bytes.
        const size_t expected = static_cast<size_t>(number(0x4D, 0)) * (type < 2 ? 2 : 4);
        if (op.embedded.size() != expected) return Fail("path points of the wrong size");
        return true;
      }
      case 0xB0: {  // BeginImage
        if (imageOpen_) return Fail("BeginImage inside an image");
        const int depth = static_cast<int>(number(0x62, -1));
        if (depth < 0 || depth > 2) return Fail("BeginImage without its colour depth");
        const int bits = depth == 0 ? 1 : (depth == 1 ? 4 : 8);
        const bool indexed = number(0x64, 0) == 1;
        // An indexed pixel is one palette index whatever the colour space, so only direct pixels
        // in colour space 2 count three components.
        const int components = indexed ? 1 : (colourSpace_ == 2 ? 3 : 1);
        imageWidth_ = static_cast<uint32_t>(number(0x6C, 0));
        imageHeight_ = static_cast<uint32_t>(number(0x6B, 0));
        imageRowBits_ = static_cast<uint64_t>(imageWidth_) * bits * components;
        imageOpen_ = true;
        imageLines_ = 0;
        return true;
      }
      case 0xB1: {  // ReadImage
        if (!imageOpen_) return Fail("ReadImage outside an image");
        const uint32_t start = static_cast<uint32_t>(number(0x6D, 0));
        const uint32_t rows = static_cast<uint32_t>(number(0x63, 0));
        // Blocks must follow one another without gap or overlap: after a block of rows 0 to 15 the
        // next has to start at 16.
        if (start != imageLines_) return Fail("ReadImage does not go on where the last block ended");
        imageLines_ += rows;
        if (imageLines_ > imageHeight_) return Fail("ReadImage past the image's height");
        const int mode = static_cast<int>(number(0x65, 0));
        const uint32_t multiple = static_cast<uint32_t>(number(0x6E, 4));
        const uint64_t rowBytes = (imageRowBits_ + 7) / 8;
        // Rows are filled up to a multiple of 4 bytes unless the attribute says otherwise. Ten
        // pixels of 24 bits give 30 bytes, padded to 32. A multiple of 0 is kept away from the
        // division and means no padding.
        const uint64_t padded = multiple == 0 ? rowBytes : (rowBytes + multiple - 1) / multiple * multiple;
        const std::vector<uint8_t>& d = op.embedded;
        if (mode == 0 && d.size() != padded * rows) return Fail("uncompressed image data of the wrong size");
        // Counts the unpacked bytes without storing them. A control byte of 2 copies the next 3
        // bytes; 0xFE is -2 and repeats the next byte 1 + 2 = 3 times; -128 yields nothing.
        if (mode == 1) {
          uint64_t out = 0;
          for (size_t i = 0; i < d.size();) {
            const int8_t c = static_cast<int8_t>(d[i++]);
            if (c >= 0) {
              if (d.size() - i < static_cast<size_t>(c) + 1) return Fail("a PackBits literal cut short");
              out += c + 1, i += c + 1;
            } else if (c != -128) {
              if (i >= d.size()) return Fail("a PackBits run cut short");
              out += 1 - c, ++i;
            }
          }
          if (out != padded * rows) return Fail("PackBits image data of the wrong size");
        }
        // Looks only at the start and end markers of a JPEG image, FF D8 and FF D9. The size test
        // comes first because the indices count back from the end.
        if (mode == 2 && (d.size() < 4 || d[0] != 0xFF || d[1] != 0xD8 || d[d.size() - 2] != 0xFF ||
                          d[d.size() - 1] != 0xD9))
          return Fail("JPEG image data that is not one JPEG image");
        if (mode == 3) {
          size_t i = 0;
          for (uint32_t r = 0; r < rows; ++r) {
            if (d.size() - i < 2) return Fail("a delta row cut short");
            // Each row begins with the byte count of its commands. A count of 0 is valid and
            // leaves the row without replacements.
            const size_t n = d[i] | (d[i + 1] << 8);
            i += 2;
            if (d.size() - i < n) return Fail("a delta row cut short");
            const size_t end = i + n;
            uint64_t at = 0;
            while (i < end) {
              const uint8_t command = d[i++];
              // The low five bits are the distance from the end of the last replacement, the high
              // three the number of new bytes less one. 0x45 skips 5 bytes and replaces 3. At 31
              // the offset goes on in further bytes as long as they are 0xFF: 1F FF 0A gives 31 +
              // 255 + 10 = 296.
              uint64_t offset = command & 31;
              if (offset == 31) {
                while (i < end && d[i] == 0xFF) offset += 255, ++i;
                if (i == end) return Fail("a delta row offset cut short");
                offset += d[i++];
              }
              const uint32_t count = (command >> 5) + 1u;
              at += offset;
              // Measured against the row without its padding, unlike the sizes in modes 0 and 1.
              if (at + count > rowBytes || end - i < count) return Fail("a delta row replaces past its row");
              at += count, i += count;
            }
          }
          if (i != d.size()) return Fail("delta row data after the block's rows");
        }
        return true;
      }
      case 0xB2:  // EndImage
        if (!imageOpen_) return Fail("EndImage without BeginImage");
        // Rows are counted across the blocks, so an image cut short shows up here, not in
        // ReadImage.
        if (imageLines_ != imageHeight_) return Fail("EndImage before the image's last row");
        imageOpen_ = false;
        return true;
      default:
        return true;
    }
  }

  int colourSpace_ = 1;
  bool imageOpen_ = false;
  uint32_t imageWidth_ = 0, imageHeight_ = 0, imageLines_ = 0;
  uint64_t imageRowBits_ = 0;

  const std::vector<uint8_t>& b_;
  PxlJob* job_;
  size_t at_ = 0;
};

}  // namespace

// Element i as a number, or 0 when the type is unknown or the data has no such element. A uint16
// pair 2C 01 90 01 gives 300 for element 0 and 400 for element 1.
double PxlValue::Number(size_t i) const {
  const int size = ElementSize(tag);
  if (size == 0 || (i + 1) * static_cast<size_t>(size) > data.size()) return 0;
  const uint8_t* p = data.data() + i * static_cast<size_t>(size);
  switch (tag & 0x07) {
    case 0: return p[0];
    case 1: return p[0] | (p[1] << 8);
    case 2: return static_cast<double>(p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24));
    // The cast to 16 bits restores the sign: FF FF becomes -1, not 65535.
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

// The first match wins if an identifier occurs twice. The pointer leads into this operator's own
// list, so it holds only while that list is unchanged; a missing attribute gives null.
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
  // The chain stops at the first step that fails, leaving that step's error and what was gathered
  // up to there in the job.
  if (w.Header() && w.StreamHeader() && w.Stream() && w.Trailer()) job.ok = true;
  return job;
}

// Puts a stream header in front of bare operators so that they can be read as a stream. The header
// takes 24 bytes, and operator offsets and error positions count them: an operator in the first
// byte gets offset 24.
PxlJob ReadPxlOperators(const std::vector<uint8_t>& operators) {
  const std::string header = ") HP-PCL XL;2;1;Comment\n";
  std::vector<uint8_t> bytes(header.size() + operators.size());
  std::memcpy(bytes.data(), header.data(), header.size());
  // The guard avoids handing memcpy the data pointer of an empty vector, which may be null.
  if (!operators.empty()) std::memcpy(bytes.data() + header.size(), operators.data(), operators.size());
  return ReadPxlStream(bytes);
}

// Reads a stream without its PJL wrapping: it starts at the stream header line and needs neither a
// session nor a UEL at the end.
PxlJob ReadPxlStream(const std::vector<uint8_t>& bytes) {
  PxlJob job;
  Walker w(bytes, &job);
  w.allowOutsideSession_ = true;
  w.requireSession_ = false;
  if (w.StreamHeader() && w.Stream()) job.ok = true;
  return job;
}

// Names for error messages. Codes without an entry get a general phrase, so the result is never
// null.
const char* PxlOperatorName(uint8_t code) {
  static const std::map<uint8_t, const char*> kNames = {
      {0x41, "BeginSession"}, {0x42, "EndSession"},  {0x43, "BeginPage"},      {0x44, "EndPage"},
      {0x47, "Comment"},      {0x48, "OpenDataSource"}, {0x49, "CloseDataSource"}, {0x60, "PopGS"},
      {0x61, "PushGS"},       {0xBF, "PassThrough"}};
  auto it = kNames.find(code);
  return it != kNames.end() ? it->second : "an operator";
}

}  // namespace kzrtest
