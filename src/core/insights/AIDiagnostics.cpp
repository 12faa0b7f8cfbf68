#include "core/insights/AIDiagnostics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace tessary {
namespace {

constexpr std::string_view kCategory = "AIRequests";

std::string isoText(Date date) {
    using namespace std::chrono;
    // Whole seconds, rounded down, so that a time just before midnight never
    // reads as the next day.
    const auto secs = floor<seconds>(date).time_since_epoch().count();
    const std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::optional<Date> parseIsoText(std::string_view s) {
    // Exactly the form isoText writes: 2026-01-02T03:04:05Z.
    if (s.size() != 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' || s[19] != 'Z')
        return std::nullopt;
    auto num = [&](std::size_t at, std::size_t len) -> int {
        int v = 0;
        for (std::size_t i = at; i < at + len; ++i) {
            if (s[i] < '0' || s[i] > '9') return -1;
            v = v * 10 + (s[i] - '0');
        }
        return v;
    };
    std::tm tm{};
    const int year = num(0, 4), mon = num(5, 2), day = num(8, 2), hour = num(11, 2), min = num(14, 2), sec = num(17, 2);
    if (year < 0 || mon < 1 || mon > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || min < 0 || min > 59 ||
        sec < 0 || sec > 60)
        return std::nullopt;
    tm.tm_year = year - 1900;
    tm.tm_mon = mon - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = min;
    tm.tm_sec = sec;
    const std::time_t t = timegm(&tm);
    return std::chrono::system_clock::from_time_t(t);
}

std::string percentDecoded(std::string_view s) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = hex(s[i + 1]), lo = hex(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// Creates the missing folders of `dir` one by one with mode 0700; folders
// that exist keep their mode. Returns 0 or the errno of the failing step.
int makeFolders(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> missing;
    for (auto p = dir; !p.empty(); p = p.parent_path()) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return ENOTDIR;
            break;
        }
        if (errno != ENOENT) return errno;
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0) {
            if (errno == EEXIST) continue;  // made meanwhile by someone else
            return errno;
        }
        // mkdir honours the umask; the folder is private whatever it is.
        if (::chmod(it->c_str(), 0700) != 0) return errno;
    }
    return 0;
}

int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace

Json::Value toJson(const AIDiagnostics::Entry& e) {
    // nlohmann's objects keep their keys sorted, which is the order the log
    // promises.
    Json::Value j = Json::Value::object();
    j["timestamp"] = isoText(e.timestamp);
    Json::put(j, "requestID", e.requestID);
    Json::put(j, "operation", e.operation);
    Json::put(j, "event", e.event);
    Json::putOpt(j, "reason", e.reason);
    Json::putOpt(j, "status", e.status);
    Json::putOpt(j, "serverCode", e.serverCode);
    Json::putOpt(j, "durationMS", e.durationMS);
    Json::putOpt(j, "networkCode", e.networkCode);
    Json::putOpt(j, "localBackend", e.localBackend);
    return j;
}

void fromJson(const Json::Value& j, AIDiagnostics::Entry& e) {
    std::string stamp;
    Json::req(j, "timestamp", stamp);
    auto date = parseIsoText(stamp);
    if (!date) throw Json::DecodeError("timestamp", "not an ISO 8601 UTC time");
    e.timestamp = *date;
    Json::req(j, "requestID", e.requestID);
    Json::req(j, "operation", e.operation);
    Json::req(j, "event", e.event);
    Json::opt(j, "reason", e.reason);
    Json::opt(j, "status", e.status);
    Json::opt(j, "serverCode", e.serverCode);
    Json::opt(j, "durationMS", e.durationMS);
    Json::opt(j, "networkCode", e.networkCode);
    Json::opt(j, "localBackend", e.localBackend);
}

AIDiagnostics::AIDiagnostics(std::filesystem::path url, std::uintmax_t maxBytes, LogSink systemLog)
    : url_(std::move(url)),
      maxBytes_(maxBytes),
      log_(systemLog ? std::move(systemLog) : SystemLog::discard()),
      queue_(std::make_unique<SerialQueue>(std::string(TESSARY_BUNDLE_ID) + ".ai-diagnostics")) {}

// The queue is destroyed first (it is the last member), which writes what is
// still queued while the other members are alive.
AIDiagnostics::~AIDiagnostics() { queue_.reset(); }

namespace {

// Removes a test run's log folder when the process ends. Made before the
// shared logger, so it is destroyed after it: the logger has written its
// last entry by then.
struct TestLogFolder {
    std::filesystem::path folder;
    pid_t owner = ::getpid();
    ~TestLogFolder() {
        // A forked child that exits normally leaves its parent's folder alone.
        if (folder.empty() || ::getpid() != owner) return;
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

}  // namespace

AIDiagnostics& AIDiagnostics::shared() {
    static const bool testRun = isTestRun();
    static const TestLogFolder testFolder{testRun ? logURL(Environment{}, true).parent_path()
                                                  : std::filesystem::path()};
    static AIDiagnostics instance(logURL(Environment::fromMachine(), testRun));
    return instance;
}

bool AIDiagnostics::isTestRun() { return std::getenv("TESSARY_TEST_RUN") != nullptr; }

std::filesystem::path AIDiagnostics::logURL(const Environment& env, bool testRun) {
    if (testRun) {
        std::error_code ec;
        auto tmp = std::filesystem::temp_directory_path(ec);
        if (ec) tmp = "/tmp";
        return tmp / ("morvanta-test-logs-" + std::to_string(::getpid())) / "ai-requests.jsonl";
    }
    return env.stateHome / "Morvanta" / "ai-requests.jsonl";
}

void AIDiagnostics::record(Entry entry) {
    queue_->async([this, entry = std::move(entry)] { write(entry); });
}

void AIDiagnostics::failure(Operation operation, Reason reason) {
    Entry e;
    e.operation = operation;
    e.event = Event::failed;
    e.reason = reason;
    record(std::move(e));
}

void AIDiagnostics::flush() { queue_->sync(); }

std::string AIDiagnostics::encodeLine(const Entry& entry) { return Json::dump(toJson(entry)); }

void AIDiagnostics::write(const Entry& entry) {
    std::string line;
    try {
        line = encodeLine(entry);
    } catch (...) {
        return;  // an entry that cannot be encoded is dropped
    }
    log_(entry.event == Event::failed ? LogLevel::error : LogLevel::info, kCategory, line);
    line.push_back('\n');

    const auto fail = [this](int code) {
        log_(LogLevel::error, kCategory, "AI diagnostic file write failed; code=" + std::to_string(code));
    };

    if (int err = makeFolders(url_.parent_path()); err != 0) return fail(err);

    struct stat st {};
    const std::uintmax_t size = ::stat(url_.c_str(), &st) == 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
    // Equality with the cap is allowed; only a single line longer than the
    // cap, written into an empty file, takes the file past it.
    if (size > 0 && size + line.size() > maxBytes_) {
        std::filesystem::path rotated = url_;
        rotated += ".1";
        if (::unlink(rotated.c_str()) != 0 && errno != ENOENT) return fail(errno);
        if (::rename(url_.c_str(), rotated.c_str()) != 0) return fail(errno);
    }

    // O_NOFOLLOW: a link planted at the log's place must not redirect the
    // writes into another file.
    int fd = ::open(url_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(url_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0 && ::fchmod(fd, 0600) != 0) {
            const int err = errno;
            ::close(fd);
            return fail(err);
        }
    }
    if (fd < 0) return fail(errno);
    const int err = writeAll(fd, line);
    ::close(fd);  // a failed close loses nothing that write() had accepted
    if (err != 0) return fail(err);
}

AIDiagnostics::Operation AIDiagnostics::operationForPath(std::string_view path) {
    if (path == deepAnalysisPath) return Operation::deepAnalysis;
    if (path == followUpPath) return Operation::followUp;
    if (path == explainItemsPath) return Operation::explainItems;
    return Operation::unknown;
}

AIDiagnostics::Operation AIDiagnostics::operationForURL(std::optional<std::string_view> url) {
    if (!url) return Operation::unknown;
    std::string_view s = *url;
    // The path runs from the first slash after the authority to the query or
    // fragment.
    std::size_t start = 0;
    if (auto scheme = s.find("://"); scheme != std::string_view::npos) {
        start = s.find_first_of("/?#", scheme + 3);
        if (start == std::string_view::npos || s[start] != '/') return operationForPath("");
    }
    std::string_view rest = s.substr(start);
    rest = rest.substr(0, rest.find_first_of("?#"));
    return operationForPath(percentDecoded(rest));
}

std::optional<AIDiagnostics::ServerCode> AIDiagnostics::readServerCode(std::string_view body) {
    auto parsed = Json::parseText(body);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    auto it = parsed->find("code");
    if (it == parsed->end() || !it->is_string()) return std::nullopt;
    return Json::enumFromText<ServerCode>(it->get_ref<const std::string&>()).value_or(ServerCode::unknown);
}

}  // namespace tessary
