#pragma once

#include <QObject>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/video/VideoToolRecord.h"
#include "core/media/VideoOriginalReplacement.h"
#include "core/model/VideoOriginalOutcome.h"
#include "core/support/Uuid.h"

namespace tessary {

// What the folder tools' sessions share once a run has made its copies: the
// run's results, the originals chosen for removal, their replacement by
// their copies when the user decides, and the run's record in the cleanup
// history, written when the run ends and once more, under the same id, after
// originals were replaced, so that it names the files as they are.
//
// `Session` derives from it after QObject and gives a phase `done`, the
// signals resultsChanged, removalsChanged and originalsDecidedChanged,
// engines.trasher and engines.historyAppender, and trackOriginals(trashed,
// failed, removed), the usage event of the decision. `Result` gives its
// source, outputURL(), besideOriginal() (its copy may take the original's
// place), moveOutput(path), an optional error with message(), the snapshots
// of both files and the original's outcome. Main thread.
template <class Session, class Result>
class VideoToolOriginals {
public:
    const std::vector<Result>& results() const { return results_; }
    const std::set<std::filesystem::path>& removals() const { return removals_; }
    bool originalsDecided() const { return originalsDecided_; }

    // The completion's ticks: which sources go to the Trash.
    void setRemoval(const std::filesystem::path& source, bool chosen) {
        const bool changed = chosen ? removals_.insert(source).second : removals_.erase(source) > 0;
        if (changed) emit self().removalsChanged();
    }

    // Trashes the chosen originals whose copies lie beside them and puts the
    // copies in their place; once per run, in done only.
    void removeChosenOriginals() {
        if (self().phase() != Session::Phase::done || originalsDecided_) return;
        for (Result& r : results_) {
            if (!removals_.contains(r.source) || !r.besideOriginal()) continue;
            auto replaced = VideoOriginalReplacement::replace(r.source, *r.sourceSnapshot, *r.outputURL(),
                                                              *r.outputSnapshot, self().engines.trasher);
            if (replaced) {
                r.moveOutput(*replaced);
                r.original = VideoOriginalOutcome::trashed;
            } else {
                r.original = VideoOriginalOutcome::failed;
            }
        }
        originalsDecided_ = true;
        emit self().resultsChanged();
        emit self().originalsDecidedChanged();
        const auto trashed = countOriginals(VideoOriginalOutcome::trashed);
        if (trashed > 0) recordRun();
        self().trackOriginals(trashed, countOriginals(VideoOriginalOutcome::failed), true);
    }

    void keepAllOriginals() {
        if (self().phase() != Session::Phase::done || originalsDecided_) return;
        originalsDecided_ = true;
        emit self().originalsDecidedChanged();
        self().trackOriginals(0, 0, false);
    }

protected:
    // `tool` and `method` name the runs in the cleanup history.
    VideoToolOriginals(std::string tool, std::string method) : tool_(std::move(tool)), method_(std::move(method)) {}

    // A new run: no results, nothing chosen or decided; its time counts from
    // now.
    void clearRun() {
        results_.clear();
        removals_.clear();
        originalsDecided_ = false;
        runStarted_ = std::chrono::steady_clock::now();
    }

    // The run ended: it is recorded under an id of its own.
    void recordEndedRun() {
        runTook_ = std::chrono::steady_clock::now() - runStarted_;
        runEnded_ = std::chrono::system_clock::now();
        recordID_ = Uuid::random();
        recordRun();
    }

    std::int64_t countOutputs() const {
        return std::ranges::count_if(results_, [](const Result& r) { return r.outputURL().has_value(); });
    }
    std::int64_t countFailures() const {
        return std::ranges::count_if(results_, [](const Result& r) { return r.error.has_value(); });
    }

    std::vector<Result> results_;
    std::set<std::filesystem::path> removals_;
    bool originalsDecided_ = false;

private:
    Session& self() { return static_cast<Session&>(*this); }

    std::int64_t countOriginals(VideoOriginalOutcome outcome) const {
        return std::ranges::count_if(results_, [outcome](const Result& r) { return r.original == outcome; });
    }

    void recordRun() {
        const auto& append = self().engines.historyAppender;
        if (!append) return;
        VideoToolRecord::Run run{recordID_, tool_, method_, {}, {}, runTook_, runEnded_};
        for (const Result& r : results_) {
            if (const auto copy = r.outputURL()) {
                const bool replaced = r.original == VideoOriginalOutcome::trashed;
                run.files.push_back(
                    {*copy, r.outputSnapshot ? std::optional(r.outputSnapshot->size) : std::nullopt,
                     replaced && r.sourceSnapshot ? std::optional(r.sourceSnapshot->size) : std::nullopt,
                     replaced ? std::optional(r.source) : std::nullopt});
            } else if (r.error) {
                run.failures.push_back({r.source, r.error->message()});
            }
        }
        if (auto record = VideoToolRecord::make(run)) append(std::move(*record));
    }

    std::string tool_;
    std::string method_;
    std::chrono::steady_clock::time_point runStarted_;
    std::chrono::steady_clock::duration runTook_{};
    Date runEnded_{};
    Uuid recordID_ = Uuid::random();
};

}  // namespace tessary
