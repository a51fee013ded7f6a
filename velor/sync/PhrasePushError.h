#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// Why a phrase mutation push failed, in the terms the phrase sync engine acts on.
class PhrasePushError final : public std::exception {
public:
    enum class Kind {
        rejected,    // the server refused the operations for good; text: its code
        failed,      // transient; the mutation is pushed again later; text: a short description
        unsupported, // no item-by-item endpoint: push the whole list instead
        conflict     // the mutation id clashes with another mutation: re-seal under a new id
    };

    [[nodiscard]] static PhrasePushError rejected(QString code) { return {Kind::rejected, std::move(code)}; }
    [[nodiscard]] static PhrasePushError failed(QString text) { return {Kind::failed, std::move(text)}; }
    [[nodiscard]] static PhrasePushError unsupported() { return {Kind::unsupported, {}}; }
    [[nodiscard]] static PhrasePushError conflict() { return {Kind::conflict, {}}; }

    // The error of a status other than 200 and its body:
    //   400  the code of {"error": code}, else of {"error": {"code": code}}, else "bad_request";
    //        "mutation_conflict" gives conflict, any other code rejected(code)
    //   403  failed("HTTP 403 " + the code of the nested, else the flat form, or nothing)
    //   404  unsupported;  413  rejected("too_large");  other  failed("HTTP <status>")
    [[nodiscard]] static PhrasePushError from(int status, const QByteArray &body);

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const QString &text() const { return m_text; }
    // The case with its text, for logs: rejected("too_large"), unsupported.
    [[nodiscard]] QString description() const;
    [[nodiscard]] const char *what() const noexcept override { return m_what.constData(); }

    friend bool operator==(const PhrasePushError &a, const PhrasePushError &b)
    {
        return a.m_kind == b.m_kind && a.m_text == b.m_text;
    }

private:
    PhrasePushError(Kind kind, QString text);
    Kind m_kind;
    QString m_text;
    QByteArray m_what;
};
