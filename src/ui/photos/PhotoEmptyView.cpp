#include "ui/photos/PhotoEmptyView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/photos/PhotoCleanupState.h"
#include "core/i18n/Localization.h"
#include "ui/components/IconBox.h"
#include "ui/components/Paint.h"
#include "ui/components/PrimaryButton.h"
#include "ui/components/SecondaryButton.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {

PhotoEmptyView::Look PhotoEmptyView::look(bool videoOnly) {
    if (videoOnly) return {"nav.photos", "video.slash", "home.video.empty", "home.video.emptyBody"};
    return {"photo.results.backHome", "sparkles", "photo.empty.title", "photo.empty.body"};
}

PhotoEmptyView::PhotoEmptyView(PhotoCleanupState& photo, bool videoOnly, QWidget* parent)
    : QWidget(parent), photo_(photo), videoOnly_(videoOnly) {
    const Look l = look(videoOnly);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Theme::canvas());
    setPalette(palette);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(36, 26, 36, 26);
    outer->setSpacing(0);
    auto* backRow = new QHBoxLayout;
    auto* back = new SecondaryButton(std::string("chevron.left"), Paint::qs(L(l.backKey)), 36);
    connect(back, &QAbstractButton::clicked, this, &PhotoEmptyView::pressBack);
    backRow->addWidget(back);
    backRow->addStretch();
    outer->addLayout(backRow);
    outer->addSpacing(32);
    outer->addStretch(1);

    auto* content = new QWidget;
    content->setMaximumWidth(480);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->addWidget(new IconBox(l.icon, videoOnly ? Theme::purple() : Theme::green(),
                                  videoOnly ? Theme::purpleBg2() : Theme::greenBg2(), 72, 30, 36),
                      0, Qt::AlignHCenter);
    auto* title = Paint::label(Paint::qs(L(l.titleKey)), Theme::Typography::pageTitle(), Theme::ink(), true);
    title->setAlignment(Qt::AlignCenter);
    title->setFixedWidth(440);
    title->setMinimumHeight(title->heightForWidth(440));
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* body = Paint::label(Paint::qs(L(l.bodyKey)), Theme::Typography::body(), Theme::muted(), true);
    body->setAlignment(Qt::AlignCenter);
    // Wrapped at its full width and never squeezed, so it pushes the button
    // down instead of being cut.
    body->setFixedWidth(420);
    body->setMinimumHeight(body->heightForWidth(420));
    column->addWidget(body, 0, Qt::AlignHCenter);
    auto* rescan = new PrimaryButton(std::string("arrow.clockwise"), Paint::qs(L("photo.empty.rescan")), 40);
    connect(rescan, &QAbstractButton::clicked, this, &PhotoEmptyView::pressRescan);
    column->addWidget(rescan, 0, Qt::AlignHCenter);
    outer->addWidget(content, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    outer->addSpacing(80);
}

void PhotoEmptyView::pressBack() { photo_.backToLanding(); }

void PhotoEmptyView::pressRescan() {
    if (videoOnly_) {
        photo_.scanCompressionVideos();
    } else {
        photo_.scan();
    }
}

}  // namespace tessary

#include "moc_PhotoEmptyView.cpp"
