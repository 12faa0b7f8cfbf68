#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>
#include <string>

#include "core/photos/PhotoModels.h"

class QLabel;

namespace tessary {

// How the screens present one kind of finding: its icon pair, the colours
// of its tag and the keys of its three texts.
struct PhotoCategoryMeta {
    std::string icon;
    QColor iconColor;
    QColor iconBg;
    std::string titleKey;
    std::string tagKey;
    QColor tagColor;
    QColor tagBg;
    std::string descKey;

    bool operator==(const PhotoCategoryMeta&) const = default;
};

PhotoCategoryMeta photoCategoryMeta(PhotoFindingKind kind);

// One category of the results: icon, title with its tag, description, and
// the size and count at the trailing end. The whole row is the hit area.
class PhotoCategoryRow final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PhotoCategoryRow)

public:
    struct Content {
        std::string icon;
        QColor iconColor;
        QColor iconBg;
        QString title;
        QString tag;
        QColor tagColor;
        QColor tagBg;
        QString desc;
        QString sizeText;
        QString countText;
    };
    // The presentation of `kind` with its texts looked up.
    static Content contentFor(PhotoFindingKind kind, QString sizeText, QString countText);

    explicit PhotoCategoryRow(Content content, QWidget* parent = nullptr);

    const Content& content() const { return content_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Content content_;
    QLabel* desc_ = nullptr;
};

// A saving in large green over its detail in small grey, right-aligned.
class SavingsStat final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SavingsStat)

public:
    SavingsStat(QString saveText, QString detailText, QWidget* parent = nullptr);

    void setTexts(const QString& saveText, const QString& detailText);
    // Green when the figure is a saving on offer, grey when it is not.
    void setOffered(bool offered);
    QString saveText() const;
    QString detailText() const;

private:
    QLabel* save_;
    QLabel* detail_;
};

}  // namespace tessary
