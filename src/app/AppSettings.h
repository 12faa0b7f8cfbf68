#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/support/Settings.h"

namespace tessary {

// Typed keys over the settings interface: each key names its stored text and
// its default, and reads convert between the stored number forms (a store
// that keeps no types gives a whole-number double back as an integer).
// Enumerations are stored by their raw value.
namespace AppSettings {

template <class T>
struct Key {
    std::string_view name;
    T fallback;
};

inline constexpr Key<double> lastScanDate{"lastScanDate", 0.0};
inline constexpr Key<double> lastDiskResultDate{"lastDiskResultDate", 0.0};
inline constexpr Key<std::int64_t> lastCleanableBytes{"lastCleanableBytes", 0};
inline constexpr Key<std::int64_t> protectedCount{"protectedCount", 0};
inline constexpr Key<bool> fdaBannerDismissed{"fdaBannerDismissed", false};
// The Photos tool's last library scan: what it found to reclaim (lowered by
// each cleanup) and when (seconds since 1970).
inline constexpr Key<std::int64_t> photoLastReclaimable{"photo.lastReclaimable", 0};
inline constexpr Key<double> photoLastScanDate{"photo.lastScanDate", 0.0};
inline constexpr Key<bool> skipFavorites{"photo.skipFavorites", true};
inline constexpr Key<bool> skipDepthEffect{"photo.skipDepthEffect", true};
inline constexpr Key<bool> deleteVideoOriginals{"folder.video.deleteValidatedOriginal", false};
inline constexpr Key<bool> updatesAutomaticallyCheck{"updates.automaticallyCheck", true};

// A key whose value is a text (an enumeration's raw value, kept as text so
// that a value this build does not know survives until it is replaced).
struct TextKey {
    std::string_view name;
    std::string_view fallback;
};

inline constexpr TextKey photoSim{"photo.sim", "standard"};
inline constexpr TextKey photoBlur{"photo.blur", "standard"};
inline constexpr TextKey videoQuality{"video.compressQuality", "hd720"};
// The folder the photo library reads; empty: the XDG Pictures folder.
inline constexpr TextKey photoLibraryFolder{"photo.libraryFolder", ""};

inline std::string read(const Settings& settings, const TextKey& key) {
    return settings.string(key.name).value_or(std::string(key.fallback));
}

inline void write(Settings& settings, const TextKey& key, std::string value) {
    settings.setValue(key.name, Settings::Value(std::move(value)));
}

template <class T>
T read(const Settings& settings, const Key<T>& key) {
    const auto v = settings.value(key.name);
    if (!v) return key.fallback;
    if constexpr (std::is_same_v<T, bool>) {
        if (const bool* b = std::get_if<bool>(&*v)) return *b;
        if (const std::int64_t* i = std::get_if<std::int64_t>(&*v)) return *i != 0;
        return key.fallback;
    } else if constexpr (std::is_enum_v<T>) {
        if (const std::int64_t* i = std::get_if<std::int64_t>(&*v)) return static_cast<T>(*i);
        return key.fallback;
    } else if constexpr (std::is_arithmetic_v<T>) {
        if (const std::int64_t* i = std::get_if<std::int64_t>(&*v)) return static_cast<T>(*i);
        if (const double* d = std::get_if<double>(&*v)) return static_cast<T>(*d);
        return key.fallback;
    } else {
        if (const T* t = std::get_if<T>(&*v)) return *t;
        return key.fallback;
    }
}

template <class T>
void write(Settings& settings, const Key<T>& key, T value) {
    if constexpr (std::is_enum_v<T>) {
        settings.setValue(key.name, static_cast<std::int64_t>(value));
    } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, double> || std::is_same_v<T, std::int64_t>) {
        settings.setValue(key.name, value);
    } else {
        settings.setValue(key.name, Settings::Value(std::move(value)));
    }
}

}  // namespace AppSettings
}  // namespace tessary
