/*
 * Writes a stored recording to a place the user picks. saveRecording prepares the dialog request,
 * its callback starts writeExport on a thread pool, and a continuation brings the result back to
 * the thread of the context object. exportData reports trouble by throwing, which writeExport
 * turns into a Failure value.
 */
#include "history/HistoryExport.h"

#include "app/L10n.h"
#include "core/Log.h"

#include "platform/dialogs/SaveFileChooser.h"
#include "platform/files/AtomicFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// The whole worker: read, convert, write. None on success.
std::optional<HistoryExport::Failure> writeExport(const QString &source, const QString &target)
{
    // Exceptions have to end here: a continuation that takes a plain value is skipped when its
    // future holds an exception, so completion would never hear of the failure.
    try {
        const QByteArray data = HistoryExport::exportData(source);
        QString error;
        if (!AtomicFile::write(target, data, AtomicFile::Mode::Shared, &error))
            return HistoryExport::Failure{std::nullopt, error.isEmpty() ? L10n::format(QStringLiteral("操作无法完成。")) : error};
        return std::nullopt;
    } catch (const HistoryRecording::ExportError &error) {
        // Only this handler can keep the error's kind; the one below has nothing but a text to
        // pass on.
        return HistoryExport::Failure{error.kind(), error.message()};
    } catch (const std::exception &error) {
        return HistoryExport::Failure{std::nullopt, QString::fromUtf8(error.what())};
    }
}

} // namespace

QByteArray HistoryExport::exportData(const QString &sourcePath)
{
    QFile file(sourcePath);
    if (!file.open(QIODevice::ReadOnly))
        throw HistoryRecording::ExportError(HistoryRecording::ExportError::Kind::unreadable);
    const QByteArray data = file.readAll();
    // readAll returns whatever it got before an error, so without this check a partly read
    // recording would be exported as if it were whole.
    if (file.error() != QFileDevice::NoError)
        throw HistoryRecording::ExportError(HistoryRecording::ExportError::Kind::unreadable);
    if (HistoryRecording::isWAV(data))
        return data;
    return HistoryRecording::oggOpusData(data);
}

void HistoryExport::saveRecording(SaveFileChooser &chooser, const QString &sourcePath, const QDateTime &createdAt,
                                     QObject *context, std::function<void(std::optional<Failure>)> completion)
{
    // The file is examined here for its extension but read in full only after the dialog, so it
    // has to stay in place until the worker has run.
    const QString extension = HistoryRecording::fileExtension(sourcePath);
    SaveFileChooser::Request request;
    request.extension = extension;
    request.typeDescription = extension == QLatin1String("wav") ? L10n::format(QStringLiteral("WAV 音频"))
                                                                : L10n::format(QStringLiteral("Ogg Opus 音频"));
    request.suggestedName = HistoryRecording::exportFileName(createdAt, extension, QTimeZone::systemTimeZone());
    QPointer<QObject> guard(context);
    chooser.chooseSaveLocation(request, [sourcePath, guard, completion = std::move(completion)](std::optional<QString> target) {
        if (!target)
            return; // cancelled: nothing written, nothing reported
        auto future = QtConcurrent::run([sourcePath, target = *target] { return writeExport(sourcePath, target); });
        // If the context went away while the dialog was open, the application object takes its
        // place so that a failure is still logged; the guard below then keeps completion from
        // running.
        future.then(guard ? guard.data() : QCoreApplication::instance(),
                    [guard, completion](std::optional<Failure> failure) {
                        if (failure)
                            qCInfo(lcHistory).noquote() << QStringLiteral("MAC-HISTORY recording export failed");
                        if (guard && completion)
                            completion(std::move(failure));
                    });
    });
}
