#pragma once

#include "answer/CardFontFetcher.h"
#include "answer/CardFontRecords.h"
#include "answer/CardFontRegistrar.h"
#include "answer/CardFontRefreshing.h"
#include "core/Async.h"

#include <QCoroTask>
#include <QLoggingCategory>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcCardFont) // "ai.velor.mac.card-font": the "CARD-FONT: " lines

// Keeps the process's card font in step with what the backend designates: asks which font is
// current, downloads and verifies a new one into the card-font folder, registers it, removes
// fonts no longer wanted and records the outcome in "state.json" for CardFontRuntime. A font
// that failed is not tried again for a day unless the application build changes. GUI thread.
class CardFontStore final : public CardFontRefreshing {
public:
    struct Parts {
        std::optional<QString> directory; // none: the store does nothing
        std::shared_ptr<CardFontFetching> fetcher;
        std::shared_ptr<CardFontRegistering> registrar;
        std::function<void(const QString &)> log; // every message, starting "CARD-FONT: "
        QString installStamp;
        bool cleansDirectory = true; // tidy the folder and register the kept font when built
    };
    explicit CardFontStore(Parts parts);

    // The application's store: the default folder, the shared network sessions, the font
    // database and the "ai.velor.mac.card-font" log. Built on first use.
    [[nodiscard]] static CardFontStore &shared();

    // At most one check per 300 s of wall time (launch).
    QCoro::Task<> refresh(QUrl baseURL) override;
    // A check now, or the wait for the one in progress.
    QCoro::Task<> sync(QUrl baseURL);

    // "<build version or ?>|<executable modification time in whole seconds, or 0>"
    [[nodiscard]] static QString currentInstallStamp();

    [[nodiscard]] const std::optional<CardFontState::Current> &current() const { return m_current; }
    [[nodiscard]] const CardFontState &state() const { return m_state; }
    [[nodiscard]] bool isRunning() const { return m_running.isRunning(); }

    static constexpr double kThrottleSeconds = 300;
    static constexpr double kFailureMemorySeconds = 86'400;

private:
    void restore();
    void reloadState();
    QCoro::Task<> run(QUrl baseURL);
    QCoro::Task<> install(RemoteCardFont font);
    void recordFailure(const RemoteCardFont &font);
    void deleteFontFile(const QString &name);
    bool saveState();
    void saveOrLog();
    [[nodiscard]] QString pathOf(const QString &name) const;
    // The state's current record when its file name is a bare installed-font name for its digest.
    [[nodiscard]] static std::optional<CardFontState::Current> checked(const std::optional<CardFontState::Current> &current);
    [[nodiscard]] static double now();

    std::optional<CardFontState::Current> m_current;
    CardFontState m_state;
    std::optional<QString> m_directory;
    std::shared_ptr<CardFontFetching> m_fetcher;
    std::shared_ptr<CardFontRegistering> m_registrar;
    std::function<void(const QString &)> m_log;
    QString m_installStamp;
    Async::SharedFlight<void> m_running;
};
