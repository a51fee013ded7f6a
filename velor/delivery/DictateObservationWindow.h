#pragma once

#include "delivery/DictateOutcomePayload.h"

#include <QString>

#include <optional>
#include <vector>

// Follows a delivered dictation through the successive values of the field it went into. It first
// finds the delivered text again by the text that stood around the caret at delivery (at most 40
// characters on each side), then follows it as whatever lies between the unchanged text in front
// of it and behind it. Characters are user-perceived characters (grapheme clusters); the rewrite
// rule alone counts Unicode scalars. GUI thread.
class DictateObservationWindow {
public:
    // Longest field value examined, in characters.
    static constexpr qsizetype maxCharacters = 10'000;
    // Characters of the caret's surroundings used to find the text again.
    static constexpr qsizetype anchorCharacters = 40;

    DictateObservationWindow(QString inserted, const QString &before, const QString &after);

    // Takes one whole field value; true when the delivered text was found or followed in it. A
    // false answer changes nothing.
    bool update(const QString &value);

    // The report when the observation ended for `captureReason`: only for a text that was found
    // and then changed.
    [[nodiscard]] std::optional<DictateOutcomePayload> payload(const QString &requestId, const QString &captureReason) const;

    // Whether `final` counts as a rewrite of `inserted` rather than a correction.
    [[nodiscard]] static bool isRewrite(const QString &inserted, const QString &final);
    // Length of the longest common subsequence of two scalar arrays (one row of counters, common
    // prefix and suffix stripped first).
    [[nodiscard]] static qsizetype commonSubsequenceLength(const std::vector<char32_t> &a, const std::vector<char32_t> &b);

    [[nodiscard]] const QString &inserted() const { return m_inserted; }
    [[nodiscard]] const QString &before() const { return m_before; }
    [[nodiscard]] const QString &after() const { return m_after; }
    [[nodiscard]] const QString &verifiedPrefix() const { return m_verifiedPrefix; }
    [[nodiscard]] const QString &verifiedSuffix() const { return m_verifiedSuffix; }
    [[nodiscard]] bool verified() const { return m_verified; }
    [[nodiscard]] const QString &lastText() const { return m_lastText; }

private:
    bool follow(const QString &value, const std::vector<qsizetype> &boundaries);
    bool locate(const QString &value, const std::vector<qsizetype> &boundaries);

    QString m_inserted;
    QString m_before;
    QString m_after;
    QString m_verifiedPrefix;
    QString m_verifiedSuffix;
    qsizetype m_prefixCharacters = 0; // characters of the affixes within the located value
    qsizetype m_suffixCharacters = 0;
    bool m_verified = false;
    QString m_lastText;
};
