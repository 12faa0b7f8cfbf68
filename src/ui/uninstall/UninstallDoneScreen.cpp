/*
 * Builds the report shown after an uninstall: the outcome, what was removed, notices and what
 * could not be processed. Everything is read from the UninstallState once, in the constructor, and
 * no state signal is connected, so the result must be in place before the screen is created. Parts
 * with nothing to report are left out, and the builders note in members what they did show.
 * Afterwards only the side margins change, with the width, while the buttons call back into the
 * state.
 */
#include "ui/uninstall/UninstallDoneScreen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "app/uninstall/UninstallState.h"
#include "core/i18n/Localization.h"
#include "ui/components/Card.h"
#include "ui/components/IconBox.h"
#include "ui/components/Paint.h"
#include "ui/components/PrimaryButton.h"
#include "ui/components/SecondaryButton.h"
#include "ui/components/SymbolView.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"
#include "ui/uninstall/UninstallLayout.h"
#include "ui/uninstall/UninstallPresentation.h"

namespace tessary {
namespace {

// Widest the report gets, its own side margins of 36 included, which leaves 848 for the content.
constexpr int kMaxReportWidth = 920;

QWidget* hairline() { return UninstallLayout::hairline(Theme::line()); }

// Shows the shortened path and keeps the full one in the tooltip. The Ignored policy takes the
// text's length out of the width calculation, so a long path cannot widen the row or the page; the
// label takes the room there is, but at least 80.
QLabel* pathLabel(const std::string& path) {
    auto* label =
        Paint::label(Paint::qs(tildePath(std::filesystem::path(path))), Theme::Typography::path(), Theme::muted());
    label->setToolTip(Paint::qs(path));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMinimumWidth(80);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

QWidget* doneMetric(const QString& value, const QString& label) {
    auto* cell = new QWidget;
    auto* column = new QVBoxLayout(cell);
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(5);
    column->addWidget(
        Paint::label(value, Theme::Typography::monospacedDigits(Theme::Typography::metric()), Theme::ink()));
    column->addWidget(Paint::label(label, Theme::Typography::secondary(), Theme::muted()));
    return cell;
}

// Both figures are given the same stretch, so they share the width evenly on either side of the
// divider.
QWidget* doneMetrics(std::int64_t count, std::int64_t freed) {
    auto* metrics = new QWidget;
    auto* metricsColumn = new QVBoxLayout(metrics);
    metricsColumn->setContentsMargins(0, 0, 0, 0);
    metricsColumn->setSpacing(0);
    metricsColumn->addWidget(hairline());
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 16, 0, 16);
    row->setSpacing(0);
    row->addWidget(doneMetric(Paint::qs(LNumber(count)), Paint::qs(L("history.column.items"))), 1);
    auto* divider = hairline();
    // The fixed size of 1 by 48 turns the horizontal line into an upright one.
    divider->setFixedSize(1, 48);
    row->addWidget(divider);
    row->addWidget(doneMetric(Paint::qs(formatBytes(freed)), Paint::qs(L("done.freed"))), 1);
    metricsColumn->addLayout(row);
    metricsColumn->addWidget(hairline());
    return metrics;
}

// One line of the report's lists, ruled off below.
QWidget* ruledLine(QHBoxLayout* row) {
    // Adding the row to the column gives its widgets to the new line, so callers build the row
    // without a parent and need not keep it.
    auto* line = new QWidget;
    auto* lineColumn = new QVBoxLayout(line);
    lineColumn->setContentsMargins(0, 0, 0, 0);
    lineColumn->setSpacing(0);
    lineColumn->addLayout(row);
    lineColumn->addWidget(hairline());
    return line;
}

QWidget* removedRow(const CleanRecordItem& item) {
    auto* r = new QHBoxLayout;
    r->setContentsMargins(0, 11, 0, 11);
    r->setSpacing(12);
    auto* check = new SymbolView("checkmark.circle.fill", 14, Theme::greenDark());
    // The mark has a frame of 20 and is followed by a spacing of 12, the same as in
    // unprocessedRow(), so the texts of both lists start at the same place.
    check->setFrameWidth(20);
    r->addWidget(check);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(Paint::label(Paint::qs(item.name), Theme::Typography::bodyStrong(), Theme::ink()));
    texts->addWidget(pathLabel(item.path));
    r->addLayout(texts, 1);
    r->addSpacing(12);
    r->addWidget(Paint::label(Paint::qs(formatBytes(item.size)),
                              Theme::Typography::monospacedDigits(Theme::Typography::secondaryStrong()), Theme::ink()));
    return ruledLine(r);
}

// An entry may be a path or plain text. "/opt/Foo.app" shows "Foo.app" with the path below it,
// while "Foo" shows just that. If the filename is empty, as for a path ending in a slash, the
// whole entry serves as the name.
QWidget* unprocessedRow(const std::string& entry) {
    auto* r = new QHBoxLayout;
    r->setContentsMargins(0, 10, 0, 10);
    r->setSpacing(12);
    auto* warn = new SymbolView("exclamationmark.triangle", 14, Theme::amberDark());
    warn->setFrameWidth(20);
    r->addWidget(warn, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    const std::string name = std::filesystem::path(entry).filename().string();
    texts->addWidget(Paint::label(Paint::qs(name.empty() ? entry : name), Theme::Typography::body(), Theme::ink()));
    // Only an absolute path gets the second line; for a plain name it would repeat the first.
    if (entry.starts_with('/')) texts->addWidget(pathLabel(entry));
    r->addLayout(texts, 1);
    return ruledLine(r);
}

}  // namespace

// The state is kept by reference and must outlive the screen. The builders append to the same
// column, so the order of the calls is the order on the page.
UninstallDoneScreen::UninstallDoneScreen(UninstallState& state, QWidget* parent) : QWidget(parent), state_(state) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* content = new QWidget;
    // The body is the only widget in this row and fills it. resizeEvent() narrows it by widening
    // the margins of this layout, which is why the layout is kept in a member.
    centre_ = new QHBoxLayout(content);
    centre_->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget;
    centre_->addWidget(body, 1);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(36, 26, 36, 26);
    column->setSpacing(20);

    // Empty without a target; header() then leaves out the subtitle, and the notices are worded
    // with an empty name.
    const std::string appName = state_.target() ? state_.target()->name : std::string();
    column->addLayout(header(appName));
    addRemoved(column);
    addNotices(column, appName);
    addUnprocessed(column);
    column->addStretch();
    outer->addWidget(UninstallLayout::scrollArea(content), 1);

    // The bar back to the list, fixed below the report.
    outer->addWidget(hairline());
    outer->addWidget(backBar());
}

// The outcome worked out from the result decides both symbol and colour, while the title comes
// from a key the state chooses.
QHBoxLayout* UninstallDoneScreen::header(const std::string& appName) {
    const CleanupOutcomeState outcome = UninstallPresentation::outcome(state_.result());
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    const QColor tint = Theme::color(tessary::color(outcome));
    // The background of the icon is the same colour at 12 percent opacity, so it follows the
    // outcome without a second set of colours.
    QColor soft = tint;
    soft.setAlphaF(0.12f);
    icon_ = new IconBox(std::string(tessary::icon(outcome)), tint, soft, 40, 18, 20);
    header->addWidget(icon_);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    title_ = Paint::label(Paint::qs(L(state_.resultTitleKey())), Theme::Typography::pageTitle(), Theme::ink());
    titles->addWidget(title_);
    if (state_.target()) {
        subtitle_ = Paint::label(Paint::qs(appName), Theme::Typography::secondary(), Theme::muted());
        titles->addWidget(subtitle_);
    }
    header->addLayout(titles, 1);
    return header;
}

// Adds nothing if there is no result or nothing was removed, and summaryShown_ is then not set
// here. The two figures are the result's own totals and are not summed up from the rows.
void UninstallDoneScreen::addRemoved(QVBoxLayout* column) {
    const auto& result = state_.result();
    if (!result || result->count <= 0) return;
    summaryShown_ = true;
    // A desktop app's data went to the Trash, not away for good.
    const bool desktop = state_.target() && state_.target()->desktopApp;
    column->addWidget(Paint::label(Paint::qs(L(desktop ? "uninstall.desktopApp.removed" : "cleanup.deleted")),
                                   Theme::Typography::secondary(), Theme::muted()));
    column->addWidget(doneMetrics(result->count, result->freed));

    auto* list = new QVBoxLayout;
    list->setSpacing(0);
    auto* heading = Paint::label(Paint::qs(L("done.detailsTitle")), Theme::Typography::sectionTitle(), Theme::ink());
    heading->setContentsMargins(0, 0, 0, 6);
    list->addWidget(heading);
    for (const auto& item : result->items) {
        list->addWidget(removedRow(item));
        // Counts the rows as they are added, so the number matches what is on the page.
        ++removedRows_;
    }
    column->addLayout(list);
}

// One card per notice, in the state's order. The wording is also collected in notices_ in that
// same order.
void UninstallDoneScreen::addNotices(QVBoxLayout* column, const std::string& appName) {
    for (const UninstallNotice notice : state_.notices()) {
        const QString text = Paint::qs(UninstallPresentation::noticeMessage(notice, appName, state_.strandedAt()));
        notices_ << text;
        auto* card = new Card(11, Theme::amberBg2(), Theme::amberBg2());
        auto* noteColumn = new QVBoxLayout(card);
        noteColumn->setContentsMargins(14, 12, 14, 12);
        noteColumn->setSpacing(10);
        auto* first = new QHBoxLayout;
        first->setSpacing(10);
        auto* symbol = new SymbolView(UninstallPresentation::noticeSymbol(notice), 15, Theme::amberDark());
        symbol->setFrameWidth(16);
        first->addWidget(symbol, 0, Qt::AlignTop);
        auto* message = Paint::label(text, Theme::Typography::system(12.5), Theme::ink(), true);
        message->setTextInteractionFlags(Qt::TextSelectableByMouse);
        first->addWidget(message, 1);
        // For a blocked removal this chooses between two ways to help, and just one of them
        // appears: the button if the settings can be opened, otherwise the hint below the message.
        const bool settings = state_.canOpenPrivacySettings();
        if (notice == UninstallNotice::appManagementBlocked && settings)
            first->addWidget(privacySettingsButton(), 0, Qt::AlignTop);
        noteColumn->addLayout(first);
        // Without a settings pane to send the user to, the notice says what
        // refused the removal and what can be done about it.
        if (notice == UninstallNotice::appManagementBlocked && !settings) {
            auto* hint = Paint::label(Paint::qs(L("uninstall.notice.appManagementHint")), Theme::Typography::system(12),
                                      Theme::muted(), true);
            // 26 is the symbol's frame of 16 plus the spacing of 10, so the hint starts right
            // under the message text. The buttons of protectedDataButtons() use the same inset;
            // change these numbers together.
            hint->setContentsMargins(26, 0, 0, 0);
            noteColumn->addWidget(hint);
        }
        if (notice == UninstallNotice::protectedDataKept) noteColumn->addLayout(protectedDataButtons());
        column->addWidget(card);
    }
}

// Makes a new button at each call, since a widget can sit in one place only and several cards may
// need one. The layout it is added to gives it its parent.
QWidget* UninstallDoneScreen::privacySettingsButton() {
    auto* open = new SecondaryButton("arrow.up.forward.square", Paint::qs(L("uninstall.fda.action")), 32);
    connect(open, &QAbstractButton::clicked, &state_, &UninstallState::openPrivacySettings);
    return open;
}

QHBoxLayout* UninstallDoneScreen::protectedDataButtons() {
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(26, 0, 0, 0);
    buttons->setSpacing(10);
    auto* reveal = new SecondaryButton("folder", Paint::qs(L("common.revealInFinder")), 32);
    // The failures are read at the click and turned into paths then, so the button holds no list
    // of its own.
    connect(reveal, &QAbstractButton::clicked, this, [this] {
        std::vector<std::filesystem::path> paths;
        for (const auto& p : state_.protectedFailures()) paths.emplace_back(p);
        state_.reveal(paths);
    });
    buttons->addWidget(reveal);
    // Left out where the settings cannot be opened; the button that reveals the files is there
    // regardless.
    if (state_.canOpenPrivacySettings()) buttons->addWidget(privacySettingsButton());
    buttons->addStretch();
    return buttons;
}

// Adds nothing if there is no result or no entry failed. It does not depend on addRemoved(): a
// partly successful run shows both lists.
void UninstallDoneScreen::addUnprocessed(QVBoxLayout* column) {
    const auto& result = state_.result();
    if (!result || result->failed.empty()) return;
    auto* list = Paint::sectionList(Paint::qs(L("done.unprocessedTitle")), Theme::amberDark());
    for (const auto& entry : result->failed) {
        list->addWidget(unprocessedRow(entry));
        ++unprocessedRows_;
    }
    // The general hint is for failures without a notice. If there is one, its card above already
    // carries an explanation, and hintShown_ is not set here.
    if (state_.notices().empty()) {
        auto* hint = Paint::label(Paint::qs(L("uninstall.done.failedHint")), Theme::Typography::secondary(),
                                  Theme::amberDark(), true);
        hint->setContentsMargins(0, 12, 0, 0);
        list->addWidget(hint);
        hintShown_ = true;
    }
    column->addLayout(list);
}

// Added to the outer layout and not to the scrolling page, so the way back stays in reach under a
// long report.
QWidget* UninstallDoneScreen::backBar() {
    auto* bar = new QWidget;
    UninstallLayout::fill(bar, Theme::canvas());
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(36, 12, 36, 12);
    barRow->setSpacing(12);
    barRow->addStretch();
    more_ = new PrimaryButton("square.grid.2x2", Paint::qs(L("uninstall.done.more")));
    connect(more_, &QAbstractButton::clicked, &state_, &UninstallState::backToList);
    barRow->addWidget(more_);
    return bar;
}

// Centres the report by sharing the width beyond the maximum between both sides. At 1200 each
// margin is (1200 - 920) / 2 = 140; at 800 the sum would be -60, so it is held at 0 and the report
// uses the full width.
void UninstallDoneScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int side = std::max(0, (width() - kMaxReportWidth) / 2);
    centre_->setContentsMargins(side, 0, side, 0);
}

// The title and the icon are made unconditionally by header() in the constructor, so neither this
// nor headerSymbol() needs a null check.
QString UninstallDoneScreen::titleText() const { return title_->text(); }
const std::string& UninstallDoneScreen::headerSymbol() const { return icon_->icon(); }

}  // namespace tessary

#include "moc_UninstallDoneScreen.cpp"
