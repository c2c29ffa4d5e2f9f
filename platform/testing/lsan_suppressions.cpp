// Leaks of the libraries below us that the leak checker of the sanitizer
// builds leaves out, compiled into every test program (this list wins over
// the weak ones of test headers, so it holds theirs too):
// - fontconfig keeps a few blocks from parsing its configuration files that
//   no pointer reaches any more;
// - Net-SNMP 5.9 leaks one table of its MIB parser at every start of the
//   library (snmp/testing/snmpd_process.h).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:netsnmp_init_mib_internals\n";
}
