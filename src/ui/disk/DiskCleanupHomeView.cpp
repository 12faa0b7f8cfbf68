/*
 * Shows the disk cleanup start page and redraws it whole from shared state objects instead of
 * patching single widgets. Their change signals are gathered into one queued rebuild, while
 * cleanup records take a longer path: a request is numbered, its answer is checked against the
 * latest number, stored here and then drawn. Which scan rows are open is kept in the view, outside
 * the widgets, so it survives a rebuild. Clicks go straight to the state objects, leave as a
 * signal, or change the open rows. Since a rebuild discards the page's widgets, no pointer to one
 * may be kept across it unless rebuild() resets it.
 */
#include "ui/disk/DiskCleanupHomeView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/disk/DiskHistoryState.h"
#include "app/disk/DiskScanState.h"
#include "app/insights/DeepReportState.h"
#include "app/shell/CleanupHistoryState.h"
#include "app/shell/NavigationState.h"
#include "core/i18n/Localization.h"
#include "ui/components/Capsule.h"
#include "ui/components/Card.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/IconBox.h"
#include "ui/components/LinkButton.h"
#include "ui/components/Paint.h"
#include "ui/components/PrimaryButton.h"
#include "ui/components/RowButton.h"
#include "ui/components/RuleLine.h"
#include "ui/components/Spinner.h"
#include "ui/components/SymbolTextButton.h"
#include "ui/components/SymbolView.h"
#include "ui/components/UiText.h"
#include "ui/disk/CleanRecordPresentation.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

namespace P = CleanRecordPresentation;

QColor tinted(const QColor& c, double alpha) {
    QColor out = c;
    out.setAlphaF(static_cast<float>(alpha));
    return out;
}

// The layout comes back without a parent. The caller has to set it on a widget or add it to
// another layout, which then takes ownership.
QVBoxLayout* stack(int spacing) {
    auto* s = new QVBoxLayout;
    s->setContentsMargins(0, 0, 0, 0);
    s->setSpacing(spacing);
    return s;
}

// A rounded panel filled and outlined in the current-task banner's colours.
class TaskBanner final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        Paint::roundedRect(p, QRectF(rect()), 8, Theme::recoverBg(), Theme::recoverBorder());
    }
};

// The banner's continue control: a white rounded button outlined in the
// banner's border colour.
class ContinueButton final : public QAbstractButton {
public:
    explicit ContinueButton(const QString& title) {
        setText(title);
        // The control paints its own text, so the title is also given as the name that assistive
        // tools read.
        setAccessibleName(title);
        setCursor(Qt::PointingHandCursor);
        setFont(Theme::Typography::secondaryStrong());
        setFixedHeight(36);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // The width adds the text, a gap of 6, a symbol as wide as the font's pixel size and 14 of
    // padding at each side. A text 60 wide in a 13 pixel font gives 60 + 6 + 13 + 28 = 107. The
    // font must be sized in pixels, because pixelSize() returns -1 for one sized in points.
    QSize sizeHint() const override {
        const QFontMetrics m(font());
        return {m.horizontalAdvance(text()) + 6 + font().pixelSize() + 28, 36};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        Paint::roundedRect(p, QRectF(rect()), 8, Theme::white(), Theme::recoverBorder());
        const QFontMetrics m(font());
        const int tw = m.horizontalAdvance(text());
        p.setFont(font());
        p.setPen(Theme::blueDeep());
        // These offsets must stay in step with sizeHint(). With a text 60 wide and a 13 pixel
        // font, the text runs from 14 to 74 and the arrow from 80 to 93, which leaves the right
        // padding of 14 in a width of 107.
        p.drawText(QRect(14, 0, tw, height()), Qt::AlignVCenter, text());
        Paint::symbol(p, QRectF(14 + tw + 6, 0, font().pixelSize(), height()), "arrow.right", font().pixelSize(),
                      Theme::blueDeep());
    }
};

// A scan's kind, its status and its date.
QVBoxLayout* scanTitles(const DiskScanSummary& summary) {
    const bool quick = summary.mode == DiskScanRecord::Mode::quick;
    auto* texts = stack(4);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(
        Paint::label(text(quick ? "quick.start" : "deep.title"), Theme::Typography::bodyStrong(), Theme::ink()));
    // The mode is tested before the analysis state, so a quick scan is never described as lacking
    // an analysis; only the other scans choose between complete and incomplete.
    const char* badge = quick                      ? "disk.status.scanComplete"
                        : summary.analysisComplete ? "deep.status.complete"
                                                   : "disk.status.analysisIncomplete";
    titleRow->addWidget(summary.analysisComplete ? new Capsule(text(badge), Theme::greenDark(), Theme::greenBg())
                                                 : new Capsule(text(badge), Theme::amberDark(), Theme::amberBg()));
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    // The date is optional; a summary without one still gets its line, with the wording for an
    // unknown time.
    const auto date = summary.date();
    texts->addWidget(
        Paint::label(Paint::qs(date ? LDate(*date, DateStyle::mediumStyle, DateStyle::shortStyle) : L("time.unknown")),
                     Theme::Typography::caption(), Theme::muted()));
    return texts;
}

// What a scan measured and how many items it found.
QVBoxLayout* scanFigures(const DiskScanSummary& summary) {
    auto* figures = stack(3);
    figures->addWidget(Paint::label(Paint::qs(formatBytes(summary.scannedBytes)),
                                    Theme::Typography::monospacedDigits(Theme::Typography::bodyStrong()), Theme::ink()),
                       0, Qt::AlignRight);
    figures->addWidget(Paint::label(Paint::qs(LP("disk.history.itemCount", summary.itemCount)),
                                    Theme::Typography::caption(), Theme::muted()),
                       0, Qt::AlignRight);
    return figures;
}

// One line of an open scan's record: a symbol, what it is and its value.
QHBoxLayout* factLine(const char* symbol, const char* label, const QString& value) {
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* icon = new SymbolView(symbol, 11, Theme::faint());
    // The frame is wider than the 11 point symbol and the same for each line, so labels start at
    // one x position whatever the symbol's own width.
    icon->setFrameWidth(14);
    line->addWidget(icon);
    line->addWidget(Paint::label(text(label), Theme::Typography::captionStrong(), Theme::slate()));
    line->addWidget(Paint::label(value, Theme::Typography::caption(), Theme::muted()));
    line->addStretch(1);
    return line;
}

}  // namespace

DiskCleanupHomeView::DiskCleanupHomeView(NavigationState& navigation, DiskScanState& scan, DeepReportState& report,
                                         DiskHistoryState& diskHistory, CleanupHistoryState& history, QWidget* parent)
    : QWidget(parent),
      navigation_(navigation),
      scan_(scan),
      report_(report),
      diskHistory_(diskHistory),
      history_(history) {
    Paint::background(this, Theme::white());
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget;
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(36, 26, 36, 26);
    // Centred, as wide as the area allows up to its maximum.
    page_ = new QWidget;
    page_->setMaximumWidth(1040);
    // The page's stretch of 1 takes the spare width first; the side stretches of 0 get some only
    // once the page has reached its maximum. With margins of 36 on both sides that happens when
    // the area is wider than 1040 + 72 = 1112.
    centre->addStretch(0);
    centre->addWidget(page_, 1);
    centre->addStretch(0);
    scroll->setWidget(holder);
    outer->addWidget(scroll);

    // Many changes arrive together (a scan's end moves the flow, the figures
    // and the list): one rebuild once they have.
    auto queue = [this] {
        // The flag holds back further requests until rebuild() clears it, so five signals in one
        // turn of the event loop cost one rebuild. Queuing also matters when a button on the page
        // sets off the change: its click handler returns before the rebuild discards the button. A
        // direct rebuild() in between clears the flag early, which at worst costs one more
        // rebuild.
        if (rebuildQueued_) return;
        rebuildQueued_ = true;
        QMetaObject::invokeMethod(this, &DiskCleanupHomeView::rebuild, Qt::QueuedConnection);
    };
    connect(&navigation_, &NavigationState::diskWorkChanged, this, queue);
    connect(&scan_, &DiskScanState::diskInfoChanged, this, queue);
    connect(&report_, &DeepReportState::deepSessionChanged, this, queue);
    connect(&diskHistory_, &DiskHistoryState::diskScansChanged, this, queue);
    connect(&diskHistory_, &DiskHistoryState::diskHistoryErrorChanged, this, queue);
    // The records are held here as a copy, so a change in the history needs a new load; a mere
    // rebuild would draw the old ones again.
    connect(&history_, &CleanupHistoryState::changed, this, &DiskCleanupHomeView::reloadHistory);
    // Draws the page at once from what the states hold now. The constructor requests no records;
    // showEvent() does that.
    rebuild();
}

void DiskCleanupHomeView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Runs each time the view is shown, not just the first, so changes made while another page was
    // up are picked up on return.
    reloadHistory();
}

void DiskCleanupHomeView::reloadHistory() {
    // Numbers the request so that apply() can tell the newest answer from older ones. If requests
    // 5 and 6 are both under way and 5 answers last, its records are dropped.
    const std::int64_t generation = ++generation_;
    // The answer may come after the view has been destroyed; the guarded pointer is then null and
    // the callback does nothing.
    const QPointer<DiskCleanupHomeView> self(this);
    history_.load([self, generation](std::optional<std::vector<CleanRecord>> records) {
        if (self) self->apply(std::move(records), generation);
    });
    // These two refreshes have no callback here. What they change comes back through the change
    // signals connected in the constructor, and so through the queued rebuild.
    diskHistory_.refreshDiskScans();
    scan_.refreshDiskInfo();
}

void DiskCleanupHomeView::apply(std::optional<std::vector<CleanRecord>> records, std::int64_t generation) {
    // A later reload has been started, and its answer will replace this one, so neither the flags
    // nor the records may be touched.
    if (generation != generation_) return;
    // An empty optional means the load failed, whereas an empty list is a success with nothing in
    // it. After the first answer exactly one of loaded_ and error_ is true; historySection() takes
    // both being false as still loading. A failure also clears the records of an earlier load.
    loaded_ = records.has_value();
    error_ = !loaded_;
    cleanupRecords_ = records ? std::move(*records) : std::vector<CleanRecord>{};
    rebuild();
}

// Rebuilds at once instead of through the queue, so a click handler on the page must not call it
// directly: the clicked widget would be discarded while still handling its click.
void DiskCleanupHomeView::setScansExpanded(bool expanded) {
    scansExpanded_ = expanded;
    rebuild();
}

void DiskCleanupHomeView::toggleScan(const std::string& id) {
    // erase() returns how many entries it removed: 1 means the scan was open and is now closed, 0
    // means it was closed and is now inserted. Keeping ids instead of positions leaves the right
    // rows open when the list gains or loses a scan.
    if (!expandedScanIDs_.erase(id)) expandedScanIDs_.insert(id);
    rebuild();
}

void DiskCleanupHomeView::rebuild() {
    // Cleared before anything is read, so a change that arrives from here on queues a fresh
    // rebuild.
    rebuildQueued_ = false;
    // The old layout has to go along with the widgets, because a QWidget accepts a new layout only
    // when it has none. The two button pointers refer to discarded widgets after this, so they are
    // reset until scanEntries() sets them again.
    Paint::discardContent(page_);
    quickButton_ = nullptr;
    deepButton_ = nullptr;
    auto* column = new QVBoxLayout(page_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(22);
    column->addWidget(header());
    if (navigation_.canResumeDiskWork()) column->addWidget(currentTaskBanner());
    column->addWidget(scanEntries());
    column->addWidget(historySection());
    column->addWidget(scanHistorySection());
    column->addStretch(1);
}

QWidget* DiskCleanupHomeView::header() {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(24);
    auto* texts = stack(4);
    texts->addWidget(Paint::label(text("nav.smartScan"), Theme::Typography::pageTitle(), Theme::ink()));
    texts->addWidget(Paint::label(text("home.card.disk.desc"), Theme::Typography::secondary(), Theme::muted(), true));
    row->addLayout(texts, 1);
    row->addSpacing(12);
    // Without a positive total there is no disk figure to show, so the whole block is left out and
    // the titles take the full width. Once the disk information changes, a rebuild adds it.
    if (scan_.diskTotal() > 0) {
        auto* overview = new QWidget;
        overview->setObjectName(QStringLiteral("diskOverview"));
        overview->setFixedWidth(220);
        auto* s = new QVBoxLayout(overview);
        s->setContentsMargins(0, 0, 0, 0);
        s->setSpacing(4);
        auto* name = new QHBoxLayout;
        name->setSpacing(6);
        name->addStretch(1);
        name->addWidget(new SymbolView("internaldrive", 13, Theme::muted()));
        auto* label =
            new ElidedLabel(Paint::qs(scan_.diskDisplayName()), Theme::Typography::secondaryStrong(), Theme::muted());
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        name->addWidget(label);
        s->addLayout(name);
        auto* free = Paint::label(text("deep.report.free"), Theme::Typography::caption(), Theme::muted());
        s->addWidget(free, 0, Qt::AlignRight);
        s->addWidget(Paint::label(Paint::qs(formatGB(scan_.diskFree())),
                                  Theme::Typography::monospacedDigits(Theme::Typography::system(22, QFont::DemiBold)),
                                  Theme::ink()),
                     0, Qt::AlignRight);
        overview->setAccessibleName(Paint::qs(scan_.diskDisplayName()));
        row->addWidget(overview);
    }
    return box;
}

QWidget* DiskCleanupHomeView::currentTaskBanner() {
    auto* banner = new TaskBanner;
    // currentTaskShown() finds the banner by this name, so the two strings must stay the same.
    banner->setObjectName(QStringLiteral("currentTask"));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(14);
    // Work that is still running and work that merely waits to be continued share the banner; this
    // flag picks both the symbol and the wording.
    const bool running = navigation_.diskWorkInProgress();
    row->addWidget(new IconBox(running ? "arrow.triangle.2.circlepath" : "clock.arrow.circlepath", Theme::blue(),
                               Theme::iconBoxBlue(), 42, 18, 8));
    auto* texts = stack(3);
    texts->addWidget(Paint::label(text("disk.current.title"), Theme::Typography::bodyStrong(), Theme::ink()));
    texts->addWidget(
        Paint::label(Paint::qs(L(running ? "disk.current.running" : "disk.current.ready", navigation_.diskWorkTitle())),
                     Theme::Typography::secondary(), Theme::muted(), true));
    row->addLayout(texts, 1);
    row->addSpacing(12);
    auto* resume = new ContinueButton(text("disk.current.continue"));
    // Goes directly to the navigation state. If that changes the disk work, the page follows
    // through the diskWorkChanged signal.
    connect(resume, &QAbstractButton::clicked, &navigation_, &NavigationState::resumeDiskWork);
    row->addWidget(resume);
    return banner;
}

QWidget* DiskCleanupHomeView::scanEntries() {
    auto* box = new QWidget;
    auto* s = stack(10);
    box->setLayout(s);
    s->addWidget(Paint::label(text("disk.entries.title"), Theme::Typography::sectionTitle(), Theme::ink()));
    auto* card = new Card;
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    const bool busy = navigation_.diskWorkInProgress();
    struct Entry {
        const char* symbol;
        QColor color, background;
        const char* title;
        const char* subtitle;
        // Held as finished text, unlike the title and subtitle keys, because the deep entry's
        // caption comes from the report state at the time of the rebuild.
        QString button;
        PrimaryButton::Tint tint;
        const char* help;
        bool deep;
    };
    const Entry entries[] = {
        {"bolt.fill", Theme::blue(), Theme::iconBoxBlue(), "quick.title", "quick.subtitle", text("quick.start"),
         PrimaryButton::Tint::blue, "quick.startHelp", false},
        {"sparkle.magnifyingglass", Theme::purpleDeep(), Theme::purpleBg2(), "deep.title", "deep.subtitle",
         Paint::qs(report_.deepEntryTitle()), PrimaryButton::Tint::purple, "deep.startHelp", true},
    };
    for (const auto& e : entries) {
        // The deep entry is the second of the two, so this draws one line between them and none
        // above the first. A third entry would need another test.
        if (e.deep) rows->addWidget(new RuleLine(Theme::line(), 72));
        auto* row = new QHBoxLayout;
        row->setContentsMargins(16, 14, 16, 14);
        row->setSpacing(14);
        row->addWidget(new IconBox(e.symbol, e.color, e.background, 44, 19, 8));
        auto* texts = stack(4);
        texts->addWidget(Paint::label(text(e.title), Theme::Typography::bodyStrong(), Theme::ink()));
        texts->addWidget(Paint::label(text(e.subtitle), Theme::Typography::secondary(), Theme::muted(), true));
        // Only the deep entry depends on the AI service; the quick scan stays available without
        // it.
        const bool unavailable = e.deep && !report_.aiServiceConfigured();
        if (unavailable) {
            // Said before anything starts: a scan would only end in a report
            // that cannot come.
            auto* note =
                Paint::label(text("deep.notConfigured"), Theme::Typography::secondary(), Theme::amberDark(), true);
            note->setObjectName(QStringLiteral("deep.notConfigured"));
            note->setTextInteractionFlags(Qt::TextSelectableByMouse);
            texts->addWidget(note);
        }
        row->addLayout(texts, 1);
        row->addSpacing(16);
        auto* actions = stack(5);
        auto* button = new PrimaryButton("arrow.right", e.button, 38, false, e.tint);
        // Running disk work disables both buttons, a missing service just the deep one. The
        // tooltip explains the missing service and otherwise keeps its usual help, also while work
        // is running.
        button->setEnabled(!busy && !unavailable);
        button->setToolTip(text(unavailable ? "deep.notConfigured.short" : e.help));
        actions->addWidget(button, 0, Qt::AlignRight);
        if (e.deep) {
            connect(button, &QAbstractButton::clicked, &scan_, [this] { scan_.startScan("disk_home_deep"); });
            deepButton_ = button;
            // Offered only while no disk work runs. The missing service is not tested here, so a
            // saved report can be reopened even when the button for a new scan is disabled.
            if (report_.hasSavedDeepReport() && !busy) {
                auto* resume =
                    new LinkButton(text("deep.resume"), Theme::Typography::captionStrong(), Theme::blueDeep());
                connect(resume, &QAbstractButton::clicked, &report_, &DeepReportState::resumeSavedDeepReport);
                actions->addWidget(resume, 0, Qt::AlignRight);
            }
        } else {
            connect(button, &QAbstractButton::clicked, &scan_, [this] { scan_.startQuickScan("disk_home_quick"); });
            quickButton_ = button;
        }
        row->addLayout(actions);
        rows->addLayout(row);
    }
    s->addWidget(card);
    return box;
}

QWidget* DiskCleanupHomeView::historySection() {
    auto* box = new QWidget;
    auto* s = stack(10);
    box->setLayout(s);
    auto* heading = stack(3);
    heading->addWidget(Paint::label(text("disk.history.title"), Theme::Typography::sectionTitle(), Theme::ink()));
    heading->addWidget(
        Paint::label(text("disk.history.subtitle"), Theme::Typography::secondary(), Theme::muted(), true));
    s->addLayout(heading);
    if (error_) {
        auto* error = new SymbolTextButton("exclamationmark.triangle", text("disk.history.loadError"),
                                           Theme::Typography::caption(), Theme::red());
        error->setObjectName(QStringLiteral("loadError"));
        error->setAttribute(Qt::WA_TransparentForMouseEvents);
        s->addWidget(error, 0, Qt::AlignLeft);
    }
    // The pointers refer into cleanupRecords_, which apply() replaces, so they may be used only
    // within this call. The rows copy what their click handlers need.
    std::vector<const CleanRecord*> disk;
    for (const auto& r : cleanupRecords_) {
        if (r.isDiskCleanup()) disk.push_back(&r);
    }
    // Three cases remain: no answer yet shows the spinner, at least one disk cleanup shows the
    // list, and everything else shows the empty card. That last case covers a history holding only
    // other kinds of cleanup, and a failed load, where the card stands below the error line.
    if (!loaded_ && !error_) {
        auto* holder = new QWidget;
        holder->setMinimumHeight(64);
        auto* c = new QHBoxLayout(holder);
        c->addWidget(new Spinner(Theme::blue(), 20), 0, Qt::AlignCenter);
        s->addWidget(holder);
    } else if (!disk.empty()) {
        auto* card = new Card;
        auto* rows = new QVBoxLayout(card);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        for (std::size_t i = 0; i < disk.size(); ++i) {
            // The 64 is where a row's text begins: a margin of 14, an icon box of 38 and a gap of
            // 12. The test on i keeps a line from appearing above the first row.
            if (i > 0) rows->addWidget(new RuleLine(Theme::line(), 64));
            rows->addWidget(cleanupHistoryRow(*disk[i]));
        }
        s->addWidget(card);
    } else {
        auto* card = new Card(8, Theme::surface(), Theme::border());
        card->setObjectName(QStringLiteral("historyEmpty"));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(16, 16, 16, 16);
        row->setSpacing(14);
        row->addWidget(new IconBox("clock.arrow.circlepath", Theme::faint(), Theme::pillBg(), 42, 18, 8));
        auto* texts = stack(3);
        texts->addWidget(Paint::label(text("trash.empty.title"), Theme::Typography::bodyStrong(), Theme::ink()));
        texts->addWidget(Paint::label(text("trash.empty.desc"), Theme::Typography::secondary(), Theme::muted(), true));
        row->addLayout(texts, 1);
        s->addWidget(card);
    }
    return box;
}

QWidget* DiskCleanupHomeView::cleanupHistoryRow(const CleanRecord& record) {
    // One outcome feeds the icon, the capsule and the colour of the freed size, so they cannot
    // disagree within a row.
    const CleanupOutcomeState outcome = P::outcome(record);
    // The qualified name is required: the variable being declared hides the function of the same
    // name from this point on.
    const QColor color = Theme::color(tessary::color(outcome));
    auto* button = new RowButton;
    button->setObjectName(Paint::qs("disk.cleanup.record." + record.id.text()));
    button->setToolTip(text("home.history.details"));
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(14, 13, 14, 13);
    row->setSpacing(12);
    row->addWidget(new IconBox(std::string(icon(outcome)), color, tinted(color, 0.1), 38, 16, 8));
    auto* texts = stack(4);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto* title = Paint::label(Paint::qs(L(P::titleKey(record))), Theme::Typography::bodyStrong(), Theme::ink());
    // cleanupTitles() collects the labels with this name and cleanupRowCount() counts them, so
    // each row must carry exactly one.
    title->setObjectName(QStringLiteral("cleanupTitle"));
    titleRow->addWidget(title);
    titleRow->addWidget(new Capsule(Paint::qs(L(titleKey(outcome))), color, tinted(color, 0.1)));
    titleRow->addStretch(1);
    texts->addLayout(titleRow);
    texts->addWidget(Paint::label(Paint::qs(LDate(record.date, DateStyle::mediumStyle, DateStyle::shortStyle)),
                                  Theme::Typography::caption(), Theme::muted()));
    auto* detail = new ElidedLabel(Paint::qs(P::detailText(record)), Theme::Typography::caption(), Theme::slate());
    detail->setObjectName(QStringLiteral("cleanupDetail"));
    texts->addWidget(detail);
    row->addLayout(texts, 1);
    row->addSpacing(12);
    auto* figures = stack(3);
    figures->addWidget(Paint::label(Paint::qs(formatBytes(record.freedBytes)),
                                    Theme::Typography::monospacedDigits(Theme::Typography::bodyStrong()), color),
                       0, Qt::AlignRight);
    figures->addWidget(
        Paint::label(Paint::qs(L("done.freed") + " \u00B7 " + LP("home.stat.itemsCount", record.displayItemCount())),
                     Theme::Typography::caption(), Theme::muted()),
        0, Qt::AlignRight);
    row->addLayout(figures);
    row->addWidget(new SymbolView("chevron.right", 11, Theme::faint()));
    // Each row button in this view is filled first and sealed afterwards; new content belongs
    // above this call.
    button->sealChildren();
    // The id is copied as text because the record can be replaced by a later load while the row is
    // still on screen.
    const QString id = Paint::qs(record.id.text());
    connect(button, &QAbstractButton::clicked, this, [this, id] { emit historyRequested(id); });
    return button;
}

QWidget* DiskCleanupHomeView::scanHistorySection() {
    auto* box = new QWidget;
    auto* s = stack(10);
    box->setLayout(s);
    const auto& scans = diskHistory_.diskScans();
    // The error appears in two places: a red symbol in the heading, visible even when the list is
    // folded, and a full line once it is open.
    const bool storageError = diskHistory_.diskHistoryError();
    auto* toggle = new RowButton;
    toggle->setObjectName(QStringLiteral("disk.scanHistory.toggle"));
    auto* row = new QHBoxLayout(toggle);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(Paint::label(text("disk.history.scanArchive"), Theme::Typography::sectionTitle(), Theme::ink()));
    row->addWidget(Paint::label(Paint::qs(LNumber(static_cast<std::int64_t>(scans.size()))),
                                Theme::Typography::captionStrong(), Theme::muted()));
    if (storageError) row->addWidget(new SymbolView("exclamationmark.triangle", 13, Theme::red()));
    row->addStretch(1);
    row->addWidget(new SymbolView(scansExpanded_ ? "chevron.up" : "chevron.down", 11, Theme::faint()));
    toggle->sealChildren();
    connect(toggle, &QAbstractButton::clicked, this, [this] {
        // setScansExpanded() rebuilds at once and would discard this button inside its own click,
        // so the call waits for the event loop. The flag is read when the call runs, not when the
        // click happens, so two quick clicks cancel each other out.
        QMetaObject::invokeMethod(
            this, [this] { setScansExpanded(!scansExpanded_); }, Qt::QueuedConnection);
    });
    s->addWidget(toggle);
    // A folded section ends here with just its heading, count and arrow; no scan rows are built.
    if (!scansExpanded_) return box;
    if (storageError) {
        auto* error = new SymbolTextButton("exclamationmark.triangle", text("disk.history.storageError"),
                                           Theme::Typography::caption(), Theme::red());
        error->setAttribute(Qt::WA_TransparentForMouseEvents);
        s->addWidget(error, 0, Qt::AlignLeft);
    }
    if (scans.empty()) {
        auto* card = new Card(8, Theme::surface(), Theme::border());
        auto* texts = new QVBoxLayout(card);
        texts->setContentsMargins(16, 16, 16, 16);
        texts->setSpacing(4);
        texts->addWidget(Paint::label(text("disk.history.empty.title"), Theme::Typography::bodyStrong(), Theme::ink()));
        texts->addWidget(
            Paint::label(text("disk.history.empty.desc"), Theme::Typography::secondary(), Theme::muted(), true));
        s->addWidget(card);
        return box;
    }
    auto* card = new Card;
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (std::size_t i = 0; i < scans.size(); ++i) {
        if (i > 0) rows->addWidget(new RuleLine(Theme::line(), 64));
        rows->addWidget(scanHistoryRow(i));
    }
    s->addWidget(card);
    return box;
}

QWidget* DiskCleanupHomeView::scanHistoryRow(std::size_t index) {
    // The index must be within the current list, which holds because the caller loops over that
    // same list in the same pass. The summary is a copy, so the row does not depend on the list
    // afterwards.
    const DiskScanSummary summary = diskHistory_.diskScans()[index];
    const bool quick = summary.mode == DiskScanRecord::Mode::quick;
    // Looked up by id, so a row opened before a rebuild is drawn open again.
    const bool open = expandedScanIDs_.contains(summary.id);
    auto* box = new QWidget;
    auto* column = stack(0);
    box->setLayout(column);
    auto* button = new RowButton;
    button->setObjectName(Paint::qs("disk.scan.record." + summary.id));
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(14, 13, 14, 13);
    row->setSpacing(12);
    row->addWidget(quick ? new IconBox("bolt.fill", Theme::blue(), Theme::iconBoxBlue(), 38, 16, 8)
                         : new IconBox("sparkles", Theme::purpleDeep(), Theme::purpleBg2(), 38, 16, 8));
    row->addLayout(scanTitles(summary), 1);
    row->addSpacing(12);
    row->addLayout(scanFigures(summary));
    row->addWidget(new SymbolView(open ? "chevron.down" : "chevron.right", 11, Theme::faint()));
    button->sealChildren();
    const std::string id = summary.id;
    connect(button, &QAbstractButton::clicked, this, [this, id] {
        // As with the section's toggle, the rebuild must wait until the click is over. The inner
        // lambda needs its own copy of the id, since it runs after the outer one has returned.
        QMetaObject::invokeMethod(
            this, [this, id] { toggleScan(id); }, Qt::QueuedConnection);
    });
    column->addWidget(button);
    if (!open) return box;
    column->addLayout(scanFacts(summary));
    return box;
}

// An open scan's record: when it was scanned and, for a deep scan, when it
// was analyzed, with the way back into a saved report of it.
QVBoxLayout* DiskCleanupHomeView::scanFacts(const DiskScanSummary& summary) {
    auto* facts = new QVBoxLayout;
    // The left margin of 64 lines the facts up with the row's text above: 14 margin, 38 icon box
    // and 12 gap.
    facts->setContentsMargins(64, 0, 64, 16);
    facts->setSpacing(7);
    facts->addLayout(
        factLine("externaldrive", "disk.history.scanRecord",
                 Paint::qs(summary.scannedAt ? LDate(*summary.scannedAt, DateStyle::mediumStyle, DateStyle::shortStyle)
                                             : L("time.unknown"))));
    // A quick scan has no analysis, so it gets neither the analysis line nor a way into a report.
    if (summary.mode != DiskScanRecord::Mode::quick) {
        facts->addLayout(factLine(
            "sparkles", "disk.history.analysisRecord",
            Paint::qs(summary.generatedAt ? LDate(*summary.generatedAt, DateStyle::mediumStyle, DateStyle::shortStyle)
                                          : L("disk.status.analysisIncomplete"))));
        const auto& session = report_.deepSession();
        // The report state has one deep session, so the link belongs only to the scan whose id
        // matches it. The session is tested before its id is read because there may be none.
        // Running disk work hides the link, as it does for the one in scanEntries().
        if (session && session->id == summary.id && report_.hasSavedDeepReport() && !navigation_.diskWorkInProgress()) {
            auto* resume = new SymbolTextButton("arrow.right.circle", text("deep.resume"),
                                                Theme::Typography::secondaryStrong(), Theme::blueDeep());
            connect(resume, &QAbstractButton::clicked, &report_, &DeepReportState::resumeSavedDeepReport);
            facts->addWidget(resume, 0, Qt::AlignLeft);
        }
    }
    return facts;
}

// Searches the whole tree below page_, so the answer describes the last rebuild; a change that is
// still queued does not show yet.
bool DiskCleanupHomeView::currentTaskShown() const {
    return page_->findChild<QWidget*>(QStringLiteral("currentTask")) != nullptr;
}

bool DiskCleanupHomeView::diskOverviewShown() const {
    return page_->findChild<QWidget*>(QStringLiteral("diskOverview")) != nullptr;
}

// True only when the last finished load failed. A scan storage error has no such name and does not
// count.
bool DiskCleanupHomeView::loadErrorShown() const {
    return page_->findChild<QWidget*>(QStringLiteral("loadError")) != nullptr;
}

// Counts the rows drawn, not the records held: it is 0 while the spinner shows, and cleanups of
// other kinds are left out.
int DiskCleanupHomeView::cleanupRowCount() const { return static_cast<int>(cleanupTitles().size()); }

QStringList DiskCleanupHomeView::cleanupTitles() const {
    QStringList out;
    for (auto* l : page_->findChildren<QLabel*>(QStringLiteral("cleanupTitle"))) out << l->text();
    return out;
}

QStringList DiskCleanupHomeView::cleanupDetails() const {
    QStringList out;
    // Both the type and the name must match, so a detail line built from another label class would
    // be missed here.
    for (auto* l : page_->findChildren<ElidedLabel*>(QStringLiteral("cleanupDetail"))) out << l->text();
    return out;
}

}  // namespace tessary

#include "moc_DiskCleanupHomeView.cpp"
