#pragma once

#include <QWidget>
#include <string>

namespace tessary {

class PhotoCleanupState;

// Says that a scan found nothing: the library scan (photos) or the
// large-video scan (videos only), with the way back to the Photos landing
// and a button that runs the same scan again.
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
    static Look look(bool videoOnly);

    void pressBack();
    void pressRescan();

private:
    PhotoCleanupState& photo_;
    bool videoOnly_;
};

}  // namespace tessary
