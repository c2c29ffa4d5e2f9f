/*
 * Keeps an object identifier as dotted decimal text and does its editing directly on that text,
 * parsing numbers out only when they are needed. Setters store what they are given, so malformed
 * text comes to light later, when a component is parsed or validity is asked for. Identifiers from
 * other implementations are first turned into text through their value interface, after which both
 * kinds take the same path. Cutting and removing rest on counting dots and finding component
 * offsets. Index encoding appends components to a target, and decoding parses components from a
 * source, which stays unchanged unless a take method then removes what was used.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "PmsValues.h"

namespace {

// Parses one component [p, end) as a 32-bit number.
bool component_value(const char* p, const char* end, uint32_t& out) {
  // An empty component is an error, so "1..3" and "1.3." both fail when their components are
  // parsed.
  if (p == end) return false;
  uint64_t value = 0;
  for (; p != end; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10u + static_cast<uint64_t>(*p - '0');
    // Checked after each digit, so the 64-bit value never exceeds 32 bits before the next
    // multiplication and cannot wrap. 4294967295 passes, 4294967296 fails.
    if (value > 0xFFFFFFFFu) return false;
  }
  out = static_cast<uint32_t>(value);
  return true;
}

// The text of an IPmsOid of any origin.
std::string oid_text(IPmsOid* oid) {
  // The length goes along with the pointer, so the copy does not depend on a search for the
  // terminator.
  if (CPmsOid* own = pms_oid_object(oid)) return std::string(own->text().data(), static_cast<size_t>(own->text().length()));
  // Any other implementation is read through its value side. Without one, or when it gives no
  // bytes, the result is empty text, the same as for an empty identifier.
  IPmsValue* value = pms_oid_value(oid);
  if (value == nullptr) return std::string();
  unsigned length = 0;
  const unsigned char* bytes = value->get_bytes(&length, nullptr);
  return bytes != nullptr ? std::string(reinterpret_cast<const char*>(bytes), length) : std::string();
}

}  // namespace

// A cross-cast between two interfaces of one object. It yields null when the object does not offer
// the value interface, so callers test the result.
IPmsValue* pms_oid_value(IPmsOid* oid) { return oid != nullptr ? dynamic_cast<IPmsValue*>(oid) : nullptr; }

// The release goes through the value side. Null is accepted, and an object without a value side is
// left alone.
void pms_release_oid(IPmsOid* oid) {
  if (IPmsValue* value = pms_oid_value(oid)) value->release();
}

CPmsOid* pms_oid_object(IPmsOid* oid) { return oid != nullptr ? dynamic_cast<CPmsOid*>(oid) : nullptr; }

// An empty identifier gives true with no components, while null gives false. After a parse failure
// `out` may still hold the components before the bad one, so use it only on true.
bool pms_oid_subids(IPmsOid* oid, std::vector<uint32_t>& out) {
  out.clear();
  if (oid == nullptr) return false;
  if (CPmsOid* own = pms_oid_object(oid)) return own->subids(out);
  CPmsOid copy;
  const std::string text = oid_text(oid);
  copy.set_text(text.c_str());
  return copy.subids(out);
}

// Counts dots plus one without checking the components: "1.3.6" gives 3, and so does "1..3".
unsigned pms_oid_text_count(const char* text) {
  if (text == nullptr || *text == 0) return 0;
  unsigned count = 1;
  for (; *text != 0; ++text)
    if (*text == '.') ++count;
  return count;
}

// Walks the common start of both texts, then decides by the first characters that differ. The
// order is that of characters, not of component values. Null counts as empty text.
int pms_oid_relation(const char* a, const char* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a != nullptr ? a : "");
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b != nullptr ? b : "");
  while (*x != 0 && *x == *y) {
    ++x;
    ++y;
  }
  if (*x != 0 && *y != 0) return *y < *x ? PMS_OID_AFTER : PMS_OID_BEFORE;
  if (*x == 0 && *y == 0) return PMS_OID_EQUAL;
  // The dot is what proves a parent. "1.3" against "1.3.6" stops at '.', so the other lies below;
  // against "1.30" it stops at '0', so this one merely comes before.
  if (*x == 0) return *y == '.' ? PMS_OID_OTHER_BELOW : PMS_OID_BEFORE;
  return *x == '.' ? PMS_OID_THIS_BELOW : PMS_OID_AFTER;
}

// ---- IPmsValue side --------------------------------------------------------------

long CPmsOid::assign(IPmsValue* source) {
  if (source == nullptr || source->type() != PMS_ASN_OID) return PMC_E_INVALIDARG;
  if (source == static_cast<IPmsValue*>(this)) return PMC_S_OK;
  // The text is copied out before text_ is written, so the source's buffer is no longer needed by
  // then.
  const std::string text = oid_text(source->as_oid());
  text_.assign(text.data(), static_cast<int>(text.size()));
  return PMC_S_OK;
}

// Compares the text exactly, so "1.03" and "1.3" differ although their components parse to the
// same numbers.
bool CPmsOid::equals(IPmsValue* other) {
  if (other == nullptr || other->type() != PMS_ASN_OID) return false;
  return oid_text(other->as_oid()) == text_.data();
}

// Checks form only: digits between single dots and no leading zeros. Empty text counts as valid.
// The 32-bit range is checked by the parsing methods instead.
bool CPmsOid::is_valid() {
  const char* p = text_.data();
  if (*p == 0) return true;
  for (;;) {
    if (*p < '0' || *p > '9') return false;
    if (*p == '0' && p[1] >= '0' && p[1] <= '9') return false;  // leading zero
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == 0) return true;
    // Steps over the dot, so the next round demands a digit. That is how a trailing or doubled dot
    // is rejected.
    if (*p++ != '.') return false;
  }
}

// A failure arrives as -1 and turns into the largest unsigned value, so callers must look at `err`
// to tell it from a real component.
unsigned CPmsOid::to_uint(long* err) { return static_cast<unsigned>(element(0, err)); }

long CPmsOid::write_text(IPmcString* out) {
  if (out == nullptr) return PMC_E_INVALIDARG;
  return out->assign(text_.data(), static_cast<unsigned>(text_.length()));
}

// The bytes are the dotted text itself. The pointer leads into this object's buffer, so it must
// not be used after the identifier changes or is released.
const unsigned char* CPmsOid::get_bytes(unsigned* length, long* err) {
  if (length == nullptr) {
    pmc_put(err, PMC_E_INVALIDARG);
    return nullptr;
  }
  *length = static_cast<unsigned>(text_.length());
  pmc_put(err, PMC_S_OK);
  return reinterpret_cast<const unsigned char*>(text_.data());
}

long CPmsOid::write_bytes(IPmcString* out) { return write_text(out); }

long CPmsOid::set_uint(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%u", value);
  text_.assign(text);
  return PMC_S_OK;
}

// Null bytes mean an empty identifier and succeed whatever the length. The upper limit keeps the
// length within an int; a longer input clears the text and fails.
long CPmsOid::set_bytes(const unsigned char* bytes, unsigned length) {
  if (bytes == nullptr || length > 0x7FFFFFF0u) {
    text_.clear();
    return bytes == nullptr ? PMC_S_OK : PMC_E_INVALIDARG;
  }
  text_.assign(reinterpret_cast<const char*>(bytes), static_cast<int>(length));
  return PMC_S_OK;
}

unsigned CPmsOid::count() { return pms_oid_text_count(text_.data()); }

// Components this identifier takes up inside an index: "1.3.6" needs 3 when implied, otherwise 4,
// because its own count goes in front.
long CPmsOid::index_length(int implied) { return static_cast<long>(count()) + (implied ? 0 : 1); }

// Position of the first character of component `index`. In "1.3.6", index 1 gives 2 and index 2
// gives 4; an index past the end gives the text length.
int CPmsOid::offset_of(unsigned index) const {
  if (index == 0) return 0;
  unsigned seen = 0;
  for (int i = 0; i < text_.length(); ++i)
    if (text_.data()[i] == '.' && ++seen == index) return i + 1;
  return text_.length();
}

// Each kind of failure has its own code: empty identifier, index past the end, malformed
// component. Where long has 32 bits a large component can come back negative too, so test `err`
// rather than the sign.
long CPmsOid::element(unsigned index, long* err) {
  const unsigned total = count();
  if (total == 0) {
    pmc_put(err, PMC_E_NOTRANSLATOR);
    return -1;
  }
  if (index >= total) {
    pmc_put(err, PMC_E_NOVARBIND);
    return -1;
  }
  const char* start = text_.data() + offset_of(index);
  const char* end = std::strchr(start, '.');
  if (end == nullptr) end = text_.data() + text_.length();
  uint32_t value = 0;
  if (!component_value(start, end, value)) {
    pmc_put(err, PMC_E_INVALIDARG);
    return -1;
  }
  pmc_put(err, PMC_S_OK);
  return static_cast<long>(value);
}

// Stops at the first bad component and leaves the earlier ones in `out`.
bool CPmsOid::subids(std::vector<uint32_t>& out) const {
  out.clear();
  const char* p = text_.data();
  if (*p == 0) return true;
  for (;;) {
    const char* end = std::strchr(p, '.');
    if (end == nullptr) end = text_.data() + text_.length();
    uint32_t value = 0;
    if (!component_value(p, end, value)) return false;
    out.push_back(value);
    if (*end == 0) return true;
    p = end + 1;
  }
}

// Zero ids give empty text. The number buffer has room for a dot, ten digits and the terminator.
void CPmsOid::set_subids(const uint32_t* ids, size_t n) {
  std::string text;
  text.reserve(n * 4);
  char number[16];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(number, sizeof number, i == 0 ? "%u" : ".%u", ids[i]);
    text += number;
  }
  text_.assign(text.data(), static_cast<int>(text.size()));
}

long CPmsOid::append_index(IPmsOid* oid, int implied) {
  if (oid == nullptr) return PMC_E_INVALIDARG;
  const std::string text(text_.data(), static_cast<size_t>(text_.length()));  // `oid` may be this
  const unsigned n = pms_oid_text_count(text.c_str());
  if (!implied) {
    long code = oid->append_number(n);
    if (code != PMC_S_OK) return code;
  }
  return oid->append_text(text.c_str());
}

long CPmsOid::to_index(IPmsOid* oid, int implied) {
  if (oid == nullptr) return PMC_E_INVALIDARG;
  // Clearing the target would wipe the text to be encoded, so a copy does the encoding. The copy
  // is a different object, so this branch is not entered twice.
  if (oid == static_cast<IPmsOid*>(this)) {
    CPmsOid copy;
    copy.text_ = text_;
    return copy.to_index(oid, implied);
  }
  IPmsValue* value = pms_oid_value(oid);
  if (value == nullptr) return PMC_E_INVALIDARG;
  value->clear();
  return append_index(oid, implied);
}

// From 3.1.3.6.9 without `implied`, the leading 3 is the length and 1.3.6 is stored; the 9 is
// ignored here. With `implied`, `count` gives the length and -1 takes everything. The source is
// parsed into `ids` first, so it may be this object.
long CPmsOid::from_index(IPmsOid* oid, int implied, int count) {
  if (oid == nullptr) return PMC_E_INVALIDARG;
  std::vector<uint32_t> ids;
  if (!pms_oid_subids(oid, ids)) return PMC_E_BADINDEX;
  size_t pos = 0;
  size_t n;
  if (!implied) {
    if (ids.empty()) return PMC_E_BADINDEX;
    n = ids[pos++];
  } else if (count == -1) {
    n = ids.size();
  } else {
    if (count < 0) return PMC_E_BADINDEX;
    n = static_cast<size_t>(count);
  }
  // Written as a subtraction because `pos` never exceeds the size, whereas adding a huge `n` to
  // `pos` could wrap.
  if (n > ids.size() - pos) return PMC_E_BADINDEX;
  set_subids(ids.data() + pos, n);
  return PMC_S_OK;
}

void* CPmsOid::own_view(unsigned identity) {
  // The cast picks the IPmsOid part before the pointer becomes void*, so a caller has to cast it
  // back to that same type.
  if (identity == PMS_VIEW_OID || identity == PMS_VIEW_OWN_BASE + PMS_ASN_OID) return static_cast<IPmsOid*>(this);
  return nullptr;
}

// ---- IPmsOid side ------------------------------------------------------------------

IPmsOid* CPmsOid::clone_oid(long* err) {
  // The result is the OID view of a newly cloned value, and releasing it goes through the value
  // side.
  IPmsValue* copy = CPmsValueBase::clone(err);
  return copy != nullptr ? copy->as_oid() : nullptr;
}

int CPmsOid::compare_text(const char* text, long* err) {
  if (text == nullptr) {
    pmc_put(err, PMC_E_INVALIDARG);
    return -1;
  }
  pmc_put(err, PMC_S_OK);
  return pms_oid_relation(text_.data(), text);
}

int CPmsOid::compare(IPmsOid* other, long* err) {
  if (other == nullptr) {
    pmc_put(err, PMC_E_INVALIDARG);
    return -1;
  }
  return compare_text(oid_text(other).c_str(), err);
}

long CPmsOid::remove_prefix_text(const char* text) {
  if (text == nullptr) return PMC_E_INVALIDARG;
  const int relation = pms_oid_relation(text_.data(), text);
  if (relation != PMS_OID_EQUAL && relation != PMS_OID_THIS_BELOW) return PMC_E_INVALIDARG;
  const unsigned n = pms_oid_text_count(text);
  // Reached with both texts empty. remove() would answer that with an error, as there is no
  // component to cut.
  if (n == 0) return PMC_S_OK;
  return remove(0, static_cast<int>(n));
}

long CPmsOid::remove_prefix(IPmsOid* other) {
  if (other == nullptr) return PMC_E_INVALIDARG;
  return remove_prefix_text(oid_text(other).c_str());
}

// Empty text is a success that adds no dot, so joining with an empty identifier leaves no stray
// separator.
long CPmsOid::append_text(const char* text) {
  if (text == nullptr || *text == 0) return PMC_S_OK;
  // Text inside our own buffer could move or be overwritten once the dot is appended, so it is
  // copied out first.
  if (text >= text_.data() && text <= text_.data() + text_.length()) {
    const std::string copy(text);
    return append_text(copy.c_str());
  }
  if (!text_.is_empty()) text_.append('.');
  text_.append(text);
  return PMC_S_OK;
}

long CPmsOid::append_number(unsigned number) {
  char text[16];
  std::snprintf(text, sizeof text, "%u", number);
  return append_text(text);
}

long CPmsOid::append_oid(IPmsOid* other) {
  if (other == nullptr) return PMC_E_INVALIDARG;
  const std::string text = oid_text(other);
  return append_text(text.c_str());
}

// The temporary value exists just for the encoding and is released whether or not that succeeds.
long CPmsOid::append_index_text(const char* text, int type, int implied) {
  if (text == nullptr) return PMC_E_INVALIDARG;
  long code = PMC_S_OK;
  IPmsValue* value = pms_create_value_from_text(text, type, &code);
  if (value == nullptr) return code;
  code = value->append_index(this, implied);
  value->release();
  return code;
}

long CPmsOid::append_index_value(IPmsValue* value, int implied) {
  if (value == nullptr) return PMC_E_INVALIDARG;
  return value->append_index(this, implied);
}

void CPmsOid::cut_prefix(unsigned n, CPmcText& prefix) {
  const unsigned total = count();
  if (n >= total) {
    prefix = text_;
    text_.clear();
    return;
  }
  if (n == 0) {
    prefix.clear();
    return;
  }
  const int offset = offset_of(n);  // first character of component n
  text_.copy_range(prefix, 0, offset - 1);
  text_.erase(0, offset);
}

IPmsOid* CPmsOid::split_prefix(unsigned n, long* err) {
  long code = PMC_S_OK;
  // Made before anything is cut, so a failed creation leaves this identifier whole.
  IPmsValue* value = pms_create_value(PMS_ASN_OID, &code);
  if (value == nullptr) {
    pmc_put(err, code);
    return nullptr;
  }
  CPmsOid* head = static_cast<CPmsOid*>(value->as_oid());
  cut_prefix(n, head->text_);
  pmc_put(err, PMC_S_OK);
  return head;
}

long CPmsOid::split_prefix_into(IPmsValue* target, unsigned n) {
  if (target == nullptr || target->type() != PMS_ASN_OID) return PMC_E_INVALIDARG;
  CPmcText prefix;
  // The prefix passes through a local text, so the cut is finished before the target is written.
  cut_prefix(n, prefix);
  return target->set_text(prefix.data());
}

long CPmsOid::pop_number(long* err) {
  long code = PMC_S_OK;
  // Read before removing: an empty identifier or a malformed first component leaves the text
  // unchanged.
  const long value = element(0, &code);
  if (code != PMC_S_OK) {
    pmc_put(err, code);
    return -1;
  }
  remove(0, 1);
  pmc_put(err, PMC_S_OK);
  return value;
}

IPmcString* CPmsOid::split_prefix_text(unsigned n, long* err) {
  long code = PMC_S_OK;
  IPmcString* string = pmc_create_string(&code);
  if (string == nullptr) {
    pmc_put(err, code);
    return nullptr;
  }
  code = split_prefix_text_into(string, n);
  pmc_put(err, code);
  return string;
}

long CPmsOid::split_prefix_text_into(IPmcString* out, unsigned n) {
  if (out == nullptr) return PMC_E_INVALIDARG;
  CPmcText prefix;
  cut_prefix(n, prefix);
  return out->assign(prefix.data(), static_cast<unsigned>(prefix.length()));
}

// The caller owns the returned value. When decoding fails, the value is released here and no
// components are removed.
IPmsValue* CPmsOid::take_index_value(int type, int implied, int n, long* err) {
  long code = PMC_S_OK;
  IPmsValue* value = pms_create_value(type, &code);
  if (value == nullptr) {
    pmc_put(err, code);
    return nullptr;
  }
  code = take_index_into(value, implied, n);
  if (code != PMC_S_OK) {
    value->release();
    pmc_put(err, code);
    return nullptr;
  }
  pmc_put(err, PMC_S_OK);
  return value;
}

long CPmsOid::take_index_into(IPmsValue* value, int implied, int n) {
  if (value == nullptr) return PMC_E_INVALIDARG;
  long code = value->from_index(this, implied, n);
  if (code != PMC_S_OK) return code;
  // An implied fixed length states what was used; otherwise the decoded value knows its size. An
  // OID value "1.3.6" with its length in front used 4 components.
  const long consumed = (implied && n != -1) ? n : value->index_length(implied);
  if (consumed <= 0 || count() == 0) return PMC_S_OK;
  // Using up everything is passed as -1, which remove() reads as "to the end".
  return remove(0, consumed >= static_cast<long>(count()) ? -1 : static_cast<int>(consumed));
}

// A negative `n`, or one past the end, cuts to the end. `first` must name an existing component,
// so an empty identifier is an error even when `n` is 0.
long CPmsOid::remove(unsigned first, int n) {
  const unsigned total = count();
  if (first >= total) return PMC_E_INVALIDARG;
  if (n < 0 || static_cast<unsigned>(n) >= total - first) n = static_cast<int>(total - first);
  if (n == 0) return PMC_S_OK;
  const unsigned last = first + static_cast<unsigned>(n);  // first component kept after the cut
  if (first == 0) {
    if (last >= total)
      text_.clear();
    else
      text_.erase(0, offset_of(last));
  } else {
    const int from = offset_of(first) - 1;  // the dot before component `first`
    const int to = last >= total ? text_.length() : offset_of(last) - 1;
    text_.erase(from, to - from);
  }
  return PMC_S_OK;
}

// Decodes like take_index_value() but keeps the components in place, and passes no fixed length,
// so an implied value is offered everything there is.
IPmsValue* CPmsOid::index_value(int type, int implied, long* err) {
  long code = PMC_S_OK;
  IPmsValue* value = pms_create_value(type, &code);
  if (value == nullptr) {
    pmc_put(err, code);
    return nullptr;
  }
  code = value->from_index(this, implied, -1);
  if (code != PMC_S_OK) {
    value->release();
    pmc_put(err, code);
    return nullptr;
  }
  pmc_put(err, PMC_S_OK);
  return value;
}

long CPmsOid::index_into(IPmsValue* value, int implied) {
  if (value == nullptr) return PMC_E_INVALIDARG;
  return value->from_index(this, implied, -1);
}

long CPmsOid::assign_index(IPmsValue* value, int implied) {
  if (value == nullptr) return PMC_E_INVALIDARG;
  return value->to_index(this, implied);
}
