// The named kernel objects of a machine.
//
// They live in one file in the machine folder ("named-objects.v3"), mapped
// shared by every process of the machine. The file holds a table of slots
// (kind, name, state, and how many references each process holds) and the
// lock that guards all of it: a robust, process-shared mutex, so a process
// that dies holding it does not stop the others. Each process that uses the
// table has an entry (pid and start time); references and mutex ownership of
// a process that has ended are taken back the next time anyone looks a name
// up, so a crashed program neither keeps a name alive nor holds a mutex.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "internal/sync_objects.h"
#include "internal/wait.h"

namespace qvplat {

struct ObjectName {
  uint32_t nameSpace = 0;  // 0: local ("Local\" or no prefix), 1: "Global\"
  std::u16string name;     // without the prefix; empty: an unnamed object
};

// Parses a name given to Create*/Open*; false (with the last error set) for
// a name Windows refuses. A null or empty name is an unnamed object.
bool ParseObjectName(const char16_t* name, ObjectName* out);

struct SharedLayout;

class NamedTable : public WaitDomain {
 public:
  // The table of the current machine; null (last error set) when it cannot
  // be opened.
  static std::shared_ptr<NamedTable> ForCurrentMachine();
  ~NamedTable() override;

  struct Found {
    int slot = -1;       // -1: failed, `error` says why
    DWORD error = 0;
    bool existed = false;
    std::u16string security;  // the access list of an object that existed
  };
  // Looks the name up; with `create`, makes the object from `initial` when
  // there is none (and runs `onCreate` on its state, lock held), keeping
  // `security` (an access list in SDDL text, empty: none) with it. On success
  // the calling process holds one more reference to the slot.
  Found Acquire(const ObjectName& name, ObjectKind kind, bool create, const ObjectState& initial,
                void (*onCreate)(ObjectState&), std::u16string_view security = {});
  // Drops one reference of this process; the slot goes with its last one.
  void Release(int slot);
  // The state of a slot this process holds a reference to; lock held to use it.
  ObjectState& State(int slot);
  // Lock held: this process's share of the slot's sleepers moves by `delta`
  // (so that the sleepers of a process that dies can be taken back).
  void NoteSleepers(int slot, int delta);

  NamedTable(const NamedTable&) = delete;
  NamedTable& operator=(const NamedTable&) = delete;

 private:
  NamedTable(SharedLayout* layout, size_t size);
  bool Register();
  void Recovered() override;
  // Lock held: takes back what processes that have ended still hold.
  void SweepLocked();

  SharedLayout* layout_;
  size_t size_;
  int processIndex_ = -1;
};

}  // namespace qvplat
