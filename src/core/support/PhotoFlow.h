#pragma once

namespace tessary {

// The screen of the Photos tool's flow, in the order the flow runs. The
// Photos engine owns its meaning; the crash reporter only names the screen.
// (The finding kind that the grid and slim screens show is kept by the Photos
// state, not here.)
enum class PhotoFlow {
    grid,
    slim,
    access,
    videoAccess,
    videoEmpty,
    scanning,
    results,
    empty,
    similar,
    videoSlim,
    confirm,
    cleaning,
    done
};

}  // namespace tessary
