// The feedback form's submission and its screenshots: the work that leaves the GUI thread.

#include "feedback/FeedbackFormModel.h"

#include "app/L10n.h"
#include "backend/BackendClient.h"
#include "core/Async.h"
#include "core/Log.h"
#include "feedback/FeedbackImage.h"
#include "feedback/FeedbackRecordingPlayer.h"

#include "platform/dialogs/OpenFileChooser.h"
#include "platform/time/Clock.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// What the view shows of a screenshot: its tile as a data URL, the picture filling a 72 × 72 tile
// (drawn sharp at 2×), cropped to the middle and rounded at its corners (radius 10).
QString thumbnailSource(const QImage &image)
{
    // Twice the 72 of the tile, which is also why the corner radius below is 20 and not 10.
    constexpr int kSide = 144;
    const QImage filled = image.scaled(kSide, kSide, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QImage small(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; the corners outside the clip would show them.
    small.fill(Qt::transparent);
    {
        // The painter lives in its own block so that it has finished with the image before it is
        // saved as PNG.
        QPainter painter(&small);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath corners;
        corners.addRoundedRect(QRectF(0, 0, kSide, kSide), 20, 20);
        painter.setClipPath(corners);
        // Centres the overhang: a 1600 × 900 picture scales to 256 × 144, so x is (144 - 256) / 2
        // = -56 and 56 pixels are cut off on either side.
        painter.drawImage(QPointF((kSide - filled.width()) / 2.0, (kSide - filled.height()) / 2.0), filled);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

// Built whole on a worker thread, so the GUI thread only has to append the parts.
struct PreparedShot {
    FeedbackImage::Prepared image;
    QString source;
};

std::optional<PreparedShot> prepareShot(const QByteArray &bytes)
{
    std::optional<FeedbackImage::Prepared> prepared = FeedbackImage::prepare(bytes);
    if (!prepared)
        return std::nullopt;
    // Reads the thumbnail before the next line moves the prepared image away.
    QString source = thumbnailSource(prepared->thumbnail);
    return PreparedShot{std::move(*prepared), std::move(source)};
}

// The recording as stored, for the body; none when it cannot be read. Whatever is larger than the
// body takes is left out there anyway, so no more than one byte over the limit is read.
std::optional<QByteArray> readRecording(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The extra byte tells a full recording from a cut one: 4,194,304 bytes arrive whole and
    // within the limit, while anything longer arrives as 4,194,305 and is over it. Reading just
    // the limit would pass off a truncated file as complete.
    QByteArray bytes = file.read(FeedbackDraft::kMaxAudioBytes + 1);
    // A failed read can return few or no bytes, like a short or empty file, so the error state has
    // to be asked separately.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

} // namespace

// --- submission ----------------------------------------------------------------------------------

struct FeedbackFormModel::Submission {
    // The submission owns copies of all it needs, the client factory and the completion included,
    // so it can run to its end after the form is destroyed.
    FeedbackDraft draft;
    QMap<QString, QString> diagnostics;
    std::function<std::unique_ptr<BackendClient>()> makeClient;
    std::function<void()> onSent;
};

void FeedbackFormModel::send()
{
    // m_sending is set before the coroutine starts, so a second press during a submission ends
    // here.
    if (!m_draft.canSend() || m_sending)
        return;
    m_player->stop();
    m_sending = true;
    m_errorText.reset();
    Q_EMIT statusChanged();
    // Collected anew, so the rows the form shows from now on are the ones handed to this
    // submission.
    m_diagnostics = diagnosticsRows();
    Q_EMIT diagnosticsChanged();
    Submission submission;
    for (const auto &[key, value] : std::as_const(m_diagnostics))
        submission.diagnostics.insert(key, value);
    // Later edits of the form do not reach this submission.
    submission.draft = m_draft;
    submission.makeClient = m_services.makeClient;
    submission.onSent = m_onSent;
    // The form is passed as a QPointer, which turns null if the form is destroyed while the
    // request is under way.
    Async::spawn(submit(QPointer(this), std::move(submission)), "feedback submission");
}

// Static, with its parameters held by value in the coroutine frame: nothing here may rely on the
// form after a co_await except through the checked pointer.
QCoro::Task<> FeedbackFormModel::submit(QPointer<FeedbackFormModel> form, Submission submission)
{
    const FeedbackDraft draft = std::move(submission.draft);
    const QMap<QString, QString> diagnostics = std::move(submission.diagnostics);
    // File reading and Base64 encoding can take megabytes, so both run on a worker thread, on
    // copies the lambda owns.
    const QByteArray body = co_await QtConcurrent::run([draft, diagnostics] {
        std::optional<QByteArray> audio;
        if (draft.includeAudio && draft.record && draft.record->audioPath)
            audio = readRecording(*draft.record->audioPath);
        return draft.jsonBody(diagnostics, audio);
    });
    qCInfo(lcApp).noquote() << QStringLiteral("MAC-FEEDBACK send kind=%1 bytes=%2").arg(FeedbackDraft::rawValue(draft.kind)).arg(body.size());
    // Owned by the coroutine frame, so the client outlives the wait for its answer.
    const std::unique_ptr<BackendClient> client = submission.makeClient();
    const BackendClient::FeedbackResult result = co_await client->submitFeedback(body);
    using Kind = BackendClient::FeedbackResult::Kind;
    // Indexed by the integer value of the outcome, so the names have to follow the declaration
    // order of Kind and grow with it.
    static const char *const kNames[] = {"sent", "rateLimited", "refused", "transportFailure"};
    qCInfo(lcApp).noquote() << QStringLiteral("MAC-FEEDBACK outcome=%1").arg(QLatin1String(kNames[int(result.kind)]));
    // None stands for success; the other outcomes fill it with the text to show.
    std::optional<QString> error;
    switch (result.kind) {
    case Kind::sent:
        break;
    case Kind::rateLimited:
        // The server's own words, as they came.
        error = result.message ? *result.message : L10n::format(QStringLiteral("操作有点频繁，请稍后再试"));
        break;
    case Kind::refused:
        error = L10n::format(QStringLiteral("现在使用的人比较多，请稍等几秒再试"));
        break;
    case Kind::transportFailure:
        error = L10n::format(QStringLiteral("网络异常，请稍后再试"));
        break;
    }
    // Completion runs at most once: finishSend() calls it while the form exists, the other branch
    // when it is gone. A failure without a form ends with the log line.
    if (form) {
        form->finishSend(error);
    } else if (!error && submission.onSent) {
        // The sheet went away meanwhile: its completion still runs (the history page's notice).
        submission.onSent();
    }
}

void FeedbackFormModel::finishSend(const std::optional<QString> &error)
{
    // Cleared before any signal, because the view reads sending again on statusChanged.
    m_sending = false;
    if (error) {
        // The draft is left untouched, so the user can send it again without retyping.
        m_errorText = error;
        Q_EMIT statusChanged();
        Q_EMIT sendFinished();
        return;
    }
    if (m_onSent) {
        Q_EMIT statusChanged();
        Q_EMIT sendFinished();
        // Comes last, with no member used after it, since the completion may close the sheet that
        // holds the form.
        m_onSent();
        return;
    }
    // A fresh draft that keeps the kind and the diagnostics switch.
    FeedbackDraft fresh;
    fresh.kind = m_draft.kind;
    fresh.includeDiagnostics = m_draft.includeDiagnostics;
    // Replaces the whole draft before draftChanged goes out. A text field that then writes its
    // empty text back meets an equal value in setText(), so clearStatus() is not called.
    m_draft = fresh;
    m_thumbnails.clear();
    m_thumbnailSources.clear();
    m_showsDiagnostics = false;
    m_editingCorrection = false;
    m_sentAtMs = Clock::shared().nowMs();
    Q_EMIT draftChanged();
    Q_EMIT imagesChanged();
    Q_EMIT viewStateChanged();
    Q_EMIT statusChanged();
    Q_EMIT sendFinished();
}

// --- screenshots ---------------------------------------------------------------------------------

QCoro::Task<> FeedbackFormModel::addImages(QList<QByteArray> images)
{
    QPointer<FeedbackFormModel> self(this);
    for (const QByteArray &bytes : std::as_const(images)) {
        if (m_thumbnails.size() >= FeedbackDraft::kMaxImages)
            co_return;
        // The wait lets other additions and removals run, and the form can be destroyed meanwhile;
        // hence the check of self before any member is touched and the second look at the count.
        // With two shown, two additions can both pass the first check, and only the one that ends
        // first is added.
        std::optional<PreparedShot> shot = co_await QtConcurrent::run([bytes] { return prepareShot(bytes); });
        if (!self)
            co_return;
        if (!shot)
            continue;
        // Another addition may have filled the row meanwhile.
        if (m_thumbnails.size() >= FeedbackDraft::kMaxImages)
            co_return;
        // No co_await stands between the three appends, so the lists keep matching by index as
        // removeImage() needs.
        m_thumbnails.append(shot->image.thumbnail);
        m_thumbnailSources.append(shot->source);
        m_draft.images.append(shot->image.jpeg);
        Q_EMIT imagesChanged();
        Q_EMIT draftChanged();
    }
}

void FeedbackFormModel::pickImages()
{
    OpenFileChooser::Request request;
    request.extensions = OpenFileChooser::imageExtensions();
    request.typeDescription = L10n::format(QStringLiteral("图片"));
    request.folder = OpenFileChooser::Folder::pictures;
    QPointer<FeedbackFormModel> self(this);
    OpenFileChooser::shared().chooseFiles(request, [self](QStringList paths) {
        if (!self || paths.isEmpty())
            return;
        // The form and the paths are parameters rather than captures: parameters are kept in the
        // coroutine frame, while captures would die with this temporary lambda at the first
        // suspension.
        Async::spawn(
            [](QPointer<FeedbackFormModel> form, QStringList chosen) -> QCoro::Task<> {
                // Read in the chooser's order; a file that cannot be read is skipped.
                const QList<QByteArray> buffers = co_await QtConcurrent::run([chosen] {
                    QList<QByteArray> read;
                    for (const QString &path : chosen) {
                        if (auto bytes = FeedbackImage::readFile(path))
                            read.append(std::move(*bytes));
                    }
                    return read;
                });
                if (!form || buffers.isEmpty())
                    co_return;
                // Reached only with at least one readable file, so a cancelled chooser leaves an
                // error text standing.
                form->clearStatus();
                co_await form->addImages(buffers);
            }(self, std::move(paths)),
            "feedback screenshots chosen");
    });
}

bool FeedbackFormModel::handleDrop(const QList<QUrl> &urls, const QVariantList &imageData)
{
    QPointer<FeedbackFormModel> self(this);
    // Each dropped item on its own: they land in the order their preparation ends.
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue; // remote addresses are not fetched
        Async::spawn(
            [](QPointer<FeedbackFormModel> form, QString path) -> QCoro::Task<> {
                const std::optional<QByteArray> bytes = co_await QtConcurrent::run([path] { return FeedbackImage::readFile(path); });
                if (!form || !bytes)
                    co_return;
                form->clearStatus();
                co_await form->addImages({*bytes});
            }(self, url.toLocalFile()),
            "feedback screenshot dropped");
    }
    for (const QVariant &data : imageData) {
        // A value that does not convert to bytes gives an empty array and is skipped.
        const QByteArray bytes = data.toByteArray();
        if (bytes.isEmpty())
            continue;
        clearStatus();
        Async::spawn(addImages({bytes}), "feedback image dropped");
    }
    // True even when nothing in the drop could be used.
    return true;
}
