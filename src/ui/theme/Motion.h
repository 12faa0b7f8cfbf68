#pragma once

namespace tessary::Motion {

// Whether the screens animate their transitions and highlights. The program
// sets it once at start from the desktop's preference; screens read it when
// they are built.
[[nodiscard]] bool reduced();
void setReduced(bool reduced);

}  // namespace tessary::Motion
