#pragma once

#include <QWidget>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/support/Uuid.h"

namespace tessary {

class DeepAnalysisTurnView;
struct DeepConversationTurn;
class DeepReportViewState;

// The follow-up conversation on the analysis tab: the turn asked about
// exactly the current focus, in full (or, without one, what to do next),
// the other turns in a collapsible history, and a note when a proposed
// action was refused.
//
// Main thread. It builds its column anew on the next turn of the event loop
// after a change, and keeps what the user opened (the history, a past
// turn's answer, a breakdown, an action card's folder list) across rebuilds.
class DeepConversationView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeepConversationView)

public:
    explicit DeepConversationView(DeepReportViewState& view, QWidget* parent = nullptr);

    DeepAnalysisTurnView* currentTurnView() const;
    QList<DeepAnalysisTurnView*> historyTurnViews() const;
    QString historyLabel() const;
    bool actionNoticeShown() const;
    void setHistoryOpen(bool open);
    void flush();

private:
    void schedule();
    void rebuild();
    QWidget* turnView(const DeepConversationTurn& turn, bool past);
    QWidget* historyPanel(const std::vector<DeepConversationTurn>& turns, const std::vector<std::size_t>& history);
    template <class Key>
    void remember(std::set<Key>& opened, const Key& key, bool open);

    DeepReportViewState& view_;
    QWidget* body_ = nullptr;
    bool scheduled_ = false;
    bool historyOpen_ = false;
    std::set<Uuid> pastOpen_;
    std::set<Uuid> detailsOpen_;
    std::set<std::string> cardsOpen_;
};

}  // namespace tessary
