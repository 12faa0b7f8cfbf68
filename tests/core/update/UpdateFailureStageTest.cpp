/*
 * Checks how an update error is sorted into a failure stage and whether it is reported at all.
 * Single errors are built by err, and chain links several through their underlying pointers,
 * outermost first. Sorting looks down the chain as far as the sixth level, while reporting looks
 * at the outermost error alone. The two answers are separate, so a stage does not tell whether a
 * failure gets reported.
 */
#include "core/update/UpdateFailureStage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tessary {
namespace UpdateFailureStageTest {

constexpr auto kUpdater = UpdateError::updaterDomain;
constexpr auto kURL = UpdateError::urlDomain;
constexpr auto kCocoa = UpdateError::cocoaDomain;
constexpr auto kPosix = UpdateError::posixDomain;

// The status stays empty unless a case is about an HTTP answer, and the underlying pointer stays
// null until chain sets it.
UpdateError err(std::string_view domain, std::int64_t code, std::optional<int> status = std::nullopt) {
    return UpdateError{std::string(domain), code, status, nullptr, {}};
}

// The first error wraps the second, which wraps the third, and so on.
UpdateError chain(std::vector<UpdateError> errors) {
    // Works from the innermost error outwards, because each link stores a copy that must already
    // hold its own underlying error. For {a, b, c}, i = 2 puts c into b, then i = 1 puts that b
    // into a. The list must hold at least one error.
    for (std::size_t i = errors.size() - 1; i > 0; --i) {
        errors[i - 1].underlying = std::make_shared<const UpdateError>(errors[i]);
    }
    return errors.front();
}

// Stage order beats depth: with feed error 1000 outside, EACCES below it and a 503 at the third
// level, the answer is http, not xml or permission.
TEST(UpdateFailureStage, StagesAreTriedInOrderAcrossTheWholeChain) {
    using S = UpdateFailureStage;
    // For updater code 2001 the status decides: 404 and 500 give http, while 399 and 600, just
    // outside the 4xx and 5xx range, give network. The err("A", 0) entries match no stage and only
    // add depth.
    const struct {
        const char* name;
        UpdateError error;
        S stage;
    } cases[] = {
        {"bad server response", err(kURL, -1011), S::http},
        {"other URL error", err(kURL, -1009), S::network},
        {"URL error caused by EACCES", chain({err(kURL, -1009), err(kPosix, 13)}), S::permission},
        {"URL error caused by EPERM", chain({err(kURL, -1005), err(kPosix, 1)}), S::permission},
        {"download error with 404", err(kUpdater, 2001, 404), S::http},
        {"download error with 500", err(kUpdater, 2001, 500), S::http},
        {"download error with 399", err(kUpdater, 2001, 399), S::network},
        {"download error with 600", err(kUpdater, 2001, 600), S::network},
        {"feed parse", err(kUpdater, 1000), S::xml},
        {"feed error", err(kUpdater, 1002), S::xml},
        {"signature 1", err(kUpdater, 1), S::signature},
        {"signature 2", err(kUpdater, 2), S::signature},
        {"validation 3001", err(kUpdater, 3001), S::signature},
        {"validation 3002", err(kUpdater, 3002), S::signature},
        {"read-only 1003", err(kUpdater, 1003), S::permission},
        {"1005", err(kUpdater, 1005), S::permission},
        {"file copy 4001", err(kUpdater, 4001), S::permission},
        {"4012", err(kUpdater, 4012), S::permission},
        {"cocoa read 257", err(kCocoa, 257), S::permission},
        {"cocoa write 513", err(kCocoa, 513), S::permission},
        {"cocoa other", err(kCocoa, 4), S::other},
        {"posix ENOENT", err(kPosix, 2), S::other},
        {"unknown domain", err("SomeDomain", 1000), S::other},
        {"no update", err(kUpdater, 1001), S::other},
        // A deeper error of an earlier stage wins over a shallower later one.
        {"signature below a copy failure", chain({err(kUpdater, 4001), err(kUpdater, 3001)}), S::signature},
        {"http status deep in the chain", chain({err(kUpdater, 1000), err(kPosix, 13), err(kUpdater, 2001, 503)}),
         S::http},
        {"sixth level is seen",
         chain({err("A", 0), err("A", 0), err("A", 0), err("A", 0), err("A", 0), err(kURL, -1011)}), S::http},
        {"seventh level is not seen",
         chain({err("A", 0), err("A", 0), err("A", 0), err("A", 0), err("A", 0), err("A", 0), err(kURL, -1011)}),
         S::other},
        {"seventh level ignored, sixth decides",
         chain({err("A", 0), err("A", 0), err("A", 0), err("A", 0), err("A", 0), err(kPosix, 13), err(kURL, -1011)}),
         S::permission},
    };
    for (const auto& c : cases) EXPECT_EQ(UpdateFailures::failureStage(c.error), c.stage) << c.name;
}

TEST(UpdateFailureStage, RawValuesAreTheCaseNames) {
    EXPECT_EQ(UpdateFailures::rawValue(UpdateFailureStage::network), "network");
    EXPECT_EQ(UpdateFailures::rawValue(UpdateFailureStage::http), "http");
    EXPECT_EQ(UpdateFailures::rawValue(UpdateFailureStage::xml), "xml");
    EXPECT_EQ(UpdateFailures::rawValue(UpdateFailureStage::signature), "signature");
    EXPECT_EQ(UpdateFailures::rawValue(UpdateFailureStage::permission), "permission");
    EXPECT_EQ(UpdateFailures::rawValue(UpdateFailureStage::other), "other");
}

TEST(UpdateFailureStage, OnlyNoUpdateAndTheTwoCancellationsGoUnreported) {
    // Code 1001 sorts into stage other, as do unknown domains, yet only the former goes
    // unreported: domain and code decide here, not the stage.
    for (const std::int64_t code : {1001, 4007, 4008}) {
        EXPECT_FALSE(UpdateFailures::shouldReportFailure(err(kUpdater, code))) << code;
    }
    for (const std::int64_t code : {1, 1000, 2001, 3001, 4001, 4012}) {
        EXPECT_TRUE(UpdateFailures::shouldReportFailure(err(kUpdater, code))) << code;
    }
    // Another domain is always reported, whatever its code and stage.
    EXPECT_TRUE(UpdateFailures::shouldReportFailure(err("SomeDomain", 1001)));
    EXPECT_TRUE(UpdateFailures::shouldReportFailure(err(kPosix, 4007)));
    // Only the outermost error counts.
    EXPECT_TRUE(UpdateFailures::shouldReportFailure(chain({err(kURL, -1009), err(kUpdater, 1001)})));
    // The outer 4007 silences the whole chain, although the inner -1011 would be reported by
    // itself.
    EXPECT_FALSE(UpdateFailures::shouldReportFailure(chain({err(kUpdater, 4007), err(kURL, -1011)})));
}

}  // namespace UpdateFailureStageTest
}  // namespace tessary
