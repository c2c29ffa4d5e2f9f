// The framework's diagnostic log: a process-wide registry of named channels
// and named output sinks. Every channel starts with level mask 0 and no sink,
// and nothing in the library changes that, so as delivered nothing is written.
#pragma once

#include <atomic>
#include <cstdarg>

#include "PmcResult.h"

// Interface identifiers, compared as exact texts.
#define PMC_IID_LOG_OBJECT "6d0d3c39-114f-43e5-8959-f4c24796c893"
#define PMC_IID_LOG_CHANNEL "380d0397-65ac-45b6-b238-41d5bd58583e"
#define PMC_IID_LOG_CHANNEL_2 "5481452d-eb25-44da-8e9b-43332466bacb"
#define PMC_IID_LOG_CHANNEL_3 "020caa67-cfd0-4033-bc7f-a746067531fa"
#define PMC_IID_LOG_ROOT_CHANNEL "bc82bde3-40ce-4534-966a-eafd4b3cd838"
#define PMC_IID_LOG_SINK "15b5c352-1ffd-4cd0-b8f1-a0636868c51a"
#define PMC_IID_LOG_FILE_SINK "b6921cc3-5e47-4e4d-993e-4bb3223caf34"

// Levels (single bits) and channel flags.
enum : unsigned {
  PMC_LOG_ERROR = 1,
  PMC_LOG_WARN = 2,
  PMC_LOG_INFO = 4,
  PMC_LOG_DEBUG = 8,
  PMC_LOG_TRACE = 16,
  PMC_LOG_ALL = 31,
};
enum : unsigned {
  PMC_LOG_FLAG_TIME = 1,
  PMC_LOG_FLAG_PROCESS = 2,
  PMC_LOG_FLAG_THREAD = 4,
  PMC_LOG_FLAGS_DEFAULT = 7,
};

constexpr unsigned PMC_LOG_LINE_MAX = 1024;          // characters of one line, without the terminator
constexpr unsigned PMC_LOG_FILE_DEFAULT_MAX = 4194304;

// Base view of every log object.
class IPmcLogObject {
 public:
  virtual long query(const char* iid, void** out) = 0;         // 0
  virtual long query_again(const char* iid, void** out) = 0;   // 1
  virtual long not_supported() = 0;                            // 2: -5
  virtual void release() = 0;                                  // 3

 protected:
  ~IPmcLogObject() = default;
};

class IPmcLogSink : public IPmcLogObject {
 public:
  virtual const char* kind_name() = 0;                         // 4
  virtual const char* instance_name() = 0;                     // 5
  virtual long write(const char* line) = 0;                    // 6

 protected:
  ~IPmcLogSink() = default;
};

class IPmcLogFileSink : public IPmcLogSink {
 public:
  virtual bool set_max_size(unsigned bytes) = 0;               // 7
  virtual long set_path(const char* path) = 0;                 // 8

 protected:
  ~IPmcLogFileSink() = default;
};

class IPmcLogChannel : public IPmcLogObject {
 public:
  virtual const char* name() = 0;                              // 4
  virtual long add_sink(IPmcLogSink* sink) = 0;                // 5
  virtual long set_mask(unsigned bits) = 0;                    // 6
  virtual unsigned mask() = 0;                                 // 7
  virtual long set_indent(unsigned count) = 0;                 // 8
  virtual unsigned indent() = 0;                               // 9
  virtual long set_flags(unsigned bits) = 0;                   // 10
  virtual unsigned flags() = 0;                                // 11
  virtual long set_radix(unsigned radix) = 0;                  // 12: 10 or 16
  virtual unsigned radix() = 0;                                // 13
  virtual long dump(int first, int second) = 0;                // 14: -6
  virtual long log(unsigned level, const char* format, ...)    // 15
      __attribute__((format(printf, 3, 4))) = 0;
  virtual long logv(unsigned level, const char* format, va_list args) = 0;  // 16

 protected:
  ~IPmcLogChannel() = default;
};

// The root channel "All": what is set on it is passed on to every channel.
class IPmcLogRootChannel : public IPmcLogChannel {
 public:
  virtual void release_root() = 0;                             // 17
  virtual void reset() = 0;                                    // 18
  virtual long add_channel(IPmcLogChannel* channel) = 0;       // 19
  virtual IPmcLogChannel* remove_channel(IPmcLogChannel* channel) = 0;  // 20

 protected:
  ~IPmcLogRootChannel() = default;
};

// The configuration handed to a sink factory; the "file" factory asks it for
// the key "ExtentionName" (the file path).
class IPmcLogSinkConfig {
 public:
  virtual bool contains(const char* key) const = 0;
  virtual const char* value(const char* key) const = 0;        // null: no value

 protected:
  ~IPmcLogSinkConfig() = default;
};

class IPmcLogSinkFactory {
 public:
  virtual IPmcLogSink* create(const char* instance, const IPmcLogSinkConfig* config) = 0;  // 0
  virtual const char* kind_name() = 0;                                                    // 1

 protected:
  ~IPmcLogSinkFactory() = default;
};

class IPmcLogRegistry {
 public:
  virtual IPmcLogChannel* get_or_create_channel(const char* name, IPmcLogSink* sink, long* code) = 0;  // 0
  virtual IPmcLogChannel* find_channel(const char* name, long* code) = 0;                             // 1
  virtual IPmcLogChannel* get_or_create_channel(const char* name, long* code) = 0;                    // 2
  virtual IPmcLogChannel* lookup_channel(const char* name, long* code) = 0;                           // 3
  virtual IPmcLogSink* create_sink(const char* kind, const char* instance) = 0;                       // 4
  virtual IPmcLogSink* find_sink(const char* instance, long* code) = 0;                               // 5
  virtual long register_factory(IPmcLogSinkFactory* factory) = 0;                                     // 6
  virtual void reset() = 0;                                                                           // 7

 protected:
  ~IPmcLogRegistry() = default;
};

// The process's registry, made on first use; code 0.
IPmcLogRegistry* pmc_log_registry(long* code);

// The static objects that are never destroyed by release.
IPmcLogSink* pmc_null_standard_sink();
IPmcLogFileSink* pmc_null_file_sink();

// One per code module that logs: the channel is looked up by name on first
// use and kept while the library is loaded.
class PmcLogHandle {
 public:
  explicit constexpr PmcLogHandle(const char* name) : name_(name) {}
  PmcLogHandle(const PmcLogHandle&) = delete;
  PmcLogHandle& operator=(const PmcLogHandle&) = delete;

  IPmcLogChannel* channel();
  const char* name() const { return name_; }
  // Writes one line at `level`; the result is the channel's and is meant to
  // be ignored by callers.
  long write(unsigned level, const char* format, ...) __attribute__((format(printf, 3, 4)));

 private:
  const char* name_;
  std::atomic<IPmcLogChannel*> channel_{nullptr};
  std::atomic<unsigned> generation_{0};  // of the registry the channel came from
};

// The library's two module handles.
PmcLogHandle& pmc_log_socket();  // "socket"
PmcLogHandle& pmc_log_snmp();    // "snmp"

// Plain entry points by channel name (channel "PSW" for the device API).
long pmc_log_write(const char* channel, unsigned level, const char* format, ...) __attribute__((format(printf, 3, 4)));
long pmc_log_dump(const char* channel, int first, int second);
void pmc_log_open(const char* channel);
void pmc_log_set_level(const char* channel, unsigned mask);
void pmc_log_set_option(const char* channel, unsigned flags);
