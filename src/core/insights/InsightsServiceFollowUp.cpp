// The follow-up body and the follow-up call.

#include <algorithm>
#include <unordered_set>

#include "core/insights/InsightsService.h"
#include "core/insights/InsightsText.h"

namespace tessary {
namespace InsightsService {
namespace {

// At most six extensions, the most frequent first (equal counts by key),
// leaving out keys too long to be real extensions.
std::map<std::string, std::int64_t> keptExtensions(const std::map<std::string, std::int64_t>& all) {
    // The map is ordered by key, so its entries go into a vector that can be ordered by count.
    std::vector<std::pair<std::string, std::int64_t>> pairs;
    for (const auto& [key, count] : all) {
        // Overlong keys go before the ranking, so they never take a place from a shorter one.
        if (InsightsText::utf16Length(key) <= followUpExtensionKeyUnits) pairs.emplace_back(key, count);
    }
    // Counts of gif 5, jpg 5 and png 9 come out as png, gif, jpg. The tie rule makes the choice at
    // the cut the same on every run.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return a.first < b.first;
    });
    if (pairs.size() > followUpExtensionsKept) pairs.resize(followUpExtensionsKept);
    // The returned map is ordered by key again: the ranking decides which entries stay, not the
    // order in which they are sent.
    return {pairs.begin(), pairs.end()};
}

}  // namespace

// Builds the whole follow-up body from the caller's state and sends nothing. Free text is passed
// through `sanitizeText` here, because `followUp` encodes the body as it receives it.
FollowUpContext makeFollowUpContext(const FollowUpInput& in) {
    const auto& home = in.home;
    std::unordered_set<std::string> known;
    // Holds the ids of all input items, including those the loop below leaves out; the history is
    // checked against this set, not against the candidates.
    for (const auto& item : in.items) known.insert(item.id.text());
    const std::set<Uuid> focus(in.focusIDs.begin(), in.focusIDs.end());
    const std::size_t nodeLimit = in.focusIDs.empty() ? followUpUnfocusedNodes : followUpFocusedNodes;

    FollowUpContext out;
    for (const auto& item : in.items) {
        const auto verdict = in.verdicts.find(item.id);
        const auto parent = in.parents.find(item.id);
        const bool hasVerdict = verdict != in.verdicts.end();
        const bool hasParent = parent != in.parents.end();
        // An item with neither a verdict nor a parent has no part in the conversation and is left
        // out.
        if (!hasVerdict && !hasParent) continue;
        // With no focus every candidate is sent in detail. With a focus, only the focused items
        // and those with a parent are; the rest keep an entry without tree and extensions.
        const bool detailed = in.focusIDs.empty() || focus.contains(item.id) || hasParent;

        FollowUpContext::Candidate candidate;
        candidate.evidence = itemPayload(item, detailed ? nodeLimit : 0, home);
        // This body describes the folder by its evidence alone.
        candidate.evidence.hint.clear();
        // A size measured later replaces the one from the scan.
        if (auto measured = in.measuredBytes.find(item.id); measured != in.measuredBytes.end()) {
            candidate.evidence.sizeBytes = measured->second;
        }
        if (detailed) {
            candidate.evidence.extensions = keptExtensions(candidate.evidence.extensions);
            for (auto& node : candidate.evidence.tree) node.path = sanitizeText(node.path, home);
        } else {
            // The tree is already empty here, as the node limit passed above was 0.
            candidate.evidence.extensions.clear();
        }
        if (hasVerdict) {
            const auto& v = verdict->second;
            candidate.assessment = ItemVerdict{item.id.text(),
                                               sanitizeText(v.identity, home),
                                               sanitizeText(v.regenerable, home),
                                               sanitizeText(v.cost, home),
                                               std::string(Json::enumText(v.kind)),
                                               sanitizeText(v.question, home)};
        }
        if (hasParent) candidate.parentID = parent->second.text();
        // A verdict of `notRecommended` rules out selection whatever the item's flags say. Any
        // other verdict, or none, leaves it to the flags.
        if (hasVerdict && verdict->second.kind == DeepVerdictKind::notRecommended) {
            candidate.selectable = false;
        } else {
            candidate.selectable = !item.readOnly && !item.permanentDelete;
        }
        // Reports the user's present choice, and does not depend on `selectable`.
        candidate.selected = in.selectedIDs.contains(item.id);
        out.items.push_back(std::move(candidate));
    }

    std::vector<FollowUpContext::Turn> turns;
    for (const auto& turn : in.history) {
        // Unanswered turns are dropped before the limit on turns is applied, so they use up none
        // of it.
        if (!turn.reply) continue;
        FollowUpContext::Turn t;
        t.question = sanitizeText(InsightsText::prefixCharacters(turn.question, followUpQuestionCharacters), home);
        t.answer = sanitizeText(InsightsText::prefixCharacters(turn.reply->answer, followUpAnswerCharacters), home);
        for (const auto& id : turn.focusIDs) {
            // An unknown focus id is dropped alone, and the turn stays.
            if (auto text = id.text(); known.contains(text)) t.focusIDs.push_back(std::move(text));
        }
        for (const auto& action : turn.reply->actions) {
            // One unknown id drops the whole action, since it could no longer be carried out as
            // described. An action with no ids passes, as `all_of` is true for an empty range.
            const bool allKnown = std::all_of(action.itemIDs.begin(), action.itemIDs.end(),
                                              [&](const std::string& id) { return known.contains(id); });
            if (!allKnown) continue;
            DeepFollowUpAction kept = action;
            kept.title = sanitizeText(action.title, home);
            kept.detail = sanitizeText(action.detail, home);
            t.actions.push_back(std::move(kept));
        }
        turns.push_back(std::move(t));
    }
    // Drops from the front, so the last turns of the history stay in their order. With a limit of
    // 4, six answered turns would lose the first two.
    if (turns.size() > followUpTurnsSent) turns.erase(turns.begin(), turns.end() - followUpTurnsSent);
    out.history = std::move(turns);

    out.question = sanitizeText(in.question, home);
    const auto& s = in.summary;
    out.summary = sanitizeText(s.headline + "\n" + s.assessment + "\n" + s.priority + "\n" + s.caveat, home);
    for (const auto& id : in.focusIDs) out.focusIDs.push_back(id.text());
    out.lang = in.languageCode;
    out.inspectionComplete = in.inspectionComplete;
    return out;
}

// A candidate without an assessment is one that came in through its parent alone; a single such
// item is enough for the fresh-look timeout. An empty list gets the ordinary one.
std::chrono::milliseconds followUpTimeoutFor(const FollowUpContext& context) {
    const bool freshLook = std::any_of(context.items.begin(), context.items.end(),
                                       [](const FollowUpContext::Candidate& c) { return !c.assessment; });
    return freshLook ? followUpFreshLookTimeout : followUpTimeout;
}

std::optional<DeepFollowUpReply> followUp(const FollowUpContext& body, const Connection& connection,
                                          const RequestContext& context) {
    std::optional<std::string> encoded;
    try {
        encoded = Json::encode(body);
    } catch (const std::exception&) {
        encoded.reset();
    }
    if (!encoded) {
        connection.log().failure(AIDiagnostics::Operation::followUp, AIDiagnostics::Reason::encodingFailed);
        return std::nullopt;
    }
    const auto request =
        makeRequest(connection, context, followUpEndpoint, followUpTimeoutFor(body), std::move(*encoded), true);
    auto reply = sendAIRequest<DeepFollowUpReply>(request, connection, context);
    if (!reply) return std::nullopt;
    // A reply that parsed but holds only white space, or nothing, is logged and treated as a
    // failure, so a caller that gets a reply always has text to show.
    if (InsightsText::isBlank(reply->answer)) {
        connection.log().failure(AIDiagnostics::Operation::followUp, AIDiagnostics::Reason::emptyAnswer);
        return std::nullopt;
    }
    return reply;
}

}  // namespace InsightsService
}  // namespace tessary
