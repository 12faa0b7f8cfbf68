/*
 * Turns the library's live and deleted records into one JSON text and back. On the way out, text()
 * has toJson write each record; on the way in, parse() checks the document's frame and hands each
 * entry to recordFromJson, which refuses an entry whole when a field it reads has the wrong type
 * or range. The writer and the reader share key names and the rule for what may be absent, so a
 * field has to change on both sides together. The functions keep no state between calls.
 */
#include "core/photos/PhotoLibraryIndex.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <type_traits>

#include "core/support/Uuid.h"

namespace tessary::PhotoLibraryIndex {
namespace {

// The field's integer, when it is an integer JSON number within [low, high].
// A fraction, an exponent form or a value past either end is not trusted.
template <typename T>
std::optional<T> integerIn(const Json::Value& j, const char* key, T low, T high) {
    auto it = j.find(key);
    if (it == j.end()) return std::nullopt;
    // Unsigned numbers go first because is_number_integer is true for them too, and a device or
    // inode above the signed 64-bit maximum would not survive being read as signed.
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        // A negative low would turn into a huge unsigned number here and refuse every value, hence
        // the test for low > 0.
        if (low > 0 && v < static_cast<std::uint64_t>(low)) return std::nullopt;
        if (v > static_cast<std::uint64_t>(high)) return std::nullopt;
        return static_cast<T>(v);
    }
    if (it->is_number_integer()) {
        const auto v = it->get<std::int64_t>();
        // Without this, -1 cast to an unsigned type would become its largest value. The upper
        // bound below is compared as unsigned because the largest uint64 would turn into -1 as a
        // signed number.
        if (v < 0 && std::is_unsigned_v<T>) return std::nullopt;
        if (v < static_cast<std::int64_t>(low) ||
            (v > 0 && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(high)))
            return std::nullopt;
        return static_cast<T>(v);
    }
    return std::nullopt;
}

// Both ends are allowed, and whole numbers are taken as well as fractions. NaN needs the isfinite
// test, since it compares false with either bound.
std::optional<double> finiteIn(const Json::Value& j, const char* key, double low, double high) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number()) return std::nullopt;
    const double v = it->get<double>();
    if (!std::isfinite(v) || v < low || v > high) return std::nullopt;
    return v;
}

}  // namespace

// Accepts only paths that stay below the root when walked part by part, as openParent does: no
// leading slash and no empty, "." or ".." part. This is a check of the text alone; links are
// refused when the path is opened.
bool isSafeRelative(std::string_view rel) {
    if (rel.empty() || rel.front() == '/') return false;
    std::size_t start = 0;
    // The bound includes the size so that a trailing slash is caught: for "a/" the second pass
    // starts at 2, finds an empty part and refuses it.
    while (start <= rel.size()) {
        const auto slash = rel.find('/', start);
        const auto part = rel.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return true;
}

// Takes a bare name or a path and looks at the last part only. The extension and prefix match in
// any case; without the prefix, the whole stem has to parse as a UUID, so "2023/IMG_0042.heic" is
// no match.
bool isOldCopyName(std::string_view name) {
    const auto slash = name.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    std::string lower(last);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!lower.ends_with(".heic") && !lower.ends_with(".heif")) return false;
    if (lower.starts_with("morvanta-")) return true;
    return Uuid::parse(last.substr(0, last.rfind('.'))).has_value();
}

Json::Value toJson(const PhotoLibraryRecord& r) {
    Json::Value v = {{"id", r.id},
                     {"device", r.device},
                     {"inode", r.inode},
                     {"size", r.size},
                     {"modified", Json::secondsSinceReference(r.modified)},
                     {"width", r.width},
                     {"height", r.height},
                     {"favorite", r.favorite},
                     {"local", r.local}};
    // Names are bytes: the index keeps those that are not UTF-8 escaped.
    Json::putName(v, "path", r.path);
    // From here on a key is written only when it has something to say; recordFromJson reads a
    // missing one as no value or the default.
    if (r.creationDate) v["creationDate"] = Json::secondsSinceReference(*r.creationDate);
    if (r.location) v["location"] = {{"latitude", r.location->latitude}, {"longitude", r.location->longitude}};
    if (r.originalFilename) Json::putName(v, "originalFilename", *r.originalFilename);
    if (r.pairedVideo) Json::putName(v, "pairedVideo", *r.pairedVideo);
    if (r.deletedAt) v["deletedAt"] = Json::secondsSinceReference(*r.deletedAt);
    // A photo has no mediaType at all, and the reader takes a duration only together with this
    // mark.
    if (r.video) {
        v["mediaType"] = "video";
        v["duration"] = r.duration;
    }
    if (r.edited) v["edited"] = true;
    if (r.replacement) v["replacement"] = true;
    if (r.cameraMade) v["cameraMade"] = true;
    if (r.screenshotMark) v["screenshotMark"] = true;
    return v;
}

// The helpers below don't stop at a faulty field: they set bad and give a placeholder, so no
// record may be returned before bad has been checked.
std::optional<PhotoLibraryRecord> recordFromJson(const Json::Value& j) {
    if (!j.is_object()) return std::nullopt;
    bool bad = false;
    auto str = [&](const char* k) {
        auto it = j.find(k);
        if (it == j.end() || !it->is_string()) {
            bad = true;
            return std::string();
        }
        return it->get<std::string>();
    };
    // A missing date is no fault, but one that is present and gives no date is.
    auto date = [&](const char* k) -> std::optional<Date> {
        auto it = j.find(k);
        if (it == j.end()) return std::nullopt;
        std::optional<Date> d;
        if (it->is_number()) d = Json::dateFromReferenceSeconds(it->get<double>());
        if (!d) bad = true;
        return d;
    };
    auto flag = [&](const char* k) {
        auto it = j.find(k);
        if (it == j.end() || !it->is_boolean()) {
            bad = true;
            return false;
        }
        return it->get<bool>();
    };
    // Makes a field compulsory: no value, whether missing or out of range, marks the record bad
    // and yields zero.
    auto need = [&](auto value) {
        if (!value) bad = true;
        return value.value_or(typename decltype(value)::value_type{});
    };
    constexpr auto kInt64Max = std::numeric_limits<std::int64_t>::max();
    constexpr auto kUint64Max = std::numeric_limits<std::uint64_t>::max();
    PhotoLibraryRecord r;
    auto name = [&](const char* k) -> std::optional<std::string> {
        // A name may be stored under either key; it is absent only when both are, and one that is
        // there but can't be read spoils the record.
        const std::string escaped = std::string(k) + "Escaped";
        if (!j.contains(k) && !j.contains(escaped)) return std::nullopt;
        auto n = Json::name(j, k);
        if (!n) bad = true;
        return n;
    };
    r.id = str("id");
    r.path = name("path").value_or(std::string());
    if (bad || !Uuid::parse(r.id) || !isSafeRelative(r.path)) return std::nullopt;
    r.device = need(integerIn<std::uint64_t>(j, "device", 0, kUint64Max));
    r.inode = need(integerIn<std::uint64_t>(j, "inode", 0, kUint64Max));
    r.size = need(integerIn<std::int64_t>(j, "size", 0, kInt64Max));
    // date() lets a missing key pass, so the one compulsory date is tested for presence here.
    if (!j.contains("modified")) return std::nullopt;
    r.modified = date("modified").value_or(Date{});
    r.width = need(integerIn<std::int64_t>(j, "width", 0, kMaxSide));
    r.height = need(integerIn<std::int64_t>(j, "height", 0, kMaxSide));
    r.favorite = flag("favorite");
    r.local = flag("local");
    r.creationDate = date("creationDate");
    r.deletedAt = date("deletedAt");
    // A place needs both coordinates in range; half a place refuses the record instead of being
    // dropped.
    if (auto it = j.find("location"); it != j.end()) {
        const auto latitude = it->is_object() ? finiteIn(*it, "latitude", -90, 90) : std::nullopt;
        const auto longitude = it->is_object() ? finiteIn(*it, "longitude", -180, 180) : std::nullopt;
        if (!latitude || !longitude) return std::nullopt;
        r.location = Exif::Location{*latitude, *longitude};
    }
    r.originalFilename = name("originalFilename");
    r.pairedVideo = name("pairedVideo");
    // The paired video is a path below the root like the record's own, so it has to pass the same
    // check.
    if (r.pairedVideo && !isSafeRelative(*r.pairedVideo)) return std::nullopt;
    // Any type other than "video" is refused, not read as a photo. A video must also have a
    // duration.
    if (j.contains("mediaType")) {
        if (str("mediaType") != "video") return std::nullopt;
        r.video = true;
        r.duration = need(finiteIn(j, "duration", 0, kMaxDuration));
    }
    if (j.contains("edited")) r.edited = flag("edited");
    // Indexes written before copies took their original's name knew the
    // cleanup's copies only by their generated names.
    if (j.contains("replacement"))
        r.replacement = flag("replacement");
    else
        r.replacement = r.originalFilename && isOldCopyName(*r.originalFilename);
    if (j.contains("cameraMade")) r.cameraMade = flag("cameraMade");
    if (j.contains("screenshotMark")) r.screenshotMark = flag("screenshotMark");
    // Catches whatever the reads since the identifier and path check marked as bad.
    if (bad) return std::nullopt;
    return r;
}

// Damage is reported without giving up the rest: a broken frame yields no records, while a broken
// entry costs only itself.
Loaded parse(std::string_view text) {
    Loaded out;
    auto parsed = Json::parseText(text);
    if (!parsed) {
        out.damaged = true;
        return out;
    }
    const Json::Value& doc = *parsed;
    const auto assets = doc.is_object() ? doc.find("assets") : doc.end();
    const auto deleted = doc.is_object() ? doc.find("deleted") : doc.end();
    const auto version = doc.is_object() ? doc.find("version") : doc.end();
    if (!doc.is_object() || version == doc.end() || !version->is_number_integer() ||
        version->get<std::int64_t>() != 1 || assets == doc.end() || !assets->is_array() || deleted == doc.end() ||
        !deleted->is_array()) {
        out.damaged = true;
        return out;
    }
    for (const auto& [from, into] : {std::pair{&*assets, &out.live}, std::pair{&*deleted, &out.deleted}}) {
        for (const auto& j : *from) {
            // With three assets of which one has width -1, two end up in live and damaged is set.
            if (auto r = recordFromJson(j)) {
                into->push_back(std::move(*r));
            } else {
                out.damaged = true;
            }
        }
    }
    return out;
}

std::string text(const std::filesystem::path& root, const std::vector<PhotoLibraryRecord>& live,
                 const std::vector<PhotoLibraryRecord>& deleted) {
    Json::Value doc = {{"version", 1}, {"root", root.string()}};
    // Set as arrays up front so that an empty list is still written as one; parse() counts a
    // missing or null list as damage.
    doc["assets"] = Json::Value::array();
    doc["deleted"] = Json::Value::array();
    for (const auto& r : live) doc["assets"].push_back(toJson(r));
    for (const auto& r : deleted) doc["deleted"].push_back(toJson(r));
    return doc.dump(1);
}

}  // namespace tessary::PhotoLibraryIndex
