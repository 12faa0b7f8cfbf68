#pragma once

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string_view>
#include <vector>

#include "core/model/CostTag.h"
#include "core/model/ScanItem.h"
#include "core/scan/ScanContext.h"
#include "core/support/Json.h"

namespace tessary::ScanEngine {

// Collectors of the home folder's personal stores: AI model caches, large
// downloads, mail attachments and downloads, and device backups. They only
// read; what cannot be read gives no item.

inline constexpr std::int64_t kModelCacheDefaultFloor = 104857600;  // 100 MiB
inline constexpr std::int64_t kInstallerMinBytes = 20971520;        // 20 MiB

// Hugging Face and ModelScope models, PyTorch hub, Whisper, Ollama and LM
// Studio stores of at least `floor` bytes; by section, then largest first.
std::vector<ScanItem> modelCacheItems(const ScanContext& context, std::int64_t floor);

// Whether a file with this extension (lower case, with its dot) is an
// installer: Mac disk images and packages, Debian and RPM packages, Flatpak
// bundles and snaps. An AppImage is none: it is the app itself.
bool isInstallerExtension(std::string_view lowerExtension);

// The first level of `folder`: entries of at least `floor` bytes, and
// installers of at least 20 MiB whatever the floor; largest first. AppImages
// (apps, for the uninstaller) and unfinished downloads (a rule of their own)
// are left out. A stop ends the listing and the measuring of the
// folder being measured.
std::vector<ScanItem> largeDownloadItems(const std::filesystem::path& folder, std::int64_t floor, CostTag cost,
                                         Date now, std::stop_token stop = {});

// Mail attachments per account and month (logical bytes), read-only.
std::vector<ScanItem> mailAttachmentItems(const std::filesystem::path& home);
// Entries of the mail downloads folder per month, newest first.
std::vector<ScanItem> mailDownloadItems(const std::filesystem::path& home);

// Mobile-device backups, newest first.
std::vector<ScanItem> deviceBackupItems(const std::filesystem::path& home);

}  // namespace tessary::ScanEngine
