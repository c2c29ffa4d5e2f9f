// The spooler around the device exchange: the bidirectional support of the
// queues attached to the printer found is switched off for the run (the
// language monitor would otherwise talk to the printer at the same time)
// and back on at its end; and the IPv6 address texts the pages and the
// printer use.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "windows.h"

namespace qvactool {

// The queues this run switched off. The list is kept in the machine's
// registry as well, so that a run that ended without its clean-up (a
// crash) has them switched back on by the next start.
class CBidiQueues {
 public:
  // Mode 0: the queues on the port named `target` exactly; the count of
  // queues switched, -1 when the printers cannot be listed.
  int SuspendForPort(const std::u16string& port);
  // Mode 1: the queues whose standard TCP/IP port names that address.
  int SuspendForAddress(const std::u16string& address);
  // Back on for every queue of the list (also the ones a former run left),
  // which is then empty.
  void Restore();
  std::vector<std::u16string> Names() const;

 private:
  void Save() const;
  int SuspendWhere(const std::function<bool(const std::u16string&)>& portMatches);
  mutable std::mutex m_lock;  // the search workers add while the interface thread may restore
  std::vector<std::u16string> m_names;
};

// IPv6 address texts (eight 16-bit groups, "::" once for the zeros).
namespace ipv6 {
bool IsValidAddress(const std::u16string& text);
// "::" written out as zero groups, upper case: fe80::1 as FE80:0:0:0:0:0:0:1.
bool Expand(const std::u16string& text, std::u16string* out);
// The eight groups as four lower-case digits each; false for more than
// eight groups.
bool ToFullForm(const std::u16string& text, std::u16string* out);
bool IsSameAddress(const std::u16string& a, const std::u16string& b);
}  // namespace ipv6

}  // namespace qvactool
