/*
 * Reads a video's size, duration, capture date and place from its streams and container tags.
 * probe makes one pass over the streams to choose the video track and the longest duration, then
 * hands the tag texts to parseDate and parseLocation. An unreadable date or place only leaves that
 * fact empty; probe itself fails when the file does not open or has no video besides attached
 * pictures.
 */
#include "core/media/VideoFileFacts.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/media/MediaInput.h"

namespace tessary::VideoFileFacts {
namespace {

double streamSeconds(const MediaStreamInfo& s) {
    if (!s.duration || !s.timeBase.isPositive()) return 0;
    return static_cast<double>(*s.duration) * s.timeBase.value();
}

std::optional<std::string> tag(const std::map<std::string, std::string>& tags,
                               std::initializer_list<const char*> keys) {
    for (const char* k : keys)
        if (auto it = tags.find(k); it != tags.end() && !it->second.empty()) return it->second;
    return std::nullopt;
}

// One signed decimal number at the start of `text`; advances past it.
std::optional<double> signedNumber(std::string_view& text) {
    // The sign is required because it is the only thing that separates two numbers written back to
    // back.
    if (text.empty() || (text.front() != '+' && text.front() != '-')) return std::nullopt;
    std::size_t end = 1;
    while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.')) ++end;
    if (end == 1) return std::nullopt;
    const std::string number(text.substr(0, end));
    char* stop = nullptr;
    const double value = std::strtod(number.c_str(), &stop);
    // A text such as "+1.2.3" passes the scan above, but strtod stops at the second dot, so it is
    // refused.
    if (stop != number.c_str() + number.size() || !std::isfinite(value)) return std::nullopt;
    text.remove_prefix(end);
    return value;
}

}  // namespace

std::optional<Date> parseDate(std::string_view text) {
    if (text.size() < 19) return std::nullopt;
    std::tm tm{};
    const std::string head(text.substr(0, 19));
    // The skipped character lets both "2023-05-04T10:20:30" and the form with a space through.
    if (std::sscanf(head.c_str(), "%4d-%2d-%2d%*c%2d:%2d:%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                    &tm.tm_min, &tm.tm_sec) != 6 ||
        tm.tm_year < 1900 || tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 ||
        tm.tm_min > 59 || tm.tm_sec > 60)
        return std::nullopt;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // timegm reads the fields as UTC, so the machine's own time zone does not shift the result.
    time_t t = ::timegm(&tm);
    if (t == static_cast<time_t>(-1)) return std::nullopt;
    // A fraction of a second is dropped; an offset from UTC is taken off.
    std::string_view rest = text.substr(19);
    if (!rest.empty() && rest.front() == '.') {
        rest.remove_prefix(1);
        while (!rest.empty() && std::isdigit(static_cast<unsigned char>(rest.front()))) rest.remove_prefix(1);
    }
    if (rest.size() >= 5 && (rest.front() == '+' || rest.front() == '-')) {
        int hours = 0, minutes = 0;
        const std::string zone(rest.substr(1));
        // "02:00" matches the first pattern; "0200" stops there at the missing colon and is read
        // by the second.
        if (std::sscanf(zone.c_str(), "%2d:%2d", &hours, &minutes) == 2 ||
            std::sscanf(zone.c_str(), "%2d%2d", &hours, &minutes) == 2) {
            if (hours > 14 || minutes > 59) return std::nullopt;
            const time_t offset = hours * 3600 + minutes * 60;
            // A plus zone is ahead of UTC and is subtracted: 10:20:30+02:00 becomes 08:20:30.
            t += rest.front() == '+' ? -offset : offset;
        }
    }
    return Date(std::chrono::seconds(t));
}

std::optional<Exif::Location> parseLocation(std::string_view text) {
    auto latitude = signedNumber(text);
    if (!latitude) return std::nullopt;
    // The first call cut the latitude off the text: "+12.5-045.25/" gives 12.5, then -45.25. What
    // follows the longitude is ignored.
    auto longitude = signedNumber(text);
    if (!longitude || std::abs(*latitude) > 90 || std::abs(*longitude) > 180) return std::nullopt;
    return Exif::Location{*latitude, *longitude};
}

std::optional<Facts> probe(const std::filesystem::path& file) {
    auto input = MediaInput::open(file);
    if (!input) return std::nullopt;
    const MediaStreamInfo* video = nullptr;
    double duration = 0;
    int videoTracks = 0;
    for (const auto& s : input->streams()) {
        if (s.kind == MediaKind::video && !s.isAttachedPicture) ++videoTracks;
        // The first video track is taken until one marked default appears, and that one then
        // stays: of plain, default, default the second wins.
        if (s.kind == MediaKind::video && !s.isAttachedPicture &&
            (video == nullptr || (!video->isDefault && s.isDefault)))
            video = &s;
        if (s.kind == MediaKind::video || s.kind == MediaKind::audio) duration = std::max(duration, streamSeconds(s));
    }
    if (video == nullptr) return std::nullopt;
    // A quarter turn swaps the sides, so 1920x1080 at 90 degrees is reported as 1080x1920.
    const bool turned = video->rotationDegrees == 90 || video->rotationDegrees == 270;
    Facts facts;
    facts.videoTracks = videoTracks;
    facts.pixelWidth = turned ? video->height : video->width;
    facts.pixelHeight = turned ? video->width : video->height;
    // Matroska and WebM streams carry no duration of their own; the
    // container's stands in for them.
    if (!(duration > 0)) duration = input->durationSeconds().value_or(0);
    facts.duration = std::isfinite(duration) && duration > 0 ? duration : 0;
    const auto& tags = input->metadata();
    if (auto when = tag(tags, {"com.apple.quicktime.creationdate", "creation_time"}))
        facts.creationDate = parseDate(*when);
    if (auto where = tag(tags, {"com.apple.quicktime.location.ISO6709", "location"}))
        facts.location = parseLocation(*where);
    return facts;
}

}  // namespace tessary::VideoFileFacts
