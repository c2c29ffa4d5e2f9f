// The message coder of the framework's SNMPv1/SNMPv2c exchanges: the byte
// buffer of one exchange, the BER encoder and decoder, the translator that
// makes them ("TransStream") and the process-wide translator registry through
// which sessions encode requests, decode datagrams and peek at their ids.
#pragma once

#include "IPmsPdu.h"
#include "IPmsSnmpTarget.h"
#include "PmcResult.h"

// One encoded message or received datagram. The encoder writes a message
// backwards from the end of the data and leaves the position at its first
// byte; senders send from the position to the end; the decoder reads from the
// position to the end.
class IPmsByteBuffer {
 public:
  enum : int {
    OWNER_LIBRARY = 1,  // allocated by allocate(): freed with delete[]
    OWNER_HEAP = 2,     // allocated with malloc: freed with free
  };
  virtual void release() = 0;                                            // 0
  virtual long attach(unsigned char* data, unsigned length, int mode) = 0;  // 1: takes the data
  virtual unsigned char* detach(unsigned* length) = 0;                   // 2: hands the data over
  virtual void free_data() = 0;                                          // 3
  virtual unsigned char* data() = 0;                                     // 4
  virtual const unsigned char* begin() = 0;                              // 5
  virtual unsigned length() = 0;                                         // 6
  virtual long allocate(unsigned length) = 0;                            // 7: new zeroed data, mode 1
  virtual unsigned char* position() = 0;                                 // 8
  virtual long set_position(unsigned offset) = 0;                        // 9: -2 past the end
  virtual unsigned remaining() = 0;                                      // 10: from the position to the end
  virtual ~IPmsByteBuffer() = default;                                   // 11
};

// A new empty buffer; -3 when memory runs out.
IPmsByteBuffer* pms_create_byte_buffer(long* result);

// Operations of the encoder and of the decoder (one slot order for both).
class IPmsMessageCoder : public IPmsSnmpTargetVisitor {
 public:
  // 0 visit_community, 1 visit_usm (from IPmsSnmpTargetVisitor)
  virtual ~IPmsMessageCoder() = default;                   // 2
  virtual void release() = 0;                              // 3
  virtual long packet(IPmsSnmpPacket* packet) = 0;         // 4
  virtual long pdu(IPmsPdu* pdu) = 0;                      // 5
  virtual long var_bind_list(IPmsVarBindList* list) = 0;   // 6
  virtual long var_bind(IPmsVarBind* binding) = 0;         // 7
  virtual long request_header(IPmsPdu* pdu) = 0;           // 8
  virtual long trap_v1_header(IPmsPdu* pdu) = 0;           // 9
  virtual long trap_v2_header(IPmsPdu* pdu) = 0;           // 10: -5

  // Set before packet().
  virtual void set_buffer(IPmsByteBuffer* buffer) = 0;
};

class IPmsMessageEncoder : public IPmsMessageCoder {
 public:
  // Bindings written by the last packet(): after -211 those that fitted,
  // counted from the end of the list.
  virtual int var_bind_count() = 0;
};

class IPmsMessageDecoder : public IPmsMessageCoder {
 public:
  // The target kind to create when the packet has none (-1: none given).
  virtual void set_translate_type(int type) = 0;
  // Stop after the PDU header (request id, error status, error index).
  virtual void set_peek(bool peek) = 0;
};

// A translator: a named maker of encoders and decoders.
class IPmsTranslator {
 public:
  virtual const char* name() = 0;                                // 0
  virtual IPmsMessageEncoder* create_encoder(long* result) = 0;  // 1
  virtual IPmsMessageDecoder* create_decoder(long* result) = 0;  // 2

 protected:
  ~IPmsTranslator() = default;
};

class IPmsTranslatorRegistry {
 public:
  virtual long select(const char* name) = 0;                                                    // 0
  virtual const char* selected_name() = 0;                                                      // 1
  virtual long encode(IPmsPdu* pdu, IPmsSnmpTarget* target, IPmsByteBuffer* buffer, int* count) = 0;  // 2
  virtual long encode(IPmsSnmpPacket* packet, IPmsByteBuffer* buffer, int* count) = 0;          // 3
  virtual long decode(IPmsByteBuffer* buffer, IPmsPdu* pdu, IPmsSnmpTarget* target, int translate_type) = 0;  // 4
  virtual long decode(IPmsByteBuffer* buffer, IPmsSnmpPacket* packet, int translate_type) = 0;  // 5
  virtual long peek(IPmsByteBuffer* buffer, int* error_status, int* request_id, int translate_type) = 0;  // 6
  // Adds a translator (a static object, never released) and selects it.
  virtual long add_translator(IPmsTranslator* translator) = 0;

 protected:
  ~IPmsTranslatorRegistry() = default;
};

// The process's registry, made on first use; "TransStream" is registered and
// selected when the library is loaded.
IPmsTranslatorRegistry* pms_translator_registry();

// The BER coders (no buffer, message version -1).
IPmsMessageEncoder* pms_create_ber_encoder(long* result);
IPmsMessageDecoder* pms_create_ber_decoder(long* result);
