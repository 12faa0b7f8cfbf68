#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tessary {

// Key -> text of one language, ordered by key.
using StringTable = std::map<std::string, std::string, std::less<>>;

// The string tables of every language, read once from the resource folder
// ("l10n/<code>/<area>.json": flat JSON objects of key -> text, the files of
// one language merged) and then shared read-only by every thread.
class StringTables {
public:
    // Something wrong in the tables on disk: the loader skips it and keeps
    // going, the check reports it.
    struct Issue {
        std::string language;
        std::filesystem::path file;
        std::string message;
    };

    StringTables() = default;
    explicit StringTables(std::map<std::string, StringTable, std::less<>> languages);

    // Reads `resources`/l10n. Folders that are not plain language codes are
    // ignored; unreadable files, non-text values and keys defined twice
    // become issues.
    static StringTables load(const std::filesystem::path& resources);

    // A plain language code: two or three ASCII letters, then optional
    // "-"-separated subtags of letters and digits ("zh-Hans", "pt-BR").
    // Only such codes ever name a folder.
    static bool isLanguageCode(std::string_view code);

    const StringTable* table(std::string_view code) const;
    // The text of a key, or nullptr when the language lacks it or its text
    // is empty (an empty entry counts as missing).
    const std::string* text(std::string_view code, std::string_view key) const;
    std::vector<std::string> languages() const;
    const std::vector<Issue>& issues() const { return issues_; }

private:
    std::map<std::string, StringTable, std::less<>> languages_;
    std::vector<Issue> issues_;
};

}  // namespace tessary
