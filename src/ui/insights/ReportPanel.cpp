/*
 * Only hands Card its fixed radius, fill and outline colour.
 */
#include "ui/insights/ReportPanel.h"

#include "ui/theme/Theme.h"

namespace tessary {

ReportPanel::ReportPanel(QWidget* parent) : Card(12, Theme::white(), Theme::cardBorder(), parent) {}

}  // namespace tessary

#include "moc_ReportPanel.cpp"
