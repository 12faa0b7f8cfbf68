#include "ui/components/BackButton.h"

#include <string>

#include "core/i18n/Localization.h"
#include "ui/components/Keyboard.h"
#include "ui/components/Paint.h"

namespace tessary {
namespace {

constexpr double kHeight = 36;

}  // namespace

BackButton::BackButton(const QString& title, QWidget* parent)
    : SecondaryButton(std::string("chevron.left"), title.isEmpty() ? Paint::qs(L("photo.nav.back")) : title, kHeight,
                      std::nullopt, false, parent) {
    // The screen's way back, for Escape too, wherever the focus is.
    Keyboard::setEscapeAction(this);
}

}  // namespace tessary
