/*
 * Builds a multipart/form-data body by appending to one buffer. Each append method calls beginPart
 * for the delimiter and the disposition line, then adds its own type line if it has one, the blank
 * line and the content. The rvalue finish() closes the buffer and moves it out, so it has to be
 * the last call on an object; the const one closes a copy and leaves the object open for further
 * parts.
 */
#include "network/MultipartFormBody.h"

#include <algorithm>

namespace {
constexpr QByteArrayView kCRLF("\r\n", 2);
}

// Leaves the part's header open: the caller must still write the blank line. A null `filename`
// omits the attribute, while an empty one is written as filename="".
void MultipartFormBody::beginPart(const QString &name, const QString *filename)
{
    m_body += "--";
    m_body += m_boundary.toUtf8();
    m_body += kCRLF;
    m_body += "Content-Disposition: form-data; name=\"";
    m_body += name.toUtf8();
    m_body += '"';
    if (filename) {
        m_body += "; filename=\"";
        m_body += filename->toUtf8();
        m_body += '"';
    }
    m_body += kCRLF;
}

void MultipartFormBody::appendJSON(const QString &name, QByteArrayView data)
{
    beginPart(name, nullptr);
    m_body += "Content-Type: application/json";
    m_body += kCRLF;
    m_body += kCRLF;
    m_body += data;
    m_body += kCRLF;
}

void MultipartFormBody::appendField(const QString &name, const QString &value)
{
    beginPart(name, nullptr);
    // The disposition line is already ended, so this one CRLF is the blank line before the
    // content.
    m_body += kCRLF;
    m_body += value.toUtf8();
    m_body += kCRLF;
}

void MultipartFormBody::appendFile(const QString &name, const QString &filename, const QString &contentType,
                                   QByteArrayView data)
{
    // Room for the whole file and the part's lines at once, so a recording's megabytes are copied
    // exactly once; growth stays geometric when several files follow each other.
    const qsizetype needed = m_body.size() + data.size() + 256 + name.size() + filename.size() + contentType.size();
    // With a capacity of 4,000,000 and 4,100,000 needed, this reserves 6,000,000, so a small file
    // that follows needs no new copy of the buffer.
    if (m_body.capacity() < needed)
        m_body.reserve(std::max(needed, m_body.capacity() + m_body.capacity() / 2));
    beginPart(name, &filename);
    m_body += "Content-Type: ";
    m_body += contentType.toUtf8();
    m_body += kCRLF;
    m_body += kCRLF;
    m_body += data;
    m_body += kCRLF;
}

QByteArray MultipartFormBody::finish() const &
{
    MultipartFormBody copy = *this;
    // The std::move selects the rvalue overload; a plain copy.finish() would pick this function
    // again and recurse without end.
    return std::move(copy).finish();
}

QByteArray MultipartFormBody::finish() &&
{
    m_body += "--";
    m_body += m_boundary.toUtf8();
    m_body += "--";
    m_body += kCRLF;
    return std::move(m_body);
}
