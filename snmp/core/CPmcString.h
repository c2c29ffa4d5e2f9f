// CPmcString: the heap byte string behind IPmcString. Objects made by
// pmc_create_string are ended with release; a CPmcString may also be embedded
// in another object (the USM target's engine id), whose destructor frees it.
#pragma once

#include "IPmcString.h"

class CPmcString : public IPmcString {
 public:
  CPmcString() = default;
  CPmcString(const CPmcString&) = delete;
  CPmcString& operator=(const CPmcString&) = delete;
  virtual ~CPmcString();

  void release() override;
  unsigned length() override { return length_; }
  const unsigned char* data() override { return data_; }
  long assign(const void* bytes, unsigned length) override;
  long assign_text(const char* text) override;
  long append(const void* bytes, unsigned count) override;
  long append_text(const char* text) override;
  long append_string(IPmcString* other) override;
  long clone(IPmcString** copy) override;
  bool equals(const void* bytes, unsigned length) override;
  bool equals_text(const char* text) override;
  bool equals_string(IPmcString* other) override;

  void clear();

 private:
  unsigned char* data_ = nullptr;
  unsigned length_ = 0;
};
