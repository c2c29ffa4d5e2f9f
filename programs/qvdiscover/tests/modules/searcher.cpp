// A program that runs one IPv4 search of the discovery library and ends, in
// the machine and network it was started in: what a set-up does while the
// library searches, for the tests that kill it mid-search.
#include <windows.h>

#include "SnmpSearch.h"

int main() {
  qvdisc::CSnmpSearch search;
  search.SetExpectedObjectId("1.3.6.1.4.1.32473.2.10898.2.100.10.51.1345795074");
  search.Search(1);
  search.RemoveRoute();
  return 0;
}
