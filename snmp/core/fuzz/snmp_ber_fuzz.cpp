// A datagram as an agent (or anything on the network) sends it, decoded as
// the sessions decode replies: into a PDU with its community target. The
// decoder answers a code for every datagram and reads nothing outside it.
#include <cstdint>
#include <cstring>

#include "CPmcAutoPtr.h"
#include "CPmsSnmpTarget.h"
#include "IPmsPdu.h"
#include "IPmsSnmpTarget.h"
#include "IPmsValue.h"
#include "PmsBer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static IPmsTranslatorRegistry* registry = [] {
    IPmsTranslatorRegistry* r = pms_translator_registry();
    r->select("TransStream");
    return r;
  }();
  // Exactly the datagram's bytes, so that a read past its end is caught.
  auto* copy = new unsigned char[size ? size : 1];
  if (size) std::memcpy(copy, data, size);
  CPmcAutoPtr<IPmsByteBuffer> buffer(pms_create_byte_buffer(nullptr));
  buffer->attach(copy, static_cast<unsigned>(size), IPmsByteBuffer::OWNER_LIBRARY);

  CPmcAutoPtr<IPmsPdu> pdu(pms_create_pdu(nullptr));
  CPmcAutoPtr<IPmsSnmpTarget> from(pms_create_community_target_object(nullptr));
  if (registry->decode(buffer.get(), pdu.get(), from.get(), PMS_TARGET_COMMUNITY) == PMC_S_OK) {
    // What the callers read of a reply.
    (void)pdu->request_id();
    (void)pdu->error_status();
    (void)pdu->error_index();
    for (;;) {
      IPmsOid* oid = nullptr;
      IPmsValue* value = nullptr;
      if (pdu->take_first(&oid, &value) != PMC_S_OK || (oid == nullptr && value == nullptr)) break;
      if (value) {
        unsigned length = 0;
        (void)value->get_bytes(&length, nullptr);
        if (IPmcString* text = value->to_text_string(nullptr)) text->release();
        value->release();
      }
      pms_release_oid(oid);
    }
  }
  return 0;
}
