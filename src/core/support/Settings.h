#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessary {

// The user's preferences, one small key-value interface. The application
// backs it with QSettings; engines and tests receive it and never open a
// settings file themselves. Implementations are safe to call from any thread.
class Settings {
public:
    using Value = std::variant<bool, std::int64_t, double, std::string, std::vector<std::string>>;

    virtual ~Settings() = default;

    virtual std::optional<Value> value(std::string_view key) const = 0;
    virtual void setValue(std::string_view key, Value value) = 0;
    virtual void remove(std::string_view key) = 0;

    // Typed reads: absent when the key is unset or holds another kind.
    std::optional<std::string> string(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<double> real(std::string_view key) const;
    std::optional<std::vector<std::string>> strings(std::string_view key) const;

    // The process's settings store. Until the application installs its own
    // it is an in-memory store, so that engines and the developer tool never
    // write the user's real preferences.
    static std::shared_ptr<Settings> standard();
    static void installStandard(std::shared_ptr<Settings> settings);
};

// A settings store that lives in memory only: the default of engines and the
// store of tests.
class MemorySettings final : public Settings {
public:
    MemorySettings() = default;
    explicit MemorySettings(std::map<std::string, Value, std::less<>> initial);

    std::optional<Value> value(std::string_view key) const override;
    void setValue(std::string_view key, Value value) override;
    void remove(std::string_view key) override;

private:
    mutable std::mutex mutex_;
    std::map<std::string, Value, std::less<>> values_;
};

}  // namespace tessary
