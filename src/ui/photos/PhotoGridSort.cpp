/*
 * Turns the grid's sort orders into raw strings and title keys, and puts photos into the chosen
 * order. photoGridSort inverts rawValue by trying each listed order, so the strings are written
 * down once. sorted takes its list by value and leaves each comparison to goesBefore.
 */
#include "ui/photos/PhotoGridSort.h"

#include <algorithm>

namespace tessary {

std::string_view rawValue(PhotoGridSort sort) {
    switch (sort) {
        case PhotoGridSort::newest:
            return "newest";
        case PhotoGridSort::oldest:
            return "oldest";
        case PhotoGridSort::largest:
            return "largest";
    }
    return "newest";
}

std::optional<PhotoGridSort> photoGridSort(std::string_view raw) {
    for (PhotoGridSort sort : kPhotoGridSorts) {
        if (rawValue(sort) == raw) return sort;
    }
    return std::nullopt;
}

std::string_view titleKey(PhotoGridSort sort) {
    switch (sort) {
        case PhotoGridSort::newest:
            return "photo.grid.sort";
        case PhotoGridSort::oldest:
            return "photo.grid.sort.oldest";
        case PhotoGridSort::largest:
            return "uninstall.sort.largest";
    }
    return "photo.grid.sort";
}

bool goesBefore(PhotoGridSort sort, const PhotoAsset& a, const PhotoAsset& b) {
    const bool byIdentifier = a.localIdentifier < b.localIdentifier;
    if (sort == PhotoGridSort::largest) {
        // Equal sizes fall through to the identifier: sizes 9, 5, 5 with identifiers c, b, a come
        // out as c, a, b.
        if (a.byteSize != b.byteSize) return a.byteSize > b.byteSize;
        return byIdentifier;
    }
    if (!a.creationDate && !b.creationDate) return byIdentifier;
    // At least one date is set from here on, and both are once the next two checks have passed, so
    // the dereferences below them hold.
    if (a.creationDate && !b.creationDate) return true;
    if (!a.creationDate) return false;
    if (*a.creationDate == *b.creationDate) return byIdentifier;
    return sort == PhotoGridSort::newest ? *a.creationDate > *b.creationDate : *a.creationDate < *b.creationDate;
}

std::vector<PhotoAsset> sorted(PhotoGridSort sort, std::vector<PhotoAsset> assets) {
    std::stable_sort(assets.begin(), assets.end(),
                     [sort](const PhotoAsset& a, const PhotoAsset& b) { return goesBefore(sort, a, b); });
    return assets;
}

}  // namespace tessary
