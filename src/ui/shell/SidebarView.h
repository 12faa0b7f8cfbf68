#pragma once

#include <QWidget>
#include <cstdint>
#include <map>
#include <string>

#include "core/model/NavSection.h"

class QAction;
class QLabel;

namespace tessary {

class DiskUsageBar;
class NavRow;

// What the sidebar shows: the selected section and the home volume's figures.
struct SidebarFigures {
    NavSection nav = NavSection::home;
    std::string diskDisplayName;
    std::int64_t diskTotal = 0;
    std::int64_t diskFree = 0;
    std::int64_t diskUsed = 0;

    bool operator==(const SidebarFigures&) const = default;
};

// The fixed-width left column of the main window: brand, caption, one row
// per tool section, the settings entry and the home volume's usage. A click
// on the brand opens the program's menu (check for updates), the place the
// Mac's application menu has. It keeps no state of its own: the shell gives
// it the figures and turns its signals into state operations. Main thread.
class SidebarView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SidebarView)

public:
    static constexpr int kWidth = 236;

    struct DiskUsage {
        std::int64_t used = 0;
        double fraction = 0;
    };
    // Used as the volume counts it, within 0 and the total; fraction =
    // used / total (0 for an empty total).
    static DiskUsage diskUsage(std::int64_t total, std::int64_t used);

    explicit SidebarView(QWidget* parent = nullptr);

    void setFigures(const SidebarFigures& figures);
    const SidebarFigures& figures() const { return figures_; }

    NavRow* row(NavSection section) const;
    NavRow* settingsEntry() const { return settings_; }
    DiskUsageBar* usageBar() const { return bar_; }
    QString diskNameText() const;
    // The brand menu's check-for-updates item; disabled while no check can start.
    QAction* checkForUpdatesAction() const { return checkForUpdates_; }
    void setCanCheckForUpdates(bool can);
    // Why the item stays off for good (a build without an update feed).
    void setUpdatesUnavailableReason(const QString& reason);
    QWidget* brand() const { return brand_; }
    QString diskUsageText() const;

signals:
    void sectionChosen(NavSection section);
    void settingsRequested();
    void checkForUpdatesRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SidebarFigures figures_;
    std::map<NavSection, NavRow*> rows_;
    NavRow* settings_ = nullptr;
    QWidget* brand_ = nullptr;
    QAction* checkForUpdates_ = nullptr;
    QLabel* diskName_ = nullptr;
    QLabel* diskText_ = nullptr;
    DiskUsageBar* bar_ = nullptr;
};

}  // namespace tessary
