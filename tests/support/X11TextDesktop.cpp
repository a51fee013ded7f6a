#include "support/X11TextDesktop.h"

#include "remoteconfig/RemoteConfig.h"

QString X11TextDesktop::start()
{
    x = std::make_unique<PrivateXServer>(true);
    if (!x->isRunning())
        return QStringLiteral("no Xvfb: these tests need a display");
    bus = std::make_unique<PrivateAtspiBus>(x->display());
    if (!bus->isRunning())
        return QStringLiteral("no at-spi-bus-launcher: these tests need an accessibility bus");
    // libatspi reads the bus address once, at its first call.
    qputenv("AT_SPI_BUS_ADDRESS", bus->address().toUtf8());
    workspace = std::make_unique<X11Workspace>(events, x->display());
    X11Workspace *windows = workspace.get();
    accessibility = std::make_unique<AtspiAccessibility>([windows] { return windows->frontmostProcessIdentifier(); });
    clipboard = std::make_unique<X11Clipboard>(x->display());
    keys = std::make_unique<X11KeySender>(x->display());
    return {};
}

TextOutputEnvironment X11TextDesktop::readingEnvironment()
{
    TextOutputEnvironment env;
    env.accessibility = accessibility.get();
    env.workspace = workspace.get();
    env.inputState = &input;
    env.mouseDownCount = [] { return quint64(0); };
    env.recognitionKey = [] { return std::optional<QString>(); };
    env.cursorContext = [] { return std::optional<RemoteCursorContextConfig>(); };
    return env;
}

TextOutputEnvironment X11TextDesktop::deliveryEnvironment()
{
    TextOutputEnvironment env = readingEnvironment();
    env.keySender = keys.get();
    env.clipboard = clipboard.get();
    env.modifiersHeld = [sender = keys.get()] { return sender->modifiersHeld(); };
    env.snapshotTimeLimit = 5.0;
    return env;
}
