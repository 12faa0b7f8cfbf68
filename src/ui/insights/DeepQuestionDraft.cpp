/*
 * Stores text and focus flag and signals only real changes, which ends the echo between draft and
 * field.
 */
#include "ui/insights/DeepQuestionDraft.h"

namespace tessary {

void DeepQuestionDraft::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    emit textChanged();
}

void DeepQuestionDraft::setFocused(bool focused) {
    if (focused == isFocused_) return;
    isFocused_ = focused;
    emit focusChanged();
}

}  // namespace tessary

#include "moc_DeepQuestionDraft.cpp"
