/*
 * Fingerprints named video files, or searches a folder for duplicate videos, and prints the
 * engines' answers as JSON. runDuplicateVideoVerb checks the flags and the word count and hands
 * over to one of two functions. The folder search gathers and sorts the files, puts them with the
 * fingerprint store and the progress callbacks into one parameter object, and makes a single call
 * to the scan. The callbacks share one mutex and write to standard error, apart from the JSON on
 * standard output.
 */
#include "DuplicateVideoVerbs.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>

#include "core/fingerprint/VideoContentFingerprint.h"
#include "core/fingerprint/VideoFileDuplicateScan.h"
#include "core/fingerprint/VideoFingerprintExtractor.h"
#include "core/fingerprint/VideoFingerprintStore.h"
#include "core/support/Json.h"
#include "platform/Paths.h"
#include "platform/media/VideoFrameSampler.h"

namespace tessary::cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kDuplicateVideoUsage =
    "media fingerprint [--pass screening|quick|confirmation|timeline] FILE..., or media dupscan DIR "
    "[--concurrency N] [--cache DIR]";

// The modification date and the cache key are left out when absent, not written as null, so a
// reader must test for the keys.
json candidateJson(const VideoDupCandidate& c) {
    json j = {{"localIdentifier", c.localIdentifier}, {"byteSize", c.byteSize},       {"duration", c.duration},
              {"pixelWidth", c.pixelWidth},           {"pixelHeight", c.pixelHeight}, {"isFavorite", c.isFavorite}};
    if (c.modificationDate) j["modificationDate"] = Json::secondsSinceReference(*c.modificationDate);
    if (const auto key = c.cacheKey()) j["cacheKey"] = *key;
    return j;
}

// Members are given by localIdentifier only; their details are in the candidates list of the same
// output.
json groupJson(const VideoDuplicateGroup& g) {
    json members = json::array();
    for (const auto& m : g.members) members.push_back(m.localIdentifier);
    return {{"members", members}, {"requiresReview", g.requiresReview}, {"segmentIDs", g.segmentIDs}};
}

int fingerprint(const Args& args, const std::vector<std::string>& files) {
    const std::string pass = args.value("--pass").value_or("quick");
    const auto parsed = Json::enumFromText<VideoFingerprintPass>(pass);
    // "timeline" is let through even if it is no value of the enum. An unparsed pass can therefore
    // only be the timeline from here on, which the last branch of the loop relies on.
    if (!parsed && pass != "timeline") return fail("unknown pass " + pass);
    json results = json::array();
    for (const auto& word : files) {
        const fs::path file = fs::absolute(word);
        json one = {{"file", file.string()}, {"pass", pass}};
        const auto c = VideoFileDuplicateScan::candidate(file);
        one["candidate"] = c ? candidateJson(*c) : json(nullptr);
        // A file that yields no candidate still gets its entry, with null for both, and the loop
        // goes on. The output has one entry per given file, in the given order.
        if (!c) {
            one["fingerprint"] = nullptr;
        } else if (parsed) {
            const auto fp = VideoFingerprintExtractor::extract(file, c->duration, *parsed, std::nullopt);
            one["fingerprint"] = fp ? toJson(*fp) : json(nullptr);
            if (fp) one["hasVisualEvidence"] = fp->hasVisualEvidence();
        } else {
            const auto t = VideoFingerprintExtractor::timeline(file, c->duration);
            one["timeline"] = t ? toJson(*t) : json(nullptr);
        }
        results.push_back(std::move(one));
    }
    std::cout << Json::dump(results) << "\n";
    return 0;
}

// Judges by name alone: "CLIP.MOV" gives "mov" and matches, while a video without an extension is
// passed over. The list has no leading dots, so it relies on Paths::extension leaving the dot out.
bool isVideoName(const fs::path& p) {
    static const std::vector<std::string> kExtensions{"mp4",  "m4v", "mov", "mkv", "webm", "avi", "mts",
                                                      "m2ts", "ts",  "3gp", "mpg", "mpeg", "wmv", "flv"};
    std::string ext = Paths::extension(p.string());
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return std::tolower(ch); });
    return std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end();
}

int dupscan(const Args& args, const std::string& folder) {
    const fs::path dir = fs::absolute(folder);
    if (auto bad = unusableFolder("folder", dir)) return fail(*bad);
    VideoFileDuplicateScan::Params params;
    if (auto n = args.value("--concurrency")) {
        int value = 0;
        const auto [end, ec] = std::from_chars(n->data(), n->data() + n->size(), value);
        // Text after the number, as in "4x", is refused, and so are zero and negative values.
        // Without the flag the default of Params stays.
        if (ec != std::errc{} || end != n->data() + n->size() || value < 1) return fail("bad concurrency " + *n);
        params.concurrency = value;
    }
    std::error_code ec;
    // Links are not followed: the scan looks at the files inside the folder.
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        // is_regular_file() follows links, so a link to a video would pass it; the is_symlink()
        // test is what keeps links out.
        if (it->is_regular_file(ec) && !it->is_symlink(ec) && isVideoName(it->path()))
            params.files.push_back(it->path());
    }
    // Directory iteration has no fixed order; sorting hands the files to the scan in the same
    // order on each run over the same folder.
    std::sort(params.files.begin(), params.files.end());
    // The store can be empty, which the "cache" value of the output shows as null.
    params.store = VideoFingerprintStore::standard(args.environment());
    // The callbacks hold this local by reference, so none of them may run after dupscan returns.
    // The lock keeps a line whole, since it is written in several pieces that could mix between
    // threads.
    std::mutex progress;
    // Every video and every sample says where the scan is, so that no line
    // stands still while a long file is read.
    const auto passProgress = [&progress](const char* pass) {
        // The pass name is kept as a bare pointer, which holds because the callers below give
        // string literals. The third of ten quick items prints "quick 3/10" and its identifier.
        return [&progress, pass](const VideoDupCandidate& c, int done, int total) {
            std::lock_guard guard(progress);
            std::cerr << pass << " " << done << "/" << total << " " << c.localIdentifier << "\n";
        };
    };
    params.callbacks.onScreeningItemCompletion = passProgress("screening");
    params.callbacks.onQuickItemCompletion = passProgress("quick");
    params.callbacks.onConfirmationItemCompletion = passProgress("confirmation");
    params.callbacks.onSegmentSearchItemCompletion = passProgress("segments");
    params.onSampleProgress = [&progress](const VideoDupCandidate& c, std::size_t done, std::size_t total) {
        std::lock_guard guard(progress);
        std::cerr << "sample " << done << "/" << total << " " << c.localIdentifier << "\n";
    };
    params.callbacks.onSegmentMatchProgress = [&progress](int done, int total) {
        std::lock_guard guard(progress);
        std::cerr << "matching " << done << "/" << total << "\n";
    };
    // The sampler's count is a running total, so the output gives the difference: 120 before and
    // 500 after prints 380.
    const auto decodedBefore = VideoFrameSampler::decodedFrameCount();
    const auto result = VideoFileDuplicateScan::scan(params);
    json candidates = json::array();
    for (const auto& c : result.candidates) candidates.push_back(candidateJson(c));
    json groups = json::array();
    for (const auto& g : result.groups) groups.push_back(groupJson(g));
    json segments = json::array();
    for (const auto& s : result.segments)
        segments.push_back({{"clipID", s.clipID}, {"parentID", s.parentID}, {"offset", s.offset}});
    const json out = {{"candidates", candidates},
                      {"groups", groups},
                      {"segments", segments},
                      {"cache", params.store ? json(params.store->directory().string()) : json(nullptr)},
                      {"decodedFrames", VideoFrameSampler::decodedFrameCount() - decodedBefore}};
    std::cout << Json::dump(out) << "\n";
    return 0;
}

}  // namespace

bool isDuplicateVideoVerb(std::string_view verb) { return verb == "fingerprint" || verb == "dupscan"; }

// Any first word other than "fingerprint" is handled as dupscan, so callers should ask
// isDuplicateVideoVerb() first.
int runDuplicateVideoVerb(const Args& args) {
    if (auto bad = args.unknown({"--pass", "--concurrency", "--cache", "--home"}); !bad.empty())
        return fail("unknown option " + bad.front());
    const auto& words = args.positional();
    // With at least two words present, the range after the verb holds one file or more.
    if (words.size() < 2) return fail(std::string("usage: ") + std::string(kDuplicateVideoUsage));
    if (words.front() == "fingerprint") return fingerprint(args, {words.begin() + 1, words.end()});
    if (words.size() != 2) return fail("dupscan takes one DIR");
    return dupscan(args, words[1]);
}

}  // namespace tessary::cli
