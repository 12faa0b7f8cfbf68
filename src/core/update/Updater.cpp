/*
 * Runs an update cycle as a chain in which the first failure ends the work: key check, feed
 * download, parsing, version choice and, for a user's check, delivery. Feed and archive both come
 * through fetch(), which turns a failed request into an UpdateError. deliver() keeps the order
 * that matters: the installer is reached only after the signature was verified over the stored
 * bytes. A cycle's state is local to its call, and the delegate hears of progress on the way.
 */
#include "core/update/Updater.h"

#include "core/insights/InsightsService.h"
#include "core/support/AppConfig.h"
#include "core/update/UpdateInstaller.h"
#include "core/update/UpdateSignature.h"
#include "platform/PrivateTempDir.h"
#include "platform/RegularFile.h"

namespace tessary {
namespace {

using Result = std::expected<void, UpdateError>;

// Applies to the archive download as well, since fetch() sets it on both requests.
constexpr auto kFeedTimeout = std::chrono::seconds(30);
constexpr std::size_t kMaxFeedBytes = 1u << 20;

// A transfer failure in the URL-loading domain, with the code the request
// log uses for it.
UpdateError transferError(const HttpClient::Failure& failure) {
    const auto mapped = InsightsService::classifyTransferFailure(failure);
    return UpdateError::url(mapped.networkCode.value_or(InsightsService::NetworkCode::cancelled), failure.message);
}

std::expected<std::string, UpdateError> fetch(const UpdaterConfig& config, const std::string& url, std::size_t maxBytes,
                                              std::stop_token stop) {
    HttpClient::Request request;
    request.url = url;
    request.method = "GET";
    request.timeout = kFeedTimeout;
    request.maxResponseBytes = maxBytes;
    auto outcome = config.transport(request, stop);
    // Asked before the outcome is looked at, so a transfer broken off by the token ends as
    // cycleCancelled and not as downloadError. A body that arrived in full is dropped too once a
    // stop was requested.
    if (stop.stop_requested()) return std::unexpected(UpdateError::updater(UpdateError::cycleCancelled, "stopped"));
    if (!outcome) {
        return std::unexpected(UpdateError::updater(UpdateError::downloadError, url, transferError(outcome.error())));
    }
    if (outcome->status != 200) {
        auto e = UpdateError::updater(UpdateError::downloadError, "status " + std::to_string(outcome->status));
        e.httpStatus = static_cast<int>(outcome->status);
        return std::unexpected(std::move(e));
    }
    return std::move(outcome->body);
}

// The archive as it lies on disk: never more than the feed announced.
std::optional<std::string> readWhole(const std::filesystem::path& file, std::int64_t length) {
    // Tested before the cast: -1 would turn into the largest size_t and lift the limit.
    if (length < 0) return std::nullopt;
    auto data = RegularFile::read(file, static_cast<std::size_t>(length));
    if (!data) return std::nullopt;
    return std::move(*data);
}

// Download, verification and installation of a found item.
Result deliver(const UpdaterConfig& config, const UpdateItem& item, UpdaterDelegate& delegate, std::stop_token stop) {
    // Refused before the delegate is told of a download and before the archive is requested.
    if (!item.signature) return std::unexpected(UpdateError::updater(UpdateError::missingSignature, item.url));
    delegate.willDownloadUpdate(item);
    // The announced length is also the download's cap. With 1000 announced, a 900-byte body gets
    // through fetch() and is caught by the comparison below.
    auto body = fetch(config, item.url, static_cast<std::size_t>(item.length), stop);
    if (!body) return std::unexpected(std::move(body.error()));
    if (static_cast<std::int64_t>(body->size()) != item.length) {
        return std::unexpected(UpdateError::updater(UpdateError::validationFailed, "size differs from the feed"));
    }
    auto folder = PrivateTempDir::create("tessary-update-", config.temporaryParent);
    if (!folder) {
        return std::unexpected(UpdateError::updater(UpdateError::downloadError, folder.error().describe(),
                                                    UpdateError::posix(folder.error().code)));
    }
    auto archive = folder->writeFile("update.tar.gz", *body);
    // Swapping with a temporary string gives up the buffer, which clear() need not do, so the
    // archive is not held in memory twice.
    std::string().swap(*body);  // the archive is read back from disk below
    if (!archive) {
        return std::unexpected(UpdateError::updater(UpdateError::downloadError, archive.error().describe(),
                                                    UpdateError::posix(archive.error().code)));
    }
    // What is checked is what lies on disk, the very bytes tar will read; the
    // folder is ours alone, so nobody can swap the file in between.
    const auto stored = readWhole(*archive, item.length);
    // A file that cannot be read back ends as signatureError too: without the stored bytes there
    // is nothing to verify.
    if (!stored || !UpdateSignature::verify(config.publicKey, *item.signature, *stored)) {
        folder->remove(*archive);
        return std::unexpected(UpdateError::updater(UpdateError::signatureError, "signature does not verify"));
    }
    // A copy without an installation folder gets this far, download and verification included, and
    // stops just before the installer.
    if (!config.installPrefix) {
        return std::unexpected(UpdateError::updater(UpdateError::installationUnsupported, "not an installed copy"));
    }
    delegate.willInstallUpdate(item);
    // Request is filled by position and its three members are all paths, so reordering them would
    // still compile but mix up archive, prefix and tool.
    return UpdateInstaller::install({*archive, *config.installPrefix, config.tarTool}, stop);
}

}  // namespace

bool UpdaterConfig::usable() const {
    return !feedURL.empty() && AppConfig::isAcceptableBaseURL(feedURL) && UpdateSignature::isUsablePublicKey(publicKey);
}

UpdaterConfig UpdaterConfig::fromBuild(const Settings& settings, const Environment& env, std::string currentVersion) {
    UpdaterConfig config;
    config.feedURL = TESSARY_UPDATE_FEED_URL;
    // An override that is not acceptable is passed over without an error, and the build's address
    // stays in force.
    if (const auto override = settings.string(kFeedURLKey); override && AppConfig::isAcceptableBaseURL(*override)) {
        config.feedURL = *override;
    }
    config.publicKey = TESSARY_UPDATE_PUBLIC_KEY;
    config.currentVersion = std::move(currentVersion);
    const auto& resources = env.resources;
    // "/opt/demo/share/tessary" gives the prefix "/opt/demo". A path ending in a slash has an
    // empty filename(), so it would give no prefix.
    if (resources.filename() == "tessary" && resources.parent_path().filename() == "share") {
        config.installPrefix = resources.parent_path().parent_path();
    }
    config.tarTool = env.tool("tar");
    return config;
}

void Updater::runCycle(const UpdaterConfig& config, CheckKind kind, UpdaterDelegate& delegate, std::stop_token stop) {
    std::optional<UpdateError> failure;
    // The delegate is told before the error is moved into `failure`; the other way round it would
    // be handed a moved-from object.
    const auto abort = [&](UpdateError error) {
        delegate.didAbortWithError(error);
        failure = std::move(error);
    };
    if (!UpdateSignature::isUsablePublicKey(config.publicKey)) {
        abort(UpdateError::updater(UpdateError::authenticationFailure, "no usable public key"));
    } else if (auto text = fetch(config, config.feedURL, kMaxFeedBytes, stop); !text) {
        abort(std::move(text.error()));
    } else if (auto items = UpdateFeed::parse(*text); !items) {
        abort(std::move(items.error()));
    } else if (auto found = UpdateFeed::newestAfter(*items, config.currentVersion); !found) {
        // Being up to date is no abort: didAbortWithError is not called, yet the closing call
        // still carries noUpdate.
        auto none = UpdateError::updater(UpdateError::noUpdate, "up to date");
        delegate.didNotFindUpdate(none);
        failure = std::move(none);
    } else {
        delegate.didFindValidUpdate(*found);
        if (kind == CheckKind::user) {
            if (auto delivered = deliver(config, *found, delegate, stop); !delivered)
                abort(std::move(delivered.error()));
        }
    }
    // Reached from each branch above. `failure` is empty when the installation succeeded or when
    // an automatic check found an update and stopped there.
    delegate.didFinishUpdateCycle(failure);
}

}  // namespace tessary
