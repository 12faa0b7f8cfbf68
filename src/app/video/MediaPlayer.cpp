/*
 * Gives MediaPlayer's virtual destructor and its generated meta-object code one home.
 */
#include "app/video/MediaPlayer.h"

namespace tessary {

MediaPlayer::~MediaPlayer() = default;

}  // namespace tessary

#include "moc_MediaPlayer.cpp"
