/*
 * Turns a kind of photo finding into what the screens show for it, and builds two small widgets: a
 * clickable category row and a right-aligned saving. photoCategoryMeta picks the icon, the colours
 * and the text keys; contentFor looks those keys up and adds the caller's figures; the row's
 * constructor lays out that content once. The saving keeps its two labels instead, so its texts
 * and colour can change later. The row's layout and its painting share the same spacing constants,
 * which is what keeps the separator in line with the texts.
 */
#include "ui/photos/PhotoComponents.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "core/i18n/Localization.h"
#include "ui/components/Capsule.h"
#include "ui/components/IconBox.h"
#include "ui/components/Paint.h"
#include "ui/components/SymbolView.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

// Gives the common start of a kind's text keys. photoCategoryMeta appends ".title", ".tag" and
// ".desc", so a new kind needs those three texts as well as a case here and in icon(). Neither
// switch has a default, which lets a compiler that checks enum switches point out a kind left
// without a case.
std::string stem(PhotoFindingKind kind) {
    switch (kind) {
        case PhotoFindingKind::exactDuplicate:
            return "photo.cat.exactDuplicate";
        case PhotoFindingKind::similar:
            return "photo.cat.similar";
        case PhotoFindingKind::screenshot:
            return "photo.cat.screenshot";
        case PhotoFindingKind::blurry:
            return "photo.cat.blurry";
        case PhotoFindingKind::duplicateVideo:
            return "photo.cat.duplicateVideo";
        case PhotoFindingKind::liveSlimmable:
            return "photo.cat.liveSlimmable";
        case PhotoFindingKind::compressible:
            return "photo.cat.compressible";
        case PhotoFindingKind::slimmableVideo:
            return "photo.cat.slimmableVideo";
    }
    // Reached only by a value that matches no case above; icon() then falls back to a plain photo
    // symbol.
    return "photo.cat.exactDuplicate";
}

const char* icon(PhotoFindingKind kind) {
    switch (kind) {
        case PhotoFindingKind::exactDuplicate:
            return "doc.on.doc";
        case PhotoFindingKind::similar:
            return "square.on.square";
        case PhotoFindingKind::screenshot:
            return "iphone";
        case PhotoFindingKind::blurry:
            return "camera.filters";
        case PhotoFindingKind::duplicateVideo:
            return "film.stack";
        case PhotoFindingKind::liveSlimmable:
            return "video";
        case PhotoFindingKind::compressible:
            return "arrow.down.right.and.arrow.up.left";
        case PhotoFindingKind::slimmableVideo:
            return "video.badge.waveform";
    }
    return "photo";
}

// Used by both the constructor's layout and paintEvent. The texts start at 16 + 36 + 14 = 66
// pixels, and the separator is drawn from the same sum.
constexpr int kPadX = 16;
constexpr int kPadY = 12;
constexpr int kIconSide = 36;
constexpr int kSpacing = 14;

}  // namespace

PhotoCategoryMeta photoCategoryMeta(PhotoFindingKind kind) {
    // Two separate choices: `video` sets the icon's colours, `amber` sets the tag's. A similar
    // photo gets a purple icon with an amber tag, a compressible one purple with green, a
    // duplicate video blue with green.
    const bool video = kind == PhotoFindingKind::duplicateVideo || kind == PhotoFindingKind::slimmableVideo;
    const bool amber =
        kind == PhotoFindingKind::similar || kind == PhotoFindingKind::screenshot || kind == PhotoFindingKind::blurry;
    const std::string s = stem(kind);
    // The values are matched to the fields by position. Neighbouring fields share a type, so two
    // colours or two keys swapped here would still compile.
    return {icon(kind),
            video ? Theme::blue() : Theme::purple(),
            video ? Theme::iconBoxBlue() : Theme::purpleBg2(),
            s + ".title",
            s + ".tag",
            amber ? Theme::amberDark() : Theme::greenDark(),
            amber ? Theme::amberBg2() : Theme::greenBg(),
            s + ".desc"};
}

// The texts are looked up now and kept as plain strings, so a row that already exists keeps the
// wording it was built with. Size and count arrive already formatted and are passed on unchanged.
PhotoCategoryRow::Content PhotoCategoryRow::contentFor(PhotoFindingKind kind, QString sizeText, QString countText) {
    const PhotoCategoryMeta meta = photoCategoryMeta(kind);
    return {meta.icon,
            meta.iconColor,
            meta.iconBg,
            Paint::qs(L(meta.titleKey)),
            Paint::qs(L(meta.tagKey)),
            meta.tagColor,
            meta.tagBg,
            Paint::qs(L(meta.descKey)),
            std::move(sizeText),
            std::move(countText)};
}

// The parameter has been moved into content_ before the body runs, so everything below has to read
// content_ and not `content`.
PhotoCategoryRow::PhotoCategoryRow(Content content, QWidget* parent)
    : QAbstractButton(parent), content_(std::move(content)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // The button has no text of its own, its words being in child labels, so the name for screen
    // readers is put together here as title, size and count.
    setAccessibleName(content_.title + QStringLiteral(", ") + content_.sizeText + QStringLiteral(", ") +
                      content_.countText);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kPadX, kPadY, kPadX, kPadY);
    row->setSpacing(kSpacing);
    row->addWidget(new IconBox(content_.icon, content_.iconColor, content_.iconBg, kIconSide, 16, 8), 0,
                   Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(5);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(10);
    titleLine->addWidget(Paint::label(content_.title, Theme::Typography::bodyStrong(), Theme::ink()));
    auto* tag = new Capsule(content_.tag, content_.tagColor, content_.tagBg);
    tag->setFont(Theme::Typography::system(11, QFont::DemiBold));
    titleLine->addWidget(tag, 0, Qt::AlignVCenter);
    // Takes up the spare width, so that the tag stays right beside the title.
    titleLine->addStretch();
    texts->addLayout(titleLine);
    // The height limit set below is measured once, with the font the label has at that moment. The
    // 1000 by 1000 rectangle is only room to measure in; a later change of font would need a new
    // measurement.
    desc_ = Paint::label(content_.desc, Theme::Typography::secondary(), Theme::muted(), true);
    // Two lines at most: the label is held to two lines' height.
    // Measured as the label lays out two lines, which is a little more than
    // two line spacings; a longer text is cut after its second line.
    desc_->setMaximumHeight(
        desc_->fontMetrics().boundingRect(QRect(0, 0, 1000, 1000), Qt::TextWordWrap, QStringLiteral("X\nX")).height());
    desc_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A new policy drops the height-for-width flag the wrapping set: without
    // it the row is as high as one line and the second is cut.
    QSizePolicy descPolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // With Ignored across, the label's own width hint plays no part: it takes the width the layout
    // gives it and wraps there, so a long description does not widen the row.
    descPolicy.setHeightForWidth(true);
    desc_->setSizePolicy(descPolicy);
    texts->addWidget(desc_);
    // Only the texts stretch, which pushes the figures and the chevron to the trailing edge.
    row->addLayout(texts, 1);

    auto* figures = new QVBoxLayout;
    figures->setSpacing(2);
    auto* size = Paint::label(content_.sizeText, Theme::Typography::bodyStrong(), Theme::ink());
    size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* count = Paint::label(content_.countText, Theme::Typography::caption(), Theme::muted());
    count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    figures->addWidget(size, 0, Qt::AlignRight);
    figures->addWidget(count, 0, Qt::AlignRight);
    row->addLayout(figures);
    row->addWidget(new SymbolView("chevron.right", 12, Theme::muted()), 0, Qt::AlignVCenter);

    // The children never take the clicks: the whole rectangle is the button.
    for (QWidget* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Both hints come straight from the layout, which the constructor installs, so a change to the
// children is reflected without any figures kept here.
QSize PhotoCategoryRow::sizeHint() const { return layout()->sizeHint(); }
QSize PhotoCategoryRow::minimumSizeHint() const { return layout()->minimumSize(); }

// Paints only what lies behind the children: a slightly lighter fill when the row has keyboard
// focus, then the separator on top of it so that the fill does not cover the line.
void PhotoCategoryRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (hasFocus()) p.fillRect(rect(), Theme::line().lighter(104));
    // The separator starts where the texts do.
    const int left = kPadX + kIconSide + kSpacing;
    // One pixel high along the bottom edge: in a row 600 wide it starts at 66 and is 534 long.
    p.fillRect(QRect(left, height() - 1, width() - left, 1), Theme::line());
}

// Adding the labels to the layout makes them children of this widget, so save_ and detail_ stay
// valid as long as it lives and need no delete. The figure starts out green, as if
// setOffered(true) had been called.
SavingsStat::SavingsStat(QString saveText, QString detailText, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    save_ = Paint::label(saveText, Theme::Typography::system(18, QFont::Bold), Theme::greenDark());
    detail_ = Paint::label(detailText, Theme::Typography::system(12), Theme::muted());
    save_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    detail_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    column->addWidget(save_, 0, Qt::AlignRight);
    column->addWidget(detail_, 0, Qt::AlignRight);
}

// Changes the words only. When a figure stops or starts being a saving, setOffered has to be
// called as well.
void SavingsStat::setTexts(const QString& saveText, const QString& detailText) {
    save_->setText(saveText);
    detail_->setText(detailText);
}

// The label's current font is handed back in, so that just the colour changes and the large bold
// type stays.
void SavingsStat::setOffered(bool offered) {
    Paint::style(save_, save_->font(), offered ? Theme::greenDark() : Theme::muted());
}

// Both getters read the labels themselves, so there is no second copy to keep in step.
QString SavingsStat::saveText() const { return save_->text(); }
QString SavingsStat::detailText() const { return detail_->text(); }

}  // namespace tessary

#include "moc_PhotoComponents.cpp"
