#pragma once

#include "network/DailyUsageBucket.h"
#include "network/UserStats.h"
#include "platform/time/Scheduler.h"
#include "window/InsightsCard.h"
#include "window/InsightsSharePresenting.h"

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class BackendClient;
class HistoryStore;
class SaveFileChooser;
class QJSEngine;
class QQmlEngine;
struct HistoryDailyBucket;

// What the insights share sheet works with; the application shell fills it in.
struct InsightsShareServices {
    // The per-day usage of the history page model (the server's, or counted here).
    HistoryStore *history = nullptr;
    // A backend client on the stored session, for the daily usage.
    std::function<std::shared_ptr<BackendClient>()> backend;
    // Puts PNG bytes on the clipboard as Velor's own copy.
    std::function<void(const QByteArray &)> copyImage;
    SaveFileChooser *saveChooser = nullptr;
    // One run of the card font's refresh; then the loaded card font's SHA-256.
    std::function<QCoro::Task<>()> refreshCardFont;
    std::function<std::optional<QString>()> cardFontSHA256;
    // The week's first day of the user's calendar; the system locale's when empty.
    std::function<Qt::DayOfWeek()> firstDayOfWeek;
};

// The sheet that shares the usage insights: the card with the all-time figures, the streaks, the
// heatmap and one headline sentence, and the actions "换一句", "复制" and "另存为…". While open it
// loads the server's daily usage (when the history model has none) and refreshes the card font.
// Its card inputs are worked out afresh on every read. GUI thread.
class InsightsShareSheet : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by InsightsSharePresenter")
    Q_PROPERTY(bool canShuffle READ canShuffle NOTIFY cardChanged)
    Q_PROPERTY(QString sentence READ sentence NOTIFY cardChanged)
    Q_PROPERTY(int cardRevision READ cardRevision NOTIFY cardChanged)
    Q_PROPERTY(QString copyStatus READ copyStatus NOTIFY statusChanged)
    Q_PROPERTY(QString saveStatus READ saveStatus NOTIFY statusChanged)

public:
    enum class Status { copied, saved, copyFailed, saveFailed };
    static constexpr int kDays = 182;
    static constexpr std::chrono::milliseconds kStatusDuration{1500};

    InsightsShareSheet(std::optional<UserStats> stats, InsightsShareServices services, QObject *parent = nullptr);
    ~InsightsShareSheet() override;

    // Starts the card-font refresh and the daily-usage load.
    void start();

    // --- card inputs ---
    [[nodiscard]] std::map<QDate, qint64> dayCounts() const;
    [[nodiscard]] VelorInsights::Stats stats() const;
    [[nodiscard]] QStringList sentenceTexts() const;
    [[nodiscard]] QString sentence() const;
    [[nodiscard]] InsightsCard::Input cardInput() const;
    [[nodiscard]] bool canShuffle() const { return sentenceTexts().size() >= 2; }
    [[nodiscard]] int cardRevision() const { return m_cardRevision; }
    [[nodiscard]] QDate today() const { return m_today; }
    [[nodiscard]] const std::optional<std::map<QDate, qint64>> &fetchedDaily() const { return m_fetchedDaily; }
    [[nodiscard]] const std::optional<QString> &fontVersion() const { return m_fontVersion; }

    [[nodiscard]] static std::map<QDate, qint64> dayCounts(const QList<DailyUsageBucket> &server);
    [[nodiscard]] static std::map<QDate, qint64> dayCounts(const QList<HistoryDailyBucket> &buckets);

    // --- status ---
    [[nodiscard]] const std::optional<Status> &status() const { return m_status; }
    [[nodiscard]] int statusGeneration() const { return m_statusGeneration; }
    // The status a button shows: its own two, else none ("" for QML).
    [[nodiscard]] QString copyStatus() const;
    [[nodiscard]] QString saveStatus() const;

    // The card at the export scale, light colours, with its PNG bytes; none when either failed.
    struct Rendered {
        QByteArray png;
        QImage image;
    };
    [[nodiscard]] std::optional<Rendered> renderCard() const;

    Q_INVOKABLE void shuffle();
    Q_INVOKABLE void copyCard();
    Q_INVOKABLE void saveCard();
    Q_INVOKABLE void close();

Q_SIGNALS:
    void cardChanged();
    void statusChanged();
    void closed();
    // The daily-usage load and the card-font refresh ended (tests, diagnostics).
    void dailyUsageLoaded();
    void cardFontRefreshed();

private:
    void setStatus(Status status);
    void noteCardChanged();
    QCoro::Task<> refreshCardFont();
    QCoro::Task<> loadDailyUsage();

    const std::optional<UserStats> m_stats;
    const InsightsShareServices m_services;
    const QDate m_today;
    int m_index = 0;
    std::optional<std::map<QDate, qint64>> m_fetchedDaily;
    std::optional<Status> m_status;
    int m_statusGeneration = 0;
    ScheduledCall m_statusClear;
    std::optional<QString> m_fontVersion;
    int m_cardRevision = 0;
};

// Presents the sheet over the main window: QML's InsightsSharePresenter.current is the open
// sheet (none while closed). GUI thread.
class InsightsSharePresenter : public QObject, public InsightsSharePresenting {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(InsightsShareSheet *current READ current NOTIFY currentChanged)

public:
    [[nodiscard]] static InsightsSharePresenter &shared();
    [[nodiscard]] static InsightsSharePresenter *create(QQmlEngine *engine, QJSEngine *);

    void configure(InsightsShareServices services) { m_services = std::move(services); }

    void presentInsightsShareSheet(std::optional<UserStats> stats, std::function<void()> onDismissed) override;
    [[nodiscard]] InsightsShareSheet *current() const { return m_current; }

Q_SIGNALS:
    void currentChanged();

private:
    // Only shared(): QML makes its own instance of a default-constructible singleton.
    InsightsSharePresenter();

    InsightsShareServices m_services;
    QPointer<InsightsShareSheet> m_current;
};
