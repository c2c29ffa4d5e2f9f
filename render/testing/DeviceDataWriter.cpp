/*
 * Builds a printer's device data definition file and its companion as two byte strings in memory.
 * Body appends little-endian values to one record, and functions such as PaperBody and FontBody
 * lay out a whole record with it. DeviceDataWriter collects the finished records through Add, and
 * Build then places them behind the headers and writes the directories that lead to them.
 * P7410DeviceData runs this whole path for one model, taking its fonts from a table of faces and
 * their measured metrics. Records name each other by kind and identifier, so the numbers given to
 * Add must agree with those written inside the bodies.
 */
#include "DeviceDataWriter.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace kzrtest {
namespace {

// A measured face (tools/kzfontmetrics): heights in 1/1000 em, the widths of
// the codes 0x20-0xFF, 0xFFFF where it has no glyph.
struct KerningPair {
  uint8_t first, second;
  int16_t amount;
};
struct MeasuredFace {
  const char* name;
  int weight, italicAngle, ascent, descent, lineGap, capHeight, xHeight, strikePosition, strikeSize, underline,
      superSize, superOffset, subSize, subOffset, maxWidth;
  // Points to kerningCount pairs; it is followed only when that count is not zero.
  const KerningPair* kerning;
  int kerningCount;
  // Indexed by the code minus 0x20: the width of 'A' (0x41) is at 33 and that of 0xFF at 223.
  uint16_t widths[224];
};
#include "ResidentFontMetrics.inc"

// Looks a face up by its exact name. An unknown name throws, so a misspelt entry in the face table
// stops the build instead of giving a font without widths.
const MeasuredFace& Measured(const std::string& name) {
  for (const MeasuredFace& m : kMeasured)
    if (name == m.name) return m;
  throw std::invalid_argument("no measured face " + name);
}

// The kind that each slot of the file's index stands for. The order is not numeric: kind 17 sits
// in slot 4 and kind 7 follows in slot 5. Build writes the directories in this order, and a record
// of a kind not listed here would get no directory entry.
constexpr int kIndexKinds[23] = {3, 4, 5, 6, 17, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22, 23, 24, 25};

struct FieldShape {
  uint8_t count;    // 1, or 0: stored
  uint8_t element;  // size, or 0: stored per element
};
// Shapes of the header fields, indexed by field number. Entry 0 is a filler, because Build starts
// at field 1. Field 35, for example, is {0, 0}: a stored count, then a length in front of each
// element.
constexpr FieldShape kFields[42] = {
    {1, 4}, {1, 2}, {1, 4}, {0, 2}, {1, 2}, {1, 1}, {1, 4}, {1, 1}, {1, 4}, {1, 4}, {1, 2}, {1, 4}, {1, 4},
    {1, 0}, {0, 1}, {1, 4}, {1, 2}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 1}, {1, 2}, {1, 2},
    {1, 4}, {0, 2}, {0, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {0, 2}, {0, 0}, {0, 0}, {1, 0}, {1, 0},
    {0, 4}, {1, 2}, {1, 2}};

// Overwrites four bytes that must already exist, low byte first. It fills in offsets and lengths
// in space that was reserved earlier.
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Append16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// Stores text with each byte inverted, so the closing NUL becomes 0xFF. "A4" with its terminator
// gives BE CB FF.
Bytes Complemented(const std::string& text, bool terminated) {
  Bytes b;
  for (char c : text) b.push_back(static_cast<uint8_t>(~static_cast<uint8_t>(c)));
  if (terminated) b.push_back(0xFF);
  return b;
}

}  // namespace

// Like the other appending methods it returns the body itself, so that a record can be written as
// one chain in file order.
Body& Body::U8(uint8_t v) {
  bytes.push_back(v);
  return *this;
}
Body& Body::U16(uint16_t v) {
  Append16(bytes, v);
  return *this;
}
Body& Body::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return *this;
}
Body& Body::Raw(const Bytes& b) {
  bytes.insert(bytes.end(), b.begin(), b.end());
  return *this;
}
// Writes a 16-bit length and then the inverted text. The length counts the terminator: an empty
// text is length 1 and the byte 0xFF when terminated, and length 0 with nothing behind it when
// not.
Body& Body::Text(const std::string& ansi, bool terminated) {
  const Bytes t = Complemented(ansi, terminated);
  U16(static_cast<uint16_t>(t.size()));
  return Raw(t);
}
// Takes the place of a Text, with the same leading length word: 5 covers the library, the
// identifier and one zero byte (2 + 2 + 1).
Body& Body::TextRef(uint16_t library, uint16_t id) {
  U16(5);
  U16(library);
  U16(id);
  return U8(0);
}
// A value that describes itself: one byte of type, a 16-bit size, then the data. The data must
// stay below 65536 bytes to fit the size.
Body& Body::Value(uint8_t type, const Bytes& data) {
  U8(type);
  U16(static_cast<uint16_t>(data.size()));
  return Raw(data);
}
// The same layout as Value with type 1 and a single data byte, 1 or 0.
Body& Body::FlagValue(bool on) {
  U8(1);
  U16(1);
  return U8(on ? 1 : 0);
}
// The leading 32-bit length counts the bytes behind it, including the count word. Three values
// give 8, then 3, then six bytes; an empty list still takes six bytes, the length 2 and the count
// 0.
Body& Body::U16List(const std::vector<uint16_t>& values) {
  U32(static_cast<uint32_t>(2 + 2 * values.size()));
  U16(static_cast<uint16_t>(values.size()));
  for (uint16_t v : values) U16(v);
  return *this;
}

DeviceDataWriter::DeviceDataWriter() = default;

void DeviceDataWriter::SetNames(const std::string& first, const std::string& model) {
  first_ = first;
  model_ = model;
}
void DeviceDataWriter::SetVersion(const std::string& text) { version_ = text; }
void DeviceDataWriter::SetFormatLevel(uint32_t level) { level_ = level; }
// Replaces whatever texts the field had before. Build uses them for fields 1 to 41, and writes the
// characters just where the field's elements carry their own length.
void DeviceDataWriter::SetHeaderTexts(int field, const std::vector<std::string>& texts) { texts_[field] = texts; }

// Keeps a copy of the bytes, so the body may be changed or dropped afterwards. Records keep the
// order in which they were added, and a repeated identifier is not merged but gets a second
// directory entry.
void DeviceDataWriter::Add(int kind, uint16_t id, const Body& body, bool companion) {
  records_.push_back({kind, id, body.bytes, companion});
}

// Lays out the fixed 228 bytes, then the fields and six closing zeros. The stored length counts
// the fields alone, without the fixed part or the closing bytes.
Bytes DeviceDataWriter::Header(const std::string& first, uint32_t headerLength, const Bytes& fields) const {
  Bytes h(228, 0);
  // Copying at most 63 of 64 bytes, and 23 for the version, leaves at least one zero behind each
  // text.
  std::memcpy(h.data(), first.data(), std::min<size_t>(first.size(), 63));
  std::memcpy(h.data() + 64, version_.data(), std::min<size_t>(version_.size(), 23));
  // The level is stored high byte first, unlike the other numbers here: 1280 becomes 00 00 05 00.
  h[92] = static_cast<uint8_t>(level_ >> 24);
  h[93] = static_cast<uint8_t>(level_ >> 16);
  h[94] = static_cast<uint8_t>(level_ >> 8);
  h[95] = static_cast<uint8_t>(level_);
  std::memcpy(h.data() + 96, model_.data(), std::min<size_t>(model_.size(), 63));
  Put32(h, 224, headerLength);
  h.insert(h.end(), fields.begin(), fields.end());
  h.resize(h.size() + 6, 0);  // 4 and 2 bytes that are not read
  return h;
}

// Lays out both files in one pass over the records: headers, room for the index, records, then the
// directories. The directories come last because they hold record offsets, which are known only
// once each record is placed. Nothing in the writer changes, so a second call gives the same
// bytes.
std::pair<Bytes, Bytes> DeviceDataWriter::Build() const {
  // Header fields 1 to 41.
  Bytes fields;
  for (int f = 1; f <= 41; ++f) {
    const FieldShape s = kFields[f];
    auto it = texts_.find(f);
    std::vector<std::string> texts = it != texts_.end() ? it->second : std::vector<std::string>{};
    // A field with a stored count starts with the number of its texts, which is 0 when none were
    // set. One text of 12 characters in field 35 gives the count 1, the length 13 and 13 inverted
    // bytes.
    if (s.count == 0) Append16(fields, static_cast<uint16_t>(texts.size()));
    const size_t count = s.count == 0 ? texts.size() : 1;
    for (size_t i = 0; i < count; ++i) {
      if (s.element != 0) {
        // Elements of fixed size are written as zeros; a text set for such a field adds to a
        // stored count at most.
        fields.resize(fields.size() + s.element, 0);
      } else {
        const Bytes t = i < texts.size() ? Complemented(texts[i], true) : Bytes{};
        Append16(fields, static_cast<uint16_t>(t.size()));
        fields.insert(fields.end(), t.begin(), t.end());
      }
    }
  }
  const uint32_t length = static_cast<uint32_t>(fields.size());
  Bytes definition = Header(first_, length, fields);
  // The companion repeats the same fields and length; only its first text differs.
  Bytes companion = Header(first_ + " companion", length, fields);
  const size_t indexAt = definition.size();
  // Room for 23 index slots of 7 bytes, 161 in all. The companion gets the same room but keeps it
  // zero, since the directories for both files go into the definition.
  definition.resize(definition.size() + 7 * 23, 0);
  companion.resize(companion.size() + 7 * 23, 0);
  // Directories, then the records in the file their selector names.
  struct Placed {
    uint8_t selector;
    uint16_t id;
    uint32_t offset;
  };
  std::map<int, std::vector<Placed>> directories;
  for (const Record& r : records_) {
    Bytes& file = r.companion ? companion : definition;
    // The offset is taken before the record grows the file, so it points at the four zero bytes
    // ahead of the identifier. It counts from the start of the file that holds the record.
    const uint32_t at = static_cast<uint32_t>(file.size());
    file.resize(file.size() + 4, 0);
    Append16(file, r.id);
    file.insert(file.end(), r.body.begin(), r.body.end());
    // The selector tells which file the offset belongs to: 1 for the companion, 2 for the
    // definition.
    directories[r.kind].push_back({static_cast<uint8_t>(r.companion ? 1 : 2), r.id, at});
  }
  for (int slot = 0; slot < 23; ++slot) {
    const int kind = kIndexKinds[slot];
    const uint32_t at = static_cast<uint32_t>(definition.size());
    // The directory's offset goes behind the slot's first three bytes, which stay zero. For kind
    // 17 in slot 4 that is 4 * 7 + 3 = 31 bytes into the index.
    Put32(definition, indexAt + slot * 7 + 3, at);
    definition.resize(definition.size() + 4, 0);
    // A kind without records gets an empty list here, and so a directory with the count 0; each
    // slot then leads to a directory.
    const auto& entries = directories[kind];
    Append16(definition, static_cast<uint16_t>(entries.size()));
    for (const Placed& p : entries) {
      // An entry takes 7 bytes: selector, identifier and offset. With the four zeros and the count
      // in front, a directory of three records is 6 + 21 = 27 bytes long.
      definition.push_back(p.selector);
      Append16(definition, p.id);
      for (int i = 0; i < 4; ++i) definition.push_back(static_cast<uint8_t>(p.offset >> (8 * i)));
    }
  }
  return {definition, companion};
}

// Four words whose meaning depends on the user of the range. For a size they are the smallest
// width and height, then the largest, and a fixed paper repeats its own size; for margins they are
// the four sides.
Body RangeBody(uint16_t a, uint16_t b, uint16_t c, uint16_t d) { return Body{}.U16(a).U16(b).U16(c).U16(d); }

// The three range arguments are identifiers of kind 17 records, not measures. The media size is
// stored as an unsigned word, so -1 is written as 0xFFFF. The function does not know the writer's
// format level and always writes the fields of the later levels.
Body PaperBody(const std::string& name, uint16_t sizeRange, uint16_t printableRange, uint16_t margins,
               int16_t mediaSize) {
  Body body;
  body.Text(name).U8(0).U16(sizeRange).U16(printableRange).U16(margins);
  body.U16(static_cast<uint16_t>(mediaSize)).U16(0);
  body.U8(0).U16(0);  // level 512: a value and no fourth range
  body.U16(0);        // level 1280
  return body;
}

// The range is the identifier of a kind 17 record for the sizes the tray takes. The media source
// is widened to a word, and the two lists that follow are left empty.
Body TrayBody(const std::string& name, uint16_t range, uint8_t mediaSource, bool duplex) {
  Body body;
  body.Text(name).U16(range).U16(mediaSource);
  body.U16List({}).U16List({});
  body.U8(duplex ? 1 : 0);  // level 512
  body.Text("");            // level 1024: the second text
  return body;
}

// Writes the font's name, the faces it replaces, the font data block and two keyed values for the
// printer: its PCL name and its symbol set. Both values are left out, with a count of 0, when the
// data or the PCL name is empty.
Body FontBody(const std::string& deviceFont, const std::vector<std::string>& faces, const Bytes& data,
              const std::string& pclName, uint16_t symbolSet) {
  Body body;
  body.Text(deviceFont);
  body.U16(static_cast<uint16_t>(faces.size()));
  // The record holds the lengths of all faces ahead of the first text, so the texts are encoded
  // first and written in two rounds. "Courier New" alone gives the count 1, the length 12 and 12
  // bytes.
  std::vector<Bytes> encoded;
  for (const std::string& f : faces) {
    Bytes b;
    for (char c : f) b.push_back(static_cast<uint8_t>(~static_cast<uint8_t>(c)));
    b.push_back(0xFF);
    encoded.push_back(b);
  }
  for (const Bytes& b : encoded) body.U16(static_cast<uint16_t>(b.size()));
  for (const Bytes& b : encoded) body.Raw(b);
  body.U16(0);  // no second group
  body.U16(0);  // no skipped bytes
  body.U32(static_cast<uint32_t>(data.size()));
  body.Raw(data);
  body.U16(0);
  if (data.empty() || pclName.empty()) return body.U16(0);  // level 1024: no keyed values
  body.U16(2);
  body.Value(6, Complemented(pclName, true));
  // The symbol set goes out low byte first: 590 is 0x024E and becomes 4E 02.
  return body.Value(2, {static_cast<uint8_t>(symbolSet), static_cast<uint8_t>(symbolSet >> 8)});
}

// Builds one block of 79 bytes of fixed fields with the variable parts behind it: texts, metrics,
// widths, kerning pairs and identifier. The fixed fields hold the offset of each part, filled in
// as the part is appended. Offsets count from the start of the block, not of the returned record.
Bytes ResidentFontData(const ResidentFace& face) {
  const MeasuredFace& m = Measured(face.metrics);
  // Inside this function kFields is the size of the fixed part and hides the header table of the
  // same name.
  constexpr uint32_t kFields = 0x4F, kMetricsSize = 52;
  Bytes b(kFields, 0);
  // Both helpers write in place and never grow the block, so the bytes must exist first. They
  // index the vector anew each time and stay valid when it is reallocated.
  auto put16 = [&](uint32_t at, int v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(static_cast<unsigned>(v) >> 8);
  };
  auto put32 = [&](uint32_t at, uint32_t v) {
    put16(at, static_cast<int>(v & 0xFFFF));
    put16(at + 2, static_cast<int>(v >> 16));
  };
  // Heights in the record's terms: ascender A, descender base D with
  // A + descent = D + 1000, line-gap base G = D + line gap.
  const int descenderBase = m.ascent + m.descent - 1000;
  put16(0x04, 300), put16(0x06, 300);
  put16(0x08, m.ascent), put16(0x0A, descenderBase), put16(0x0C, descenderBase + m.lineGap);
  b[0x0E] = face.italic;
  put16(0x11, face.weight);
  b[0x13] = face.charset;
  b[0x18] = face.pitchFamily;
  // The mean width of the characters the face has.
  int sum = 0, count = 0;
  for (uint16_t w : m.widths)
    if (w != 0xFFFF) sum += w, ++count;
  // Adding half the count rounds to the nearest unit: widths 500 and 501 give (1001 + 1) / 2 =
  // 501. A face without any glyph gets 0 instead of a division by zero.
  put16(0x19, count != 0 ? (sum + count / 2) / count : 0);
  put16(0x1B, m.maxWidth);
  b[0x1D] = 0x20, b[0x1E] = 0xFF;
  // Both character numbers count from the first code, 0x20, so '?' (0x3F) is stored as 0x1F.
  b[0x1F] = '?' - 0x20;  // the default character
  b[0x20] = 0;           // the break character: the space
  // Texts, metrics, widths and the identifier behind the fields.
  put32(0x27, static_cast<uint32_t>(b.size()));
  // Key and family stand one behind the other, each with its NUL and not inverted. Only the key's
  // offset is stored, so the family is reached by passing the key's NUL.
  for (const std::string* t : {&face.key, &face.family}) {
    b.insert(b.end(), t->begin(), t->end());
    b.push_back(0);
  }
  const uint32_t metricsAt = static_cast<uint32_t>(b.size());
  put32(0x35, metricsAt);
  // The 52 bytes must be added before the put16 calls below, which write into them; what they do
  // not set stays zero.
  b.resize(b.size() + kMetricsSize, 0);
  put16(metricsAt + 8, 3);  // lowest readable size
  put16(metricsAt + 14, m.capHeight);
  put16(metricsAt + 16, m.xHeight);
  put16(metricsAt + 18, 2 * m.strikePosition);
  put16(metricsAt + 22, m.italicAngle);
  put16(metricsAt + 24, m.superOffset);
  put16(metricsAt + 26, m.subOffset);
  put16(metricsAt + 28, m.superSize);
  put16(metricsAt + 30, m.subSize);
  put16(metricsAt + 34, m.underline);
  put16(metricsAt + 46, m.strikeSize);
  put32(0x39, static_cast<uint32_t>(b.size()));
  // All 224 widths are written, 448 bytes, with 0xFFFF kept for codes without a glyph so that the
  // position still gives the code.
  for (uint16_t w : m.widths) Append16(b, w);
  // Kerning pairs of the text faces: a count, then first, second and amount.
  if (face.charset != 2 && m.kerningCount != 0) {
    // Reached only when there are pairs to write; otherwise the offset at 0x41 stays 0 and no
    // block is added.
    put32(0x41, static_cast<uint32_t>(b.size()));
    Append16(b, static_cast<uint16_t>(m.kerningCount));
    for (int i = 0; i < m.kerningCount; ++i) {
      b.push_back(m.kerning[i].first);
      b.push_back(m.kerning[i].second);
      Append16(b, static_cast<uint16_t>(m.kerning[i].amount));
    }
  }
  // Room enough for the eight hex digits of a 32-bit number and the NUL; the first face's 0x1001
  // becomes "1001". The NUL is copied into the block too.
  char id[12];
  std::snprintf(id, sizeof(id), "%X", face.id);
  put32(0x49, static_cast<uint32_t>(b.size()));
  b.insert(b.end(), id, id + std::strlen(id) + 1);
  put16(0x4D, 0);  // no extended widths
  // The word 1 and the block's 32-bit size are put in front at the very end, so these six bytes do
  // not shift the offsets stored in the block.
  Bytes record;
  Append16(record, 1);
  for (int i = 0; i < 4; ++i) record.push_back(static_cast<uint8_t>(b.size() >> (8 * i)));
  record.insert(record.end(), b.begin(), b.end());
  return record;
}

// The list is built once, on the first call, and later calls return the same vector. Row order
// matters: it gives each face its identifier here and its record number in P7410DeviceData, so a
// row put in the middle moves the numbers of all rows behind it.
const std::vector<ResidentFace>& P7410ResidentFaces() {
  // key, family, how it looks, measured face; the rest follows from these.
  struct Row {
    const char* key;
    const char* family;
    const char* pclName;
    char kind;  // s sans, r serif, m fixed, c script, d symbol
    uint16_t weight;
    uint8_t italic;
    const char* metrics;
  };
  static const Row kRows[] = {
      {"Courier", "Courier", "Courier", 'm', 400, 0, "MonoRegular"},
      {"Courier Bd", "Courier", "Courier       Bd", 'm', 700, 0, "MonoBold"},
      {"Courier It", "Courier", "Courier       It", 'm', 400, 1, "MonoItalic"},
      {"Courier Bd It", "Courier", "Courier     BdIt", 'm', 700, 1, "MonoBoldItalic"},
      {"CourierPS", "CourierPS", "CourierPS", 'm', 400, 0, "MonoRegular"},
      {"CourierPS Bd", "CourierPS", "CourierPS     Bd", 'm', 700, 0, "MonoBold"},
      {"CourierPS Obl", "CourierPS", "CourierPS     Ob", 'm', 400, 1, "MonoItalic"},
      {"CourierPS Bd Obl", "CourierPS", "CourierPS   BdOb", 'm', 700, 1, "MonoBoldItalic"},
      {"Letter Gothic", "Letter Gothic", "LetterGothic", 'm', 400, 0, "GothicRegular"},
      {"Letter Gothic Bd", "Letter Gothic", "LetterGothic  Bd", 'm', 700, 0, "GothicBold"},
      {"Letter Gothic It", "Letter Gothic", "LetterGothic  It", 'm', 400, 1, "GothicItalic"},
      {"Helvetica", "Helvetica", "Helvetica", 's', 400, 0, "SansRegular"},
      {"Helvetica Bd", "Helvetica", "Helvetica     Bd", 's', 700, 0, "SansBold"},
      {"Helvetica Obl", "Helvetica", "Helvetica     Ob", 's', 400, 1, "SansItalic"},
      {"Helvetica Bd Obl", "Helvetica", "Helvetica   BdOb", 's', 700, 1, "SansBoldItalic"},
      {"Helvetica-Narrow", "Helvetica-Narrow", "Helvetica     Nr", 's', 400, 0, "NarrowRegular"},
      {"Helvetica-Narrow Bd", "Helvetica-Narrow", "Helvetica   NrBd", 's', 700, 0, "NarrowBold"},
      {"Helvetica-Narrow Obl", "Helvetica-Narrow", "Helvetica   NrOb", 's', 400, 1, "NarrowItalic"},
      {"Helvetica-Narrow Bd Obl", "Helvetica-Narrow", "Helvetica NrBdOb", 's', 700, 1, "NarrowBoldItalic"},
      {"Arial", "Arial", "Arial", 's', 400, 0, "SansRegular"},
      {"Arial Bd", "Arial", "Arial         Bd", 's', 700, 0, "SansBold"},
      {"Arial It", "Arial", "Arial         It", 's', 400, 1, "SansItalic"},
      {"Arial Bd It", "Arial", "Arial       BdIt", 's', 700, 1, "SansBoldItalic"},
      {"Univers Md", "Univers", "Univers       Md", 's', 500, 0, "SansRegular"},
      {"Univers Bd", "Univers", "Univers       Bd", 's', 700, 0, "SansBold"},
      {"Univers Md It", "Univers", "Univers     MdIt", 's', 500, 1, "SansItalic"},
      {"Univers Bd It", "Univers", "Univers     BdIt", 's', 700, 1, "SansBoldItalic"},
      {"Univers Condensed Md", "Univers Condensed", "Univers     CdMd", 's', 500, 0, "NarrowRegular"},
      {"Univers Condensed Bd", "Univers Condensed", "Univers     CdBd", 's', 700, 0, "NarrowBold"},
      {"Univers Condensed Md It", "Univers Condensed", "Univers   CdMdIt", 's', 500, 1, "NarrowItalic"},
      {"Univers Condensed Bd It", "Univers Condensed", "Univers   CdBdIt", 's', 700, 1, "NarrowBoldItalic"},
      {"CG Omega", "CG Omega", "CG Omega", 's', 400, 0, "SansRegular"},
      {"CG Omega Bd", "CG Omega", "CG Omega      Bd", 's', 700, 0, "SansBold"},
      {"CG Omega It", "CG Omega", "CG Omega      It", 's', 400, 1, "SansItalic"},
      {"CG Omega Bd It", "CG Omega", "CG Omega    BdIt", 's', 700, 1, "SansBoldItalic"},
      {"Antique Olive", "Antique Olive", "AntiqOlive", 's', 400, 0, "WideSansRegular"},
      {"Antique Olive Bd", "Antique Olive", "AntiqOlive    Bd", 's', 700, 0, "WideSansBold"},
      {"Antique Olive It", "Antique Olive", "AntiqOlive    It", 's', 400, 1, "WideSansItalic"},
      {"Albertus Medium", "Albertus", "Albertus      Md", 's', 500, 0, "WideSansRegular"},
      {"Albertus Extra Bold", "Albertus", "Albertus      Xb", 's', 800, 0, "WideSansBold"},
      {"AvantGarde Bk", "AvantGarde", "ITCAvantGard  Bk", 's', 400, 0, "WideSansRegular"},
      {"AvantGarde Bk Obl", "AvantGarde", "ITCAvantGardBkOb", 's', 400, 1, "WideSansItalic"},
      {"AvantGarde Demi", "AvantGarde", "ITCAvantGard  Db", 's', 600, 0, "WideSansBold"},
      {"AvantGarde Demi Obl", "AvantGarde", "ITCAvantGardDbOb", 's', 600, 1, "WideSansBoldItalic"},
      {"Times Rm", "Times", "Times        Rmn", 'r', 400, 0, "SerifRegular"},
      {"Times Bd", "Times", "Times         Bd", 'r', 700, 0, "SerifBold"},
      {"Times It", "Times", "Times         It", 'r', 400, 1, "SerifItalic"},
      {"Times Bd It", "Times", "Times       BdIt", 'r', 700, 1, "SerifBoldItalic"},
      {"Times New Roman", "Times New Roman", "TimesNewRmn", 'r', 400, 0, "SerifRegular"},
      {"Times New Roman Bd", "Times New Roman", "TimesNewRmn   Bd", 'r', 700, 0, "SerifBold"},
      {"Times New Roman It", "Times New Roman", "TimesNewRmn   It", 'r', 400, 1, "SerifItalic"},
      {"Times New Roman Bd It", "Times New Roman", "TimesNewRmn BdIt", 'r', 700, 1, "SerifBoldItalic"},
      {"CG Times", "CG Times", "CG Times", 'r', 400, 0, "SerifRegular"},
      {"CG Times Bd", "CG Times", "CG Times      Bd", 'r', 700, 0, "SerifBold"},
      {"CG Times It", "CG Times", "CG Times      It", 'r', 400, 1, "SerifItalic"},
      {"CG Times Bd It", "CG Times", "CG Times    BdIt", 'r', 700, 1, "SerifBoldItalic"},
      {"Garamond Antiqua", "Garamond", "Garamond Antiqua", 'r', 400, 0, "SerifRegular"},
      {"Garamond Halbfett", "Garamond", "Garamond     Hlb", 'r', 700, 0, "SerifBold"},
      {"Garamond Kursiv", "Garamond", "Garamond    Krsv", 'r', 400, 1, "SerifItalic"},
      {"Garamond Kurs Halb", "Garamond", "Garamond KrsvHlb", 'r', 700, 1, "SerifBoldItalic"},
      {"Palatino", "Palatino", "Palatino     Rmn", 'r', 400, 0, "BookRegular"},
      {"Palatino Bd", "Palatino", "Palatino      Bd", 'r', 700, 0, "BookBold"},
      {"Palatino It", "Palatino", "Palatino      It", 'r', 400, 1, "BookItalic"},
      {"Palatino Bd It", "Palatino", "Palatino    BdIt", 'r', 700, 1, "BookBoldItalic"},
      {"NewCenturySchlbk Rm", "NewCenturySchlbk", "NwCentSchlbk Rmn", 'r', 400, 0, "BookRegular"},
      {"NewCenturySchlbk Bd", "NewCenturySchlbk", "NwCentSchlbk  Bd", 'r', 700, 0, "BookBold"},
      {"NewCenturySchlbk It", "NewCenturySchlbk", "NwCentSchlbk  It", 'r', 400, 1, "BookItalic"},
      {"NewCenturySchlbk Bd It", "NewCenturySchlbk", "NwCentSchlbkBdIt", 'r', 700, 1, "BookBoldItalic"},
      {"Bookman Light", "Bookman", "ITCBookman    Lt", 'r', 300, 0, "BookRegular"},
      {"Bookman Light It", "Bookman", "ITCBookman  LtIt", 'r', 300, 1, "BookItalic"},
      {"Bookman Demi", "Bookman", "ITCBookman    Db", 'r', 600, 0, "BookBold"},
      {"Bookman Demi It", "Bookman", "ITCBookman  DbIt", 'r', 600, 1, "BookBoldItalic"},
      {"Clarendon Condensed", "Clarendon Condensed", "Clarendon   CdBd", 'r', 700, 0, "CondensedSerifBold"},
      {"Coronet", "Coronet", "Coronet", 'c', 400, 1, "SerifItalic"},
      {"Marigold", "Marigold", "Marigold", 'c', 400, 0, "SerifItalic"},
      {"ZapfChancery", "ZapfChancery", "ZapfChanceryMdIt", 'c', 500, 1, "SerifItalic"},
      {"Symbol", "Symbol", "Symbol", 'd', 400, 0, "WideSansRegular"},
      {"SymbolPS", "SymbolPS", "SymbolPS", 'd', 400, 0, "WideSansRegular"},
      {"Wingdings", "Wingdings", "Wingdings", 'd', 400, 0, "WideSansRegular"},
      {"ZapfDingbats", "ZapfDingbats", "ZapfDingbats", 'd', 400, 0, "WideSansRegular"},
  };
  static const std::vector<ResidentFace> faces = [] {
    std::vector<ResidentFace> out;
    uint32_t id = 0x1001;
    for (const Row& r : kRows) {
      ResidentFace f;
      f.key = r.key;
      f.family = r.family;
      f.pclName = r.pclName;
      // Pads the name with spaces to exactly 16 characters, "Courier" getting nine; a longer name
      // would be cut.
      f.pclName.resize(16, ' ');
      // Text fonts take the run's Unicode values; the symbol fonts their own sets.
      f.symbolSet = 590;
      f.charset = 0;
      switch (r.kind) {
        case 'm': f.pitchFamily = 0x30; break;
        case 's': f.pitchFamily = 0x21; break;
        case 'r': f.pitchFamily = 0x11; break;
        case 'c': f.pitchFamily = 0x41; break;
        // The symbol faces, and any other letter in the table, end up here. Charset 2 also makes
        // ResidentFontData leave out the kerning pairs, because these rows borrow the measures of
        // a text face.
        default:
          f.pitchFamily = 0x51;
          f.charset = 2;
          f.symbolSet = f.key == "Wingdings" ? 18540 : f.key == "ZapfDingbats" ? 460 : 621;
          break;
      }
      f.italic = r.italic;
      f.weight = r.weight;
      f.id = id++;
      f.metrics = r.metrics;
      // The faces the printer's fonts stand in for when TrueType fonts are replaced.
      if (f.key == "Courier") f.replaces = {"Courier New"};
      // The test is on the whole key, so the bold and oblique rows do not match; their list stays
      // empty and FontBody writes no replaced faces for them.
      if (f.key == "Helvetica") f.replaces = {"Arial"};
      if (f.key == "Times Rm") f.replaces = {"Times New Roman"};
      out.push_back(std::move(f));
    }
    return out;
  }();
  return faces;
}

// The values are identifiers of kind 14 records, which must be added separately. The default index
// is written as given and is not checked against the list.
Body ItemBody(const std::string& name, const std::vector<uint16_t>& values, uint16_t defaultIndex) {
  Body body;
  body.Text(name).U8(0).U16(defaultIndex).U16(0);
  body.U16List(values).U16List({}).U16List({});
  body.U16(0);  // no data block
  body.Text("");  // level 1024: the second text
  return body;
}

Body ValueBody(const std::string& name, uint32_t value) {
  Body body;
  body.Text(name).U16(0).U16(0).U16(0);
  body.U16List({}).U16List({});
  // The number is stored low byte first as a value of type 5: 600 becomes 58 02 00 00.
  Bytes data(4);
  for (int i = 0; i < 4; ++i) data[i] = static_cast<uint8_t>(value >> (8 * i));
  body.Value(5, data);
  body.U16(0);
  return body;
}

// Puts together the complete data of one model and returns the definition first, the companion
// second. The level of 1280 goes with the bodies above, which include the fields marked for levels
// up to that.
std::pair<Bytes, Bytes> P7410DeviceData() {
  DeviceDataWriter w;
  w.SetNames("Quorvel P7410 device data", "Quorvel P7410");
  w.SetVersion("P7410:1.0.3");
  w.SetFormatLevel(1280);
  w.SetHeaderTexts(35, {"kzp7410s.dll"});
  // Papers: identifier = DEVMODE paper code; sizes in tenths of a millimetre;
  // 4.2 mm margins all round; the PCL XL media size a page of the paper asks
  // for (Folio and Statement have none and go as custom sizes).
  struct Paper {
    uint16_t code;
    const char* name;
    uint16_t width, height;
    int16_t mediaSize;
  };
  // As a number 'Q' is 81, well clear of the listed media sizes, which end at 17.
  constexpr int16_t kCustom = 'Q';
  const Paper papers[] = {{9, "A4", 2100, 2970, 2},           {1, "Letter", 2159, 2794, 0},
                          {5, "Legal", 2159, 3556, 1},        {7, "Executive", 1842, 2667, 3},
                          {14, "Folio", 2159, 3302, kCustom}, {6, "Statement", 1397, 2159, kCustom},
                          {11, "A5", 1480, 2100, 16},         {70, "A6", 1050, 1480, 17},
                          {13, "B5 (JIS)", 1820, 2570, 11},   {20, "Envelope #10", 1048, 2413, 6},
                          {27, "Envelope DL", 1100, 2200, 9}, {28, "Envelope C5", 1620, 2290, 8},
                          {37, "Envelope Monarch", 984, 1905, 7}};
  constexpr uint16_t kMargin = 42;
  // Range 1 holds the margins shared by all papers, which is why PaperBody is given 1 for them
  // each time.
  w.Add(17, 1, RangeBody(kMargin, kMargin, kMargin, kMargin));
  uint16_t range = 2;
  for (const Paper& p : papers) {
    // Each paper uses up two range numbers, the sheet and its printable area: A4 gets 2 and 3,
    // Letter 4 and 5. The 13 papers take 2 to 27, leaving 28 and 29 for the user-defined size.
    const uint16_t size = range++, printable = range++;
    w.Add(17, size, RangeBody(p.width, p.height, p.width, p.height));
    // Margins come off both sides: A4's 2100 x 2970 leaves 2016 x 2886.
    w.Add(17, printable, RangeBody(p.width - 2 * kMargin, p.height - 2 * kMargin, p.width - 2 * kMargin,
                                   p.height - 2 * kMargin));
    w.Add(10, p.code, PaperBody(p.name, size, printable, 1, p.mediaSize));
  }
  // The user-defined size: 76.2 x 127 mm to 215.9 x 355.6 mm.
  const uint16_t userSize = range++, userPrintable = range++;
  w.Add(17, userSize, RangeBody(762, 1270, 2159, 3556));
  // The margins come off both limits, giving 678 x 1186 up to 2075 x 3472.
  w.Add(17, userPrintable, RangeBody(762 - 2 * kMargin, 1270 - 2 * kMargin, 2159 - 2 * kMargin, 3556 - 2 * kMargin));
  w.Add(10, 262, PaperBody("User Defined Size", userSize, userPrintable, 1, -1));
  // The paper sources by their bin codes, each asking for its own PCL XL
  // media source: automatic selection, Tray 1 and Tray 2 (the upper and
  // lower cassettes), the optional Tray 3 and the multi-purpose tray.
  const struct {
    uint16_t bin;
    const char* name;
    uint8_t mediaSource;
  } trays[] = {{7, "Auto Select", 1}, {1, "Tray 1", 4}, {3, "Tray 2", 5}, {2, "Tray 3", 7}, {4, "Multi-Purpose Tray", 3}};
  // Each tray refers to the user-defined range, the widest one here, and is marked for duplex.
  for (const auto& t : trays) w.Add(5, t.bin, TrayBody(t.name, userSize, t.mediaSource, true));
  // The resolution and its values.
  w.Add(14, 1, ValueBody("600 dpi", 600));
  w.Add(14, 2, ValueBody("1200 dpi", 1200));
  // The list {1, 2} names the two kind 14 records added just before; a further resolution needs
  // both a record and an entry here.
  w.Add(4, 0x0014, ItemBody("Resolution", {1, 2}, 2));
  // The resident fonts and the TrueType faces they replace, in the companion file.
  uint16_t number = 1;
  // Record numbers follow the face list from 1, in step with the identifiers that start at 0x1001.
  // The records go into the companion, while their directory stays in the definition and points
  // there with selector 1.
  for (const ResidentFace& f : P7410ResidentFaces())
    w.Add(11, number++, FontBody(f.key, f.replaces, ResidentFontData(f), f.pclName, f.symbolSet), true);
  return w.Build();
}

}  // namespace kzrtest
