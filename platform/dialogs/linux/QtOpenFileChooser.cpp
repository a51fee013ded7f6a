#include "platform/dialogs/linux/QtOpenFileChooser.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QUrl>

#include <memory>

void QtOpenFileChooser::chooseFile(const Request &request, std::function<void(Answer)> done)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        QMetaObject::invokeMethod(QCoreApplication::instance(),
                                  [done = std::move(done)] { done({std::nullopt, Failure::unavailable}); },
                                  Qt::QueuedConnection);
        return;
    }
    auto *dialog = new QFileDialog();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (!request.title.isEmpty())
        dialog->setWindowTitle(request.title);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    dialog->setDirectory(folder.isEmpty() || !QDir(folder).exists() ? QDir::homePath() : folder);
    if (!request.extensions.isEmpty()) {
        QStringList patterns;
        for (const QString &extension : request.extensions)
            patterns << QStringLiteral("*.") + extension;
        const QString description = request.typeDescription.isEmpty() ? request.extensions.join(QStringLiteral(", "))
                                                                       : request.typeDescription;
        dialog->setNameFilter(description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
    }

    // Exactly one answer, whichever way the dialog ends.
    auto answer = std::make_shared<std::function<void(Answer)>>(std::move(done));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer](int result) {
        if (!*answer)
            return;
        auto call = std::move(*answer);
        *answer = nullptr;
        const QList<QUrl> urls = dialog->selectedUrls();
        if (result != QDialog::Accepted || urls.isEmpty() || urls.first().isEmpty()) {
            call({});
            return;
        }
        if (!urls.first().isLocalFile()) {
            call({std::nullopt, Failure::notLocal});
            return;
        }
        call({QDir::cleanPath(urls.first().toLocalFile()), std::nullopt});
    });
    dialog->open();
}
