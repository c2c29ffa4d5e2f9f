// The contexts that PSWInit and FWUPInit hand out. A context owns its search
// object, its SNMPv3 user object and, once a device is bound, its option and
// device-information objects. Callers see it only as an opaque handle; every
// export looks the handle up among the live contexts first, so a null, freed
// or made-up handle is refused instead of being used.
#pragma once

#include <cstdint>
#include <memory>

#include "CPSWDeviceFinder.h"
#include "CPSWDeviceInfo.h"
#include "PSWApi.h"
#include "PSWDeviceOption.h"
#include "PSWUsmParams.h"

class CPSWContext {
 public:
  enum class Kind : uint32_t { Psw = 0x43575350u /* "PSWC" */, Fwup = 0x43505746u /* "FWPC" */ };

  // A new context of the kind with its finder and user object; null when
  // they cannot be made (`alloc_failure` tells the context itself (3) from
  // its parts (-3)).
  static CPSWContext* create(Kind kind, long* alloc_failure);

  virtual void destroy();                                                              // 0
  virtual long search(const char* address, IPmcNetworkAddress::EProtocol kind, int version,
                      const PSWUsmParams& user, int timeout_ms, int retries, int max_size, int* found);  // 1
  virtual long bind(const char* address, IPmcNetworkAddress::EProtocol kind, int version, const PSWUsmParams& user,
                    int timeout_ms, int retries, int max_size);                        // 2
  virtual long copy_device_entry(int index, PSWDeviceInfo* record);                     // 3

  Kind kind() const { return kind_; }
  CPSWDeviceFinder* finder() const { return finder_.get(); }
  CPSWDeviceInfo* device_info() const { return device_info_.get(); }
  CPSWPlexoOption* option() const { return option_; }

  // The three community texts (empty: none given).
  char find_community[256];
  char write_community[256];
  char option_community[256];

 protected:
  explicit CPSWContext(Kind kind);
  virtual ~CPSWContext();

  // What the two kinds do differently: new objects, null when memory runs
  // out.
  virtual CPSWDeviceFinder* make_finder();
  virtual CPSWPlexoOption* make_option();
  virtual CPSWDeviceInfo* make_device_info();

  const Kind kind_;
  std::unique_ptr<CPSWDeviceFinder> finder_;
  std::unique_ptr<CPSWDeviceInfo> device_info_;
  IPSWPluginUSM* user_ = nullptr;
  CPSWPlexoOption* option_ = nullptr;
};

class CFWUPContext final : public CPSWContext {
 public:
  CFWUPContext();
  long search(const char* address, IPmcNetworkAddress::EProtocol kind, int version, const PSWUsmParams& user,
              int timeout_ms, int retries, int max_size, int* found) override;
  long bind(const char* address, IPmcNetworkAddress::EProtocol kind, int version, const PSWUsmParams& user,
            int timeout_ms, int retries, int max_size) override;
  long copy_device_entry(int index, PSWDeviceInfo* record) override;
  // Reads the printer's serial number into `out` (PSW_SERIAL_NUMBER_SIZE bytes).
  virtual long serial_number(char* out);                                              // 4

 protected:
  CPSWDeviceFinder* make_finder() override;
  CPSWPlexoOption* make_option() override;
  CPSWDeviceInfo* make_device_info() override;
};

// The live contexts. `find` answers the context of a handle, or null for a
// handle that names no live context.
void psw_register_context(CPSWContext* context);
bool psw_unregister_context(void* handle);
CPSWContext* psw_find_context(void* handle);
