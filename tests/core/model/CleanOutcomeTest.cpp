/*
 * Tests the values that describe a cleanup, from the classified failure of one item to the record
 * kept in the history, along with the small types that drive its screens. An error chain becomes a
 * CleanFailure with a reason, counts become an outcome state, seconds become a text key with
 * arguments, and a CleanRecord gathers items and failures and derives its title from them.
 * Failures and records are also written to JSON and read back, where a missing optional field is
 * accepted but a misspelled enum value is not. Most tests are tables of input and expected result,
 * and item() supplies the shared sample.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <limits>

#include "core/i18n/Localization.h"
#include "core/i18n/LocalizationTestSupport.h"
#include "core/model/CleanFailure.h"
#include "core/model/CleanMode.h"
#include "core/model/CleanRecord.h"
#include "core/model/CleanResult.h"
#include "core/model/CleanupOutcomeState.h"
#include "core/model/DecisionQuestion.h"
#include "core/model/DiskCleanProgress.h"
#include "core/model/NavSection.h"
#include "core/model/ScanFlow.h"
#include "core/support/Json.h"

namespace tessary {
namespace CleanOutcomeTest {

using Reason = CleanFailure::Reason;

// The numbers matter to later tests: two of these items must add up to a size of 20 and a file
// count of 4.
ScanItem item() {
    return ScanItem{.url = FileUrl::directory("/home/me/.cache/x"), .name = "X", .size = 10, .fileCount = 2};
}

ErrorCause cocoa(std::int64_t code, std::optional<ErrorCause> under = std::nullopt) {
    return ErrorCause::make(ErrorCause::cocoaDomain, code, std::move(under));
}

TEST(CleanFailure, ClassifiesAlongTheErrorChain) {
    struct Case {
        const char* what;
        ErrorCause error;
        Reason reason;
    };
    // The chain is read from the outermost error inward, and the first one with a known meaning
    // decides. Code 512 says nothing by itself, so the EACCES under it gives permission, while
    // code 4 already means missing and hides the EACCES below. A code counts only within its
    // domain: 16 is EBUSY as an errno on Linux but not a busy error in the Cocoa domain.
    const Case cases[] = {
        {"posix EACCES", ErrorCause::posix(EACCES), Reason::permission},
        {"posix EPERM", ErrorCause::posix(EPERM), Reason::permission},
        {"posix ENOENT", ErrorCause::posix(ENOENT), Reason::missing},
        {"posix EBUSY", ErrorCause::posix(EBUSY), Reason::busy},
        {"posix other", ErrorCause::posix(ENOSPC), Reason::other},
        {"cocoa 257", cocoa(257), Reason::permission},
        {"cocoa 513", cocoa(513), Reason::permission},
        {"cocoa 4", cocoa(4), Reason::missing},
        {"cocoa 260", cocoa(260), Reason::missing},
        {"cocoa 16 is not busy", cocoa(16), Reason::other},
        {"wrapped posix", cocoa(512, ErrorCause::posix(EACCES)), Reason::permission},
        {"first decision wins", cocoa(4, ErrorCause::posix(EACCES)), Reason::missing},
        {"domain compared exactly", ErrorCause::make("nsposixerrordomain", EACCES), Reason::other},
        {"other domain, nothing under", ErrorCause::make("SomeDomain", 7), Reason::other},
    };
    for (const auto& c : cases) {
        const CleanFailure f = CleanFailure::classify(item(), c.error);
        EXPECT_EQ(f.reason, c.reason) << c.what;
        // Domain and code come from the outermost error even when a deeper one gave the reason:
        // the wrapped EACCES row reports permission together with code 512.
        EXPECT_EQ(f.errorDomain, c.error.domain) << c.what;
        EXPECT_EQ(f.errorCode, c.error.code) << c.what;
        EXPECT_EQ(f.path, "/home/me/.cache/x") << c.what;
        EXPECT_EQ(f.name, "X");
    }
}

TEST(CleanFailure, ExaminesAtMostEightErrors) {
    // Eight generic errors, then a decisive one: never reached.
    ErrorCause chain = ErrorCause::posix(EACCES);
    // Each pass wraps the chain so far, which pushes EACCES one place deeper; after eight passes
    // it is ninth from the outside, one past the limit.
    for (int i = 0; i < 8; ++i) chain = cocoa(512, chain);
    EXPECT_EQ(CleanFailure::classify(item(), chain).reason, Reason::other);
    // Seven generic errors: the eighth decides.
    ErrorCause shorter = ErrorCause::posix(EACCES);
    // With seven wrappers EACCES is eighth, the last place still examined. The two cases together
    // fix the limit from both sides.
    for (int i = 0; i < 7; ++i) shorter = cocoa(512, shorter);
    EXPECT_EQ(CleanFailure::classify(item(), shorter).reason, Reason::permission);
    // Nine generic errors.
    ErrorCause nine = cocoa(512);
    for (int i = 0; i < 8; ++i) nine = cocoa(512, nine);
    const auto f = CleanFailure::classify(item(), nine);
    EXPECT_EQ(f.reason, Reason::other);
    EXPECT_EQ(f.errorCode, 512);
}

TEST(CleanFailure, PathErrorReportsThePathThatFailed) {
    // A PathError names the file that failed inside the item, and that path replaces the item's
    // own in the failure.
    const PathError pe{.path = "/home/me/.cache/x/inner/file", .underlying = cocoa(4)};
    const auto f = CleanFailure::classify(item(), pe);
    EXPECT_EQ(f.reason, Reason::missing);
    EXPECT_EQ(f.path, "/home/me/.cache/x/inner/file");
    EXPECT_EQ(f.errorDomain, "NSCocoaErrorDomain");
    EXPECT_EQ(f.errorCode, 4);

    // fromError carries over both the errno, as a POSIX error, and the path of the failed call.
    const auto fromPlatform =
        CleanFailure::classify(item(), PathError::fromError(Error::fromErrno(EBUSY, "unlink", "/x/y")));
    EXPECT_EQ(fromPlatform.reason, Reason::busy);
    EXPECT_EQ(fromPlatform.path, "/x/y");
    EXPECT_EQ(fromPlatform.errorDomain, "NSPOSIXErrorDomain");

    // An Error passed without the PathError wrapper keeps the item's path although it carries /x/y
    // itself. The domain is filled in even without an errno.
    const auto plain = CleanFailure::classify(item(), Error::other("no errno", "/x/y"));
    EXPECT_EQ(plain.reason, Reason::other);
    EXPECT_EQ(plain.path, "/home/me/.cache/x");
    EXPECT_TRUE(plain.errorDomain);
}

TEST(CleanFailure, MakeRecordsNoError) {
    // A failure made from a reason alone has no error behind it, so domain and code stay empty and
    // their keys are left out of the JSON. The reason is written as "protected": the trailing
    // underscore exists only because protected is a C++ keyword.
    const auto f = CleanFailure::make(item(), Reason::protected_);
    EXPECT_EQ(f.path, "/home/me/.cache/x");
    EXPECT_FALSE(f.errorDomain);
    EXPECT_FALSE(f.errorCode);
    EXPECT_EQ(Json::write(f), (Json::Value{{"name", "X"}, {"path", "/home/me/.cache/x"}, {"reason", "protected"}}));
    EXPECT_EQ(messageKey(Reason::notAuthorized), "cleanup.failure.notAuthorized");
    EXPECT_EQ(messageKey(Reason::busy), "cleanup.failure.busy");
}

TEST(CleanFailure, Json) {
    const CleanFailure f{.name = "n", .path = "/p", .reason = Reason::busy, .errorDomain = "D", .errorCode = -5};
    auto back = Json::decode<CleanFailure>(Json::write(f));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, f);

    // An unknown key is ignored and an absent errorCode reads as empty.
    auto noCode = Json::parse<CleanFailure>(R"({"name":"n","path":"/p","reason":"missing","extra":1})");
    ASSERT_TRUE(noCode);
    EXPECT_FALSE(noCode->errorCode);
    EXPECT_EQ(noCode->reason, Reason::missing);

    // In turn: no reason, wrong case, the C++ enumerator name instead of the raw value, no name,
    // and a code given as text. An optional field may be absent, but when present it must have the
    // right type.
    for (const char* bad : {R"({"name":"n","path":"/p"})", R"({"name":"n","path":"/p","reason":"Busy"})",
                            R"({"name":"n","path":"/p","reason":"protected_"})", R"({"path":"/p","reason":"busy"})",
                            R"({"name":"n","path":"/p","reason":"busy","errorCode":"5"})"})
        EXPECT_FALSE(Json::parse<CleanFailure>(bad)) << bad;
    // A reason added to the enum changes this count, a prompt to extend the tests for it as well.
    EXPECT_EQ(allCases<Reason>().size(), 7u);
}

TEST(CleanupOutcomeState, FromCounts) {
    struct Case {
        std::int64_t processed, failed;
        CleanupOutcomeState state;
    };
    // Success needs something processed and nothing failed; partial needs both. A negative
    // processed count is treated like zero, so -1 with 2 failures is failed, not partial.
    const Case cases[] = {{0, 0, CleanupOutcomeState::empty},   {0, 3, CleanupOutcomeState::failed},
                          {5, 0, CleanupOutcomeState::success}, {5, 1, CleanupOutcomeState::partial},
                          {-1, 0, CleanupOutcomeState::empty},  {-1, 2, CleanupOutcomeState::failed}};
    for (const auto& c : cases) EXPECT_EQ(cleanupOutcomeState(c.processed, c.failed), c.state);
    EXPECT_EQ(titleKey(CleanupOutcomeState::partial), "cleanup.result.partial");
    EXPECT_EQ(icon(CleanupOutcomeState::partial), "exclamationmark.triangle");
    EXPECT_EQ(color(CleanupOutcomeState::success), ThemeColor::greenDark);
    EXPECT_EQ(color(CleanupOutcomeState::empty), ThemeColor::muted);
}

TEST(CleanResult, DurationTextTable) {
    using DT = CleanResult::DurationText;
    struct Case {
        double seconds;
        DT text;
    };
    // The value is rounded to whole seconds before it is split, so 59.5 becomes 60 and shows as 1
    // min 0 s, while 59.49 stays at 59 s. Hours are not split off: 90,001 s is 1500 min 1 s.
    // Anything below one second, negative or NaN shows as 1 s.
    const Case cases[] = {
        {0.2, {"done.durationSec", {"1"}}},
        {1.4, {"done.durationSec", {"1"}}},
        {1.5, {"done.durationSec", {"2"}}},
        {0.0, {"done.durationSec", {"1"}}},
        {59.49, {"done.durationSec", {"59"}}},
        {59.5, {"done.durationMin", {"1", "0"}}},
        {125, {"done.durationMin", {"2", "5"}}},
        {3600 * 25 + 1, {"done.durationMin", {"1500", "1"}}},
        {-3, {"done.durationSec", {"1"}}},
        {std::numeric_limits<double>::quiet_NaN(), {"done.durationSec", {"1"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(CleanResult::durationTextFor(c.seconds), c.text) << c.seconds;
}

TEST(CleanResult, DurationTextUsesTheTablesAsPlainText) {
    // The German table lacks the seconds text on purpose, so 4.6 s must fall back to the English
    // one and read "5 s". Its minutes text numbers its arguments, which lets a translation reorder
    // them.
    test::ScopedLocalization scope({{"en", {{"done.durationSec", "%@ s"}, {"done.durationMin", "%@ min %@ s"}}},
                                    {"de", {{"done.durationMin", "%1$@ Min. %2$@ Sek."}}}},
                                   "de");
    CleanResult r{.duration = 125};
    EXPECT_EQ(r.durationText(), "2 Min. 5 Sek.");
    r.duration = 4.6;
    EXPECT_EQ(r.durationText(), "5 s");
    r.duration = 60.0 * 1234;  // no digit grouping: the arguments are texts
    EXPECT_EQ(r.durationText(), "1234 Min. 0 Sek.");
}

TEST(DecisionQuestion, TotalsAndKeys) {
    DecisionQuestion q{.kind = GroupKind::devCache, .localizationKeyPrefix = "devCache", .icon = "terminal"};
    EXPECT_EQ(q.totalSize(), 0);
    EXPECT_EQ(q.fileCount(), 0);
    q.items = {item(), item()};
    EXPECT_EQ(q.totalSize(), 20);
    EXPECT_EQ(q.fileCount(), 4);
    // The suffix brings its own leading dot; the method adds only the "q." in front and the
    // prefix.
    EXPECT_EQ(q.textKey(".recoverable"), "q.devCache.recoverable");
    EXPECT_NE(DecisionQuestion{}.id, DecisionQuestion{}.id);
}

TEST(NavSection, RawValuesTitlesAndIcons) {
    // The order is compared too, so moving an enumerator fails here.
    EXPECT_EQ(allCases<NavSection>(),
              (std::vector<NavSection>{NavSection::home, NavSection::smartScan, NavSection::photos,
                                       NavSection::uninstall, NavSection::settings}));
    EXPECT_EQ(fromRawValue<NavSection>("smartScan"), NavSection::smartScan);
    EXPECT_FALSE(fromRawValue<NavSection>("SmartScan"));
    EXPECT_EQ(titleKey(NavSection::photos), "nav.photos");
    EXPECT_EQ(icon(NavSection::uninstall), "trash.square");
}

TEST(ScanFlow, EqualityComparesPayloadsOfScanningAndCleaning) {
    EXPECT_EQ(ScanFlow::scanning("a"), ScanFlow::scanning("a"));
    EXPECT_NE(ScanFlow::scanning("a"), ScanFlow::scanning("b"));
    // The same text in two different states must not compare equal: the state counts as well as
    // the payload.
    EXPECT_NE(ScanFlow::scanning("a"), ScanFlow::cleaning("a"));
    EXPECT_EQ(ScanFlow::done(), ScanFlow::done());
    EXPECT_NE(ScanFlow::plan(), ScanFlow::confirm());
    EXPECT_EQ(ScanFlow{}, ScanFlow::idle());
    EXPECT_EQ(ScanFlow::cleaning("x").detail(), "x");
}

TEST(CleanRecord, JsonAndDerivedValues) {
    // The date goes through storedDate first because the equality check below compares it with the
    // value read back from JSON.
    CleanRecord r{.date = Json::storedDate(std::chrono::system_clock::now()),
                  .freedBytes = 100,
                  .fileCount = 3,
                  .duration = 1.25,
                  .items = {{.name = "a", .path = "/a", .size = 100, .method = "delete", .fileCount = 3}},
                  .kind = CleanRecordKind::disk,
                  .itemCount = 1,
                  .sourceScanID = "S",
                  .failedCount = 1,
                  .failures = std::vector<CleanFailure>{CleanFailure::make(item(), Reason::busy)}};
    auto back = Json::decode<CleanRecord>(Json::write(r));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, r);
    EXPECT_EQ(r.items[0].id(), "/aa");
    EXPECT_EQ(r.titleKey(), "nav.smartScan");

    // This record has neither kind nor itemCount, so both are derived from the items: with only
    // "uninstall" entries the title is the uninstall one, and the count is the length of the list.
    CleanRecord old{.fileCount = 0, .items = {{.name = "A.app", .path = "/A.app", .method = "uninstall"}}};
    const Json::Value j = Json::write(old);
    EXPECT_FALSE(j.contains("kind"));
    EXPECT_FALSE(j["items"][0].contains("fileCount"));
    EXPECT_EQ(old.titleKey(), "nav.uninstall");
    EXPECT_FALSE(old.isDiskCleanup());
    EXPECT_EQ(old.displayItemCount(), 1);

    // One "delete" item among the uninstalled ones is enough to make the record a disk cleanup,
    // but the mix gets the general title instead of that of either section.
    CleanRecord mixed = old;
    mixed.items.push_back({.name = "c", .path = "/c", .method = "delete"});
    EXPECT_TRUE(mixed.isDiskCleanup());
    EXPECT_EQ(mixed.titleKey(), "home.history.completed");

    // An explicit itemCount of 0 means that nothing was changed, which is not the same as an
    // absent count.
    CleanRecord nothing{.itemCount = 0};
    EXPECT_EQ(nothing.titleKey(), "home.history.noChanges");
    EXPECT_EQ(nothing.displayItemCount(), 0);

    Json::Value bad = Json::write(r);
    bad["kind"] = "Disk";
    EXPECT_FALSE(Json::decode<CleanRecord>(bad));
    // The record is written anew so that the bad kind from the step before cannot cause the
    // result.
    bad = Json::write(r);
    bad["id"] = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";  // either case reads
    EXPECT_TRUE(Json::decode<CleanRecord>(bad));
    // The same object was accepted a moment ago, so the failure can come only from the missing
    // duration, which is a required field.
    bad.erase("duration");
    EXPECT_FALSE(Json::decode<CleanRecord>(bad));
}

}  // namespace CleanOutcomeTest
}  // namespace tessary
