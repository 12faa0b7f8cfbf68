/*
 * Runs whole update cycles against a loopback HTTP server, with archives built by the real tar
 * tool and signed by a key made for the test. The fixture sets up an installed version 3.0 in a
 * temporary prefix; a test serves a feed and an archive, calls Updater::runCycle, and then
 * compares the delegate calls noted by Recorder with the files on disk. Failures are judged by
 * their stage rather than by exact codes. The last tests skip the cycle and check the
 * configuration and the installer directly.
 */
#include "core/update/Updater.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/update/UpdateFailureStage.h"
#include "core/update/UpdateInstaller.h"
#include "core/update/UpdateSignature.h"
#include "platform/Base64.h"
#include "platform/ProcessRunner.h"
#include "support/LoopbackHttpServer.h"
#include "support/TempDir.h"
#include "support/Unprivileged.h"

namespace tessary {
namespace UpdaterTest {

namespace fs = std::filesystem;
using test::LoopbackHttpServer;
using test::readFile;
using test::TempDir;

// An Ed25519 key pair made for the test run.
class TestKey {
public:
    // Each instance generates its own key pair, so two TestKey objects never stand for the same
    // signer by design of the test.
    TestKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {}

    std::string publicKey() const {
        // An Ed25519 public key is 32 raw bytes. The length goes in as the buffer size and comes
        // back as the number of bytes written.
        unsigned char raw[32];
        std::size_t len = sizeof raw;
        EVP_PKEY_get_raw_public_key(key_.get(), raw, &len);
        return Base64::encode(std::string_view(reinterpret_cast<const char*>(raw), len));
    }

    std::string sign(std::string_view data) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        unsigned char sig[64];
        std::size_t len = sizeof sig;
        // Ed25519 hashes internally, so the digest argument must be null, and the data has to be
        // signed in one EVP_DigestSign call instead of through updates.
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
        EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(data.data()), data.size());
        return Base64::encode(std::string_view(reinterpret_cast<const char*>(sig), len));
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

fs::path tarTool() { return Environment::fromMachine().tool("tar"); }

// A gzip-compressed tar of the files (relative path, content).
std::string makeArchive(const TempDir& tmp, const std::vector<std::pair<std::string, std::string>>& files) {
    const fs::path tree = tmp / "archive-tree";
    // The tree stays in the temporary folder, so a second call with the same TempDir would also
    // pack the files of the first.
    for (const auto& [rel, content] : files) tmp.write("archive-tree/" + rel, content);
    ProcessRunner::Request r;
    r.executable = tarTool();
    // With -C and "." the entries are stored relative to the tree, for example ./bin/tessary, so
    // they can be unpacked under another prefix.
    r.arguments = {"-c", "-z", "-f", (tmp / "update.tar.gz").string(), "-C", tree.string(), "."};
    const auto run = ProcessRunner::run(r);
    EXPECT_TRUE(run && run->succeeded());
    // The bytes are returned for signing and serving, while update.tar.gz stays on disk for the
    // tests that hand a path to the installer.
    return readFile(tmp / "update.tar.gz");
}

// Turns each callback into one line of text, so that a test can compare the whole sequence, order
// included, with a single list.
class Recorder final : public UpdaterDelegate {
public:
    std::vector<std::string> calls;
    std::optional<UpdateError> finishedWith;
    std::optional<UpdateError> aborted;

    void didFindValidUpdate(const UpdateItem& item) override { calls.push_back("found " + item.shownVersion()); }
    void didNotFindUpdate(const UpdateError&) override { calls.push_back("none"); }
    void willDownloadUpdate(const UpdateItem& item) override { calls.push_back("download " + item.shownVersion()); }
    void willInstallUpdate(const UpdateItem& item) override { calls.push_back("install " + item.shownVersion()); }
    void didAbortWithError(const UpdateError& error) override {
        // The stage name is part of the line, so "abort network" checks both the callback and the
        // sorting of its error.
        calls.push_back("abort " + std::string(UpdateFailures::rawValue(UpdateFailures::failureStage(error))));
        aborted = error;
    }
    void didFinishUpdateCycle(const std::optional<UpdateError>& error) override {
        calls.push_back("finish");
        // Empty after a successful install, but set when no update was found, which makes this
        // field different from aborted.
        finishedWith = error;
    }
};

class UpdaterTest : public ::testing::Test {
protected:
    // The server and the key are built before this body runs, as members are, so their address and
    // public key can go into the config. Downloads get a folder of their own, which lets
    // downloadsLeft tell whether a cycle cleaned up.
    UpdaterTest() {
        tmp.write("prefix/bin/tessary", "old program");
        tmp.mkdir("downloads");
        config.feedURL = server.baseURL() + "/feed.json";
        config.publicKey = key.publicKey();
        config.currentVersion = "3.0";
        config.installPrefix = tmp / "prefix";
        config.tarTool = tarTool();
        config.temporaryParent = tmp / "downloads";
    }

    // The version is 3.2.1 but the shown one is 3.2, which is why the recorded calls say 3.2. The
    // length is taken from the archive passed in, so it matches whatever is served.
    std::string feedWith(const std::string& archive, std::optional<std::string> signature,
                         const std::string& version = "3.2.1") const {
        std::string item = R"({"version": ")" + version + R"(", "displayVersion": "3.2", "url": ")" + server.baseURL() +
                           R"(/tessary.tar.gz", "length": )" + std::to_string(archive.size());
        // Without a signature the key is left out entirely instead of being written as empty.
        if (signature) item += R"(, "signature": ")" + *signature + R"(")";
        item += "}";
        // The 2.9 entry comes first and is older than the installed 3.0, so a cycle that took the
        // first item would be caught.
        return R"({"items": [{"version": "2.9", "url": "https://example.com/old", "length": 5}, )" + item + "]}";
    }

    void serve(const std::string& feed, const std::string& archive) {
        server.reply("/feed.json", LoopbackHttpServer::Reply::with(200, feed));
        auto reply = LoopbackHttpServer::Reply::with(200, archive);
        reply.contentType = "application/gzip";
        server.reply("/tessary.tar.gz", reply);
    }

    bool downloadsLeft() const { return !fs::is_empty(tmp / "downloads"); }
    std::size_t archiveRequests() const {
        std::size_t n = 0;
        // The comparison adds 1 for a match and 0 otherwise.
        for (const auto& r : server.requests()) n += r.target == "/tessary.tar.gz";
        return n;
    }

    TempDir tmp;
    LoopbackHttpServer server;
    TestKey key;
    UpdaterConfig config;
    Recorder recorder;
};

TEST_F(UpdaterTest, ANewerSignedVersionIsFoundDownloadedVerifiedAndInstalled) {
    const std::string archive =
        makeArchive(tmp, {{"bin/tessary", "new program"}, {"share/tessary/l10n/en/app.json", "{}"}});
    // The signature covers the compressed archive bytes exactly as they are served.
    serve(feedWith(archive, key.sign(archive)), archive);

    Updater::runCycle(config, Updater::CheckKind::user, recorder);

    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"found 3.2", "download 3.2", "install 3.2", "finish"}));
    EXPECT_FALSE(recorder.finishedWith.has_value());
    EXPECT_EQ(readFile(tmp / "prefix/bin/tessary"), "new program");
    EXPECT_EQ(readFile(tmp / "prefix/share/tessary/l10n/en/app.json"), "{}");
    EXPECT_FALSE(downloadsLeft());
    for (const auto& entry : fs::directory_iterator(tmp / "prefix")) {
        // rfind with position 0 can match only at the start, so a result of 0 means the name has
        // this prefix. None may remain, as that would be a working folder left inside the
        // installation.
        EXPECT_NE(entry.path().filename().string().rfind(".tessary-update-", 0), 0u) << entry.path();
    }
}

TEST_F(UpdaterTest, ATamperedOrUnsignedArchiveIsRefusedAtTheSignatureStageAndNothingIsInstalled) {
    const std::string archive = makeArchive(tmp, {{"bin/tessary", "new program"}});
    std::string tampered = archive;
    // Flipping one bit keeps the size, so the length in the feed still fits and the signature
    // check has to catch the change.
    tampered[tampered.size() / 2] ^= 0x01;
    const TestKey otherKey;
    const struct {
        const char* name;
        std::string served;
        std::optional<std::string> signature;
        // How often the archive may be fetched: an unsigned item is refused before the download,
        // the others only once the bytes are there to verify.
        std::size_t archiveRequests;
    } cases[] = {
        {"tampered archive", tampered, key.sign(archive), 1},
        {"signed with another key", archive, otherKey.sign(archive), 1},
        {"garbage signature", archive, std::string("bm90IGEgc2lnbmF0dXJl"), 1},
        {"unsigned", archive, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        // A server per case keeps the request counts apart.
        LoopbackHttpServer fresh;
        config.feedURL = fresh.baseURL() + "/feed.json";
        std::string feed = feedWith(c.served, c.signature);
        // The archive address names the fresh server.
        feed.replace(feed.find(server.baseURL()), server.baseURL().size(), fresh.baseURL());
        fresh.reply("/feed.json", LoopbackHttpServer::Reply::with(200, feed));
        fresh.reply("/tessary.tar.gz", LoopbackHttpServer::Reply::with(200, c.served));
        Recorder r;
        Updater::runCycle(config, Updater::CheckKind::user, r);
        // Ends the test here if nothing was aborted, since the lines below dereference the error.
        ASSERT_TRUE(r.aborted.has_value()) << c.name;
        EXPECT_EQ(UpdateFailures::failureStage(*r.aborted), UpdateFailureStage::signature) << c.name;
        EXPECT_TRUE(UpdateFailures::shouldReportFailure(*r.aborted)) << c.name;
        EXPECT_EQ(std::ranges::count(r.calls, std::string("install 3.2")), 0) << c.name;
        std::size_t requests = 0;
        for (const auto& req : fresh.requests()) requests += req.target == "/tessary.tar.gz";
        EXPECT_EQ(requests, c.archiveRequests) << c.name;
        EXPECT_EQ(readFile(tmp / "prefix/bin/tessary"), "old program") << c.name;
        EXPECT_FALSE(downloadsLeft()) << c.name;
    }
}

TEST_F(UpdaterTest, FeedFailuresEndTheCycleAtTheirStage) {
    const struct {
        const char* name;
        LoopbackHttpServer::Reply reply;
        UpdateFailureStage stage;
    } cases[] = {
        {"XML body", LoopbackHttpServer::Reply::with(200, "<?xml version=\"1.0\"?><rss><channel/></rss>"),
         UpdateFailureStage::xml},
        {"truncated JSON", LoopbackHttpServer::Reply::with(200, R"({"items": [)"), UpdateFailureStage::xml},
        {"not found", LoopbackHttpServer::Reply::with(404, "missing"), UpdateFailureStage::http},
        {"server error", LoopbackHttpServer::Reply::with(503), UpdateFailureStage::http},
    };
    for (const auto& c : cases) {
        // Replaces the previous case's answer at the same address.
        server.reply("/feed.json", c.reply);
        Recorder r;
        Updater::runCycle(config, Updater::CheckKind::user, r);
        // Comparing the full list also proves that finish still follows an abort and that no item
        // was announced.
        EXPECT_EQ(r.calls,
                  (std::vector<std::string>{"abort " + std::string(UpdateFailures::rawValue(c.stage)), "finish"}))
            << c.name;
    }
    // Nobody listening: the URL-loading domain, network stage.
    config.feedURL = "http://127.0.0.1:1/feed.json";
    Recorder r;
    Updater::runCycle(config, Updater::CheckKind::user, r);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"abort network", "finish"}));
    EXPECT_EQ(archiveRequests(), 0u);
}

TEST_F(UpdaterTest, AnAutomaticCheckOnlyFindsAndAnUpToDateCopyFindsNothing) {
    const std::string archive = makeArchive(tmp, {{"bin/tessary", "new program"}});
    serve(feedWith(archive, key.sign(archive)), archive);
    Updater::runCycle(config, Updater::CheckKind::automatic, recorder);
    // An automatic check stops after the announcement: no download call, and no request for the
    // archive, although the update is valid and signed.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"found 3.2", "finish"}));
    EXPECT_EQ(archiveRequests(), 0u);

    // Equal to the version in the feed, not to the shown 3.2, which would still count as older.
    config.currentVersion = "3.2.1";
    Recorder upToDate;
    Updater::runCycle(config, Updater::CheckKind::user, upToDate);
    EXPECT_EQ(upToDate.calls, (std::vector<std::string>{"none", "finish"}));
    // Being up to date is passed on as an error too, but as one that must not be reported as a
    // failure.
    ASSERT_TRUE(upToDate.finishedWith.has_value());
    EXPECT_FALSE(UpdateFailures::shouldReportFailure(*upToDate.finishedWith));
    EXPECT_EQ(readFile(tmp / "prefix/bin/tessary"), "old program");
}

TEST_F(UpdaterTest, ACopyNotRunFromAnInstallationIsNeverOverwritten) {
    const std::string archive = makeArchive(tmp, {{"bin/tessary", "new program"}});
    serve(feedWith(archive, key.sign(archive)), archive);
    // The served update is valid, so the missing prefix is the only reason for the cycle to abort.
    config.installPrefix.reset();
    Updater::runCycle(config, Updater::CheckKind::user, recorder);
    ASSERT_TRUE(recorder.aborted.has_value());
    EXPECT_EQ(UpdateFailures::failureStage(*recorder.aborted), UpdateFailureStage::other);
    EXPECT_FALSE(downloadsLeft());
}

TEST(UpdaterConfig, NeedsAFeedAddressAndAUsableKey) {
    TestKey key;
    UpdaterConfig config;
    // The address and the key are added one at a time, so each check fails for one known reason
    // until both are in place.
    EXPECT_FALSE(config.usable());
    config.publicKey = key.publicKey();
    EXPECT_FALSE(config.usable());
    config.feedURL = "http://example.com/feed.json";  // plain http elsewhere
    EXPECT_FALSE(config.usable());
    config.feedURL = "https://example.com/feed.json";
    EXPECT_TRUE(config.usable());
    // Valid Base64, but it decodes to five bytes and an Ed25519 key needs 32.
    config.publicKey = Base64::encode("short");
    EXPECT_FALSE(config.usable());

    // This build configures neither; a setting only moves the feed.
    MemorySettings settings;
    Environment env;
    // The prefix is what remains once share/tessary is taken off the resources path, here
    // /opt/tessary. The source tree path below has no such ending and gives no prefix.
    env.resources = "/opt/tessary/share/tessary";
    settings.setValue(std::string(UpdaterConfig::kFeedURLKey), std::string("https://updates.example.com/feed.json"));
    const auto built = UpdaterConfig::fromBuild(settings, env, "3.0");
    EXPECT_EQ(built.feedURL, "https://updates.example.com/feed.json");
    EXPECT_EQ(built.installPrefix, fs::path("/opt/tessary"));
    env.resources = "/src/tessary/resources";
    EXPECT_FALSE(UpdaterConfig::fromBuild(settings, env, "3.0").installPrefix.has_value());
}

TEST(UpdateInstaller, AFolderTheUserMayNotWriteIsAPermissionFailureAndKeepsTheOldFiles) {
    TempDir tmp;
    const std::string archive = makeArchive(tmp, {{"bin/tessary", "new program"}});
    tmp.write("tree/prefix/bin/tessary", "old program");
    // The archive is copied so that everything the installer reads or writes lies under the folder
    // given to runUnprivileged.
    fs::copy_file(tmp / "update.tar.gz", tmp / "tree/update.tar.gz");
    const fs::path prefix = tmp / "tree/prefix";
    // Root ignores permission bits, so mode 0555 blocks writing only for an ordinary user. The
    // outcome comes back as an int: -1 for success, otherwise the stage. The mode is restored
    // afterwards so that the folder can be changed again.
    const int stage = test::runUnprivileged(tmp / "tree", [&] {
        ::chmod(prefix.c_str(), 0555);
        const auto result = UpdateInstaller::install({prefix.parent_path() / "update.tar.gz", prefix, tarTool()});
        ::chmod(prefix.c_str(), 0755);
        return result ? -1 : static_cast<int>(UpdateFailures::failureStage(result.error()));
    });
    EXPECT_EQ(stage, static_cast<int>(UpdateFailureStage::permission));
    EXPECT_EQ(readFile(prefix / "bin/tessary"), "old program");
}

TEST(UpdateInstaller, AnArchiveWithALinkIsRefusedWhole) {
    TempDir tmp;
    tmp.write("archive-tree/bin/tessary", "new program");
    // The tree is built by hand because makeArchive writes file contents only and cannot add a
    // link.
    fs::create_symlink("/etc/passwd", tmp / "archive-tree/bin/link");
    ProcessRunner::Request r;
    r.executable = tarTool();
    r.arguments = {"-c", "-z", "-f", (tmp / "update.tar.gz").string(), "-C", (tmp / "archive-tree").string(), "."};
    ASSERT_TRUE(ProcessRunner::run(r)->succeeded());
    tmp.write("prefix/bin/tessary", "old program");
    const auto result = UpdateInstaller::install({tmp / "update.tar.gz", tmp / "prefix", tarTool()});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(UpdateFailures::failureStage(result.error()), UpdateFailureStage::other);
    // The archive also holds a regular bin/tessary, so the old content shows that nothing was
    // installed, not just that the link was skipped.
    EXPECT_EQ(readFile(tmp / "prefix/bin/tessary"), "old program");
    // symlink_status looks at the link itself instead of its target, so even a dangling link would
    // be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "prefix/bin/link")));
}

}  // namespace UpdaterTest
}  // namespace tessary
