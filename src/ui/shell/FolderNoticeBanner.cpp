/*
 * Builds a warning strip from the folder state: an icon, a title with one line per replaced folder
 * variable, and a dismiss button. The texts are made once in the constructor and are not refreshed
 * afterwards. Only visibility follows the state: a click on the button goes to the state, and the
 * banner shows or hides when `shownChanged` arrives.
 */
#include "ui/shell/FolderNoticeBanner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "app/shell/FolderNoticeState.h"
#include "core/i18n/Localization.h"
#include "ui/components/Paint.h"
#include "ui/components/SecondaryButton.h"
#include "ui/components/SymbolView.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {

FolderNoticeBanner::FolderNoticeBanner(FolderNoticeState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("window.folderNotice"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 12, 12);
    row->setSpacing(10);
    row->addWidget(new SymbolView("exclamationmark.triangle", 14, Theme::tipIcon()), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(Paint::label(Paint::qs(L("notice.folder.title")), Theme::Typography::secondaryStrong(),
                                  Theme::tipText(), true));
    for (const auto& r : state_.replaced()) {
        const std::string named = tildePath(r.named), used = tildePath(r.used);
        // With nothing held inside, the text takes three values: variable, named folder, used
        // folder. Otherwise the held path goes in as the third of four, before the used folder, so
        // both translations depend on this order.
        const std::string line =
            r.heldInside.empty() ? L("notice.folder.replaced", r.variable, named, used)
                                 : L("notice.folder.replacedHolding", r.variable, named, tildePath(r.heldInside), used);
        // Kept as well as shown, so that `lines()` returns exactly the text of the labels.
        lines_.push_back(Paint::qs(line));
        auto* label = Paint::label(lines_.back(), Theme::Typography::secondary(), Theme::tipText(), true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts->addWidget(label);
    }
    // The stretch gives spare width to the texts, which keeps the button at the right edge.
    row->addLayout(texts, 1);
    dismiss_ = new SecondaryButton(std::string("xmark"), Paint::qs(L("notice.dismiss")), 28);
    dismiss_->setObjectName(QStringLiteral("window.folderNotice.dismiss"));
    dismiss_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(dismiss_, &QAbstractButton::clicked, &state_, &FolderNoticeState::dismiss);
    row->addWidget(dismiss_, 0, Qt::AlignTop);
    // The height never grows past the size hint, so spare height in a column goes to its other
    // widgets.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    // Parentless at first: only ever hidden here, never shown as a window.
    if (!state_.shown()) hide();
    connect(&state_, &FolderNoticeState::shownChanged, this, [this] { setVisible(state_.shown()); });
}

void FolderNoticeBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The half-pixel inset keeps a one-pixel outline, centred on the shape's edge, inside the
    // widget.
    Paint::roundedRect(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, Theme::tipBg(), Theme::tipBorder());
}

}  // namespace tessary

#include "moc_FolderNoticeBanner.cpp"
