/*
 * Checks the command line of one crop export, runs the exporter and reports the outcome. Flags,
 * words and numbers are parsed before the exporter is called, so a call refused here starts no
 * export. Progress goes to standard error and the closing JSON to standard output, which lets a
 * caller read the two apart.
 */
#include "CropExportVerb.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "core/crop/VideoCropExporter.h"
#include "core/media/ScratchSpace.h"
#include "core/support/Json.h"
#include "nlohmann/json.hpp"

namespace tessary::cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Four comma-separated fractions, top, left, bottom, right.
std::optional<VideoCropInsets> parseInsets(const std::string& text) {
    std::vector<double> values;
    const char* at = text.data();
    const char* end = text.data() + text.size();
    while (values.size() < 4) {
        double value = 0;
        const auto [next, ec] = std::from_chars(at, end, value);
        // from_chars also accepts "inf" and "nan", so a successful parse alone does not give a
        // usable fraction.
        if (ec != std::errc() || !std::isfinite(value)) return std::nullopt;
        values.push_back(value);
        at = next;
        if (values.size() < 4) {
            if (at == end || *at != ',') return std::nullopt;
            ++at;
        }
    }
    // The text must end right after the fourth number: "0,0,0,0," and a fifth value are refused.
    if (at != end) return std::nullopt;
    // The struct takes left, right, top, bottom while the text gives top, left, bottom, right:
    // "0.1,0,0.2,0.05" becomes left 0, right 0.05, top 0.1, bottom 0.2.
    return VideoCropInsets{values[1], values[3], values[0], values[2]};
}

// "destinationExists" as "destination exists".
std::string words(std::string_view name) {
    std::string out;
    for (const char c : name) {
        // The cast matters because isupper() is undefined for a negative char.
        if (std::isupper(static_cast<unsigned char>(c)) != 0) {
            out += ' ';
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

int runCropExport(const Args& args) {
    if (auto bad = args.unknown({"--insets", "--threads", "--speed"}); !bad.empty())
        return fail("unknown option " + bad.front());
    const auto& positional = args.positional();
    // The three words are the verb, FILE and OUT.
    if (positional.size() != 3) return fail("crop export takes FILE and OUT");
    const auto insetsText = args.value("--insets");
    if (!insetsText) return fail("crop export needs --insets T,L,B,R");
    const auto insets = parseInsets(*insetsText);
    if (!insets) return fail("--insets takes four numbers: top, left, bottom, right");
    VideoCropExporter::Options options;
    options.replacementJournal = ScratchSpace::journalPath(args.environment().dataHome);
    if (auto t = args.value("--threads")) {
        int threads = 0;
        const auto [next, ec] = std::from_chars(t->data(), t->data() + t->size(), threads);
        // from_chars stops at the first character it cannot use, so "4x" parses as 4; comparing
        // next with the end refuses it.
        if (ec != std::errc() || next != t->data() + t->size() || threads < 1 || threads > 256)
            return fail("--threads takes 1 to 256");
        options.lane.threads = threads;
    }
    if (auto speed = args.value("--speed")) options.lane.speed = *speed;

    const fs::path source = fs::absolute(positional[1]);
    const fs::path destination = fs::absolute(positional[2]);
    // Starting below zero lets the first report through even at 0. After 0 is shown, 0.05 is
    // dropped and 0.12 prints as 12%.
    double shown = -1;
    const auto progress = [&shown](double fraction) {
        // A line per tenth is enough to follow a long export.
        if (fraction < 1.0 && fraction - shown < 0.1) return;
        shown = fraction;
        std::cerr << "progress " << static_cast<int>(std::lround(fraction * 100)) << "%\n";
    };
    auto exported = VideoCropExporter::exportCrop(source, destination, *insets, progress, {}, options);
    if (!exported) {
        const auto& error = exported.error();
        std::string line = words(error.name()) + ": " + error.message();
        if (error.error) line += " (" + error.error->describe() + ")";
        return fail(line);
    }
    std::cout
        << Json::dump(json{
               {"source", source.string()},
               {"destination", destination.string()},
               {"insets",
                {{"top", insets->top}, {"left", insets->left}, {"bottom", insets->bottom}, {"right", insets->right}}}})
        << "\n";
    return 0;
}

}  // namespace tessary::cli
