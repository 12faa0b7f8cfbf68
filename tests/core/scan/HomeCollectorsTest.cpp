/*
 * Runs the collectors for model caches, large downloads, Mail folders and app language folders
 * over small made-up homes. The tests that need a disk build a tree in a TempDir, set file dates
 * where age or month matters, call one collector and compare names, sections, sizes, order and
 * cost tags. contextFor ties the scan to that tree. Most expected texts are built through L, as
 * the items' own texts are, so they follow the active language.
 */
#include "core/scan/HomeCollectors.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "ScanFixture.h"
#include "core/i18n/Localization.h"
#include "core/scan/ItemHelpers.h"
#include "core/scan/LanguageFiles.h"
#include "core/support/Dates.h"
#include "support/TempDir.h"

namespace tessary::ScanEngine {
namespace HomeCollectorsTest {

namespace fs = std::filesystem;
using test::TempDir;
using namespace std::chrono_literals;

// One block of 4096 bytes, not 1000 or 1024. Download and cache sizes count allocated blocks, so
// fixtures are made in whole blocks.
constexpr std::int64_t kB = 4096;

// Call this after the last write to `p`, because writing again renews the date.
void age(const fs::path& p, std::chrono::hours h) { fs::last_write_time(p, fs::file_time_type::clock::now() - h); }

// The system root lies inside the home folder here, so both stay within the temporary tree.
ScanContext contextFor(const TempDir& t) {
    ScanContext c;
    c.env.home = t.path();
    c.env.systemRoot = t / "root";
    return c;
}

// The floor is 8 blocks, 32768 bytes. models--org--model sits exactly on it and stays,
// models--tiny drops out, and somedata with 16 blocks comes first because larger goes before
// smaller within a section.
TEST(HomeCollectors, ModelCachesNamedAndOrderedBySectionThenSize) {
    TempDir t;
    t.writeSized(".cache/huggingface/hub/models--org--model/blob", 8 * kB);
    t.writeSized(".cache/huggingface/hub/datasets--somedata/blob", 16 * kB);
    // Larger than any folder of this hub, yet left out: a plain file here is no model or dataset.
    t.writeSized(".cache/huggingface/hub/version.txt", 64 * kB);
    t.writeSized(".cache/huggingface/hub/models--tiny/blob", 1 * kB);
    t.writeSized(".cache/modelscope/hub/owner/m1/w", 8 * kB);
    t.write(".cache/modelscope/hub/plainfile");
    t.writeSized(".ollama/models/blobs/x", 64 * kB);
    const auto items = modelCacheItems(contextFor(t), 8 * kB);
    std::vector<std::string> names;
    for (const auto& i : items) names.push_back(i.name);
    // The prefix up to the first -- is cut and the next -- becomes a slash, so models--org--model
    // reads org/model.
    EXPECT_EQ(names, (std::vector<std::string>{"somedata", "org/model", "owner/m1", L("item.name.ollamaLib")}));
    EXPECT_EQ(items[0].section, "HuggingFace");
    EXPECT_EQ(items[2].section, "ModelScope");
    EXPECT_EQ(items[3].section, "其他");
    EXPECT_EQ(items[0].cost, CostTag::redownload);
    EXPECT_FALSE(items[0].recommend);
    EXPECT_TRUE(modelCacheItems(contextFor(t), 1 << 30).empty());
}

// The floor of 200 MiB keeps notes.zip out, while a file with an installer's extension needs just
// kInstallerMinBytes. small.pkg misses that by one block.
TEST(HomeCollectors, LargeDownloadsInstallersAndAge) {
    TempDir t;
    const Date now = std::chrono::system_clock::now();
    // 31 and 29 days lie on either side of the 30-day limit, so the two details differ. The
    // upper-case extension must be recognised too.
    age(t.writeSized("Downloads/Tool.DMG", kInstallerMinBytes), 31 * 24h);
    age(t.writeSized("Downloads/new.pkg", kInstallerMinBytes), 29 * 24h);
    t.writeSized("Downloads/small.pkg", kInstallerMinBytes - kB);
    t.writeSized("Downloads/notes.zip", kInstallerMinBytes);
    t.writeSized("Downloads/.DS_Store", kInstallerMinBytes);
    t.mkdir("Downloads/Setup.pkg");
    const auto items = largeDownloadItems(t / "Downloads", 200LL << 20, CostTag::needsConfirm, now);
    ASSERT_EQ(items.size(), 2u);
    for (const auto& item : items) {
        EXPECT_EQ(item.section, L("section.installers"));
        // needsConfirm was passed in, yet installers come back as redownload.
        EXPECT_EQ(item.cost, CostTag::redownload);
        EXPECT_FALSE(item.recommend);
        const std::string ageText = modifiedText(item.modifiedDate, now);
        if (item.name == "Tool.DMG")
            EXPECT_EQ(item.detail, L("item.detail.oldInstallerUnverifiedFmt", ageText));
        else
            EXPECT_EQ(item.detail, L("item.detail.installerListedFmt", ageText));
    }
    // With a floor of 0 every entry counts; an empty folder has one file.
    const auto all = largeDownloadItems(t / "Downloads", 0, CostTag::needsConfirm, now);
    // Six entries were made. .DS_Store is skipped even with no floor, which leaves five, and the
    // empty Setup.pkg folder sorts last by size.
    EXPECT_EQ(all.size(), 5u);
    EXPECT_EQ(all.back().name, "Setup.pkg");
    EXPECT_EQ(all.back().fileCount, 1);
}

// Linux packages and bundles count as installers with the same rules:
// offered from 20 MiB whatever the floor, judged old after 30 days. An
// AppImage is an app (the uninstaller's), and an unfinished download is the
// rules' own place: neither is a large download, whatever its size.
TEST(HomeCollectors, LinuxInstallersFollowTheInstallerRules) {
    TempDir t;
    const Date now = std::chrono::system_clock::now();
    struct Case {
        const char* name;
        std::uintmax_t size;
        std::chrono::hours age;
        bool offered;
        bool old;
    };
    // Decimal, while the limits are binary: 19 MB is 19,000,000 bytes and stays below 20 MiB,
    // 20,971,520 bytes.
    constexpr std::uintmax_t MB = 1000 * 1000;
    // The 300 MB entries exceed the floor of 209,715,200 bytes, so they are refused for their
    // kind, not their size. The offered packages are all below it and pass by the installer limit
    // alone.
    const std::vector<Case> cases = {
        {"editor_1.2_amd64.deb", 150 * MB, 300 * 24h, true, true},
        {"Player-x86_64.AppImage", 300 * MB, 500 * 24h, false, false},
        {"distro.iso.crdownload", 300 * MB, 300 * 24h, false, false},
        {"film.mkv.part", 300 * MB, 300 * 24h, false, false},
        {"tool-3.1.x86_64.rpm", 40 * MB, 10 * 24h, true, false},
        {"org.example.App.flatpak", 60 * MB, 45 * 24h, true, true},
        {"example_12.snap", 30 * MB, 2 * 24h, true, false},
        {"tiny_1.0_all.deb", 5 * MB, 400 * 24h, false, false},
        {"small.AppImage", 19 * MB, 1 * 24h, false, false},
        {"photos.tar", 150 * MB, 300 * 24h, false, false},  // not an installer, below the floor
    };
    for (const auto& c : cases) {
        // Reserved, not written: sizes count allocated blocks.
        age(test::allocate(t, std::string("Downloads/") + c.name, static_cast<std::int64_t>(c.size)), c.age);
    }
    const auto items = largeDownloadItems(t / "Downloads", 200LL << 20, CostTag::needsConfirm, now);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto it = std::find_if(items.begin(), items.end(), [&](const ScanItem& i) { return i.name == c.name; });
        // Fatal on purpose: a mismatch ends the test before `it` could be dereferenced at the end
        // of the list.
        ASSERT_EQ(it != items.end(), c.offered);
        if (!c.offered) continue;
        EXPECT_EQ(it->section, L("section.installers"));
        EXPECT_EQ(it->cost, CostTag::redownload);
        EXPECT_FALSE(it->recommend);
        const std::string ageText = modifiedText(it->modifiedDate, now);
        EXPECT_EQ(it->detail,
                  L(c.old ? "item.detail.oldInstallerUnverifiedFmt" : "item.detail.installerListedFmt", ageText));
    }
}

// The epoch equals Date{}, but it is a real date and must not be taken for a missing one: the
// installer counts as old and its age is written out.
TEST(HomeCollectors, EpochDatedInstallerIsOldAndAStopEndsTheListing) {
    TempDir t;
    const Date now = std::chrono::system_clock::now();
    const auto dmg = t.writeSized("Downloads/Old.dmg", kInstallerMinBytes);
    struct timespec times[2] = {{0, 0}, {0, 0}};  // 1970-01-01 00:00:00 UTC
    ASSERT_EQ(::utimensat(AT_FDCWD, dmg.c_str(), times, 0), 0);
    const auto items = largeDownloadItems(t / "Downloads", 200LL << 20, CostTag::needsConfirm, now);
    ASSERT_EQ(items.size(), 1u);
    ASSERT_TRUE(items[0].modifiedDate.has_value());
    EXPECT_EQ(*items[0].modifiedDate, Date{});
    EXPECT_EQ(items[0].detail, L("item.detail.oldInstallerUnverifiedFmt", modifiedText(Date{}, now)));
    EXPECT_NE(modifiedText(Date{}, now), L("time.unknown"));

    // A cancelled scan neither lists nor measures the folder.
    t.writeSized("Downloads/big/data", 2 * kB);
    // Stopped before the call. With a floor of 0 the folder would otherwise yield both Old.dmg and
    // big.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_TRUE(largeDownloadItems(t / "Downloads", 0, CostTag::needsConfirm, now, stop.get_token()).empty());
}

// One item per account and month, accounts by name and the newer month first. Sizes are file
// lengths, so a.pdf and b.pdf make 1000 + 500 = 1500 bytes, not two blocks.
TEST(HomeCollectors, MailAttachmentsByAccountAndMonthInLogicalBytes) {
    TempDir t;
    const auto a1 = t.write("Library/Mail/V10/B-account/INBOX.mbox/1/Attachments/a.pdf", std::string(1000, 'x'));
    const auto a2 = t.write("Library/Mail/V10/B-account/INBOX.mbox/2/Attachments/b.pdf", std::string(500, 'x'));
    age(a1, 24h);
    age(a2, 24h);
    // Two months in a row have at most 62 days, so a file 70 days old cannot share a month with
    // those aged 24 hours.
    age(t.write("Library/Mail/V10/B-account/Old.mbox/Attachments/c.pdf", "old"), 24h * 70);
    t.write("Library/Mail/V10/A-account/x/Attachments/d.pdf", "dd");
    t.write("Library/Mail/V10/A-account/x/Attachments/empty.pdf");
    t.write("Library/Mail/V10/A-account/x/Messages/m.emlx", "not an attachment");
    // None of these three count: MailData is no account, and neither V10x nor v10 is accepted as a
    // version folder.
    t.write("Library/Mail/V10/MailData/Attachments/e.pdf", "no");
    t.write("Library/Mail/V10x/acc/Attachments/f.pdf", "no");
    t.write("Library/Mail/v10/acc/Attachments/g.pdf", "no");
    const auto items = mailAttachmentItems(t.path());
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].section, "A-account");
    EXPECT_EQ(items[0].size, 2);
    // empty.pdf adds no bytes but still counts as a file.
    EXPECT_EQ(items[0].fileCount, 2);
    EXPECT_EQ(items[1].section, "B-account");
    EXPECT_EQ(items[1].size, 1500);
    EXPECT_EQ(items[1].extraURLs.size(), 1u);
    EXPECT_EQ(items[2].size, 3);
    EXPECT_TRUE(items[1].readOnly);
    EXPECT_EQ(items[1].cost, CostTag::irrecoverable);
    EXPECT_EQ(items[1].detail, L("item.detail.mailAttachmentAccountFmt", std::string("B-account")));

    // An account whose attachments total zero bytes gives no item, so the count stays at three.
    t.write("Library/Mail/V10/C/Attachments/zero.pdf");
    EXPECT_EQ(mailAttachmentItems(t.path()).size(), 3u);

    const fs::path downloads = t / "Library/Containers/com.apple.mail/Data/Library/Mail Downloads";
    // Hidden entries are listed here, unlike .DS_Store among the large downloads. The empty folder
    // made below adds neither an item nor a file.
    age(t.writeSized("Library/Containers/com.apple.mail/Data/Library/Mail Downloads/.hidden", kB), 24h * 70);
    t.writeSized("Library/Containers/com.apple.mail/Data/Library/Mail Downloads/new.zip", kB);
    t.mkdir("Library/Containers/com.apple.mail/Data/Library/Mail Downloads/emptydir");
    const auto dl = mailDownloadItems(t.path());
    ASSERT_EQ(dl.size(), 2u);
    EXPECT_EQ(dl[0].url.path, downloads / "new.zip");
    EXPECT_EQ(dl[1].url.path, downloads / ".hidden");
    EXPECT_EQ(dl[0].fileCount, 1);
    EXPECT_FALSE(dl[0].readOnly);
    EXPECT_EQ(dl[0].cost, CostTag::redownload);
}

// Gives `p` a modification time the clock cannot hold (2300-01-01), which
// the file system keeps; false where it cannot.
bool dateBeyondTheClock(const fs::path& p) {
    // A signed 64-bit count of nanoseconds from 1970 ends after about 9,223,372,036 seconds, in
    // 2262; this value lies beyond it.
    const timespec future{static_cast<time_t>(10'413'792'000LL), 0};
    const timespec times[2] = {future, future};
    struct stat st {};
    // The call can succeed while the file system stores another date, so the date is read back.
    // Both calls act on a link itself, not its target.
    return ::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 && ::lstat(p.c_str(), &st) == 0 &&
           st.st_mtim.tv_sec == future.tv_sec;
}

// A Mail download or attachment whose date the clock cannot hold is undated:
// it falls in the distant past's month, sorted last and shown without a
// date, rather than in a month of another century.
TEST(HomeCollectors, UndatedMailEntriesFallInTheDistantPast) {
    TempDir t;
    const std::string downloads = "Library/Containers/com.apple.mail/Data/Library/Mail Downloads/";
    t.writeSized(downloads + "new.zip", kB);
    const fs::path undated = t.writeSized(downloads + "undated.zip", kB);
    t.write("Library/Mail/V10/A/x/Attachments/new.pdf", "new");
    const fs::path undatedAttachment = t.write("Library/Mail/V10/A/x/Attachments/undated.pdf", "undated");
    if (!dateBeyondTheClock(undated) || !dateBeyondTheClock(undatedAttachment))
        GTEST_SKIP() << "this file system keeps no date beyond 2262";
    const std::string pastMonth = LMonth(Dates::distantPast());
    // The lowest moment of a 64-bit nanosecond count falls in 1677.
    EXPECT_NE(pastMonth.find("1677"), std::string::npos) << pastMonth;

    const auto dl = mailDownloadItems(t.path());
    ASSERT_EQ(dl.size(), 2u);
    EXPECT_EQ(dl[1].url.path, undated);
    EXPECT_EQ(dl[1].name, L("item.name.mailDownloadsFmt", pastMonth));
    // The distant past serves the name and the order; the item's own date stays empty.
    EXPECT_EQ(dl[1].modifiedDate, std::nullopt);
    EXPECT_TRUE(dl[0].modifiedDate);

    const auto attachments = mailAttachmentItems(t.path());
    ASSERT_EQ(attachments.size(), 2u);
    EXPECT_EQ(attachments[1].url.path, undatedAttachment);
    EXPECT_EQ(attachments[1].name, L("item.name.mailAttachmentsFmt", pastMonth));
    EXPECT_EQ(attachments[1].modifiedDate, std::nullopt);
}

// Both entries belong to the current month and form one item. The folder unpacked is listed as a
// whole, not the b.bin inside it.
TEST(HomeCollectors, MailDownloadUrlsSayWhetherTheyNameFolders) {
    TempDir t;
    const fs::path downloads = t / "Library/Containers/com.apple.mail/Data/Library/Mail Downloads";
    t.writeSized("Library/Containers/com.apple.mail/Data/Library/Mail Downloads/a.zip", kB);
    t.writeSized("Library/Containers/com.apple.mail/Data/Library/Mail Downloads/unpacked/b.bin", kB);
    const auto dl = mailDownloadItems(t.path());
    ASSERT_EQ(dl.size(), 1u);
    // Which entry is the main URL is left open, so both are gathered before the check.
    std::vector<FileUrl> urls{dl[0].url};
    urls.insert(urls.end(), dl[0].extraURLs.begin(), dl[0].extraURLs.end());
    ASSERT_EQ(urls.size(), 2u);
    for (const FileUrl& u : urls) EXPECT_EQ(u.isDirectory, u.path == downloads / "unpacked") << u.path;
}

// A code is the lower-cased part before the first separator, so pt_BR gives pt. English maps to
// its code, and -- has no such part and comes back unchanged.
TEST(LanguageFiles, CodesAndKeptSet) {
    for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
             {"pt_BR", "pt"}, {"zh-Hant-TW", "zh"}, {"EN", "en"}, {"Base", "base"}, {"--", "--"}, {"English", "en"}})
        EXPECT_EQ(languageCode(in), out) << in;
    // base, en and zh are kept whatever is passed. The preferences add de and fr, the latter cut
    // from fr-CA.
    EXPECT_EQ(keptLanguageCodes({"fr-CA", "de"}, std::string("en")),
              (std::set<std::string, std::less<>>{"base", "de", "en", "fr", "zh"}));
    EXPECT_EQ(keptLanguageCodes({}, std::nullopt), (std::set<std::string, std::less<>>{"base", "en", "zh"}));
}

// The exit status of codesign decides: 1 offers the unused folders, 0 offers nothing.
TEST(LanguageFiles, OnlyUnverifiedAppsOfferTheirUnusedFolders) {
    TempDir t;
    ScanContext c = contextFor(t);
    t.write("root/Applications/Tool.app/Contents/Info.plist",
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>org.tool"
            "</string><key>CFBundleDevelopmentRegion</key><string>ja</string></dict></plist>");
    // All kept: Base, en and zh without being asked for, en-GB and zh_CN through their codes, fr
    // as the preference passed in, ja as the app's development region.
    for (const char* l : {"Base", "en", "en-GB", "zh_CN", "fr", "ja"})
        t.writeSized(std::string("root/Applications/Tool.app/Contents/Resources/") + l + ".lproj/x", kB);
    // The two unused languages share one item: one folder is its `url`, the other its single extra
    // URL.
    t.writeSized("root/Applications/Tool.app/Contents/Resources/es.lproj/x", 3 << 20);
    t.writeSized("root/Applications/Tool.app/Contents/Resources/it.lproj/x", 2 << 20);

    c.env.tools["codesign"] = t / "missing-codesign";
    EXPECT_TRUE(languageFileItems(c, {"fr"}, {}).empty());  // the tool cannot run: nothing offered

    // A script fixes the exit status. Without the execute permission it could not run, which would
    // repeat the case above.
    const fs::path fail = t.write("bin/codesign", "#!/bin/sh\nexit 1\n");
    fs::permissions(fail, fs::perms::owner_all);
    c.env.tools["codesign"] = fail;
    int checks = 0;
    auto items = languageFileItems(c, {"fr"}, [&](const std::string&) { ++checks; });
    EXPECT_EQ(checks, 1);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].extraURLs.size(), 1u);
    EXPECT_EQ(items[0].detail, L("item.detail.unusedLangsFmt", std::string("2")));
    EXPECT_EQ(items[0].name, L("item.name.langPackFmt", std::string("Tool")));
    EXPECT_TRUE(items[0].recommend);

    const fs::path ok = t.write("bin/codesign-ok", "#!/bin/sh\nexit 0\n");
    fs::permissions(ok, fs::perms::owner_all);
    c.env.tools["codesign"] = ok;
    EXPECT_TRUE(languageFileItems(c, {"fr"}, {}).empty());
}

}  // namespace HomeCollectorsTest
}  // namespace tessary::ScanEngine
