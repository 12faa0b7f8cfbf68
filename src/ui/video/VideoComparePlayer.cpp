/*
 * Builds two panes over the players of one model and a control strip bound to the right-hand
 * player. The model's signals refresh the strip's duration and both detail lines, and showing or
 * hiding the widget starts or stops the following. The model owns the players that the child
 * widgets point to, so the children have to be destroyed before it.
 */
#include "ui/video/VideoComparePlayer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/components/Paint.h"
#include "ui/theme/Theme.h"
#include "ui/theme/Typography.h"
#include "ui/video/VideoPlaybackControls.h"
#include "ui/video/VideoPlayerSurface.h"

namespace tessary {

VideoComparePlayer::VideoComparePlayer(const std::filesystem::path& left, const std::filesystem::path& right,
                                       const QString& leftTitle, const QString& rightTitle, QWidget* parent)
    : VideoComparePlayer(std::make_unique<VideoCompareModel>(left, right), leftTitle, rightTitle, parent) {}

VideoComparePlayer::VideoComparePlayer(std::unique_ptr<VideoCompareModel> model, const QString& leftTitle,
                                       const QString& rightTitle, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* panes = new QHBoxLayout;
    panes->setSpacing(16);
    // pane() also sets the label pointer passed to it, so both detail labels exist before the
    // detailsChanged handler below can use them.
    panes->addWidget(pane(leftTitle, model_->left(), leftDetail_), 1);
    panes->addWidget(pane(rightTitle, model_->right(), rightDetail_), 1);
    column->addLayout(panes, 1);
    controls_ = new VideoPlaybackControls(&model_->right(), model_->duration());
    column->addWidget(controls_);
    // The duration given to the strip above is the one known at construction; this passes on any
    // later value.
    connect(model_.get(), &VideoCompareModel::durationChanged, this,
            [this] { controls_->setDuration(model_->duration()); });
    connect(model_.get(), &VideoCompareModel::detailsChanged, this, [this] {
        leftDetail_->setText(Paint::qs(model_->leftDetail()));
        rightDetail_->setText(Paint::qs(model_->rightDetail()));
    });
}

// model_ is a member and would be destroyed before ~QWidget deletes the children. Deleting the
// layout frees only the layout items, not the widgets in them, so the widgets are deleted
// separately.
VideoComparePlayer::~VideoComparePlayer() {
    // The strip and the surfaces hold the model's players: they go first.
    delete layout();
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

// Returns a box without a parent, which the layout it is added to hands over to this widget. The
// detail label starts empty and is returned through the reference.
QWidget* VideoComparePlayer::pane(const QString& title, MediaPlayer& player, QLabel*& detail) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(Paint::label(title, Theme::Typography::system(13, QFont::DemiBold), Theme::ink()));
    heading->addStretch(1);
    detail = Paint::label({}, Theme::Typography::monospacedDigits(Theme::Typography::system(11)), Theme::muted());
    heading->addWidget(detail);
    column->addLayout(heading);
    auto* surface = new VideoPlayerSurface(&player);
    surface->setCornerRadius(8);
    column->addWidget(surface, 1);
    return box;
}

QString VideoComparePlayer::leftDetailText() const { return leftDetail_->text(); }
QString VideoComparePlayer::rightDetailText() const { return rightDetail_->text(); }

void VideoComparePlayer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A further show event while the model already follows must not start it again.
    if (!model_->following()) model_->follow();
}

void VideoComparePlayer::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Following ends before the players are stopped, so the stop is not itself followed.
    model_->stopFollowing();
    model_->stop();
}

}  // namespace tessary

#include "moc_VideoComparePlayer.cpp"
