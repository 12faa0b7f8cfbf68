#pragma once

#include <QPointer>
#include <QWidget>

#include "ui/insights/Popover.h"

class QLabel;
class QLineEdit;

namespace tessary {

class DeepReportViewState;
class ReportButton;

// The input bar under the analysis tab: what the question is about (the
// whole report or the focused folders, with a button to change the folder),
// a one-line field with a character counter, the send button, and two
// ready-made questions while the draft is empty.
//
// The question goes to the follow-up state as typed (it trims and checks
// it); the draft is emptied only once the state has taken the question, so
// a refused question keeps what the user typed.
//
// Main thread; the draft belongs to the screen and outlives the composer.
class DeepQuestionComposer final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeepQuestionComposer)

public:
    explicit DeepQuestionComposer(DeepReportViewState& view, QWidget* parent = nullptr);
    ~DeepQuestionComposer() override;

    QLineEdit* field() const { return field_; }
    ReportButton* sendButton() const { return send_; }
    QString counterText() const;
    QColor counterColor() const;
    QString scopeText() const;
    // The suggestion chips shown now (none while hidden).
    QList<ReportButton*> suggestions() const;
    QWidget* changeFolderButton() const { return change_; }
    Popover* pickerPopover() const { return picker_; }
    bool canSendQuestion() const;

    void sendQuestion();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void rebuildScope();
    void setShowingPicker(bool showing);

    DeepReportViewState& view_;
    QWidget* scopeRow_ = nullptr;
    QWidget* scopeBody_ = nullptr;
    QLabel* counter_ = nullptr;
    QWidget* inputRow_ = nullptr;
    QLineEdit* field_ = nullptr;
    ReportButton* send_ = nullptr;
    QWidget* chips_ = nullptr;
    QPointer<QWidget> change_;
    QPointer<Popover> picker_;
    bool showingPicker_ = false;
};

}  // namespace tessary
