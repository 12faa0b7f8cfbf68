#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "core/support/Environment.h"
#include "core/support/Settings.h"
#include "core/update/UpdateError.h"
#include "core/update/UpdateFeed.h"
#include "platform/HttpClient.h"

namespace tessary {

// Where updates come from and where they go.
struct UpdaterConfig {
    using Transport = std::function<HttpClient::Outcome(const HttpClient::Request&, std::stop_token)>;

    static constexpr std::string_view kFeedURLKey = "updateFeedURL";

    // The feed: https, or plain http to this machine only (the client refuses
    // anything else).
    std::string feedURL;
    // Base64 of the raw Ed25519 public key archives are signed with.
    std::string publicKey;
    std::string currentVersion;
    // The folder the running copy was installed into ("<prefix>/bin",
    // "<prefix>/share/tessary"); none for a copy run from its build folder.
    std::optional<std::filesystem::path> installPrefix;
    std::filesystem::path tarTool;
    // Where the private download folder is made; empty: $TMPDIR or /tmp.
    std::filesystem::path temporaryParent;
    Transport transport = [](const HttpClient::Request& r, std::stop_token s) { return HttpClient::send(r, s); };

    // Whether a check can run at all: a feed address and a usable key.
    bool usable() const;

    // This build's configuration: the feed address and key of the build
    // (TESSARY_UPDATE_FEED_URL, TESSARY_UPDATE_PUBLIC_KEY; empty by default),
    // the address overridable by the "updateFeedURL" setting; the key only
    // comes from the build. The installation folder is the one holding the
    // resource folder as "share/tessary".
    static UpdaterConfig fromBuild(const Settings& settings, const Environment& env, std::string currentVersion);
};

// What the updater tells while a cycle runs; called on the cycle's thread.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;
    virtual void didFindValidUpdate(const UpdateItem& item) = 0;
    // `error` is the updater's noUpdate error; callers need not read it.
    virtual void didNotFindUpdate(const UpdateError& error) = 0;
    virtual void willDownloadUpdate(const UpdateItem& item) = 0;
    virtual void willInstallUpdate(const UpdateItem& item) = 0;
    virtual void didAbortWithError(const UpdateError& error) = 0;
    // Last call of every cycle, with the error that ended it, if any.
    virtual void didFinishUpdateCycle(const std::optional<UpdateError>& error) = 0;
};

// One update cycle: fetch the feed, pick the newest version above the
// running one and, for a user's check, fetch its archive into a private
// temporary folder, verify its Ed25519 signature against the configured key
// and only then unpack it over the installation folder. An archive whose
// signature is missing or wrong is deleted unread and never unpacked, let
// alone run. An automatic check stops once it knows whether there is an
// update. Blocks the calling thread; stopped by the token (the cycle then
// ends with cycleCancelled).
namespace Updater {

enum class CheckKind { user, automatic };

void runCycle(const UpdaterConfig& config, CheckKind kind, UpdaterDelegate& delegate, std::stop_token stop = {});

}  // namespace Updater
}  // namespace tessary
