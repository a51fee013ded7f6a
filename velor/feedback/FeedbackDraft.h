#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

struct InteractionLog;

// One piece of feedback while the user writes it in the feedback form: its kind, the message, an
// optional history entry it is about (with what was wrong with it and a corrected text), the
// screenshots, a contact, and whether the recording and the device diagnostics go along. A plain
// value held by the form on the GUI thread, never stored; jsonBody() turns it into the request
// body of the backend's "feedback" endpoint.
struct FeedbackDraft {
    // Declaration order is the order the kind picker lists them.
    enum class Kind { bug, idea, other };

    // What was wrong with the attached record; which ones are offered depends on its kind.
    enum class RecordTag { typo, missing, extra, meaning, format, wrong, ignored, verbose, mistranslated, unnatural, language };

    // The history entry a feedback is about.
    struct Record {
        enum class Kind { dictate, ask, translate };

        Kind kind = Kind::dictate;
        bool failed = false;
        std::optional<QString> requestId;
        std::optional<double> at; // seconds since 1970
        QString text;             // the round's result text, where a correction starts from
        std::optional<QString> input;
        std::optional<qint64> recordingMs;
        std::optional<QString> audioPath; // the locally kept recording

        // The record of a history entry. `keptRecording` is the local history's file for the
        // entry's recording name (none when there is no such file); an entry merged from another
        // device (it has a source label) never carries one.
        [[nodiscard]] static Record fromLog(const InteractionLog &log, const std::optional<QString> &keptRecording);

        // Not failed, not an ask round, and with a text: the form offers the correction editor.
        [[nodiscard]] bool isCorrectable() const;
        // The tags offered for the record, in their order; none for a failed round.
        [[nodiscard]] QList<RecordTag> tagOptions() const;
        // The record card's first line: "3月5日 14:07 · 听写" in the interface language (a date
        // formatter made for the call), or the kind alone without a time.
        [[nodiscard]] QString caption() const;

        friend bool operator==(const Record &, const Record &) = default;
    };

    // The common prefix, the removed and inserted middles and the common suffix of a correction.
    struct Diff {
        QString prefix;
        QString removed;
        QString inserted;
        QString suffix;
        friend bool operator==(const Diff &, const Diff &) = default;
    };

    static constexpr qsizetype kTextLimit = 2000;
    static constexpr qsizetype kContactLimit = 100;
    static constexpr qsizetype kRecordTextLimit = 8000;
    static constexpr qsizetype kRequestIdLimit = 100;
    static constexpr qsizetype kMaxImages = 3;
    static constexpr qsizetype kMaxImageBytes = 1'500'000;
    static constexpr qsizetype kMaxAudioBytes = 4'194'304;

    Kind kind = Kind::bug;
    QString text;
    std::optional<Record> record;
    QList<RecordTag> tags; // in the order the user selected them
    std::optional<QString> corrected;
    bool includeAudio = true;
    QString contact;
    QList<QByteArray> images; // prepared JPEGs, one per thumbnail of the form
    bool includeDiagnostics = true;

    friend bool operator==(const FeedbackDraft &, const FeedbackDraft &) = default;

    // Attaches `record` (or detaches with none): the tags and the correction go, the recording is
    // included again, and attaching makes the feedback a bug report.
    void attach(const std::optional<Record> &newRecord);
    // A record is attached, or the text is not blank.
    [[nodiscard]] bool canSend() const;
    // The trimmed correction, when the record can be corrected and it says something other than
    // the record's text.
    [[nodiscard]] std::optional<QString> effectiveCorrection() const;

    // Compared by user-perceived characters, canonically equivalent ones matching; prefix and
    // suffix never overlap.
    [[nodiscard]] static Diff correctionDiff(const QString &original, const QString &corrected);

    // The request body: keys sorted at every level, compact, "/" escaped, UTF-8, byte buffers in
    // Base64, with the limits applied (texts cut by Unicode scalars, screenshots over 1,500,000
    // bytes and recordings over 4 MiB left out). The diagnostics go along only while switched
    // on, the recording only with a record and its switch on.
    [[nodiscard]] QByteArray jsonBody(const QMap<QString, QString> &diagnostics, const std::optional<QByteArray> &audio) const;

    // Wire values ("bug", "dictate", "typo" …) and the enumerations built from them (exact
    // matches only).
    [[nodiscard]] static QString rawValue(Kind kind);
    [[nodiscard]] static QString rawValue(Record::Kind kind);
    [[nodiscard]] static QString rawValue(RecordTag tag);
    [[nodiscard]] static std::optional<Kind> kindFromRawValue(const QString &raw);
    [[nodiscard]] static std::optional<Record::Kind> recordKindFromRawValue(const QString &raw);
    [[nodiscard]] static std::optional<RecordTag> tagFromRawValue(const QString &raw);
    // The kind picker's and the chips' texts in the interface language.
    [[nodiscard]] static QString label(Kind kind);
    [[nodiscard]] static QString label(RecordTag tag);
};
