/*
 * Shows a Qt file dialog and turns what it ends with into one callback. Both choosing methods wrap
 * the caller's callback in a converter from URLs to paths and pass it to openDialog, which does
 * not wait for the user; the converter runs from the dialog's finished signal. When openDialog
 * returns false it has dropped the converter uncalled, so the method itself queues the answer.
 */
#include "platform/dialogs/linux/QtOpenFileChooser.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QUrl>

#include <memory>

namespace {

// Opens the dialog for `request` and calls `finished` once with what it chose (empty when
// cancelled); false when this process has no widgets to show it with.
bool openDialog(const OpenFileChooser::Request &request, QFileDialog::FileMode mode, std::function<void(QList<QUrl>)> finished)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return false;
    auto *dialog = new QFileDialog();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(mode);
    if (!request.title.isEmpty())
        dialog->setWindowTitle(request.title);
    const QString folder = QStandardPaths::writableLocation(request.folder == OpenFileChooser::Folder::pictures ? QStandardPaths::PicturesLocation
                                                                                                             : QStandardPaths::DocumentsLocation);
    // The standard folder may be named without having been created, so the home folder stands in
    // for a missing one.
    dialog->setDirectory(folder.isEmpty() || !QDir(folder).exists() ? QDir::homePath() : folder);
    if (!request.extensions.isEmpty()) {
        QStringList patterns;
        for (const QString &extension : request.extensions)
            patterns << QStringLiteral("*.") + extension;
        const QString description = request.typeDescription.isEmpty() ? request.extensions.join(QStringLiteral(", "))
                                                                       : request.typeDescription;
        // Types "pdf" and "txt" described as "Documents" give "Documents (*.pdf *.txt)"; without a
        // description, "pdf, txt (*.pdf *.txt)".
        dialog->setNameFilter(description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    }

    // Exactly one answer, whichever way the dialog ends.
    auto answer = std::make_shared<std::function<void(QList<QUrl>)>>(std::move(finished));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer](int result) {
        if (!*answer)
            return;
        // Taken out and cleared before the call, so a second finished signal, even one raised
        // inside the callback, finds nothing to run. A moved-from std::function has no specified
        // content, hence the explicit null.
        auto call = std::move(*answer);
        *answer = nullptr;
        QList<QUrl> urls;
        if (result == QDialog::Accepted) {
            for (const QUrl &url : dialog->selectedUrls()) {
                if (!url.isEmpty())
                    urls.append(url);
            }
        }
        call(std::move(urls));
    });
    dialog->open();
    return true;
}

} // namespace

void QtOpenFileChooser::chooseFile(const Request &request, std::function<void(Answer)> done)
{
    // Copied rather than moved, since the fallback below still needs `done` when no dialog opens.
    auto finished = [done](QList<QUrl> urls) {
        if (urls.isEmpty())
            done({});
        else if (!urls.first().isLocalFile())
            done({std::nullopt, Failure::notLocal});
        else
            done({QDir::cleanPath(urls.first().toLocalFile()), std::nullopt});
    };
    if (!openDialog(request, QFileDialog::ExistingFile, std::move(finished))) {
        // Queued, so the callback never runs inside the caller's own call to chooseFile.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [done = std::move(done)] { done({std::nullopt, Failure::unavailable}); },
                                  Qt::QueuedConnection);
    }
}

void QtOpenFileChooser::chooseFiles(const Request &request, std::function<void(QStringList)> done)
{
    auto finished = [done](QList<QUrl> urls) {
        QStringList files;
        for (const QUrl &url : urls) {
            // URLs that are not local are left out without a failure, so an accepted dialog can
            // still yield an empty list.
            if (url.isLocalFile())
                files.append(QDir::cleanPath(url.toLocalFile()));
        }
        done(std::move(files));
    };
    if (!openDialog(request, QFileDialog::ExistingFiles, std::move(finished))) {
        // No widgets to show a dialog with: as if cancelled.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [done = std::move(done)] { done({}); }, Qt::QueuedConnection);
    }
}
