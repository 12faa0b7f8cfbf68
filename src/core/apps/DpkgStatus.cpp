#include "core/apps/DpkgStatus.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "platform/RegularFile.h"

namespace tessary::DpkgStatus {
namespace {

// A status file of a well-filled desktop is a few megabytes.
constexpr std::size_t kMaxStatusBytes = 256 * 1024 * 1024;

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

Staying stayingParts(const Database& db, std::string_view package) {
    Staying out;
    const auto self = db.find(package.substr(0, package.find(':')));
    if (self == db.end()) return out;
    std::set<std::string> seen{self->first};
    std::vector<const Package*> pending{&self->second};
    while (!pending.empty()) {
        const Package* p = pending.back();
        pending.pop_back();
        for (const auto& alternatives : p->depends) {
            for (const std::string& name : alternatives) {
                const auto it = db.find(name);
                if (it == db.end() || it->second.source != self->second.source) continue;
                if (!seen.insert(name).second) break;
                out.packages.push_back(name);
                out.bytes += it->second.installedBytes;
                pending.push_back(&it->second);
                break;
            }
        }
    }
    std::ranges::sort(out.packages);
    return out;
}

}  // namespace tessary::DpkgStatus
