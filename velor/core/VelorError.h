#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The base of every typed error (BackendError, AuthError, AudioRecorderError ...).
// An error carries its user-visible text twice: sourceText() is the simplified-Chinese key as
// written in the code, message() is that text in the user's UI language.
class VelorError : public std::exception {
public:
    ~VelorError() override = default;

    [[nodiscard]] virtual QString sourceText() const = 0;
    // The translated text; by default sourceText() looked up through the string tables.
    [[nodiscard]] virtual QString message() const;
    // The error in a log line: what went wrong in the program's own words (an HTTP status, a
    // failure's kind), never the user's interface language. By default the English text of
    // sourceText().
    [[nodiscard]] virtual QString logText() const;

    // UTF-8 of message(), for code that only knows std::exception.
    [[nodiscard]] const char *what() const noexcept override;

private:
    mutable QByteArray m_what;
};

// Errors that carry their own untranslated text: code that records or forwards an error's text
// (history entries, diagnostics) keeps sourceText() and shows message(). Every typed error here is
// one.
using ErrorSourceText = VelorError;

// A caught error's text as the user reads it: a typed error's message, another exception's
// what(), "unknown error" for anything else, "-" for no error.
[[nodiscard]] QString describeError(const std::exception_ptr &error);

// The same for a log line: a typed error's logText() in place of its message.
[[nodiscard]] QString logDescription(const std::exception_ptr &error);
[[nodiscard]] QString logDescription(const std::exception &error);

// Thrown by work that stopped because its cancel token fired.
class CancelledError final : public VelorError {
public:
    [[nodiscard]] QString sourceText() const override { return QStringLiteral("已取消"); }
};
