// The library page drawn offscreen over a real context store and the loopback fake backend.

#include "LibraryPageFixture.h"

#include "app/AppAppearance.h"
#include "app/L10n.h"

#include "support/L10nScope.h"
#include "support/QuickItems.h"
#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

using namespace TestHelpers;

namespace {

const QByteArray kPageWindow = R"(
import QtQuick
import Velor
Window {
    id: window
    required property MacContextPageModel page
    width: 1000; height: 760; visible: true
    color: MacPalette.pageBackground
    MacContextView { objectName: "view"; anchors.fill: parent; page: window.page }
}
)";

} // namespace

class LibraryViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeBackend> m_backend;
    std::unique_ptr<LibraryPageFixture> f;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_window;

    QQuickWindow *window() const { return qobject_cast<QQuickWindow *>(m_window.get()); }
    QQuickItem *item(const QString &name) const { return window() ? QuickItems::find(window()->contentItem(), name) : nullptr; }

    QQuickWindow *show()
    {
        m_window.reset();
        f->page = std::make_unique<MacContextPageModel>(f->services());
        f->page->setRouter(&f->router);
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(m_engine.get());
        component.setData(kPageWindow, QUrl(QStringLiteral("qrc:/test/LibraryWindow.qml")));
        if (!component.isReady()) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        m_window.reset(component.createWithInitialProperties({{QStringLiteral("page"), QVariant::fromValue(f->page.get())}}));
        if (!m_window) {
            qWarning().noquote() << component.errorString();
            return nullptr;
        }
        if (!QTest::qWaitForWindowExposed(window(), 10'000))
            return nullptr;
        return window();
    }

    void save(const QString &name)
    {
        const QString folder = QStringLiteral(VELOR_BINARY_DIR "/screenshots/context-library");
        QDir().mkpath(folder);
        QVERIFY(window()->grabWindow().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_backend = std::make_unique<FakeBackend>();
        if (!m_backend->isRunning())
            QSKIP("LIBRARY VIEW TEST SKIPPED: the fake backend did not start (python3 with aiohttp)");
    }
    void cleanupTestCase() { m_backend.reset(); }
    void init()
    {
        m_backend->reset();
        f = std::make_unique<LibraryPageFixture>(*m_backend);
    }
    void cleanup()
    {
        m_window.reset();
        m_engine.reset();
        f.reset();
        AppAppearance::shared().setOverride(std::nullopt);
    }

    void smoke()
    {
        f->storeWords({QStringLiteral("Velor"), QStringLiteral("小王"), QStringLiteral("OpenAI")});
        QVERIFY(show());
        QVERIFY(QTest::qWaitFor([&] { return item(QStringLiteral("word_Velor")) != nullptr; }, 10'000));
        save(QStringLiteral("smoke"));
    }
};

VELOR_TEST(LibraryViewTest)
#include "LibraryViewTest.moc"
