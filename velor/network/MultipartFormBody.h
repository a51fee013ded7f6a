#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// A multipart/form-data body under construction. Each part is written as
//     "--" boundary CRLF
//     Content-Disposition: form-data; name="<name>"[; filename="<file>"] CRLF
//     [Content-Type: <type> CRLF]
//     CRLF
//     <content> CRLF
// and finish() adds the closing "--" boundary "--" CRLF. Part names, file names and content types
// are the caller's own constants ("context", "clip.opus", "audio/opus"); they go on the wire as
// given.
class MultipartFormBody {
public:
    explicit MultipartFormBody(QString boundary) : m_boundary(std::move(boundary)) {}

    [[nodiscard]] const QString &boundary() const { return m_boundary; }
    [[nodiscard]] const QByteArray &body() const { return m_body; }

    // A part of type application/json holding `data` as it is.
    void appendJSON(const QString &name, QByteArrayView data);
    // A plain field holding the UTF-8 bytes of `value`.
    void appendField(const QString &name, const QString &value);
    // A file part.
    void appendFile(const QString &name, const QString &filename, const QString &contentType, QByteArrayView data);

    // The finished body: everything appended, then the closing delimiter. The rvalue form hands
    // over the bytes built so far instead of copying them (an upload's audio is megabytes).
    [[nodiscard]] QByteArray finish() const &;
    [[nodiscard]] QByteArray finish() &&;

private:
    void beginPart(const QString &name, const QString *filename);

    QString m_boundary;
    QByteArray m_body;
};
