#pragma once

#include "core/BoundedZip.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace pugi {
class xml_node;
}

// The text of an imported document, or pictures of a PDF's first pages when it has too little
// text: plain-text files read as UTF-8, the slide texts of a PowerPoint Open XML presentation
// (.pptx) read straight from its archive within fixed limits, a PDF's text or pictures. No state;
// every call is synchronous and may take a while on a large file: run it on a worker thread.
// Failures are reported in the result, never thrown.
namespace FileProcessor {

inline const QStringList textExtensions{QStringLiteral("txt"), QStringLiteral("md"), QStringLiteral("csv"),
                                        QStringLiteral("json")};
inline const QStringList pdfExtensions{QStringLiteral("pdf")};
inline const QStringList presentationExtensions{QStringLiteral("pptx"), QStringLiteral("ppt")};

// What a presentation's archive may hold: entries in its directory, bytes of one slide part and of
// all slide parts together, once inflated.
inline constexpr BoundedZip::Limits kPresentationLimits{10'000, 16 * 1024 * 1024, 64 * 1024 * 1024};

inline const QString kErrorDomain = QStringLiteral("FileProcessor");
inline const QString kFileSystemDomain = QStringLiteral("FileSystem");

struct Error {
    QString domain = kErrorDomain;
    int code = 0; // in kErrorDomain: 1 PDF not opened, 2 no picture, 3 and 4 unsupported
                  // extension, 5 old .ppt, 7 archive not read, 8 no slides, 9 no slide text
    QString description; // in the interface language; the import shows it inside its own text

    friend bool operator==(const Error &, const Error &) = default;
};

// Exactly one of text, renderedPagePaths and error is present.
struct Extraction {
    std::optional<QString> text; // already cut to the caller's limit
    std::optional<QStringList> renderedPagePaths;
    std::optional<qint64> pageCount; // slide files or PDF pages
    std::optional<Error> error;
};

// The file name's extension, lower-cased; empty for none (and for a name that only starts with a
// full stop).
[[nodiscard]] QString extensionOf(const QString &path);

// Texts over `maxChars` UTF-16 units keep their longest prefix of whole characters within
// maxChars - 10 units, followed by "\n\n...(已截取)".
[[nodiscard]] QString truncated(const QString &text, qsizetype maxChars);

// Extensions in textExtensions; a file that cannot be read or is not UTF-8 gives a FileSystem
// error. Reads the whole file to check it, keeping only what the cut needs.
[[nodiscard]] Extraction extractPlainText(const QString &path, qsizetype maxChars);
// "pptx" through extractPPTXText; "ppt" refused (code 5) without opening the file.
[[nodiscard]] Extraction extractPresentation(const QString &path, qsizetype maxChars);
// The slide parts "ppt/slides/**/slide<N>.xml" by N, each as "=== 幻灯片 N ===" and its text runs.
[[nodiscard]] Extraction extractPPTXText(const QString &path, qsizetype maxChars);
// The PDF's text when it has at least `minTextChars` characters once trimmed, else up to
// `maxPages` pages as JPEG pictures "page_<i>.jpg" in `imageDirectory`, the longer side
// `maxPixelSide` pixels. Pictures are written through FileSystem::shared(); only written ones are
// listed.
[[nodiscard]] Extraction extractPDF(const QString &path, const QString &imageDirectory, qsizetype maxChars,
                                    qsizetype minTextChars, int maxPages, double maxPixelSide, double jpegQuality);

// The texts of the elements named exactly "a:t" in document order, `element` itself included.
[[nodiscard]] QStringList collectTextRuns(const pugi::xml_node &element);

} // namespace FileProcessor
