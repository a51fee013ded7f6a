// The open dialog of the platform layer as Qt shows it (offscreen, Qt's own dialog): one existing
// file, the offered types as one filter, a chosen file answered as its absolute path, and cancel;
// several existing files of the image types, and cancel.

#include "platform/dialogs/linux/QtOpenFileChooser.h"

#include "ShownFileDialog.h"

#include "support/TestRegistry.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QtTest>

// Both tests run once accepting and once rejecting. They take hold of the dialog while it is open
// and work it from outside, so the chooser's calls must return before there is an answer.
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
        // The file has to exist, because the dialog is in a mode that accepts existing files only.
        const QString path = dir.filePath(QStringLiteral("notes.md"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# notes\n");
        file.close();

        QtOpenFileChooser chooser;
        // Counts the calls as well as keeping the answer, so that a dialog that answers twice is
        // noticed.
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
        // Two extensions make one filter entry, not two: "pdf" and "md" become "Documents (*.pdf
        // *.md)".
        QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("Documents (*.pdf *.md)")});
        if (accept) {
            dialog->setDirectory(dir.path());
            dialog->selectFile(path);
            // QFileDialog declares accept() protected, so it is called by name through the
            // meta-object. reject() is public and needs no such detour.
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            dialog->reject();
        }
        QVERIFY(QTest::qWaitFor([&] { return calls > 0; }, 10000));
        // The wait ends at the first call. Handling the remaining events gives a second call the
        // chance to arrive before the count is compared with 1.
        QCoreApplication::processEvents();
        QCOMPARE(calls, 1);
        if (accept) {
            QCOMPARE(answer.path, std::optional(path));
            QVERIFY(!answer.failure);
        } else {
            QVERIFY(answer.cancelled());
        }
    }

    // Uses the same two rows, so accepting and cancelling are covered here too.
    void severalImages_data() { answers_data(); }
    void severalImages()
    {
        QFETCH(bool, accept);
        QTemporaryDir dir;
        QStringList images;
        for (const QString &name : {QStringLiteral("a.png"), QStringLiteral("b.jpg")}) {
            QFile image(dir.filePath(name));
            // Empty files are enough, as they are chosen by name. Each is closed when it goes out
            // of scope at the end of its turn.
            QVERIFY(image.open(QIODevice::WriteOnly));
            images << image.fileName();
        }
        QtOpenFileChooser chooser;
        int calls = 0;
        // The starting text keeps an untouched answer apart from the empty list that a cancel
        // gives.
        QStringList answer{QStringLiteral("(none yet)")};
        OpenFileChooser::Request request;
        request.extensions = OpenFileChooser::imageExtensions();
        request.typeDescription = QStringLiteral("Images");
        request.folder = OpenFileChooser::Folder::pictures;
        // The accepting row picks one file of each of these types, so both must be among the types
        // offered.
        QVERIFY(request.extensions.contains(QStringLiteral("png")) && request.extensions.contains(QStringLiteral("jpg")));
        chooser.chooseFiles(request, [&](QStringList paths) {
            ++calls;
            answer = std::move(paths);
        });
        QFileDialog *dialog = shownFileDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
        // Only the beginning is compared, since the extensions come from imageExtensions().
        // value(0) gives an empty string when there is no filter, which fails the check instead of
        // reading past the end.
        QVERIFY(dialog->nameFilters().value(0).startsWith(QStringLiteral("Images (*.")));
        if (accept) {
            dialog->setDirectory(dir.path());
            // Several files are given as quoted names separated by spaces, the form the dialog's
            // name field takes. The names are relative, so the directory must be set first.
            dialog->selectFile(QStringLiteral("\"a.png\" \"b.jpg\""));
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            dialog->reject();
        }
        QVERIFY(QTest::qWaitFor([&] { return calls > 0; }, 10000));
        QCoreApplication::processEvents();
        QCOMPARE(calls, 1);
        // The paths must come back complete and in the order they were named: a.png, then b.jpg.
        QCOMPARE(answer, accept ? images : QStringList{});
    }
};

VELOR_TEST(OpenFileChooserTest)
#include "OpenFileChooserTest.moc"
