/*
 * Dismissing is one-way for the life of the object, and it signals only when there was a notice to
 * hide.
 */
#include "app/shell/FolderNoticeState.h"

#include <utility>

namespace tessary {

FolderNoticeState::FolderNoticeState(std::vector<Environment::FolderReplacement> replaced, QObject* parent)
    : QObject(parent), replaced_(std::move(replaced)) {}

void FolderNoticeState::dismiss() {
    if (dismissed_) return;
    dismissed_ = true;
    if (!replaced_.empty()) emit shownChanged();
}

}  // namespace tessary

#include "moc_FolderNoticeState.cpp"
