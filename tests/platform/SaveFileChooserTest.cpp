// The file chooser of the platform layer as Qt shows it (offscreen, Qt's own dialog). Save mode:
// the suggested name, the one allowed type with its extension added to a bare name, and cancel.
// Open mode: several existing files of the image types, and cancel.

#include "platform/dialogs/linux/QtOpenFileChooser.h"
#include "platform/dialogs/linux/QtSaveFileChooser.h"

#include "support/TestRegistry.h"

#include <QApplication>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The dialog the chooser opened, once it is there.
QFileDialog *openDialog()
{
    QFileDialog *found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
                    found = dialog;
            }
            return found != nullptr;
        },
        10000);
    return found;
}

} // namespace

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
        QtSaveFileChooser chooser;
        int calls = 0;
        std::optional<QString> answer;
        chooser.chooseSaveLocation({QStringLiteral("velor-history-20260301-140700.txt"), QStringLiteral("txt"),
                                    QStringLiteral("Plain text"), {}},
                                   [&](std::optional<QString> path) {
                                       ++calls;
                                       answer = std::move(path);
                                   });
        QFileDialog *dialog = openDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("Plain text (*.txt)")});
        QCOMPARE(dialog->defaultSuffix(), QStringLiteral("txt"));
        QVERIFY(dialog->selectedFiles().value(0).endsWith(QStringLiteral("/velor-history-20260301-140700.txt")));

        if (accept) {
            dialog->setDirectory(dir.path());
            dialog->selectFile(QStringLiteral("chosen")); // typed without its extension
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            dialog->reject();
        }
        QVERIFY(QTest::qWaitFor([&] { return calls > 0; }, 10000));
        QCoreApplication::processEvents();
        QCOMPARE(calls, 1);
        if (accept)
            QCOMPARE(answer, std::optional(dir.filePath(QStringLiteral("chosen.txt"))));
        else
            QVERIFY(!answer);
    }

    void opensImages_data() { answers_data(); }
    void opensImages()
    {
        QFETCH(bool, accept);
        QTemporaryDir dir;
        QFile image(dir.filePath(QStringLiteral("shot.png")));
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.close();
        QtOpenFileChooser chooser;
        int calls = 0;
        QStringList answer{QStringLiteral("(none yet)")};
        OpenFileChooser::Request request;
        request.patterns = OpenFileChooser::imagePatterns();
        request.typeDescription = QStringLiteral("Images");
        request.multiple = true;
        chooser.chooseFiles(request, [&](QStringList paths) {
            ++calls;
            answer = std::move(paths);
        });
        QFileDialog *dialog = openDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
        QVERIFY(request.patterns.contains(QStringLiteral("*.png")) && request.patterns.contains(QStringLiteral("*.jpg")));
        QVERIFY(dialog->nameFilters().value(0).startsWith(QStringLiteral("Images (*.")));
        if (accept) {
            dialog->setDirectory(dir.path());
            dialog->selectFile(image.fileName());
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            dialog->reject();
        }
        QVERIFY(QTest::qWaitFor([&] { return calls > 0; }, 10000));
        QCoreApplication::processEvents();
        QCOMPARE(calls, 1);
        QCOMPARE(answer, accept ? QStringList{image.fileName()} : QStringList{});
    }
};

VELOR_TEST(SaveFileChooserTest)
#include "SaveFileChooserTest.moc"
