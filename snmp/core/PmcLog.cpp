// The framework's log registry, channels and sinks.
#include "PmcLog.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "qvdiag/log.h"

namespace {

// Turns printf-style calls into prefixed text lines and hands them to output sinks, through named
// channels that one lazily created registry keeps. A caller reaches a channel by name or through a
// cached handle; the channel filters by level, builds the line and passes it to its sinks. The
// root channel, listed under the name "All", writes nothing itself but spreads settings and sinks
// to the other channels. Locks nest from handle to registry, root list, channel and sink, so new
// code must not take them in the opposite order. A registry reset deletes its channels and sinks,
// and a generation counter makes handles look theirs up again.
void put(long* code, long value) {
  if (code != nullptr) *code = value;
}

// A null text matches nothing, not even another null, so a null name falls through every lookup
// built on this.
bool same(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

// A critical section for the objects of this file.
class Lock {
 public:
  Lock() { InitializeCriticalSection(&section_); }
  ~Lock() { DeleteCriticalSection(&section_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  void enter() { EnterCriticalSection(&section_); }
  void leave() { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};

// Leaves the lock when the scope ends, which is what lets the methods below return early or pass
// an exception on without leaving it by hand.
class Hold {
 public:
  explicit Hold(Lock& lock) : lock_(lock) { lock_.enter(); }
  ~Hold() { lock_.leave(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  Lock& lock_;
};

// Writes the caller's pointer in both cases, so an unknown identifier leaves null in it, not an
// old value. No reference is counted: release on a heap object deletes it at once, however many
// views were handed out.
long query_answer(void** out, void* view) {
  *out = view;
  return view != nullptr ? PMC_S_OK : PMC_E_NOINTERFACE;
}

// ---- sinks ------------------------------------------------------------------------

class CPmcStdoutSink final : public IPmcLogSink {
 public:
  explicit CPmcStdoutSink(const char* instance) : instance_(instance) {}
  long query(const char* iid, void** out) override {
    if (iid == nullptr || out == nullptr) return PMC_E_INVALIDARG;
    return query_answer(out, same(iid, PMC_IID_LOG_OBJECT) || same(iid, PMC_IID_LOG_SINK) ? this : nullptr);
  }
  long query_again(const char* iid, void** out) override { return query(iid, out); }
  long not_supported() override { return PMC_E_NOTSUPPORTED; }
  void release() override { delete this; }
  const char* kind_name() override { return "stdout"; }
  const char* instance_name() override { return instance_.c_str(); }
  long write(const char* line) override {
    std::fputs(line != nullptr ? line : "", stdout);
    std::fputc('\n', stdout);
    // Flushed line by line, so the output so far is visible even if the process ends abruptly.
    std::fflush(stdout);
    return PMC_S_OK;
  }

 private:
  std::string instance_;
};

// The file is written the way a text-mode file is on the system: every line
// ends with CR LF, which is what the size accounting counts.
class CPmcFileSink final : public IPmcLogFileSink {
 public:
  explicit CPmcFileSink(const char* instance) : instance_(instance) {}
  ~CPmcFileSink() { close(); }

  long query(const char* iid, void** out) override {
    if (iid == nullptr || out == nullptr) return PMC_E_INVALIDARG;
    void* view = nullptr;
    if (same(iid, PMC_IID_LOG_OBJECT) || same(iid, PMC_IID_LOG_SINK) || same(iid, PMC_IID_LOG_FILE_SINK)) view = this;
    return query_answer(out, view);
  }
  long query_again(const char* iid, void** out) override { return query(iid, out); }
  long not_supported() override { return PMC_E_NOTSUPPORTED; }
  void release() override { delete this; }
  const char* kind_name() override { return "file"; }
  const char* instance_name() override { return instance_.c_str(); }

  // Takes effect at the next write; a file already above a lowered limit is rolled over then.
  bool set_max_size(unsigned bytes) override {
    Hold hold(lock_);
    max_size_ = bytes;
    return true;
  }

  long set_path(const char* path) override {
    if (path == nullptr) return PMC_E_INVALIDARG;
    Hold hold(lock_);
    // The old file has to be closed here, because write opens a file only when none is open and
    // would otherwise go on writing to the old path.
    close();
    path_ = path;
    return PMC_S_OK;
  }

  long write(const char* line) override {
    if (line == nullptr) line = "";
    Hold hold(lock_);
    // Without a path open fails, so a sink made without a configuration returns this code until
    // set_path has been called.
    if (!file_.IsOpen() && !open(false)) return PMC_E_LOGFILEOPEN;
    // The 2 is for the CR LF added below; an empty line therefore needs 2 bytes.
    const size_t needed = std::strlen(line) + 2;
    // Tested before the rollover, so a line that could not fit even in an empty file does not push
    // the current log into the backup. With a limit of 100, a line of 98 characters still fits and
    // one of 99 is refused.
    if (max_size_ < needed) return PMC_E_LOGLINETOOLONG;
    // Reaching the limit exactly is allowed. With a limit of 100 and a line of 10 characters, 12
    // bytes are needed: at size 88 the line is appended, at size 89 the file is rolled over first.
    if (max_size_ < file_.Size() + needed) {
      // Closed before the rename, since Windows refuses to rename a file that is held open without
      // delete sharing.
      close();
      const std::u16string path = wide(path_);
      const std::u16string backup = wide(path_ + ".bak");
      // If the log file has been removed from outside there is nothing to rename, and this test
      // keeps the existing backup from being deleted for nothing.
      if (GetFileAttributesW(reinterpret_cast<LPCWSTR>(path.c_str())) != INVALID_FILE_ATTRIBUTES) {
        // MoveFileW does not replace an existing target, so the previous backup must go first. One
        // backup generation is kept.
        DeleteFileW(reinterpret_cast<LPCWSTR>(backup.c_str()));
        MoveFileW(reinterpret_cast<LPCWSTR>(path.c_str()), reinterpret_cast<LPCWSTR>(backup.c_str()));
      }
      if (!open(true)) return PMC_E_LOGFILEOPEN;
    }
    file_.Write(std::string(line) + "\r\n", qvdiag::LineEnds::kAsGiven, /*flush=*/true);
    return PMC_S_OK;
  }

 private:
  // Converts from the system's ANSI code page, so paths are expected in that encoding. Returns an
  // empty text if the conversion fails.
  static std::u16string wide(const std::string& text) {
    const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (n <= 0) return std::u16string();
    std::u16string out(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, reinterpret_cast<LPWSTR>(out.data()), n);
    // The length of -1 makes the API count and write the terminator too: "abc" gives n = 4, and
    // the text is cut back to 3 so that no null character stays inside it.
    out.resize(static_cast<size_t>(n - 1));
    return out;
  }

  bool open(bool truncate) {
    if (path_.empty()) return false;
    return file_.Open(wide(path_), qvdiag::LogSharing::kRead, truncate);
  }

  // Takes no lock: set_path and write already hold it, and the destructor runs when nobody else
  // may use the sink.
  void close() { file_.Close(); }

  std::string instance_;
  std::string path_;
  size_t max_size_ = PMC_LOG_FILE_DEFAULT_MAX;
  qvdiag::LogFile file_;
  Lock lock_;
};

// Stands in where no real sink can be given, so callers can write to the result without a null
// test. It is a static object, so release does nothing and it may be handed out and released any
// number of times.
class CPmcNullStandardSink final : public IPmcLogSink {
 public:
  long query(const char* iid, void** out) override {
    if (iid == nullptr || out == nullptr) return PMC_E_INVALIDARG;
    return query_answer(out, same(iid, PMC_IID_LOG_OBJECT) || same(iid, PMC_IID_LOG_SINK) ? this : nullptr);
  }
  long query_again(const char* iid, void** out) override { return query(iid, out); }
  long not_supported() override { return PMC_E_NOTSUPPORTED; }
  void release() override {}
  const char* kind_name() override { return "null_standard"; }
  const char* instance_name() override { return "null_standard"; }
  long write(const char*) override { return PMC_S_OK; }
};

class CPmcNullFileSink final : public IPmcLogFileSink {
 public:
  long query(const char* iid, void** out) override {
    if (iid == nullptr || out == nullptr) return PMC_E_INVALIDARG;
    void* view = nullptr;
    if (same(iid, PMC_IID_LOG_OBJECT) || same(iid, PMC_IID_LOG_SINK) || same(iid, PMC_IID_LOG_FILE_SINK)) view = this;
    return query_answer(out, view);
  }
  long query_again(const char* iid, void** out) override { return query(iid, out); }
  long not_supported() override { return PMC_E_NOTSUPPORTED; }
  void release() override {}
  const char* kind_name() override { return "null_file"; }
  const char* instance_name() override { return "null_file"; }
  long write(const char*) override { return PMC_S_OK; }
  bool set_max_size(unsigned) override { return true; }
  long set_path(const char*) override { return PMC_S_OK; }
};

// Defined before the registry holder, so these are destroyed after it; the registry may still call
// release on them while it is being torn down.
CPmcNullStandardSink g_null_standard_sink;
CPmcNullFileSink g_null_file_sink;

// ---- channels ----------------------------------------------------------------------

constexpr unsigned kDefaultRadix = 10;

// Each text is 7 characters wide so that the messages line up. A combination of bits other than
// PMC_LOG_ALL has no text and leaves the column out.
const char* level_text(unsigned level) {
  switch (level) {
    case PMC_LOG_ERROR: return "Error, ";
    case PMC_LOG_WARN: return "Warn , ";
    case PMC_LOG_INFO: return "Info , ";
    case PMC_LOG_DEBUG: return "Debug, ";
    case PMC_LOG_TRACE: return "Trace, ";
    case PMC_LOG_ALL: return "All  , ";
    default: return "";
  }
}

// The operations of a named channel, shared by the root channel.
template <class Interface>
class CPmcLogChannelImpl : public Interface {
 public:
  explicit CPmcLogChannelImpl(const char* name) : name_(name) {}
  virtual ~CPmcLogChannelImpl() = default;

  long query(const char* iid, void** out) override {
    if (iid == nullptr || out == nullptr) return PMC_E_INVALIDARG;
    return query_answer(out, answer(iid));
  }
  long query_again(const char* iid, void** out) override { return query(iid, out); }
  long not_supported() override { return PMC_E_NOTSUPPORTED; }
  void release() override { delete this; }
  const char* name() override { return name_.c_str(); }

  long add_sink(IPmcLogSink* sink) override {
    if (sink == nullptr) return PMC_E_INVALIDARG;
    Hold hold(lock_);
    // Sinks are told apart by instance name, not by address. A second sink with a listed name is
    // left out and the call still succeeds, so no line is written twice under one name.
    for (IPmcLogSink* listed : sinks_)
      if (same(listed->instance_name(), sink->instance_name())) return PMC_S_OK;
    try {
      sinks_.push_back(sink);
    } catch (const std::bad_alloc&) {
      return PMC_E_OUTOFMEMORY;
    }
    return PMC_S_OK;
  }

  long set_mask(unsigned bits) override { mask_ = bits; return PMC_S_OK; }
  unsigned mask() override { return mask_; }
  long set_indent(unsigned count) override {
    Hold hold(lock_);
    indent_count_ = count;
    // Four blanks per step, so a count of 3 gives 12. The count is capped for the text alone,
    // which bounds the memory a huge value can ask for; indent() still returns the value that was
    // set.
    indent_.assign(static_cast<size_t>(count > PMC_LOG_LINE_MAX ? PMC_LOG_LINE_MAX : count) * 4, ' ');
    return PMC_S_OK;
  }
  unsigned indent() override { return indent_count_; }
  long set_flags(unsigned bits) override { flags_ = bits; return PMC_S_OK; }
  unsigned flags() override { return flags_; }
  long set_radix(unsigned radix) override {
    if (radix != 10 && radix != 16) return PMC_E_INVALIDARG;
    radix_ = radix;
    return PMC_S_OK;
  }
  unsigned radix() override { return radix_; }
  long dump(int, int) override { return PMC_E_NOTFOUND; }

  long log(unsigned level, const char* format, ...) override {
    va_list args;
    va_start(args, format);
    const long code = logv(level, format, args);
    va_end(args);
    return code;
  }

  // Builds one line on the stack and gives it to every sink. The channel's lock is held
  // throughout, so the settings cannot change midway and the lines of one channel reach its sinks
  // one after another.
  long logv(unsigned level, const char* format, va_list args) override {
    // Tested before the lock is taken, so a switched-off level costs one atomic read. A mask of 0
    // lets nothing through, and a masked line counts as success.
    if ((level & mask_) == 0) return PMC_S_OK;
    Hold hold(lock_);
    char line[PMC_LOG_LINE_MAX + 1];
    size_t at = prefix(line, level);
    // The indent is clipped to the room behind the prefix. With a prefix of 70 characters, 954
    // remain: a count of 300 asks for 1200 blanks, gets 954 and leaves no room for the message.
    const size_t indent = indent_.size() < PMC_LOG_LINE_MAX - at ? indent_.size() : PMC_LOG_LINE_MAX - at;
    std::memcpy(line + at, indent_.data(), indent);
    at += indent;
    line[at] = 0;
    if (at < PMC_LOG_LINE_MAX) {
      if (format == nullptr)
        std::snprintf(line + at, sizeof line - at, "%s", "(client was about to output null message...)");
      else
        std::vsnprintf(line + at, sizeof line - at, format, args);
    }
    long result = PMC_S_OK;
    for (IPmcLogSink* sink : sinks_) {
      const long code = sink->write(line);
      // A failing sink does not stop the others. If several fail, the caller gets the code of the
      // last one.
      if (code != PMC_S_OK) result = code;
    }
    return result;
  }

  // Back to a new channel's settings, without sinks.
  void restore_defaults() {
    Hold hold(lock_);
    sinks_.clear();
    mask_ = 0;
    indent_count_ = 0;
    indent_.clear();
    flags_ = PMC_LOG_FLAGS_DEFAULT;
    radix_ = kDefaultRadix;
  }

  // Returns a copy, so the root channel can walk the list while it calls into other channels
  // without holding this lock.
  std::vector<IPmcLogSink*> sinks() {
    Hold hold(lock_);
    return sinks_;
  }

 protected:
  // Chooses the interface pointer for query. The cast fixes which base the untyped result points
  // to, so the caller must cast it back to that same interface.
  virtual void* answer(const char* iid) {
    if (same(iid, PMC_IID_LOG_OBJECT) || same(iid, PMC_IID_LOG_CHANNEL) || same(iid, PMC_IID_LOG_CHANNEL_2) ||
        same(iid, PMC_IID_LOG_CHANNEL_3))
      return static_cast<IPmcLogChannel*>(this);
    return nullptr;
  }

  Lock lock_;

 private:
  // Writes the fixed columns and returns their length: 23 for the time, 8 for each id, 16 for the
  // name, 7 for the level and four separators of 2, together 70. An id of more than 8 characters
  // widens its column.
  size_t prefix(char* line, unsigned level) {
    size_t at = 0;
    const size_t room = PMC_LOG_LINE_MAX + 1;
    if (flags_ & PMC_LOG_FLAG_TIME) {
      SYSTEMTIME now;
      GetLocalTime(&now);
      at += std::snprintf(line + at, room - at, "%04d/%02d/%02d %02d:%02d:%02d:%03d", now.wYear, now.wMonth, now.wDay,
                          now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    } else {
      // A column switched off is filled with blanks of the same width, so lines with different
      // flags still align.
      at += std::snprintf(line + at, room - at, "%23s", "");
    }
    at += std::snprintf(line + at, room - at, ", ");
    at += id_text(line + at, room - at, (flags_ & PMC_LOG_FLAG_PROCESS) != 0, GetCurrentProcessId());
    at += std::snprintf(line + at, room - at, ", ");
    at += id_text(line + at, room - at, (flags_ & PMC_LOG_FLAG_THREAD) != 0, GetCurrentThreadId());
    // The name is padded or cut to 16 characters: "snmp" is followed by 12 blanks.
    at += std::snprintf(line + at, room - at, ", %-16.16s, %s", name_.c_str(), level_text(level));
    return at;
  }

  size_t id_text(char* out, size_t room, bool shown, DWORD id) {
    if (!shown) return static_cast<size_t>(std::snprintf(out, room, "%8s", ""));
    // Radix 16 prints id 4660 as 00001234, radix 10 prints it right-aligned as 4660 behind four
    // blanks.
    if (radix_ == 16) return static_cast<size_t>(std::snprintf(out, room, "%08X", static_cast<unsigned>(id)));
    return static_cast<size_t>(std::snprintf(out, room, "%8d", static_cast<int>(id)));
  }

  std::string name_;
  // Atomic because logv reads it without the lock.
  std::atomic<unsigned> mask_{0};
  unsigned indent_count_ = 0;
  std::string indent_;
  unsigned flags_ = PMC_LOG_FLAGS_DEFAULT;
  unsigned radix_ = kDefaultRadix;
  std::vector<IPmcLogSink*> sinks_;
};

using CPmcLogChannel = CPmcLogChannelImpl<IPmcLogChannel>;

// Keeps the list of the other channels and repeats each setting on them, replacing what they had
// set individually. Its own values serve as the template for channels added later. list_lock_ is
// held over each whole pass, so a channel being added cannot miss a change.
class CPmcLogRootChannel final : public CPmcLogChannelImpl<IPmcLogRootChannel> {
  using Base = CPmcLogChannelImpl<IPmcLogRootChannel>;

 public:
  CPmcLogRootChannel() : Base("All") {}

  long add_sink(IPmcLogSink* sink) override {
    if (sink == nullptr) return PMC_E_INVALIDARG;
    Hold hold(list_lock_);
    // A name already listed on the root ends the call here, so the sink is not offered to the
    // channels again.
    for (IPmcLogSink* listed : sinks())
      if (same(listed->instance_name(), sink->instance_name())) return PMC_S_OK;
    long result = Base::add_sink(sink);
    for (IPmcLogChannel* channel : channels_) {
      // Channels that already list this instance name skip it, and a failure in one channel does
      // not keep the sink from the rest.
      const long code = channel->add_sink(sink);
      if (code != PMC_S_OK) result = code;
    }
    return result;
  }
  long set_mask(unsigned bits) override {
    Hold hold(list_lock_);
    Base::set_mask(bits);
    for (IPmcLogChannel* channel : channels_) channel->set_mask(bits);
    return PMC_S_OK;
  }
  long set_indent(unsigned count) override {
    Hold hold(list_lock_);
    Base::set_indent(count);
    for (IPmcLogChannel* channel : channels_) channel->set_indent(count);
    return PMC_S_OK;
  }
  long set_flags(unsigned bits) override {
    Hold hold(list_lock_);
    Base::set_flags(bits);
    for (IPmcLogChannel* channel : channels_) channel->set_flags(bits);
    return PMC_S_OK;
  }
  long set_radix(unsigned radix) override {
    Hold hold(list_lock_);
    const long code = Base::set_radix(radix);
    // The root validates first, so a refused radix such as 8 changes no channel at all.
    if (code != PMC_S_OK) return code;
    for (IPmcLogChannel* channel : channels_) channel->set_radix(radix);
    return PMC_S_OK;
  }
  long dump(int, int) override { return PMC_E_NOTFOUND; }
  long log(unsigned, const char*, ...) override { return PMC_E_NOTFOUND; }
  long logv(unsigned, const char*, va_list) override { return PMC_E_NOTFOUND; }

  void release_root() override { delete this; }

  void reset() override {
    Hold hold(list_lock_);
    restore_defaults();
  }

  long add_channel(IPmcLogChannel* channel) override {
    if (channel == nullptr) return PMC_E_INVALIDARG;
    Hold hold(list_lock_);
    for (IPmcLogChannel* listed : channels_)
      if (listed == channel) return PMC_S_OK;
    // The channel is brought to the root's current state before it is listed. On a failure it
    // stays unlisted, perhaps with some settings applied, and still belongs to the caller.
    channel->set_mask(mask());
    channel->set_flags(flags());
    channel->set_radix(radix());
    channel->set_indent(indent());
    for (IPmcLogSink* sink : sinks()) {
      const long code = channel->add_sink(sink);
      if (code != PMC_S_OK) return code;
    }
    try {
      channels_.push_back(channel);
    } catch (const std::bad_alloc&) {
      return PMC_E_OUTOFMEMORY;
    }
    return PMC_S_OK;
  }

  // Only unlists the channel and does not release it; null tells the caller that it was not
  // listed.
  IPmcLogChannel* remove_channel(IPmcLogChannel* channel) override {
    Hold hold(list_lock_);
    for (auto it = channels_.begin(); it != channels_.end(); ++it) {
      if (*it == channel) {
        channels_.erase(it);
        return channel;
      }
    }
    return nullptr;
  }

  void forget_channels() {
    Hold hold(list_lock_);
    channels_.clear();
  }

 protected:
  void* answer(const char* iid) override {
    if (same(iid, PMC_IID_LOG_OBJECT) || same(iid, PMC_IID_LOG_CHANNEL)) return static_cast<IPmcLogChannel*>(this);
    if (same(iid, PMC_IID_LOG_ROOT_CHANNEL)) return static_cast<IPmcLogRootChannel*>(this);
    return nullptr;
  }

 private:
  Lock list_lock_;
  std::vector<IPmcLogChannel*> channels_;
};

// Returned with an error code when a channel cannot be made or its name is null, so callers can go
// on logging into nothing. Setters report success but store nothing, and release leaves the object
// alone.
class CPmcNullLogChannel final : public IPmcLogChannel {
 public:
  long query(const char* iid, void** out) override {
    if (iid == nullptr || out == nullptr) return PMC_E_INVALIDARG;
    const bool answered = same(iid, PMC_IID_LOG_OBJECT) || same(iid, PMC_IID_LOG_CHANNEL) || same(iid, PMC_IID_LOG_CHANNEL_2);
    return query_answer(out, answered ? static_cast<IPmcLogChannel*>(this) : nullptr);
  }
  long query_again(const char* iid, void** out) override { return query(iid, out); }
  long not_supported() override { return PMC_E_NOTSUPPORTED; }
  void release() override {}
  const char* name() override { return "null_session"; }
  long add_sink(IPmcLogSink*) override { return PMC_S_OK; }
  long set_mask(unsigned) override { return PMC_S_OK; }
  unsigned mask() override { return 0; }
  long set_indent(unsigned) override { return PMC_S_OK; }
  unsigned indent() override { return 0; }
  long set_flags(unsigned) override { return PMC_S_OK; }
  unsigned flags() override { return 0; }
  long set_radix(unsigned) override { return PMC_S_OK; }
  unsigned radix() override { return kDefaultRadix; }
  long dump(int, int) override { return PMC_S_OK; }
  long log(unsigned, const char*, ...) override { return PMC_S_OK; }
  long logv(unsigned, const char*, va_list) override { return PMC_S_OK; }
};

// ---- sink factories ----------------------------------------------------------------

class CPmcStdoutSinkFactory final : public IPmcLogSinkFactory {
 public:
  IPmcLogSink* create(const char* instance, const IPmcLogSinkConfig*) override {
    if (instance == nullptr) return &g_null_standard_sink;
    IPmcLogSink* sink = new (std::nothrow) CPmcStdoutSink(instance);
    return sink != nullptr ? sink : &g_null_standard_sink;
  }
  const char* kind_name() override { return "stdout"; }
};

class CPmcFileSinkFactory final : public IPmcLogSinkFactory {
 public:
  IPmcLogSink* create(const char* instance, const IPmcLogSinkConfig* config) override {
    if (instance == nullptr) return &g_null_file_sink;
    CPmcFileSink* sink = new (std::nothrow) CPmcFileSink(instance);
    if (sink == nullptr) return &g_null_file_sink;
    // Without a configuration the sink is returned without a path, and the caller has to set one
    // through the file interface before writing.
    if (config == nullptr) return sink;
    const char* path = config->contains("ExtentionName") ? config->value("ExtentionName") : nullptr;
    // A configuration that yields no path makes the sink useless, so it is deleted here and the
    // null file sink is returned.
    if (path == nullptr || sink->set_path(path) != PMC_S_OK) {
      sink->release();
      return &g_null_file_sink;
    }
    return sink;
  }
  const char* kind_name() override { return "file"; }
};

// ---- registry ---------------------------------------------------------------------

class CPmcLogRegistry final : public IPmcLogRegistry {
 public:
  CPmcLogRegistry() {
    factories_.push_back(&stdout_factory_);
    factories_.push_back(&file_factory_);
    // Listing the root makes "All" an ordinary name for lookups: setting a level on "All" reaches
    // every channel, and asking for it by name creates no second channel.
    channels_.push_back(root_);
  }

  ~CPmcLogRegistry() {
    drop_all();
    root_->release_root();
  }

  IPmcLogChannel* get_or_create_channel(const char* name, IPmcLogSink* sink, long* code) override {
    if (name == nullptr) {
      put(code, PMC_E_INVALIDARG);
      return &null_channel_;
    }
    Hold hold(lock_);
    // An existing channel is returned as it is; the sink argument is used only for a new one.
    if (IPmcLogChannel* listed = listed_channel(name)) {
      put(code, PMC_S_OK);
      return listed;
    }
    CPmcLogChannel* channel = new (std::nothrow) CPmcLogChannel(name);
    if (channel == nullptr) {
      put(code, PMC_E_OUTOFMEMORY);
      return &null_channel_;
    }
    // Goes through the root first, so that the new channel has the common settings and sinks
    // before it gets its own sink and becomes visible by name.
    long result = root_->add_channel(channel);
    if (result == PMC_S_OK && sink != nullptr) result = channel->add_sink(sink);
    if (result == PMC_S_OK) {
      try {
        channels_.push_back(channel);
      } catch (const std::bad_alloc&) {
        result = PMC_E_OUTOFMEMORY;
      }
    }
    if (result != PMC_S_OK) {
      // Undoes a partial creation. The root must forget the channel before it is deleted; if
      // add_channel was the step that failed, there is nothing to remove and the call just returns
      // null.
      root_->remove_channel(channel);
      channel->release();
      put(code, result);
      return &null_channel_;
    }
    put(code, PMC_S_OK);
    return channel;
  }

  // Unlike the creating calls, a name that is not listed gives a null pointer with PMC_E_NOTFOUND;
  // only a null name gives the null channel.
  IPmcLogChannel* find_channel(const char* name, long* code) override {
    if (name == nullptr) {
      put(code, PMC_E_INVALIDARG);
      return &null_channel_;
    }
    Hold hold(lock_);
    IPmcLogChannel* listed = listed_channel(name);
    put(code, listed != nullptr ? PMC_S_OK : PMC_E_NOTFOUND);
    return listed;
  }

  IPmcLogChannel* get_or_create_channel(const char* name, long* code) override {
    return get_or_create_channel(name, nullptr, code);
  }

  IPmcLogChannel* lookup_channel(const char* name, long* code) override { return find_channel(name, code); }

  IPmcLogSink* create_sink(const char* kind, const char* instance) override {
    if (kind == nullptr || instance == nullptr) {
      IPmcLogSinkFactory* factory = factory_of(kind != nullptr ? kind : "stdout");
      return factory != nullptr ? factory->create(nullptr, nullptr) : nullptr;
    }
    Hold hold(lock_);
    for (IPmcLogSink* sink : sinks_) {
      if (!same(sink->instance_name(), instance)) continue;
      // Instance names are unique across kinds. After ("stdout", "a"), a request for ("file", "a")
      // gets the null file sink and the existing sink stays untouched.
      if (same(sink->kind_name(), kind)) return sink;
      IPmcLogSinkFactory* other = factory_of(kind);
      return other != nullptr ? other->create(nullptr, nullptr) : nullptr;
    }
    IPmcLogSinkFactory* factory = factory_of(kind);
    if (factory == nullptr) return nullptr;
    IPmcLogSink* sink = factory->create(instance, nullptr);
    if (sink != nullptr) {
      try {
        sinks_.push_back(sink);
      } catch (const std::bad_alloc&) {
        sink->release();
        return factory->create(nullptr, nullptr);
      }
    }
    return sink;
  }

  IPmcLogSink* find_sink(const char* instance, long* code) override {
    if (instance == nullptr) {
      put(code, PMC_E_INVALIDARG);
      return &g_null_standard_sink;
    }
    Hold hold(lock_);
    for (IPmcLogSink* sink : sinks_) {
      if (same(sink->instance_name(), instance)) {
        put(code, PMC_S_OK);
        return sink;
      }
    }
    put(code, PMC_S_OK);
    // An unlisted name is not treated as an error: the caller gets the null sink with PMC_S_OK and
    // can tell only by comparing the pointer.
    return &g_null_standard_sink;
  }

  long register_factory(IPmcLogSinkFactory* factory) override {
    if (factory == nullptr) return PMC_E_INVALIDARG;
    Hold hold(lock_);
    try {
      factories_.push_back(factory);
    } catch (const std::bad_alloc&) {
      return PMC_E_OUTOFMEMORY;
    }
    return PMC_S_OK;
  }

  // Deletes every channel except the root and every owned sink, so pointers obtained earlier must
  // not be used afterwards. Registered factories stay.
  void reset() override {
    Hold hold(lock_);
    drop_all();
    root_->reset();
    channels_.push_back(root_);
    // Raised last, once the registry can be used again; handles compare this number to notice that
    // their cached channel is gone.
    ++generation_;
  }

  unsigned generation() const { return generation_.load(std::memory_order_acquire); }

 private:
  IPmcLogChannel* listed_channel(const char* name) {
    for (IPmcLogChannel* channel : channels_)
      if (same(channel->name(), name)) return channel;
    return nullptr;
  }

  IPmcLogSinkFactory* factory_of(const char* kind) {
    for (IPmcLogSinkFactory* factory : factories_)
      if (same(factory->kind_name(), kind)) return factory;
    return nullptr;
  }

  void drop_all() {
    // The root must drop its pointers before the channels behind them are deleted. Sinks follow
    // after the channels, which still refer to them until then.
    root_->forget_channels();
    for (IPmcLogChannel* channel : channels_)
      if (channel != static_cast<IPmcLogChannel*>(root_)) channel->release();
    channels_.clear();
    for (IPmcLogSink* sink : sinks_) sink->release();
    sinks_.clear();
  }

  Lock lock_;
  CPmcStdoutSinkFactory stdout_factory_;
  CPmcFileSinkFactory file_factory_;
  CPmcNullLogChannel null_channel_;
  CPmcLogRootChannel* root_ = new CPmcLogRootChannel;
  std::vector<IPmcLogChannel*> channels_;
  std::vector<IPmcLogSink*> sinks_;
  std::vector<IPmcLogSinkFactory*> factories_;
  std::atomic<unsigned> generation_{0};
};

// The registry lives from first use to unload; its accessor's lock from load
// to unload. After unload nothing logs any more.
struct RegistryHolder {
  Lock lock;
  std::atomic<CPmcLogRegistry*> registry{nullptr};
  std::atomic<bool> alive{true};
  ~RegistryHolder() {
    // Cleared before the deletion, so later calls get no registry instead of a new one. The lock
    // is a member and still exists while this body runs.
    alive = false;
    delete registry.exchange(nullptr);
  }
};
RegistryHolder g_registry;

// Creates the registry once, even if several threads arrive together: the quick read needs no
// lock, and the second read under the lock sees what another thread has just made. Returns null
// after unload or when memory is short; in the latter case the next call tries again.
CPmcLogRegistry* registry_object() {
  if (!g_registry.alive) return nullptr;
  CPmcLogRegistry* registry = g_registry.registry.load(std::memory_order_acquire);
  if (registry != nullptr) return registry;
  Hold hold(g_registry.lock);
  registry = g_registry.registry.load(std::memory_order_relaxed);
  if (registry == nullptr) {
    registry = new (std::nothrow) CPmcLogRegistry;
    g_registry.registry.store(registry, std::memory_order_release);
  }
  return registry;
}

// First resolution of a module handle, for every handle of the library.
Lock g_handle_lock;

PmcLogHandle g_socket_handle("socket");
PmcLogHandle g_snmp_handle("snmp");

IPmcLogChannel* channel_by_name(const char* name, long* code) {
  CPmcLogRegistry* registry = registry_object();
  if (registry == nullptr) {
    put(code, PMC_E_OUTOFMEMORY);
    return nullptr;
  }
  return registry->get_or_create_channel(name, code);
}

}  // namespace

IPmcLogRegistry* pmc_log_registry(long* code) {
  CPmcLogRegistry* registry = registry_object();
  put(code, registry != nullptr ? PMC_S_OK : PMC_E_OUTOFMEMORY);
  return registry;
}

IPmcLogSink* pmc_null_standard_sink() { return &g_null_standard_sink; }
IPmcLogFileSink* pmc_null_file_sink() { return &g_null_file_sink; }

IPmcLogChannel* PmcLogHandle::channel() {
  CPmcLogRegistry* registry = registry_object();
  if (registry == nullptr) return nullptr;
  IPmcLogChannel* channel = channel_.load(std::memory_order_acquire);
  // The cached channel is valid only for the registry generation it came from; a reset makes the
  // numbers differ and leads to the locked lookup below.
  if (channel != nullptr && generation_.load(std::memory_order_acquire) == registry->generation()) return channel;
  Hold hold(g_handle_lock);
  channel = channel_.load(std::memory_order_relaxed);
  if (channel == nullptr || generation_.load(std::memory_order_relaxed) != registry->generation()) {
    // The generation is read before the lookup. If a reset comes in between, the handle keeps the
    // older number and simply looks the channel up again at the next call.
    generation_.store(registry->generation(), std::memory_order_relaxed);
    channel = registry->get_or_create_channel(name_, nullptr);
    channel_.store(channel, std::memory_order_release);
  }
  return channel;
}

long PmcLogHandle::write(unsigned level, const char* format, ...) {
  IPmcLogChannel* target = channel();
  // Without a registry, for example after unload, the line is dropped and reported as success.
  if (target == nullptr) return PMC_S_OK;
  va_list args;
  va_start(args, format);
  const long code = target->logv(level, format, args);
  va_end(args);
  return code;
}

PmcLogHandle& pmc_log_socket() { return g_socket_handle; }
PmcLogHandle& pmc_log_snmp() { return g_snmp_handle; }

long pmc_log_write(const char* name, unsigned level, const char* format, ...) {
  long code = PMC_S_OK;
  IPmcLogChannel* channel = channel_by_name(name, &code);
  // On a failure the channel may be the null channel, which would answer PMC_S_OK; returning here
  // keeps the real error code.
  if (channel == nullptr || code != PMC_S_OK) return code;
  va_list args;
  va_start(args, format);
  code = channel->logv(level, format, args);
  va_end(args);
  return code;
}

long pmc_log_dump(const char* name, int first, int second) {
  long code = PMC_S_OK;
  IPmcLogChannel* channel = channel_by_name(name, &code);
  if (channel == nullptr || code != PMC_S_OK) return code;
  return channel->dump(first, second);
}

// Creates the channel if it is missing, so that it exists with the root's settings before its
// first line.
void pmc_log_open(const char* name) { channel_by_name(name, nullptr); }

// Also creates a missing channel, so a level can be set before anything is logged. With the name
// "All" the mask goes to all channels, present and later ones.
void pmc_log_set_level(const char* name, unsigned mask) {
  long code = PMC_S_OK;
  IPmcLogChannel* channel = channel_by_name(name, &code);
  if (channel != nullptr && code == PMC_S_OK) channel->set_mask(mask);
}

void pmc_log_set_option(const char* name, unsigned flags) {
  long code = PMC_S_OK;
  IPmcLogChannel* channel = channel_by_name(name, &code);
  if (channel != nullptr && code == PMC_S_OK) channel->set_flags(flags);
}
