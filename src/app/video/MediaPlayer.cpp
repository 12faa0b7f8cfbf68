#include "app/video/MediaPlayer.h"

namespace tessary {

MediaPlayer::~MediaPlayer() = default;

}  // namespace tessary
