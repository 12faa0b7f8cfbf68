/*
 * Gates and shapes what the application reports to a CrashPlatform: failures, activity and screen
 * tags, and spans. start() checks the launch and the endpoint, starts and tags the platform, then
 * sets the configured flag; until then the reporting calls return without reaching the platform.
 * Tags set through setActivity(), setUIContext() and setMediaSurface() stay on the platform and
 * accompany later events. volumeFlags() and countBucket() describe a disk or an amount coarsely,
 * without the path or the exact number.
 */
#include "core/telemetry/CrashReporter.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <array>
#include <ctime>

#include "core/i18n/AppEdition.h"
#include "core/support/Environment.h"
#include "core/telemetry/TelemetryText.h"
#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"

namespace tessary {
namespace {

// Read in both directions, by rawValue() and activityFromRaw(). The texts are also the tag names
// setActivity() sends. A new activity needs a row here, a larger array size and an entry in
// allActivities().
constexpr std::array<std::pair<CrashReporter::Activity, std::string_view>, 5> kActivities = {{
    {CrashReporter::Activity::folderScan, "active.folder_scan"},
    {CrashReporter::Activity::folderClean, "active.folder_clean"},
    {CrashReporter::Activity::photoScan, "active.photo_scan"},
    {CrashReporter::Activity::photoClean, "active.photo_clean"},
    {CrashReporter::Activity::updateCycle, "active.update_cycle"},
}};

// "2026-12-16 03:04:05 +0000"
std::string nowText() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    // UTC, which is what makes the fixed "+0000" below true. The _r form fills the local tm
    // instead of a buffer shared between threads.
    gmtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return buf;
}

bool isNetworkFileSystem(long type) {
    // Where long has 32 bits, 0xFF534D42 arrives as a negative number; the unsigned cast makes it
    // equal to the constant again. Types not listed count as local.
    switch (static_cast<unsigned long>(type)) {
        case 0x6969:      // NFS
        case 0x517B:      // SMB
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
        case 0x73757245:  // Coda
        case 0x5346414F:  // AFS
        case 0x01021997:  // 9P
        case 0x00C36400:  // Ceph
        case 0x564C:      // NCP
            return true;
        default:
            return false;
    }
}

// A sysfs attribute: "0" or "1" and a line end.
std::optional<bool> readFlag(const std::filesystem::path& file) {
    const auto text = RegularFile::head(file, 16, RegularFile::Links::follow);
    if (!text) return std::nullopt;
    const auto first = text->find_first_not_of(" \t\n");
    // An empty or blank file gives no answer rather than false, so volumeFlags() goes on to ask
    // the parent disk.
    if (first == std::string::npos) return std::nullopt;
    return (*text)[first] == '1';
}

}  // namespace

CrashReporter::Setup CrashReporter::Setup::fromProcess() {
    Setup s;
    s.launch = LaunchContext::fromProcess();
    // The environment variable takes precedence over the compiled-in endpoint. An empty variable
    // counts as unset; if both are empty, endpoint stays absent and start() refuses.
    if (const std::string* v = s.launch.variable("TESSARY_CRASH_ENDPOINT"); v != nullptr && !v->empty()) {
        s.endpoint = *v;
    } else if (std::string_view built = TESSARY_CRASH_ENDPOINT; !built.empty()) {
        s.endpoint = std::string(built);
    }
    s.distribution = Telemetry::currentDistribution();
    s.version = AppEdition::version();
    s.build = AppEdition::version();
    s.home = Environment::fromMachine().home;
    return s;
}

CrashReporter::CrashReporter(std::shared_ptr<CrashPlatform> platform)
    : platform_(platform ? std::move(platform) : std::make_shared<HttpCrashPlatform>()) {}

CrashReporter& CrashReporter::shared() {
    static CrashReporter instance(std::make_shared<HttpCrashPlatform>());
    return instance;
}

void CrashReporter::start() { start(Setup::fromProcess()); }

// The lock makes concurrent calls take turns, so the platform is started once. A refused call
// changes nothing, and a later one with another setup may still succeed.
void CrashReporter::start(const Setup& setup) {
    std::lock_guard lock(startMutex_);
    if (configured()) return;
    if (isAutomationRun(setup.launch)) return;
    if (!setup.endpoint || !setup.endpoint->starts_with("https://")) return;
    CrashOptions options;
    options.endpoint = *setup.endpoint;
    options.environment = std::string(Telemetry::crashReportEnvironment(setup.distribution));
    options.debug = setup.launch.hasArgument(kSelfTestArgument);
    platform_->start(options);
    // Set on the platform's scope, so these four accompany each event captured later, unless the
    // event has a tag of the same name.
    platform_->setTag("distribution", Telemetry::rawValue(setup.distribution));
    platform_->setTag("build_type", Telemetry::buildType(setup.distribution));
    platform_->setTag("app_version", setup.version.value_or("unknown"));
    platform_->setTag("app_build", setup.build.value_or("unknown"));
    // Published last: calls from other threads reach the service only once
    // it has been started and tagged.
    configured_.store(true, std::memory_order_release);
}

bool CrashReporter::isAutomationRun(const LaunchContext& launch) {
    // Only the exact value "1" disables reporting; the test variable below does so by being
    // present, whatever its value.
    if (const std::string* v = launch.variable(kDisableTelemetryVariable); v != nullptr && *v == "1") return true;
    // The project's test runner marks every test process.
    if (launch.variable(kTestRunVariable) != nullptr) return true;
    for (std::string_view a : kAutomationArguments) {
        if (launch.hasArgument(a)) return true;
    }
    return false;
}

void CrashReporter::sendTestEventIfRequested() { sendTestEventIfRequested(Setup::fromProcess()); }

// Sends one info event and writes the outcome to a text file on the desktop, and does nothing
// without the self-test argument. start() has to run first, or the file says that reporting is not
// enabled.
void CrashReporter::sendTestEventIfRequested(const Setup& setup) {
    if (!setup.launch.hasArgument(kSelfTestArgument)) return;
    const auto report = setup.home / "Desktop" / std::string(kSelfTestReportName);
    std::string text;
    if (configured()) {
        CrashEvent event;
        event.level = CrashEvent::Level::info;
        event.message = "Tessary crash-report self-test on Linux: checks that events reach the service";
        const std::string id = platform_->capture(event);
        // Blocks the caller for up to ten seconds. capture() returns an identifier whether or not
        // the event was sent, so the flush result is the only sign of progress here.
        const bool flushed = platform_->flush(std::chrono::seconds(10));
        const std::string* env = setup.launch.variable(kEnvironmentVariable);
        // The Chinese texts give the flush result as success or timeout, and the environment as
        // "default" when its variable is not set.
        text = "eventId: " + id + "\nflush: " + (flushed ? "成功" : "超时") +
               "\n环境: " + (env != nullptr ? *env : std::string("默认")) + "\n时间: " + nowText() +
               "\n\nSearch the service's web console for this eventId to confirm the whole chain.\n";
    } else {
        text =
            "Crash reporting is not enabled: the endpoint is missing or not https, or the automation guard "
            "stopped it.\n";
    }
    // The self-test reports through the file only; a failed write has no one
    // to tell.
    (void)AtomicFile::write(report, text);
}

// For an action "scan", domain "NSPOSIXErrorDomain" and code 13, the message reads "scan failed:
// NSPOSIXErrorDomain 13". Domain and code also travel as separate fields, so the service need not
// parse the message.
void CrashReporter::capture(std::string_view action, std::string_view errorDomain, std::int64_t errorCode) {
    if (!configured()) return;
    CrashEvent event;
    event.level = CrashEvent::Level::error;
    event.message = std::string(action) + " failed: " + std::string(errorDomain) + " " + std::to_string(errorCode);
    event.tags = {{"action", std::string(action)}};
    event.errorDomain = std::string(errorDomain);
    event.errorCode = errorCode;
    (void)platform_->capture(event);
}

void CrashReporter::capture(std::string_view action, const Error& error) {
    // A nonzero code is reported as a POSIX errno; code 0 means there is none and goes out under
    // the application's own domain.
    capture(action, error.code != 0 ? "NSPOSIXErrorDomain" : "TessaryErrorDomain", error.code);
}

// Reports a failure that has a reason but no error code, at warning level. Action and reason go
// out as given, in both message and tags.
void CrashReporter::capture(std::string_view action, std::string_view reason, const Tags& tags) {
    if (!configured()) return;
    CrashEvent event;
    event.level = CrashEvent::Level::warning;
    event.message = std::string(action) + " failed: " + std::string(reason);
    event.tags = {{"action", std::string(action)}, {"reason", std::string(reason)}};
    // The filter lets through only its three keys, so a caller's tags cannot replace "action" or
    // "reason" set above.
    for (const auto& [k, v] : safeFailureTags(tags)) event.tags.insert_or_assign(k, v);
    (void)platform_->capture(event);
}

// Works from a fixed list of keys instead of the caller's: {"stage", "path"} yields only "stage".
// Values are cut to 40, and absent keys are skipped.
CrashReporter::Tags CrashReporter::safeFailureTags(const Tags& tags) {
    Tags out;
    for (std::string_view key : {"stage", "volume", "batch"}) {
        if (auto it = tags.find(key); it != tags.end()) out.emplace(std::string(key), utf8Prefix(it->second, 40));
    }
    return out;
}

// The tag exists only while the activity runs, so an event without it means the activity was not
// under way. Calls are not counted: a single false clears the tag however many times true was set.
void CrashReporter::setActivity(Activity activity, bool active) {
    if (!configured()) return;
    if (active) {
        platform_->setTag(rawValue(activity), "active");
    } else {
        platform_->removeTag(rawValue(activity));
    }
}

void CrashReporter::setUIContext(std::string navigation, std::string phase, std::optional<std::string> diskSurface) {
    // Returns before the context is remembered, so that the first call after start() is not
    // mistaken for a repeat and skipped.
    if (!configured()) return;
    UIContext ctx{std::move(navigation), std::move(phase), std::move(diskSurface)};
    // Held until the last tag is set; otherwise two threads could leave the navigation of one
    // context beside the phase of the other.
    std::lock_guard lock(uiMutex_);
    if (lastUIContext_ && *lastUIContext_ == ctx) return;
    lastUIContext_ = ctx;
    platform_->setTag("ui.navigation", ctx.navigation);
    platform_->setTag("ui.phase", ctx.phase);
    if (ctx.diskSurface) {
        platform_->setTag("ui.disk_surface", *ctx.diskSurface);
    } else {
        // Removed explicitly, or the surface of the previous screen would stay on later events.
        platform_->removeTag("ui.disk_surface");
    }
}

std::string_view CrashReporter::mediaSurface(PhotoFlow photoFlow, bool folderActive, bool cropVisible,
                                             bool repairVisible) {
    // The order is the priority, since several may be true at once: crop, then repair, then
    // folder, and only then the photo flow. With a crop view open over a folder scan the result is
    // "video_crop".
    if (cropVisible) return "video_crop";
    if (repairVisible) return "video_repair";
    if (folderActive) return "folder";
    switch (photoFlow) {
        case PhotoFlow::grid:
            return "grid";
        case PhotoFlow::slim:
            return "slim";
        case PhotoFlow::access:
            return "access";
        case PhotoFlow::videoAccess:
            return "video_access";
        case PhotoFlow::videoEmpty:
            return "video_empty";
        case PhotoFlow::scanning:
            return "scanning";
        case PhotoFlow::results:
            return "results";
        case PhotoFlow::empty:
            return "empty";
        case PhotoFlow::similar:
            return "similar";
        case PhotoFlow::videoSlim:
            return "video_slim";
        case PhotoFlow::confirm:
            return "confirm";
        case PhotoFlow::cleaning:
            return "cleaning";
        case PhotoFlow::done:
            return "done";
    }
    return "grid";
}

void CrashReporter::setMediaSurface(std::optional<std::string> surface) {
    if (!configured()) return;
    std::lock_guard lock(uiMutex_);
    // The slot starts "never sent", which differs from "sent as absent".
    if (lastMediaSurface_ && *lastMediaSurface_ == surface) return;
    // From here an absent surface counts as sent, so a second nullopt in a row returns at the
    // check above.
    lastMediaSurface_ = surface;
    if (surface) {
        platform_->setTag("ui.media_surface", *surface);
    } else {
        platform_->removeTag("ui.media_surface");
    }
}

// Gives null until start() has succeeded, so callers must test the pointer before tagging or
// finishing the span.
std::shared_ptr<CrashSpan> CrashReporter::beginSpan(std::string_view operation, std::string_view description) {
    if (!configured()) return nullptr;
    // The order changes here: the description becomes the transaction's name, which comes first.
    return platform_->startTransaction(description, operation);
}

// Lower bounds are inclusive: 9 gives "<10", 10 gives "10_100" and 10,000 gives ">10k". Negative
// counts fall into the first bucket.
std::string_view CrashReporter::countBucket(std::int64_t count) {
    if (count < 10) return "<10";
    if (count < 100) return "10_100";
    if (count < 1000) return "100_1k";
    if (count < 10000) return "1k_10k";
    return ">10k";
}

// Fills in as much as can be found out. A path that cannot be examined gives nullopt, a network
// mount only local = false, and a local one without a readable device entry only local = true.
std::optional<CrashReporter::VolumeFlags> CrashReporter::volumeFlags(const std::filesystem::path& path) {
    struct stat st {};
    struct statfs fs {};
    if (::stat(path.c_str(), &st) != 0 || ::statfs(path.c_str(), &fs) != 0) return std::nullopt;
    VolumeFlags flags;
    flags.local = !isNetworkFileSystem(static_cast<long>(fs.f_type));
    if (!*flags.local) return flags;
    // A block device: its sysfs entry (or its parent disk's, for a
    // partition) says whether it is removable; USB-attached disks count as
    // removable even when they claim not to be.
    const auto dev = "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    std::error_code ec;
    // Resolves the link to the real device folder. For a partition 8:1 this could end in
    // "block/sda/sda1", whose parent "sda" holds the "removable" file. File systems without a
    // block device, such as tmpfs, have no entry and leave at the next line.
    const auto real = std::filesystem::canonical(dev, ec);
    if (ec) return flags;
    auto removable = readFlag(real / "removable");
    if (!removable) removable = readFlag(real.parent_path() / "removable");
    if (!removable) return flags;
    // The resolved path runs through the bus the disk hangs on, so a USB disk has a part such as
    // "/usb1" in it.
    const bool usb = real.string().find("/usb") != std::string::npos;
    flags.removable = *removable || usb;
    flags.internal = !*flags.removable;
    return flags;
}

// A flag that is not set compares unequal to both true and false, so each test needs a known
// answer. Local = true alone, as for tmpfs, therefore ends as "unknown", while local = false gives
// "network".
std::string_view CrashReporter::volumeKind(const std::optional<VolumeFlags>& flags) {
    if (flags && flags->internal == true) return "internal";
    if (flags && flags->removable == true) return "removable";
    if (!flags) return "unknown";
    if (flags->local == false) return "network";
    return "unknown";
}

std::string_view CrashReporter::volumeKind(const std::filesystem::path& path) { return volumeKind(volumeFlags(path)); }

std::string_view CrashReporter::rawValue(Activity activity) {
    for (const auto& [a, raw] : kActivities) {
        if (a == activity) return raw;
    }
    // Empty for a value without a row in the table.
    return {};
}

// Needs the exact text: "active.photo_scan" gives photoScan, while "photo_scan" gives nothing.
std::optional<CrashReporter::Activity> CrashReporter::activityFromRaw(std::string_view raw) {
    for (const auto& [a, r] : kActivities) {
        if (r == raw) return a;
    }
    return std::nullopt;
}

std::span<const CrashReporter::Activity> CrashReporter::allActivities() {
    // Static because the returned span only points at the array; a local one would be gone when
    // the caller reads it.
    static const std::array<Activity, 5> all = {Activity::folderScan, Activity::folderClean, Activity::photoScan,
                                                Activity::photoClean, Activity::updateCycle};
    return all;
}

}  // namespace tessary
