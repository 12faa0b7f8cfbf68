#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <string>

class QHBoxLayout;
class QMessageBox;
class QVBoxLayout;

namespace tessary {

class FolderNoticeBanner;
class FolderNoticeState;
class LocalizationManager;
class SettingsState;
class ShellStates;
class SidebarView;
class UpdateService;

// The application's window: the sidebar and, beside it, the screen of the
// section the state has selected, on the canvas colour. A change of section
// builds that screen anew; a change of language builds the sidebar and the
// screen anew (every text looked up again) while the states, and whatever
// runs in them, go on. The Finder and storage alerts sit outside the rebuilt
// part, so they stay up across a language change. While a sheet, panel or
// alert is in front of it, a dark layer covers the whole window. A notice of
// folder settings not used sits over the screen until dismissed.
//
// Main thread; shows the states it is given and lives no longer than they do.
class MainWindow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainWindow)

public:
    static constexpr QSize kMinimumSize{1180, 760};
    static constexpr QSize kIdealSize{1280, 840};

    MainWindow(ShellStates& states, LocalizationManager& localization, QWidget* parent = nullptr);
    ~MainWindow() override;

    SidebarView* sidebar() const { return sidebar_; }
    QWidget* detail() const { return detail_; }
    QMessageBox* finderAlert() const { return finderAlert_; }
    QMessageBox* storageAlert() const { return storageAlert_; }
    QWidget* openSheet() const { return sheet_; }
    QWidget* settingsWindow() const { return settingsWindow_; }
    // The message at the end of a check the user started.
    QMessageBox* updateAlert() const { return updateAlert_; }

    // The states of the settings window and the check-for-updates item;
    // without them the settings entry opens nothing and the item stays off.
    void setSettingsStates(SettingsState& settings, UpdateService& updates);
    // Opens the settings window, or brings the open one to the front.
    void openSettings();
    // The folder variables the program did not use, told above the screens
    // until dismissed.
    void setFolderNotices(FolderNoticeState& notices);
    FolderNoticeBanner* folderNotice() const { return folderNotice_; }

    // Builds the sidebar and the detail screen again in the language in force.
    void rebuild();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void showSection();
    // The folder notice made anew in the language in force, when it has
    // something to tell.
    void showFolderNotice();
    // The open screen's first control the Tab key reaches, or none.
    QWidget* firstScreenControl() const;
    // Follows the focus: a control of the screen that went away with its
    // page hands the focus to the screen that replaced it.
    void followFocus(QWidget* old, QWidget* now);
    void landLostFocus(int landing, int turn);
    // While the focus is lost with no control to take it, the next page the
    // screen shows is watched for.
    void setAdrift(bool adrift);
    void showFinderAlert();
    void showStorageAlert();
    void showUpdateResult(int outcome, const std::string& version);
    void presentSheet(QWidget* content, const QSize& size);
    // The cleanup-history sheet on a record id text (empty: everything).
    void presentHistory(const QString& recordID);

    ShellStates& states_;
    LocalizationManager& localization_;
    int languageObserver_ = 0;
    bool appeared_ = false;
    QHBoxLayout* frame_ = nullptr;
    // Beside the sidebar: the folder notice over the screen.
    QVBoxLayout* column_ = nullptr;
    FolderNoticeState* folderNotices_ = nullptr;
    QPointer<QWidget> folderNoticeBox_;
    FolderNoticeBanner* folderNotice_ = nullptr;
    SidebarView* sidebar_ = nullptr;
    QWidget* detail_ = nullptr;
    QPointer<QMessageBox> finderAlert_;
    QPointer<QMessageBox> storageAlert_;
    QPointer<QWidget> sheet_;
    SettingsState* settingsState_ = nullptr;
    UpdateService* updates_ = nullptr;
    QPointer<QWidget> settingsWindow_;
    QPointer<QMessageBox> updateAlert_;
    // The screen's control that had the focus until its page went, and
    // whether the ring outlined it then.
    QPointer<QWidget> lostFocus_;
    bool lostFocusOutlined_ = false;
    bool screenFocusOutlined_ = false;
    int landing_ = 0;
    bool adrift_ = false;
};

}  // namespace tessary
