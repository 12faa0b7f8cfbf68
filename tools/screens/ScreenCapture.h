#pragma once

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <filesystem>

namespace tessary::screens {

// Lets queued layout and rebuild work run.
inline void settle(int rounds = 8) {
    for (int i = 0; i < rounds; ++i) QApplication::processEvents();
}

// Shows the widget, renders it to a PNG file and hides it again; says which
// file it wrote (or could not write).
inline bool save(QWidget& widget, const std::filesystem::path& file) {
    widget.show();
    settle();
    const bool ok = widget.grab().save(QString::fromStdString(file.string()), "PNG");
    std::fprintf(ok ? stdout : stderr, "%s %s\n", ok ? "wrote" : "could not write", file.c_str());
    widget.hide();
    return ok;
}

}  // namespace tessary::screens
