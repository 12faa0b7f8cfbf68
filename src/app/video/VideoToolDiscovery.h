#pragma once

#include <QThreadPool>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>

#include "app/MainThreadRelay.h"
#include "app/QueuedContinuation.h"
#include "core/repair/VideoRepairEngine.h"
#include "core/repair/VideoRepairModels.h"
#include "core/support/Uuid.h"
#include "platform/Error.h"

namespace tessary {

// The folder walk the folder tools' sessions start before their per-file
// work: the videos of a folder, found on the pool.
namespace VideoToolDiscovery {

using Found = std::expected<VideoRepairDiscovery, VideoRepairEngine::DiscoveryFailure>;
using Discoverer =
    std::function<Found(const std::filesystem::path&, const VideoRepairEngine::DiscoveryProgress&, std::stop_token)>;

// Walks `folder` with `discoverer` on `pool`. Each progress report goes to
// `apply` of the session, with `work`, on the main thread through `relay`;
// the outcome goes to `done` there. A walk that stops by an error is a
// failure that says why; without a discoverer the folder holds no video.
template <class Session, class Done>
void walk(QThreadPool& pool, Session* session, std::shared_ptr<MainThreadRelay<Session>> relay, Discoverer discoverer,
          const std::filesystem::path& folder, const Uuid& work,
          void (Session::*apply)(const Uuid&, const VideoDiscoveryProgress&), std::stop_token stop, Done done) {
    runQueued(
        &pool, session,
        [discoverer = std::move(discoverer), folder, relay = std::move(relay), work, apply, stop] {
            if (!discoverer) return Found(VideoRepairDiscovery{});
            return discoverer(
                folder,
                [relay, work, apply](const VideoDiscoveryProgress& progress) {
                    relay->post([work, progress, apply](Session& s) { (s.*apply)(work, progress); });
                },
                stop);
        },
        std::move(done),
        [](std::string reason) {
            using Failure = VideoRepairEngine::DiscoveryFailure;
            return Found(std::unexpected(Failure{Failure::Kind::interrupted, Error::other(std::move(reason))}));
        });
}

}  // namespace VideoToolDiscovery
}  // namespace tessary
