// The search object of a context: it prepares the framework's device finder
// for one broadcast (or single-address) GET, turns every answer into a found
// device and lets the caller read the devices out, newest answer first.
#pragma once

#include <string>
#include <vector>

#include "IPmcFindDeviceSnmp.h"
#include "IPmcNetworkAddress.h"
#include "PSWUsmParams.h"

struct PSWFoundDevice {
  char objectId[512];  // sysObjectID (the system description on the firmware-update side)
  char name[64];       // sysName (empty on the firmware-update side)
  char address[64];    // where the answer came from
};

class CPSWDeviceFinder {
 public:
  static constexpr int kFilterSlots = 50;

  CPSWDeviceFinder();
  virtual ~CPSWDeviceFinder();                                      // 0
  CPSWDeviceFinder(const CPSWDeviceFinder&) = delete;
  CPSWDeviceFinder& operator=(const CPSWDeviceFinder&) = delete;

  // Sends the request and keeps the answers; `found` receives their number.
  virtual long search(const void* name_table, int* found);          // 1

  // Drops the previous search and makes a finder bound to `address`.
  long prepare(const char* address, IPmcNetworkAddress::EProtocol kind, IPSWPluginUSM* user, int timeout_ms,
               int retries, int max_size);
  // The community given to the finder; empty: it keeps its own "public".
  void set_community(const char* community);
  const char* community() const { return community_; }

  void add_filter(const char* filter);
  void clear_filters();
  void reset_position() { position_ = 0; }
  // Copies the next device (the four buffers hold 64, 64, 1 and 512 bytes);
  // false at the end of the list.
  bool next(char* address, char* name, char* reserved, char* object_id);
  int count() const { return static_cast<int>(devices_.size()); }

 protected:
  // Runs the finder with the objects added and turns each answer into a
  // device: object id from its first value, name from its second (when
  // `with_name`).
  long collect(bool with_name, int* found);

  IPmcFindDeviceSnmp* finder_ = nullptr;
  bool has_result_ = false;
  std::vector<PSWFoundDevice> devices_;  // in answer order; read from the back
  int position_ = 0;
  char filters_[kFilterSlots][64];
  const void* name_table_ = nullptr;
  char community_[256];
};

class CFWUPDeviceFinder final : public CPSWDeviceFinder {
 public:
  long search(const void* name_table, int* found) override;
};
