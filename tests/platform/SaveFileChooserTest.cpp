// The save dialog of the platform layer as Qt shows it (offscreen, Qt's own dialog): the
// suggested name, the one allowed type with its extension added to a bare name, and cancel.

#include "platform/dialogs/linux/QtSaveFileChooser.h"

#include "ShownFileDialog.h"

#include "support/TestRegistry.h"

#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QtTest>

class SaveFileChooserTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answers_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("saved") << true;
        QTest::newRow("cancelled") << false;
    }

    void answers()
    {
        QFETCH(bool, accept);
        QTemporaryDir dir;
        // The callback writes to the two locals below by reference, so they have to stay alive
        // until it has run.
        QtSaveFileChooser chooser;
        int calls = 0;
        std::optional<QString> answer;
        chooser.chooseSaveLocation({QStringLiteral("velor-history-20260301-140700.txt"), QStringLiteral("txt"),
                                    QStringLiteral("Plain text"), {}},
                                   [&](std::optional<QString> path) {
                                       ++calls;
                                       answer = std::move(path);
                                   });
        // The dialog is driven from this same thread, so chooseSaveLocation has to return while it
        // is still open.
        QFileDialog *dialog = shownFileDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        // Description and extension make up the filter: "Plain text" and "txt" give "Plain text
        // (*.txt)".
        QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("Plain text (*.txt)")});
        QCOMPARE(dialog->defaultSuffix(), QStringLiteral("txt"));
        QVERIFY(dialog->selectedFiles().value(0).endsWith(QStringLiteral("/velor-history-20260301-140700.txt")));

        if (accept) {
            dialog->setDirectory(dir.path());
            dialog->selectFile(QStringLiteral("chosen")); // typed without its extension
            // QFileDialog::accept is protected, so it is invoked by name through the meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            dialog->reject();
        }
        QVERIFY(QTest::qWaitFor([&] { return calls > 0; }, 10000));
        // Gives a second, unwanted answer the chance to arrive before the count is checked.
        QCoreApplication::processEvents();
        QCOMPARE(calls, 1);
        // Accepting "chosen" yields chosen.txt in the temporary folder. Cancelling still calls
        // back, but with an empty optional, so a caller is told either way.
        if (accept)
            QCOMPARE(answer, std::optional(dir.filePath(QStringLiteral("chosen.txt"))));
        else
            QVERIFY(!answer);
    }
};

VELOR_TEST(SaveFileChooserTest)
#include "SaveFileChooserTest.moc"
