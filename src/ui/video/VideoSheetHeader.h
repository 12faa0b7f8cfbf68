#pragma once

#include <QFont>
#include <QString>

class QAbstractButton;
class QDialog;
class QHBoxLayout;
class QVBoxLayout;

namespace tessary {

class ElidedLabel;

// The frame the video sheets share: a column without margins on the sheet,
// headed by a row with the file name (one line, cut in the middle) and a
// Close button that rejects the sheet. Callers put their own buttons into
// the row before Close.
struct VideoSheetHeader {
    QVBoxLayout* column = nullptr;
    QHBoxLayout* row = nullptr;
    ElidedLabel* name = nullptr;
    QAbstractButton* close = nullptr;

    VideoSheetHeader(QDialog& sheet, const QString& fileName, const QFont& font, int padding);
};

}  // namespace tessary
