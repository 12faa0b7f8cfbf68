#include "core/apps/DpkgStatus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <set>

#include "core/support/ClampedSum.h"
#include "platform/RegularFile.h"

namespace tessary::DpkgStatus {
namespace {

// A status file of a well-filled desktop is a few megabytes.
constexpr std::size_t kMaxStatusBytes = 64u << 20;
constexpr std::size_t kMaxListBytes = 64u << 20;
// Far beyond what any installed system holds: together they keep the
// database that is held within some tens of megabytes whatever the file says.
constexpr std::size_t kMaxPackages = 50'000;
constexpr std::size_t kMaxRelations = 200'000;
constexpr std::size_t kMaxNameBytes = 255;
// A field's value (Depends over continuation lines) and a line: longer ones
// are no relation list or path dpkg wrote.
constexpr std::size_t kMaxFieldBytes = 1u << 20;
constexpr std::size_t kMaxLineBytes = 64u << 10;
constexpr std::size_t kChunkBytes = 64u << 10;

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Calls `f` on each piece of `s` between the separators.
template <class F>
void eachPiece(std::string_view s, char sep, F&& f) {
    for (std::size_t start = 0;;) {
        const std::size_t end = s.find(sep, start);
        f(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return;
        start = end + 1;
    }
}

// "name:any (>= 1.0) [amd64] <!nocheck>" -> "name".
std::string_view bareName(std::string_view relation) {
    relation = trimmed(relation);
    return relation.substr(0, relation.find_first_of(" (:[<\t"));
}

// Hands each line of the open file to `onLine` (without its newline), read
// in chunks so that one line at most is held; a line longer than
// kMaxLineBytes is skipped whole. Ends early once the allowance is spent.
template <class OnLine>
void eachLine(int fd, Allowance& allowance, OnLine&& onLine) {
    std::string buffer(kChunkBytes, '\0');
    std::string partial;
    bool skipping = false;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
        if (!allowance.take(chunk.size(), static_cast<std::uint64_t>(std::ranges::count(chunk, '\n')))) return;
        for (std::size_t newline; (newline = chunk.find('\n')) != std::string_view::npos;
             chunk.remove_prefix(newline + 1)) {
            const std::string_view piece = chunk.substr(0, newline);
            if (skipping) {
                skipping = false;
            } else if (partial.empty()) {
                onLine(piece);
            } else if (partial.size() + piece.size() <= kMaxLineBytes) {
                partial += piece;
                onLine(std::string_view(partial));
            }
            partial.clear();
        }
        if (skipping) continue;
        if (partial.size() + chunk.size() > kMaxLineBytes) {
            skipping = true;
            partial.clear();
        } else {
            partial += chunk;
        }
    }
    if (!skipping && !partial.empty()) onLine(std::string_view(partial));
}

// Builds the database from the lines of a status file, one record at a time:
// continuation lines (a leading space) belong to the field before them, as
// the Depends of a long list do, and an empty line ends a record.
class StatusReader {
public:
    explicit StatusReader(Database& db) : db_(db) {}

    void line(std::string_view line) {
        if (line.empty()) {
            endRecord();
            return;
        }
        if (line.front() == ' ' || line.front() == '\t') {
            if (keep_ && value_.size() < kMaxFieldBytes) {
                value_ += ' ';
                value_ += trimmed(line);
            }
            return;
        }
        apply();
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return;
        field_ = line.substr(0, colon);
        keep_ = field_ == "Package" || field_ == "Status" || field_ == "Source" || field_ == "Installed-Size" ||
                field_ == "Depends" || field_ == "Pre-Depends";
        if (keep_) value_ = line.substr(colon + 1);
    }

    void endRecord() {
        apply();
        const std::size_t relations = countRelations();
        if (!package_.name.empty() && package_.name.size() <= kMaxNameBytes && status_ == "install ok installed" &&
            db_.size() < kMaxPackages) {
            if (package_.source.empty()) package_.source = package_.name;
            // A package installed for two architectures is one program's
            // part once.
            std::string name = package_.name;
            if (!db_.emplace(std::move(name), std::move(package_)).second) relations_ -= relations;
        } else {
            relations_ -= relations;
        }
        package_ = {};
        status_.clear();
    }

private:
    Database& db_;
    Package package_;
    std::string status_;
    std::string field_;
    std::string value_;
    bool keep_ = false;
    std::size_t relations_ = 0;  // held by the database and the record being read

    void apply() {
        if (!keep_) return;
        if (field_ == "Package") {
            package_.name = trimmed(value_);
        } else if (field_ == "Status") {
            status_ = trimmed(value_);
        } else if (field_ == "Source") {
            // A name no package has is no source: the package is its own.
            const std::string_view source = bareName(value_);
            package_.source = source.size() <= kMaxNameBytes ? source : std::string_view();
        } else if (field_ == "Installed-Size") {
            package_.installedBytes = installedBytes(value_);
        } else {
            addRelations(value_);
        }
        keep_ = false;
        field_.clear();
        value_.clear();
    }

    void addRelations(std::string_view value) {
        eachPiece(value, ',', [&](std::string_view requirement) {
            std::vector<std::string> alternatives;
            eachPiece(requirement, '|', [&](std::string_view alternative) {
                const std::string_view name = bareName(alternative);
                if (name.empty() || name.size() > kMaxNameBytes || relations_ >= kMaxRelations) return;
                alternatives.emplace_back(name);
                ++relations_;
            });
            if (!alternatives.empty()) package_.depends.push_back(std::move(alternatives));
        });
    }

    std::size_t countRelations() const {
        std::size_t n = 0;
        for (const auto& alternatives : package_.depends) n += alternatives.size();
        return n;
    }
};

}  // namespace

Allowance::Allowance(std::stop_token stop, std::uint64_t bytes, std::uint64_t lines,
                     std::chrono::steady_clock::duration time)
    : stop_(std::move(stop)), bytes_(bytes), lines_(lines), deadline_(std::chrono::steady_clock::now() + time) {}

bool Allowance::take(std::uint64_t bytes, std::uint64_t lines) {
    if (spent_) return false;
    if (bytes > bytes_ || lines > lines_ || stop_.stop_requested() || std::chrono::steady_clock::now() >= deadline_) {
        spent_ = true;
        return false;
    }
    bytes_ -= bytes;
    lines_ -= lines;
    return true;
}

std::int64_t installedBytes(std::string_view kibibytes) {
    kibibytes = trimmed(kibibytes);
    std::int64_t kib = 0;
    const auto parsed = std::from_chars(kibibytes.data(), kibibytes.data() + kibibytes.size(), kib);
    std::int64_t bytes = 0;
    if (parsed.ec != std::errc() || kib < 0 || __builtin_mul_overflow(kib, std::int64_t{1024}, &bytes)) return 0;
    return bytes;
}

Database parse(std::string_view text) {
    Database db;
    StatusReader reader(db);
    eachPiece(text, '\n', [&](std::string_view line) { reader.line(line); });
    reader.endRecord();
    return db;
}

Database installed(const Environment& env, Allowance& allowance) {
    Database db;
    auto file = RegularFile::open(env.underRoot("/var/lib/dpkg/status"));
    struct stat st {};
    if (!file || ::fstat(file->get(), &st) != 0 || static_cast<std::uintmax_t>(st.st_size) > kMaxStatusBytes) return db;
    StatusReader reader(db);
    eachLine(file->get(), allowance, [&](std::string_view line) { reader.line(line); });
    reader.endRecord();
    return db;
}

std::map<std::string, std::string> owners(const Environment& env, const std::vector<std::string>& paths,
                                          Allowance& allowance) {
    std::map<std::string, std::string> out;
    if (paths.empty()) return out;
    const std::set<std::string, std::less<>> wanted(paths.begin(), paths.end());
    const std::filesystem::path info = env.underRoot("/var/lib/dpkg/info");
    std::error_code ec;
    for (std::filesystem::directory_iterator it(info, ec), end; !ec && it != end; it.increment(ec)) {
        // Each file counts as a line of its own, so that a folder of
        // countless empty lists is bounded too.
        if (!allowance.take(0, 1)) break;
        const std::string file = it->path().filename().string();
        if (!file.ends_with(".list")) continue;
        const std::string package = file.substr(0, std::min(file.find(':'), file.size() - 5));
        auto list = RegularFile::open(it->path());
        struct stat st {};
        if (!list || ::fstat(list->get(), &st) != 0 || static_cast<std::uintmax_t>(st.st_size) > kMaxListBytes)
            continue;
        eachLine(list->get(), allowance, [&](std::string_view line) {
            if (const auto found = wanted.find(line); found != wanted.end()) out.emplace(*found, package);
        });
    }
    return out;
}

Staying stayingParts(const Database& db, std::string_view package, const std::vector<std::string>& programOwners) {
    Staying out;
    const auto self = db.find(package.substr(0, package.find(':')));
    if (self == db.end()) return out;
    std::set<std::string> seen{self->first};
    std::vector<const Package*> pending{&self->second};
    const auto take = [&](const Package& p) {
        if (!seen.insert(p.name).second) return;
        out.packages.push_back(p.name);
        out.bytes = clampedSum(out.bytes, p.installedBytes);
        pending.push_back(&p);
    };
    for (const std::string& owner : programOwners) {
        if (const auto it = db.find(owner); it != db.end()) take(it->second);
    }
    while (!pending.empty()) {
        const Package* p = pending.back();
        pending.pop_back();
        // Of each requirement, the first installed alternative of the same
        // source: another source's library is not this program's.
        for (const auto& alternatives : p->depends) {
            for (const std::string& name : alternatives) {
                const auto it = db.find(name);
                if (it == db.end() || it->second.source != p->source) continue;
                take(it->second);
                break;
            }
        }
    }
    std::ranges::sort(out.packages);
    return out;
}

}  // namespace tessary::DpkgStatus
