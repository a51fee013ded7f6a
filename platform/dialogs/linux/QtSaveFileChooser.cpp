/*
 * Shows a Qt save dialog without waiting and answers from its finished signal. Without a
 * QApplication no dialog is built and an empty answer is queued instead. The callback sits in a
 * shared holder that is emptied before use, so one call at most reaches the caller.
 */
#include "platform/dialogs/linux/QtSaveFileChooser.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

#include <memory>

void QtSaveFileChooser::chooseSaveLocation(const Request &request, std::function<void(std::optional<QString>)> done)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // No widgets to show a dialog with: as if cancelled.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [done = std::move(done)] { done(std::nullopt); },
                                  Qt::QueuedConnection);
        return;
    }
    auto *dialog = new QFileDialog();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!request.title.isEmpty())
        dialog->setWindowTitle(request.title);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    dialog->setDirectory(folder.isEmpty() ? QDir::homePath() : folder);
    if (!request.extension.isEmpty()) {
        const QString pattern = QStringLiteral("*.") + request.extension;
        const QString description = request.typeDescription.isEmpty() ? request.extension : request.typeDescription;
        // Extension "txt" described as "Plain text" gives "Plain text (*.txt)".
        dialog->setNameFilter(description + QStringLiteral(" (") + pattern + QLatin1Char(')'));
        dialog->setDefaultSuffix(request.extension);
    }
    // Comes after setDirectory because a bare name is taken relative to the dialog's folder.
    dialog->selectFile(request.suggestedName);

    // Exactly one answer, whichever way the dialog ends.
    auto answer = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(done));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer](int result) {
        if (!*answer)
            return;
        auto call = std::move(*answer);
        *answer = nullptr;
        const QStringList files = dialog->selectedFiles();
        // The result is tested as well as the list, because a rejected dialog can still report a
        // selected file.
        if (result != QDialog::Accepted || files.isEmpty() || files.first().isEmpty()) {
            call(std::nullopt);
            return;
        }
        call(QDir::cleanPath(files.first()));
    });
    dialog->open();
}
