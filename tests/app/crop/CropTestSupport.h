/*
 * Gives the crop session tests their two shared tools: a function that fills small files, and a
 * recorder whose tracker callable collects analytics events for later comparison.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>
#include <vector>

#include "core/telemetry/AnalyticsEvent.h"
#include "core/telemetry/AnalyticsPlatform.h"

namespace tessary::test {

inline void writeFile(const std::filesystem::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

// The usage events a session sent, in order.
struct RecordedEvents {
    struct Event {
        AnalyticsEvent event;
        AnalyticsParameters parameters;
    };
    // Shared because the closure from tracker() keeps its own reference, so the vector outlives
    // the recorder if a session still holds that closure. The vector has no lock, so events must
    // not arrive from two threads at once.
    std::shared_ptr<std::vector<Event>> all = std::make_shared<std::vector<Event>>();

    // A tracker for the session's engines.
    auto tracker() const {
        return [all = all](AnalyticsEvent e, AnalyticsParameters p) { all->push_back({e, std::move(p)}); };
    }
    std::vector<Event> of(AnalyticsEvent e) const {
        std::vector<Event> out;
        for (const auto& x : *all) {
            if (x.event == e) out.push_back(x);
        }
        return out;
    }
};
}  // namespace tessary::test
