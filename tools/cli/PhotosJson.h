/*
 * Declares the converters from photo models to JSON that the direct verbs and the plan and clean
 * verbs share, so that both print the same shapes.
 */
#pragma once

#include "core/photos/PhotoCleaner.h"
#include "core/photos/PhotoLibraryProviding.h"
#include "core/photos/PhotoModels.h"
#include "core/support/Json.h"

namespace tessary::cli {

// The JSON forms the photos subcommands print.
Json::Value photoAssetJson(const PhotoAsset& asset);
Json::Value photoAssetRefJson(const PhotoAssetRef& ref);
Json::Value photoActionJson(const PhotoAction& action);
Json::Value photoCategoryJson(const PhotoCategoryResult& category);
Json::Value photoOutcomeJson(const PhotoCleanOutcome& outcome);

}  // namespace tessary::cli
