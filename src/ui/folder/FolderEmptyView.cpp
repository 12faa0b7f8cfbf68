#include "ui/folder/FolderEmptyView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/folder/FolderCleanState.h"
#include "core/i18n/Localization.h"
#include "ui/components/ElidedLabel.h"
#include "ui/components/IconBox.h"
#include "ui/components/Paint.h"
#include "ui/components/SecondaryButton.h"
#include "ui/folder/FolderDamagedCard.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {

FolderEmptyView::FolderEmptyView(FolderCleanState& state, FolderChooser choose, QWidget* parent) : QWidget(parent) {
    Paint::background(this, Theme::white());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);
    column->addStretch();
    column->addWidget(new IconBox("checkmark.seal", Theme::green(), Theme::greenBg(), 84, 34, 42), 0, Qt::AlignHCenter);
    // The sentence and, below it, the folder that was looked through:
    // "nothing here" alone does not say whether it was the folder meant.
    auto* words = new QVBoxLayout;
    words->setSpacing(4);
    auto* text =
        Paint::label(Paint::qs(L("folder.empty")), Theme::Typography::system(15, QFont::DemiBold), Theme::ink(), true);
    text->setAlignment(Qt::AlignCenter);
    words->addWidget(text);
    if (const auto& root = state.rootURL()) {
        folder_ = new ElidedLabel(Paint::qs(tildePath(*root)), Theme::Typography::path(), Theme::muted());
        folder_->setToolTip(Paint::qs(*root));
        // No wider than its text, so the stretches beside it centre it.
        folder_->setSizePolicy(QSizePolicy::Maximum, folder_->sizePolicy().verticalPolicy());
        auto* line = new QHBoxLayout;
        line->addStretch();
        line->addWidget(folder_);
        line->addStretch();
        words->addLayout(line);
    }
    column->addLayout(words);
    // Damaged videos are no finding to clean, yet they are what the folder
    // holds: the card leads to their review.
    if (state.hasCorruptedVideos()) {
        damaged_ = new FolderDamagedCard(state, FolderDamagedCard::Moment::beforeCleanup);
        // As wide as the report's banners can be beside the button, so the
        // sentence keeps to one or two lines in every language.
        damaged_->setMaximumWidth(kDamagedCardWidth);
        // Centred by stretches, not by alignment: an aligned item gets the
        // height of its preferred width, too little for the wrapped text.
        auto* line = new QHBoxLayout;
        line->addStretch();
        line->addWidget(damaged_, 1);
        line->addStretch();
        column->addLayout(line);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch();
    back_ = new SecondaryButton(std::string("chevron.left"), Paint::qs(L("photo.nav.back")));
    connect(back_, &QAbstractButton::clicked, this, [&state] { state.backToLanding(); });
    buttons->addWidget(back_);
    reselect_ = new SecondaryButton(std::string("folder"), Paint::qs(L("folder.reselect")));
    connect(reselect_, &QAbstractButton::clicked, this,
            [this, &state, choose = std::move(choose)] { presentFolderPicker(state, choose, this); });
    buttons->addWidget(reselect_);
    buttons->addStretch();
    column->addLayout(buttons);
    column->addStretch();
}

}  // namespace tessary

#include "moc_FolderEmptyView.cpp"
