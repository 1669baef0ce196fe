// Linked into every test program: libmsi keeps a few allocations until exit
// that it never frees; they are its own, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libmsi.so\n"; }
