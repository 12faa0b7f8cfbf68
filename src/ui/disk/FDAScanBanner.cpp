/*
 * Shows a blocked panel, a granted panel or nothing, as modeFor() decides from the Full Disk
 * Access state. Each of that state's three change signals leads to rebuild(), which throws the
 * content away and builds it anew. The buttons only call operations on the states; they don't
 * alter the panel themselves, so it changes when a signal comes back. The recheck made on
 * returning to the application reaches the banner by the same way.
 */
#include "ui/disk/FDAScanBanner.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/disk/DiskScanState.h"
#include "app/disk/FullDiskAccessState.h"
#include "core/i18n/Localization.h"
#include "ui/components/Paint.h"
#include "ui/components/SecondaryButton.h"
#include "ui/components/SymbolTextButton.h"
#include "ui/components/SymbolView.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {

FDAScanBanner::FDAScanBanner(FullDiskAccessState& fda, DiskScanState& scan, QWidget* parent)
    : QWidget(parent), fda_(fda), scan_(scan) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(&fda_, &FullDiskAccessState::fdaBlockedChanged, this, &FDAScanBanner::rebuild);
    connect(&fda_, &FullDiskAccessState::fdaJustGrantedChanged, this, &FDAScanBanner::rebuild);
    connect(&fda_, &FullDiskAccessState::fdaBannerDismissedChanged, this, &FDAScanBanner::rebuild);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &FDAScanBanner::applicationStateChanged);
    rebuild();
}

// A dismissal silences only the blocked panel: with all three inputs true the result is still
// granted.
FDAScanBanner::Mode FDAScanBanner::modeFor(bool justGranted, bool hasBlocked, bool dismissed) {
    if (justGranted) return Mode::granted;
    if (hasBlocked && !dismissed) return Mode::blocked;
    return Mode::none;
}

// The separator goes before each name but the first, so three names get two separators and a
// single name gets none. rebuild() calls this only in blocked mode, where the list has at least
// one target.
std::string FDAScanBanner::blockedMessage(const std::vector<FDATarget>& blocked) {
    std::string names;
    const std::string separator = L("common.listSeparator");
    for (const auto& target : blocked) {
        if (!names.empty()) names += separator;
        names += target.name();
    }
    return L("fda.blocked.message", names);
}

QString FDAScanBanner::messageText() const { return message_; }

// Access is granted outside the application, in the system settings, so becoming active again is
// the moment when the answer may have changed.
void FDAScanBanner::applicationStateChanged(Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive && mode_ != Mode::none) fda_.recheckFDABlocked();
}

void FDAScanBanner::rebuild() {
    mode_ = modeFor(fda_.fdaJustGranted(), !fda_.fdaBlocked().empty(), fda_.fdaBannerDismissed());
    Paint::discardContent(this);
    // The discarded widgets are what these pointers referred to. Clearing them here also covers
    // the early returns: both buttons stay null with no panel, and dismiss_ stays null in the
    // granted one.
    row_ = nullptr;
    action_ = nullptr;
    dismiss_ = nullptr;
    message_.clear();
    // Nothing to show takes no space. Shown again only inside a parent: a
    // parentless widget made visible would become a window of its own.
    if (mode_ == Mode::none) {
        hide();
        return;
    }
    if (isHidden() && parentWidget()) show();

    const bool granted = mode_ == Mode::granted;
    message_ = Paint::qs(granted ? L("fda.granted.message") : blockedMessage(fda_.fdaBlocked()));
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(14, 12, 14, 12);
    row_->setSpacing(10);
    auto* icon = new SymbolView(granted ? "checkmark.shield" : "lock.shield", 15, Theme::amberDark());
    row_->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(Paint::label(Paint::qs(L(granted ? "fda.granted.title" : "fda.blocked.title")),
                                  Theme::Typography::system(13, QFont::DemiBold), Theme::ink()));
    texts->addWidget(Paint::label(message_, Theme::Typography::system(12), Theme::muted(), true));
    row_->addLayout(texts, 1);
    row_->addSpacing(12);
    if (granted) {
        auto* rescan = new SecondaryButton("arrow.clockwise", Paint::qs(L("fda.granted.action")), 32);
        // The lambda uses the banner, not only the scan state. The button is the banner's child,
        // and its connection ends with it, so the click cannot outlast the captured pointer.
        connect(rescan, &QAbstractButton::clicked, &scan_, [this] { scan_.topUpFDAScan(); });
        row_->addWidget(rescan, 0, Qt::AlignTop);
        action_ = rescan;
        return;
    }
    auto* open = new SecondaryButton("arrow.up.forward.square", Paint::qs(L("fda.blocked.action")), 32);
    connect(open, &QAbstractButton::clicked, &fda_, &FullDiskAccessState::openFDASettings);
    row_->addWidget(open, 0, Qt::AlignTop);
    auto* close = new SymbolTextButton("xmark", {}, Theme::Typography::system(11, QFont::DemiBold), Theme::faint());
    close->setContentsMargins(6, 6, 6, 6);
    close->setToolTip(Paint::qs(L("fda.blocked.dismiss")));
    close->setAccessibleName(close->toolTip());
    connect(close, &QAbstractButton::clicked, &fda_, &FullDiskAccessState::dismissFDABanner);
    row_->addWidget(close, 0, Qt::AlignTop);
    action_ = open;
    dismiss_ = close;
}

// Qt paints a parent before its children, so this fill lies behind the icon, texts and buttons.
void FDAScanBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Paint::roundedRect(p, QRectF(rect()), 8, Theme::amberBg2());
}

}  // namespace tessary

#include "moc_FDAScanBanner.cpp"
