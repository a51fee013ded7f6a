#pragma once

#include <chrono>
#include <memory>

// The bound on the program's quit, counted from the quit request (the tray's quit, a signal, the
// session's end). What runs at quit goes first, then the application's objects, then Qt's (whose
// destructor waits for its shared thread pool without a bound), and some of that waits for threads
// of the platform (display, accessibility, sound server). Made before the application object so
// that it outlives it. When the quit is still going at the deadline, a line goes to standard error
// and the process ends at once with EXIT_FAILURE; its destruction (the end of main()) disarms it.
//
// kStepBound is what one step of the quit may wait for another thread, a device or the network.
class QuitDeadline {
public:
    static constexpr std::chrono::milliseconds kStepBound{2000};
    static constexpr std::chrono::milliseconds kQuitBound{8000};

    QuitDeadline();
    ~QuitDeadline();
    QuitDeadline(const QuitDeadline &) = delete;
    QuitDeadline &operator=(const QuitDeadline &) = delete;

    // The quit was asked for: the deadline runs from now. Once; later calls (and armFromSignal())
    // do nothing. Any thread.
    void arm(std::chrono::milliseconds bound = kQuitBound);

    // The same from a signal handler (async-signal-safe), for the deadline of this process (the
    // one made last), with kQuitBound. True when a quit had been asked for already.
    static bool armFromSignal() noexcept;

private:
    struct Watch;
    std::shared_ptr<Watch> m_watch;
};
