// The main of every gtest program: files a test does not choose itself point where
// nothing can be read or made (not even as root, and not in the user's home), so
// tests running side by side never share a store, a server key record or published
// settings.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    // An explicit choice in the environment still holds.
    ::setenv("VORNA_STORE", "/dev/null/tests-must-set-a-store.db", 0);
    ::setenv("VORNA_KNOWN_SERVERS", "/dev/null/tests-record-no-keys", 0);
    ::setenv("VORNA_CLIENT_CONF", "/dev/null/tests-publish-no-settings", 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
