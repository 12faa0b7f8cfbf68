#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <vector>

class QScrollArea;

namespace tessary {

// A column of rows that are made only when they come near the visible part
// of the scroll area holding the column, so that a list of thousands opens
// without making thousands of widgets. A row not made yet holds its place at
// the mean height of the rows made so far. The rows of the first screenful
// are made at once. Rows may be separated by a 1-point line. Owned by its
// parent; main thread.
class LazyColumn final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LazyColumn)

public:
    // Makes the row at `index`; the column takes it.
    using Factory = std::function<QWidget*(int index)>;
    LazyColumn(int count, int estimatedHeight, Factory make, int spacing, bool dividers, QWidget* parent = nullptr);

    int count() const { return int(rows_.size()); }
    int builtCount() const;
    // The row at `index` once made, else null.
    QWidget* row(int index) const { return rows_[std::size_t(index)]; }
    // Makes the rows near the visible part and places every made row.
    void buildVisible();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void attach();
    void place();
    int measure(QWidget* row) const;
    int placeholderHeight() const;
    void scheduleBuild();

    Factory make_;
    int estimate_;
    int spacing_;
    bool dividers_;
    std::vector<QWidget*> rows_;
    std::vector<int> tops_;
    std::vector<int> heights_;
    QPointer<QScrollArea> scroll_;
    QPointer<QObject> viewport_;
    bool scheduled_ = false;
    bool placing_ = false;
};

}  // namespace tessary
