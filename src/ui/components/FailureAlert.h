#pragma once

#include <QString>
#include <functional>

class QMessageBox;
class QWidget;

namespace tessary {

// The warning alert a screen opens over itself to say why something did not
// happen (a refused folder, work that stopped by an error). It is window
// modal, deletes itself when closed and calls `finished` however it was
// dismissed (while `parent` exists), so that the state can forget what it
// explained.
namespace FailureAlert {

QMessageBox* open(QWidget* parent, const QString& title, const QString& text, std::function<void()> finished);

}  // namespace FailureAlert
}  // namespace tessary
