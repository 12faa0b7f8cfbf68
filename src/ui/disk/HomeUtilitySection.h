#pragma once

#include <QString>
#include <QWidget>
#include <vector>

#include "core/model/CleanRecord.h"

class QBoxLayout;
class QHBoxLayout;
class QVBoxLayout;
class QLabel;

namespace tessary {

class Card;
class HomeHistoryRow;
class HomeToolCard;
class LinkButton;

// The lower band of the home screen: three tool cards (uninstaller, folder
// cleanup, video tools) and a card with the two newest cleanups and a link to
// the whole history. It owns nothing and does no work: the home screen gives
// it the records and the width it may use, and it reports taps as signals.
// From kWideWidth on, tools and history sit side by side, the tools column at
// (width - 24) x 0.61; below it they are stacked.
class HomeUtilitySection final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomeUtilitySection)

public:
    static constexpr double kWideWidth = 800;

    explicit HomeUtilitySection(QWidget* parent = nullptr);

    // The records newest first; only the first two are shown.
    void setRecords(const std::vector<CleanRecord>& records);
    void setBandWidth(double width);

    bool isWide() const { return wide_; }
    // The fixed width of the tools column when wide; 0 when stacked.
    double toolsColumnWidth() const;
    static double toolsColumnWidth(double bandWidth);

    // What tests look at.
    const std::vector<HomeHistoryRow*>& historyRows() const { return rows_; }
    int dividerCount() const { return dividers_; }
    bool emptyStateShown() const;
    LinkButton* viewAllLink() const { return viewAll_; }
    HomeToolCard* toolCard(int index) const { return tools_.at(static_cast<std::size_t>(index)); }

signals:
    void uninstallRequested();
    void folderRequested();
    void videoRequested();
    // A record's id text, or empty text for the whole history.
    void historyRequested(const QString& recordID);

private:
    void rebuildHistory();

    std::vector<CleanRecord> records_;
    double width_ = 0;
    bool wide_ = true;
    QBoxLayout* arrangement_ = nullptr;
    QWidget* toolsColumn_ = nullptr;
    QWidget* historyColumn_ = nullptr;
    std::vector<HomeToolCard*> tools_;
    LinkButton* viewAll_ = nullptr;
    Card* historyCard_ = nullptr;
    QVBoxLayout* historyLayout_ = nullptr;
    QWidget* emptyState_ = nullptr;
    std::vector<HomeHistoryRow*> rows_;
    int dividers_ = 0;
};

}  // namespace tessary
