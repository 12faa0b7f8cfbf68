/*
 * Lists the folders of the review state that match the search text and hands the clicked one to
 * the owner's callback. Each change of the text runs refill, which replaces choices_ and the rows
 * together, so both stay in the same order. The scroll area, its page and the list layout are
 * built once and then only emptied and filled again. Choosing by id goes through the same row
 * click as the mouse.
 */
#include "ui/insights/DeepDirectoryPicker.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>

#include "app/disk/ReviewState.h"
#include "core/i18n/FormatBytes.h"
#include "ui/components/Paint.h"
#include "ui/components/SymbolView.h"
#include "ui/insights/DeepReportModel.h"
#include "ui/insights/InsightsStates.h"
#include "ui/insights/InsightsUi.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {
namespace {

using namespace InsightsUi;
namespace Type = Theme::Typography;

// Paints the rounded ground behind the symbol and the search field, which is frameless and
// transparent for that reason.
class SearchBox final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        Paint::roundedRect(p, QRectF(rect()), 7, Theme::surface());
    }
};

}  // namespace

DeepDirectoryPicker::DeepDirectoryPicker(InsightsStates& states, std::function<void(const ScanItem&)> onSelect,
                                         QWidget* parent)
    : QWidget(parent), states_(states), onSelect_(std::move(onSelect)), search_(new QLineEdit) {
    setObjectName(QStringLiteral("deep.directoryPicker"));
    setFixedWidth(430);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::white());
    setPalette(pal);
    auto* c = column(this, 12, {18, 18, 18, 18});
    c->addWidget(Paint::label(text("deep.folder.chooseTitle"), Type::sectionTitle(), Theme::ink()));
    auto* box = new SearchBox;
    auto* br = row(8, {10, 10, 10, 10});
    box->setLayout(br);
    br->addWidget(new SymbolView("magnifyingglass", 16, Theme::muted()));
    search_->setObjectName(QStringLiteral("deep.directorySearch"));
    search_->setPlaceholderText(text("deep.folder.search"));
    search_->setFrame(false);
    search_->setFont(Type::body());
    search_->setStyleSheet(QStringLiteral("background: transparent;"));
    br->addWidget(search_, 1);
    c->addWidget(box);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar stays even for a short list, so the rows keep their width while typing narrows them.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setFixedHeight(330);
    listPage_ = new QWidget;
    list_ = column(listPage_, 2);
    scroll->setWidget(listPage_);
    c->addWidget(scroll);
    connect(search_, &QLineEdit::textChanged, this, &DeepDirectoryPicker::refill);
    refill();
}

// takeAt hands over the layout item, which must be deleted here, while its widget belongs to the
// page and is deleted later. The closing stretch has no widget and goes with its item; without
// that, each refill would leave one more behind.
void DeepDirectoryPicker::refill() {
    while (auto* item = list_->takeAt(0)) {
        if (auto* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    choices_ = DeepReportModel::directoryChoices(states_.review().deepKnownItems(), search_->text().toStdString(),
                                                 [this](const ScanItem& i) { return states_.review().deepVerdict(i); });
    if (choices_.empty()) {
        auto* none = Paint::label(text("deep.folder.noMatches"), Type::body(), Theme::muted(), true);
        none->setContentsMargins(24, 24, 24, 24);
        none->setObjectName(QStringLiteral("deep.folder.noMatches"));
        list_->addWidget(none);
    }
    for (const auto& item : choices_) {
        auto* button = clickArea();
        button->setObjectName(QStringLiteral("deep.picker.row"));
        // The id is kept as text on the row, where choose() looks for it.
        button->setProperty("itemID", qs(item.id.text()));
        button->setAccessibleName(text("deep.folder.askNamed", tildePath(item.url.path)));
        auto* r = row(10, {10, 10, 10, 10});
        button->setLayout(r);
        r->addWidget(new SymbolView("folder", 16, Theme::blue()), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(Paint::label(qs(item.name), Type::body(), Theme::ink(), true));
        auto* path = middleElided(qs(tildePath(item.url.path)), Type::secondary(), Theme::muted());
        // The path takes the room the name and size leave, cut in the middle.
        path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        path->setObjectName(QStringLiteral("deep.picker.path"));
        texts->addWidget(path);
        r->addLayout(texts, 1);
        auto* size = Paint::label(qs(formatBytes(item.size)), Type::monospacedDigits(Type::body()), Theme::muted());
        // The size is never cut: the path gives way instead.
        size->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        size->setMinimumWidth(size->sizeHint().width());
        size->setObjectName(QStringLiteral("deep.picker.size"));
        r->addWidget(size);
        r->addWidget(new SymbolView("chevron.right", 11, Theme::faint()));
        // The folder is captured by value, since the next refill replaces choices_ and a reference
        // into it would dangle.
        connect(button, &QAbstractButton::clicked, this, [this, item] {
            // The owner may close the popover (and this picker) at once.
            auto select = onSelect_;
            if (select) select(item);
        });
        list_->addWidget(button);
    }
    // Keeps a few rows together at the top instead of spreading them over the height.
    list_->addStretch();
}

// Rows removed by a refill remain children of the page until they are deleted and can carry the
// same id; they are hidden, so isVisibleTo passes over them, and it works even when the popover
// itself isn't on screen. After the click nothing of the picker is touched, as the owner may have
// closed it. A folder the search has filtered out gives false.
bool DeepDirectoryPicker::choose(const Uuid& id) {
    for (auto* b : listPage_->findChildren<QAbstractButton*>(QStringLiteral("deep.picker.row"))) {
        if (b->property("itemID").toString() == qs(id.text()) && b->isVisibleTo(listPage_)) {
            b->click();
            return true;
        }
    }
    return false;
}

}  // namespace tessary

#include "moc_DeepDirectoryPicker.cpp"
