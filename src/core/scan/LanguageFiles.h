#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/ScanItem.h"
#include "core/scan/ScanContext.h"

namespace tessary::ScanEngine {

// Localization folders (".lproj") of applications for languages nobody
// uses. Only applications whose code signature does not verify are offered:
// removing files from a signed bundle would break its signature.

inline constexpr std::int64_t kLanguageFilesMinBytes = 5242880;  // 5 MiB

// The lower-case primary language of an identifier ("pt_BR" -> "pt",
// "zh-Hant-TW" -> "zh", "English" -> "en").
std::string languageCode(std::string_view identifier);
std::set<std::string, std::less<>> keptLanguageCodes(const std::vector<std::string>& preferred,
                                                     const std::optional<std::string>& developmentRegion);

// Runs the environment's "codesign" tool with "--verify"; true when it
// cannot run or does not finish in time (the application is then not
// offered), false only when it reports a failed verification.
bool isCodeSignatureValid(const std::filesystem::path& app, const ScanContext& context);

// Without a configured signature tool nothing is offered.
std::vector<ScanItem> languageFileItems(const ScanContext& context, const std::vector<std::string>& preferred,
                                        const Progress& onProgress);

}  // namespace tessary::ScanEngine
