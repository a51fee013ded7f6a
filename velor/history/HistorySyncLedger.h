#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

struct InteractionLog;

// What local history changes still have to reach the server, and what the server cleared.
struct HistorySyncLedger {
    static constexpr int kMaxPendingDeletes = 500;

    QStringList pendingDeletes; // request ids, oldest first
    std::optional<double> clearedAtMs;
    bool pendingClearAll = false;
    std::optional<double> protectBeforeMs;

    // Appends unless present; keeps the newest 500.
    void addPendingDelete(const QString &requestId);

    // {"pendingDeletes": [...], "clearedAtMs"?: n, "pendingClearAll": b, "protectBeforeMs"?: n};
    // none when a time is not a finite number.
    [[nodiscard]] std::optional<QByteArray> encode() const;
    // Lenient key by key; none only when the bytes are not a JSON object.
    [[nodiscard]] static std::optional<HistorySyncLedger> decode(const QByteArray &bytes);

    friend bool operator==(const HistorySyncLedger &, const HistorySyncLedger &) = default;
};

// A local entry as the history page model's matching compares it with server entries.
struct HistorySyncLocalEntry {
    std::optional<QString> requestId;
    QString kind; // "dictate", else "ask" (answer variants count as ask)
    QString text; // the output text, empty when none
    QDateTime createdAt;
    bool isFailed = false;

    explicit HistorySyncLocalEntry(const InteractionLog &log);
    HistorySyncLocalEntry(std::optional<QString> requestId, QString kind, QString text, QDateTime createdAt, bool isFailed)
        : requestId(std::move(requestId)), kind(std::move(kind)), text(std::move(text)), createdAt(std::move(createdAt)),
          isFailed(isFailed), m_createdAtSeconds(double(this->createdAt.toMSecsSinceEpoch()) / 1000.0) {}
    // The creation time in seconds since 1970, as a double (the millisecond time / 1000).
    [[nodiscard]] double createdAtSeconds() const { return m_createdAtSeconds; }

    friend bool operator==(const HistorySyncLocalEntry &a, const HistorySyncLocalEntry &b)
    {
        return a.requestId == b.requestId && a.kind == b.kind && a.text == b.text && a.createdAt == b.createdAt
               && a.isFailed == b.isFailed;
    }

private:
    double m_createdAtSeconds = 0;
};
