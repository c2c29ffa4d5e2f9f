// Watches on registry keys, for change notifications (the registry's own
// RegNotifyChangeKeyValue and the spooler's printer changes). Another
// process's writes reach this process only through the shared database, so
// one thread per process reads the watched keys' rows again every few
// milliseconds while any watch is set and hands each watch that saw its rows
// change the rows before and after. A key that is deleted gives empty rows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "internal/registry_store.h"
#include "win/registry.h"

namespace qvplat::reg {

// Called on the watch thread; returns true to go on watching (the rows
// after become the ones compared next), false to end the watch.
using KeyChanged = std::function<bool(const std::vector<KeyRow>& before, const std::vector<KeyRow>& after)>;

// Starts a watch on `key` (with `whole`, every key below it; else its
// subkeys) from the rows it has now. Returns its id, 0 when the key is gone.
// When `ended` says so (asked on every round), `changed` gets empty rows
// after, as for a deleted key, and the watch ends.
uint64_t WatchKey(std::shared_ptr<Store> store, KeyId key, bool whole, KeyChanged changed,
                  std::function<bool()> ended = {});
void EndWatch(uint64_t id);

// The database and row of an open key (a handle or a predefined key), for
// the other wings' watches; false when the handle names no key.
bool KeyOf(HKEY key, std::shared_ptr<Store>* store, KeyId* id);

}  // namespace qvplat::reg
