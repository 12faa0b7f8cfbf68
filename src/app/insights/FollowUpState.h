#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/SessionPeers.h"
#include "core/insights/InsightsService.h"
#include "core/model/DeepAnalysisVerdict.h"
#include "core/model/DeepConversationTurn.h"
#include "core/model/DeepFollowUpAction.h"
#include "core/model/DeepFollowUpReply.h"
#include "core/model/ScanItem.h"
#include "core/scan/ScanOrderings.h"

namespace tessary {

class AppContext;
struct DeepSession;

// The follow-up conversation on a deep report: the questions and replies,
// the sub-folders the inspections discovered with their verdicts, and the
// actions a reply proposes.
//
// Created by the AppSession on the main thread and only touched there. A
// question inspects its focus folders one at a time on the context's AI pool,
// then asks the service; each step comes back on the main thread and is
// applied only while both its conversation generation and its request number
// are current. Cancelling or resetting stops the state's stop source.
class FollowUpState final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FollowUpState)

public:
    // Sends a follow-up question; nothing when the request failed. Off the
    // main thread; the context carries the report and turn ids.
    using FollowUpProvider = std::function<std::optional<DeepFollowUpReply>(const InsightsService::FollowUpContext&,
                                                                            const InsightsService::RequestContext&)>;
    // Inspects one folder with an item limit. Off the main thread; works only
    // on its arguments.
    using DirectoryInspector =
        std::function<ScanEngine::DeepDirectoryInspection(const ScanItem&, int limit, std::stop_token)>;
    // The file-system identity of a folder (device and inode), absent for a
    // symbolic link, a non-folder or an unreadable path. Any thread.
    using IdentityProbe = std::function<std::optional<std::string>(const std::string& path)>;

    struct Engines {
        FollowUpProvider deepFollowUpProvider;
        DirectoryInspector deepDirectoryInspector;
        IdentityProbe inspectionIdentity;
    };
    // The AI service at the configured address; the scan engine's inspection
    // with its default limits.
    static Engines defaultEngines(const AppContext& context);

    FollowUpState(AppContext& context, const SessionPeers& peers, Engines engines, QObject* parent = nullptr);
    ~FollowUpState() override;

    Engines engines;

    const std::vector<DeepConversationTurn>& deepConversation() const { return deepConversation_; }
    // The failed turn's reply arrived but was set aside for what it said
    // (not a transfer failure).
    bool deepTurnRefused(const Uuid& turnID) const { return refusedTurns_.contains(turnID); }
    std::int64_t deepConversationGeneration() const { return deepConversationGeneration_; }
    bool deepFollowUpPending() const { return deepFollowUpPending_; }
    bool deepInspectionPending() const { return deepInspectionPending_; }
    bool deepActionError() const { return deepActionError_; }
    const std::map<std::string, std::set<Uuid>>& deepActionExcludedIDs() const { return deepActionExcludedIDs_; }
    const std::vector<Uuid>& deepQuestionFocusIDs() const { return deepQuestionFocusIDs_; }
    const std::vector<ScanItem>& deepDiscoveredItems() const { return deepDiscoveredItems_; }
    const std::map<Uuid, DeepAnalysisVerdict>& deepDiscoveredVerdicts() const { return deepDiscoveredVerdicts_; }
    const std::unordered_set<Uuid>& deepConfirmedDiscoveredIDs() const { return deepConfirmedDiscoveredIDs_; }
    const std::map<Uuid, Uuid>& deepItemParents() const { return deepItemParents_; }
    const std::map<Uuid, std::string>& deepItemIdentities() const { return deepItemIdentities_; }
    const std::map<Uuid, std::int64_t>& deepMeasuredBytes() const { return deepMeasuredBytes_; }
    const std::unordered_set<Uuid>& deepIncompleteRoots() const { return deepIncompleteRoots_; }
    bool isDiscovered(const Uuid& id) const { return deepDiscoveredIndex_.contains(id); }
    // The folder is still the one whose identity was recorded.
    bool identityUnchanged(const ScanItem& item) const;

    bool canAskDeepQuestion() const;
    // Whether a reply to a question with these focus ids may be accepted.
    bool validFollowUpReply(const DeepFollowUpReply& reply, const std::vector<Uuid>& focusIDs) const;

    // Both return at once; the turn shows the progress.
    void askDeepQuestion(const std::string& question, const std::vector<Uuid>& focusIDs);
    void retryDeepQuestion(const Uuid& turnID);
    // Stops the running question: its request is abandoned, its turn is
    // marked failed and the pending flags are cleared at once.
    void cancelDeepQuestion();
    // Carries out a proposed action; true when it was carried out. Absent
    // `selectedIDs`: every item the action names.
    bool performDeepAction(const DeepFollowUpAction& action, const Uuid& turnID,
                           const std::optional<std::set<Uuid>>& selectedIDs = std::nullopt);
    // The action card's choice: the items taken out of one proposed action,
    // under the key of the turn id text followed by the action's id.
    void setDeepActionExcludedIDs(const std::string& actionKey, std::set<Uuid> ids);
    // The question composer's focus.
    void setDeepQuestionFocusIDs(std::vector<Uuid> ids);
    void resetDeepConversation();

    // What the review, the AI report and the clean change here.
    void resetDeepConversationKeeping(const std::vector<ScanItem>& identitiesOf);
    void recordIdentities(const std::vector<ScanItem>& items);
    void setDiscoveredConfirmed(const Uuid& id, bool confirmed);
    void setDeepActionError(bool error);
    void restoreFrom(const DeepSession& record);
    void writeInto(DeepSession& record) const;
    // Stops the running question's requests without touching the turn.
    void stopAIWork() { followUpStop_.request_stop(); }

signals:
    void conversationChanged();  // the turns, the pending flags, the focus and the action choices
    void discoveredChanged();    // the discovered items, their verdicts, parents, identities and sizes
    void deepActionErrorChanged();

private:
    struct QuestionRun;
    DeepConversationTurn* findTurn(const Uuid& id);
    void inspectNextTarget(std::shared_ptr<QuestionRun> run);
    void mergeInspection(const ScanItem& target, ScanEngine::DeepDirectoryInspection result, QuestionRun& run);
    void sendQuestion(std::shared_ptr<QuestionRun> run);
    void submitDeepQuestion(InsightsService::FollowUpContext context, const Uuid& turnID, std::int64_t generation,
                            const std::string& language);
    void finishFollowUp(std::int64_t request, const Uuid& turnID, std::int64_t generation, const std::string& language,
                        std::optional<DeepFollowUpReply> reply);
    void endFollowUpRequest();
    bool validReplyActions(const DeepFollowUpReply& reply, const std::vector<Uuid>& focusIDs,
                           const std::map<Uuid, DeepVerdictKind>& proposed) const;

    AppContext& context_;
    const SessionPeers& peers_;
    std::vector<DeepConversationTurn> deepConversation_;
    std::map<std::string, std::set<Uuid>> deepActionExcludedIDs_;
    std::vector<Uuid> deepQuestionFocusIDs_;
    bool deepFollowUpPending_ = false;
    bool deepInspectionPending_ = false;
    bool deepActionError_ = false;
    std::vector<ScanItem> deepDiscoveredItems_;
    std::unordered_set<Uuid> deepDiscoveredIndex_;
    std::map<Uuid, DeepAnalysisVerdict> deepDiscoveredVerdicts_;
    std::unordered_set<Uuid> deepConfirmedDiscoveredIDs_;
    std::map<Uuid, Uuid> deepItemParents_;
    std::map<Uuid, std::string> deepItemIdentities_;
    std::map<Uuid, std::int64_t> deepMeasuredBytes_;
    std::unordered_set<Uuid> deepIncompleteRoots_;
    std::int64_t deepConversationGeneration_ = 0;
    // Raised by every follow-up request and every cancel: the pending flag
    // belongs to the request under the current value, and only that request
    // may clear it.
    std::int64_t deepFollowUpRequest_ = 0;
    std::optional<Uuid> deepFollowUpTurn_;  // the turn of the running question
    std::set<Uuid> refusedTurns_;
    std::stop_source followUpStop_;
};

}  // namespace tessary
