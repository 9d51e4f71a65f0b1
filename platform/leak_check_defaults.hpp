// What the leak checker of sanitizer builds must not report: memory that system
// libraries keep until the process ends (libdbus caches its connection data). Include
// this in exactly one file of a program, the one with main().
#pragma once

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}
#endif
