#pragma once

#include "delivery/TextOutputController.h"
#include "platform/accessibility/linux/AtspiAccessibility.h"
#include "platform/clipboard/linux/X11Clipboard.h"
#include "platform/keyboard/linux/X11KeySender.h"
#include "platform/windows/linux/X11Workspace.h"
#include "shortcuts/SharedInputState.h"

#include "fakes/FakeSessionEvents.h"
#include "support/PrivateAtspiBus.h"
#include "support/PrivateXServer.h"

#include <QString>

#include <memory>

// A private X server with a window manager and an accessibility bus of its own, and the layers
// text delivery reads and writes through there: the workspace, AT-SPI, the X11 clipboard and
// synthetic keys. start() says why it cannot run here (the test skips), or gives an empty text.
// A test resets `accessibility` in its cleanupTestCase, while the application object still runs.
class X11TextDesktop {
public:
    X11TextDesktop() = default;
    X11TextDesktop(const X11TextDesktop &) = delete;
    X11TextDesktop &operator=(const X11TextDesktop &) = delete;

    [[nodiscard]] QString start();

    // What the text output controller reads over these layers: the fields and the workspace, no
    // mouse button ever down, no recognition, no remote limits.
    [[nodiscard]] TextOutputEnvironment readingEnvironment();
    // The same, writing through the clipboard and the synthetic keys (no clipboard observer). A
    // host on a loaded machine may take longer than a user's would to hand over its clipboard:
    // saving it may take 5 s.
    [[nodiscard]] TextOutputEnvironment deliveryEnvironment();

    std::unique_ptr<PrivateXServer> x;
    std::unique_ptr<PrivateAtspiBus> bus;
    FakeSessionEvents events;
    std::unique_ptr<X11Workspace> workspace;
    std::unique_ptr<AtspiAccessibility> accessibility;
    std::unique_ptr<X11Clipboard> clipboard;
    std::unique_ptr<X11KeySender> keys;
    SharedInputState input;
};
