#pragma once

#include <QAbstractButton>
#include <QString>
#include <vector>

class QMenu;

namespace tessary {

// A choice among a few entries drawn as a borderless button showing the
// chosen entry's text against its trailing edge; a click opens a menu of the
// entries with a check mark beside the chosen one. For accessibility it is
// named with the title and its value is the chosen text. Choosing an entry,
// the chosen one included, emits `chosen` with the entry's id.
class SelectionMenu final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SelectionMenu)

public:
    struct Entry {
        QString id;
        QString label;
    };

    SelectionMenu(const QString& title, std::vector<Entry> entries, const QString& selectedText,
                  const QString& selectedID, QWidget* parent = nullptr);

    const std::vector<Entry>& entries() const { return entries_; }
    const QString& selectedID() const { return selectedID_; }
    QString selectedText() const { return text(); }
    // Shows another chosen entry (a value written elsewhere).
    void setSelected(const QString& text, const QString& id);
    // The menu the next click opens (built on demand, kept for tests).
    QMenu* menu();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void chosen(const QString& id);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openMenu();

    std::vector<Entry> entries_;
    QString selectedID_;
    QMenu* menu_ = nullptr;
};

}  // namespace tessary
