#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "core/model/DeepConversationTurn.h"

namespace tessary {

class DeepReportViewState;

// One question and its answer in the follow-up conversation. Answered: the
// answer's paragraphs, the size distribution of the folders it names (the
// five largest outer ones and the rest), a breakdown of every named folder
// with the AI's verdict, and the proposed actions. Failed: a line with a
// retry on the last turn. Waiting: the inspection and answer progress. In
// the history a turn shows its question and scope and opens on demand.
//
// Main thread; built anew by the conversation view, which keeps the two
// open/closed flags (history body, breakdown) and the action cards' flags
// by turn, so that they survive the rebuilds.
class DeepAnalysisTurnView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeepAnalysisTurnView)

public:
    struct Flags {
        bool pastOpen = false;
        bool detailsOpen = false;
        // By action card key.
        std::function<bool(const std::string&)> cardExpanded;
        std::function<void(const std::string&, bool)> setCardExpanded;
        std::function<void(bool)> setPastOpen;
        std::function<void(bool)> setDetailsOpen;
    };

    DeepAnalysisTurnView(DeepReportViewState& view, DeepConversationTurn turn, bool historical, Flags flags,
                         QWidget* parent = nullptr);

    const DeepConversationTurn& turn() const { return turn_; }

private:
    QWidget* header();
    QWidget* answer();
    QWidget* distribution();
    QWidget* evidence();
    QWidget* failure();
    QWidget* waiting();

    DeepReportViewState& view_;
    DeepConversationTurn turn_;
    bool historical_;
    Flags flags_;
};

}  // namespace tessary
