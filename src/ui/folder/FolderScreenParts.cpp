/*
 * Supplies small widgets and helpers for folder screens: a divider band and a symbol button
 * painted by hand behind factory functions, name and size figures for rows, and the set-up, reload
 * and tooltip handling of a list view. The functions keep no state between calls. The two
 * factories return widgets without a parent, so the caller has to give them one or delete them.
 */
#include "ui/folder/FolderScreenParts.h"

#include <QAbstractButton>
#include <QHelpEvent>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/i18n/FormatBytes.h"
#include "ui/components/Paint.h"
#include "ui/theme/Theme.h"

namespace tessary::FolderScreenParts {
namespace {

class Band final : public QWidget {
public:
    explicit Band(bool lineOnTop) : lineOnTop_(lineOnTop) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Theme::white());
        // Painted after the white fill, which would otherwise cover it; height() - 1 is the last
        // pixel row inside the widget.
        p.fillRect(QRect(0, lineOnTop_ ? 0 : height() - 1, width(), 1), Theme::divider());
    }

private:
    bool lineOnTop_;
};

class SymbolButton final : public QAbstractButton {
public:
    SymbolButton(std::string symbol, int side, double radius, QColor fill, QColor color, double size)
        : symbol_(std::move(symbol)), radius_(radius), fill_(std::move(fill)), color_(std::move(color)), size_(size) {
        setFixedSize(side, side);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = fill_;
        // The pressed shade is worked out on a copy, so fill_ is back at the first paint after the
        // release.
        if (isDown()) fill = fill.darker(108);
        Paint::roundedRect(p, QRectF(rect()), radius_, fill);
        Paint::symbol(p, QRectF(rect()), symbol_, size_, color_);
    }

private:
    std::string symbol_;
    double radius_;
    QColor fill_;
    QColor color_;
    double size_;
};

}  // namespace

QAbstractButton* symbolButton(const std::string& symbol, int side, double radius, const QColor& fill,
                              const QColor& color, double symbolSize) {
    return new SymbolButton(symbol, side, radius, fill, color, symbolSize);
}

std::string folderName(const std::optional<std::string>& root) {
    if (!root) return {};
    std::filesystem::path path(*root);
    // A trailing slash leaves the file name empty: "/a/b/" steps up to "/a/b" and gives "b". For
    // "/" the parent is "/" again and the result stays empty.
    if (!path.has_filename()) path = path.parent_path();
    return path.filename().string();
}

std::string fileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

std::int64_t shownAfterBytes(std::int64_t size, std::int64_t saving) {
    // The step of the unit the size is shown in (one decimal of a gigabyte,
    // whole megabytes, whole kilobytes, bytes).
    const std::int64_t step = size >= 1'000'000'000 ? 100'000'000
                              : size >= 1'000'000   ? 1'000'000
                              : size >= 1000        ? 1000
                                                    : 1;
    // nearbyint takes halves to the even step in the default mode: at a step of 1'000'000,
    // 2'500'000 becomes 2'000'000 and 3'500'000 becomes 4'000'000.
    const auto rounded = [step](std::int64_t bytes) {
        return static_cast<std::int64_t>(std::nearbyint(static_cast<double>(bytes) / static_cast<double>(step))) * step;
    };
    // std::clamp needs ordered bounds, so a negative size counts as 0 here. A saving above the
    // size is cut to the size.
    const std::int64_t kept = std::clamp<std::int64_t>(saving, 0, std::max<std::int64_t>(0, size));
    const std::int64_t after = bytesAfterSaving(rounded(size), rounded(kept));
    // A copy smaller than one unit of its original's size would read "0 KB"
    // when rounded alike: it is shown as itself.
    const std::int64_t real = bytesAfterSaving(size, kept);
    // With size 1'200'000 and saving 900'000 both round to 1'000'000 and leave 0, so the real
    // 300'000 is returned.
    if (after < step && real > 0) return real;
    return after;
}

void tint(QProgressBar* bar, const QColor& color) {
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Highlight, color);
    bar->setPalette(palette);
}

QWidget* band(bool lineOnTop) { return new Band(lineOnTop); }

void setUpList(QListView* list) {
    list->setResizeMode(QListView::Adjust);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->verticalScrollBar()->setSingleStep(24);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    list->setFrameShape(QFrame::NoFrame);
    list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
}

void reloadKeepingPlace(QListView* list, const std::function<void()>& reload) {
    const int scroll = list->verticalScrollBar()->value();
    reload();
    // Lays the rows out before the scroll bar is set, because setValue clamps to the range the bar
    // has at that moment. A list that got shorter ends at its new bottom.
    list->doItemsLayout();
    list->verticalScrollBar()->setValue(scroll);
}

bool answerToolTip(QListView* list, QEvent* event, const QString& tip, const QRect& area) {
    if (tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
    } else {
        // The cast needs a QEvent::ToolTip event; `area` is in the viewport's coordinates.
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, list->viewport(), area);
    }
    return true;
}

}  // namespace tessary::FolderScreenParts
