#pragma once

#include <QDialog>
#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/crop/VideoCropSession.h"
#include "ui/video/VideoToolParts.h"

class QAbstractButton;
class QLabel;
class QSlider;
class QStackedLayout;
class QVBoxLayout;

namespace tessary {

class ThinBar;

class MediaPlayer;
class VideoCompareSheet;
class SegmentedControl;
class VideoCropPreview;
class VideoPlaybackControls;

// The sheet in which the user sets the crop of one video: the picture with
// the crop outlined (or the cropped picture), the detection's verdict, four
// edge sliders, playback and the size before and after. Alone it saves a
// cropped copy beside the video and can then put the copy in the video's
// place; opened for a candidate of the folder crop it hands the chosen
// region to its handler instead. It owns its crop session, which it closes
// when it goes; the player is made once the video is ready. Main thread.
class VideoCropEditor final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VideoCropEditor)

public:
    using PlayerFactory = std::function<std::unique_ptr<MediaPlayer>(const std::filesystem::path&)>;
    using ConfirmHandler = std::function<void(const VideoCropInsets&)>;
    enum class Edge { top, bottom, left, right };
    static constexpr QSize kSize{860, 650};

    // An edge slider's upper bound: the opposite edge leaves at least 0.15
    // of the frame, and the slider never shrinks below 0.01.
    static double sliderMaximum(double opposite);
    // A fraction as the sliders show it: 0.125 reads 12.5%, in every language.
    static QString percentText(double fraction);
    // Width × height, each cut to a whole number.
    static QString dimensionsText(VideoCropSize size);

    // Detects the bars of `url` and saves a cropped copy beside it.
    explicit VideoCropEditor(const std::filesystem::path& url, QWidget* parent = nullptr);
    // Adjusts an already analysed video and hands the region to `onConfirm`.
    VideoCropEditor(const std::filesystem::path& url, const VideoCropAnalysis& analysis, const VideoCropInsets& insets,
                    ConfirmHandler onConfirm, QWidget* parent = nullptr);
    // Over a given session; `onConfirm` chooses the mode.
    VideoCropEditor(std::unique_ptr<VideoCropSession> session, ConfirmHandler onConfirm, PlayerFactory makePlayer,
                    VideoToolParts::Revealer reveal, QWidget* parent = nullptr);
    ~VideoCropEditor() override;

    VideoCropSession& session() { return *session_; }
    MediaPlayer* player() const { return player_.get(); }
    VideoCropPreview* preview() const { return preview_; }
    QSlider* slider(Edge edge) const;
    QLabel* valueLabel(Edge edge) const;
    QLabel* sizeLabel() const { return size_; }
    QAbstractButton* mainButton() const { return main_; }
    QAbstractButton* closeButton() const { return close_; }
    QAbstractButton* resetButton() const { return reset_; }
    QAbstractButton* autoButton() const { return auto_; }
    // The switch between the original (0) and the cropped preview (1).
    SegmentedControl* previewSwitch() const { return previewSwitch_; }
    QAbstractButton* compareButton() const { return compareButton_; }
    QAbstractButton* deleteOriginalButton() const { return delete_; }
    QLabel* noteLabel() const { return note_; }
    VideoCompareSheet* compareSheet() const;

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildMiddle();
    QWidget* adjusting(const VideoCropAnalysis& analysis);
    QWidget* edgeSlider(Edge edge);
    void buildFooter();
    void renderInsets();
    void renderState();
    void ensurePlayer();
    void closeSession();

    std::unique_ptr<VideoCropSession> session_;
    ConfirmHandler onConfirm_;
    PlayerFactory makePlayer_;
    VideoToolParts::Revealer reveal_;
    std::unique_ptr<MediaPlayer> player_;

    QStackedLayout* middle_ = nullptr;
    QWidget* middleContent_ = nullptr;
    bool middleHasAnalysis_ = false;
    VideoCropPreview* preview_ = nullptr;
    VideoPlaybackControls* controls_ = nullptr;
    QWidget* rightColumn_ = nullptr;
    std::array<QSlider*, 4> sliders_{};
    std::array<QLabel*, 4> values_{};
    QLabel* size_ = nullptr;
    SegmentedControl* previewSwitch_ = nullptr;
    QAbstractButton* reset_ = nullptr;
    QAbstractButton* auto_ = nullptr;
    QAbstractButton* close_ = nullptr;

    QVBoxLayout* footer_ = nullptr;
    QWidget* footerContent_ = nullptr;
    QAbstractButton* main_ = nullptr;
    QAbstractButton* compareButton_ = nullptr;
    QAbstractButton* delete_ = nullptr;
    QLabel* note_ = nullptr;
    ThinBar* progress_ = nullptr;
    QLabel* progressText_ = nullptr;
    QPointer<VideoCompareSheet> compare_;
    bool rendering_ = false;
    bool closed_ = false;
};

}  // namespace tessary
