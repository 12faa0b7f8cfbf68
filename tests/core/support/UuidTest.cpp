/*
 * Checks random UUIDs and the text form in both directions: parsing takes either letter case,
 * writing gives upper case, and text that departs from the dashed 8-4-4-4-12 layout is refused.
 */
#include "core/support/Uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

namespace tessary {
namespace UuidTest {

TEST(Uuid, RandomIsVersion4UpperCaseAndDistinct) {
    std::unordered_set<Uuid> seen;
    for (int i = 0; i < 1000; ++i) {
        const Uuid u = Uuid::random();
        // The high half of byte 6 is the version. The top two bits of byte 8 are the variant and
        // must be binary 10, so that byte lies between 0x80 and 0xBF.
        EXPECT_EQ(u.bytes[6] >> 4, 4);
        EXPECT_EQ(u.bytes[8] & 0xC0, 0x80);
        // insert returns false in second for a value already held, so a repeat among the 1000
        // fails here.
        EXPECT_TRUE(seen.insert(u).second);
    }
    const std::string t = Uuid::random().text();
    ASSERT_EQ(t.size(), 36u);
    for (char c : t) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '-') << t;
    EXPECT_EQ(t[8], '-');
    EXPECT_EQ(t[23], '-');
}

TEST(Uuid, ParseAcceptsEitherCaseAndWritesUpperCase) {
    auto u = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), u);
    EXPECT_EQ(Uuid::parse(u->text()), u);
}

TEST(Uuid, ParseRejectsMalformedText) {
    for (const char* bad : {
             "",
             "E621E1F8C36C495A93FC0C247A3E6E5F",       // no dashes
             "E621E1F8-C36C-495A-93FC-0C247A3E6E5",    // short
             "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0",  // long
             "E621E1F-8C36C-495A-93FC-0C247A3E6E5F",   // dash misplaced
             "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",   // not hex
             "{621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
             " E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
         }) {
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
    }
}

}  // namespace UuidTest
}  // namespace tessary
