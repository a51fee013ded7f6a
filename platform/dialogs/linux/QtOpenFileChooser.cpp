#include "platform/dialogs/linux/QtOpenFileChooser.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

#include <memory>

void QtOpenFileChooser::chooseFiles(const Request &request, std::function<void(QStringList)> done)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        // No widgets to show a dialog with: as if cancelled.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [done = std::move(done)] { done({}); }, Qt::QueuedConnection);
        return;
    }
    auto *dialog = new QFileDialog();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (!request.title.isEmpty())
        dialog->setWindowTitle(request.title);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    dialog->setDirectory(folder.isEmpty() ? QDir::homePath() : folder);
    if (!request.patterns.isEmpty()) {
        const QString patterns = request.patterns.join(QLatin1Char(' '));
        const QString description = request.typeDescription.isEmpty() ? patterns : request.typeDescription;
        dialog->setNameFilter(description + QStringLiteral(" (") + patterns + QLatin1Char(')'));
    }

    // Exactly one answer, whichever way the dialog ends.
    auto answer = std::make_shared<std::function<void(QStringList)>>(std::move(done));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer](int result) {
        if (!*answer)
            return;
        auto call = std::move(*answer);
        *answer = nullptr;
        if (result != QDialog::Accepted) {
            call({});
            return;
        }
        QStringList files;
        for (const QString &file : dialog->selectedFiles()) {
            if (!file.isEmpty())
                files.append(QDir::cleanPath(file));
        }
        call(files);
    });
    dialog->open();
}
