/*
 * Runs the simulator scanning code on invented runtimes and devices. Some tests hand their input
 * straight to a helper, while the device tests build a ScanContext whose simctl entry is a small
 * shell script, so listings pass through a real process, the JSON decoding and the measuring of
 * folders before they become items. Home and system root point into a temporary directory, which
 * keeps the machine's own simulators and Xcode copies out of the results.
 */
#include "core/scan/Simulators.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>

#include "ScanFixture.h"
#include "core/i18n/Localization.h"
#include "core/scan/ItemHelpers.h"

namespace tessary::ScanEngine {
namespace SimulatorsTest {

namespace fs = std::filesystem;
using namespace tessary::test;

// Fills SimRuntime by position, so the argument order must follow the order of its fields.
// deletable defaults to true because a runtime without a value there yields no item.
SimRuntime runtime(std::string id, std::string platform, std::string version, std::optional<std::int64_t> size,
                   std::optional<bool> deletable = true) {
    return {std::move(id), std::move(platform), std::move(version), size, deletable, std::nullopt};
}

// A fake simulator tool printing `devices` for the device listing and
// `runtimes` for the runtime listing.
ScanContext contextWithTool(const TempDir& t, const std::string& devices, const std::string& runtimes, int status = 0) {
    // The listings and the script go to fixed names under tool/, so a second call with the same
    // TempDir changes what an earlier context will read. Use up one context before building the
    // next.
    t.write("tool/devices.json", devices);
    t.write("tool/runtimes.json", runtimes);
    // The script finds the listings beside itself through $0, whatever the working directory. A
    // first argument of runtime selects runtimes.json, and other calls print devices.json. The
    // exit status comes after the output, so a failing tool still prints its listing.
    auto script = t.write("tool/simctl",
                          "#!/bin/sh\n"
                          "d=$(dirname \"$0\")\n"
                          "if [ \"$1\" = runtime ]; then cat \"$d/runtimes.json\"; else cat "
                          "\"$d/devices.json\"; fi\n"
                          "exit " +
                              std::to_string(status) + "\n");
    fs::permissions(script, fs::perms::owner_all);
    ScanContext c;
    c.env.home = t / "home";
    c.env.systemRoot = t / "root";
    c.env.tools["simctl"] = script;
    return c;
}

TEST(Simulators, RuntimeLabels) {
    EXPECT_EQ(runtimeLabel("com.apple.CoreSimulator.SimRuntime.iOS-17-2"), "iOS 17.2");
    EXPECT_EQ(runtimeLabel("com.apple.CoreSimulator.SimRuntime.watchOS-10-2"), "watchOS 10.2");
    // One dash between numbers turns into a dot and the others into spaces, so 17-0-1 reads 17.0 1
    // and not 17.0.1.
    EXPECT_EQ(runtimeLabel("com.apple.CoreSimulator.SimRuntime.iOS-17-0-1"), "iOS 17.0 1");
    EXPECT_EQ(runtimeLabel("custom-runtime-1"), "custom runtime 1");
}

TEST(Simulators, RuntimesNewestFirstPerPlatform) {
    auto sorted = runtimesNewestFirst(
        {runtime("a", "p", "16.4", 1), runtime("b", "p", "17.0", 1), runtime("c", "p", "17.10", 1)});
    EXPECT_EQ(sorted[0].version, "17.10");
    EXPECT_EQ(sorted[1].version, "17.0");
    EXPECT_EQ(sorted[2].version, "16.4");

    // Four of these seven survive: kept has no deletable value, zero has size 0 and nosize has no
    // size. Those three have versions above 17.5, yet 17.5 is still reported as the latest, so a
    // dropped runtime does not count as the newest of its platform.
    auto items = simRuntimeItems({
        runtime("ios170", "com.apple.platform.iphonesimulator", "17.0", 300),
        runtime("ios175", "com.apple.platform.iphonesimulator", "17.5", 100),
        runtime("ios172", "com.apple.platform.iphonesimulator", "17.2", 200),
        runtime("kept", "com.apple.platform.iphonesimulator", "18.0", 900, std::nullopt),
        runtime("zero", "com.apple.platform.iphonesimulator", "18.1", 0),
        runtime("nosize", "com.apple.platform.iphonesimulator", "18.2", std::nullopt),
        runtime("other", "com.example.platform", "1.0", 50),
    });
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].runtimeID, "ios170");  // largest first
    EXPECT_EQ(items[1].runtimeID, "ios172");
    EXPECT_EQ(items[2].runtimeID, "ios175");
    EXPECT_FALSE(items[2].recommend);
    EXPECT_EQ(items[2].detail, L("item.detail.simRuntimeLatest"));
    EXPECT_TRUE(items[0].recommend);
    EXPECT_EQ(items[0].detail, L("item.detail.newerVersionFmt", "17.5"));
    EXPECT_EQ(items[0].name, L("item.name.simRuntimeFmt", "iOS", "17.0"));
    EXPECT_EQ(items[0].cost, CostTag::redownload);
    EXPECT_EQ(items[0].section, "\u8FD0\u884C\u65F6");
    EXPECT_EQ(items[3].name, L("item.name.simRuntimeFmt", L("item.platform.simulator"), "1.0"));
}

TEST(Simulators, RuntimeListDecodingIsStrict) {
    // Unknown keys such as extra are ignored, but a missing platformIdentifier or a numeric
    // version makes the whole result empty.
    auto ok = parseRuntimeList(
        R"({"a":{"identifier":"x","platformIdentifier":"p","version":"1","sizeBytes":5,"deletable":true,"extra":1}})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->at(0).sizeBytes, 5);
    EXPECT_FALSE(parseRuntimeList(R"({"a":{"identifier":"x","version":"1"}})"));
    EXPECT_FALSE(parseRuntimeList(R"({"a":{"identifier":"x","platformIdentifier":"p","version":1}})"));
    EXPECT_FALSE(parseRuntimeList("not json"));
}

TEST(Simulators, DevicesAtTheFloorAndUnavailableDevicesTogether) {
    TempDir t;
    // U3, U1 and U2 are listed out of order to show that the gathered folders come out sorted.
    // GONE gets no folder on disk and must not be counted. The last udid would lead back to AAA's
    // folder if joined to the devices path, and no item may come of it.
    const std::string devices = R"({"devices":{
        "com.apple.CoreSimulator.SimRuntime.iOS-17-2":[
          {"udid":"AAA","name":"iPhone 15","isAvailable":true},
          {"udid":"BBB","name":"iPhone 14","isAvailable":true},
          {"udid":"CCC","name":"iPad"},
          {"udid":"U3","name":"old","isAvailable":false},
          {"udid":"U1","name":"old","isAvailable":false},
          {"udid":"U2","name":"old","isAvailable":false},
          {"udid":"GONE","name":"old","isAvailable":false},
          {"udid":"../Devices/AAA","name":"bad","isAvailable":true}]}})";
    auto ctx = contextWithTool(t, devices, "{}");
    const std::string dir = "home/Library/Developer/CoreSimulator/Devices/";
    // AAA holds exactly 200 MiB and BBB one 4 KiB block less. AAA becomes an item and BBB does
    // not, so the device floor includes its own value.
    allocateInPieces(t, dir + "AAA/data", 200 * kMiB);
    allocateInPieces(t, dir + "BBB/data", 200 * kMiB - 4 * kKiB);
    // Without "isAvailable" a device counts as available: measured, never
    // gathered with the unavailable ones.
    allocateInPieces(t, dir + "CCC/data", 4 * kMiB);
    for (const char* u : {"U1", "U2", "U3"}) allocateInPieces(t, dir + u + "/data", 4 * kMiB);
    // Reserved blocks are counted once the file system has settled them.
    ::sync();
    if (directorySize(t / (dir + "AAA")).bytes != 200 * kMiB ||
        directorySize(t / (dir + "BBB")).bytes != 200 * kMiB - 4 * kKiB) {
        GTEST_SKIP() << "file system allocates differently: " << directorySize(t / (dir + "AAA")).bytes << ", "
                     << directorySize(t / (dir + "BBB")).bytes;
    }

    auto items = simulatorItems(ctx);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].deviceID, "AAA");
    EXPECT_EQ(items[0].name, "iPhone 15 (iOS 17.2)");
    EXPECT_TRUE(items[0].preExcluded);
    EXPECT_FALSE(items[0].recommend);
    EXPECT_EQ(items[0].cost, CostTag::needsConfirm);
    EXPECT_EQ(items[0].detail, L("item.detail.simDeviceFmt", modifiedText(modifiedDate(t / (dir + "AAA")))));
    const ScanItem& gone = items[1];
    EXPECT_EQ(gone.deviceID, "unavailable");
    // One item stands for several folders: the first path is its url and the others are extraURLs.
    // Its size is the sum, 3 x 4 MiB = 12 MiB.
    EXPECT_EQ(gone.url.path, t / (dir + "U1"));
    ASSERT_EQ(gone.extraURLs.size(), 2u);
    EXPECT_EQ(gone.extraURLs[0].path, t / (dir + "U2"));
    EXPECT_EQ(gone.extraURLs[1].path, t / (dir + "U3"));
    EXPECT_EQ(gone.size, 12 * kMiB);
    EXPECT_EQ(gone.detail, L("item.detail.unavailableSimsFmt", "3"));
    EXPECT_FALSE(gone.preExcluded);

    // Two Xcode copies: the unavailable devices may belong to the other one.
    t.mkdir("root/Applications/Xcode.app");
    t.mkdir("root/Applications/Xcode-beta.app");
    items = simDeviceItems(ctx);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].deviceID, "AAA");
    EXPECT_EQ(installedXcodeCount(defaultXcodeRoots(ctx)), 2);
}

TEST(Simulators, UnavailableDevicesBelowTheFloorAndFailingTools) {
    TempDir t;
    allocate(t, "a/data", 4 * kMiB);
    allocate(t, "b/data", 4 * kMiB);
    // Together the folders hold 8 MiB, under the 10 MiB floor. An empty list gives no item even at
    // floor 0, as there would be no folder for its url.
    EXPECT_FALSE(unavailableSimulatorsItem({t / "a", t / "b"}, 10 * kMiB));
    EXPECT_FALSE(unavailableSimulatorsItem({}, 0));

    auto failing = contextWithTool(t, R"({"devices":{}})", "{}", 1);
    EXPECT_TRUE(simulatorItems(failing).empty());
    auto noDevicesKey = contextWithTool(t, R"({"other":{}})", "{}");
    EXPECT_TRUE(simDeviceItems(noDevicesKey).empty());
    ScanContext absent;
    absent.env.home = t.path();
    absent.env.tools["simctl"] = t / "missing-tool";
    EXPECT_TRUE(simulatorItems(absent).empty());
}

TEST(Simulators, XcodeCountLooksForAppsNamedXcode) {
    TempDir t;
    t.mkdir("a/Xcode.app");
    t.mkdir("a/Xcode-beta.app");
    t.mkdir("a/Xcode");
    t.mkdir("a/MyXcode.app");
    t.mkdir("b/Xcode_15.app");
    // Counted are Xcode.app, Xcode-beta.app and Xcode_15.app. A name without .app or with another
    // beginning is passed over, and a missing root adds nothing.
    EXPECT_EQ(installedXcodeCount({t / "a", t / "b", t / "missing"}), 3);
}

}  // namespace SimulatorsTest
}  // namespace tessary::ScanEngine
