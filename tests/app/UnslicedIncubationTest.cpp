// The application's QML engine makes what it begins in the background (a list's rows beyond its
// edge) whole at the end of the turn that began it, also with a window on the engine, which would
// set a controller of its own that makes it in slices between frames. A row with a menu, dropped
// half made, stayed counted as being made, and the engine warned of it as it ended.

#include "app/UnslicedIncubation.h"

#include "support/TestHelpers.h"
#include "support/TestRegistry.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlIncubator>
#include <QtTest>

namespace {

const QByteArray kWindow = "import QtQuick\nWindow { visible: true; width: 320; height: 240 }\n";

// Rows as a list makes them beyond its edge: each with its "more" menu and an entry.
const QByteArray kRows = R"(
import QtQuick
import Velor
Column {
    Repeater {
        model: 12
        RowMoreMenu { VelorMenuItem { text: "x" } }
    }
}
)";

} // namespace

class UnslicedIncubationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aViewBegunInTheBackgroundIsWholeAtTheEndOfItsTurn()
    {
        TestHelpers::LogCapture log;
        {
            QQmlApplicationEngine engine;
            engine.addImportPath(QStringLiteral("qrc:/"));
            UnslicedIncubationController &controller = UnslicedIncubationController::install(engine);
            engine.loadData(kWindow);
            QVERIFY(!engine.rootObjects().isEmpty());
            QCOMPARE(engine.incubationController(), &controller);

            QQmlComponent rows(&engine);
            rows.setData(kRows, QUrl(QStringLiteral("qrc:/test/Rows.qml")));
            QVERIFY2(rows.isReady(), qPrintable(rows.errorString()));
            QQmlIncubator incubator(QQmlIncubator::Asynchronous);
            rows.create(incubator);
            QVERIFY(incubator.isLoading()); // begun, not made: made at the end of the turn
            QCoreApplication::processEvents();
            QVERIFY2(incubator.isReady(), qPrintable(QStringLiteral("status %1").arg(int(incubator.status()))));
            QCOMPARE(controller.incubatingObjectCount(), 0);
            delete incubator.object();
        }
        QVERIFY2(!log.contains(QStringLiteral("in the process of being created")),
            qPrintable(log.messages().join(QLatin1Char('\n'))));
    }
};

VELOR_TEST(UnslicedIncubationTest)
#include "UnslicedIncubationTest.moc"
