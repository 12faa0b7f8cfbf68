#pragma once

#include <string_view>

namespace tessary {

// How a picture is known to be a screenshot: by the name the common
// screenshot tools of the Linux desktop give their files, in the languages
// the program ships (GNOME Shell and gnome-screenshot, KDE Spectacle, the
// Xfce screenshooter, scrot), or by the mark a tool writes into a PNG it
// saves (a "Software" text chunk). A picture with a camera's maker or model
// in its EXIF is a photograph, whatever its name. Stateless; any thread.
namespace ScreenshotSigns {

// Whether a file name is one a screenshot tool gives. A bare date
// ("2024-01-02_10-11.png", Flameshot's) is not on its own: many cameras
// and people name photos so.
[[nodiscard]] bool isScreenshotName(std::string_view name);

// Whether the first bytes of a PNG carry a screenshot tool's mark: a tEXt
// or iTXt chunk "Software" naming one. Only the chunks before the image
// data, within the bytes given, are read.
[[nodiscard]] bool hasToolMark(std::string_view pngHead);

}  // namespace ScreenshotSigns
}  // namespace tessary
