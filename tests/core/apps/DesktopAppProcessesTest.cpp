/*
 * Checks how a listed app is found to be running, using a made-up process folder. The Flatpak
 * answers come from the set the flatpak tool printed; those for the AppImage and the snap come
 * from the process entries.
 */
#include "core/apps/DesktopAppProcesses.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "DesktopAppsFixture.h"

namespace tessary {
namespace DesktopAppProcessesTest {

namespace fs = std::filesystem;
using DesktopApps::App;
using DesktopAppsFixture::Fixture;
using DesktopAppsFixture::write;

TEST(DesktopAppProcessesTest, RunningAppsPerKind) {
    Fixture f("running");
    const std::vector<App> apps = DesktopApps::installedApps(f.env, f.options);
    const std::set<std::string> flatpaks = DesktopAppProcesses::runningFlatpaks(f.env);
    EXPECT_EQ(flatpaks, (std::set<std::string>{"org.example.Term"}));
    const fs::path proc = f.base / "proc";
    const fs::path image = f.home / "Downloads/Viewer_2.3.AppImage";
    // The count of 17 keeps the NUL inside the literal: 7 bytes of HOME=/x, the NUL, then 9 of
    // APPIMAGE=. Only this variable names the image, since the exe link points into a mount
    // folder.
    write(proc / "100/environ", std::string("HOME=/x\0APPIMAGE=", 17) + image.string() + std::string("\0", 1));
    fs::create_symlink("/tmp/.mount_Viewer/AppRun", proc / "100/exe");
    fs::create_directories(proc / "200");
    fs::create_symlink("/snap/editor/42/usr/bin/editor", proc / "200/exe");
    write(proc / "self/environ", "");

    EXPECT_TRUE(DesktopAppProcesses::isRunning(f.find(apps, "org.example.Term"), flatpaks, proc));
    EXPECT_FALSE(DesktopAppProcesses::isRunning(f.find(apps, "org.example.Paint"), flatpaks, proc));
    EXPECT_TRUE(DesktopAppProcesses::isRunning(f.find(apps, image.string()), flatpaks, proc));
    EXPECT_TRUE(DesktopAppProcesses::isRunning(f.find(apps, "editor"), flatpaks, proc));
    EXPECT_FALSE(DesktopAppProcesses::isRunning(
        f.find(apps, (f.home / "Applications/Tool-1.0-x86_64.AppImage").string()), flatpaks, proc));
}

}  // namespace DesktopAppProcessesTest
}  // namespace tessary
