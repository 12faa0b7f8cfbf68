#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <string>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace tessary {

class IconBox;
class PrimaryButton;
class UninstallState;

// The outcome of the last uninstall: a header by outcome, the numbers and the
// list of what was removed, one note per notice, the list of what stayed, and
// a fixed bar whose button leads back to the app list. Main thread; renders
// the state it is given as it is when built (the view builds it when the
// flow turns to done).
class UninstallDoneScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UninstallDoneScreen)

public:
    explicit UninstallDoneScreen(UninstallState& state, QWidget* parent = nullptr);

    // What the tests and the screens tool look at.
    QString titleText() const;
    bool subtitleShown() const { return subtitle_ != nullptr; }
    const std::string& headerSymbol() const;
    bool summaryShown() const { return summaryShown_; }
    int removedRowCount() const { return removedRows_; }
    const QStringList& noticeTexts() const { return notices_; }
    bool unprocessedShown() const { return unprocessedRows_ > 0; }
    int unprocessedRowCount() const { return unprocessedRows_; }
    bool failedHintShown() const { return hintShown_; }
    PrimaryButton* moreButton() const { return more_; }

protected:
    // Keeps the report at most 920 wide, centred.
    void resizeEvent(QResizeEvent* event) override;

private:
    // The report's parts, top to bottom.
    QHBoxLayout* header(const std::string& appName);
    void addRemoved(QVBoxLayout* column);
    void addNotices(QVBoxLayout* column, const std::string& appName);
    QWidget* privacySettingsButton();
    QHBoxLayout* protectedDataButtons();
    void addUnprocessed(QVBoxLayout* column);
    QWidget* backBar();

    UninstallState& state_;
    QHBoxLayout* centre_ = nullptr;
    IconBox* icon_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    bool summaryShown_ = false;
    int removedRows_ = 0;
    QStringList notices_;
    int unprocessedRows_ = 0;
    bool hintShown_ = false;
    PrimaryButton* more_ = nullptr;
};

}  // namespace tessary
