// PDF import: the text of any file, or a picture of its first page, never a crash.
#include "FuzzInput.h"

#include "context/FileProcessor.h"

#include <QDir>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    Fuzz::makeApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString path = Fuzz::writeInputFile(Fuzz::bytes(data, size), QStringLiteral("document.pdf"));
    // The empty file only lends its path: adding .d names a folder beside it, which is emptied
    // here so that no picture of an earlier input is left.
    const QString pictures = Fuzz::writeInputFile({}, QStringLiteral("pages")) + QStringLiteral(".d");
    QDir(pictures).removeRecursively();
    QDir().mkpath(pictures);
    const FileProcessor::Extraction extraction = FileProcessor::extractPDF(path, pictures, 20'000, 50, 1, 64, 0.5);
    // Counting the three as 0 or 1 also catches a mix: a text together with an error sums to 2 and
    // fails, as does a result with none of them.
    Fuzz::check(int(extraction.text.has_value()) + int(extraction.renderedPagePaths.has_value())
                + int(extraction.error.has_value())
            == 1,
        "exactly one of text, pictures and error");
    return 0;
}
