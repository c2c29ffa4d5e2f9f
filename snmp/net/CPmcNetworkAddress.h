// CPmcNetworkAddress: the framework's network address object (an address text,
// its protocol kind and a port). See IPmcNetworkAddress.h.
#pragma once

#include "IPmcNetworkAddress.h"

class CPmcNetworkAddress final : public IPmcNetworkAddress {
 public:
  CPmcNetworkAddress() = default;
  CPmcNetworkAddress(const CPmcNetworkAddress&) = delete;
  CPmcNetworkAddress& operator=(const CPmcNetworkAddress&) = delete;
  ~CPmcNetworkAddress();

  void release() override;
  long set_text(const char* text) override;
  long set(const char* text, EProtocol kind, unsigned short port) override;
  IPmcString* text() override { return text_; }
  long get(IPmcString** copy, EProtocol* kind, unsigned short* port) override;
  long set_kind(EProtocol kind) override;
  long set_port(unsigned short port) override;
  EProtocol kind() override { return kind_; }
  unsigned short port() override { return port_; }
  bool equals(IPmcNetworkAddress* other) override;
  long clone(IPmcNetworkAddress** copy) override;
  bool is_valid() override;
  long normalise() override;
  const char* text_data() override;

 private:
  // Stores the text with A-F lower-cased.
  long store_text(const char* text);

  IPmcString* text_ = nullptr;
  EProtocol kind_ = PROTOCOL_NONE;
  unsigned short port_ = 0;
};
