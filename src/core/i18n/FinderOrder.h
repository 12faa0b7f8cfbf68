#pragma once

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Collator;
U_NAMESPACE_END

namespace tessary {

// Orders names and paths the way the file manager lists them: runs of digits
// compare by their numeric value ("clip 2" before "clip 10"), letters by the
// language in force, case ignored. Holds one ICU collator; build one per
// sort and use it from one thread.
class FinderOrder {
public:
    FinderOrder();
    ~FinderOrder();
    FinderOrder(const FinderOrder&) = delete;
    FinderOrder& operator=(const FinderOrder&) = delete;

    // Negative, zero or positive; zero when the two collate equal (also when
    // their bytes differ, e.g. only in case). Byte order when ICU has no
    // collator for the language.
    [[nodiscard]] int compare(std::string_view a, std::string_view b) const;

    // Sorts by full path; paths that collate equal keep their order.
    static void sort(std::vector<std::filesystem::path>& paths);

private:
    std::unique_ptr<icu::Collator> collator_;
};

}  // namespace tessary
