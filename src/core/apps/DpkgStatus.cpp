#include "core/apps/DpkgStatus.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "platform/RegularFile.h"

namespace tessary::DpkgStatus {
namespace {

// A status file of a well-filled desktop is a few megabytes.
constexpr std::size_t kMaxStatusBytes = 256 * 1024 * 1024;
constexpr std::size_t kMaxListBytes = 64 * 1024 * 1024;

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    for (std::size_t start = 0;;) {
        const std::size_t end = s.find(sep, start);
        out.push_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

// "name:any (>= 1.0) [amd64] <!nocheck>" -> "name".
std::string bareName(std::string_view relation) {
    relation = trimmed(relation);
    const std::size_t end = relation.find_first_of(" (:[<\t");
    return std::string(relation.substr(0, end));
}

void addRelations(std::string_view value, std::vector<std::vector<std::string>>& to) {
    for (std::string_view requirement : split(value, ',')) {
        std::vector<std::string> alternatives;
        for (std::string_view alternative : split(requirement, '|')) {
            if (std::string name = bareName(alternative); !name.empty()) alternatives.push_back(std::move(name));
        }
        if (!alternatives.empty()) to.push_back(std::move(alternatives));
    }
}

// One record's fields; continuation lines (a leading space) belong to the
// field before them, as the Depends of a long list do.
void addRecord(std::string_view record, Database& db) {
    Package p;
    std::string status;
    std::string field;
    std::string value;
    const auto apply = [&] {
        if (field == "Package")
            p.name = std::string(trimmed(value));
        else if (field == "Status")
            status = std::string(trimmed(value));
        else if (field == "Source")
            p.source = bareName(value);
        else if (field == "Installed-Size")
            p.installedBytes = std::strtoll(value.c_str(), nullptr, 10) * 1024;
        else if (field == "Depends" || field == "Pre-Depends")
            addRelations(value, p.depends);
        field.clear();
        value.clear();
    };
    for (std::string_view line : split(record, '\n')) {
        if (line.empty()) continue;
        if (line.front() == ' ' || line.front() == '\t') {
            value += ' ';
            value += trimmed(line);
            continue;
        }
        apply();
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        field = std::string(line.substr(0, colon));
        value = std::string(line.substr(colon + 1));
    }
    apply();
    if (p.name.empty() || status != "install ok installed") return;
    if (p.source.empty()) p.source = p.name;
    // A package installed for two architectures is one program's part once.
    db.emplace(p.name, std::move(p));
}

}  // namespace

Database parse(std::string_view text) {
    Database db;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\n\n", start);
        if (end == std::string_view::npos) end = text.size();
        addRecord(text.substr(start, end - start), db);
        start = end + 2;
    }
    return db;
}

Database installed(const Environment& env) {
    const auto text = RegularFile::read(env.underRoot("/var/lib/dpkg/status"), kMaxStatusBytes);
    return text ? parse(*text) : Database{};
}

std::map<std::string, std::string> owners(const Environment& env, const std::vector<std::string>& paths) {
    std::map<std::string, std::string> out;
    if (paths.empty()) return out;
    const std::set<std::string, std::less<>> wanted(paths.begin(), paths.end());
    const std::filesystem::path info = env.underRoot("/var/lib/dpkg/info");
    std::error_code ec;
    for (std::filesystem::directory_iterator it(info, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        if (!file.ends_with(".list")) continue;
        const std::string package = file.substr(0, std::min(file.find(':'), file.size() - 5));
        const auto text = RegularFile::read(it->path(), kMaxListBytes);
        if (!text) continue;
        for (std::string_view line : split(*text, '\n')) {
            if (wanted.contains(line)) out.emplace(std::string(line), package);
        }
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
        out.bytes += p.installedBytes;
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
