/*
 * Loads a property list through a descriptor that is checked and size-limited before parsing, and
 * hands out an owning root from which text values are copied by key.
 */
#include "core/apps/PlistFile.h"
#include "platform/PlistGuard.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace tessary {

PlistFile::Ptr PlistFile::readDictionary(const std::filesystem::path& path, std::size_t maxBytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Checked on the open descriptor, so the answer holds for the very file that is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        return nullptr;
    }
    std::string data;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return nullptr;
        if (n == 0) break;
        data.append(buf, static_cast<std::size_t>(n));
        // Checked again because the file can grow after fstat; memory stays within one buffer of
        // the limit.
        if (data.size() > maxBytes) return nullptr;
    }
    if (data.empty()) return nullptr;
    // The root moves into a Ptr, which frees the tree when the dictionary test below fails.
    Ptr root(PlistGuard::parse(data).release());
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return nullptr;
    return root;
}

std::optional<std::string> PlistFile::string(plist_t dictionary, std::string_view key) {
    if (dictionary == nullptr || plist_get_node_type(dictionary) != PLIST_DICT) return std::nullopt;
    plist_t value = plist_dict_get_item(dictionary, std::string(key).c_str());
    if (value == nullptr || plist_get_node_type(value) != PLIST_STRING) return std::nullopt;
    std::uint64_t len = 0;
    const char* text = plist_get_string_ptr(value, &len);
    if (text == nullptr) return std::nullopt;
    // Copied, because the text belongs to the tree and ends with it.
    return std::string(text, static_cast<std::size_t>(len));
}

}  // namespace tessary
