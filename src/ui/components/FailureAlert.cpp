#include "ui/components/FailureAlert.h"

#include <QMessageBox>

#include "core/i18n/Localization.h"
#include "ui/components/Paint.h"
#include "ui/components/PrimaryButton.h"

namespace tessary::FailureAlert {

QMessageBox* open(QWidget* parent, const QString& title, const QString& text, std::function<void()> finished) {
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(title);
    box->setText(title);
    box->setInformativeText(text);
    // It only tells: its one button closes it, in the app's own button
    // style on the app's white rather than the platform's bare push button.
    Paint::background(box, Qt::white);
    auto* close = new PrimaryButton(std::nullopt, Paint::qs(L("common.close")), 36);
    box->addButton(close, QMessageBox::RejectRole);
    box->setEscapeButton(close);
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
