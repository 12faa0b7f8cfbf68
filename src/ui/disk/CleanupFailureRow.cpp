/*
 * Builds the row once, in the constructor, from the failure it is given; nothing updates it
 * afterwards. The failure's reason decides whether a permission hint joins the fixed lines, and
 * permissionFolder supplies the folder that hint names. A click on the reveal button leaves the
 * row as a signal carrying the raw path, while the paths on screen are shortened for reading.
 */
#include "ui/disk/CleanupFailureRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/i18n/Localization.h"
#include "core/i18n/TildePath.h"
#include "ui/components/Paint.h"
#include "ui/components/SymbolTextButton.h"
#include "ui/disk/CleanRecordPresentation.h"
#include "ui/theme/Formatters.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"

namespace tessary {

std::string CleanupFailureRow::permissionFolder(const CleanFailure& failure, const std::filesystem::path& home) {
    // A path without a parent part, such as "a.txt", stands for itself; "/data/cache/a.txt" gives
    // "/data/cache".
    const std::filesystem::path path(failure.path);
    return tildePath(path.has_parent_path() ? path.parent_path() : path, home);
}

CleanupFailureRow::CleanupFailureRow(const CleanFailure& failure, QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* name = new SymbolTextButton("exclamationmark.triangle", Paint::qs(failure.name),
                                      Theme::Typography::bodyStrong(), Theme::amberDark());
    // The button class serves here only as a symbol with text, so it lets the mouse through and
    // keeps the plain arrow cursor.
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    name->setCursor(Qt::ArrowCursor);
    column->addWidget(name, 0, Qt::AlignLeft);
    auto* path = Paint::label(Paint::qs(tildePath(failure.path)), Theme::Typography::path(), Theme::muted(), true);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(path);
    column->addWidget(Paint::label(Paint::qs(CleanRecordPresentation::failureText(failure)),
                                   Theme::Typography::secondary(), Theme::muted(), true));
    // No settings pane grants a move here: what refuses it is the folder's
    // own permissions, which the user can change or work around.
    if (failure.reason == CleanFailure::Reason::permission) {
        // For other reasons hint_ stays null, which callers of permissionHint() must expect.
        hint_ = Paint::label(Paint::qs(L("cleanup.failure.permissionHint", permissionFolder(failure, homeFolder()))),
                             Theme::Typography::secondary(), Theme::muted(), true);
        column->addWidget(hint_);
    }

    auto* actions = new QHBoxLayout;
    actions->setSpacing(16);
    auto* reveal = new SymbolTextButton("folder", Paint::qs(L("common.revealInFinder")),
                                        Theme::Typography::secondaryStrong(), Theme::blueDeep());
    // The path is copied because the failure is only a reference and may be gone when the click
    // comes.
    const QString target = Paint::qs(failure.path);
    connect(reveal, &QAbstractButton::clicked, this, [this, target] { emit revealRequested(target); });
    actions->addWidget(reveal);
    reveal_ = reveal;
    actions->addStretch(1);
    column->addLayout(actions);
}

}  // namespace tessary

#include "moc_CleanupFailureRow.cpp"
