/*
 * Table-driven check that MaskPasswords hides the content of every PASSWORD element behind the
 * same eight asterisks, matching the tag in any letter case, even when the content is empty or the
 * closing tag is missing.
 */
#include "server/core/trace_mask.hpp"

#include <gtest/gtest.h>

namespace vorna::server {
namespace {

TEST(TraceMask, PasswordContentNeverShows) {
    const struct {
        const char* text;
        const char* traced;
    } cases[] = {
        {"<AUTH><USERNAME>ann</USERNAME><PASSWORD>s3cret</PASSWORD></AUTH>",
         "<AUTH><USERNAME>ann</USERNAME><PASSWORD>********</PASSWORD></AUTH>"},
        {"<PASSWORD></PASSWORD>", "<PASSWORD>********</PASSWORD>"},  // no length to learn
        {"<password>a</password><Password>b</Password>",
         "<password>********</password><Password>********</Password>"},
        {"<PASSWORD>cut off here", "<PASSWORD>********"},
        {"no element at all", "no element at all"},
        {"</PASSWORD>x<PASSWORD>y", "</PASSWORD>x<PASSWORD>********"},
    };
    // Streaming the input names the failing case; a closing tag that comes before any opening tag
    // is copied unchanged.
    for (const auto& c : cases) {
        EXPECT_EQ(MaskPasswords(c.text), c.traced) << c.text;
    }
}

}  // namespace
}  // namespace vorna::server
