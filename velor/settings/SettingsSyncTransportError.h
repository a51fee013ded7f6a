#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The typed failure of the two settings endpoints (GET and POST me/settings). Thrown by the
// backend client for every status other than 200; errors of the exchange itself (network,
// cancellation) are thrown as they are.
class SettingsSyncTransportError final : public std::exception {
public:
    enum class Kind {
        badRequest,      // 400: text is the server's error code
        failed,          // anything else: a short text ("HTTP 500", "decode" …)
        unauthorized,    // 401, or no session to send
        featureOff,      // 403 with the code "feature_off": settings sync is off for this account
        mutationConflict // 400 with the code "mutation_conflict"
    };

    [[nodiscard]] static SettingsSyncTransportError badRequest(QString code) { return {Kind::badRequest, std::move(code)}; }
    [[nodiscard]] static SettingsSyncTransportError failed(QString text) { return {Kind::failed, std::move(text)}; }
    [[nodiscard]] static SettingsSyncTransportError unauthorized() { return {Kind::unauthorized, {}}; }
    [[nodiscard]] static SettingsSyncTransportError featureOff() { return {Kind::featureOff, {}}; }
    [[nodiscard]] static SettingsSyncTransportError mutationConflict() { return {Kind::mutationConflict, {}}; }

    // The error for a settings endpoint's HTTP status and body. A 400 body is read flat
    // ({"error": code}), a 403 body nested ({"error": {"code": code}}); the two are not mixed.
    [[nodiscard]] static SettingsSyncTransportError from(int status, const QByteArray &body);

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const QString &text() const { return m_text; }

    // The form used in log and failure texts: the case name, with its text in quotes where it has
    // one: badRequest("bad_request"), failed("HTTP 403"), featureOff.
    [[nodiscard]] QString description() const;
    [[nodiscard]] const char *what() const noexcept override { return m_what.constData(); }

    friend bool operator==(const SettingsSyncTransportError &a, const SettingsSyncTransportError &b)
    {
        return a.m_kind == b.m_kind && a.m_text == b.m_text;
    }

private:
    SettingsSyncTransportError(Kind kind, QString text);
    Kind m_kind;
    QString m_text;
    QByteArray m_what;
};
