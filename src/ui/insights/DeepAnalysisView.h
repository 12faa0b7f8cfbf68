#pragma once

#include <QPointer>
#include <QWidget>
#include <cstddef>
#include <string>
#include <vector>

#include "core/support/Uuid.h"

class QAbstractButton;
class QScrollArea;
class QShortcut;
class QStackedWidget;
class QTimer;

namespace tessary {

class DeepConversationView;
class DeepQuestionComposer;
class DeepReportContent;
class DeepReportHeader;
class DeepReportViewState;
class FolderQuestionHeader;
class InsightsStates;
class PlanAdditionFlight;
class ReportFooter;

// The AI report screen of a deep scan: the header, the report and analysis
// tabs (the tabs, the analysis and the question composer only once a report
// is complete), the footer with the plan tray, and over everything the
// short flight of a folder into the plan tray.
//
// Which tab shows is the navigation state's flag, so it survives the screen;
// what the screen keeps (the draft, expanded rows, collapsed sections,
// popovers, the tray's highlight) lives in its view state and dies with it.
// The tray is highlighted for 220 ms after each arrival (a new arrival
// restarts the time); with reduced motion no tile flies and nothing grows,
// but the highlight still comes and goes.
//
// Main thread; built by the disk-cleanup router while the flow is in its
// diagnosis step in deep mode.
class DeepAnalysisView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeepAnalysisView)

public:
    static constexpr int kHighlightMs = 220;

    explicit DeepAnalysisView(InsightsStates& states, QWidget* parent = nullptr);
    ~DeepAnalysisView() override;

    DeepReportViewState& viewState() const { return *view_; }
    void setReduceMotion(bool reduce);

    // Starts the flight from the element reported under `key` into the tray;
    // without either frame (or with reduced motion) the tray only pulses.
    void animatePlanAddition(const std::string& key);
    std::vector<PlanAdditionFlight*> flights() const;

    DeepReportHeader* header() const { return header_; }
    QWidget* tabBar() const { return tabBar_; }
    QAbstractButton* reportTab() const { return reportTab_; }
    QAbstractButton* analysisTab() const { return analysisTab_; }
    DeepReportContent* reportContent() const { return report_; }
    QWidget* analysisContent() const { return analysis_; }
    FolderQuestionHeader* folderHeader() const { return folderHeader_; }
    DeepConversationView* conversation() const { return conversation_; }
    DeepQuestionComposer* composer() const { return composer_; }
    ReportFooter* footer() const { return footer_; }
    // Whether the analysis tab is the one on screen.
    bool showingAnalysis() const;
    // The vertical scroll position of the analysis tab.
    int analysisScroll() const;

private:
    void setUpTabs();
    void setUpAnalysisPage();
    void layoutTabs();
    void pulseTray();
    void followConversation();

    InsightsStates& states_;
    DeepReportViewState* view_;
    DeepReportHeader* header_;
    QWidget* tabBar_;
    QAbstractButton* reportTab_;
    QAbstractButton* analysisTab_;
    QStackedWidget* stack_;
    DeepReportContent* report_;
    QWidget* analysis_;
    QScrollArea* analysisScroll_;
    FolderQuestionHeader* folderHeader_;
    DeepConversationView* conversation_;
    DeepQuestionComposer* composer_;
    ReportFooter* footer_;
    QShortcut* backShortcut_;
    QTimer* highlight_;
    std::vector<QPointer<PlanAdditionFlight>> flights_;
    std::size_t seenTurns_ = 0;
    std::vector<Uuid> seenFocus_;
};

}  // namespace tessary
