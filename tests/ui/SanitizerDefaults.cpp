// The leak checker of this toolchain misreads the dynamic TLS block of libraries loaded at run time
// (the database engine, Qt's platform plugin) on this glibc and crashes after the tests have passed,
// depending only on the memory layout. It leaves that block alone; the environment still adds to this.
extern "C" __attribute__((no_sanitize_address, used)) const char *__asan_default_options()
{
    return "intercept_tls_get_addr=0";
}
