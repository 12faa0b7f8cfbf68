/*
 * Lays out an amber note with a shield icon beside a title and a detail text, both fetched from
 * the localized strings once, at construction. The child widgets draw themselves where the layout
 * puts them, and the paint handler supplies only the rounded background beneath them.
 */
#include "ui/components/AdminAuthorizationWaitingNote.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "core/i18n/Localization.h"
#include "ui/components/Paint.h"
#include "ui/components/SymbolView.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {

AdminAuthorizationWaitingNote::AdminAuthorizationWaitingNote(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(10);
    auto* icon = new SymbolView("lock.shield", 15, Theme::amberDark());
    icon->setFrameWidth(16);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(Paint::label(Paint::qs(L("admin.waiting.title")), Theme::Typography::bodyStrong(), Theme::ink()));
    texts->addWidget(
        Paint::label(Paint::qs(L("admin.waiting.detail")), Theme::Typography::secondary(), Theme::ink(), true));
    // The stretch of 1, against 0 for the icon, hands the texts the width the icon leaves over.
    row->addLayout(texts, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void AdminAuthorizationWaitingNote::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Paint::roundedRect(p, QRectF(rect()), 11, Theme::amberBg2());
}

}  // namespace tessary

#include "moc_AdminAuthorizationWaitingNote.cpp"
