// The open dialog of the platform layer as Qt shows it (offscreen, Qt's own dialog): one existing
// file, the offered types as one filter, a chosen file answered as its absolute path, and cancel.

#include "platform/dialogs/linux/QtOpenFileChooser.h"

#include "ShownFileDialog.h"

#include "support/TestRegistry.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QtTest>

class OpenFileChooserTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answers_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("chosen") << true;
        QTest::newRow("cancelled") << false;
    }

    void answers()
    {
        QFETCH(bool, accept);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notes.md"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# notes\n");
        file.close();

        QtOpenFileChooser chooser;
        int calls = 0;
        OpenFileChooser::Answer answer;
        chooser.chooseFile({{QStringLiteral("pdf"), QStringLiteral("md")}, QStringLiteral("Documents"), {}},
                           [&](OpenFileChooser::Answer given) {
                               ++calls;
                               answer = std::move(given);
                           });
        QFileDialog *dialog = shownFileDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("Documents (*.pdf *.md)")});
        if (accept) {
            dialog->setDirectory(dir.path());
            dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            dialog->reject();
        }
        QVERIFY(QTest::qWaitFor([&] { return calls > 0; }, 10000));
        QCoreApplication::processEvents();
        QCOMPARE(calls, 1);
        if (accept) {
            QCOMPARE(answer.path, std::optional(path));
            QVERIFY(!answer.failure);
        } else {
            QVERIFY(answer.cancelled());
        }
    }
};

VELOR_TEST(OpenFileChooserTest)
#include "OpenFileChooserTest.moc"
