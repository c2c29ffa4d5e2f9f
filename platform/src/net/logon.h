// A password kept in memory for a connection's life (the process's
// connections to other computers' shares): its bytes are zeroed when it is
// replaced or goes.
#pragma once

#include <string>
#include <string_view>

namespace qvplat::net {

class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string_view text) : value_(text) {}
  SecretText(const SecretText& other) : value_(other.value_) {}
  SecretText& operator=(const SecretText& other);
  ~SecretText() { Clear(); }
  void Clear();
  const std::string& Get() const { return value_; }

 private:
  std::string value_;
};

}  // namespace qvplat::net
