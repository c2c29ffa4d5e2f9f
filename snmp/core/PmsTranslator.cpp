// The byte buffer of an exchange, the translator registry and the
// "TransStream" translator that registers itself when the library is loaded.
#include <cstdlib>
#include <cstring>
#include <new>

#include "CPmcAutoPtr.h"
#include "IPmcPtrList.h"
#include "PmsBerCodec.h"

namespace {

// Holds one block of bytes, the way it must be freed and a working position. position_ never
// exceeds length_: set_position checks it, and the methods that replace or give up the block reset
// it to 0.
class CPmsByteBuffer final : public IPmsByteBuffer {
 public:
  ~CPmsByteBuffer() override { free_data(); }

  void release() override { delete this; }

  long attach(unsigned char* data, unsigned length, int mode) override {
    if (data == nullptr && length != 0) return PMC_E_INVALIDARG;
    // The mode picks the deallocator: OWNER_HEAP memory goes to std::free, OWNER_LIBRARY memory to
    // delete[], and mixing the two is undefined. After a refusal the caller still holds the block
    // and the buffer is unchanged.
    if (mode != OWNER_LIBRARY && mode != OWNER_HEAP) return PMC_E_INVALIDARG;
    // The old block must go while mode_ still describes it; storing the new mode first could free
    // it the wrong way.
    free_data();
    data_ = data;
    length_ = data != nullptr ? length : 0;
    mode_ = mode;
    return PMC_S_OK;
  }

  // Hands the block to the caller, who must free it in the way it was allocated. The mode is not
  // reported, so the caller has to know it already.
  unsigned char* detach(unsigned* length) override {
    unsigned char* data = data_;
    if (length != nullptr) *length = length_;
    data_ = nullptr;
    length_ = 0;
    position_ = 0;
    return data;
  }

  void free_data() override {
    if (mode_ == OWNER_HEAP)
      std::free(data_);
    else
      delete[] data_;
    data_ = nullptr;
    length_ = 0;
    position_ = 0;
  }

  unsigned char* data() override { return data_; }
  const unsigned char* begin() override { return data_; }
  unsigned length() override { return length_; }

  long allocate(unsigned length) override {
    unsigned char* data = nullptr;
    // The new zero-filled block is obtained before the old one is freed, so a failed allocation
    // leaves the buffer as it was. Length 0 gives an empty buffer with a null pointer.
    if (length != 0 && (data = new (std::nothrow) unsigned char[length]()) == nullptr) return PMC_E_OUTOFMEMORY;
    free_data();
    data_ = data;
    length_ = length;
    mode_ = OWNER_LIBRARY;
    return PMC_S_OK;
  }

  unsigned char* position() override { return data_ != nullptr ? data_ + position_ : nullptr; }

  long set_position(unsigned offset) override {
    // An offset equal to the length is allowed and means the end: with 10 bytes, position 4 leaves
    // 6 remaining and position 10 leaves 0.
    if (offset > length_) return PMC_E_INVALIDARG;
    position_ = offset;
    return PMC_S_OK;
  }

  unsigned remaining() override { return length_ - position_; }

 private:
  unsigned char* data_ = nullptr;
  unsigned length_ = 0;
  unsigned position_ = 0;
  int mode_ = OWNER_LIBRARY;
};

// Keeps the known translators and the one in use. Encoding, decoding and peeking create a
// short-lived coder from selected_ for the call. Translators are borrowed, so they must stay alive
// as long as the registry may use them.
class CPmsTranslatorRegistry final : public IPmsTranslatorRegistry {
 public:
  long select(const char* name) override {
    if (name == nullptr) {
      selected_ = nullptr;
      return PMC_S_OK;
    }
    IPmsTranslator* found = find(name);
    // An unknown name leaves the earlier selection in force.
    if (found == nullptr) return PMC_E_INVALIDARG;
    selected_ = found;
    return PMC_S_OK;
  }

  const char* selected_name() override { return selected_ != nullptr ? selected_->name() : nullptr; }

  long encode(IPmsPdu* pdu, IPmsSnmpTarget* target, IPmsByteBuffer* buffer, int* count) override {
    long code = PMC_S_OK;
    IPmsSnmpPacket* packet = pms_create_snmp_packet(&code);
    if (packet == nullptr) return code;
    packet->set_pdu(pdu);
    packet->set_target(target);
    code = encode(packet, buffer, count);
    // Both parts are taken back after success and failure alike, so that releasing the temporary
    // packet does not take the caller's objects with it.
    packet->take_pdu();
    packet->take_target();
    packet->release();
    return code;
  }

  long encode(IPmsSnmpPacket* packet, IPmsByteBuffer* buffer, int* count) override {
    if (selected_ == nullptr) return PMC_E_NOTRANSLATOR;
    if (packet == nullptr || buffer == nullptr) return PMC_E_INVALIDARG;
    long code = PMC_S_OK;
    IPmsMessageEncoder* encoder = selected_->create_encoder(&code);
    if (encoder == nullptr) return code;
    encoder->set_buffer(buffer);
    code = encoder->packet(packet);
    // The count is written whatever code the encoder returned; it stays untouched only when the
    // call ended before an encoder existed.
    if (count != nullptr) *count = encoder->var_bind_count();
    encoder->release();
    return code;
  }

  long decode(IPmsByteBuffer* buffer, IPmsPdu* pdu, IPmsSnmpTarget* target, int translate_type) override {
    long code = PMC_S_OK;
    IPmsSnmpPacket* packet = pms_create_snmp_packet(&code);
    if (packet == nullptr) return code;
    packet->set_pdu(pdu);
    packet->set_target(target);
    code = decode(buffer, packet, translate_type);
    // The caller keeps what it gave; parts the decoder had to make go.
    if (packet->pdu() == pdu) packet->take_pdu();
    if (packet->target() == target) packet->take_target();
    packet->release();
    return code;
  }

  long decode(IPmsByteBuffer* buffer, IPmsSnmpPacket* packet, int translate_type) override {
    if (selected_ == nullptr) return PMC_E_NOTRANSLATOR;
    if (packet == nullptr || buffer == nullptr) return PMC_E_INVALIDARG;
    long code = PMC_S_OK;
    IPmsMessageDecoder* decoder = selected_->create_decoder(&code);
    if (decoder == nullptr) return code;
    decoder->set_buffer(buffer);
    decoder->set_translate_type(translate_type);
    code = decoder->packet(packet);
    decoder->release();
    return code;
  }

  long peek(IPmsByteBuffer* buffer, int* error_status, int* request_id, int translate_type) override {
    if (selected_ == nullptr) return PMC_E_NOTRANSLATOR;
    if (buffer == nullptr || error_status == nullptr || request_id == nullptr) return PMC_E_INVALIDARG;
    long code = PMC_S_OK;
    // The two holders clean up on the early returns as well. The decoder, made last, goes before
    // the packet it worked on.
    CPmcAutoPtr<IPmsSnmpPacket> packet(pms_create_snmp_packet(&code));
    if (!packet) return code;
    CPmcAutoPtr<IPmsMessageDecoder> decoder(selected_->create_decoder(&code));
    if (!decoder) return code;
    decoder->set_buffer(buffer);
    decoder->set_translate_type(translate_type);
    decoder->set_peek(true);
    code = decoder->packet(packet.get());
    // On failure the caller's two variables keep their old values.
    if (code == PMC_S_OK) {
      *error_status = packet->pdu()->error_status();
      *request_id = packet->pdu()->request_id();
    }
    return code;
  }

  long add_translator(IPmsTranslator* translator) override {
    if (translator == nullptr) return PMC_E_INVALIDARG;
    long code = translators_.push_back(translator);
    // The translator added last becomes the selected one, without a call to select.
    if (code == PMC_S_OK) selected_ = translator;
    return code;
  }

 private:
  IPmsTranslator* find(const char* name) {
    IPmcPtrListIterator* it = translators_.create_iterator(nullptr);
    if (it == nullptr) return nullptr;
    IPmsTranslator* found = nullptr;
    // The first translator with the name wins and ends the loop; the iterator is released whether
    // or not one was found.
    for (IPmsTranslator* t; found == nullptr && (t = translators_.get(it)) != nullptr; translators_.next(it))
      if (std::strcmp(t->name(), name) == 0) found = t;
    translators_.release_iterator(it);
    return found;
  }

  CPmcPtrList<IPmsTranslator, CPmcBorrowingPolicy<IPmsTranslator>> translators_;
  IPmsTranslator* selected_ = nullptr;
};

class CPmsTransStream final : public IPmsTranslator {
 public:
  // This call completes the registry's construction before the translator's own, so at exit the
  // registry is destroyed after the translator it points to.
  CPmsTransStream() { pms_translator_registry()->add_translator(this); }
  const char* name() override { return "TransStream"; }
  IPmsMessageEncoder* create_encoder(long* result) override { return pms_create_ber_encoder(result); }
  IPmsMessageDecoder* create_decoder(long* result) override { return pms_create_ber_decoder(result); }
};

}  // namespace

IPmsByteBuffer* pms_create_byte_buffer(long* result) {
  CPmsByteBuffer* buffer = new (std::nothrow) CPmsByteBuffer;
  pmc_put(result, buffer != nullptr ? PMC_S_OK : PMC_E_OUTOFMEMORY);
  return buffer;
}

IPmsTranslatorRegistry* pms_translator_registry() {
  // Built on the first call, so a translator that registers from a global constructor finds it
  // ready, whatever order the globals are initialised in.
  static CPmsTranslatorRegistry registry;
  return &registry;
}

namespace {
// Constructed when the library is loaded; registers and selects itself.
CPmsTransStream g_trans_stream;
}  // namespace
