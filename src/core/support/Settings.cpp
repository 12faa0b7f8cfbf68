/*
 * Typed reads and the two stores behind the settings interface. Each typed read calls the virtual
 * value() and unpacks the variant it returns, so a backend supplies only untyped access. The
 * process-wide store sits in one slot behind its own mutex, while each in-memory store guards its
 * map with another.
 */
#include "core/support/Settings.h"

namespace tessary {
namespace {

template <class T>
std::optional<T> as(const std::optional<Settings::Value>& v) {
    // Kinds are never converted: an integer 1 read through real() yields nothing, not 1.0.
    if (!v) return std::nullopt;
    if (const T* t = std::get_if<T>(&*v)) return *t;
    return std::nullopt;
}

std::mutex& standardMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<Settings>& standardSlot() {
    static std::shared_ptr<Settings> s = std::make_shared<MemorySettings>();
    return s;
}

}  // namespace

std::optional<std::string> Settings::string(std::string_view key) const { return as<std::string>(value(key)); }
std::optional<bool> Settings::boolean(std::string_view key) const { return as<bool>(value(key)); }
std::optional<std::int64_t> Settings::integer(std::string_view key) const { return as<std::int64_t>(value(key)); }
std::optional<double> Settings::real(std::string_view key) const { return as<double>(value(key)); }
std::optional<std::vector<std::string>> Settings::strings(std::string_view key) const {
    return as<std::vector<std::string>>(value(key));
}

std::shared_ptr<Settings> Settings::standard() {
    std::lock_guard lock(standardMutex());
    // The caller gets its own shared pointer, so a store replaced later stays alive for whoever
    // still holds it, and they go on using the old one.
    return standardSlot();
}

void Settings::installStandard(std::shared_ptr<Settings> settings) {
    // Null becomes a fresh empty store, so standard() never returns null.
    if (!settings) settings = std::make_shared<MemorySettings>();
    std::lock_guard lock(standardMutex());
    standardSlot() = std::move(settings);
}

MemorySettings::MemorySettings(std::map<std::string, Value, std::less<>> initial) : values_(std::move(initial)) {}

std::optional<Settings::Value> MemorySettings::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    if (auto it = values_.find(key); it != values_.end()) return it->second;
    return std::nullopt;
}

void MemorySettings::setValue(std::string_view key, Value value) {
    std::lock_guard lock(mutex_);
    values_.insert_or_assign(std::string(key), std::move(value));
}

void MemorySettings::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    // Found first because std::map::erase takes a string_view key only from C++23 on.
    if (auto it = values_.find(key); it != values_.end()) values_.erase(it);
}

}  // namespace tessary
