// IPmcString: a byte string on the heap, handed out by values and services.
// The data may hold 0 bytes; one extra 0 byte after the data lets a holder
// use it as text. An empty string has no data (null).
#pragma once

#include "PmcResult.h"

class IPmcString {
 public:
  virtual void release() = 0;                                              // 0
  virtual unsigned length() = 0;                                           // 1
  virtual const unsigned char* data() = 0;                                 // 2: null when empty
  virtual long assign(const void* bytes, unsigned length) = 0;             // 3
  virtual long assign_text(const char* text) = 0;                          // 4
  virtual long append(const void* bytes, unsigned count) = 0;              // 5
  virtual long append_text(const char* text) = 0;                          // 6
  virtual long append_string(IPmcString* other) = 0;                       // 7
  virtual long clone(IPmcString** copy) = 0;                               // 8
  virtual bool equals(const void* bytes, unsigned length) = 0;             // 9
  virtual bool equals_text(const char* text) = 0;                          // 10
  virtual bool equals_string(IPmcString* other) = 0;                       // 11

  // The data as text ("" when empty).
  const char* c_str() { const unsigned char* d = data(); return d ? reinterpret_cast<const char*>(d) : ""; }

 protected:
  ~IPmcString() = default;
};

// A new empty string; null and -3 when memory runs out.
IPmcString* pmc_create_string(long* result);
