#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "core/rules/QuickCleanPreferences.h"
#include "core/support/Environment.h"

namespace tessary {

// Keeps the remembered quick-clean choice in one JSON file. Synchronous file
// I/O on the caller's thread (the application state calls it on the main
// thread); no state besides the location. Nothing here reports an error: an
// unreadable, foreign or missing file reads as the defaults and is left in
// place; writes are atomic, so a failed save keeps the previous file. A save
// over a damaged file (not a preferences document) first keeps it aside
// under a new name (see AtomicFile::setAside), and writes nothing when it
// cannot be moved.
struct QuickCleanPreferenceStore {
    std::filesystem::path url;

    // "Tessary/quick-clean-preferences.json" in the user's data folder (the
    // place of the Mac's Application Support). Creates nothing.
    static QuickCleanPreferenceStore defaultStore(const Environment& env = Environment::fromMachine());

    QuickCleanPreferences load(Date now = std::chrono::system_clock::now()) const;
    void save(const std::set<std::string>& enabledRuleIDs, Date now = std::chrono::system_clock::now()) const;
    void clear() const;
};

}  // namespace tessary
