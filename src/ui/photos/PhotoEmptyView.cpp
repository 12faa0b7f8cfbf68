/*
 * Builds the page for a scan without results once, in the constructor: a back button on top and a
 * centred column with icon, title, body text and rescan button. A static lookup picks the icon and
 * text keys for each case. Only the body text changes later: it is filled in during construction
 * and again at each scanningChanged of the shared PhotoCleanupState. Both buttons just hand over
 * to that state; the view switches no page itself.
 */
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
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {

// noVideos counts only together with videoOnly: look(false, true) gives the same photo texts as
// look(false, false). It changes the body key alone, which is why the constructor can leave it out
// for the icon, title and back label.
PhotoEmptyView::Look PhotoEmptyView::look(bool videoOnly, bool noVideos) {
    if (videoOnly)
        return {"nav.photos", "video.slash", "home.video.empty",
                noVideos ? "home.video.noVideosBody" : "home.video.emptyBody"};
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
    // Equal stretches above and below centre the content between fixed gaps of 32 and 80, so it
    // sits 24 above the middle of the space under the back row.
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
    body_ = Paint::label({}, Theme::Typography::body(), Theme::muted(), true);
    body_->setAlignment(Qt::AlignCenter);
    body_->setFixedWidth(420);
    // Writes into body_ and measures it, so the label has to exist with its font and width set by
    // now.
    refreshBody();
    column->addWidget(body_, 0, Qt::AlignHCenter);
    // A scan run again from here may find the folder with or without videos.
    connect(&photo_, &PhotoCleanupState::scanningChanged, this, &PhotoEmptyView::refreshBody);
    auto* rescan = new PrimaryButton(std::string("arrow.clockwise"), Paint::qs(L("photo.empty.rescan")), 40);
    connect(rescan, &QAbstractButton::clicked, this, &PhotoEmptyView::pressRescan);
    column->addWidget(rescan, 0, Qt::AlignHCenter);
    outer->addWidget(content, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    outer->addSpacing(80);
}

QString PhotoEmptyView::bodyText() const { return body_->text(); }

// The folder's path is passed only with the text that names it; the other body texts take no
// argument.
void PhotoEmptyView::refreshBody() {
    const bool noVideos = videoOnly_ && photo_.libraryWithoutVideos();
    const Look l = look(videoOnly_, noVideos);
    body_->setText(noVideos ? Paint::qs(L(l.bodyKey, tildePath(photo_.libraryFolder()))) : Paint::qs(L(l.bodyKey)));
    // Wrapped at its full width and never squeezed, so it pushes the button
    // down instead of being cut.
    body_->setMinimumHeight(body_->heightForWidth(420));
}

void PhotoEmptyView::pressBack() { photo_.backToLanding(); }

// Has to pick the scan by the same flag that chose the texts, or the page would report on one scan
// and run the other.
void PhotoEmptyView::pressRescan() {
    if (videoOnly_) {
        photo_.scanCompressionVideos();
    } else {
        photo_.scan();
    }
}

}  // namespace tessary

#include "moc_PhotoEmptyView.cpp"
