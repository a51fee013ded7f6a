// Presentation import and the bounded zip reader under it: any archive (a zip bomb, deep folders,
// a huge directory, names that climb out) is read within its limits or refused.
#include "FuzzInput.h"

#include "context/FileProcessor.h"
#include "core/BoundedZip.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    Fuzz::makeApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString path = Fuzz::writeInputFile(Fuzz::bytes(data, size), QStringLiteral("slides.pptx"));
    const FileProcessor::Extraction extraction = FileProcessor::extractPPTXText(path, 20'000);
    Fuzz::check(extraction.text.has_value() != extraction.error.has_value(), "a text or an error");
    if (extraction.text)
        Fuzz::check(extraction.text->size() <= 20'000, "the text within the caller's limit");

    // The reader itself, with small limits, as the update and download archives use it.
    constexpr BoundedZip::Limits limits { 64, 64 * 1024, 256 * 1024, 100 };
    if (std::unique_ptr<BoundedZip> archive = BoundedZip::open(path, limits)) {
        Fuzz::check(archive->entryNames().size() <= limits.maxEntries, "no more entries than allowed");
        qint64 total = 0;
        for (qsizetype i = 0; i < archive->entryNames().size(); ++i) {
            Fuzz::check(BoundedZip::isSafeName(archive->entryNames().at(i)), "only names that stay inside");
            (void)archive->isRegularFile(i);
            (void)archive->unixPermissions(i);
            if (const std::optional<QByteArray> entry = archive->read(i)) {
                Fuzz::check(entry->size() <= limits.maxEntryBytes, "an entry within its limit");
                total += entry->size();
            }
        }
        Fuzz::check(total <= limits.maxTotalBytes, "all reads within the total");
    }
    return 0;
}
