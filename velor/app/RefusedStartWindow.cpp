#include "app/RefusedStartWindow.h"

#include "core/Log.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

RefusedStartWindow::RefusedStartWindow(QString title, QString reason, QObject *parent)
    : QObject(parent)
    , m_title(std::move(title))
    , m_reason(std::move(reason))
{
}

RefusedStartWindow::~RefusedStartWindow()
{
    // The window hides as it goes with this: that is no close of the user's.
    if (m_window)
        disconnect(m_window.get(), nullptr, this, nullptr);
}

bool RefusedStartWindow::hasDisplay()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
}

bool RefusedStartWindow::show()
{
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/")); // the "Velor" QML module lives at qrc:/Velor
    QQmlComponent component(m_engine.get(), QUrl(QStringLiteral("qrc:/Velor/app/qml/RefusedStartWindow.qml")));
    std::unique_ptr<QObject> created(component.createWithInitialProperties(
        { { QStringLiteral("heading"), m_title }, { QStringLiteral("reason"), m_reason } }));
    if (auto *window = qobject_cast<QQuickWindow *>(created.get())) {
        created.release();
        m_window.reset(window);
    }
    if (!m_window) {
        qCWarning(lcApp).noquote() << "MAC-START instance=refused window=failed:" << component.errorString();
        return false;
    }
    // The user's close (OK, Return, Escape, the window manager's button) hides it, as a quit does.
    connect(m_window.get(), &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible)
            close("user");
    });
    m_bound = Scheduler::shared().after(kCloseBound, this, [this] {
        close("bound");
        m_window->close();
    });
    m_window->show();
    m_window->requestActivate();
    qCInfo(lcApp).noquote() << "MAC-START instance=refused notice=window";
    return true;
}

void RefusedStartWindow::close(const char *by)
{
    if (m_closed)
        return;
    m_closed = true;
    m_bound.cancel();
    qCInfo(lcApp).noquote() << "MAC-START instance=refused notice=closed by=" + QString::fromLatin1(by);
    Q_EMIT closed();
}
