#pragma once

#include <QObject>
#include <QString>

namespace tessary {

// The follow-up question being typed and whether its field should hold the
// keyboard focus. Owned by the AI report screen for its whole life, so the
// draft survives the composer being hidden; the composer, the ask-about
// operation and the report tab write it.
//
// Main thread.
class DeepQuestionDraft final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeepQuestionDraft)

public:
    using QObject::QObject;

    const QString& text() const { return text_; }
    bool isFocused() const { return isFocused_; }
    void setText(const QString& text);
    void setFocused(bool focused);

signals:
    void textChanged();
    void focusChanged();

private:
    QString text_;
    bool isFocused_ = false;
};

}  // namespace tessary
