#pragma once

#include <QWidget>
#include <string>

class QLabel;

namespace tessary {

class PhotoCleanupState;

// Says that a scan found nothing: the library scan (photos) or the
// large-video scan (videos only), with the way back to the Photos landing
// and a button that runs the same scan again. A video scan of a folder
// without any video says so, naming the folder, rather than that none of
// its videos would get smaller.
class PhotoEmptyView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhotoEmptyView)

public:
    PhotoEmptyView(PhotoCleanupState& photo, bool videoOnly, QWidget* parent = nullptr);

    struct Look {
        std::string backKey;
        std::string icon;
        std::string titleKey;
        std::string bodyKey;
    };
    static Look look(bool videoOnly, bool noVideos = false);
    // The text under the title.
    QString bodyText() const;

    void pressBack();
    void pressRescan();

private:
    void refreshBody();

    PhotoCleanupState& photo_;
    bool videoOnly_;
    QLabel* body_ = nullptr;
};

}  // namespace tessary
