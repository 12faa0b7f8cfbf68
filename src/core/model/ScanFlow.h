#pragma once

#include <string>
#include <string_view>

namespace tessary {

// The screen of the disk-cleanup flow. scanning and cleaning carry the
// current progress line; the other screens carry nothing.
class ScanFlow {
public:
    enum class Case { scanning, cleaning, idle, diagnosis, confirm, plan, done };

    ScanFlow() = default;
    static ScanFlow scanning(std::string detail) { return ScanFlow(Case::scanning, std::move(detail)); }
    static ScanFlow cleaning(std::string detail) { return ScanFlow(Case::cleaning, std::move(detail)); }
    static ScanFlow idle() { return ScanFlow(Case::idle); }
    static ScanFlow diagnosis() { return ScanFlow(Case::diagnosis); }
    static ScanFlow confirm() { return ScanFlow(Case::confirm); }
    static ScanFlow plan() { return ScanFlow(Case::plan); }
    static ScanFlow done() { return ScanFlow(Case::done); }

    Case kind() const { return case_; }
    // The progress line of scanning and cleaning; empty for the others.
    const std::string& detail() const { return detail_; }
    // The case's name as usage events and crash reports spell it
    // ("scanning", "cleaning", "idle", ...).
    std::string_view caseName() const { return caseName(case_); }
    static constexpr std::string_view caseName(Case c) {
        switch (c) {
            case Case::scanning:
                return "scanning";
            case Case::cleaning:
                return "cleaning";
            case Case::diagnosis:
                return "diagnosis";
            case Case::confirm:
                return "confirm";
            case Case::plan:
                return "plan";
            case Case::done:
                return "done";
            case Case::idle:
                break;
        }
        return "idle";
    }

    bool operator==(const ScanFlow&) const = default;

private:
    explicit ScanFlow(Case c, std::string detail = {}) : case_(c), detail_(std::move(detail)) {}

    Case case_ = Case::idle;
    std::string detail_{};  // kept empty for cases without a payload
};

}  // namespace tessary
