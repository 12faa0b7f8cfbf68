/*
 * Builds one line of text from an error's kind, path and message, leaving out an empty path or
 * message.
 */
#include "core/history/HistoryError.h"

namespace tessary {

std::string HistoryError::describe() const {
    const char* what = "";
    switch (kind) {
        case Kind::unreadable:
            what = "cannot read";
            break;
        case Kind::damaged:
            what = "damaged";
            break;
        case Kind::encodingFailed:
            what = "cannot encode";
            break;
        case Kind::writeFailed:
            what = "cannot write";
            break;
    }
    // An oversized cleanup history, for example, gives "damaged", the path, then ": larger than 32
    // MiB".
    std::string out = what;
    if (!path.empty()) out.append(" ").append(path.string());
    if (!message.empty()) out.append(": ").append(message);
    return out;
}

}  // namespace tessary
