#pragma once

#include <QDateTime>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/CleanRecord.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace tessary {

class HeroEntryCard;
class HomeStatTile;
class HomeUtilitySection;
class LinkButton;

// What the home screen shows of the tools' last results: the four remembered
// figures the disk and Photos tools store after their scans, and the disk
// state's texts.
struct HomeFigures {
    std::int64_t diskReclaimable = 0;   // "lastCleanableBytes"
    std::int64_t photoReclaimable = 0;  // "photo.lastReclaimable"
    double diskResultTimestamp = 0;     // "lastDiskResultDate"; 0: no result yet
    double photoScanTimestamp = 0;      // "photo.lastScanDate"; 0: no scan yet
    bool hasSavedDeepReport = false;
    std::string deepEntryTitle;
    bool aiServiceConfigured = true;
    std::string lastScanText;
    std::string protectedCountText;

    bool operator==(const HomeFigures&) const = default;
};

// The dashboard of the home section: greeting and date, the disk and Photos
// hero cards, the way back into a saved AI report, four statistics tiles and
// the tools and recent-cleanups band.
//
// It does no work: figures come from setFigures(), the history from the
// injected loader (asynchronous; each load carries a generation and only the
// newest load's result is applied), and every tap is a signal that the
// shell turns into a state operation. Main thread; created anew each time the
// home section is shown.
class HomeView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomeView)

public:
    using Records = std::vector<CleanRecord>;
    // Calls the completion once, on the main thread, with the records or
    // nothing when the history could not be read.
    using HistoryLoader = std::function<void(std::function<void(std::optional<Records>)>)>;
    using Clock = std::function<QDateTime()>;
    // Told after every applied load: (records, total freed).
    using HistoryViewed = std::function<void(const Records&, std::int64_t)>;

    HomeView(HistoryLoader loader, Clock clock = {}, HistoryViewed viewed = {}, HomeFigures figures = {},
             QWidget* parent = nullptr);

    void setFigures(const HomeFigures& figures);
    const HomeFigures& figures() const { return figures_; }

    // Loads the history again (on showing, and on every history change).
    void reloadHistory();
    const Records& records() const { return records_; }
    std::int64_t totalFreed() const;

    // The greeting's key for an hour of the day (0 to 23).
    static std::string_view greetingKey(int hour);
    // Newest first; equal dates keep their order.
    static Records newestFirst(Records records);

    // What tests and the screens tool look at.
    QString greetingText() const;
    QString dateText() const;
    HeroEntryCard* diskCard() const { return diskCard_; }
    HeroEntryCard* photoCard() const { return photoCard_; }
    LinkButton* resumeButton() const { return resume_; }
    HomeStatTile* statTile(int index) const { return tiles_.at(static_cast<std::size_t>(index)); }
    HomeUtilitySection* utilitySection() const { return band_; }
    // The width the band is given: the view's width less the side insets.
    static double bandWidth(double viewWidth);

signals:
    void quickScanRequested();
    void deepScanRequested();
    void photosRequested();
    void resumeReportRequested();
    void uninstallRequested();
    void folderRequested();
    void videoRequested();
    // A record's id text, or empty text for the whole history.
    void historyRequested(const QString& recordID);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    // The page's parts, top to bottom, each appended to column_.
    void addGreeting();
    void addHeroCards();
    void addResumeRow();
    void addStatTiles();
    void addUtilityBand();
    void applyRecords(Records records);
    QString freedText() const;

    HistoryLoader loader_;
    Clock clock_;
    HistoryViewed viewed_;
    HomeFigures figures_;
    Records records_;
    std::int64_t historyLoadGeneration_ = 0;
    bool loadedOnce_ = false;

    QScrollArea* scroll_ = nullptr;
    QWidget* page_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QLabel* greeting_ = nullptr;
    QLabel* date_ = nullptr;
    HeroEntryCard* diskCard_ = nullptr;
    HeroEntryCard* photoCard_ = nullptr;
    LinkButton* resume_ = nullptr;
    std::vector<HomeStatTile*> tiles_;
    HomeUtilitySection* band_ = nullptr;
};

}  // namespace tessary
