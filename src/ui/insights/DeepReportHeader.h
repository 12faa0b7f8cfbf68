#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

namespace tessary {

class InsightsStates;
class StatusPill;

// The AI report's header bar: the way back to the disk overview, the title
// with its byline (the scanned volume) and the report's status pill.
//
// Main thread; follows the report while it is shown.
class DeepReportHeader final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DeepReportHeader)

public:
    explicit DeepReportHeader(InsightsStates& states, QWidget* parent = nullptr);

    // The report's status colour: amber after a failure, green when complete,
    // blue while pending, muted otherwise.
    static QColor statusColor(const InsightsStates& states);
    // The pill's text key and symbol.
    static const char* statusKey(const InsightsStates& states);
    static const char* statusSymbol(const InsightsStates& states);

    QString bylineText() const;
    QString statusText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    InsightsStates& states_;
    QLabel* byline_;
    StatusPill* pill_;
};

}  // namespace tessary
