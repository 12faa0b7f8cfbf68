#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/model/ScanItem.h"
#include "core/rules/IMAppRule.h"
#include "core/support/Environment.h"

namespace tessary {

// Turns the rule pack's chat-app rules into findings: caches the app
// rebuilds, media received long ago, and files the user received. Runs
// synchronously on the caller's thread (a stage worker of the disk scan);
// polls the stop token per rule and per listed entry and returns what it has
// when a stop is requested. Never fails: unreadable places add nothing.
namespace IMScanner {

struct Result {
    std::vector<ScanItem> cache;  // cache folders or files of at least 1 MiB
    std::vector<ScanItem> media;  // one item per media rule with old files of at least 1 MiB in total
    std::vector<ScanItem> files;  // received-files folders or files of at least 1 MiB
};

// Counts the paths that glob expansion looks at (listed folders, tested
// literal candidates, walked entries). For diagnosis only; nothing bounds
// the work by it.
class PathVisitCounter {
public:
    void increment(std::int64_t by) { value_.fetch_add(by, std::memory_order_relaxed); }
    void reset() { value_.store(0, std::memory_order_relaxed); }
    std::int64_t count() const { return value_.load(std::memory_order_relaxed); }

private:
    std::atomic<std::int64_t> value_{0};
};

PathVisitCounter& visitedPaths();

using Progress = std::function<void(const std::string&)>;

// The smallest size worth offering.
inline constexpr std::int64_t kMinItemBytes = 1'048'576;
// Age of received media when a rule names none.
inline constexpr std::int64_t kDefaultMediaDays = 90;

Result scan(const std::vector<IMAppRule>& rules, const Environment& env, const Progress& onProgress,
            std::stop_token stop = {}, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Whether any data folder of the app, or the folder above its first
// wildcard, exists.
bool isInstalled(const IMAppRule& rule, const Environment& env);

// The existing paths a glob names, never-touch paths pruned.
std::vector<std::string> expand(const std::string& glob, const Environment& env, const IMAppRule& rule);

}  // namespace IMScanner
}  // namespace tessary
