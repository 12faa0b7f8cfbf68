/*
 * Exercises a request log that appends one JSON object per line to a file and sends the same line
 * to a log sink. Tests build entries, pass them to record() or failure(), and then call flush() or
 * destroy the logger before reading the file, since entries may still be queued when those calls
 * return. Further tests cover the mapping of request addresses and error bodies to enum values.
 * The shared logger cleans up only at process end, so that check starts this test program again as
 * a child.
 */
#include "core/insights/AIDiagnostics.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/ProcessRunner.h"
#include "support/TempDir.h"

namespace tessary {
namespace AIDiagnosticsTest {

using test::readFile;
using test::TempDir;
using Diag = AIDiagnostics;

// Collects what a logger sends to its sink. The sink captures this object by pointer, so it must
// outlive the logger; the tests declare it first for that reason. The lock covers calls from
// another thread, and the tests read lines without it only after a flush or after the logger is
// gone.
struct RecordingLog {
    std::mutex mutex;
    std::vector<std::pair<LogLevel, std::string>> lines;
    LogSink sink() {
        return [this](LogLevel level, std::string_view category, std::string_view message) {
            std::lock_guard lock(mutex);
            EXPECT_EQ(category, "AIRequests");
            lines.emplace_back(level, std::string(message));
        };
    }
};

std::vector<std::string> keysOf(const std::string& line) {
    // Keys in the order they appear in the text (the parsed object would
    // sort them for us and hide a wrong order).
    std::vector<std::string> keys;
    auto j = nlohmann::ordered_json::parse(line);
    for (auto& [k, v] : j.items()) keys.push_back(k);
    return keys;
}

// The mask 07777 drops the file type but keeps the setuid, setgid and sticky bits, so a comparison
// with 0700 also fails if one of those is set.
mode_t modeOf(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Checks the shape only, as in 2025-12-31T23:59:59Z: 20 characters, fixed separators at six places
// and digits everywhere else. Ranges are not looked at, so a month of 99 would pass.
bool isIsoUtcSeconds(const std::string& s) {
    if (s.size() != 20) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const bool ok = (i == 4 || i == 7)     ? c == '-'
                        : i == 10              ? c == 'T'
                        : (i == 13 || i == 16) ? c == ':'
                        : i == 19              ? c == 'Z'
                                               : (c >= '0' && c <= '9');
        if (!ok) return false;
    }
    return true;
}

TEST(AIDiagnosticsTest, FailureLineHasExactlyTheFiveKeysInSortedOrderAndCreatesPrivateFolders) {
    TempDir tmp;
    const auto url = tmp / "state/Morvanta/ai-requests.jsonl";
    RecordingLog log;
    // The umask belongs to the whole process, so the old value is put back after the block. With
    // 022, a file created with the usual 0666 would end up as 0644 and a folder as 0755, so the
    // private modes checked below have to come from the logger itself.
    const mode_t oldMask = ::umask(022);
    {
        Diag diag(url, Diag::defaultMaxBytes, log.sink());
        diag.failure(Diag::Operation::followUp, Diag::Reason::emptyAnswer);
        diag.flush();
    }
    ::umask(oldMask);

    const std::string text = readFile(url);
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.back(), '\n');
    // The first line break is also the last byte, which rules out a second line.
    ASSERT_EQ(text.find('\n'), text.size() - 1) << "one line only";
    const std::string line = text.substr(0, text.size() - 1);
    EXPECT_EQ(line.find(' '), std::string::npos) << "no white space between tokens";
    EXPECT_THAT(keysOf(line), testing::ElementsAre("event", "operation", "reason", "requestID", "timestamp"));

    auto j = nlohmann::json::parse(line);
    EXPECT_EQ(j["event"], "failed");
    EXPECT_EQ(j["operation"], "follow_up");
    EXPECT_EQ(j["reason"], "empty_answer");
    const std::string id = j["requestID"];
    ASSERT_EQ(id.size(), 36u);
    EXPECT_TRUE(Uuid::parse(id).has_value());
    // Uuid::parse also takes lower-case digits, as the next test shows, so it cannot prove the
    // case of the id. This loop does: only A to F may appear as letters.
    for (char c : id) EXPECT_FALSE(c >= 'a' && c <= 'f') << id;
    EXPECT_TRUE(isIsoUtcSeconds(j["timestamp"])) << j["timestamp"];

    // Both created folders are private, the file too, whatever the umask.
    EXPECT_EQ(modeOf(tmp / "state"), 0700);
    EXPECT_EQ(modeOf(tmp / "state/Morvanta"), 0700);
    EXPECT_EQ(modeOf(url), 0600);

    // The system log got the same text, at error level for a failure.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].first, LogLevel::error);
    EXPECT_EQ(log.lines[0].second, line);
}

TEST(AIDiagnosticsTest, FullEntryEncodesEveryFieldWithSortedKeysAndRoundTrips) {
    Diag::Entry e;
    // This is the last second of 2025 in UTC plus 999 ms. The encoder has to cut the fraction off;
    // rounding it would move the timestamp into 2026.
    e.timestamp = std::chrono::system_clock::from_time_t(1767225599) + std::chrono::milliseconds(999);
    e.requestID = *Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    e.operation = Diag::Operation::deepAnalysis;
    // The combination makes no sense as a real request: a success with a reason, status 429 and a
    // network code. It sets every field at once, and the encoder writes what is set without
    // checking that the fields agree.
    e.event = Diag::Event::succeeded;
    e.reason = Diag::Reason::nonHTTPResponse;
    e.status = 429;
    e.serverCode = Diag::ServerCode::aiDailyLimit;
    e.durationMS = 1234;
    e.networkCode = -1001;
    e.localBackend = true;
    const std::string line = Diag::encodeLine(e);
    EXPECT_EQ(line, R"({"durationMS":1234,"event":"succeeded","localBackend":true,"networkCode":-1001,)"
                    R"("operation":"deep_analysis","reason":"non_http_response",)"
                    R"("requestID":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","serverCode":"ai_daily_limit",)"
                    R"("status":429,"timestamp":"2025-12-31T23:59:59Z"})");

    auto back = Json::parse<Diag::Entry>(line);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    Diag::Entry expected = e;
    expected.timestamp = std::chrono::system_clock::from_time_t(1767225599);  // whole seconds only
    EXPECT_EQ(*back, expected);
}

// Rotation at the cap. The cap here is small, the rule the same as at 1 MiB.
TEST(AIDiagnosticsTest, RotationBoundary) {
    Diag::Entry probe;
    probe.operation = Diag::Operation::explainItems;
    probe.event = Diag::Event::started;
    // The extra byte is the line break that follows each entry. If a line took 150 bytes, the
    // first case would start with 850, and 850 + 150 = 1000 still fits the cap exactly.
    const std::size_t lineLen = Diag::encodeLine(probe).size() + 1;
    const std::uintmax_t cap = 1000;

    struct Case {
        const char* name;
        std::size_t existing;  // bytes already in the log
        bool rotates;
    };
    // The log rotates when the existing bytes plus the new line exceed the cap; reaching it
    // exactly does not count. One byte more in the file is therefore enough to change the outcome.
    const Case cases[] = {
        {"exactly fills the cap", cap - lineLen, false},
        {"one byte over the cap", cap - lineLen + 1, true},
        {"file already at the cap", cap, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const auto url = tmp / "ai-requests.jsonl";
        auto rotated = url;
        rotated += ".1";
        // Filler is enough here, because rotation depends on the size of the file and not on its
        // content.
        tmp.write("ai-requests.jsonl", std::string(c.existing, 'x'));
        tmp.write("ai-requests.jsonl.1", "older generation");
        {
            Diag diag(url, cap, SystemLog::discard());
            diag.record(probe);
            diag.flush();
        }
        if (c.rotates) {
            EXPECT_EQ(readFile(rotated), std::string(c.existing, 'x')) << "the older rotated file is replaced";
            EXPECT_EQ(readFile(url).size(), lineLen);
            EXPECT_EQ(modeOf(url), 0600);
        } else {
            EXPECT_EQ(readFile(rotated), "older generation");
            EXPECT_EQ(readFile(url).size(), c.existing + lineLen);
            // Existing bytes and new line add up to the cap itself, which confirms that this case
            // really sits on the boundary.
            EXPECT_EQ(std::filesystem::file_size(url), cap);
        }
    }
}

TEST(AIDiagnosticsTest, LineLongerThanTheCapGoesIntoAnEmptyFileAndTheNextEntryRotates) {
    TempDir tmp;
    const auto url = tmp / "logs/ai-requests.jsonl";
    auto rotated = url;
    rotated += ".1";
    Diag::Entry e;
    e.operation = Diag::Operation::followUp;
    e.event = Diag::Event::cancelled;
    const std::size_t lineLen = Diag::encodeLine(e).size() + 1;
    {
        // A cap of 10 bytes is shorter than any encoded entry. The first entry is still written
        // whole, because there is no earlier content to move away; refusing it would mean that
        // nothing could ever be logged. The second entry finds a file beyond the cap, moves it to
        // the .1 name and starts afresh, so each file ends up with one line.
        Diag diag(url, 10, SystemLog::discard());
        diag.record(e);
        diag.flush();
        EXPECT_EQ(std::filesystem::file_size(url), lineLen);
        EXPECT_FALSE(std::filesystem::exists(rotated));
        diag.record(e);
        diag.flush();
    }
    EXPECT_EQ(std::filesystem::file_size(rotated), lineLen);
    EXPECT_EQ(std::filesystem::file_size(url), lineLen);
}

TEST(AIDiagnosticsTest, LinesKeepCallOrderAcrossThreads) {
    TempDir tmp;
    const auto url = tmp / "ai-requests.jsonl";
    std::vector<std::string> ids;
    {
        Diag diag(url, Diag::defaultMaxBytes, SystemLog::discard());
        for (int i = 0; i < 20; ++i) {
            Diag::Entry e;
            // The loop index doubles as the status, so a line out of place shows up in the number
            // as well as in the id.
            e.status = i;
            ids.push_back(e.requestID.text());
            diag.record(e);
        }
    }  // destruction writes what is still queued
    std::istringstream in(readFile(url));
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        auto j = nlohmann::json::parse(line);
        EXPECT_EQ(j["requestID"], ids[n]);
        EXPECT_EQ(j["status"], n);
        ++n;
    }
    // The loop above checks only the lines it finds; the count catches entries that were lost at
    // the end.
    EXPECT_EQ(n, 20);
}

TEST(AIDiagnosticsTest, FolderThatCannotBeMadeLosesTheEntryWithAnErrorCodeAndTheNextEntryTriesAgain) {
    TempDir tmp;
    // With a plain file at Logs, the folder Logs/Morvanta cannot be created and the system reports
    // ENOTDIR, the code expected in the message below.
    tmp.write("Logs", "a file where the folder belongs");
    const auto url = tmp / "Logs/Morvanta/ai-requests.jsonl";
    RecordingLog log;
    Diag diag(url, Diag::defaultMaxBytes, log.sink());
    diag.record(Diag::Entry{});
    diag.flush();
    EXPECT_FALSE(std::filesystem::exists(url));
    // The sink gets the entry itself first and the write failure second, so an entry lost from the
    // file still reaches the system log.
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0].first, LogLevel::info) << "a started entry logs at the default level";
    EXPECT_EQ(log.lines[1].first, LogLevel::error);
    EXPECT_EQ(log.lines[1].second, "AI diagnostic file write failed; code=" + std::to_string(ENOTDIR));

    // The same logger goes on after the obstacle is removed. It must not remember the failure, or
    // one bad moment would silence the file for the rest of the run.
    std::filesystem::remove(tmp / "Logs");
    diag.record(Diag::Entry{});
    diag.flush();
    EXPECT_TRUE(std::filesystem::exists(url));
}

TEST(AIDiagnosticsTest, ALinkAtTheLogsPlaceIsNotFollowed) {
    TempDir tmp;
    const auto target = tmp.write("elsewhere.txt", "keep");
    // The link points to an existing, writable file. A plain open for appending would follow it
    // and add the entry to elsewhere.txt, so the logger has to refuse the link and report an error
    // instead.
    std::filesystem::create_symlink(target, tmp / "ai-requests.jsonl");
    RecordingLog log;
    {
        Diag diag(tmp / "ai-requests.jsonl", Diag::defaultMaxBytes, log.sink());
        // No flush is needed, because leaving the block destroys the logger, which first works
        // through its queue.
        diag.record(Diag::Entry{});
    }
    EXPECT_EQ(readFile(target), "keep");
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[1].first, LogLevel::error);
}

TEST(AIDiagnosticsTest, OperationFromRequestAddress) {
    // The whole path has to match. Query and fragment are ignored, and %2F counts as a slash, but
    // a prefix such as /base or a trailing slash makes the operation unknown. A missing address
    // gives unknown too, not a failure.
    const std::pair<std::optional<std::string_view>, Diag::Operation> cases[] = {
        {"https://api.example.test/api/v1/deep-analysis", Diag::Operation::deepAnalysis},
        {"https://api.example.test/api/v1/deep-analysis/follow-up", Diag::Operation::followUp},
        {"http://127.0.0.1:8080/api/v1/explain-items?x=1#f", Diag::Operation::explainItems},
        {"https://api.example.test/api%2Fv1/explain-items", Diag::Operation::explainItems},
        {"https://api.example.test/base/api/v1/explain-items", Diag::Operation::unknown},
        {"https://api.example.test/api/v1/deep-analysis/", Diag::Operation::unknown},
        {"https://api.example.test", Diag::Operation::unknown},
        {std::nullopt, Diag::Operation::unknown},
    };
    for (const auto& [url, op] : cases) EXPECT_EQ(Diag::operationForURL(url), op) << url.value_or("(none)");
}

TEST(AIDiagnosticsTest, ServerCodeOfAnErrorBody) {
    using S = Diag::ServerCode;
    // Two outcomes must stay apart. A code that is a string but not in the known set, including an
    // empty one or one in the wrong case, gives unknown. No string code at all gives no value,
    // whether the key is missing, null or a number, the body is an array, or the text is not JSON.
    const std::pair<std::string_view, std::optional<S>> cases[] = {
        {R"({"code":"ai_daily_limit"})", S::aiDailyLimit},
        {R"({"code":"analysis_timeout","message":"slow"})", S::analysisTimeout},
        {R"({"code":"AI_DAILY_LIMIT"})", S::unknown},
        {R"({"code":""})", S::unknown},
        {R"({"code":null})", std::nullopt},
        {R"({"code":42})", std::nullopt},
        {R"({"error":"x"})", std::nullopt},
        {R"(["ai_daily_limit"])", std::nullopt},
        {"", std::nullopt},
        {"<html><body>Bad gateway</body></html>", std::nullopt},
    };
    for (const auto& [body, code] : cases) EXPECT_EQ(Diag::readServerCode(body), code) << body;
}

TEST(AIDiagnosticsTest, TestRunsLogIntoTheirOwnTemporaryFolder) {
    Environment env;
    env.stateHome = "/state";
    EXPECT_EQ(Diag::logURL(env, false), "/state/Morvanta/ai-requests.jsonl");
    const auto inTest = Diag::logURL(env, true);
    EXPECT_EQ(inTest.filename(), "ai-requests.jsonl");
    // The process id keeps test runs that happen at the same time out of each other's folders.
    EXPECT_EQ(inTest.parent_path().filename(), "morvanta-test-logs-" + std::to_string(::getpid()));
    EXPECT_EQ(inTest.parent_path().parent_path(), std::filesystem::temp_directory_path());
    // The suites run with TESSARY_TEST_RUN set, so the shared logger is the
    // temporary one.
    if (Diag::isTestRun()) {
        EXPECT_EQ(Diag::shared().url(), inTest);
    }
    EXPECT_EQ(Diag::shared().maxBytes(), 1048576u);
}

// Run only as the child of the test below, in a process of its own: writes
// through the shared logger and notes where its folder was.
TEST(AIDiagnosticsTest, SharedLoggerChildProcess) {
    const char* note = std::getenv("TESSARY_TEST_LOG_NOTE");
    if (note == nullptr) GTEST_SKIP() << "runs as the child of TestRunLogFolderIsRemovedWhenTheProcessEnds";
    Diag::shared().failure(Diag::Operation::explainItems, Diag::Reason::timeout);
    Diag::shared().flush();
    ASSERT_TRUE(std::filesystem::exists(Diag::shared().url()));
    // The folder goes away when this process ends, so its path has to be noted now. The note lies
    // outside that folder and can still be read by the parent.
    std::ofstream(note) << Diag::shared().url().parent_path().string();
}

TEST(AIDiagnosticsTest, TestRunLogFolderIsRemovedWhenTheProcessEnds) {
    TempDir tmp;
    ProcessRunner::Request child;
    // The link /proc/self/exe leads to the running test program, so the child is the same binary,
    // narrowed by the filter to a single test.
    child.executable = std::filesystem::read_symlink("/proc/self/exe");
    child.arguments = {"--gtest_filter=AIDiagnosticsTest.SharedLoggerChildProcess"};
    // TMPDIR moves the child's temporary folder into this test's own one, which makes the noted
    // path predictable up to the process id.
    child.setEnvironment = {
        {"TESSARY_TEST_RUN", "1"}, {"TMPDIR", tmp.path().string()}, {"TESSARY_TEST_LOG_NOTE", (tmp / "note").string()}};
    auto ran = ProcessRunner::run(child);
    ASSERT_TRUE(ran.has_value());
    // A skipped test also ends with success, so this alone does not prove that the child wrote
    // anything. The check of the noted path below does.
    ASSERT_TRUE(ran->succeeded()) << ran->standardOutput;
    const std::string folder = readFile(tmp / "note");
    EXPECT_TRUE(folder.starts_with((tmp / "morvanta-test-logs-").string())) << folder;
    EXPECT_FALSE(std::filesystem::exists(folder));
}

}  // namespace AIDiagnosticsTest
}  // namespace tessary
