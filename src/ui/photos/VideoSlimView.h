#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/media/VideoAsset.h"
#include "core/model/VideoQuality.h"

class QLabel;
class QVBoxLayout;

namespace tessary {

class BeforeAfterRow;
class PhotoCleanupState;
class PhotoThumbnailCache;
class PrimaryButton;
class SavingsStat;
class SegmentedControl;
struct PhotoCategoryResult;

// The large library videos worth slimming: each with its size now and at the
// chosen preset, a picker of the preset, and the saving of the videos chosen,
// leading on to the confirmation. Everything shown comes from the Photos
// state (the large-video category, the one selection, the preset), and every
// control changes that state; the list follows the preset, the totals the
// selection.
class VideoSlimView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoSlimView)

public:
    // "Video · 1:02 · 1920×1080 · 2023 · 12 Mar 2023, 10:14": whole seconds
    // as minutes and seconds, then the folder within the library and the date.
    static std::string rowMeta(const VideoAsset& video);
    // Over the category's videos only: how many are selected and what they
    // would save at the preset.
    static std::int64_t selectedCount(const PhotoCategoryResult& category, const std::set<std::string>& selection);
    static std::int64_t savedBytes(const PhotoCategoryResult& category, const std::set<std::string>& selection,
                                   VideoQuality quality);

    VideoSlimView(PhotoCleanupState& photo, PhotoThumbnailCache& thumbnails, QWidget* parent = nullptr);

    bool hasCategory() const { return hasCategory_; }
    QString headerSaveText() const;
    QString footerCountText() const;
    QString footerSaveText() const;
    bool continueEnabled() const;
    // The after text of each row, in list order.
    std::vector<QString> afterTexts() const;

    void pressBack();
    void pressContinue();
    void chooseQuality(VideoQuality quality);
    // Changes a row's selection as its circle would.
    void toggleRow(const std::string& localIdentifier);

private:
    const PhotoCategoryResult* category() const;
    void rebuild();
    void fillList();
    void updateTotals();
    QWidget* header(const PhotoCategoryResult& category);
    QWidget* noteBanner();
    QWidget* footer();

    PhotoCleanupState& photo_;
    PhotoThumbnailCache& thumbnails_;
    bool hasCategory_ = false;
    QWidget* body_ = nullptr;
    SavingsStat* stat_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    SegmentedControl* picker_ = nullptr;
    QLabel* countLabel_ = nullptr;
    QLabel* saveLabel_ = nullptr;
    PrimaryButton* continue_ = nullptr;
    QString headerSave_;
    std::vector<std::pair<std::string, BeforeAfterRow*>> rows_;
    std::vector<QString> afterTexts_;
};

}  // namespace tessary
