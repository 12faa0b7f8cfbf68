/*
 * Checks the calculations behind the deep analysis report by feeding DeepReportModel small
 * hand-made data and comparing plain results. Items come from a few small builders, verdicts reach
 * the model through a lookup function keyed by item id, and results are mostly compared as lists
 * of names, so order is tested along with membership. The cases run from sorting items into
 * sections and searching them, through matching conversation turns and working out their folder
 * shares, to action cards and the question composer. The figures test sets the home folder before
 * it asks for paths, because the expected "~/" forms depend on it.
 */
#include "ui/insights/DeepReportModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "UiTestSupport.h"
#include "ui/theme/Formatters.h"

namespace tessary {
namespace DeepReportModelTest {

namespace M = DeepReportModel;

// The id is left as ScanItem's own construction made it. The tests need it to differ between
// items, since verdicts, findings and exclusions are matched by id and not by path. The name is
// the last path component, so "/h/a" becomes "a".
ScanItem item(const std::string& path, std::int64_t size) {
    ScanItem i;
    i.url = FileUrl::directory(path);
    i.name = std::filesystem::path(path).filename().string();
    i.size = size;
    return i;
}

std::vector<std::string> names(const std::vector<ScanItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.name);
    return out;
}

DeepAnalysisVerdict verdictOf(DeepVerdictKind kind, std::string identity = {}) {
    DeepAnalysisVerdict v;
    v.kind = kind;
    v.identity = std::move(identity);
    return v;
}

TEST(DeepReportModel, SectionsHoldOneVerdictKindLargestFirstAndEqualSizesKeepTheirOrder) {
    const auto a = item("/h/a", 10), b = item("/h/b", 30), c = item("/h/c", 10), d = item("/h/d", 50),
               none = item("/h/none", 99);
    // The item called none is left out on purpose: at 99 it is the largest, so it would head a
    // section if a missing verdict were treated as one of the kinds.
    const std::map<Uuid, DeepAnalysisVerdict> verdicts = {{a.id, verdictOf(DeepVerdictKind::cleanable)},
                                                          {b.id, verdictOf(DeepVerdictKind::cleanable)},
                                                          {c.id, verdictOf(DeepVerdictKind::cleanable)},
                                                          {d.id, verdictOf(DeepVerdictKind::confirm)}};
    const M::VerdictOf lookup = [&](const ScanItem& i) -> std::optional<DeepAnalysisVerdict> {
        const auto it = verdicts.find(i.id);
        return it == verdicts.end() ? std::nullopt : std::optional(it->second);
    };
    const std::vector<ScanItem> all = {a, b, none, c, d};
    // b leads with 30; a and c tie at 10 and stay in input order, which an unstable sort would not
    // guarantee.
    EXPECT_EQ(names(M::sectionItems(all, DeepVerdictKind::cleanable, lookup)),
              (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(names(M::sectionItems(all, DeepVerdictKind::confirm, lookup)), (std::vector<std::string>{"d"}));
    EXPECT_TRUE(M::sectionItems(all, DeepVerdictKind::notRecommended, lookup).empty());
    // The total ignores verdicts: 10 + 30 + 99 + 10 + 50 = 199, with the unjudged item included.
    EXPECT_EQ(M::totalSize(all), 199);

    using S = M::ReportState;
    // Each row clears one more leading flag while the later ones stay true, which pins the
    // precedence: an earlier flag hides those after it. Inventory is what remains when none is
    // set.
    EXPECT_EQ(M::reportState(true, true, true, true), S::empty);
    EXPECT_EQ(M::reportState(false, true, true, true), S::pending);
    EXPECT_EQ(M::reportState(false, false, true, true), S::failed);
    EXPECT_EQ(M::reportState(false, false, false, true), S::summarised);
    EXPECT_EQ(M::reportState(false, false, false, false), S::inventory);
}

TEST(DeepReportModel, PickerMatchesNamePathFragmentAndIdentityIgnoringCaseAndBlanks) {
    const auto cache = item("/home/ann/Projects/app/DerivedCache", 500);
    const auto logs = item("/home/ann/Projects/web/logs", 900);
    const auto misc = item("/home/ann/Misc", 500);
    const auto bare = item("/home/ann/Bare", 100);
    // Only Misc has an identity, and neither its name nor its path contains "simulator" or
    // "runtime", so those searches can succeed only through the lookup.
    const std::map<Uuid, DeepAnalysisVerdict> verdicts = {
        {misc.id, verdictOf(DeepVerdictKind::confirm, "Simulator runtime")}};
    const M::VerdictOf lookup = [&](const ScanItem& i) -> std::optional<DeepAnalysisVerdict> {
        const auto it = verdicts.find(i.id);
        return it == verdicts.end() ? std::nullopt : std::optional(it->second);
    };
    const std::vector<ScanItem> known = {cache, misc, logs, bare};
    // A blank search keeps the whole list, largest first, with DerivedCache before Misc because
    // they tie at 500 and come in that order. Blanks around a term are trimmed, or "  CACHE "
    // would find nothing. "bare runtime" finds nothing although each word alone matches some item,
    // so a match on just one of the words is not enough.
    const struct {
        const char* search;
        std::vector<std::string> expected;
    } cases[] = {
        {"", {"logs", "DerivedCache", "Misc", "Bare"}},
        {"  \n\t", {"logs", "DerivedCache", "Misc", "Bare"}},
        {"derivedcache", {"DerivedCache"}},
        {"  CACHE ", {"DerivedCache"}},
        {"projects/", {"logs", "DerivedCache"}},
        {"/home/ann/projects/web", {"logs"}},
        {"simulator", {"Misc"}},
        {"Runtime", {"Misc"}},
        {"bare runtime", {}},
        {"nothing like it", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        EXPECT_EQ(names(M::directoryChoices(known, c.search, lookup)), c.expected);
    }
}

TEST(DeepReportModel, CurrentTurnIsTheLatestAskedAboutExactlyTheFocus) {
    const Uuid a = Uuid::random(), b = Uuid::random();
    std::vector<DeepConversationTurn> turns(4);
    turns[0].focusIDs = {a, b};
    turns[1].focusIDs = {};
    turns[2].focusIDs = {b, a};
    turns[3].focusIDs = {a};
    // Turns 0 and 2 both ask about a and b, and the later one wins. Order and repeated ids do not
    // matter, as the next check shows.
    EXPECT_EQ(M::currentTurn(turns, {a, b}), 2u);
    EXPECT_EQ(M::currentTurn(turns, {b, a, a}), 2u);
    // An empty focus is a focus of its own: it matches turn 1, which has no ids, rather than the
    // latest turn.
    EXPECT_EQ(M::currentTurn(turns, {}), 1u);
    // b alone is part of two turns' focus but equals neither, so there is no current turn.
    EXPECT_EQ(M::currentTurn(turns, {b}), std::nullopt);
    // History is the remaining indexes, oldest first; with no current turn nothing is left out.
    EXPECT_EQ(M::history(turns, 2u), (std::vector<std::size_t>{0, 1, 3}));
    EXPECT_EQ(M::history(turns, std::nullopt), (std::vector<std::size_t>{0, 1, 2, 3}));
}

TEST(DeepReportModel, TurnFiguresNestDistributeAndShortenPaths) {
    test::uiApplication();
    setHomeFolder("/home/ann");
    const auto root = item("/home/ann/dev", 100);
    const auto a = item("/home/ann/dev/a", 40);
    const auto aInner = item("/home/ann/dev/a/inner", 30);
    const auto ab = item("/home/ann/dev/ab", 20);
    const auto other = item("/home/ann/other", 10);
    const auto lower = item("/home/ann/dev/lower", 5);
    DeepConversationTurn turn;
    // The random second id belongs to no inspected item, so the roots must skip it and still yield
    // dev.
    turn.focusIDs = {root.id, Uuid::random()};
    turn.inspectedItems = {root, a, aInner, ab, other, lower};
    DeepFollowUpReply reply;
    reply.findings.emplace();
    for (const auto* i : {&a, &aInner, &ab, &other}) {
        InsightsService::ItemVerdict v;
        v.id = i->id.text();
        reply.findings->push_back(v);
    }
    InsightsService::ItemVerdict lowerCase;
    std::string text = lower.id.text();
    // The cast to unsigned char matters because std::tolower is undefined for negative values
    // other than EOF.
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    lowerCase.id = text;
    reply.findings->push_back(lowerCase);
    (*reply.findings)[0].verdict = "cleanable";
    (*reply.findings)[1].verdict = "Cleanable";
    (*reply.findings)[1].cost = "Rebuilt";
    // This copies the reply, so the verdicts and cost must be set before it; later changes to the
    // local reply would not reach the turn.
    turn.reply = reply;

    auto f = M::turnFigures(turn, {});
    EXPECT_EQ(names(f.roots), (std::vector<std::string>{"dev"}));
    // A finding in other letter case matches nothing; the inner folder has
    // its entry but no bar of its own.
    EXPECT_EQ(names(f.findings), (std::vector<std::string>{"a", "inner", "ab", "other"}));
    // inner is dropped because a already contains it, while ab stays: sharing the text "/dev/a"
    // does not put it inside a. other counts too, though it lies outside the root.
    EXPECT_EQ(names(f.topFolders), (std::vector<std::string>{"a", "ab", "other"}));
    EXPECT_EQ(f.total, 100);
    EXPECT_EQ(M::relativePath(aInner, f.roots), "a/inner");
    EXPECT_EQ(M::relativePath(other, f.roots), "~/other");
    // A root is not inside itself, so it gets the home form instead of an empty path.
    EXPECT_EQ(M::relativePath(root, f.roots), "~/dev");
    EXPECT_EQ(M::relativePath(ab, {a}), "~/dev/ab");           // a sibling sharing a prefix is not inside
    EXPECT_EQ(M::relativePath(aInner, {root, a}), "a/inner");  // the first root that holds it wins
    EXPECT_EQ(M::findingKind(turn, a), DeepVerdictKind::cleanable);
    // The verdict text is matched with its case: "Cleanable" is not recognised and falls back to
    // notRecommended.
    EXPECT_EQ(M::findingKind(turn, aInner), DeepVerdictKind::notRecommended);
    EXPECT_EQ(M::findingCost(turn, aInner), "Rebuilt");

    auto d = M::distribution(f);
    EXPECT_EQ(names(d.shown), (std::vector<std::string>{"a", "ab", "other"}));
    EXPECT_EQ(d.denominator, 100);
    // The shown folders add up to 40 + 20 + 10 = 70, which leaves 30 of the 100.
    EXPECT_EQ(d.rest, 30);
    // The measured total below the folders' sum: the sum is the denominator.
    turn.inspectedTotalBytes = 50;
    d = M::distribution(M::turnFigures(turn, {}));
    EXPECT_EQ(d.denominator, 70);
    // With 50 as denominator the rest would be 50 - 70 = -20; using the sum keeps it at zero and
    // the shares within 100 percent.
    EXPECT_EQ(d.rest, 0);
    EXPECT_EQ(M::sharePercent(40, 70), 57);
    EXPECT_EQ(M::sharePercent(70, 70), 100);
    // Shares round down: 1 of 101 is about 0.99 percent and gives 0, not 1.
    EXPECT_EQ(M::sharePercent(1, 101), 0);
    EXPECT_EQ(M::sharePercent(1, 3), 33);

    // Without inspected items the known items are the snapshot; six top
    // folders show five.
    DeepConversationTurn wide;
    wide.reply.emplace();
    wide.reply->findings.emplace();
    std::vector<ScanItem> six;
    for (int i = 0; i < 6; ++i) {
        six.push_back(item("/home/ann/f" + std::to_string(i), 10 + i));
        InsightsService::ItemVerdict v;
        v.id = six.back().id.text();
        wide.reply->findings->push_back(v);
    }
    d = M::distribution(M::turnFigures(wide, six));
    EXPECT_EQ(names(d.shown), (std::vector<std::string>{"f5", "f4", "f3", "f2", "f1"}));
    // The sizes run from 10 to 15, so the rest is exactly f0, the smallest folder, which did not
    // fit among the five.
    EXPECT_EQ(d.rest, 10);
}

TEST(DeepReportModel, ParagraphsSplitAtBlankLinesOnly) {
    // A longer run of newlines is one break and makes no empty paragraphs. A single newline stays
    // in the text, and spaces within a paragraph are kept, as in " a ".
    EXPECT_EQ(M::paragraphs("one\n\ntwo\n\n\n\nthree"), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(M::paragraphs("one\ntwo"), (std::vector<std::string>{"one\ntwo"}));
    EXPECT_EQ(M::paragraphs("\n\n a \n\n"), (std::vector<std::string>{" a "}));
    EXPECT_TRUE(M::paragraphs("").empty());
}

TEST(DeepReportModel, ActionCardFiguresFollowExclusionsAndThePlan) {
    const auto a = item("/h/a", 100), b = item("/h/b", 50), gone = item("/h/gone", 7);
    DeepFollowUpAction action{DeepFollowUpAction::Kind::reviewCleanup, "Clean", "Caches", {b.id.text(), a.id.text()}};
    const Uuid turn = Uuid::random();
    const std::string key = M::cardKey(turn, action);
    // The key joins the turn id, the kind, the item ids in the action's own order and both texts,
    // so the same proposal in another turn gets its own exclusions.
    EXPECT_EQ(key, turn.text() + "review_cleanup" + b.id.text() + "," + a.id.text() + "CleanCaches");

    auto c = M::cardFigures(action, key, {a, b}, {}, {}, {a, b});
    EXPECT_EQ(names(c.targets), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(c.selectedSize, 150);
    EXPECT_FALSE(c.alreadyAdded);
    EXPECT_TRUE(c.current);

    // Only exclusions under this card's key count. b is excluded here, leaving a's 100, while the
    // entry under "other" must not remove a. The plan holds a, the whole remaining selection, so
    // the card counts as added.
    c = M::cardFigures(action, key, {a, b}, {{key, {b.id}}, {"other", {a.id}}}, {a}, {a, b});
    EXPECT_EQ(c.selectedSize, 100);
    EXPECT_TRUE(c.alreadyAdded);

    c = M::cardFigures(action, key, {a, b}, {{key, {a.id, b.id}}}, {a, b}, {a, b});
    EXPECT_EQ(c.selectedSize, 0);
    EXPECT_FALSE(c.alreadyAdded);  // nothing selected is never "added"

    // gone is in none of the item lists passed in, so the card stops being current and its targets
    // stay at two.
    action.itemIDs.push_back(gone.id.text());
    c = M::cardFigures(action, key, {a, b}, {}, {}, {a, b});
    EXPECT_FALSE(c.current);
    EXPECT_EQ(c.targets.size(), 2u);
    action.itemIDs.clear();
    // An action that names no items has nothing that could be missing, so it counts as current.
    EXPECT_TRUE(M::cardFigures(action, key, {a, b}, {}, {}, {a, b}).current);
}

// Characters are what a reader counts: an emoji with a skin tone and a
// letter with a combining accent are one each.
TEST(DeepReportModel, ComposerCountsGraphemesAgainstTheLimit) {
    // Each character is built from two code points, so counting code points would give 2000 for a
    // draft of 1000, and counting bytes even more.
    const auto draft = [](std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s += i % 2 ? "\U0001F44D\U0001F3FD" : "e\u0301";
        return s;
    };
    // The limit is inclusive: 1000 characters may still be sent, 1001 may not.
    for (const auto& [n, over] :
         std::vector<std::pair<std::size_t, bool>>{{900, false}, {901, false}, {1000, false}, {1001, true}}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(M::characterCount(draft(n)), n);
        EXPECT_EQ(M::overLimit(n), over);
        EXPECT_EQ(M::canSendQuestion(true, draft(n)), !over);
    }
    // Blank text cannot be sent, and a false first argument blocks even a good question; blanks
    // around real text do no harm.
    EXPECT_FALSE(M::canSendQuestion(true, " \n "));
    EXPECT_FALSE(M::canSendQuestion(false, "Why?"));
    EXPECT_TRUE(M::canSendQuestion(true, "  Why?  "));
}

}  // namespace DeepReportModelTest
}  // namespace tessary
