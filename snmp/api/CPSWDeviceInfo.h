// The device-information object of a bound context: it reads the storage,
// device and printer tables of the Host Resources MIB, the input, output,
// marker-supplies and alert tables of the Printer MIB and the printer's
// private job tables, keeps each table as an array of fixed records and
// copies single records to callers. The firmware-update variant adds the
// system description as device entry and the serial number.
#pragma once

#include <cstdint>
#include <vector>

#include "IPmcNetworkAddress.h"
#include "PSWApi.h"
#include "PSWRequest.h"
#include "PSWUsmParams.h"

class CPSWDeviceInfo {
 public:
  CPSWDeviceInfo();
  virtual ~CPSWDeviceInfo();                                        // 0
  CPSWDeviceInfo(const CPSWDeviceInfo&) = delete;
  CPSWDeviceInfo& operator=(const CPSWDeviceInfo&) = delete;

  // Copies device entry `index` into `record` (-11 when there is none).
  virtual long copy_device_entry(int index, PSWDeviceInfo* record);  // 1

  // Copies the address and the user values; sends nothing. -2 for a
  // protocol kind other than 1, 2 or 4, or an address that does not fit.
  long initialise(IPmcNetworkAddress::EProtocol kind, const char* address, IPSWPluginUSM* user,
                  int timeout_ms, int retries, int max_size);
  void set_read_community(const char* community);
  void set_write_community(const char* community);

  long count_storage(int32_t* count);
  long count_devices(int32_t* count);
  long count_input_trays(int32_t* count);
  long count_output_trays(int32_t* count);
  long count_toners(int32_t* count);
  long count_alerts(int32_t* count);
  long count_jobs(int kind, int32_t* count);

  long copy_storage(int index, PSWStorageInfo* record) const { return copy(storage_, index, record); }
  long copy_input_tray(int index, PSWInputTrayInfo* record) const { return copy(inputs_, index, record); }
  long copy_output_tray(int index, PSWOutputTrayInfo* record) const { return copy(outputs_, index, record); }
  long copy_toner(int index, PSWTonerInfo* record) const { return copy(toners_, index, record); }
  long copy_alert(int index, PSWAlertInfo* record) const { return copy(alerts_, index, record); }
  long copy_job(int index, PSWJobInfo* record) const { return copy(jobs_, index, record); }

  long printer_entry(PSWPrinterInfo* record);
  long char_set(int kind, int32_t* value);
  long cancel_job(const char* job);

 protected:
  template <class Record>
  static long copy(const std::vector<Record>& table, int index, Record* record) {
    if (index < 0 || static_cast<size_t>(index) >= table.size()) return -11;
    *record = table[static_cast<size_t>(index)];
    return 0;
  }
  // Where the reads go (with the read community when one was given).
  PSWEndpoint read_endpoint() const;

  IPmcNetworkAddress::EProtocol protocol_ = IPmcNetworkAddress::PROTOCOL_NONE;
  char address_[64];
  uint16_t port_ = 161;
  int timeout_ = 0;
  int retries_ = 0;
  int max_size_ = 0;
  char read_community_[256];
  bool read_community_set_ = false;
  char write_community_[256];
  std::vector<PSWStorageInfo> storage_;
  std::vector<PSWDeviceInfo> devices_;
  int32_t printer_status_ = 0;
  uint8_t printer_error_[4] = {};
  std::vector<PSWInputTrayInfo> inputs_;
  std::vector<PSWOutputTrayInfo> outputs_;
  std::vector<PSWTonerInfo> toners_;
  std::vector<PSWAlertInfo> alerts_;
  std::vector<PSWJobInfo> jobs_;
  int32_t char_set_[2] = {0, 0};
  PSWUserValues usm_;
};

class CFWUPDeviceInfo final : public CPSWDeviceInfo {
 public:
  CFWUPDeviceInfo();
  ~CFWUPDeviceInfo() override;
  // Reads the system description now as the device table, then copies.
  long copy_device_entry(int index, PSWDeviceInfo* record) override;
  // Reads prtGeneralSerialNumber now and copies it (PSW_SERIAL_NUMBER_SIZE bytes).
  long serial_number(char* out);

 private:
  char serial_[256];
};
