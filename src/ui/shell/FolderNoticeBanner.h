#pragma once

#include <QStringList>
#include <QWidget>

namespace tessary {

class FolderNoticeState;
class SecondaryButton;

// The window's note of folder variables it did not use: one line per
// variable, naming it, the folder it named and the folder used instead, with
// a button that puts the note away for this run. Hidden while the state has
// nothing to tell; its texts are built in the language in force when it is
// made (the window makes it anew on a change of language).
//
// Main thread; lives no longer than the state it shows.
class FolderNoticeBanner final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderNoticeBanner)

public:
    explicit FolderNoticeBanner(FolderNoticeState& state, QWidget* parent = nullptr);

    // The lines shown, in the language in force.
    const QStringList& lines() const { return lines_; }
    SecondaryButton* dismissButton() const { return dismiss_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FolderNoticeState& state_;
    QStringList lines_;
    SecondaryButton* dismiss_ = nullptr;
};

}  // namespace tessary
