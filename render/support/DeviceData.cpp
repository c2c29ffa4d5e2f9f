/*
 * Loads a definition file and its companion into memory and turns the records in them into
 * DeviceDataRecord objects. OpenDeviceDataFiles comes first: it loads both streams, links them to
 * each other and checks their directories. A lookup then goes from the definition's index to the
 * directory of a kind, to an entry there, and to the record's body in whichever of the two streams
 * the entry selects, all through a reader that stops at the end of the data. Texts are decoded
 * with scratch state that both streams share and the definition owns. Records handed out belong to
 * the caller and go back through FreeDeviceDataRecord; they keep a plain pointer to their stream.
 */
#include "DeviceData.h"

#include <cstring>
#include <new>

#include "DllLocks.h"
#include "SpoolOutput.h"
#include "Support.h"
#include "qvplat/machine.h"
#include "qvplat/text.h"

namespace kzr {

// Decoding state shared by the two streams of an open pair. Both point at one instance, but
// ownsScratch is set just on the definition, so closing the pair deletes it once.
struct ScratchTable {
  struct Buffer {
    std::vector<uint8_t> bytes;
    bool inUse = false;
  };
  // DecodeTextBytes takes the first buffer not in use and gives it back before it returns; with
  // all four taken it fails with kDataNoMemory.
  Buffer buffers[4];
  // Cleared when library 1 cannot be loaded. From then on every text of the pair is decoded as
  // complemented ANSI, even one shaped like a resource reference.
  bool resourceTextsAllowed = true;
  HMODULE resourceLibrary = nullptr;
  // Set after the first attempt whatever its result, so a library that fails to load is not looked
  // for again with each text.
  bool resourceLibraryTried = false;
};

namespace {

// The position of a kind here is its slot in the file's index, so the order is part of the file
// format. Kind 17, for instance, has slot 4, between kinds 6 and 7.
constexpr int kIndexKinds[23] = {3, 4, 5, 6, 17, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22, 23, 24, 25};
// The header's length word is the four bytes at 224, and field 1 follows it directly at 228.
constexpr uint32_t kHeaderFieldsAt = 228;

// The level of the pair opened last with success, for the whole process; a failed open leaves it
// as it was.
uint32_t g_formatLevel = 0;  // under lock 0

// Field sizes of the header: count and element size, 0 meaning "stored".
struct FieldShape {
  uint8_t count;    // 1, or 0 when the count is stored
  uint8_t element;  // the element size, or 0 when each element's size is stored
};
// Indexed by field number. The header walkers start at 1 and refuse numbers outside 1 to 41, so
// entry 0 is a placeholder that keeps numbers and indexes equal. Fields carry no tags in the file,
// so one wrong shape here would misplace every field after it.
constexpr FieldShape kFields[42] = {
    {1, 4}, {1, 2}, {1, 4}, {0, 2}, {1, 2}, {1, 1}, {1, 4}, {1, 1}, {1, 4}, {1, 4}, {1, 2}, {1, 4}, {1, 4},
    {1, 0}, {0, 1}, {1, 4}, {1, 2}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 1}, {1, 2}, {1, 2},
    {1, 4}, {0, 2}, {0, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {0, 2}, {0, 0}, {0, 0}, {1, 0}, {1, 0},
    {0, 4}, {1, 2}, {1, 2}};

// A bounded reader over one stream: every read fails once it would pass the end.
class Reader {
 public:
  // The stream is borrowed and must outlive the reader. The start may lie past the end, as offsets
  // come from the file; the first read then fails.
  Reader(DeviceDataStream* s, uint32_t at) : s_(s), at_(at) {}
  bool Ok() const { return ok_; }
  uint32_t At() const { return at_; }
  bool Skip(uint32_t n) {
    if (!Has(n)) return Fail();
    at_ += n;
    return true;
  }
  // A failed read gives 0, which looks like a stored 0, so callers have to ask Ok() before they
  // rely on a value.
  uint8_t U8() {
    if (!Has(1)) return Fail(), 0;
    return s_->bytes[at_++];
  }
  uint16_t U16() {
    if (!Has(2)) return Fail(), 0;
    // Low byte first: the bytes 34 12 give 0x1234.
    uint16_t v = static_cast<uint16_t>(s_->bytes[at_] | (s_->bytes[at_ + 1] << 8));
    at_ += 2;
    return v;
  }
  uint32_t U32() {
    if (!Has(4)) return Fail(), 0;
    uint32_t v = 0;
    // Also low byte first, built from the highest byte down.
    for (int i = 3; i >= 0; --i) v = (v << 8) | s_->bytes[at_ + i];
    at_ += 4;
    return v;
  }
  bool Bytes(uint32_t n, std::vector<uint8_t>* out) {
    if (!Has(n)) return Fail();
    out->assign(s_->bytes.begin() + at_, s_->bytes.begin() + at_ + n);
    at_ += n;
    return true;
  }
  DeviceDataStream* Stream() const { return s_; }

 private:
  // The room left is found by subtraction, as at_ + n could wrap for a large n from the file. The
  // test of at_ before it keeps the subtraction from going below zero.
  bool Has(uint32_t n) const { return ok_ && at_ <= s_->bytes.size() && n <= s_->bytes.size() - at_; }
  bool Fail() {
    ok_ = false;
    return false;
  }
  DeviceDataStream* s_;
  uint32_t at_;
  // Once cleared it stays so, and Has() then refuses every later read. That lets callers do a run
  // of reads and check Ok() once at the end.
  bool ok_ = true;
};

ScratchTable* ScratchOf(DeviceDataStream* s) {
  if (s == nullptr) return nullptr;
  return s->scratch;
}

// Loads the resource-text library named by header element `element` of
// field 35 from the renderer's folder, by its bare file name only.
HMODULE LoadTextLibrary(DeviceDataStream* definition, uint32_t element) {
  std::u16string name;
  // The name comes from the header in complemented ANSI, never as a resource reference itself, so
  // loading a library cannot lead back into DecodeTextBytes.
  if (GetHeaderFieldText(definition, 35, element, &name) != kDataOk || name.empty()) return nullptr;
  // A separator or a drive colon would let the name point outside the renderer's folder.
  if (name.find_first_of(u"\\/:") != std::u16string::npos) return nullptr;
  WCHAR folder[MAX_PATH] = {};
  if (!GetModuleFolder(folder, MAX_PATH)) return nullptr;
  // Nothing is put between the two parts, so the folder has to come with its trailing separator.
  const std::u16string path = std::u16string(folder) + name;
  // A length of MAX_PATH or more leaves no room for the terminator.
  if (path.size() >= MAX_PATH) return nullptr;
  // Mapped as data: its string resources can be read, but none of its code is run.
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
}

std::u16string DecodeComplemented(const uint8_t* bytes, size_t n) {
  std::string ansi(n, '\0');
  // Each byte is stored with its bits inverted: 0xBE becomes 0x41, the letter A.
  for (size_t i = 0; i < n; ++i) ansi[i] = static_cast<char>(bytes[i] ^ 0xFF);
  const size_t nul = ansi.find('\0');
  // A stored 0xFF decodes to the terminator, and what follows it is dropped.
  if (nul != std::string::npos) ansi.resize(nul);
  return AnsiToWide(ansi);
}

// Decodes the bytes of a text: a reference to a string resource, or
// complemented ANSI.
bool DecodeTextBytes(DeviceDataStream* stream, const std::vector<uint8_t>& raw, std::u16string* out,
                     uint16_t* status) {
  const size_t n = raw.size();
  // Library names stand in the definition's header. A text from the companion, whose role is 1,
  // gets there through its companion pointer, which is why the two streams are linked before any
  // record is read.
  DeviceDataStream* definition = stream->role == 2 ? stream : stream->companion;
  ScratchTable* scratch = ScratchOf(stream);
  // A scratch buffer holds the text while it is decoded.
  ScratchTable::Buffer* buffer = nullptr;
  if (scratch != nullptr) {
    for (auto& b : scratch->buffers)
      if (!b.inUse) {
        buffer = &b;
        break;
      }
    // Reported as a memory shortage, so that the caller does not take the file for a damaged one.
    if (buffer == nullptr) {
      *status = kDataNoMemory;
      return false;
    }
    try {
      // A buffer starts at 1024 bytes or more and does not shrink, so later texts of ordinary
      // length need no new allocation.
      if (buffer->bytes.size() < std::max<size_t>(1024, n)) buffer->bytes.resize(std::max<size_t>(1024, n));
    } catch (const std::bad_alloc&) {
      *status = kDataNoMemory;
      return false;
    }
    // Marked once the resize has succeeded; the failure return above therefore leaves the buffer
    // free for the next text.
    buffer->inUse = true;
    if (n) std::memcpy(buffer->bytes.data(), raw.data(), n);
  }
  const uint8_t* bytes = buffer != nullptr ? buffer->bytes.data() : raw.data();
  bool resolved = false;
  // A reference is the last five bytes: library number, string number and a zero byte. The bytes
  // 01 00 2A 00 00 mean string 42 of library 1. In complemented text a final zero would stand for
  // the character 0xFF, so it serves as the mark.
  if (scratch != nullptr && scratch->resourceTextsAllowed && n >= 5 && bytes[n - 1] == 0 && definition != nullptr) {
    const uint16_t library = static_cast<uint16_t>(bytes[n - 5] | (bytes[n - 4] << 8));
    const uint16_t stringId = static_cast<uint16_t>(bytes[n - 3] | (bytes[n - 2] << 8));
    HMODULE module = nullptr;
    bool ownModule = false;
    // Library 1 is loaded on first use and kept until the definition is closed.
    if (library == 1) {
      if (!scratch->resourceLibraryTried) {
        scratch->resourceLibrary = LoadTextLibrary(definition, 0);
        scratch->resourceLibraryTried = true;
        if (scratch->resourceLibrary == nullptr) scratch->resourceTextsAllowed = false;
      }
      module = scratch->resourceLibrary;
    } else if (library > 1) {
      // Other libraries are loaded for this one text and freed below. Numbers count from 1 and
      // header elements from 0, so library 2 is element 1 of field 35. Library 0 loads nothing and
      // the bytes are decoded as text.
      module = LoadTextLibrary(definition, library - 1u);
      ownModule = module != nullptr;
    }
    if (module != nullptr) {
      WCHAR text[512] = {};
      // A string missing from a loaded library gives 0 and so an empty text. It still counts as
      // resolved, since the bytes are a reference and would decode to nonsense.
      const int length = LoadStringW(module, stringId, text, 512);
      *out = length > 0 ? std::u16string(text, static_cast<size_t>(length)) : std::u16string();
      resolved = true;
    }
    if (ownModule) FreeLibrary(module);
  }
  // Reached for plain texts and for references whose library could not be loaded.
  if (!resolved) *out = DecodeComplemented(bytes, n);
  if (buffer != nullptr) buffer->inUse = false;
  return true;
}

// A text of the record encoding: a 16-bit length and its bytes.
bool ReadDataText(Reader& r, std::u16string* out, uint16_t* status) {
  // When the bytes run out, status is left alone; ReadRecordBody started it at kDataBad, so the
  // caller reports a bad record. A length of 0 is valid and gives an empty text.
  const uint16_t n = r.U16();
  std::vector<uint8_t> raw;
  if (!r.Ok() || !r.Bytes(n, &raw)) return false;
  return DecodeTextBytes(r.Stream(), raw, out, status);
}

// Stored as a type byte, a 16-bit size and the data. The size after reading can differ from the
// one in the file, because types 1 and 10 are brought to four bytes.
bool ReadTypedValue(Reader& r, TypedValue* v, uint16_t* status) {
  v->type = r.U8();
  v->size = r.U16();
  if (!r.Ok()) return false;
  // Nothing follows a zero size, not even for types 1 and 10. The data stays empty and AsU32 reads
  // it as 0.
  if (v->size == 0) return true;
  // One byte in the file whatever size is stated, widened to four so that AsU32 and the size
  // agree.
  if (v->type == 1) {
    const uint8_t on = r.U8();
    v->data.assign(4, 0);
    v->data[0] = on;
    v->size = 4;
    return r.Ok();
  }
  // Four bytes are read even if the stated size is another.
  if (v->type == 10) {
    v->size = 4;
    return r.Bytes(4, &v->data);
  }
  if (v->type == 6) {
    // The text's bytes, in the text encoding, without their own length.
    std::vector<uint8_t> raw;
    if (!r.Bytes(v->size, &raw)) return false;
    // The result goes to text and data stays empty, while size keeps the number of encoded bytes,
    // not of characters.
    return DecodeTextBytes(r.Stream(), raw, &v->text, status);
  }
  return r.Bytes(v->size, &v->data);
}

// How one list item is laid out and where it goes. U16, Pair and Triple items are flattened into
// one entry of lists; the valued forms make one entry of items, ValuedPlus with a trailing byte
// for each; Text and Value items are appended straight to texts and values.
enum class ItemForm { U16, Valued, ValuedPlus, Triple, Pair, Text, Value };

// A list is a 32-bit length, a 16-bit count and the items. The length covers the count and the
// items but not itself, hence start is taken after it.
bool ReadList(Reader& r, ItemForm form, DeviceDataRecord* rec, uint16_t* status) {
  const uint32_t length = r.U32();
  const uint32_t start = r.At();
  const uint16_t count = r.U16();
  if (!r.Ok()) return false;
  std::vector<ValuedItem> valued;
  std::vector<uint16_t> numbers;
  // The Ok() test ends the loop at the first failed read, so a count far beyond the data does not
  // add thousands of zero items.
  for (uint16_t i = 0; i < count && r.Ok(); ++i) {
    switch (form) {
      case ItemForm::U16:
        numbers.push_back(r.U16());
        break;
      case ItemForm::Pair:
        numbers.push_back(r.U16());
        numbers.push_back(r.U16());
        break;
      case ItemForm::Triple:
        for (int k = 0; k < 3; ++k) numbers.push_back(r.U16());
        break;
      case ItemForm::Valued:
      case ItemForm::ValuedPlus: {
        ValuedItem item;
        item.a = r.U16();
        item.b = r.U8();
        item.c = r.U16();
        if (!ReadTypedValue(r, &item.value, status)) return false;
        if (form == ItemForm::ValuedPlus) item.extra = r.U8();
        valued.push_back(std::move(item));
        break;
      }
      case ItemForm::Text: {
        std::u16string text;
        if (!ReadDataText(r, &text, status)) return false;
        rec->texts.push_back(std::move(text));
        break;
      }
      case ItemForm::Value: {
        TypedValue v;
        if (!ReadTypedValue(r, &v, status)) return false;
        rec->values.push_back(std::move(v));
        break;
      }
    }
  }
  // Items that ran past the stated length mean that count and length disagree, and the list is
  // refused.
  if (!r.Ok() || r.At() - start > length) return false;
  // Bytes left over are stepped across so that the next field starts at start + length. With
  // length 10 and three U16 items, 2 + 6 = 8 bytes are read and 2 skipped.
  if (!r.Skip(length - (r.At() - start))) return false;
  // An empty list is stored too, so that a list's position in items or lists depends on the
  // record's kind alone.
  if (form == ItemForm::Valued || form == ItemForm::ValuedPlus) rec->items.push_back(std::move(valued));
  else if (form == ItemForm::U16 || form == ItemForm::Pair || form == ItemForm::Triple) rec->lists.push_back(std::move(numbers));
  return true;
}

bool ReadText(Reader& r, std::u16string* out, uint16_t* status) { return ReadDataText(r, out, status); }

// Declared ahead because it and ReadRecordBody call each other. The recursion ends after one step:
// it asks for kind 17, whose body refers to no other record.
uint16_t ReadRanges(DeviceDataStream* definition, DeviceDataStream* companion, uint16_t id, RangePairs* pairs);

// Reads the body of a record of `kind` at the reader's position.
uint16_t ReadRecordBody(Reader& r, int kind, DeviceDataRecord* rec, DeviceDataStream* definition,
                        DeviceDataStream* companion) {
  // Text decoding changes this to kDataNoMemory when memory runs short; fail() passes that on and
  // reports everything else as kDataBad.
  uint16_t status = kDataBad;
  // The level of the definition governs the layout for records of the companion as well.
  const uint32_t level = definition != nullptr ? definition->formatLevel : 0;
  r.Skip(4);
  rec->id = r.U16();
  // Values are appended in file order and later code finds them by position, so adding, dropping
  // or reordering one of these calls shifts the meaning of those after it.
  auto u16 = [&] { rec->values16.push_back(r.U16()); };
  auto u8 = [&] { rec->bytes8.push_back(r.U8()); };
  auto fail = [&] { return status == kDataNoMemory ? kDataNoMemory : kDataBad; };
  switch (kind) {
    case 3:
    case 4:
      if (!ReadText(r, &rec->name, &status)) return fail();
      u8();
      u16();  // default index
      u16();
      // The first of the three lists holds the 1-based directory positions of the item's value
      // records, which FindValueRecord walks.
      for (int i = 0; i < 3; ++i)
        if (!ReadList(r, ItemForm::U16, rec, &status)) return fail();
      u16();  // attached data block
      if (level >= 1024 && !ReadText(r, &rec->secondText, &status)) return fail();
      break;
    case 13:
    case 14: {
      if (!ReadText(r, &rec->name, &status)) return fail();
      u16();
      u16();
      u16();
      for (int i = 0; i < 2; ++i)
        if (!ReadList(r, ItemForm::U16, rec, &status)) return fail();
      TypedValue v;
      // The one entry of values for these kinds; FindValueRecord compares against it and relies on
      // its being there.
      if (!ReadTypedValue(r, &v, &status)) return fail();
      rec->values.push_back(std::move(v));
      u16();
      break;
    }
    case 5:
    case 6:
      if (!ReadText(r, &rec->name, &status)) return fail();
      // Stays first in values16, where the range lookup at the end takes it from.
      u16();  // the kind-17 record
      u16();
      for (int i = 0; i < 2; ++i)
        if (!ReadList(r, ItemForm::U16, rec, &status)) return fail();
      if (level >= 512) u8();
      if (level >= 1024 && !ReadText(r, &rec->secondText, &status)) return fail();
      break;
    case 7:
    case 8: {
      ValuedItem item;
      item.a = r.U16();
      item.b = r.U8();
      item.c = r.U16();
      if (!ReadTypedValue(r, &item.value, &status)) return fail();
      // The record's own item becomes items[0] as a group of one; the two lists below become
      // items[1] and items[2].
      rec->items.push_back({item});
      u16();
      if (!ReadText(r, &rec->name, &status)) return fail();
      if (!ReadList(r, ItemForm::ValuedPlus, rec, &status) || !ReadList(r, ItemForm::Valued, rec, &status))
        return fail();
      break;
    }
    case 9:
      if (!ReadList(r, ItemForm::ValuedPlus, rec, &status)) return fail();
      for (int i = 0; i < 3; ++i) u16();
      break;
    case 10:
      if (!ReadText(r, &rec->name, &status)) return fail();
      u8();
      for (int i = 0; i < 3; ++i) u16();  // three kind-17 references
      // With the three references at 0 to 2, this word is values16[3] and the next one
      // values16[4].
      u16();                              // the user-size word
      u16();
      if (level >= 512) {
        u8();
        // Lands at values16[5], the place the range lookup at the end reads it from.
        u16();  // a fourth kind-17 reference (0 = none)
      }
      if (level >= 1280) u16();
      break;
    case 11: {
      if (!ReadText(r, &rec->name, &status)) return fail();
      // Each group is a count, then all the lengths, then all the bytes, so the lengths are
      // collected before the first text is read.
      for (int group = 0; group < 2; ++group) {
        const uint16_t count = r.U16();
        std::vector<uint16_t> lengths;
        for (uint16_t i = 0; i < count && r.Ok(); ++i) lengths.push_back(r.U16());
        for (uint16_t length : lengths) {
          std::vector<uint8_t> raw;
          std::u16string text;
          if (!r.Bytes(length, &raw) || !DecodeTextBytes(r.Stream(), raw, &text, &status)) return fail();
          rec->texts.push_back(std::move(text));
        }
        // Both groups share texts, and the counts tell them apart: with 2 and 3, texts 0 and 1 are
        // the first group and 2 to 4 the second.
        rec->values16.push_back(count);
      }
      const uint16_t skip = r.U16();
      r.Skip(skip);
      const uint32_t size = r.U32();
      if (!r.Ok() || !r.Bytes(size, &rec->block)) return kDataBad;
      u16();
      // These are the entries GetTableEntry serves for this kind; below level 1024 there are none.
      if (level >= 1024) {
        const uint16_t count = r.U16();
        for (uint16_t i = 0; i < count && r.Ok(); ++i) {
          TypedValue v;
          if (!ReadTypedValue(r, &v, &status)) return fail();
          rec->values.push_back(std::move(v));
        }
      }
      break;
    }
    case 12: {
      const uint8_t format = r.U8();
      rec->bytes8.push_back(format);
      u16();
      u16();
      const uint16_t skip = r.U16();
      r.Skip(skip);
      const uint32_t size = r.U32();
      // The size takes in 14 leading bytes that are not kept. A smaller one has to be refused
      // here, since size - 14 is unsigned and would wrap to a huge number.
      if (!r.Ok() || (format != 1 && format != 2) || size < 14) return kDataBad;
      // A size of 100 leaves 86 bytes in block.
      if (!r.Skip(14) || !r.Bytes(size - 14, &rec->block)) return kDataBad;
      break;
    }
    case 15:
      u16();
      if (!ReadList(r, ItemForm::ValuedPlus, rec, &status)) return fail();
      if (!ReadText(r, &rec->name, &status) || !ReadText(r, &rec->secondText, &status)) return fail();
      if (level >= 1280) u16();
      break;
    case 16: {
      if (!ReadList(r, ItemForm::ValuedPlus, rec, &status)) return fail();
      u8();
      u8();
      const uint16_t size = r.U16();
      if (!r.Ok() || !r.Bytes(size, &rec->block)) return kDataBad;
      break;
    }
    case 17: {
      RangePairs p;
      p.first[0] = r.U16();
      p.first[1] = r.U16();
      p.second[0] = r.U16();
      // Four plain words. ReadRanges copies this pair out for the kinds that refer to it.
      p.second[1] = r.U16();
      rec->ranges.push_back(p);
      break;
    }
    case 18: {
      const uint16_t size = r.U16();
      if (!r.Ok() || !r.Bytes(size, &rec->block)) return kDataBad;
      break;
    }
    case 19:
      // The kind does not exist below level 512, so a record of it there is taken as damage.
      if (level < 512) return kDataBad;
      if (!ReadText(r, &rec->name, &status)) return fail();
      u8();
      if (level >= 1024 && !ReadText(r, &rec->secondText, &status)) return fail();
      break;
    case 20: {
      u16();
      u8();
      rec->elementSize = r.U16();
      r.Skip(4);
      rec->elementCount = r.U16();
      // The elements lie end to end with no gaps: 10 elements of 6 bytes make a block of 60.
      if (!r.Ok() || !r.Bytes(rec->elementSize * rec->elementCount, &rec->block)) return kDataBad;
      break;
    }
    case 21:
    case 24: {
      if (!ReadText(r, &rec->name, &status)) return fail();
      r.Skip(4);
      const uint16_t count = r.U16();
      for (uint16_t i = 0; i < count && r.Ok(); ++i) {
        // keys and values grow together, so keys[i] belongs to values[i].
        rec->keys.push_back(r.U16());
        TypedValue v;
        if (!ReadTypedValue(r, &v, &status)) return fail();
        rec->values.push_back(std::move(v));
      }
      break;
    }
    case 22: {
      u16();
      u16();
      const uint8_t type = r.U8();
      uint16_t size = r.U16();
      // Matches ReadTypedValue, which widens values of type 1 to four bytes; the size kept here
      // then agrees with the values read below.
      if (type == 1) size = 4;
      rec->bytes8.push_back(type);
      rec->values16.push_back(size);
      u8();
      u16();
      u16();
      // The second list fills values, from which GetTableEntry answers for this kind.
      if (!ReadList(r, ItemForm::Text, rec, &status) || !ReadList(r, ItemForm::Value, rec, &status)) return fail();
      break;
    }
    case 23:
      if (!ReadList(r, ItemForm::ValuedPlus, rec, &status) || !ReadList(r, ItemForm::Triple, rec, &status))
        return fail();
      break;
    case 25:
      if (level < 8192) return kDataBad;
      if (!ReadText(r, &rec->name, &status) || !ReadText(r, &rec->secondText, &status)) return fail();
      break;
    default:
      return kDataNotFound;
  }
  // Catches the reads above that were not checked one by one. It has to come before the range
  // lookups, as a failed read would have left 0 as the identifier to look for.
  if (!r.Ok()) return kDataBad;
  // Ranges of kinds 5, 6 and 10 are read with the record.
  if (kind == 5 || kind == 6) {
    RangePairs p;
    // A record of kind 5 or 6 is of no use without its range, so a missing one fails the whole
    // record.
    if (ReadRanges(definition, companion, rec->values16[0], &p) != kDataOk) return kDataBad;
    rec->ranges.push_back(p);
  } else if (kind == 10) {
    // Below level 512 the body gives five words and three references; from 512 on there is a sixth
    // word, the fourth reference.
    const size_t references = rec->values16.size() >= 6 && level >= 512 ? 4 : 3;
    for (size_t i = 0; i < references; ++i) {
      const uint16_t ref = i < 3 ? rec->values16[i] : rec->values16[5];
      RangePairs p;
      // Reference 0 means none and is not looked up, but still takes a place in ranges, so that
      // GetRangeRefs finds the third reference at index 2.
      if (ref != 0 && ReadRanges(definition, companion, ref, &p) != kDataOk) return kDataBad;
      rec->ranges.push_back(p);
    }
  }
  return kDataOk;
}

// The directory of `kind`: its offset in the definition file.
bool DirectoryOf(DeviceDataStream* definition, int kind, uint32_t* offset) {
  // Stays -1 for a kind outside the table, which FindRecord turns into kDataNotFound.
  int slot = -1;
  for (int i = 0; i < 23; ++i)
    if (kIndexKinds[i] == kind) slot = i;
  if (slot < 0) return false;
  Reader r(definition, 0);
  r.Skip(224);
  const uint32_t length = r.U32();
  // Held against the file's size before it enters the sum below.
  if (!r.Ok() || length > definition->bytes.size()) return false;
  // The index begins 6 bytes after the header fields, at 228 + length + 6. Slots are 7 bytes long,
  // the last four being the directory's offset. With length 100, kind 5 in slot 2 is at 234 + 100
  // + 14 = 348 and its offset at 351.
  Reader index(definition, 234 + length + static_cast<uint32_t>(slot) * 7);
  index.Skip(3);
  *offset = index.U32();
  return index.Ok();
}

uint16_t ReadRecordAt(DeviceDataStream* definition, DeviceDataStream* companion, int kind, uint8_t selector,
                      uint32_t offset, uint16_t id, DeviceDataRecord** out) {
  // Selector 2 means the definition and any other number the companion. The companion may be null
  // as long as no entry asks for it.
  DeviceDataStream* stream = selector == 2 ? definition : companion;
  if (stream == nullptr || !stream->loaded) return kDataBad;
  DeviceDataRecord* rec = new (std::nothrow) DeviceDataRecord;
  if (rec == nullptr) return kDataNoMemory;
  rec->kind = kind;
  rec->stream = stream;
  rec->selector = selector;
  Reader r(stream, offset);
  const uint16_t status = ReadRecordBody(r, kind, rec, definition, companion);
  if (status != kDataOk) {
    // A record read halfway is not handed out, and the caller's pointer keeps its old value.
    delete rec;
    return status;
  }
  // The directory's identifier wins over the one in the body, so the record carries the number it
  // was found under.
  if (rec->id != id) rec->id = id;
  *out = rec;
  return kDataOk;
}

// Picks a directory entry by identifier (index 0) or by 1-based index.
uint16_t FindRecord(DeviceDataStream* definition, DeviceDataStream* companion, int kind, uint16_t id, uint32_t index,
                    DeviceDataRecord** out) {
  // A directory is four skipped bytes, a 16-bit count and entries of 7 bytes: selector, identifier
  // and offset.
  if (definition == nullptr || out == nullptr || !definition->loaded) return kDataBad;
  uint32_t directory = 0;
  if (!DirectoryOf(definition, kind, &directory)) return kDataNotFound;
  Reader r(definition, directory);
  r.Skip(4);
  const uint16_t count = r.U16();
  if (!r.Ok()) return kDataBad;
  if (index != 0 && index > count) return kDataNotFound;
  // Each entry is read even when searching by index, as that is what moves the reader on. The
  // counter is wider than count, so a count of 65535 still ends the loop.
  for (uint32_t i = 1; i <= count; ++i) {
    const uint8_t selector = r.U8();
    const uint16_t entryId = r.U16();
    const uint32_t offset = r.U32();
    if (!r.Ok()) return kDataBad;
    // With an identifier listed twice the first entry is taken.
    if ((index != 0 && i == index) || (index == 0 && entryId == id))
      return ReadRecordAt(definition, companion, kind, selector, offset, entryId, out);
  }
  return kDataNotFound;
}

uint16_t ReadRanges(DeviceDataStream* definition, DeviceDataStream* companion, uint16_t id, RangePairs* pairs) {
  DeviceDataRecord* ranges = nullptr;
  // Index 0 asks for a search by identifier.
  const uint16_t status = FindRecord(definition, companion, 17, id, 0, &ranges);
  if (status != kDataOk) return status;
  *pairs = ranges->ranges.front();
  // The temporary record can go, since the pair has been copied out.
  FreeDeviceDataRecord(&ranges, 17);
  return kDataOk;
}

// Reads the header of a loaded stream: the version word and the format level.
uint16_t ReadStreamHeader(DeviceDataStream* s) {
  // Covers the fixed offsets read here, up to byte 95, as well as the length word at 224 that the
  // header walkers need.
  if (s->bytes.size() < 234) return kDataBad;
  std::string version(reinterpret_cast<const char*>(s->bytes.data() + 64), 24);
  // With no terminator in the 24 bytes, find gives npos and the full length is kept.
  version.resize(std::min(version.find('\0'), version.size()));
  const size_t colon = version.find(':');
  if (colon == std::string::npos) return kDataBad;
  uint32_t parts[3] = {};
  size_t at = colon + 1;
  // The version is three numbers after the colon, parted by one character of any sort.
  for (int i = 0; i < 3; ++i) {
    size_t end = at;
    while (end < version.size() && version[end] >= '0' && version[end] <= '9') ++end;
    // An empty number is refused, and the limit of six digits keeps stoul within range.
    if (end == at || end - at > 6) return kDataBad;
    parts[i] = static_cast<uint32_t>(std::stoul(version.substr(at, end - at)));
    at = end + 1;  // one separator character
  }
  if (parts[0] > 255 || parts[1] > 255 || parts[2] > 65535) return kDataBad;
  // Packed as 8, 8 and 16 bits, which the limits above make fit: 1.2.3 gives 0x01020003.
  // ReadDataHeader takes it apart again.
  s->version = ((parts[0] * 256 + parts[1]) << 16) | parts[2];
  const uint8_t* level = s->bytes.data() + 92;
  // High byte first, unlike the numbers Reader takes: 00 00 04 00 is level 1024.
  s->formatLevel = (uint32_t{level[0]} << 24) | (uint32_t{level[1]} << 16) | (uint32_t{level[2]} << 8) | level[3];
  return kDataOk;
}

uint16_t LoadStream(const std::u16string& path, DeviceDataStream* s) {
  const void* view = nullptr;
  const void* again = nullptr;
  DWORD size = 0;
  {
    // Held for mapping and copying, and released at the end of this block. The bytes are copied so
    // that the view need not stay open as long as the stream.
    DllLockGuard guard(0);
    if (!MapFileForRead(path.c_str(), &view, &again, &size)) return kDataBad;
    try {
      s->bytes.assign(static_cast<const uint8_t*>(view), static_cast<const uint8_t*>(view) + size);
    } catch (const std::bad_alloc&) {
      UnmapFileView(view);
      return kDataNoMemory;
    }
    UnmapFileView(view);
  }
  s->position = 0;
  // Set before the header is parsed: OpenDeviceDataFiles uses it to tell a file that could not be
  // read from one whose header is damaged.
  s->loaded = true;
  const size_t slash = path.find_last_of(u'\\');
  s->baseName = slash == std::u16string::npos ? path : path.substr(slash + 1);
  // The folder keeps its trailing backslash and is empty for a path without one.
  s->folder = slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
  return ReadStreamHeader(s);
}

}  // namespace

uint32_t TypedValue::AsU32() const {
  uint32_t v = 0;
  // Data shorter than four bytes leaves the rest zero, so the single byte 05 gives 5; longer data
  // counts with its first four.
  std::memcpy(&v, data.data(), std::min<size_t>(4, data.size()));
  return v;
}

namespace {

std::string FileNameOf(const DeviceDataStream& s) { return qvplat::ToUtf8(s.baseName); }

// Every directory and the place of every record in it checked against the
// files' ends, so that a file cut short is found when it is opened, not by
// the print that first needs the record; the fault names the file. (A
// record's body is read when it is asked for: whether it can be depends on
// the format level and the resource library of the time.)
uint16_t CheckDeviceDataFiles(DeviceDataStream* definition, DeviceDataStream* companion, std::string* fault) {
  // Fills in the message if the caller wants one and gives back the status, so each check can
  // return it directly. The stream passed in is the file that gets named, which may be the
  // companion.
  auto cut = [&](const DeviceDataStream& s, const std::string& what) {
    if (fault != nullptr)
      *fault = FileNameOf(s) + ": the file is cut short (" + what + " lies past its end, " +
               std::to_string(s.bytes.size()) + " bytes)";
    return kDataBad;
  };
  for (const int kind : kIndexKinds) {
    uint32_t directory = 0;
    if (!DirectoryOf(definition, kind, &directory)) return cut(*definition, "its index of records");
    Reader r(definition, directory);
    r.Skip(4);
    const uint16_t count = r.U16();
    if (!r.Ok()) return cut(*definition, "the directory of kind " + std::to_string(kind));
    for (uint32_t i = 1; i <= count; ++i) {
      const uint8_t selector = r.U8();
      const uint16_t id = r.U16();
      const uint32_t offset = r.U32();
      if (!r.Ok()) return cut(*definition, "the directory of kind " + std::to_string(kind));
      // The same choice of stream as in ReadRecordAt, so that each offset is held against the file
      // it will be used on.
      const DeviceDataStream& stream = selector == 2 ? *definition : *companion;
      if (offset >= stream.bytes.size())
        return cut(stream, "record " + std::to_string(id) + " of kind " + std::to_string(kind) + " at byte " +
                               std::to_string(offset));
    }
  }
  return kDataOk;
}

}  // namespace

uint16_t OpenDeviceDataFiles(const WCHAR* path, DeviceDataStream* definition, DeviceDataStream* companion,
                             std::string* fault) {
  if (path == nullptr || definition == nullptr || companion == nullptr) return kDataBad;
  std::u16string p = path;
  const size_t dot = p.find_last_of(u'.');
  // The extension is compared without regard to case; any other is refused before anything is
  // allocated.
  if (dot == std::u16string::npos || !qvplat::EqualNoCase(p.substr(dot + 1), u"DDD")) return kDataBad;
  // Made before the first load and given to the definition at once, so that from here on closing
  // the definition frees it, whichever later step fails.
  auto* scratch = new (std::nothrow) ScratchTable;
  if (scratch == nullptr) return kDataNoMemory;
  definition->scratch = scratch;
  definition->ownsScratch = true;
  definition->role = 2;
  uint16_t status = LoadStream(p, definition);
  if (status == kDataOk) {
    companion->scratch = scratch;
    companion->ownsScratch = false;
    // Records of the companion need this link to find the library names in the definition's
    // header.
    companion->companion = definition;
    definition->companion = companion;
    companion->role = 1;
    // The companion has the same path with another extension: P.DDD goes with P.cdd.
    status = LoadStream(p.substr(0, dot) + u".cdd", companion);
    // A memory shortage says nothing about the file, so no fault is written for it.
    if (status != kDataOk && status != kDataNoMemory && fault != nullptr)
      *fault = FileNameOf(*companion) + ": " + (companion->loaded ? "the file is not device data or is damaged (its header cannot be read)" : "the file cannot be read");
  } else if (status != kDataNoMemory && fault != nullptr) {
    *fault = FileNameOf(*definition) + ": " + (definition->loaded ? "the file is not device data or is damaged (its header cannot be read)" : "the file cannot be read");
  }
  // Runs once both streams are loaded, since a definition's directory can point into either of
  // them.
  if (status == kDataOk) status = CheckDeviceDataFiles(definition, companion, fault);
  if (status != kDataOk) {
    // Both streams are reset on failure, including one that was not loaded. The companion just
    // lets go of the shared scratch state; the definition then deletes it.
    CloseDeviceDataStream(companion);
    CloseDeviceDataStream(definition);
    return status;
  }
  DllLockGuard guard(0);
  // Published after all checks have passed, under the lock LastDeviceDataFormatLevel reads it
  // with.
  g_formatLevel = definition->formatLevel;
  return kDataOk;
}

uint16_t CloseDeviceDataStream(DeviceDataStream* stream) {
  if (stream == nullptr) return kDataBad;
  // Noted before the reset, because the result tells whether there was something to close; a
  // second close gives kDataBad and does no harm.
  const bool hadData = stream->loaded;
  stream->bytes.clear();
  stream->bytes.shrink_to_fit();
  stream->baseName.clear();
  stream->loaded = false;
  // The companion skips this and merely drops its pointer. Once the definition is closed, texts of
  // the companion can no longer be decoded, as its scratch state is gone.
  if (stream->ownsScratch && stream->scratch != nullptr) {
    if (stream->scratch->resourceLibrary != nullptr) FreeLibrary(stream->scratch->resourceLibrary);
    delete stream->scratch;
  }
  stream->scratch = nullptr;
  stream->ownsScratch = false;
  stream->companion = nullptr;
  return hadData ? kDataOk : kDataBad;
}

uint16_t ReadDataHeader(DeviceDataStream* stream, DeviceDataRecord** record) {
  // 160 is the end of the last field read here, the 64 bytes at 96.
  if (stream == nullptr || record == nullptr || !stream->loaded || stream->bytes.size() < 160) return kDataBad;
  auto* rec = new (std::nothrow) DeviceDataRecord;
  if (rec == nullptr) return kDataNoMemory;
  auto name = [&](size_t at) {
    // These names are plain ANSI, not complemented, and may fill all 64 bytes without a
    // terminator.
    std::string text(reinterpret_cast<const char*>(stream->bytes.data() + at), 64);
    text.resize(std::min(text.find('\0'), text.size()));
    return AnsiToWide(text);
  };
  rec->kind = 1;
  rec->stream = stream;
  rec->firstName = name(0);
  rec->name = name(96);
  // Undoes the packing of ReadStreamHeader: 0x01020003 gives 1, 2 and 3.
  rec->major = stream->version >> 24;
  rec->minor = (stream->version >> 16) & 0xFF;
  rec->build = stream->version & 0xFFFF;
  rec->formatLevel = stream->formatLevel;
  rec->baseName = stream->baseName;
  *record = rec;
  return kDataOk;
}

uint16_t FindRecordById(DeviceDataStream* definition, DeviceDataStream* companion, int kind, uint16_t id,
                        DeviceDataRecord** record) {
  return FindRecord(definition, companion, kind, id, 0, record);
}

uint16_t FindRecordByIndex(DeviceDataStream* definition, DeviceDataStream* companion, int kind, uint32_t index,
                           DeviceDataRecord** record) {
  // FindRecord takes index 0 as a search by identifier, so passing it on would look for a record
  // numbered 0.
  if (index == 0) return kDataNotFound;
  return FindRecord(definition, companion, kind, 0, index, record);
}

// Finds which record answers a parameter. For most numbers the number itself is the identifier;
// some runs of four share the record of their first number, so 0x0113 leads to kind 4, record
// 0x0112; for 0x8001, 0x8002, 0x8003 and 0x800B the current value picks the record.
void MapParamToRecord(uint16_t number, const uint32_t* value, int* kind, uint16_t* id) {
  // Without a value the selected identifier is 0.
  const uint16_t selected = value != nullptr ? static_cast<uint16_t>(*value) : 0;
  // The order of the tests matters: 0x110B to 0x110D and 0x1021 also lie within 0x1001 to 0x1113
  // and would come out as kind 3 if that range were tested first.
  if (number >= 0x110B && number <= 0x110D) {
    *kind = 4, *id = number;
  } else if (number == 0x0001 || number == 0x0103) {
    *kind = 1, *id = number;
  } else if (number >= 0x0112 && number <= 0x0115) {
    *kind = 4, *id = 0x0112;
  } else if (number >= 0x0116 && number <= 0x0119) {
    *kind = 4, *id = 0x0116;
  } else if (number >= 0x011A && number <= 0x011D) {
    *kind = 4, *id = 0x011A;
  } else if (number == 0x1021) {
    *kind = 4, *id = number;
  } else if (number >= 0x1001 && number <= 0x1113) {
    *kind = 3, *id = number;
  } else if (number == 0x8001) {
    *kind = 10, *id = selected;
  } else if (number == 0x8002) {
    *kind = 5, *id = selected;
  } else if (number == 0x8003) {
    *kind = 6, *id = selected;
  } else if (number == 0x800B) {
    *kind = 19, *id = selected;
  } else {
    *kind = 4, *id = number;
  }
}

uint16_t GetParamItem(DeviceDataStream* definition, DeviceDataStream* companion, uint16_t number,
                      const uint32_t* value, int* kind, DeviceDataRecord** record) {
  if (definition == nullptr || kind == nullptr || record == nullptr) return kDataBad;
  uint16_t id = 0;
  MapParamToRecord(number, value, kind, &id);
  if (*kind == 1) {
    if (number != 0x0001 && number != 0x0103) return kDataNotFound;
    DeviceDataRecord* header = nullptr;
    const uint16_t status = ReadDataHeader(definition, &header);
    if (status != kDataOk) return status;
    *record = header;
    return kDataOk;
  }
  DeviceDataRecord* item = nullptr;
  uint16_t status = FindRecordById(definition, companion, *kind, id, &item);
  // The item itself is the answer when there is no value to look for, or when the kind is neither
  // 3 nor 4. Otherwise the search goes on to the record of that value, and kind becomes 13 or 14.
  if (status != kDataOk || (*kind != 3 && *kind != 4) || value == nullptr) {
    if (status == kDataOk) *record = item;
    return status;
  }
  // The type given here does not steer the comparison; FindValueRecord goes by the type of each
  // candidate.
  TypedValue wanted;
  wanted.type = 5;
  wanted.size = 4;
  wanted.data.assign(4, 0);
  std::memcpy(wanted.data.data(), value, 4);
  DeviceDataRecord* found = nullptr;
  status = FindValueRecord(definition, companion, item, wanted, &found);
  // Freed before the status is looked at, so that both outcomes release the item; -1 accepts any
  // kind.
  FreeDeviceDataRecord(&item, -1);
  if (status != kDataOk) return status;
  *kind = found->kind;
  *record = found;
  return kDataOk;
}

uint16_t FindValueRecord(DeviceDataStream* definition, DeviceDataStream* companion, const DeviceDataRecord* item,
                         const TypedValue& value, DeviceDataRecord** record) {
  if (item == nullptr || record == nullptr) return kDataBad;
  if (item->kind != 3 && item->kind != 4) return kDataBad;
  // Items of kind 3 have their values in kind 13, those of kind 4 in kind 14.
  const int valueKind = item->kind == 3 ? 13 : 14;
  if (item->lists.empty() || item->lists[0].empty()) return kDataNotFound;
  for (uint16_t position : item->lists[0]) {
    DeviceDataRecord* candidate = nullptr;
    const uint16_t status = FindRecordByIndex(definition, companion, valueKind, position, &candidate);
    // A position that cannot be read ends the search with its status rather than being passed
    // over.
    if (status != kDataOk) return status;
    const TypedValue& mine = candidate->values.front();
    bool equal = false;
    // The candidate's type decides how much of the value counts. For types 2 and 3 it is the low
    // 16 bits, so 0x00010005 equals 5; for type 8 it is the low 8.
    switch (mine.type) {
      case 1: case 4: case 5: case 10:
        equal = mine.AsU32() == value.AsU32();
        break;
      case 2: case 3:
        equal = (mine.AsU32() & 0xFFFF) == (value.AsU32() & 0xFFFF);
        break;
      case 8:
        equal = (mine.AsU32() & 0xFF) == (value.AsU32() & 0xFF);
        break;
      case 6:
        // A value from GetParamItem carries no text, so it matches none but an empty one here.
        equal = mine.text == value.text;
        break;
      case 7: {
        float a = 0, b = 0;
        const uint32_t ua = mine.AsU32(), ub = value.AsU32();
        // The four bytes are taken as a float's bit pattern, not converted from an integer; as
        // floats, 0 and -0 are equal.
        std::memcpy(&a, &ua, 4);
        std::memcpy(&b, &ub, 4);
        equal = a == b;  // an unordered pair is unequal
        break;
      }
      default:
        break;
    }
    // The matching record goes to the caller, who has to free it; those that did not match are
    // freed on the way.
    if (equal) {
      *record = candidate;
      return kDataOk;
    }
    FreeDeviceDataRecord(&candidate, -1);
  }
  return kDataNotFound;
}

uint16_t GetTableEntry(const DeviceDataRecord* record, uint32_t index, uint8_t* type, uint16_t* size,
                       const TypedValue** value) {
  if (record == nullptr || (record->kind != 11 && record->kind != 22)) return kDataBad;
  // Indexes count from 1. One out of range still gives kDataOk and leaves the outputs untouched,
  // so a caller has to preset them to notice it.
  if (index == 0 || index > record->values.size()) return kDataOk;
  const TypedValue& v = record->values[index - 1];
  if (type) *type = v.type;
  if (size) *size = v.size;
  // Points into the record and is valid until that is freed.
  if (value) *value = &v;
  return kDataOk;
}

bool GetRangeRefs(const DeviceDataRecord* record, RangePairs* pairs) {
  // Hands out the range of the third reference. Kind 10 records read from a file have at least
  // three, a reference of 0 taking its place as well.
  if (record == nullptr || pairs == nullptr || record->kind != 10 || record->ranges.size() < 3) return false;
  *pairs = record->ranges[2];
  return true;
}

// Reads a number from the header by walking the fields before it. Field 3, for example, follows 2
// + 4 bytes of fields 1 and 2, so its count is at 234, its elements start at 236, and element 2 is
// at 240.
uint32_t GetHeaderField(DeviceDataStream* stream, int field, int elementSize, uint32_t index) {
  if (stream == nullptr || !stream->loaded || field < 1 || field > 41) return 0;
  Reader r(stream, 224);
  const uint32_t length = r.U32();
  const uint32_t end = kHeaderFieldsAt + length;
  if (!r.Ok() || end > stream->bytes.size()) return 0;
  for (int f = 1; f <= 41; ++f) {
    const FieldShape shape = kFields[f];
    const uint32_t count = shape.count != 0 ? 1 : r.U16();
    if (f == field) {
      // Text fields, a wrong element size and an index past the count all give 0, which callers
      // cannot tell from a stored 0.
      if (shape.element == 0 || index >= count || shape.element != elementSize) return 0;
      r.Skip(index * shape.element);
      // The element has to end within the header, not merely within the file.
      if (r.At() + shape.element > end) return 0;
      return shape.element == 1 ? r.U8() : shape.element == 2 ? r.U16() : r.U32();
    }
    // Elements without a fixed size carry their own 16-bit size, which is read first and then
    // skipped over.
    for (uint32_t i = 0; i < count && r.Ok(); ++i) r.Skip(shape.element != 0 ? shape.element : r.U16());
    if (!r.Ok() || r.At() > end) return 0;
  }
  return 0;
}

// The counterpart of GetHeaderField for the fields whose elements carry their own size; fields of
// fixed size are refused.
uint16_t GetHeaderFieldText(DeviceDataStream* stream, int field, uint32_t index, std::u16string* text) {
  if (stream == nullptr || text == nullptr || !stream->loaded || field < 1 || field > 41) return kDataBad;
  Reader r(stream, 224);
  const uint32_t length = r.U32();
  const uint32_t end = kHeaderFieldsAt + length;
  if (!r.Ok() || end > stream->bytes.size()) return kDataBad;
  for (int f = 1; f <= 41; ++f) {
    const FieldShape shape = kFields[f];
    const uint32_t count = shape.count != 0 ? 1 : r.U16();
    if (f == field) {
      if (shape.element != 0 || index >= count) return kDataBad;
      // Earlier elements differ in length, so each is stepped over by its own size.
      for (uint32_t i = 0; i < index && r.Ok(); ++i) r.Skip(r.U16());
      const uint16_t size = r.U16();
      std::vector<uint8_t> raw;
      if (!r.Ok() || r.At() + size > end || !r.Bytes(size, &raw)) return kDataBad;
      *text = DecodeComplemented(raw.data(), raw.size());
      return kDataOk;
    }
    for (uint32_t i = 0; i < count && r.Ok(); ++i) r.Skip(shape.element != 0 ? shape.element : r.U16());
    if (!r.Ok() || r.At() > end) return kDataBad;
  }
  return kDataBad;
}

// Clears the caller's pointer, so that a second call with it gives kDataBad instead of freeing
// twice. Kind -1 stands for any kind.
uint16_t FreeDeviceDataRecord(DeviceDataRecord** record, int kind) {
  if (record == nullptr) return kDataBad;
  DeviceDataRecord* rec = *record;
  *record = nullptr;
  if (rec == nullptr) return kDataBad;
  // A kind that does not match is reported, but the record goes all the
  // same: with the caller's pointer cleared nothing else could free it.
  const bool matches = kind == -1 || kind == rec->kind;
  delete rec;
  return matches ? kDataOk : kDataBad;
}

// Gives 0 until a pair has been opened. With several pairs open it tells the level of the latest,
// while each stream keeps its own in formatLevel.
uint32_t LastDeviceDataFormatLevel() {
  DllLockGuard guard(0);
  return g_formatLevel;
}

}  // namespace kzr
