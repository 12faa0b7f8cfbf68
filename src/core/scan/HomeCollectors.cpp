/*
 * Turns known places of the home folder, and a downloads folder given by the caller, into scan
 * items: model caches, large downloads, Mail's attachments and downloads, and device backups. Each
 * collector stands alone: it lists a place, measures what it finds, drops what is too small or
 * empty, fills in the items and sorts them. The two Mail collectors first gather files into
 * monthly buckets, so that one item can cover many paths. No collector recommends anything; the
 * cost tag tells how hard the loss would be to make good.
 */
#include "core/scan/HomeCollectors.h"

#include <plist/plist.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "core/apps/PlistFile.h"
#include "core/i18n/Localization.h"
#include "core/scan/ItemHelpers.h"
#include "core/scan/ScanOrderings.h"
#include "core/support/Dates.h"
#include "platform/FileWalker.h"

namespace tessary::ScanEngine {

namespace fs = std::filesystem;

namespace {

// substr clamps to the length of `s`, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Three answers, and callers treat them differently: true for a real folder, false for anything
// else including a link to a folder (lstat does not follow it), and nothing when the entry cannot
// be examined, for instance because it has just vanished.
std::optional<bool> isDirectoryValue(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
    return S_ISDIR(st.st_mode);
}

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty: it would match at every position and the loop would
// not end.
std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
    for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
        s.replace(pos, from.size(), to);
    return s;
}

}  // namespace

// An item is made when its measured size reaches `floor`, the bound included. Hub folders are
// offered one by one, whereas each of the fixed stores further down is a single item for its whole
// folder.
std::vector<ScanItem> modelCacheItems(const ScanContext& context, std::int64_t floor) {
    std::vector<ScanItem> items;
    auto add = [&](const fs::path& url, std::string name, std::string detail, std::string section, Measure m) {
        ScanItem item;
        item.url = FileUrl::directory(url);
        item.name = std::move(name);
        item.detail = std::move(detail);
        item.size = m.bytes;
        item.fileCount = m.files;
        item.section = std::move(section);
        item.cost = CostTag::redownload;
        item.recommend = false;
        items.push_back(std::move(item));
    };
    auto lastUsed = [](const fs::path& p) { return L("item.detail.lastUsedFmt", modifiedText(modifiedDate(p))); };

    for (const auto& entry : listDirectory(context.env.inHome(".cache/huggingface/hub"))) {
        const std::string name = entry.filename().string();
        if (!startsWith(name, "models--") && !startsWith(name, "datasets--")) continue;
        const Measure m = directorySize(entry, context.stop);
        if (m.bytes < floor) continue;
        // The prefixes must go before the separators are turned: "models--acme--tiny" becomes
        // "acme--tiny", then "acme/tiny". Replacing "--" first would leave "models/acme/tiny".
        std::string shown = replaceAll(replaceAll(replaceAll(name, "models--", ""), "datasets--", ""), "--", "/");
        add(entry, std::move(shown), lastUsed(entry), "HuggingFace", m);
    }
    // Two levels deep here, owner and then model, so the shown name is joined from both folder
    // names. Plain files and links at the owner level are passed over.
    for (const auto& owner : listDirectory(context.env.inHome(".cache/modelscope/hub"))) {
        const auto isDir = isDirectoryValue(owner);
        if (!isDir || !*isDir) continue;
        for (const auto& model : listDirectory(owner)) {
            const Measure m = directorySize(model, context.stop);
            if (m.bytes < floor) continue;
            add(model, owner.filename().string() + "/" + model.filename().string(), lastUsed(model), "ModelScope", m);
        }
    }
    // Paths are relative to the home folder; the other two columns are localization keys, resolved
    // only when an item is added.
    const struct {
        const char* path;
        const char* name;
        const char* detail;
    } stores[] = {
        {".cache/torch", "item.name.pytorchCache", "item.detail.torchHubWeights"},
        {".cache/whisper", "item.name.whisperModels", "item.detail.speechModels"},
        {".ollama/models", "item.name.ollamaLib", "item.detail.ollamaAll"},
        {".lmstudio/models", "item.name.lmstudioLib", "item.detail.localLLMFiles"},
    };
    for (const auto& row : stores) {
        const fs::path url = context.env.inHome(row.path);
        if (!pathExists(url)) continue;
        const Measure m = directorySize(url, context.stop);
        if (m.bytes >= floor) add(url, L(row.name), L(row.detail), "其他", m);
    }
    sortBySectionThenSize(items);
    return items;
}

// Expects the extension in lower case and with its dot, as largeDownloadItems prepares it; ".DMG"
// or "dmg" would not be found.
bool isInstallerExtension(std::string_view lowerExtension) {
    // Disk images and packages of the Mac, and the Linux packages and
    // application bundles a user downloads to install once.
    // An AppImage is not one: it is the app itself, run where it lies.
    static const std::set<std::string_view> kInstallers = {".dmg", ".pkg", ".xip", ".deb", ".rpm", ".flatpak", ".snap"};
    return kInstallers.contains(lowerExtension);
}

namespace {

// Files of the downloads folder that another part of Tessary judges: an
// AppImage is an app the uninstaller lists and removes with its menu entry
// and icons (trashing the image alone would leave them behind), and an
// unfinished download is the rules' own place, offered only once nothing
// has written it for a day.
bool isJudgedElsewhere(std::string_view lowerExtension) {
    return lowerExtension == ".appimage" || lowerExtension == ".crdownload" || lowerExtension == ".part";
}

}  // namespace

// Judges only the direct entries of `folder`; a subfolder is measured and offered as a whole.
// `cost` applies to folders and ordinary files, while installers get their own tag. A stop request
// ends the loop, and the items gathered so far are still sorted and returned.
std::vector<ScanItem> largeDownloadItems(const fs::path& folder, std::int64_t floor, CostTag cost, Date now,
                                         std::stop_token stop) {
    // 2592000 seconds are 30 days. The cutoff only picks the wording for an installer, never
    // whether it is listed.
    const Date cutoff = now - std::chrono::seconds(2592000);
    std::vector<ScanItem> items;
    for (const auto& entry : listDirectory(folder)) {
        if (stop.stop_requested()) break;
        const std::string name = entry.filename().string();
        if (startsWith(name, ".")) continue;
        ScanItem item;
        item.name = name;
        item.recommend = false;
        const auto date = modifiedDate(entry);
        item.modifiedDate = date;
        const std::string age = modifiedText(date, now);
        const auto isDir = isDirectoryValue(entry);
        // Everything that is not a real folder goes to the file branch, links and entries that
        // could not be examined included.
        if (isDir && *isDir) {
            const Measure m = directorySize(entry, stop);
            if (m.bytes < floor) continue;
            item.url = FileUrl::directory(entry);
            item.size = m.bytes;
            // A folder without files still counts as one thing to remove.
            item.fileCount = std::max<std::int64_t>(1, m.files);
            item.detail = L("item.detail.modifiedFmt", age);
            item.cost = cost;
        } else {
            const std::int64_t size = fileSize(entry);
            std::string ext = entry.extension().string();
            // The parameter is unsigned because tolower is undefined for negative values, which a
            // plain char can hold in non-ASCII names.
            std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
            if (isJudgedElsewhere(ext)) continue;
            const bool installer = isInstallerExtension(ext);
            // Installers have a second way in: one smaller than `floor` is still listed once it
            // reaches kInstallerMinBytes.
            if (!(size >= floor || (installer && size >= kInstallerMinBytes))) continue;
            item.url = FileUrl::file(entry);
            item.size = size;
            item.fileCount = 1;
            if (installer) {
                // An installer without a known date is worded as a recent one, and so is one
                // exactly at the cutoff.
                item.detail = date && *date < cutoff ? L("item.detail.oldInstallerUnverifiedFmt", age)
                                                     : L("item.detail.installerListedFmt", age);
                item.section = L("section.installers");
                item.cost = CostTag::redownload;
            } else {
                item.detail = L("item.detail.modifiedFmt", age);
                item.cost = cost;
            }
        }
        items.push_back(std::move(item));
    }
    sortLargestFirst(items);
    return items;
}

namespace {

// "V10" passes; "V" alone and "V2x" do not.
bool isVersionFolderName(std::string_view n) {
    return n.size() >= 2 && n[0] == 'V' &&
           std::all_of(n.begin() + 1, n.end(), [](unsigned char c) { return std::isdigit(c); });
}

// What one month has gathered for either Mail collector. `count` is kept only by
// mailDownloadItems, where an entry may be a folder of many files; for attachments each URL is one
// file.
struct Bucket {
    std::vector<fs::path> urls;
    std::int64_t size = 0;
    std::int64_t count = 0;
    std::optional<Date> latest;
};

}  // namespace

// Groups attachment files by account and by the month text of their modification date. The items
// are marked read-only and irrecoverable.
std::vector<ScanItem> mailAttachmentItems(const fs::path& home) {
    struct Key {
        std::string account, month;
        auto operator<=>(const Key&) const = default;
    };
    std::map<Key, Bucket> buckets;
    for (const auto& version : listDirectory(home / "Library/Mail")) {
        if (!isVersionFolderName(version.filename().string())) continue;
        for (const auto& account : listDirectory(version)) {
            const auto isDir = isDirectoryValue(account);
            if (!isDir || !*isDir || account.filename() == "MailData") continue;
            const std::string accountName = account.filename().string();
            (void)FileWalker::walk(account.string(), [&](const FileWalker::Entry& e) {
                // The account folder itself must pass before the next test, or a hidden or
                // package-like one would end the walk at its root.
                if (e.depth == 0) return FileWalker::WalkAction::proceed;
                if (e.isHidden || e.isPackage) return FileWalker::WalkAction::skipDescendants;
                // The slashes on both sides require a folder of that name somewhere above the
                // file; a file merely called "Attachments" does not count.
                if (!e.isFile() || e.path.find("/Attachments/") == std::string_view::npos)
                    return FileWalker::WalkAction::proceed;
                // Files without a readable date fall into the month of the distant past, a
                // placeholder that is kept out of the item's date below.
                const Date date =
                    (e.stat ? Dates::fromFileTime(e.stat->st_mtim) : std::nullopt).value_or(Dates::distantPast());
                Bucket& b = buckets[{accountName, LMonth(date)}];
                b.urls.emplace_back(std::string(e.path));
                b.size += static_cast<std::int64_t>(e.logicalSize);
                if (!b.latest || date > *b.latest) b.latest = date;
                return FileWalker::WalkAction::proceed;
            });
        }
    }
    std::vector<ScanItem> items;
    for (auto& [key, b] : buckets) {
        if (b.urls.empty() || b.size <= 0) continue;
        ScanItem item;
        // The first path stands as the item's URL and the rest follow as extra URLs, so the item
        // covers the whole bucket.
        item.url = FileUrl::file(b.urls.front());
        for (std::size_t i = 1; i < b.urls.size(); ++i) item.extraURLs.push_back(FileUrl::file(b.urls[i]));
        item.name = L("item.name.mailAttachmentsFmt", key.month);
        item.detail = L("item.detail.mailAttachmentAccountFmt", key.account);
        item.size = b.size;
        item.fileCount = static_cast<std::int64_t>(b.urls.size());
        item.section = key.account;
        item.cost = CostTag::irrecoverable;
        item.recommend = false;
        item.readOnly = true;
        if (b.latest && *b.latest > Dates::distantPast()) item.modifiedDate = b.latest;
        items.push_back(std::move(item));
    }
    sortMailAttachments(items);
    return items;
}

// Groups the direct entries of Mail's download folder by month across all accounts. Entries that
// cannot be examined or hold no bytes are left out.
std::vector<ScanItem> mailDownloadItems(const fs::path& home) {
    std::map<std::string, Bucket> buckets;
    // Months in the order first met; the map alone would yield them sorted by their text.
    std::vector<std::string> order;
    for (const auto& entry : listDirectory(home / "Library/Containers/com.apple.mail/Data/Library/Mail Downloads")) {
        const auto isDir = isDirectoryValue(entry);
        if (!isDir) continue;
        // A folder is measured with its content, anything else by its own size as one file.
        Measure m = *isDir ? directorySize(entry) : Measure{fileSize(entry), 1};
        if (m.bytes <= 0) continue;
        const auto date = modifiedDate(entry);
        const std::string month = LMonth(date.value_or(Dates::distantPast()));
        auto [it, inserted] = buckets.try_emplace(month);
        if (inserted) order.push_back(month);
        Bucket& b = it->second;
        b.urls.push_back(entry);
        b.size += m.bytes;
        b.count += std::max<std::int64_t>(1, m.files);
        const Date d = date.value_or(Dates::distantPast());
        if (!b.latest || d > *b.latest) b.latest = d;
    }
    std::vector<ScanItem> items;
    for (const auto& month : order) {
        const Bucket& b = buckets[month];
        ScanItem item;
        // Each URL says what its entry is: the cleaner refuses an entry that
        // is no longer of that kind.
        const auto urlOf = [](const fs::path& p) { return FileUrl{p, isDirectoryValue(p).value_or(false)}; };
        item.url = urlOf(b.urls.front());
        for (std::size_t i = 1; i < b.urls.size(); ++i) item.extraURLs.push_back(urlOf(b.urls[i]));
        item.name = L("item.name.mailDownloadsFmt", month);
        item.detail = L("item.detail.mailDownloads");
        item.size = b.size;
        item.fileCount = b.count;
        item.section = L("item.section.mailDownloads");
        item.cost = CostTag::redownload;
        item.recommend = false;
        if (b.latest && *b.latest > Dates::distantPast()) item.modifiedDate = b.latest;
        items.push_back(std::move(item));
    }
    sortNewestFirst(items);
    return items;
}

// One item per backup folder. Info.plist supplies the name and date when it can be read; without
// it the folder's own name and modification date serve, so such a backup is still listed.
std::vector<ScanItem> deviceBackupItems(const fs::path& home) {
    std::vector<ScanItem> items;
    for (const auto& folder : listDirectory(home / "Library/Application Support/MobileSync/Backup")) {
        const auto isDir = isDirectoryValue(folder);
        if (!isDir || !*isDir) continue;
        std::string name = folder.filename().string();
        std::string product = L("item.device.unknown");
        std::optional<Date> date;
        if (auto info = PlistFile::readDictionary(folder / "Info.plist")) {
            plist_t dict = info.get();
            auto device = PlistFile::string(dict, "Device Name");
            auto display = PlistFile::string(dict, "Display Name");
            auto productName = PlistFile::string(dict, "Product Name");
            // The most personal name wins: device, then display, then product name. The product
            // shown in the detail comes from "Product Name" alone.
            if (device)
                name = *device;
            else if (display)
                name = *display;
            else if (productName)
                name = *productName;
            if (productName) product = *productName;
            plist_t node = plist_dict_get_item(dict, "Last Backup Date");
            // Both the dictionary and this node are borrowed from `info` and must not be freed
            // here. A value of another type leaves the date empty for the fallback below.
            if (node && plist_get_node_type(node) == PLIST_DATE) {
                int32_t sec = 0, usec = 0;
                plist_get_date_val(node, &sec, &usec);
                // Property-list dates count from 2001-01-01 UTC.
                date = Date{} + std::chrono::seconds(978307200LL + sec) + std::chrono::microseconds(usec);
            }
        }
        if (!date) date = modifiedDate(folder);
        const Measure m = directorySize(folder);
        if (m.bytes <= 0) continue;
        const std::string when =
            date ? LDate(*date, DateStyle::mediumStyle, DateStyle::shortStyle) : L("item.date.unknown");
        ScanItem item;
        item.url = FileUrl::directory(folder);
        item.name = name;
        item.detail = L("item.detail.deviceBackupFmt", product, when);
        item.size = m.bytes;
        item.fileCount = std::max<std::int64_t>(1, m.files);
        // Backups that carry the same name end up in one section.
        item.section = name;
        item.cost = CostTag::irrecoverable;
        item.recommend = false;
        item.modifiedDate = date;
        items.push_back(std::move(item));
    }
    sortNewestFirst(items);
    return items;
}

}  // namespace tessary::ScanEngine
