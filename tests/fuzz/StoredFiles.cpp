// The files read back at launch: the preference file with the outboxes and ledgers kept in it,
// the stored session record and the card font's state file. A preference file that loads is
// written again and reads back equal.
#include "FuzzInput.h"

#include "account/StoredToken.h"
#include "answer/CardFontRecords.h"
#include "context/DictionarySyncJournal.h"
#include "context/KnowledgeDeletionOutbox.h"
#include "platform/preferences/Preferences.h"
#include "settings/SettingsSyncLedgerStore.h"
#include "sync/PhraseOutbox.h"

#include <QFile>
#include <QFileInfo>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    Fuzz::makeApplication(argc, argv);
    return 0;
}

namespace {

void readStores(Preferences &preferences)
{
    (void)PhraseOutboxStore(&preferences).load();
    (void)KnowledgeDeletionOutbox(preferences).pending();
    (void)KnowledgeDeletionOutbox(preferences).generation();
    (void)DictionarySyncJournal(preferences).load();
    (void)SettingsSyncLedgerStore(&preferences).load();
    for (const QString &key : preferences.keys()) {
        (void)preferences.stringListValue(key);
        if (const std::optional<PreferenceDate> date = preferences.dateValue(key))
            (void)date->toDateTime();
        (void)preferences.numberValue(key);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = Fuzz::bytes(data, size);
    try {
        (void)StoredToken::decode(bytes);
    } catch (const VelorError &) {
    }
    (void)CardFontState::read(Fuzz::writeInputFile(bytes, QStringLiteral("card-font.json")));

    const QString path = Fuzz::writeInputFile(bytes, QStringLiteral("ai.velor.mac.json"));
    std::map<QString, PreferenceValue> loaded;
    {
        const std::unique_ptr<Preferences> preferences = Preferences::openFile(path);
        readStores(*preferences);
        loaded = preferences->snapshot();
    }
    // An unreadable file was set aside under a name of its own; the next input must not find it.
    const QFileInfo input(path);
    for (const QString &aside : input.dir().entryList({input.fileName() + QStringLiteral(".corrupt-*")}, QDir::Files))
        QFile::remove(input.dir().filePath(aside));

    const QString copyPath = Fuzz::writeInputFile({}, QStringLiteral("copy.json"));
    QFile::remove(copyPath);
    {
        const std::unique_ptr<Preferences> copy = Preferences::openFile(copyPath);
        for (const auto &[key, value] : loaded)
            copy->setValue(key, value);
        Fuzz::check(copy->flush(), "the copy is written");
    }
    const std::unique_ptr<Preferences> again = Preferences::openFile(copyPath);
    Fuzz::check(again->snapshot() == loaded, "the preferences read back equal");
    return 0;
}
