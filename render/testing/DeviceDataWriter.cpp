#include "DeviceDataWriter.h"

#include <cstring>

namespace kzrtest {
namespace {

constexpr int kIndexKinds[23] = {3, 4, 5, 6, 17, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22, 23, 24, 25};

struct FieldShape {
  uint8_t count;    // 1, or 0: stored
  uint8_t element;  // size, or 0: stored per element
};
constexpr FieldShape kFields[42] = {
    {1, 4}, {1, 2}, {1, 4}, {0, 2}, {1, 2}, {1, 1}, {1, 4}, {1, 1}, {1, 4}, {1, 4}, {1, 2}, {1, 4}, {1, 4},
    {1, 0}, {0, 1}, {1, 4}, {1, 2}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 1}, {1, 2}, {1, 2},
    {1, 4}, {0, 2}, {0, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {0, 2}, {0, 0}, {0, 0}, {1, 0}, {1, 0},
    {0, 4}, {1, 2}, {1, 2}};

void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Append16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

Bytes Complemented(const std::string& text, bool terminated) {
  Bytes b;
  for (char c : text) b.push_back(static_cast<uint8_t>(~static_cast<uint8_t>(c)));
  if (terminated) b.push_back(0xFF);
  return b;
}

}  // namespace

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
Body& Body::Text(const std::string& ansi, bool terminated) {
  const Bytes t = Complemented(ansi, terminated);
  U16(static_cast<uint16_t>(t.size()));
  return Raw(t);
}
Body& Body::TextRef(uint16_t library, uint16_t id) {
  U16(5);
  U16(library);
  U16(id);
  return U8(0);
}
Body& Body::Value(uint8_t type, const Bytes& data) {
  U8(type);
  U16(static_cast<uint16_t>(data.size()));
  return Raw(data);
}
Body& Body::FlagValue(bool on) {
  U8(1);
  U16(1);
  return U8(on ? 1 : 0);
}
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
void DeviceDataWriter::SetHeaderTexts(int field, const std::vector<std::string>& texts) { texts_[field] = texts; }

void DeviceDataWriter::Add(int kind, uint16_t id, const Body& body, bool companion) {
  records_.push_back({kind, id, body.bytes, companion});
}

Bytes DeviceDataWriter::Header(const std::string& first, uint32_t headerLength, const Bytes& fields) const {
  Bytes h(228, 0);
  std::memcpy(h.data(), first.data(), std::min<size_t>(first.size(), 63));
  std::memcpy(h.data() + 64, version_.data(), std::min<size_t>(version_.size(), 23));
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

std::pair<Bytes, Bytes> DeviceDataWriter::Build() const {
  // Header fields 1 to 41.
  Bytes fields;
  for (int f = 1; f <= 41; ++f) {
    const FieldShape s = kFields[f];
    auto it = texts_.find(f);
    std::vector<std::string> texts = it != texts_.end() ? it->second : std::vector<std::string>{};
    if (s.count == 0) Append16(fields, static_cast<uint16_t>(texts.size()));
    const size_t count = s.count == 0 ? texts.size() : 1;
    for (size_t i = 0; i < count; ++i) {
      if (s.element != 0) {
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
  Bytes companion = Header(first_ + " companion", length, fields);
  const size_t indexAt = definition.size();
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
    const uint32_t at = static_cast<uint32_t>(file.size());
    file.resize(file.size() + 4, 0);
    Append16(file, r.id);
    file.insert(file.end(), r.body.begin(), r.body.end());
    directories[r.kind].push_back({static_cast<uint8_t>(r.companion ? 1 : 2), r.id, at});
  }
  for (int slot = 0; slot < 23; ++slot) {
    const int kind = kIndexKinds[slot];
    const uint32_t at = static_cast<uint32_t>(definition.size());
    Put32(definition, indexAt + slot * 7 + 3, at);
    definition.resize(definition.size() + 4, 0);
    const auto& entries = directories[kind];
    Append16(definition, static_cast<uint16_t>(entries.size()));
    for (const Placed& p : entries) {
      definition.push_back(p.selector);
      Append16(definition, p.id);
      for (int i = 0; i < 4; ++i) definition.push_back(static_cast<uint8_t>(p.offset >> (8 * i)));
    }
  }
  return {definition, companion};
}

Body RangeBody(uint16_t a, uint16_t b, uint16_t c, uint16_t d) { return Body{}.U16(a).U16(b).U16(c).U16(d); }

Body PaperBody(const std::string& name, uint16_t sizeRange, uint16_t printableRange, uint16_t margins,
               int16_t userSize) {
  Body body;
  body.Text(name).U8(0).U16(sizeRange).U16(printableRange).U16(margins);
  body.U16(static_cast<uint16_t>(userSize)).U16(0);
  body.U8(0).U16(0);  // level 512: a value and no fourth range
  body.U16(0);        // level 1280
  return body;
}

Body FontBody(const std::string& deviceFont, const std::vector<std::string>& faces) {
  Body body;
  body.Text(deviceFont);
  body.U16(static_cast<uint16_t>(faces.size()));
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
  body.U32(0);  // no data block
  body.U16(0);
  body.U16(0);  // level 1024: no keyed values
  return body;
}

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
  Bytes data(4);
  for (int i = 0; i < 4; ++i) data[i] = static_cast<uint8_t>(value >> (8 * i));
  body.Value(5, data);
  body.U16(0);
  return body;
}

std::pair<Bytes, Bytes> P7410DeviceData() {
  DeviceDataWriter w;
  w.SetNames("Quorvel P7410 device data", "Quorvel P7410");
  w.SetVersion("P7410:1.0.3");
  w.SetFormatLevel(1280);
  w.SetHeaderTexts(35, {"kzp7410s.dll"});
  // Papers: identifier = DEVMODE paper code; sizes in tenths of a millimetre;
  // 4.2 mm margins all round.
  struct Paper {
    uint16_t code;
    const char* name;
    uint16_t width, height;
  };
  const Paper papers[] = {{9, "A4", 2100, 2970},          {1, "Letter", 2159, 2794},   {5, "Legal", 2159, 3556},
                          {7, "Executive", 1842, 2667},   {14, "Folio", 2159, 3302},   {6, "Statement", 1397, 2159},
                          {11, "A5", 1480, 2100},         {70, "A6", 1050, 1480},      {13, "B5 (JIS)", 1820, 2570},
                          {20, "Envelope #10", 1048, 2413}, {27, "Envelope DL", 1100, 2200},
                          {28, "Envelope C5", 1620, 2290}, {37, "Envelope Monarch", 984, 1905}};
  constexpr uint16_t kMargin = 42;
  w.Add(17, 1, RangeBody(kMargin, kMargin, kMargin, kMargin));
  uint16_t range = 2;
  for (const Paper& p : papers) {
    const uint16_t size = range++, printable = range++;
    w.Add(17, size, RangeBody(p.width, p.height, p.width, p.height));
    w.Add(17, printable, RangeBody(p.width - 2 * kMargin, p.height - 2 * kMargin, p.width - 2 * kMargin,
                                   p.height - 2 * kMargin));
    w.Add(10, p.code, PaperBody(p.name, size, printable, 1, 0));
  }
  // The user-defined size: 76.2 x 127 mm to 215.9 x 355.6 mm.
  const uint16_t userSize = range++, userPrintable = range++;
  w.Add(17, userSize, RangeBody(762, 1270, 2159, 3556));
  w.Add(17, userPrintable, RangeBody(762 - 2 * kMargin, 1270 - 2 * kMargin, 2159 - 2 * kMargin, 3556 - 2 * kMargin));
  w.Add(10, 262, PaperBody("User Defined Size", userSize, userPrintable, 1, -1));
  // The resolution and its values.
  w.Add(14, 1, ValueBody("600 dpi", 600));
  w.Add(14, 2, ValueBody("1200 dpi", 1200));
  w.Add(4, 0x0014, ItemBody("Resolution", {1, 2}, 2));
  // The resident fonts and the TrueType faces they replace, in the companion file.
  w.Add(11, 1, FontBody("Courier", {"Courier New"}), true);
  w.Add(11, 2, FontBody("Helvetica", {"Arial"}), true);
  w.Add(11, 3, FontBody("Times", {"Times New Roman"}), true);
  return w.Build();
}

}  // namespace kzrtest
