// The process-wide state of a driver plug-in module. The plug-ins are loaded
// into every process that shows or prints through the printer, on any of its
// threads; what they keep between calls is small and lives here or with the
// singletons of its owners:
//
// - Load-time objects, made when the module is loaded (before any other
//   static object of the module) and undone when it is unloaded, after
//   everything else: the seven process-wide locks (Locks.h), the
//   customisation-file path, the debug log's shared streams and the
//   share-custom-form state. The UI plug-in's own load-time objects (the
//   mixed-size preview picture table, the document-event handler map, the
//   favorites' saved-feature cache: ui/uicore/UiProcessState.h) are made
//   right after these and undone right before them.
// - First-use objects (the description loader, the forms, the resource
//   access, the watermark stores, the special-pages objects, ...): each owner
//   builds its object once, under its lock, and registers the destruction
//   with the run time's exit list (std::atexit) at that moment. The exit list
//   runs in the reverse order of registration, so every first-use object is
//   gone before the load-time objects are undone, and a destructor can still
//   take its lock; the locks are deleted last of all.
//
// The customisation-file path is filled once, under a lock of this module,
// and read under it; the share-custom-form state is read and written under
// it.
#pragma once

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include <windows.h>

#include "Locks.h"

namespace Kzpf {

class CLogSharedStreams;  // the debug log's shared files (DebugLog.h)

// ---- Customisation-file path ----
// The full path of the driver's customisation file (its dependent file
// ending ".cfg"), recorded by the first devmode handler that finds one. The
// debug log reads its switch from it. Empty until recorded.
std::u16string GetCustomizationFilePath();
// Records `path` while no path is recorded yet; an empty path records
// nothing. True when this call recorded it; later calls leave it.
bool SetCustomizationFilePath(const std::u16string& path);

// ---- Share-custom-form state ----
// The share-custom-form check box's state: "On" in every new process.
std::string GetShareCustomFormState();
void SetShareCustomFormState(std::string_view state);

// ---- First-use objects ----
// The owner of one process-wide object of type T that is made on first use:
// Get makes it once (from any thread), registers its destruction with the
// exit list at that moment, and the exit handler destroys it through this
// owner. With a lock (one of Locks.h) the object is made and destroyed under
// that lock and Get's callers hold it too; without one, the first call runs
// alone (std::call_once).
//
//   CForm* CForm::GetInstance(...) {
//     return ProcessObject<CForm, FormsLock>::Get([] { return std::unique_ptr<CForm>(new CForm); });
//   }
template <class T, CCriticalSection2& (*Lock)() = nullptr>
class ProcessObject {
 public:
  // `make` answers a std::unique_ptr<T>; it is not called again once it
  // answered an object.
  template <class Make>
  static T* Get(Make make) {
    CCriticalSection2Lock hold(Lock());
    if (object_ == nullptr) {
      object_ = make().release();
      if (object_ != nullptr) {
        live_.store(true, std::memory_order_release);
        std::atexit(&Destroy);
      }
    }
    return object_;
  }
  // The object when it is made, else null; never makes it, nor the lock.
  // For work that has nothing to do without the object (a release), which
  // may come after the exit list has run: the object is gone then and so,
  // perhaps, is the lock (undone with the load-time objects), which taking
  // it would make again, for nobody to delete.
  static T* Existing() {
    if (!live_.load(std::memory_order_acquire)) return nullptr;
    CCriticalSection2Lock hold(Lock());
    return object_;
  }

 private:
  static void Destroy() {
    CCriticalSection2Lock hold(Lock());
    live_.store(false, std::memory_order_release);
    std::unique_ptr<T>(std::exchange(object_, nullptr)).reset();
  }

  // A plain pointer, constant-initialised: usable, and never destroyed
  // twice, whatever the order of the module's static objects.
  static inline T* object_ = nullptr;
  // Whether the object is made and not yet destroyed, read without the lock.
  static inline std::atomic<bool> live_{false};
};

// Without a lock: the first call runs alone.
template <class T>
class ProcessObject<T, nullptr> {
 public:
  template <class Make>
  static T* Get(Make make) {
    std::call_once(made_, [&] {
      object_ = make().release();
      if (object_ != nullptr) std::atexit(&Destroy);
    });
    return object_;
  }

 private:
  static void Destroy() { std::unique_ptr<T>(std::exchange(object_, nullptr)).reset(); }

  static inline T* object_ = nullptr;
  static inline std::once_flag made_;
};

// ---- Debug log ----
// The debug log's shared files (one per log file name), closed at load.
CLogSharedStreams& LogSharedStreams();

}  // namespace Kzpf
