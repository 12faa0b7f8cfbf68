#pragma once

#include <QString>
#include <QWidget>
#include <functional>

#include "core/apps/UninstallModels.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QStandardItemModel;

namespace tessary {

class UninstallState;

// The uninstaller's first screen: the installed apps with search and sort, or
// the loading row, or the note that no app was found. A row's click opens the
// app through the state. The search text and sort stay as set while the
// screen lives. Main thread; renders the state it is given.
class UninstallListScreen final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UninstallListScreen)

public:
    UninstallListScreen(UninstallState& state, std::function<Date()> now, QWidget* parent = nullptr);

    QLineEdit* searchField() const { return search_; }
    QComboBox* sortBox() const { return sort_; }
    QListView* listView() const { return list_; }
    QString countText() const;
    bool loadingShown() const;
    bool emptyShown() const;
    bool toolbarShown() const;
    bool noMatchShown() const;
    int visibleRowCount() const;
    // The list row of the app with this bundle path; -1 when not shown.
    int rowOf(const std::filesystem::path& appID) const;

private:
    QWidget* toolbar();
    QWidget* listCard(std::function<Date()> now);
    void refresh();
    UninstallSort currentSort() const;

    UninstallState& state_;
    QWidget* loading_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* toolbar_ = nullptr;
    QLineEdit* search_ = nullptr;
    QLabel* count_ = nullptr;
    QComboBox* sort_ = nullptr;
    QWidget* card_ = nullptr;
    QWidget* noMatch_ = nullptr;
    QListView* list_ = nullptr;
    QStandardItemModel* model_ = nullptr;
};

}  // namespace tessary
