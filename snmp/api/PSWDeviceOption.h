// The printer option objects of qvsnmp: what the library knows about the
// installed options of one printer (system name, firmware text, memory, RAM
// disk, duplex unit, scanner, copier and fax units, input trays and their
// paper), read with a fixed series of SNMP requests and handed out by name.
//
//   IPSWDeviceOption            the operations, all pure
//   CPSWDevCommOption           the data and the readers (abstract)
//     CPSWPlexoOption           binds only the supported model (sysObjectID)
//       CFWUPOption             the same without the model check
//     CFWUPDevCommOption        a variant that keeps no protocol kind (abstract)
#pragma once

#include <cstdint>

#include "IPmcNetworkAddress.h"
#include "PSWUsmParams.h"

#if defined(__GNUC__)
#define PSW_EXPORT_CLASS __attribute__((visibility("default")))
#else
#define PSW_EXPORT_CLASS
#endif

// The sysObjectID of the one printer model the device-communication side serves.
struct PSWEndpoint;

#define PSW_SUPPORTED_MODEL_OID "1.3.6.1.4.1.32473.2.10898.2.100.10.52.1345795073"

struct PSWOptionDeviceRow {
  int index;
  int state;
  char description[64];
};

struct PSWOptionInputTray {
  int number;              // running number, 1 for the first row
  int type;                // prtInputType
  int mediaSize;           // media size code, 10000 when unknown
  int direction;           // 3 feed >= cross-feed, 2 otherwise; 1 when unknown
  int maxSheets;           // -1 when unknown
  int levelPercent;        // -1 when unknown
  int feedDimension;
  int crossFeedDimension;
  char name[64];
  char modelName[64];
  char description[256];   // in the computer's OEM code page
  char mediaType[256];
};

struct PSWOptionOutputTray {
  int number;
  int type;
  int offsetStacking;
};

class PSW_EXPORT_CLASS IPSWDeviceOption {
 public:
  virtual void destroy() = 0;                                                                    // 0
  virtual void SetCommunityStr(const char* community) = 0;                                       // 1
  virtual long refresh_options() = 0;                                                            // 2
  virtual long Init(IPmcNetworkAddress::EProtocol kind, const char* address, IPSWPluginUSM* user,
                    uint32_t timeout_ms, uint32_t retries, uint32_t max_size) = 0;               // 3
  virtual bool is_supported_OID(const char* oid) = 0;                                            // 4
  virtual long get_option(const char* name, const char** value, int index) const = 0;            // 5
  virtual long get_option(const char* name, uint32_t* value, int index) const = 0;               // 6
  virtual long get_option(const char* name, int32_t* value, int index) const = 0;                // 7
  virtual long get_option(const char* name, bool* value, int index) const = 0;                   // 8
  virtual ~IPSWDeviceOption() = default;                                                         // 9
};

class PSW_EXPORT_CLASS CPSWDevCommOption : public IPSWDeviceOption {
 public:
  static constexpr int kMaxDeviceRows = 50;
  static constexpr int kMaxInputTrays = 20;
  static constexpr int kMaxOutputTrays = 20;

  CPSWDevCommOption();
  CPSWDevCommOption(const CPSWDevCommOption& other);
  CPSWDevCommOption& operator=(const CPSWDevCommOption& other);
  ~CPSWDevCommOption() override;

  void destroy() override;
  void SetCommunityStr(const char* community) override;
  long refresh_options() override;
  long Init(IPmcNetworkAddress::EProtocol kind, const char* address, IPSWPluginUSM* user, uint32_t timeout_ms,
            uint32_t retries, uint32_t max_size) override;
  long get_option(const char* name, const char** value, int index) const override;
  long get_option(const char* name, uint32_t* value, int index) const override;
  long get_option(const char* name, int32_t* value, int index) const override;
  long get_option(const char* name, bool* value, int index) const override;

 protected:
  long refresh_system_attributes();
  long refresh_hrdevice_table();
  long refresh_input_tray_table();
  long refresh_output_tray_table();
  long refresh_memory_size();
  long refresh_storage_info();
  long refresh_prt_media_table();
  long refresh_netware_attributes();
  long parse_version_value();
  bool has_device_index(int index) const;
  void initialize_data();
  // Size code and feed direction of a medium given in micrometres (unit 4);
  // the outputs keep their values when nothing matches.
  void MediaDimensionToMediumSize(long unit, long feed, long cross_feed, long* size, long* direction) const;
  // Capacity in sheets and level in percent of a tray counted in sheets (unit 8).
  void ConvertMediumLevel(long unit, long maximum, long current, long* maximum_out, long* percent_out) const;

  // Copies the address, kind, port 161, settings and the user values.
  long init_common(IPmcNetworkAddress::EProtocol kind, const char* address, IPSWPluginUSM* user,
                   uint32_t timeout_ms, uint32_t retries, uint32_t max_size, bool keep_kind);
  // Where this object's requests go, with the community when one was given.
  void fill_endpoint(PSWEndpoint* endpoint) const;

  IPmcNetworkAddress::EProtocol protocol_ = IPmcNetworkAddress::PROTOCOL_NONE;
  char address_[64];
  uint16_t port_ = 161;
  uint32_t timeout_ = 0;
  uint32_t retries_ = 0;
  uint32_t max_size_ = 0;
  PSWUserValues usm_;
  char community_[256];
  bool community_set_ = false;

  char rom_version_[64];
  char system_name_[256];
  char netware_name_[256];
  bool duplex_ = false;
  bool manual_feed_ = false;
  bool offset_stacking_ = false;
  bool device105_ = false;
  bool device108_ = false;
  bool ram_disk_ = false;
  long memory_size_ = 0;
  long rom_version_numbers_[3] = {};
  int device_count_ = 0;
  PSWOptionDeviceRow devices_[kMaxDeviceRows];
  int input_count_ = 0;
  PSWOptionInputTray inputs_[kMaxInputTrays];
  int output_count_ = 0;
  PSWOptionOutputTray outputs_[kMaxOutputTrays];
};

class PSW_EXPORT_CLASS CPSWPlexoOption : public CPSWDevCommOption {
 public:
  CPSWPlexoOption();
  CPSWPlexoOption(const CPSWPlexoOption& other);
  CPSWPlexoOption& operator=(const CPSWPlexoOption& other);
  ~CPSWPlexoOption() override;

  // The base's Init, then the model check: -2 for another model (the
  // identifier it answered is kept for is_supported_OID).
  long Init(IPmcNetworkAddress::EProtocol kind, const char* address, IPSWPluginUSM* user, uint32_t timeout_ms,
            uint32_t retries, uint32_t max_size) override;
  // True for a null text or when the identifier read begins with it.
  bool is_supported_OID(const char* oid) override;
  long get_option(const char* name, const char** value, int index) const override;
  using CPSWDevCommOption::get_option;
  long get_option(const char* name, int32_t* value, int index) const override;
  long get_option(const char* name, bool* value, int index) const override;

  const char* model_oid() const { return model_oid_; }

 protected:
  char model_oid_[256];

 private:
  long is_supported_device();
};

class PSW_EXPORT_CLASS CFWUPOption : public CPSWPlexoOption {
 public:
  CFWUPOption();
  CFWUPOption(const CFWUPOption& other);
  CFWUPOption& operator=(const CFWUPOption& other);
  ~CFWUPOption() override;

  // The base's Init only: any model binds.
  long Init(IPmcNetworkAddress::EProtocol kind, const char* address, IPSWPluginUSM* user, uint32_t timeout_ms,
            uint32_t retries, uint32_t max_size) override;
};

class PSW_EXPORT_CLASS CFWUPDevCommOption : public CPSWDevCommOption {
 public:
  CFWUPDevCommOption();
  CFWUPDevCommOption(const CFWUPDevCommOption& other);
  CFWUPDevCommOption& operator=(const CFWUPDevCommOption& other);
  ~CFWUPDevCommOption() override;

  // Like the base, but the protocol kind is not stored.
  long Init(IPmcNetworkAddress::EProtocol kind, const char* address, IPSWPluginUSM* user, uint32_t timeout_ms,
            uint32_t retries, uint32_t max_size) override;
};
