// Times the Photos scan over a generated library folder: a cold scan (empty
// analysis cache) and a warm rescan, and the per-photo cost of the
// analysis steps (thumbnail decode, sharpness, feature print, local features
// and the geometric check of a pair).
//
//   tessary-photo-bench --dir DIR [--count 2000] [--width 4000] [--height 3000] [--sample 50]
//                       [--no-scene-check]
//
// --no-scene-check scans without the geometric check of similar pairs, to
// measure what it costs.
//
// DIR receives "library/" (generated once and reused when the count and size
// match), "data/" (index and caches, emptied before the cold scan) and
// nothing else. Prints a markdown table on standard output.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "core/photos/BlurAnalyzer.h"
#include "core/photos/FeaturePrintService.h"
#include "core/photos/FeatureStore.h"
#include "core/photos/PhotoFolderLibrary.h"
#include "core/photos/PhotoScanEngine.h"
#include "core/photos/SceneMatch.h"
#include "platform/image/ImageCodec.h"

namespace fs = std::filesystem;
using namespace tessary;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A photo-like picture: gradient, shapes, strokes and noise; every fourth
// photo starts a burst of up to three shifted shots.
cv::Mat scene(std::uint32_t seed, int w, int h) {
    // The shapes and colours all come from this one generator, so adding, removing or reordering a
    // draw changes everything drawn after it.
    std::mt19937 rng(seed);
    auto u = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto colour = [&] { return cv::Scalar(u(0, 255), u(0, 255), u(0, 255)); };
    // The large shapes are drawn at an eighth of the size, 500 x 375 for 4000 x 3000, and enlarged
    // afterwards. Width and height must be at least 128: the ellipse axes are drawn from 4 up to a
    // quarter of the small side, and the range needs 4 as its upper end at least.
    cv::Mat small(h / 8, w / 8, CV_8UC3);
    const cv::Scalar a = colour(), b = colour();
    for (int y = 0; y < small.rows; ++y)
        small.row(y).setTo(a * (1.0 - double(y) / small.rows) + b * (double(y) / small.rows));
    for (int i = 0; i < 12; ++i)
        cv::ellipse(small, cv::Point(u(0, small.cols), u(0, small.rows)),
                    cv::Size(u(4, small.cols / 4), u(4, small.rows / 4)), u(0, 180), 0, 360, colour(), cv::FILLED,
                    cv::LINE_AA);
    cv::Mat m;
    cv::resize(small, m, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
    // Enlarging leaves soft edges; these strokes are drawn at full size to give the picture fine,
    // sharp detail.
    for (int i = 0; i < 200; ++i)
        cv::line(m, cv::Point(u(0, w), u(0, h)), cv::Point(u(0, w), u(0, h)), colour(), u(1, 3));
    cv::Mat noise(m.size(), CV_8UC3);
    // cv::randu draws from OpenCV's own generator for the thread, not from rng, so that one has to
    // be set from the seed as well.
    cv::theRNG().state = seed;
    cv::randu(noise, cv::Scalar::all(0), cv::Scalar::all(12));
    // OpenCV's addition saturates: 250 + 11 becomes 255 instead of wrapping round to a dark value.
    m += noise;
    return m;
}

// Fills in the files that are missing. Reuse goes by file name alone, so photos already there keep
// their old size, and a smaller count leaves the higher numbers in the folder.
void generate(const fs::path& lib, int count, int w, int h) {
    fs::create_directories(lib);
    cv::Mat base;
    for (int i = 0; i < count; ++i) {
        const fs::path file = lib / ("IMG_" + std::to_string(10000 + i) + ".jpg");
        if (fs::exists(file)) continue;
        cv::Mat shot;
        // The second condition serves a run that resumes inside a burst: if photo 6 is the first
        // one missing, no base has been drawn yet, so it gets a scene of its own.
        if (i % 4 == 0 || base.empty()) {
            base = scene(static_cast<std::uint32_t>(i), w, h);
            shot = base;
        } else {
            // A pure sideways move of 1 % of the width per step: at 4000 pixels the three
            // followers shift by 40, 80 and 120. Replicating the border fills the uncovered strip
            // with the edge colour instead of black.
            const cv::Mat t = (cv::Mat_<double>(2, 3) << 1, 0, 0.01 * w * (i % 4), 0, 1, 0);
            cv::warpAffine(base, shot, t, base.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        }
        Image img{shot.cols, shot.rows, {}};
        // One flat copy works because both ways of making the shot leave its rows contiguous in
        // memory. The channel order does not matter, as the colours are random.
        img.rgb.assign(shot.data, shot.data + shot.total() * 3);
        auto bytes = ImageCodec::encodeJpeg(img, 90);
        if (!bytes) {
            std::cerr << "encode failed\n";
            std::exit(1);
        }
        std::ofstream(file, std::ios::binary) << *bytes;
        // Progress goes to standard error, which keeps the table on standard output clean.
        if ((i + 1) % 100 == 0) std::cerr << "generated " << (i + 1) << "/" << count << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    fs::path dir;
    int count = 2000, width = 4000, height = 3000, sample = 50;
    PhotoScanConfig config;
    for (int i = 1; i < argc; ++i) {
        const std::string k = argv[i];
        if (k == "--no-scene-check") {
            config.confirmSameScene = false;
            continue;
        }
        // Every option but --no-scene-check takes a value; a last one without it ends the parsing
        // and keeps its default. An unknown option is skipped together with its value.
        if (i + 1 >= argc) break;
        const std::string v = argv[++i];
        if (k == "--dir")
            dir = v;
        else if (k == "--count")
            count = std::stoi(v);
        else if (k == "--width")
            width = std::stoi(v);
        else if (k == "--height")
            height = std::stoi(v);
        else if (k == "--sample")
            sample = std::stoi(v);
    }
    // Has to come before the paths are built: with an empty DIR they would be "library" and "data"
    // in the current folder, and that "data" would be deleted below.
    if (dir.empty()) {
        std::cerr << "usage: tessary-photo-bench --dir DIR [--count N] [--width W] [--height H] [--sample N] "
                     "[--no-scene-check]\n";
        return 2;
    }
    const fs::path lib = dir / "library", data = dir / "data";
    generate(lib, count, width, height);
    // Makes the first scan a cold one. The photos lie beside this folder, not in it, and survive.
    fs::remove_all(data);
    Environment env;
    // Must be set before the options and the store's folder are derived from the environment, so
    // that both follow the benchmark's data folder.
    env.dataHome = data;
    auto options = PhotoFolderLibrary::defaultOptions(env, lib);

    // Builds the library, store and engine anew on each call, so the second scan profits from what
    // the first left under the data folder. The clock starts after they are built and covers the
    // scan alone.
    auto scanOnce = [&](const char* name) {
        PhotoFolderLibrary library(options);
        FeatureStore store(FeatureStore::defaultDirectory(env));
        PhotoScanEngine engine(library, store, config);
        const auto t = Clock::now();
        auto result = engine.scan({});
        const double s = since(t);
        std::size_t similar = 0;
        if (result)
            for (const auto& c : *result)
                if (c.kind == PhotoFindingKind::similar) similar = c.clusters.size();
        std::printf("| %s | %d | %.2f s | %.2f ms | %zu similar groups |\n", name, count, s, 1000.0 * s / count,
                    similar);
        return s;
    };
    std::printf("| scan | photos | total | per photo | found |\n|---|---|---|---|---|\n");
    const double cold = scanOnce("cold (empty cache)");
    // Has to run second, since it measures the cache the cold scan filled. 0.6 s after a cold 20 s
    // prints 3.0 %.
    const double warm = scanOnce("warm (rescan)");
    std::printf("\nwarm / cold = %.1f %% (goal: under 5 %%)\n\n", 100.0 * warm / cold);

    // The analysis steps alone, on a sample of the photos.
    double decode = 0, sharp = 0, print = 0, features = 0, check = 0;
    int n = 0;
    std::optional<SceneMatch::Features> previous;
    // The order of the entries is unspecified, so the sample need not be the first photos by
    // number, and two in a row need not belong to one burst.
    for (const auto& e : fs::directory_iterator(lib)) {
        if (n >= sample) break;
        std::ifstream in(e.path(), std::ios::binary);
        // Read in full before the clock starts, so disk time stays out of the decode figure.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto t = Clock::now();
        auto d = ImageCodec::decode(bytes, BlurAnalyzer::kWorkingSide);
        decode += since(t);
        if (!d) continue;
        t = Clock::now();
        (void)BlurAnalyzer::sharpness(d->image);
        sharp += since(t);
        // The reduction to 512 is part of this figure.
        t = Clock::now();
        (void)FeaturePrintService::featurePrint(ImageCodec::fit(d->image, 512));
        print += since(t);
        t = Clock::now();
        auto f = SceneMatch::features(d->image);
        features += since(t);
        // Compares each photo with the one sampled before it. One without features leaves nothing
        // for its successor to be compared with.
        if (f && previous) {
            t = Clock::now();
            (void)SceneMatch::fit(*previous, *f);
            check += since(t);
        }
        previous = std::move(f);
        ++n;
    }
    // Guards the divisions by n. When each sampled photo has features, 50 photos make 49 pairs,
    // hence n - 1 for the check; a single photo has no pair and prints 0.
    if (n > 0)
        std::printf(
            "| step (per photo, %d sampled) | ms |\n|---|---|\n| decode to %d px | %.2f |\n| sharpness | %.3f |\n"
            "| feature print | %.3f |\n| local features | %.3f |\n| geometric check of a pair | %.3f |\n",
            n, BlurAnalyzer::kWorkingSide, 1000 * decode / n, 1000 * sharp / n, 1000 * print / n, 1000 * features / n,
            n > 1 ? 1000 * check / (n - 1) : 0.0);
    return 0;
}
