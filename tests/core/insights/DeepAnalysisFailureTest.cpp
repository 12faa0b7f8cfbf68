/*
 * Checks how a failed deep analysis becomes a small record, which message key that record selects
 * and how it is stored as JSON. The record can be filled directly or taken from a request log
 * entry with fromEntry(), and both ways feed the same messageKey(). The stored form must stay
 * readable when newer fields are absent, but not when a required field is missing or a value is
 * malformed.
 */
#include "core/insights/DeepAnalysisFailure.h"

#include <gtest/gtest.h>

namespace tessary {
namespace DeepAnalysisFailureTest {

using R = AIDiagnostics::Reason;
using S = AIDiagnostics::ServerCode;

TEST(DeepAnalysisFailureTest, MessageKeyTable) {
    struct Case {
        R reason;
        std::optional<int> status;
        std::optional<S> code;
        bool local;
        std::string_view key;
    };
    // The rows fix which field decides. Status 401 comes before the reason, and the local flag
    // then picks between two keys. Either status 429 or the daily limit code is enough for quota.
    // The reason comes before a 5xx status: a timeout with 504 counts as network, not server.
    // Plain http failures use the server key from 500 up, while 499 falls through to the general
    // key even with a timeout code.
    const Case cases[] = {
        {R::http, 401, {}, false, "deep.failure.unauthorized"},
        {R::http, 401, {}, true, "deep.failure.localRejected"},
        {R::invalidJSON, 401, {}, false, "deep.failure.unauthorized"},  // status before reason
        {R::http, 429, S::unknown, false, "deep.failure.quota"},
        {R::http, 400, S::aiDailyLimit, false, "deep.failure.quota"},
        {R::invalidJSON, 502, {}, false, "deep.failure.invalidResponse"},
        {R::emptyAnswer, {}, {}, false, "deep.failure.invalidResponse"},
        {R::incompleteReport, {}, {}, false, "deep.failure.invalidResponse"},
        {R::invalidVerdicts, {}, {}, false, "deep.failure.invalidResponse"},
        {R::network, {}, {}, false, "deep.failure.network"},
        {R::timeout, 504, {}, false, "deep.failure.network"},
        {R::nonHTTPResponse, {}, {}, false, "deep.failure.network"},
        {R::storageFailed, {}, {}, false, "deep.failure.storage"},
        {R::http, 503, {}, false, "deep.failure.server"},
        {R::http, 500, S::analysisTimeout, false, "deep.failure.server"},
        {R::http, 404, {}, false, "deep.failedSub"},
        {R::http, {}, {}, false, "deep.failedSub"},
        {R::http, 499, S::analysisTimeout, false, "deep.failedSub"},
        {R::cancelled, {}, {}, false, "deep.failedSub"},
        {R::encodingFailed, {}, {}, false, "deep.failedSub"},
    };
    for (const auto& c : cases) {
        // The fifth field is left out and keeps its default, so the credential flag plays no part
        // in this table.
        DeepAnalysisFailure f{c.reason, c.status, c.code, c.local};
        EXPECT_EQ(f.messageKey(), c.key) << Json::encode(f);
    }
}

TEST(DeepAnalysisFailureTest, FromRequestLogEntryKeepsOnlyTheFailureFields) {
    AIDiagnostics::Entry entry;
    entry.event = AIDiagnostics::Event::failed;
    entry.durationMS = 20;
    entry.networkCode = -1009;
    // No reason is set on this entry, and the record comes out as network. The duration and the
    // network code have no place in it and are dropped.
    auto bare = DeepAnalysisFailure::fromEntry(entry);
    EXPECT_EQ(bare, (DeepAnalysisFailure{R::network, std::nullopt, std::nullopt, false, false}));
    EXPECT_EQ(bare.messageKey(), "deep.failure.network");

    entry.reason = R::http;
    entry.status = 429;
    entry.serverCode = S::aiDailyLimit;
    entry.localBackend = true;
    // The second argument of fromEntry() ends up in the fifth field; it does not come from the
    // entry.
    EXPECT_EQ(DeepAnalysisFailure::fromEntry(entry, true),
              (DeepAnalysisFailure{R::http, 429, S::aiDailyLimit, true, true}));
}

TEST(DeepAnalysisFailureTest, StoredFormReadsBothTheOlderAndTheNewerShape) {
    const DeepAnalysisFailure full{R::http, 503, S::analysisTimeout, true, true};
    auto back = Json::parse<DeepAnalysisFailure>(Json::encode(full));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, full);

    const DeepAnalysisFailure bare{R::timeout, std::nullopt, std::nullopt, false, false};
    const auto bareJson = Json::write(bare);
    // Absent values are written by leaving the key out, although reading also accepts null, as the
    // second row below shows.
    EXPECT_FALSE(bareJson.contains("status"));
    EXPECT_FALSE(bareJson.contains("serverCode"));

    struct Case {
        std::string_view text;
        std::optional<DeepAnalysisFailure> expected;
    };
    // Both reason and localBackend are required, and a missing credential flag reads as false. An
    // unknown code or a status given as text rejects the whole record; the bad field is not just
    // skipped.
    const Case cases[] = {
        // Written before the credential flag existed.
        {R"({"reason":"timeout","localBackend":false})", bare},
        {R"({"reason":"timeout","status":null,"serverCode":null,"localBackend":false,"extra":1})", bare},
        {R"({"reason":"http","status":401,"localBackend":true})", DeepAnalysisFailure{R::http, 401, {}, true, false}},
        {R"({"reason":"timeout"})", std::nullopt},
        {R"({"reason":"Timeout","localBackend":false})", std::nullopt},
        {R"({"reason":"http","serverCode":"quota","localBackend":false})", std::nullopt},
        {R"({"reason":"http","status":"500","localBackend":false})", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = Json::parse<DeepAnalysisFailure>(c.text);
        EXPECT_EQ(r.has_value(), c.expected.has_value()) << c.text;
        if (r && c.expected) {
            EXPECT_EQ(*r, *c.expected) << c.text;
        }
    }
}

TEST(DeepAnalysisFailureTest, EqualityCoversTheBackendFlag) {
    EXPECT_NE((DeepAnalysisFailure{R::http, 500, {}, false}), (DeepAnalysisFailure{R::http, 500, {}, true}));
}

}  // namespace DeepAnalysisFailureTest
}  // namespace tessary
