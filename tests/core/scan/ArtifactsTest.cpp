/*
 * Covers how build output is found in project folders and how git decides what becomes of it.
 * Projects are searched from a root, each project's folders are matched against marker rules to
 * give candidates, and candidates become items after size, git state and recent activity are
 * considered. The helpers build small trees, set their age and drive a real git, since a fresh
 * tree would count as recent work.
 */
#include "core/scan/Artifacts.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/i18n/Localization.h"
#include "core/scan/ItemHelpers.h"
#include "platform/ProcessRunner.h"
#include "support/TempDir.h"

namespace tessary::ScanEngine {
namespace ArtifactsTest {

namespace fs = std::filesystem;
using test::TempDir;
using namespace std::chrono_literals;

// The temporary directory itself is the home folder, so section titles are shown relative to it.
ScanContext contextFor(const TempDir& t) {
    ScanContext c;
    c.env.home = t.path();
    c.env.systemRoot = t / "root";
    return c;
}

std::vector<std::pair<std::string, bool>> candidateNames(const fs::path& project) {
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& c : artifactCandidates(project)) out.emplace_back(c.url.filename().string(), c.isDefault);
    // Sorted so the expectations do not depend on the order in which candidates are found. The
    // flag in each pair tells default from optional.
    std::sort(out.begin(), out.end());
    return out;
}

void ageTree(const fs::path& root, Date when) {
    // File times use another clock, so the age is measured on the system clock and subtracted from
    // the file clock's present.
    const auto t = fs::file_time_type::clock::now() - (std::chrono::system_clock::now() - when);
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        std::error_code ec;
        // Links are skipped, because setting the time would follow them to their target.
        if (!it->is_symlink()) fs::last_write_time(it->path(), t, ec);
    }
    // The iterator visits only what is below the root, so the root needs its own call.
    fs::last_write_time(root, t);
}

void git(const fs::path& repo, std::vector<std::string> args) {
    ProcessRunner::Request r;
    r.executable = "/usr/bin/git";
    // The identity is passed on the command line, so commits work on a machine without a git
    // configuration.
    r.arguments = {"-C", repo.string(), "-c", "user.name=t", "-c", "user.email=t@example.com"};
    r.arguments.insert(r.arguments.end(), args.begin(), args.end());
    auto result = ProcessRunner::run(r);
    // A fatal failure leaves only this helper. The calling test continues.
    ASSERT_TRUE(result && result->exitCode == 0) << args.front();
}

TEST(Artifacts, CandidatesFollowTheRuleTable) {
    TempDir t;
    t.write("web/package.json", "{}");
    // "src" is ordinary source and must not appear, while "dist" is optional and "node_modules" a
    // default.
    for (const char* d : {"node_modules", "dist", "src"}) t.mkdir(std::string("web/") + d);
    EXPECT_EQ(candidateNames(t / "web"),
              (std::vector<std::pair<std::string, bool>>{{"dist", false}, {"node_modules", true}}));

    t.mkdir("unity/ProjectSettings");
    t.mkdir("unity/Library");
    t.mkdir("unity/Temp");
    // ProjectSettings alone does not identify the project. Library and Temp become candidates once
    // Assets exists as well.
    EXPECT_TRUE(candidateNames(t / "unity").empty());
    t.mkdir("unity/Assets");
    EXPECT_EQ(candidateNames(t / "unity"),
              (std::vector<std::pair<std::string, bool>>{{"Library", true}, {"Temp", true}}));

    t.write("cpp/CMakeLists.txt");
    t.mkdir("cpp/cmake-build-debug");
    t.mkdir("cpp/build");
    // A plain "build" folder could be anything, so it needs CMakeCache.txt inside, whereas the
    // cmake-build- prefix is enough by itself.
    EXPECT_EQ(candidateNames(t / "cpp"), (std::vector<std::pair<std::string, bool>>{{"cmake-build-debug", true}}));
    t.write("cpp/build/CMakeCache.txt");
    EXPECT_EQ(candidateNames(t / "cpp").size(), 2u);

    t.write("net/App.csproj");
    t.mkdir("net/obj");
    t.mkdir("net/bin/Other");
    // "bin" counts only with a known configuration folder such as Release in it. "Other" does not
    // qualify.
    EXPECT_EQ(candidateNames(t / "net"), (std::vector<std::pair<std::string, bool>>{{"obj", true}}));
    t.mkdir("net/bin/Release");
    EXPECT_EQ(candidateNames(t / "net").size(), 2u);

    // Xcode makes "build" optional, Gradle makes it default: default wins.
    t.write("mixed/App.xcodeproj/x");
    t.write("mixed/build.gradle");
    t.mkdir("mixed/build");
    EXPECT_EQ(candidateNames(t / "mixed"), (std::vector<std::pair<std::string, bool>>{{"build", true}}));

    // A nested repository or a link is never a candidate.
    t.mkdir("web/.turbo/.git");
    fs::create_directory_symlink(t / "web/src", t / "web/.next");
    // Still just dist and node_modules.
    EXPECT_EQ(candidateNames(t / "web").size(), 2u);

    EXPECT_EQ(artifactLabelKey("cmake-build-release"), "item.artifact.buildOutput");
    EXPECT_EQ(artifactLabelKey("DerivedData"), "item.artifact.generic");
    EXPECT_TRUE(hasMarker("*.xcodeproj", {".xcodeproj"}));
}

TEST(Artifacts, ProjectSearchRespectsDepthsAndSkippedFolders) {
    TempDir t;
    t.write("r/a/b/c/d/go.mod");    // depth 4: found
    t.write("r/a/b/c/d/e/go.mod");  // nested one level below a project: found
    t.write("r/x/y/z/w/v/go.mod");  // depth 5 outside any project: not found
    t.write("r/node_modules/p/package.json");
    t.write("r/.hidden/package.json");
    // Depth counts folders below r: a, b, c, d makes 4, the limit. The nested e is found because a
    // project allows a further descent.
    const auto projects = artifactProjects(t / "r", 4, 2, 20000);
    ASSERT_EQ(projects.size(), 2u);
    EXPECT_EQ(projects[0], t / "r/a/b/c/d");
    EXPECT_EQ(projects[1], t / "r/a/b/c/d/e");
    // With the last limit at 1 the search gives up before it reaches a project.
    EXPECT_TRUE(artifactProjects(t / "r", 4, 2, 1).empty());
}

TEST(Artifacts, GitDecidesWhatIsOfferedAndRecommended) {
    TempDir t;
    const fs::path repo = t / "code/app";
    t.write("code/app/package.json", "{}");
    t.write("code/app/.gitignore", "node_modules/\n");
    t.writeSized("code/app/node_modules/lib/index.js", 8192);
    t.writeSized("code/app/dist/bundle.js", 8192);
    t.writeSized("code/app/coverage/report.html", 8192);  // optional, untracked: never offered
    git(repo, {"init", "-q"});
    // Committing dist makes it tracked content, which must not be offered even though it is a
    // candidate.
    git(repo, {"add", "package.json", ".gitignore", "dist"});
    git(repo, {"commit", "-q", "-m", "x"});
    // Must follow the git commands, since they write new files into the repository.
    ageTree(repo, std::chrono::system_clock::now() - 40 * 24h);

    ScanContext c = contextFor(t);
    c.env.tools["git"] = "/usr/bin/git";
    const auto candidates = artifactCandidates(repo);
    ASSERT_EQ(candidates.size(), 3u);
    const Date now = std::chrono::system_clock::now();
    auto items = artifactItems(candidates, t / "code", now, 1, c);
    // Of the three candidates only node_modules is left: it is ignored by git, dist is tracked and
    // coverage is optional but not ignored.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].url.path, repo / "node_modules");
    EXPECT_EQ(items[0].name, "app/node_modules");
    EXPECT_TRUE(items[0].recommend);
    EXPECT_EQ(items[0].section, displayPath(t / "code", t.path()));
    EXPECT_EQ(items[0].cost, CostTag::rebuildable);

    // Recent work on the project: offered, not recommended.
    t.write("code/app/src/new.js", "x");
    items = artifactItems(candidates, t / "code", now, 1, c);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_FALSE(items[0].recommend);
    // The expected text uses the same activity time and the same now as the scan, so the age
    // wording matches exactly.
    EXPECT_EQ(items[0].detail,
              L("item.detail.artifactRecentFmt", L("item.detail.artifactFmt", L("item.artifact.nodeModules"),
                                                   modifiedText(projectLastActivity(repo, repo), now))));

    // Below the floor: dropped before git runs.
    EXPECT_TRUE(artifactItems(candidates, t / "code", now, 1 << 30, c).empty());

    // git missing: default candidates offered as unknown, never recommended.
    c.env.tools["git"] = t / "no-git";
    // Without an answer from git the optional dist and coverage are dropped, and only the default
    // folder remains.
    items = artifactItems(candidates, t / "code", now, 1, c);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].url.path, repo / "node_modules");
    EXPECT_FALSE(items[0].recommend);
    const std::string base = L("item.detail.artifactFmt", L("item.artifact.nodeModules"),
                               modifiedText(projectLastActivity(repo, repo), now));
    // src/new.js is still recent, but the unknown git state decides the wording, and the
    // recent-work text is not added.
    EXPECT_EQ(items[0].detail, L("item.detail.artifactGitUnknownFmt", base));
}

TEST(Artifacts, WithoutRepositoryOnlyDefaultsAndVirtualEnvironments) {
    TempDir t;
    t.write("p/pyproject.toml");
    t.writeSized("p/.venv/lib/x.py", 4096);
    t.writeSized("p/__pycache__/x.pyc", 4096);
    t.write("w/package.json");
    t.writeSized("w/dist/x.js", 4096);
    // Only p is aged. The dist folder in w is left out because it is optional, not because of its
    // age.
    ageTree(t / "p", std::chrono::system_clock::now() - 40 * 24h);
    ScanContext c = contextFor(t);
    auto candidates = artifactCandidates(t / "p");
    auto more = artifactCandidates(t / "w");
    candidates.insert(candidates.end(), more.begin(), more.end());
    const auto items = artifactItems(candidates, t.path(), std::chrono::system_clock::now(), 1, c);
    ASSERT_EQ(items.size(), 2u);
    for (const auto& item : items) {
        if (item.url.path.filename() == ".venv") {
            // A virtual environment is offered but not recommended even in an old project, while
            // the cache beside it is.
            EXPECT_FALSE(item.recommend);
        } else {
            EXPECT_EQ(item.url.path.filename(), "__pycache__");
            EXPECT_TRUE(item.recommend);
        }
    }
}

TEST(Artifacts, RepositoryRootAndWorktreeGitDirectory) {
    TempDir t;
    t.mkdir("home/.git");
    t.mkdir("home/a/b");
    EXPECT_EQ(gitRepositoryRoot(t / "home/a/b", t / "home"), t / "home");
    // The second argument bounds the upward search: the repository in home lies above home/a and
    // is not reported.
    EXPECT_FALSE(gitRepositoryRoot(t / "home/a/b", t / "home/a"));
    t.write("home/wt/.git", "gitdir: ../real/.git/worktrees/wt\n");
    // The relative target is resolved against the worktree's folder and normalized:
    // home/wt/../real becomes home/real.
    EXPECT_EQ(gitDirectory(t / "home/wt"), t / "home/real/.git/worktrees/wt");
    t.write("home/bad/.git", "nothing here\n");
    // A .git file without a "gitdir:" line gives no directory.
    EXPECT_FALSE(gitDirectory(t / "home/bad"));
}

}  // namespace ArtifactsTest
}  // namespace tessary::ScanEngine
