#pragma once

#include <QAbstractButton>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

class QAbstractButton;
class QBoxLayout;
class QLabel;
class QVBoxLayout;

namespace tessary {

class ElidedLabel;
class SelectCircle;
class SymbolView;
class VideoCompareSheet;
class VideoOriginalsDecisionBar;

// Pieces the repair and crop tool screens share: their header, the bars
// under their lists and a few row parts.
namespace VideoToolParts {

// Shows a file in the desktop's file manager; the screens take it so that
// tests open nothing.
using Revealer = std::function<void(const std::filesystem::path&)>;
// Shows the file selected in the file manager (the folder that holds it
// when no file manager takes the request); it does not wait.
Revealer defaultRevealer();

// A thin line across the screen.
QWidget* divider();
// A row's file name, cut in the middle, with the name as its tooltip.
ElidedLabel* fileName(const std::filesystem::path& file, const QFont& font);
// The folder that holds the file, as a home-relative path cut in the middle.
ElidedLabel* folderLine(const std::filesystem::path& file);
// A symbol beside a wrapping text in one colour.
QWidget* notice(const std::string& symbol, const QString& text, const QFont& font, const QColor& color);
// The white bar under a list: the layout to fill, padded 36 by 20.
QWidget* bottomBar(QBoxLayout*& row);
// A selection circle without a visible label, named for accessibility.
SelectCircle* tick(bool on, const QString& accessibleName);

// Selection circles that show whether their file is in one of the session's
// sets.
using Ticks = std::vector<std::pair<std::filesystem::path, SelectCircle*>>;
void syncTicks(const Ticks& ticks, const std::set<std::filesystem::path>& chosen);

// A page of the tools: the scrolling column (at most `maxWidth` wide and
// centred when that is set) over the bottom bar, whose row goes to `barRow`
// (no bar when it is null).
QWidget* page(QWidget* column, int maxWidth, QBoxLayout** barRow);

// The actions of a result whose copy was saved: compare (unless the original
// went to the Trash), reveal, and the removal circle while the originals are
// being decided.
struct ResultActions {
    std::filesystem::path source;
    std::filesystem::path copy;
    bool compare = true;
    bool removal = false;
    bool removalOn = false;
};
struct ResultHandlers {
    std::function<void(const std::filesystem::path& source)> compare;
    Revealer reveal;
    std::function<void(const std::filesystem::path& source, bool on)> setRemoval;
};
// Adds them to the row; a removal circle joins `removalTicks`.
void addResultActions(QBoxLayout* row, const ResultActions& actions, const ResultHandlers& handlers,
                      Ticks& removalTicks);

// The completion page: `column` over the bottom bar. While the originals
// are still to be decided the bar's row is left to the decision bar;
// afterwards it holds back to the review on the left and done on the right.
struct CompletionPage {
    QWidget* page = nullptr;
    QBoxLayout* decisionRow = nullptr;  // while deciding only
    QAbstractButton* backToReview = nullptr;
    QAbstractButton* done = nullptr;
};
CompletionPage completionPage(QWidget* column, bool deciding, std::function<void()> back, std::function<void()> done);
// Puts a decision bar with the current count in the row in place of `old`.
VideoOriginalsDecisionBar* replaceDecisionBar(QBoxLayout* row, VideoOriginalsDecisionBar* old, int count,
                                              std::function<void()> keepAll, std::function<void()> remove);
// Opens the sheet that plays an original beside its copy; it goes when
// closed.
VideoCompareSheet* openCompare(QWidget* parent, const std::filesystem::path& original,
                               const std::filesystem::path& copy, const QString& copyTitle);

}  // namespace VideoToolParts

// The header of the repair and crop tools: a back button, the title with
// the intro or the chosen folder below it, and the choose-folder button,
// which is gone while the tool works (the back button is then disabled).
class VideoToolHeader final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoToolHeader)

public:
    VideoToolHeader(const QString& title, const QString& intro, const QString& chooseTitle, QWidget* parent = nullptr);

    void setFolder(const std::optional<std::filesystem::path>& folder);
    void setBusy(bool busy);

    QAbstractButton* backButton() const { return back_; }
    QAbstractButton* chooseButton() const { return choose_; }
    ElidedLabel* pathLabel() const { return path_; }
    QLabel* introLabel() const { return intro_; }

signals:
    void backRequested();
    void chooseRequested();

private:
    QAbstractButton* back_ = nullptr;
    QAbstractButton* choose_ = nullptr;
    ElidedLabel* path_ = nullptr;
    QLabel* intro_ = nullptr;
};

// A section that opens and closes under its title (the review's other
// results, details and failures): a click anywhere on the title row, or
// Space or Return while it has the focus, turns it. Its content is made only
// when it first opens.
class VideoDisclosure final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoDisclosure)

public:
    using ContentFactory = std::function<QWidget*()>;
    VideoDisclosure(QWidget* label, ContentFactory content, bool expanded, QWidget* parent = nullptr);

    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);
    QAbstractButton* toggleButton() const { return toggle_; }
    QWidget* content() const { return content_; }

signals:
    void expandedChanged(bool expanded);

private:
    ContentFactory factory_;
    QAbstractButton* toggle_ = nullptr;
    SymbolView* arrow_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QWidget* content_ = nullptr;
    bool expanded_ = false;
};

}  // namespace tessary
