#include "ui/disk/CleanupFailureRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/clean/TrashMover.h"
#include "core/i18n/Localization.h"
#include "ui/components/Paint.h"
#include "ui/components/SymbolTextButton.h"
#include "ui/disk/CleanRecordPresentation.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {

bool CleanupFailureRow::offersFullDiskAccess(const CleanFailure& failure, const std::string& home) {
    return failure.reason == CleanFailure::Reason::permission && TrashMover::isTCCProtected(failure.path, home);
}

CleanupFailureRow::CleanupFailureRow(const CleanFailure& failure, QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* name = new SymbolTextButton("exclamationmark.triangle", Paint::qs(failure.name),
                                      Theme::Typography::bodyStrong(), Theme::amberDark());
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    name->setCursor(Qt::ArrowCursor);
    column->addWidget(name, 0, Qt::AlignLeft);
    auto* path = Paint::label(Paint::qs(tildePath(failure.path)), Theme::Typography::path(), Theme::muted(), true);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(path);
    column->addWidget(Paint::label(Paint::qs(CleanRecordPresentation::failureText(failure)),
                                   Theme::Typography::secondary(), Theme::muted(), true));

    auto* actions = new QHBoxLayout;
    actions->setSpacing(16);
    auto* reveal = new SymbolTextButton("folder", Paint::qs(L("common.revealInFinder")),
                                        Theme::Typography::secondaryStrong(), Theme::blueDeep());
    const QString target = Paint::qs(failure.path);
    connect(reveal, &QAbstractButton::clicked, this, [this, target] { emit revealRequested(target); });
    actions->addWidget(reveal);
    reveal_ = reveal;
    if (offersFullDiskAccess(failure, homeFolder().string())) {
        auto* fda = new SymbolTextButton("lock.shield", Paint::qs(L("uninstall.fda.action")),
                                         Theme::Typography::secondaryStrong(), Theme::blueDeep());
        connect(fda, &QAbstractButton::clicked, this, &CleanupFailureRow::fullDiskAccessRequested);
        actions->addWidget(fda);
        fda_ = fda;
    }
    actions->addStretch(1);
    column->addLayout(actions);
}

}  // namespace tessary

#include "moc_CleanupFailureRow.cpp"
