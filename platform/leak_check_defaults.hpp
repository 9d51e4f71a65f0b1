// What the leak checker of sanitizer builds must not report: memory that system
// libraries keep until the process ends (libdbus caches its connection data;
// libwayland-client keeps the proxies of a Wayland connection Qt leaves open at exit). Include
// this in exactly one file of a program, the one with main().
#pragma once

#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libwayland-client.so\n";
}
#endif
