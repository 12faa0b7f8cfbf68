#pragma once

#include <QObject>
#include <functional>
#include <vector>

#include "app/SessionPeers.h"
#include "core/rules/FDATargets.h"

namespace tessary {

class AppContext;

// The Full Disk Access banner: the locations a scan could not read, whether
// access was just granted, and the banner's operations. The top-up scan that
// follows a grant belongs to the disk scan.
//
// Created by the AppSession on the main thread and only touched there. The
// access probe is its only engine and is cheap; nothing runs in the
// background, so it keeps no generation counter or stop source.
class FullDiskAccessState final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FullDiskAccessState)

public:
    struct Engines {
        // Whether the program may read the protected locations; any thread.
        std::function<bool()> fdaChecker;
        // Sends the user where Full Disk Access is granted. Linux has no such
        // settings pane, so the default only logs.
        std::function<void()> fdaSettingsOpener;
    };
    static Engines defaultEngines();

    FullDiskAccessState(AppContext& context, const SessionPeers& peers, Engines engines, QObject* parent = nullptr);

    Engines engines;

    const std::vector<FDATarget>& fdaBlocked() const { return fdaBlocked_; }
    bool fdaJustGranted() const { return fdaJustGranted_; }
    bool fdaBannerDismissed() const;
    // The probe's answer; false without a probe.
    bool accessGranted() const { return engines.fdaChecker && engines.fdaChecker(); }

    void recheckFDABlocked();
    void dismissFDABanner();
    void openFDASettings();
    void setFdaBannerDismissed(bool dismissed);
    void clearJustGranted();

signals:
    void fdaBlockedChanged();
    void fdaJustGrantedChanged();
    void fdaBannerDismissedChanged();

private:
    AppContext& context_;
    const SessionPeers& peers_;
    std::vector<FDATarget> fdaBlocked_;
    bool fdaJustGranted_ = false;
};

}  // namespace tessary
