#pragma once

#include <chrono>
#include <memory>

// The bound on the program taking itself down after its event loop has ended. The application's
// objects go first, then Qt's (whose destructor waits for its shared thread pool without a bound),
// and some of that waits for threads of the platform (display, accessibility, sound server).
// Made before the application object so that it outlives it; armed when the event loop ends. When
// the teardown is still going at the deadline, a line goes to standard error and the process ends
// at once with EXIT_FAILURE; its destruction (the end of main()) disarms it.
//
// kStepBound is what one step of the quit may wait for another thread, a device or the network.
class QuitDeadline {
public:
    static constexpr std::chrono::milliseconds kStepBound{2000};
    static constexpr std::chrono::milliseconds kTeardownBound{8000};

    QuitDeadline();
    ~QuitDeadline();
    QuitDeadline(const QuitDeadline &) = delete;
    QuitDeadline &operator=(const QuitDeadline &) = delete;

    // Once; later calls do nothing.
    void arm(std::chrono::milliseconds bound = kTeardownBound);

private:
    struct Watch;
    std::shared_ptr<Watch> m_watch;
};
