/*
 * Loads the texts of the languages into nested maps and answers lookups in them. load() first
 * gathers and sorts the language folders, then merges the JSON files of each folder into one
 * table; a bad file or value becomes an issue and loading goes on. The lookups hand out pointers
 * into these maps, so a pointer stays valid only while the object lives and is not assigned to.
 */
#include "core/i18n/StringTables.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/support/Json.h"
#include "platform/RegularFile.h"

namespace tessary {
namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiAlnum(char c) { return isAsciiLetter(c) || (c >= '0' && c <= '9'); }

// One area's texts in one language are a few kilobytes; every table is read
// at each start, by the table check and by the scan.
constexpr std::size_t kMaxTableBytes = 4u << 20;

}  // namespace

StringTables::StringTables(std::map<std::string, StringTable, std::less<>> languages)
    : languages_(std::move(languages)) {}

bool StringTables::isLanguageCode(std::string_view code) {
    if (code.size() > 35) return false;
    size_t i = 0;
    while (i < code.size() && isAsciiLetter(code[i])) ++i;
    // The index is also the count of leading letters here, so "e" (1) and "engl" (4) are refused
    // while "pt-BR" goes on with 2.
    if (i < 2 || i > 3) return false;
    while (i < code.size()) {
        if (code[i] != '-') return false;
        // Steps over the hyphen and marks the subtag's first character, so that i - start is its
        // length. A trailing hyphen, as in "en-", gives length 0 and is refused below.
        size_t start = ++i;
        while (i < code.size() && isAsciiAlnum(code[i])) ++i;
        if (i - start < 1 || i - start > 8) return false;
    }
    return true;
}

StringTables StringTables::load(const std::filesystem::path& resources) {
    StringTables out;
    std::error_code ec;
    const auto root = resources / "l10n";
    std::vector<std::filesystem::path> folders;
    // The error_code overloads keep a missing or unreadable folder from throwing; the loop just
    // ends and the folders found so far are kept.
    for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec) && isLanguageCode(it->path().filename().string())) folders.push_back(it->path());
    }
    if (ec && folders.empty()) {
        out.issues_.push_back({"", root, "cannot read the string tables folder: " + ec.message()});
        return out;
    }
    std::sort(folders.begin(), folders.end());
    for (const auto& folder : folders) {
        const std::string code = folder.filename().string();
        // Creates the entry before a file is read, so a folder without a usable file still counts
        // as a language, with an empty table. The reference stays valid because std::map does not
        // move its elements.
        StringTable& table = out.languages_[code];
        std::vector<std::filesystem::path> files;
        std::error_code fec;
        for (std::filesystem::directory_iterator it(folder, fec), end; !fec && it != end; it.increment(fec)) {
            if (it->path().extension() == ".json" && it->is_regular_file(fec)) files.push_back(it->path());
        }
        // A stable order makes "defined twice" name the same file every run.
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            // An installed resources folder may hold links to shared files.
            const auto text = RegularFile::read(file, kMaxTableBytes, RegularFile::Links::follow);
            if (!text) {
                out.issues_.push_back({code, file,
                                       text.error() == EFBIG
                                           ? "larger than " + std::to_string(kMaxTableBytes >> 20) + " MiB"
                                           : "cannot read the file: " + std::string(std::strerror(text.error()))});
                continue;
            }
            const auto doc = Json::parseText(*text);
            if (!doc || !doc->is_object()) {
                out.issues_.push_back({code, file, "not a JSON object"});
                continue;
            }
            for (const auto& [key, value] : doc->items()) {
                if (!value.is_string()) {
                    out.issues_.push_back({code, file, "the value of \"" + key + "\" is not a text"});
                    continue;
                }
                // emplace keeps an existing entry, so the first file in sorted order wins: if
                // a.json and b.json both define a key, the text of a.json stays and the issue
                // names b.json.
                if (!table.emplace(key, value.get<std::string>()).second) {
                    out.issues_.push_back({code, file, "\"" + key + "\" is defined in more than one file"});
                }
            }
        }
    }
    return out;
}

const StringTable* StringTables::table(std::string_view code) const {
    auto it = languages_.find(code);
    return it == languages_.end() ? nullptr : &it->second;
}

const std::string* StringTables::text(std::string_view code, std::string_view key) const {
    const StringTable* t = table(code);
    if (t == nullptr) return nullptr;
    auto it = t->find(key);
    if (it == t->end() || it->second.empty()) return nullptr;
    return &it->second;
}

// The codes come in map order and include languages whose table is empty.
std::vector<std::string> StringTables::languages() const {
    std::vector<std::string> out;
    for (const auto& [code, _] : languages_) out.push_back(code);
    return out;
}

}  // namespace tessary
