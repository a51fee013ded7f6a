/*
 * Holds the state behind the share card and carries out its actions. cardInput() combines the
 * totals given at construction, the per-day counts, the chosen sentence and the font version, and
 * both the on-screen view and renderCard() draw from it. Changes the sheet makes to that state are
 * announced through noteCardChanged(), while copying and saving report through setStatus(). The
 * presenter keeps one sheet open at a time: it creates the sheet, announces it, then calls
 * start(), and deletes it after closed().
 */
#include "window/InsightsShareSheet.h"

#include "app/DateText.h"
#include "app/L10n.h"
#include "backend/BackendClient.h"
#include "core/Async.h"
#include "core/Log.h"
#include "history/HistoryStore.h"
#include "platform/dialogs/SaveFileChooser.h"
#include "platform/time/Clock.h"

#include <QJSEngine>
#include <QLocale>
#include <QSaveFile>

namespace {

QString statusName(InsightsShareSheet::Status status)
{
    switch (status) {
    case InsightsShareSheet::Status::copied: return QStringLiteral("copied");
    case InsightsShareSheet::Status::saved: return QStringLiteral("saved");
    case InsightsShareSheet::Status::copyFailed: return QStringLiteral("copyFailed");
    case InsightsShareSheet::Status::saveFailed: return QStringLiteral("saveFailed");
    }
    return {};
}

} // namespace

// The font initialiser reads m_services because the parameter has been moved from by then, so
// m_services must stay declared before m_fontVersion. m_today is fixed here: a sheet left open
// past midnight keeps its day.
InsightsShareSheet::InsightsShareSheet(std::optional<UserStats> stats, InsightsShareServices services, QObject *parent)
    : QObject(parent), m_stats(std::move(stats)), m_services(std::move(services)),
      m_today(LocalDays().dayOf(double(Clock::shared().nowMs())).date),
      m_fontVersion(m_services.cardFontSHA256 ? m_services.cardFontSHA256() : std::nullopt)
{
    if (m_services.history) {
        connect(m_services.history, &HistoryStore::serverDailyChanged, this, &InsightsShareSheet::noteCardChanged);
        connect(m_services.history, &HistoryStore::localDailyChanged, this, &InsightsShareSheet::noteCardChanged);
    }
}

InsightsShareSheet::~InsightsShareSheet() { m_statusClear.cancel(); }

void InsightsShareSheet::start()
{
    // The two tasks don't depend on each other, and each signals its own end: cardFontRefreshed
    // and dailyUsageLoaded.
    Async::spawn(refreshCardFont(), "insights card font");
    Async::spawn(loadDailyUsage(), "insights daily usage");
}

// --- card inputs ----------------------------------------------------------------------------------

std::map<QDate, qint64> InsightsShareSheet::dayCounts(const QList<DailyUsageBucket> &server)
{
    // Buckets of the same day add up: 120 and 80 give 200. A date that doesn't parse is skipped,
    // so no invalid key gets into the map.
    std::map<QDate, qint64> counts;
    for (const DailyUsageBucket &bucket : server) {
        const QDate date = QDate::fromString(bucket.date, QStringLiteral("yyyy-MM-dd"));
        if (date.isValid())
            counts[date] += bucket.total;
    }
    return counts;
}

std::map<QDate, qint64> InsightsShareSheet::dayCounts(const QList<HistoryDailyBucket> &buckets)
{
    std::map<QDate, qint64> counts;
    for (const HistoryDailyBucket &bucket : buckets) {
        if (bucket.date.isValid())
            counts[bucket.date] += bucket.total;
    }
    return counts;
}

std::map<QDate, qint64> InsightsShareSheet::dayCounts() const
{
    // A fetched result replaces the history's days completely, even when it is empty. Merging the
    // two would count days twice.
    if (m_fetchedDaily)
        return *m_fetchedDaily;
    return m_services.history ? dayCounts(m_services.history->dailyBuckets(kDays)) : std::map<QDate, qint64>();
}

VelorInsights::Stats InsightsShareSheet::stats() const
{
    VelorInsights::Stats figures;
    if (m_stats) {
        figures.chars = m_stats->totalCharsAllTime;
        figures.savedSeconds = m_stats->secondsSavedAllTime;
        figures.dictateSeconds = m_stats->totalDictateSeconds;
        figures.charsPerMinute = m_stats->averageCharsPerMinute;
    }
    // A day listed with a count of 0 isn't active and so can't extend a streak. The streaks come
    // from the day counts and are worked out even when there are no totals.
    QSet<QDate> active;
    for (const auto &[day, count] : dayCounts()) {
        if (count > 0)
            active.insert(day);
    }
    figures.streaks = VelorInsights::streaks(active, m_today);
    return figures;
}

QStringList InsightsShareSheet::sentenceTexts() const
{
    const qint64 saved = m_stats ? m_stats->secondsSavedAllTime : 0;
    const qint64 chars = m_stats ? m_stats->totalCharsAllTime : 0;
    QStringList texts;
    for (const VelorInsights::Sentence &sentence : VelorInsights::sentences(saved, chars))
        texts.append(VelorInsights::sentenceText(sentence, saved, chars));
    return texts;
}

QString InsightsShareSheet::sentence() const
{
    const QStringList texts = sentenceTexts();
    // m_index grows without wrapping, so the remainder picks the text: index 5 of 3 texts gives
    // the text at 2. With no texts the divisor becomes 1 instead of 0, and value() returns an
    // empty string.
    return texts.value(m_index % std::max<qsizetype>(texts.size(), 1));
}

InsightsCard::Input InsightsShareSheet::cardInput() const
{
    InsightsCard::Input input;
    input.stats = stats();
    input.sentence = sentence();
    input.dayCounts = dayCounts();
    input.today = m_today;
    input.firstDayOfWeek = m_services.firstDayOfWeek ? m_services.firstDayOfWeek() : QLocale::system().firstDayOfWeek();
    input.locale = DateText::interfaceLocale();
    input.cardFont = m_fontVersion;
    return input;
}

void InsightsShareSheet::noteCardChanged()
{
    // Raised before the signal, so that a handler reading cardRevision already gets the new
    // number.
    ++m_cardRevision;
    Q_EMIT cardChanged();
}

// --- actions --------------------------------------------------------------------------------------

std::optional<InsightsShareSheet::Rendered> InsightsShareSheet::renderCard() const
{
    QImage image = InsightsCard::render(cardInput());
    if (image.isNull())
        return std::nullopt;
    QByteArray png = InsightsCard::encodePNG(image);
    if (png.isEmpty())
        return std::nullopt;
    return Rendered{std::move(png), std::move(image)};
}

void InsightsShareSheet::shuffle()
{
    ++m_index;
    // A shown status refers to the card before the shuffle, so it goes at once instead of waiting
    // for its timer.
    m_statusClear.cancel();
    if (m_status) {
        m_status.reset();
        Q_EMIT statusChanged();
    }
    noteCardChanged();
}

void InsightsShareSheet::copyCard()
{
    const std::optional<Rendered> rendered = renderCard();
    // A missing copyImage service ends in copyFailed, just like a failed render.
    if (rendered && m_services.copyImage) {
        m_services.copyImage(rendered->png);
        qCInfo(lcApp).noquote() << QStringLiteral("MAC-INSIGHTS copied card bytes=%1").arg(rendered->png.size());
        setStatus(Status::copied);
    } else {
        qCWarning(lcApp).noquote() << QStringLiteral("MAC-INSIGHTS copy failed: the card did not render");
        setStatus(Status::copyFailed);
    }
}

void InsightsShareSheet::saveCard()
{
    if (!m_services.saveChooser)
        return;
    SaveFileChooser::Request request;
    request.suggestedName = L10n::format(QStringLiteral("我的 Velor")) + QStringLiteral(".png");
    request.extension = QStringLiteral("png");
    request.typeDescription = QStringLiteral("PNG");
    // The sheet may be gone by the time a path arrives, hence the QPointer. Cancelling leaves the
    // status as it was. The card is rendered after the choice, so it includes changes made while
    // the chooser was open.
    m_services.saveChooser->chooseSaveLocation(request, [self = QPointer(this)](std::optional<QString> path) {
        if (!self || !path || path->isEmpty())
            return;
        const std::optional<Rendered> rendered = self->renderCard();
        bool written = false;
        if (rendered) {
            QSaveFile file(*path);
            // QSaveFile replaces the target only in commit(). When opening or writing fails,
            // commit() isn't reached and an existing file at the path stays as it was.
            written = file.open(QIODevice::WriteOnly) && file.write(rendered->png) == rendered->png.size() && file.commit();
            if (!written)
                qCWarning(lcApp).noquote() << QStringLiteral("MAC-INSIGHTS save failed: %1").arg(file.errorString());
        }
        qCInfo(lcApp).noquote() << QStringLiteral("MAC-INSIGHTS saved card ok=%1").arg(written ? QStringLiteral("yes") : QStringLiteral("no"));
        self->setStatus(written ? Status::saved : Status::saveFailed);
    });
}

void InsightsShareSheet::close() { Q_EMIT closed(); }

// The generation rises on each call, so two copies in a row can be told apart although the status
// is the same. A copy at 0 s and another at 1 s keep the status up until 2.5 s.
void InsightsShareSheet::setStatus(Status status)
{
    m_status = status;
    ++m_statusGeneration;
    // The latest copy or save shows its status for the whole 1.5 s.
    m_statusClear.cancel();
    m_statusClear = Scheduler::shared().after(kStatusDuration, this, [this] {
        m_status.reset();
        Q_EMIT statusChanged();
    });
    Q_EMIT statusChanged();
}

QString InsightsShareSheet::copyStatus() const
{
    // Comparing an empty optional with a value gives false, so m_status is dereferenced only when
    // it is set.
    if (m_status == Status::copied || m_status == Status::copyFailed)
        return statusName(*m_status);
    return {};
}

QString InsightsShareSheet::saveStatus() const
{
    if (m_status == Status::saved || m_status == Status::saveFailed)
        return statusName(*m_status);
    return {};
}

// --- tasks ----------------------------------------------------------------------------------------

QCoro::Task<> InsightsShareSheet::refreshCardFont()
{
    // Taken before the co_await, because the sheet can be deleted while the task is suspended.
    // After resuming, no member may be touched until this pointer has been checked.
    QPointer self(this);
    if (m_services.refreshCardFont)
        co_await m_services.refreshCardFont();
    if (!self)
        co_return;
    const std::optional<QString> version = m_services.cardFontSHA256 ? m_services.cardFontSHA256() : std::nullopt;
    // An unchanged font raises no card change and so causes no new rendering; cardFontRefreshed is
    // emitted either way.
    if (version != m_fontVersion) {
        m_fontVersion = version;
        noteCardChanged();
    }
    Q_EMIT cardFontRefreshed();
}

QCoro::Task<> InsightsShareSheet::loadDailyUsage()
{
    QPointer self(this);
    // Nothing to fetch when the history already has the server's days, or when there is no
    // backend. The signal is still sent, so that whoever waits for the end of the load gets it.
    if ((m_services.history && m_services.history->serverDaily()) || !m_services.backend) {
        Q_EMIT dailyUsageLoaded();
        co_return;
    }
    std::optional<QList<DailyUsageBucket>> daily;
    try {
        // The coroutine's own shared_ptr keeps the client alive while the fetch is suspended.
        const std::shared_ptr<BackendClient> client = m_services.backend();
        if (client)
            daily = co_await client->fetchDailyUsage(kDays);
    } catch (const std::exception &) {
        daily.reset(); // no session, no network: the card keeps the history's days
    }
    if (!self)
        co_return;
    if (daily) {
        // Stored before the change is announced, since listeners read dayCounts() again in
        // response.
        m_fetchedDaily = dayCounts(*daily);
        noteCardChanged();
    }
    Q_EMIT dailyUsageLoaded();
}

// --- presenter ------------------------------------------------------------------------------------

InsightsSharePresenter &InsightsSharePresenter::shared()
{
    // Allocated once and never deleted, so its destructor doesn't run during static teardown.
    static auto *presenter = new InsightsSharePresenter;
    return *presenter;
}

InsightsSharePresenter *InsightsSharePresenter::create(QQmlEngine *, QJSEngine *)
{
    InsightsSharePresenter *presenter = &shared();
    // Without C++ ownership the QML engine would delete the shared instance along with itself,
    // leaving shared() with a dangling object.
    QJSEngine::setObjectOwnership(presenter, QJSEngine::CppOwnership);
    return presenter;
}

InsightsSharePresenter::InsightsSharePresenter() = default;

void InsightsSharePresenter::presentInsightsShareSheet(std::optional<UserStats> stats, std::function<void()> onDismissed)
{
    // A request made while a sheet is open is dropped, and its onDismissed is never called.
    if (m_current)
        return;
    qCInfo(lcApp).noquote() << QStringLiteral("MAC-INSIGHTS sheet shown stats=%1").arg(stats ? QStringLiteral("present") : QStringLiteral("none"));
    // The sheet gets its own copy of the services, so a later configure() affects only sheets
    // opened after it.
    auto *sheet = new InsightsShareSheet(std::move(stats), m_services, this);
    m_current = sheet;
    // The single-shot connection makes a second close() harmless: onDismissed and the deletion
    // happen once.
    connect(sheet, &InsightsShareSheet::closed, this, [this, sheet, onDismissed = std::move(onDismissed)] {
        qCInfo(lcApp).noquote() << QStringLiteral("MAC-INSIGHTS sheet closed");
        if (m_current == sheet) {
            // Cleared before onDismissed runs, so that the callback can present a new sheet
            // straight away.
            m_current = nullptr;
            Q_EMIT currentChanged();
        }
        // Deletion has to wait for the event loop, because this handler runs inside the sheet's
        // own closed() signal.
        sheet->deleteLater();
        if (onDismissed)
            onDismissed();
    }, Qt::SingleShotConnection);
    // Announced before start(), so that QML can attach to the sheet before its tasks begin to
    // signal.
    Q_EMIT currentChanged();
    sheet->start();
}
