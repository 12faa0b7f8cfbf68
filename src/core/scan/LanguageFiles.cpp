/*
 * Finds the unused localization folders of each application and groups them into one item per
 * application. Folder names, the user's languages and the application's development region all
 * pass through languageCode, so they are compared in the same form. For each application the cheap
 * tests run first, then the measuring, and last the signature check, which starts a process. An
 * application whose signature verifies, or cannot be judged, gives no item.
 */
#include "core/scan/LanguageFiles.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "core/apps/PlistFile.h"
#include "core/i18n/Localization.h"
#include "core/scan/ItemHelpers.h"
#include "core/scan/ScanOrderings.h"
#include "platform/ProcessRunner.h"

namespace tessary::ScanEngine {

namespace fs = std::filesystem;

namespace {

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    // The parameter is an unsigned char because std::tolower is undefined for negative values
    // other than EOF, which non-ASCII bytes would give where char is signed.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// Old bundles name their localization folders after the language in
// English; the canonical identifier of such a name is its code.
const std::map<std::string, std::string, std::less<>>& legacyNames() {
    // The keys are lower case and must stay so, since the lookup uses a name that has already been
    // lowered.
    static const std::map<std::string, std::string, std::less<>> names{
        {"english", "en"}, {"french", "fr"},    {"german", "de"},     {"japanese", "ja"}, {"spanish", "es"},
        {"italian", "it"}, {"dutch", "nl"},     {"portuguese", "pt"}, {"swedish", "sv"},  {"danish", "da"},
        {"finnish", "fi"}, {"norwegian", "no"}, {"korean", "ko"},     {"russian", "ru"},  {"polish", "pl"},
        {"chinese", "zh"}, {"czech", "cs"},     {"turkish", "tr"},    {"greek", "el"},    {"hungarian", "hu"},
    };
    return names;
}

// Retired codes and the codes that replaced them: a user reading Norwegian
// (nb) keeps an app's "no.lproj", one reading Hebrew (he) its "iw.lproj".
std::string currentCode(std::string code) {
    // languageCode sends each code it extracts through this table, so a folder and a preference
    // meet at the same code whichever of the two uses the retired one.
    static const std::map<std::string, std::string, std::less<>> retired{{"no", "nb"}, {"iw", "he"}, {"in", "id"},
                                                                         {"ji", "yi"}, {"jw", "jv"}, {"mo", "ro"}};
    if (auto it = retired.find(code); it != retired.end()) return it->second;
    return code;
}

}  // namespace

// Lowers the text, replaces a full English name, then takes the first part between separators:
// "pt_BR" becomes "pt_br" and then "pt", and "no-NO" becomes "no" and then "nb".
std::string languageCode(std::string_view identifier) {
    std::string canonical = lowerAscii(identifier);
    // The whole name has to match. "English" becomes "en", but "English-UK" is not in the table
    // and ends as "english".
    if (auto it = legacyNames().find(canonical); it != legacyNames().end()) canonical = it->second;
    std::size_t start = 0;
    while (start < canonical.size()) {
        const std::size_t end = canonical.find_first_of("-_", start);
        const std::size_t stop = end == std::string::npos ? canonical.size() : end;
        // An empty part is passed over, so "_en" skips the separator at position 0 and still gives
        // "en".
        if (stop > start) return currentCode(canonical.substr(start, stop - start));
        start = stop + 1;
    }
    // Reached only by an empty identifier or one made of separators; it is returned as it is.
    return canonical;
}

std::set<std::string, std::less<>> keptLanguageCodes(const std::vector<std::string>& preferred,
                                                     const std::optional<std::string>& developmentRegion) {
    // "base" is the code that "Base.lproj" turns into, a folder for resources shared by the
    // languages. It stays, with English and Chinese, whatever the user prefers.
    std::set<std::string, std::less<>> kept{"base", "en", "zh"};
    if (developmentRegion) kept.insert(languageCode(*developmentRegion));
    for (const auto& p : preferred) kept.insert(languageCode(p));
    return kept;
}

bool isCodeSignatureValid(const fs::path& app, const ScanContext& context) {
    const fs::path codesign = context.env.tool("codesign");
    if (codesign.empty()) return true;
    ProcessRunner::Request request;
    request.executable = codesign;
    request.arguments = {"--verify", app.string()};
    request.timeout = context.toolTimeout;
    request.killGrace = std::chrono::seconds(1);
    // Only the exit code is used for the verdict, so the output needs no more room than this.
    request.maxOutputBytes = 64 * 1024;
    auto result = ProcessRunner::run(request, context.stop);
    // Each of these outcomes means that no verdict was reached. Answering true makes the caller
    // pass over the application, so a timeout cannot lead to files being offered.
    if (!result || result->timedOut || result->cancelled || result->signal != 0 || result->exitCode < 0) return true;
    return result->exitCode == 0;
}

std::vector<ScanItem> languageFileItems(const ScanContext& context, const std::vector<std::string>& preferred,
                                        const Progress& onProgress) {
    // Without the tool, isCodeSignatureValid would answer true for each application, so this saves
    // measuring them for an empty result.
    if (context.env.tool("codesign").empty()) return {};
    std::vector<ScanItem> items;
    for (const auto& app : listDirectory(context.system("/Applications"))) {
        if (context.stopRequested()) break;
        if (app.extension() != ".app") continue;
        const std::string appName = app.stem().string();
        std::optional<std::string> region;
        // An application whose property list cannot be read is still examined: it has no
        // identifier to exclude it and no development region to add to the kept codes.
        if (auto info = PlistFile::readDictionary(app / "Contents/Info.plist")) {
            const auto id = PlistFile::string(info.get(), "CFBundleIdentifier");
            if (id && (id->starts_with("com.apple.") || id->starts_with("com.microsoft."))) continue;
            region = PlistFile::string(info.get(), "CFBundleDevelopmentRegion");
        }
        const auto kept = keptLanguageCodes(preferred, region);
        std::vector<fs::path> unused;
        for (const auto& entry : listDirectory(app / "Contents/Resources")) {
            if (entry.extension() != ".lproj") continue;
            // Comparing by primary language keeps regional variants together: when "pt" is kept,
            // both "pt_BR.lproj" and "pt-PT.lproj" stay.
            if (!kept.contains(languageCode(entry.stem().string()))) unused.push_back(entry);
        }
        if (unused.empty()) continue;
        Measure total;
        for (const auto& folder : unused) {
            const Measure m = directorySize(folder, context.stop);
            total.bytes += m.bytes;
            total.files += m.files;
        }
        // The minimum applies to the sum over the unused folders of one application, not to each
        // folder: three folders of 2 MiB pass the 5 MiB together. Testing it here spares the
        // smaller ones the signature check.
        if (total.bytes < kLanguageFilesMinBytes) continue;
        if (onProgress) onProgress(L("scan.step.verifyingSign", appName));
        // Removing files would break a signature that still verifies, so only an application with
        // a failed verification goes on.
        if (isCodeSignatureValid(app, context)) continue;
        ScanItem item;
        // An item has one main path, so the first folder takes that place and the rest become
        // extra ones. front() is valid because an empty list was passed over above. With three
        // folders there are one main and two extra paths, and the size covers all three.
        item.url = FileUrl::directory(unused.front());
        for (std::size_t i = 1; i < unused.size(); ++i) item.extraURLs.push_back(FileUrl::directory(unused[i]));
        item.name = L("item.name.langPackFmt", appName);
        item.detail = L("item.detail.unusedLangsFmt", std::to_string(unused.size()));
        item.size = total.bytes;
        item.fileCount = total.files;
        item.cost = CostTag::needsConfirm;
        item.recommend = true;
        items.push_back(std::move(item));
    }
    sortLargestFirst(items);
    return items;
}

}  // namespace tessary::ScanEngine
