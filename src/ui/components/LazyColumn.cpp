#include "ui/components/LazyColumn.h"

#include <QEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

#include "ui/theme/Theme.h"

namespace tessary {
namespace {

// Without a scroll area yet (before the column is placed in one), the first
// rows are made up to about a tall window's height.
constexpr int kFirstScreen = 1400;

}  // namespace

LazyColumn::LazyColumn(int count, int estimatedHeight, Factory make, int spacing, bool dividers, QWidget* parent)
    : QWidget(parent),
      make_(std::move(make)),
      estimate_(std::max(1, estimatedHeight)),
      spacing_(spacing),
      dividers_(dividers),
      rows_(std::size_t(std::max(0, count)), nullptr),
      tops_(rows_.size(), 0),
      heights_(rows_.size(), -1) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    buildVisible();
}

int LazyColumn::builtCount() const {
    return int(std::ranges::count_if(rows_, [](QWidget* row) { return row != nullptr; }));
}

int LazyColumn::measure(QWidget* row) const {
    if (width() > 0 && row->hasHeightForWidth()) return row->heightForWidth(width());
    return row->sizeHint().height();
}

int LazyColumn::placeholderHeight() const {
    long long sum = 0;
    int made = 0;
    for (const int h : heights_) {
        if (h < 0) continue;
        sum += h;
        ++made;
    }
    return made > 0 ? int(sum / made) : estimate_;
}

void LazyColumn::place() {
    if (placing_) return;
    placing_ = true;
    int minWidth = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i] == nullptr) continue;
        heights_[i] = measure(rows_[i]);
        minWidth = std::max(minWidth, rows_[i]->minimumSizeHint().width());
    }
    const int placeholder = placeholderHeight();
    int y = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (i > 0) y += spacing_;
        tops_[i] = y;
        const int h = heights_[i] >= 0 ? heights_[i] : placeholder;
        if (rows_[i] != nullptr) rows_[i]->setGeometry(0, y, width(), h);
        y += h;
    }
    setMinimumWidth(minWidth);
    setFixedHeight(y);
    update();
    placing_ = false;
}

void LazyColumn::attach() {
    if (scroll_) return;
    for (QWidget* up = parentWidget(); up != nullptr; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up)) {
            scroll_ = area;
            viewport_ = area->viewport();
            viewport_->installEventFilter(this);
            connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &LazyColumn::buildVisible);
            return;
        }
    }
}

void LazyColumn::buildVisible() {
    attach();
    place();
    int top = 0;
    int bottom = kFirstScreen;
    if (scroll_ != nullptr && scroll_->viewport()->height() > 0) {
        // The visible part in this column's coordinates, widened by a screen
        // above and below so that a scroll finds its rows made.
        const int page = scroll_->viewport()->height();
        top = mapFrom(scroll_->viewport(), QPoint(0, 0)).y() - page;
        bottom = top + 3 * page;
    }
    // A made row may be taller or shorter than its place, which moves those
    // below it: place after each pass and look again.
    for (int pass = 0; pass < 8; ++pass) {
        bool again = false;
        const int placeholder = placeholderHeight();
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            const int h = heights_[i] >= 0 ? heights_[i] : placeholder;
            if (tops_[i] > bottom) break;
            if (rows_[i] != nullptr || tops_[i] + h < top) continue;
            rows_[i] = make_(int(i));
            rows_[i]->setParent(this);
            rows_[i]->show();
            heights_[i] = measure(rows_[i]);
            again = true;
        }
        if (!again) break;
        place();
    }
}

void LazyColumn::scheduleBuild() {
    if (scheduled_) return;
    scheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            scheduled_ = false;
            // A discarded screen waits hidden for its deletion; it makes
            // nothing more.
            if (window()->isVisible()) buildVisible();
        },
        Qt::QueuedConnection);
}

bool LazyColumn::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::ParentChange:
            attach();
            scheduleBuild();
            break;
        case QEvent::Resize:
            place();
            scheduleBuild();
            break;
        default:
            break;
    }
    return QWidget::event(event);
}

bool LazyColumn::eventFilter(QObject* watched, QEvent* event) {
    // The viewport's events still come while the scroll area around it is
    // being destroyed, when the area can no longer be asked for it.
    if (event->type() == QEvent::Resize && viewport_ != nullptr && watched == viewport_) scheduleBuild();
    return QWidget::eventFilter(watched, event);
}

void LazyColumn::paintEvent(QPaintEvent*) {
    if (!dividers_ || rows_.size() < 2) return;
    QPainter p(this);
    const QRect visible = visibleRegion().boundingRect();
    for (std::size_t i = 1; i < rows_.size(); ++i) {
        const int y = tops_[i] - spacing_ + (spacing_ - 1) / 2;
        if (y < visible.top() - 1) continue;
        if (y > visible.bottom()) break;
        p.fillRect(QRect(0, y, width(), 1), Theme::line());
    }
}

}  // namespace tessary

#include "moc_LazyColumn.cpp"
