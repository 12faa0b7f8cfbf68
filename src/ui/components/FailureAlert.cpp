#include "ui/components/FailureAlert.h"

#include <QMessageBox>

#include "core/i18n/Localization.h"
#include "ui/components/Paint.h"

namespace tessary::FailureAlert {

QMessageBox* open(QWidget* parent, const QString& title, const QString& text, std::function<void()> finished) {
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(text);
    box->addButton(Paint::qs(L("common.done")), QMessageBox::RejectRole);
    // Tied to the parent too: a screen torn down under its alert is not
    // called back.
    QObject* context = parent != nullptr ? static_cast<QObject*>(parent) : box;
    QObject::connect(box, &QMessageBox::finished, context, [finished = std::move(finished)] {
        if (finished) finished();
    });
    box->open();
    return box;
}

}  // namespace tessary::FailureAlert
