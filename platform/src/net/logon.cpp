/*
 * Zeroes a password's bytes through OPENSSL_cleanse, which the compiler may not optimise away,
 * before the string releases or replaces them.
 */
#include "net/logon.h"

#include <openssl/crypto.h>

namespace qvplat::net {

SecretText& SecretText::operator=(const SecretText& other) {
  if (this != &other) {
    Clear();
    value_ = other.value_;
  }
  return *this;
}

void SecretText::Clear() {
  if (!value_.empty()) OPENSSL_cleanse(value_.data(), value_.size());
  value_.clear();
  value_.shrink_to_fit();
}

}  // namespace qvplat::net
