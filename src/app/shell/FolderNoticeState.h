#pragma once

#include <QObject>
#include <vector>

#include "core/support/Environment.h"

namespace tessary {

// The folder variables the program did not use (a cache folder set to the
// home, a state folder holding a repository...) and whether the window still
// tells of them. The system log hears of them too, but a machine without a
// log service loses that line: the window is where the user learns that
// another folder is used than the one configured. Told once per run, until
// the user dismisses it.
//
// Created by the program's entry with what Environment::fromMachine()
// replaced; main thread only, no background work.
class FolderNoticeState final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderNoticeState)

public:
    explicit FolderNoticeState(std::vector<Environment::FolderReplacement> replaced, QObject* parent = nullptr);

    const std::vector<Environment::FolderReplacement>& replaced() const { return replaced_; }
    // Whether the window shows the notice: something was replaced and the
    // user has not dismissed it.
    bool shown() const { return !replaced_.empty() && !dismissed_; }
    void dismiss();

signals:
    void shownChanged();

private:
    std::vector<Environment::FolderReplacement> replaced_;
    bool dismissed_ = false;
};

}  // namespace tessary
