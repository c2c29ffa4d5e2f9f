// Linked into every module of the sanitizer build. A module loaded at run
// time gets its thread-local block from malloc when a thread first touches
// it; the leak checker of this toolchain takes a block that starts 16 bytes
// into a page for one with the C library's own header before it, reads a
// size from the bytes in front of it and scans wherever that leads (the
// tracer faults and the run ends "LeakSanitizer has encountered a fatal
// error"). Aligning the module's thread-local block to 64 bytes keeps it off
// those addresses.
alignas(64) thread_local char qv_module_tls_alignment [[gnu::used]] = 0;
