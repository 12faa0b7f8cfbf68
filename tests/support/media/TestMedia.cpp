/*
 * Finds the generated clips for media tests and sums up what a converter wrote. The clip helpers
 * go through testClip, so a missing clip is noted in one place, while inspect reads a file once
 * from start to end and gathers its figures per stream. Problems are noted with ADD_FAILURE, which
 * does not stop the test, so callers still get a value back.
 */
#include "support/media/TestMedia.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace tessary::test {

std::filesystem::path testClip(std::string_view name) {
    const char* dir = std::getenv("TESSARY_TEST_MEDIA");
    // An empty variable counts as unset; otherwise the clip name would be looked up relative to
    // the working folder.
    if (dir == nullptr || *dir == '\0') dir = TESSARY_TEST_MEDIA_DIR;
    std::filesystem::path p = std::filesystem::path(dir) / name;
    if (!std::filesystem::is_regular_file(p)) {
        ADD_FAILURE() << "missing test clip " << p << ": the ctest fixture step MediaClips.Make makes it";
    }
    return p;
}

std::int64_t clipNumber(std::string_view name) {
    std::ifstream in(testClip(name));
    std::int64_t value = -1;
    // A missing or empty file leaves -1, and text that is no number makes the extraction store 0;
    // the test has failed either way.
    if (!(in >> value)) ADD_FAILURE() << "no number in " << name;
    return value;
}

std::filesystem::path copyClip(const TempDir& dir, std::string_view name) {
    const auto target = dir / name;
    std::filesystem::copy_file(testClip(name), target, std::filesystem::copy_options::overwrite_existing);
    return target;
}

const MediaStreamInfo* WrittenClip::first(MediaKind kind) const& {
    for (const MediaStreamInfo& s : streams) {
        if (s.kind == kind) return &s;
    }
    return nullptr;
}

WrittenClip inspect(const std::filesystem::path& file) {
    WrittenClip clip;
    auto input = MediaInput::open(file);
    if (!input) {
        ADD_FAILURE() << "cannot open " << file << ": " << input.error().describe();
        return clip;
    }
    clip.format = input->formatName();
    clip.duration = input->durationSeconds();
    clip.streams = input->streams();
    clip.inOrder.assign(clip.streams.size(), true);
    clip.packets.assign(clip.streams.size(), 0);
    std::vector<std::optional<std::int64_t>> last(clip.streams.size());
    MediaPacket packet;
    while (input->readPacket(packet) == MediaInput::ReadResult::packet) {
        const auto i = static_cast<std::size_t>(packet.streamIndex());
        if (i >= clip.streams.size()) continue;
        ++clip.packets[i];
        const auto pts = packet.pts();
        // Equal stamps count as out of order too. Stamps 0, 3, 1 clear the flag at the 1, since
        // the last was 3; a packet without a stamp is counted but not compared.
        if (pts && last[i] && *pts <= *last[i]) clip.inOrder[i] = false;
        if (pts) last[i] = pts;
        if (clip.streams[i].kind == MediaKind::audio && !clip.firstAudioSeconds && pts) {
            // Stamps count in units of the stream's time base: 2400 at 1/48000 is 0.05 seconds.
            clip.firstAudioSeconds = static_cast<double>(*pts) * clip.streams[i].timeBase.value();
        }
    }
    return clip;
}

LogSink LogLines::sink() {
    // The sink keeps a pointer to this record, so the record must outlive it.
    return [this](LogLevel, std::string_view category, std::string_view message) {
        std::lock_guard guard(lock);
        lines.push_back(std::string(category) + ": " + std::string(message));
    };
}

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.is_regular_file()) out.push_back(e.path());
    }
    return out;
}

}  // namespace tessary::test
