// A reader of whole print jobs as the rendering plug-in writes them: the
// PJL job header up to the language switch, the PCL XL stream header line,
// the binary stream (little-endian binding) and the PJL end of job. It walks
// every byte and says whether the job is well formed: every data type tag
// known and complete, every attribute a value followed by its identifier,
// every operator after its attributes, embedded data only behind operators
// that read it, one session with one data source, pages balanced inside it,
// and the end of job after the session. A model with special pages writes
// their ticket (KTIF XML, from its declaration to the root's end tag) in
// front of the job's UEL: the reader keeps it apart and reads the job after
// it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kzrtest {

struct PxlValue {
  uint8_t tag = 0;
  std::vector<uint8_t> data;  // the elements' bytes
  uint32_t count = 0;         // elements
  // Element i as a number (integers as they are, reals as floats).
  double Number(size_t i = 0) const;
  // A ubyte array as text.
  std::string Text() const;
};

struct PxlAttribute {
  uint16_t id = 0;
  PxlValue value;
};

struct PxlOperator {
  uint8_t code = 0;
  size_t offset = 0;  // in the job
  std::vector<PxlAttribute> attributes;
  std::vector<uint8_t> embedded;
  const PxlValue* Attribute(uint16_t id) const;
};

struct PxlJob {
  bool ok = false;
  std::string error;  // why not, with the byte offset
  std::string ticket;  // the special-pages ticket ahead of the UEL; empty when the job starts with the UEL
  std::vector<std::string> pjlHeader;   // the header's lines, without line ends
  std::string streamHeader;             // the ") HP-PCL XL..." line without its line feed
  std::vector<PxlOperator> operators;
  std::vector<std::string> pjlTrailer;  // the lines after the stream's UEL
  int pages = 0;
  std::vector<std::string> comments;   // CommentData texts, in order
  // The operators of one code.
  size_t Count(uint8_t code) const;
};

PxlJob ReadPxlJob(const std::vector<uint8_t>& bytes);
// The same for a stream that starts at its header line (a form file).
PxlJob ReadPxlStream(const std::vector<uint8_t>& bytes);
// Operators written without a stream header (a writer's output on its own),
// read behind the header a stream starts with.
PxlJob ReadPxlOperators(const std::vector<uint8_t>& operators);

// Operator names for messages.
const char* PxlOperatorName(uint8_t code);

}  // namespace kzrtest
