#pragma once

#include <QFont>
#include <cstddef>
#include <vector>

class QObject;

namespace tessary {

// What the folder screens need made once per process before they can draw:
// the font of every size and weight they write in (Qt loads a font the
// first time it measures or draws with it, a few milliseconds each), the
// symbols' font at each size, and the number formats. Made ahead, one piece
// per idle turn of the main thread, so that the first scanning and results
// screens do not pay for them in the frame that shows them. Main thread.
namespace FolderWarmup {

// The fonts the folder screens write in.
std::vector<QFont> fonts();
// The number of idle turns a warm-up takes.
std::size_t stepCount();
// Runs one step (0 to stepCount() - 1).
void runStep(std::size_t step);
// Starts the warm-up in the idle turns after this one, once per process;
// it stops when `owner` goes, and the next view's start resumes it.
void start(QObject* owner);
// How many steps have run in this process.
std::size_t stepsDone();

}  // namespace FolderWarmup
}  // namespace tessary
