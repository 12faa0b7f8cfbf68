/*
 * Builds and refreshes the frame shared by the screens that review one opened photo category. A
 * change of the categories or of the opened kind runs the subclass's rebuild(), which calls
 * beginContent(), adds its body to the returned column and hands that to finishContent(). A change
 * of selection only runs refreshSelection(), from which showFooter() can write the figures.
 * footer_.widget tells whether a category is on screen, and the text accessors and showFooter()
 * test it before they touch the bars' widgets.
 */
#include "ui/photos/PhotoReviewScreen.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/photos/PhotoCleanupState.h"
#include "core/i18n/FormatBytes.h"
#include "core/i18n/Localization.h"
#include "ui/components/Paint.h"
#include "ui/components/PrimaryButton.h"
#include "ui/photos/PhotoComponents.h"
#include "ui/theme/Theme.h"

namespace tessary {

PhotoReviewScreen::PhotoReviewScreen(PhotoCleanupState& photo, QWidget* parent) : QWidget(parent), photo_(photo) {
    Paint::background(this, Qt::white);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    connect(&photo_, &PhotoCleanupState::categoriesChanged, this, [this] { rebuild(); });
    connect(&photo_, &PhotoCleanupState::openedKindChanged, this, [this] { rebuild(); });
    connect(&photo_, &PhotoCleanupState::selectionChanged, this, [this] {
        if (categoryShown()) refreshSelection();
    });
}

const PhotoCategoryResult* PhotoReviewScreen::openedCategory() const {
    for (const auto& c : photo_.categories()) {
        if (c.kind == photo_.openedKind()) return &c;
    }
    return nullptr;
}

QVBoxLayout* PhotoReviewScreen::beginContent(const PhotoCategoryResult* category, const QString& title,
                                             const QString& subtitle, const QString& detailText) {
    // The bars' structs are emptied along with the old content because they point at widgets
    // inside it; categoryShown() is then false until finishContent() sets a new footer.
    if (content_) Paint::discard(content_);
    header_ = {};
    footer_ = {};
    if (!category) {
        content_ = PhotoReviewBars::missingCategory();
        layout()->addWidget(content_);
        return nullptr;
    }
    content_ = new QWidget;
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = PhotoReviewBars::header(title, subtitle, detailText, [this] { pressBack(); });
    column->addWidget(header_.widget);
    return column;
}

void PhotoReviewScreen::finishContent(QVBoxLayout* column) {
    footer_ = PhotoReviewBars::footer([this] { pressReview(); });
    column->addWidget(footer_.widget);
    layout()->addWidget(content_);
    // Has to come last, as the refresh writes into the footer's labels, which exist only from here
    // on.
    refreshSelection();
}

void PhotoReviewScreen::showFooter(const QString& count, std::int64_t bytes, bool estimate) {
    if (!categoryShown()) return;
    // With nothing selected, 0 bytes still read as an offered saving; with a selection that frees
    // 0 bytes, the figure is bare and muted.
    const bool offered = bytes > 0 || photo_.selection().empty();
    const std::string figure =
        estimate && offered ? formatEstimatedBytes(bytes) : formatBytes(std::max<std::int64_t>(bytes, 0));
    const QString saving = Paint::qs(offered ? L("photo.savings.save", figure) : figure);
    footer_.count->setText(count);
    footer_.saving->setText(saving);
    Paint::style(footer_.saving, footer_.saving->font(), offered ? Theme::green() : Theme::muted());
    header_.stat->setTexts(saving, header_.stat->detailText());
    header_.stat->setOffered(offered);
    footer_.review->setEnabled(!photo_.selection().empty());
}

QString PhotoReviewScreen::footerCount() const { return categoryShown() ? footer_.count->text() : QString(); }
QString PhotoReviewScreen::footerSaving() const { return categoryShown() ? footer_.saving->text() : QString(); }
QString PhotoReviewScreen::headerSaving() const { return categoryShown() ? header_.stat->saveText() : QString(); }
bool PhotoReviewScreen::reviewEnabled() const { return categoryShown() && footer_.review->isEnabled(); }

void PhotoReviewScreen::pressBack() { photo_.setFlow(PhotoFlow::results); }

void PhotoReviewScreen::pressReview() {
    // The same condition that enables the button, tested again because this method is public and
    // can be called without a click.
    if (!photo_.selection().empty()) photo_.setFlow(PhotoFlow::confirm);
}

}  // namespace tessary

#include "moc_PhotoReviewScreen.cpp"
