// The application's QML engine makes what it begins in the background (a list's rows beyond its
// edge) whole, one view a turn, also with a window on the engine, which would set a controller of
// its own that makes it in slices between frames. A row with a menu, dropped half made, stayed
// counted as being made, and the engine warned of it as it ended.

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
    // Each view begun is made whole in a turn of its own, with all it nests: the turn costs one
    // view, and what waits meanwhile (a frame, the user's input) comes between two.
    void eachViewBegunInTheBackgroundIsWholeAtTheEndOfATurn()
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
            QQmlIncubator first(QQmlIncubator::Asynchronous);
            QQmlIncubator second(QQmlIncubator::Asynchronous);
            rows.create(first);
            rows.create(second);
            QVERIFY(first.isLoading() && second.isLoading()); // begun, not made: made at the end of the turn
            QCoreApplication::processEvents();
            QVERIFY2(first.isReady() != second.isReady(),
                qPrintable(QStringLiteral("status %1 and %2").arg(int(first.status())).arg(int(second.status()))));
            QCoreApplication::processEvents();
            QVERIFY2(first.isReady() && second.isReady(),
                qPrintable(QStringLiteral("status %1 and %2").arg(int(first.status())).arg(int(second.status()))));
            QCOMPARE(controller.incubatingObjectCount(), 0);
            delete first.object();
            delete second.object();
        }
        QVERIFY2(!log.contains(QStringLiteral("in the process of being created")),
            qPrintable(log.messages().join(QLatin1Char('\n'))));
    }
};

VELOR_TEST(UnslicedIncubationTest)
#include "UnslicedIncubationTest.moc"
