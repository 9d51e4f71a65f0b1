// The X server starter moved to the shared test support; this name stays for the test
// files that still include it.
#pragma once

#include "tests/support/xvfb_server.hpp"
