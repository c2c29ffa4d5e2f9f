// Writes device data files (the definition file ".ddd" and its companion
// ".cdd") in the record format the renderer reads: the P7410's own files are
// made with it, and tests make files of their own.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kzrtest {

using Bytes = std::vector<uint8_t>;

// Little-endian pieces of a record body.
struct Body {
  Bytes bytes;
  Body& U8(uint8_t v);
  Body& U16(uint16_t v);
  Body& U32(uint32_t v);
  Body& Raw(const Bytes& b);
  // A text in the file encoding: its length, then the bit-complemented ANSI
  // bytes (with a complemented terminator when `terminated`).
  Body& Text(const std::string& ansi, bool terminated = true);
  // A text that refers to string `id` of resource-text library `library`.
  Body& TextRef(uint16_t library, uint16_t id);
  // A typed value: type, size, data.
  Body& Value(uint8_t type, const Bytes& data);
  Body& FlagValue(bool on);
  // A list of 16-bit values.
  Body& U16List(const std::vector<uint16_t>& values);
};

class DeviceDataWriter {
 public:
  DeviceDataWriter();
  void SetNames(const std::string& first, const std::string& model);
  void SetVersion(const std::string& text);  // "<label>:<major>.<minor>.<build>"
  void SetFormatLevel(uint32_t level);
  // The texts of a header field with stored element sizes (28, 35, ...).
  void SetHeaderTexts(int field, const std::vector<std::string>& texts);
  // A record of `kind` with `id`; `body` follows the 4 skipped bytes and the
  // identifier. Companion records lie in the ".cdd" file.
  void Add(int kind, uint16_t id, const Body& body, bool companion = false);
  // Both files.
  std::pair<Bytes, Bytes> Build() const;

 private:
  Bytes Header(const std::string& first, uint32_t headerLength, const Bytes& fields) const;
  struct Record {
    int kind;
    uint16_t id;
    Bytes body;
    bool companion;
  };
  std::string first_ = "KZDDD", model_ = "P7410", version_ = "DDD:1.0.0";
  uint32_t level_ = 1280;
  std::map<int, std::vector<std::string>> texts_;
  std::vector<Record> records_;
};

// ---- Records the renderer reads ----------------------------------------------------------------
// Kind 17: two pairs.
Body RangeBody(uint16_t a, uint16_t b, uint16_t c, uint16_t d);
// Kind 10: a paper with its size range, printable range and margins (the
// identifiers of three kind-17 records) and its media-size word: the PCL XL
// media size the page asks for in its low byte ('Q' a custom size), -1 for
// the paper of any size.
Body PaperBody(const std::string& name, uint16_t sizeRange, uint16_t printableRange, uint16_t margins,
               int16_t mediaSize);
// Kind 5: a paper source (its identifier the DEVMODE bin code) with the
// range of papers it feeds (a kind-17 identifier), the PCL XL media source
// its pages ask for and whether it feeds paper for two-sided printing; it
// lists no papers with feed directions.
Body TrayBody(const std::string& name, uint16_t range, uint8_t mediaSource, bool duplex);
// Kind 11: a device font and the TrueType faces it replaces; with `data`, the
// resident font's record (6-byte header and body) and its two attributes,
// the font's PCL XL name and symbol set (none without a name).
Body FontBody(const std::string& deviceFont, const std::vector<std::string>& faces, const Bytes& data = {},
              const std::string& pclName = {}, uint16_t symbolSet = 0);

// A resident font of the printer, as its record describes it.
struct ResidentFace {
  std::string key;      // the face text, the key of the renderer's name table
  std::string family;   // the family text
  std::string pclName;  // the name in the page stream, 16 characters
  uint16_t symbolSet;
  uint8_t charset;      // Windows character set
  uint8_t pitchFamily;  // family class in the high nibble; low nibble 0: fixed pitch
  uint8_t italic;
  uint16_t weight;
  uint32_t id;
  std::string metrics;  // the measured face its widths and heights come from
  std::vector<std::string> replaces;  // TrueType faces it stands in for
};
// The P7410's resident fonts, in record order.
const std::vector<ResidentFace>& P7410ResidentFaces();
// The resident-font record of a face: the 6-byte header (format 1, body
// size) and the body the renderer reads.
Bytes ResidentFontData(const ResidentFace& face);
// Kind 4 (or 3): a parameter item with its value records (1-based positions
// in the value kind's directory) and default index.
Body ItemBody(const std::string& name, const std::vector<uint16_t>& values, uint16_t defaultIndex);
// Kind 14 (or 13): a value record of a 32-bit value.
Body ValueBody(const std::string& name, uint32_t value);

// The P7410's device data files, as data/P7410 ships them.
std::pair<Bytes, Bytes> P7410DeviceData();

}  // namespace kzrtest
