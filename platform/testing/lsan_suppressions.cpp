// Fontconfig keeps a few blocks from parsing its configuration files that no
// pointer reaches any more; they are not ours to free, so the leak checker of
// the sanitizer builds leaves them out. Compiled into every test program.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
