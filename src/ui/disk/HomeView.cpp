/*
 * Builds the scrolling home page from a set of figures and the cleanup history, and passes the
 * user's choices on as signals. The figures shape the whole page, so a change in them goes through
 * rebuild(), which creates every section anew. The history arrives later through the loader and
 * touches only the band, the freed tile and the viewed callback. records_ and figures_ outlive
 * each page, while the widget pointers always have to be set again by the add methods. The band's
 * width follows the scroll viewport through an event filter.
 */
#include "ui/disk/HomeView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "core/i18n/Localization.h"
#include "ui/components/LinkButton.h"
#include "ui/components/Paint.h"
#include "ui/components/UiText.h"
#include "ui/disk/HeroCtaButton.h"
#include "ui/disk/HeroEntryCard.h"
#include "ui/disk/HomeStatTile.h"
#include "ui/disk/HomeUtilitySection.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

// Used both for the page's margins and in bandWidth(), which must agree or the band would be given
// more or less room than the page leaves.
constexpr int kSideInset = 36;

}  // namespace

HomeView::HomeView(HistoryLoader loader, Clock clock, HistoryViewed viewed, HomeFigures figures, QWidget* parent)
    : QWidget(parent),
      loader_(std::move(loader)),
      clock_(std::move(clock)),
      viewed_(std::move(viewed)),
      figures_(std::move(figures)) {
    // rebuild() below calls clock_ at once for the greeting, so an empty one has to be replaced
    // before that.
    if (!clock_) clock_ = [] { return QDateTime::currentDateTime(); };
    Paint::background(this, Theme::white());
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea;
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setFocusPolicy(Qt::NoFocus);  // its controls are the stops, and scroll into view
    outer->addWidget(scroll_);
    // The band follows the viewport itself: it gets its size only when the
    // layouts settle, after this view's own resize (on first show, and when
    // the view comes back into a window), and loses width to a scroll bar.
    scroll_->viewport()->installEventFilter(this);
    rebuild();
}

// Both bounds are inclusive and the evening takes the rest, including the night: 11 is morning, 12
// and 17 are afternoon, 18 and 4 are evening.
std::string_view HomeView::greetingKey(int hour) {
    if (hour >= 5 && hour <= 11) return "home.greeting.morning";
    if (hour >= 12 && hour <= 17) return "home.greeting.afternoon";
    return "home.greeting.evening";
}

// The stable sort keeps records with equal dates in the order the loader gave them, so rows do not
// swap places between reloads of the same data.
HomeView::Records HomeView::newestFirst(Records records) {
    std::ranges::stable_sort(records, [](const CleanRecord& a, const CleanRecord& b) { return a.date > b.date; });
    return records;
}

// Takes off both side insets: a viewport of 1000 leaves 928, and one narrower than 72 gives 0
// instead of a negative width.
double HomeView::bandWidth(double viewWidth) { return std::max(0.0, viewWidth - 2 * kSideInset); }

std::int64_t HomeView::totalFreed() const {
    // A history whose sum leaves the 64-bit range is clamped rather than
    // wrapped into a negative total.
    std::int64_t sum = 0;
    // Only what left the disk: files in the Trash still take their space.
    for (const auto& r : records_) {
        const std::int64_t freed = r.freedFromDisk();
        // A sum can overflow only in the direction of the value being added, so the sign of freed
        // tells which limit to clamp to. Adding continues from that limit.
        if (__builtin_add_overflow(sum, freed, &sum)) sum = freed > 0 ? INT64_MAX : INT64_MIN;
    }
    return sum;
}

void HomeView::setFigures(const HomeFigures& figures) {
    // Equal figures leave the page alone, which spares the widgets and the keyboard focus a
    // needless rebuild.
    if (figures == figures_) return;
    figures_ = figures;
    rebuild();
}

void HomeView::reloadHistory() {
    // Raising the number makes answers still under way outdated: if a second call raises it from 1
    // to 2, the answer carrying 1 is dropped even when it arrives last.
    const std::int64_t generation = ++historyLoadGeneration_;
    if (!loader_) return;
    loader_([this, generation, guard = QPointer<HomeView>(this)](std::optional<Records> loaded) {
        // The guard is tested first, because reading historyLoadGeneration_ needs a living view.
        // An answer without records keeps the history shown so far. The callback changes widgets,
        // so the loader has to run it on the UI thread.
        if (!guard || generation != historyLoadGeneration_ || !loaded) return;
        applyRecords(std::move(*loaded));
    });
}

// Sorts before storing, since the band shows the first two records and the viewed callback gets
// the same order.
void HomeView::applyRecords(Records records) {
    records_ = newestFirst(std::move(records));
    // Only the band and the freed tile show the history.
    band_->setRecords(records_);
    // Index 1 is the freed tile in the order set by addStatTiles(). records_ must already be
    // updated, as freedText() sums it.
    tiles_[1]->setValueText(freedText());
    if (viewed_) viewed_(records_, totalFreed());
}

// A total of zero or less shows a dash rather than a size.
QString HomeView::freedText() const {
    const std::int64_t freed = totalFreed();
    return freed > 0 ? Paint::qs(formatBytes(freed)) : QStringLiteral("\u2014");
}

void HomeView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A widget is shown again each time the user comes back to it; the flag limits the automatic
    // load to the first time, and later ones need a call to reloadHistory().
    if (!loadedOnce_) {
        loadedOnce_ = true;
        reloadHistory();
    }
}

QString HomeView::greetingText() const { return greeting_->text(); }
QString HomeView::dateText() const { return date_->text(); }

bool HomeView::eventFilter(QObject* watched, QEvent* event) {
    // band_ is tested because the filter is installed before the first rebuild() creates it. The
    // width comes from the event, and the event is then passed on so the viewport still handles
    // its resize.
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize && band_) {
        band_->setBandWidth(bandWidth(static_cast<QResizeEvent*>(event)->size().width()));
    }
    return QWidget::eventFilter(watched, event);
}

// Remembers the scroll position, builds the new page completely, and only then swaps it in. The
// order of the add calls is the order of the sections from top to bottom.
void HomeView::rebuild() {
    const int scrolled = scroll_->verticalScrollBar()->value();
    page_ = new QWidget;
    page_->setAutoFillBackground(false);
    column_ = new QVBoxLayout(page_);
    column_->setContentsMargins(kSideInset, 26, kSideInset, 26);
    column_->setSpacing(20);
    addGreeting();
    addHeroCards();
    addResumeRow();
    addStatTiles();
    addUtilityBand();
    column_->addStretch();

    // takeWidget() hands over the old page, and deleting it takes all its child widgets along; the
    // member pointers already refer to the new page by then. On the first call it returns null,
    // which delete accepts.
    delete scroll_->takeWidget();
    scroll_->setWidget(page_);
    scroll_->verticalScrollBar()->setValue(scrolled);
}

// Greeting and today's date.
void HomeView::addGreeting() {
    // Read once, so the greeting and the date come from the same moment even around midnight.
    const QDateTime now = clock_();
    auto* greetingRow = new QHBoxLayout;
    auto* greetingTexts = new QVBoxLayout;
    greetingTexts->setSpacing(3);
    greeting_ =
        Paint::label(text(greetingKey(now.time().hour())), Theme::Typography::system(20, QFont::Bold), Theme::ink());
    greetingTexts->addWidget(greeting_);
    greetingTexts->addWidget(
        Paint::label(text("home.greeting.hint"), Theme::Typography::system(13), Theme::muted(), true));
    greetingRow->addLayout(greetingTexts, 1);
    const auto nowPoint = std::chrono::system_clock::time_point(std::chrono::milliseconds(now.toMSecsSinceEpoch()));
    date_ = Paint::label(Paint::qs(LDate(nowPoint, DateStyle::fullStyle, DateStyle::none)),
                         Theme::Typography::system(12, QFont::Medium), Theme::faint());
    greetingRow->addWidget(date_, 0, Qt::AlignVCenter);
    column_->addLayout(greetingRow);
}

void HomeView::addHeroCards() {
    // A size of zero or less becomes an absent value, so the card falls back to its empty text.
    // That text depends on the timestamp: above zero it says the scan found nothing, otherwise it
    // invites a scan.
    const auto sizeOrAbsent = [](std::int64_t bytes) -> std::optional<QString> {
        if (bytes > 0) return Paint::qs(formatBytes(bytes));
        return std::nullopt;
    };
    auto* heroRow = new QHBoxLayout;
    // The cards keep the room of their shadows; that room is the gap.
    heroRow->setSpacing(0);
    diskCard_ = new HeroEntryCard({
        .gradient = Theme::blueHeroGradient(),
        .shadow = colorFromHex(0x1E3A8A, 0.22),
        .icon = "internaldrive",
        .title = text("nav.smartScan"),
        .desc = text("home.card.disk.desc"),
        .metricLabel = text("home.card.disk.metric"),
        .metricValue = sizeOrAbsent(figures_.diskReclaimable),
        .emptyText = text(figures_.diskResultTimestamp > 0 ? "home.scan.noItems" : "home.card.scanPrompt"),
        .ctaIcon = "bolt.fill",
        .ctaTitle = text("quick.start"),
        .ctaColor = Theme::blueDeep(),
        .secondaryIcon = "sparkle.magnifyingglass",
        .secondaryTitle = Paint::qs(figures_.deepEntryTitle),
        .ctaHelp = text("quick.startHelp"),
        .secondaryHelp = text(figures_.aiServiceConfigured ? "deep.startHelp" : "deep.notConfigured.short"),
    });
    // The button stays visible but disabled without a configured AI service, and the help text
    // chosen above gives the reason.
    if (auto* deep = diskCard_->secondaryButton()) deep->setEnabled(figures_.aiServiceConfigured);
    photoCard_ = new HeroEntryCard({
        .gradient = Theme::purpleHeroGradient(),
        .shadow = colorFromHex(0x4C1D95, 0.22),
        .icon = "photo.on.rectangle.angled",
        .title = text("nav.photos"),
        .desc = text("home.card.photo.desc"),
        .metricLabel = text("home.card.photo.metric"),
        .metricValue = sizeOrAbsent(figures_.photoReclaimable),
        .emptyText = text(figures_.photoScanTimestamp > 0 ? "home.scan.noItems" : "home.card.scanPrompt"),
        .ctaIcon = "wand.and.stars",
        .ctaTitle = text("home.card.photo.cta"),
        .ctaColor = Theme::purpleDeep(),
        .secondaryIcon = std::nullopt,
        .secondaryTitle = std::nullopt,
        .ctaHelp = QString(),
        .secondaryHelp = QString(),
    });
    connect(diskCard_, &HeroEntryCard::primaryClicked, this, &HomeView::quickScanRequested);
    connect(diskCard_, &HeroEntryCard::secondaryClicked, this, &HomeView::deepScanRequested);
    connect(photoCard_, &HeroEntryCard::primaryClicked, this, &HomeView::photosRequested);
    heroRow->addWidget(diskCard_, 1);
    heroRow->addWidget(photoCard_, 1);
    column_->addLayout(heroRow);
}

// The way back into a saved AI report; the row keeps its place without one.
void HomeView::addResumeRow() {
    auto* resumeRow = new QHBoxLayout;
    resumeRow->addStretch();
    // The previous link belongs to the page about to be deleted, so the pointer must not survive a
    // rebuild without a saved report.
    resume_ = nullptr;
    if (figures_.hasSavedDeepReport) {
        resume_ = new LinkButton(text("deep.resume"), Theme::Typography::body(), Theme::blue());
        connect(resume_, &QAbstractButton::clicked, this, &HomeView::resumeReportRequested);
        resumeRow->addWidget(resume_);
    } else {
        // An empty widget as high as one line of the body font, so the tiles below stay in about
        // the same place when the link appears or goes.
        auto* keeper = new QWidget;
        keeper->setFixedHeight(QFontMetrics(Theme::Typography::body()).height());
        resumeRow->addWidget(keeper);
    }
    column_->addLayout(resumeRow);
}

void HomeView::addStatTiles() {
    QString photoValue;
    // Three cases: a size if something was found, "no items" if a scan ran without a find, and
    // "not scanned" otherwise. Only the size gets the numeric style below.
    if (figures_.photoReclaimable > 0) {
        photoValue = Paint::qs(formatBytes(figures_.photoReclaimable));
    } else {
        photoValue = text(figures_.photoScanTimestamp > 0 ? "home.scan.noItems" : "home.stat.notScanned");
    }
    auto* statRow = new QHBoxLayout;
    statRow->setSpacing(16);
    // The order is fixed by use: applyRecords() and the tooltip below reach the freed tile as
    // index 1.
    tiles_ = {
        new HomeStatTile("clock.arrow.circlepath", Theme::blue(), Theme::iconBoxBlue(), text("home.stat.lastScan"),
                         Paint::qs(figures_.lastScanText), false),
        new HomeStatTile("arrow.down.circle", Theme::green(), Theme::greenBg(), text("home.stat.totalFreed"),
                         freedText(), true),
        new HomeStatTile("photo", Theme::purple(), Theme::purpleBg(), text("home.stat.photoReclaimable"), photoValue,
                         figures_.photoReclaimable > 0),
        new HomeStatTile("checkmark.shield", Theme::amber(), Theme::amberBg(), text("home.stat.protected"),
                         Paint::qs(figures_.protectedCountText), true),
    };
    tiles_[1]->setToolTip(text("home.stat.recentHint"));
    for (auto* tile : tiles_) statRow->addWidget(tile, 1, Qt::AlignTop);
    column_->addLayout(statRow);
}

// Tools and recent cleanups.
void HomeView::addUtilityBand() {
    band_ = new HomeUtilitySection;
    // A rebuild caused by new figures does not load the history again, so the new band is filled
    // from the records already held.
    band_->setRecords(records_);
    // The viewport may not have its final size yet; the event filter corrects the width on its
    // next resize.
    band_->setBandWidth(bandWidth(scroll_->viewport()->width()));
    connect(band_, &HomeUtilitySection::uninstallRequested, this, &HomeView::uninstallRequested);
    connect(band_, &HomeUtilitySection::folderRequested, this, &HomeView::folderRequested);
    connect(band_, &HomeUtilitySection::videoRequested, this, &HomeView::videoRequested);
    connect(band_, &HomeUtilitySection::historyRequested, this, &HomeView::historyRequested);
    column_->addWidget(band_);
}

}  // namespace tessary

#include "moc_HomeView.cpp"
