#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/ScanItem.h"
#include "core/scan/ScanContext.h"
#include "core/support/Json.h"

namespace tessary::ScanEngine {

// Code projects and their rebuildable output folders (dependencies, compiler
// output, tool caches), and what git says about those folders. Everything
// here only reads; git runs with an argument vector, a deadline, no optional
// locks, no prompts, no file-system monitor, and without any GIT_DIR /
// GIT_WORK_TREE / GIT_INDEX_FILE inherited from the caller, so a scan started
// from inside a git hook or an editor's terminal asks the repository it
// finds, not the caller's.

struct ArtifactRule {
    std::vector<std::string> markers;   // "*.ext" matches by suffix
    std::vector<std::string> defaults;  // "prefix*" matches by prefix
    std::vector<std::string> optional;
    std::vector<std::string> alsoRequires;

    bool applies(const std::set<std::string, std::less<>>& names) const;
};

const std::vector<ArtifactRule>& artifactRules();
// Folder names never entered while looking for projects.
const std::set<std::string, std::less<>>& artifactNames();
// Names whose presence makes a folder a code project.
const std::vector<std::string>& projectMarkers();

bool hasMarker(std::string_view marker, const std::set<std::string, std::less<>>& names);
bool isProjectRoot(const std::set<std::string, std::less<>>& names);

struct ArtifactCandidate {
    std::filesystem::path url;
    std::filesystem::path project;
    bool isDefault = false;
    bool operator==(const ArtifactCandidate&) const = default;
};

enum class ArtifactGitState { tracked, ignored, untracked };

// Breadth-first search for projects below `root` (the root first when it is
// one), listing at most `budget` folders.
std::vector<std::filesystem::path> artifactProjects(const std::filesystem::path& root, int maxDepth = 4,
                                                    int nestedDepth = 2, int budget = 20000);
std::vector<ArtifactCandidate> artifactCandidates(const std::filesystem::path& project);

// The innermost folder at or above `path` holding a ".git" entry; the walk
// up stops at the home folder (tested) or below "/" (never tested).
std::optional<std::filesystem::path> gitRepositoryRoot(const std::filesystem::path& path,
                                                       const std::filesystem::path& home);
// The repository's git data folder (".git", or the folder a "gitdir:" line
// of a ".git" file names, for worktrees and submodules).
std::optional<std::filesystem::path> gitDirectory(const std::filesystem::path& repository);
// The newest date that shows work on the project: its visible entries, the
// first 500 entries of each visible sub-folder, the git index and HEAD log.
std::optional<Date> projectLastActivity(const std::filesystem::path& project,
                                        const std::optional<std::filesystem::path>& repository);

// The git program: the environment's "git" tool; empty when there is none.
std::filesystem::path gitExecutable(const ScanContext& context);
// The state of each relative path, or nothing when git is missing or fails.
std::optional<std::map<std::string, ArtifactGitState>> gitArtifactStates(const ScanContext& context,
                                                                         const std::filesystem::path& repo,
                                                                         const std::vector<std::string>& relativePaths);

// The text key of the label of an artefact folder name.
std::string_view artifactLabelKey(std::string_view folderName);

// Measures the candidates in parallel, drops those below minBytes, asks git
// once per repository and builds the repository-artefact items in candidate
// order: tracked folders are never offered, folders of projects touched in
// the last seven days are not recommended, and without git nothing is
// recommended.
std::vector<ScanItem> artifactItems(const std::vector<ArtifactCandidate>& candidates,
                                    const std::filesystem::path& container, Date now, std::int64_t minBytes,
                                    const ScanContext& context);

}  // namespace tessary::ScanEngine
