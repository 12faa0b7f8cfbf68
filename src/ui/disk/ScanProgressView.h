#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <cstdint>

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace tessary {

class CleanState;
class ElidedLabel;
class NavigationState;
class SymbolTextButton;

// The screen of a running quick scan or cleanup: the back control to the
// disk overview, then the scan card (spinner, title, latest progress line)
// or, while the clean state publishes a cleanup progress, the cleanup card
// (counts, percentage, bar, freed and planned sizes, the items being
// removed, the administrator note while the password prompt is pending).
//
// Main thread; built by the disk-cleanup router with its title already
// localized. The states may publish many updates a second; the screen
// redraws at most every kRedrawInterval, always with the latest values.
class ScanProgressView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScanProgressView)

public:
    static constexpr int kRedrawInterval = 150;  // ms

    ScanProgressView(const QString& title, NavigationState& navigation, const CleanState& clean,
                     QWidget* parent = nullptr);

    // 100 × completed ÷ max(total, 1), truncated toward zero, no upper limit.
    static std::int64_t percent(std::int64_t completed, std::int64_t total);

    // Applies the latest state now (the coalescing timer calls it).
    void refresh();

    // What tests and the screens tool look at.
    SymbolTextButton* backButton() const { return back_; }
    QString detailText() const;
    bool showsCleanupCard() const { return cleanupCard_ != nullptr; }
    QString percentText() const;
    QString summaryText() const;
    bool adminNoteShown() const { return adminNote_ != nullptr; }
    QStringList activeNames() const;

private:
    void scheduleRefresh();
    void buildScanCard();
    void buildCleanupCard();

    QString title_;
    NavigationState& navigation_;
    const CleanState& clean_;
    QTimer redraw_;
    QElapsedTimer sinceRedraw_;
    QVBoxLayout* column_ = nullptr;
    SymbolTextButton* back_ = nullptr;
    QWidget* card_ = nullptr;
    ElidedLabel* detail_ = nullptr;
    QWidget* cleanupCard_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* percent_ = nullptr;
    QWidget* adminNote_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* freed_ = nullptr;
    QLabel* planned_ = nullptr;
    QVBoxLayout* activeList_ = nullptr;
    QVBoxLayout* cardColumn_ = nullptr;
};

}  // namespace tessary
