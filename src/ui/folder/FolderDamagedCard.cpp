/*
 * Shows one line of text about the damaged videos beside a button that asks the state to inspect
 * them. The moment given at construction picks one of two wordings, and the count and the total
 * size come from the state. Both signals it follows lead to the same refresh, which reads
 * everything anew, so their order does not matter.
 */
#include "ui/folder/FolderDamagedCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/folder/FolderCleanState.h"
#include "core/i18n/FormatBytes.h"
#include "core/i18n/Localization.h"
#include "ui/components/Card.h"
#include "ui/components/Paint.h"
#include "ui/components/SecondaryButton.h"
#include "ui/components/SymbolView.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {

FolderDamagedCard::FolderDamagedCard(FolderCleanState& state, Moment moment, const QMargins& margins, QWidget* parent)
    : QWidget(parent), state_(state), moment_(moment) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(margins);
    auto* card = new Card(11, Theme::amberBg(), Theme::amberBg());
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 10, 12, 10);
    row->setSpacing(10);
    row->addWidget(new SymbolView("film.stack", 14, Theme::amber()), 0, Qt::AlignVCenter);
    text_ = Paint::label({}, Theme::Typography::system(12.5), Theme::amberDark(), true);
    row->addWidget(text_, 1);
    button_ = new SecondaryButton(std::string("wand.and.stars"), Paint::qs(L("folder.done.reviewDamaged")), 32);
    connect(button_, &QAbstractButton::clicked, this, [this] { state_.inspectCorruptedVideos(); });
    row->addWidget(button_, 0, Qt::AlignVCenter);
    outer->addWidget(card);

    // The label was created empty, so it is filled here, before any signal arrives.
    refresh();
    connect(&state_, &FolderCleanState::resultChanged, this, &FolderDamagedCard::refresh);
    connect(&state_, &FolderCleanState::outcomeChanged, this, &FolderDamagedCard::refresh);
}

QString FolderDamagedCard::text() const { return text_->text(); }

// The moment never changes after construction, so a card keeps its kind of sentence and only the
// numbers in it move. The count goes to LP on its own as well as into the text, and the size is
// formatted beforehand.
void FolderDamagedCard::refresh() {
    const auto count = static_cast<std::int64_t>(state_.corruptedVideos().size());
    // Leaving the screen (the inspection starts) empties the list: the card
    // keeps its last words rather than collapse under the pointer.
    if (count == 0) return;
    const std::string size = formatBytes(state_.corruptedBytes());
    text_->setText(Paint::qs(moment_ == Moment::beforeCleanup ? LP("folder.damaged.found", count, size)
                                                              : LP("folder.done.damaged", count, size)));
}

}  // namespace tessary

#include "moc_FolderDamagedCard.cpp"
