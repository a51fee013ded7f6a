// Speech locales, the candidate transcribers of a locale, the asset probe, slot freeing and the
// installation flow, on the scripted recognition and on pocketsphinx.
#include "speech/VeskLiveCaptionSession.h"

#include "fakes/FakeSpeechRecognition.h"
#include "support/L10nScope.h"
#include "support/TestRegistry.h"

#include <QtTest>

using Kind = TranscriberKind;
using Status = SpeechAssetStatus;

namespace {

const QString kEn = QStringLiteral("en-US");
const QString kFr = QStringLiteral("fr-FR");
const QString kDe = QStringLiteral("de-DE");
const QString kJa = QStringLiteral("ja-JP");
const QString kZh = QStringLiteral("zh-CN");

// Turns modules into "kind:locale" keys such as "speech:en-US" and keeps their order, so a
// comparison also checks which candidate comes first.
QStringList describe(const QList<TranscriberModule> &modules)
{
    QStringList out;
    for (const TranscriberModule &module : modules)
        out.append(FakeSpeechRecognition::key(module.kind, module.locale));
    return out;
}

} // namespace

// The functions under test are static and are not handed a recognition. A FakeSpeechRecognition on
// the stack takes effect by existing, and the pocketsphinx test sets the shared recognition by
// hand. Each test scripts which kinds and locales are supported, calls the session's function, and
// then compares its answer and what the fake wrote down: the installs and the releases.
class SpeechLocalesTest : public QObject {
    Q_OBJECT

private slots:
    void localeMapping_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("dictationFirst");
        QTest::addColumn<bool>("japaneseOrKorean");
        QTest::newRow("zh-Hans") << "zh-Hans" << "zh-CN" << true << false;
        QTest::newRow("zh-Hant") << "zh-Hant" << "zh-TW" << true << false;
        QTest::newRow("en") << "en" << "en-US" << false << false;
        QTest::newRow("ja") << "ja" << "ja-JP" << true << true;
        QTest::newRow("ko") << "ko" << "ko-KR" << true << true;
        QTest::newRow("vi") << "vi" << "vi-VN" << false << false;
        // A tag outside the table passes through unchanged, and so do one in other capitals and
        // the empty one below.
        QTest::newRow("other") << "fr-FR" << "fr-FR" << false << false;
        QTest::newRow("no case folding") << "ZH-HANS" << "ZH-HANS" << false << false;
        QTest::newRow("empty") << "" << "" << false << false;
    }
    void localeMapping()
    {
        QFETCH(QString, tag);
        QFETCH(QString, locale);
        QFETCH(bool, dictationFirst);
        QFETCH(bool, japaneseOrKorean);
        QCOMPARE(VeskLiveCaptionSession::speechLocaleIdentifier(tag), locale);
        // Both questions are put to the mapped locale, not to the tag: "ja" becomes "ja-JP", and
        // that is what counts as dictation first and as Japanese or Korean.
        QCOMPARE(VeskLiveCaptionSession::isDictationFirstLocale(locale), dictationFirst);
        QCOMPARE(VeskLiveCaptionSession::isJapaneseOrKorean(locale), japaneseOrKorean);
    }

    void modules_data()
    {
        QTest::addColumn<bool>("preferDictation");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("dictation only") << false << kFr << QStringList{"dictation:fr-FR"};
        // The preference only orders the candidates. It neither adds a kind the locale lacks nor
        // removes one it has.
        QTest::newRow("dictation only, preferred") << true << kFr << QStringList{"dictation:fr-FR"};
        QTest::newRow("both") << false << kEn << QStringList{"speech:en-US", "dictation:en-US"};
        QTest::newRow("both, dictation preferred") << true << kEn << QStringList{"dictation:en-US", "speech:en-US"};
        // modules() scripts no support for de-DE, so the list is empty, which is not an error.
        QTest::newRow("none") << true << kDe << QStringList{};
    }
    void modules()
    {
        QFETCH(bool, preferDictation);
        QFETCH(QString, locale);
        QFETCH(QStringList, expected);
        FakeSpeechRecognition fake;
        // French gets dictation only and English both kinds; the rows of the table rely on exactly
        // this setup.
        fake.support(Kind::dictation, kFr, Status::installed);
        fake.support(Kind::speech, kEn, Status::installed);
        fake.support(Kind::dictation, kEn, Status::installed);
        QCOMPARE(describe(VeskLiveCaptionSession::makeModules(locale, preferDictation)), expected);
    }

    // The probe prefers dictation for zh-CN: its dictation module is asked first.
    void probe_data()
    {
        QTest::addColumn<int>("dictation");
        QTest::addColumn<int>("speech");
        QTest::addColumn<int>("expected"); // -1 absent, 0 false, 1 true
        // An unsupported module is passed over and the next one decides. Here speech is installed,
        // so nothing is needed.
        QTest::newRow("unsupported then installed") << int(Status::unsupported) << int(Status::installed) << 0;
        QTest::newRow("supported then unsupported") << int(Status::supported) << int(Status::unsupported) << 1;
        // With no usable module the answer is absent, which differs from false: there is nothing
        // to install and nothing to use either.
        QTest::newRow("both unsupported") << int(Status::unsupported) << int(Status::unsupported) << -1;
        // The first usable module settles it. That speech would still need a download does not
        // matter once dictation is installed.
        QTest::newRow("installed first") << int(Status::installed) << int(Status::supported) << 0;
        QTest::newRow("downloading counts as needed") << int(Status::downloading) << int(Status::unsupported) << 1;
    }
    void probe()
    {
        QFETCH(int, dictation);
        QFETCH(int, speech);
        QFETCH(int, expected);
        FakeSpeechRecognition fake;
        fake.support(Kind::dictation, kZh, Status(dictation));
        fake.support(Kind::speech, kZh, Status(speech));
        const std::optional<bool> needed = VeskLiveCaptionSession::assetInstallNeeded(kZh);
        // Folds the optional into the table's int, so that absent, false and true stay three
        // different results.
        QCOMPARE(needed.has_value() ? int(*needed) : -1, expected);
    }

    // A locale without any module gives the same absent answer as one whose modules are both
    // unsupported.
    void probeWithoutModules()
    {
        FakeSpeechRecognition fake;
        QCOMPARE(VeskLiveCaptionSession::assetInstallNeeded(kZh), std::nullopt);
    }

    void installation_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("expected");
        // What the fake really installed, in order. A download that throws leaves no entry, so an
        // empty list can belong to success as well as to failure.
        QTest::addColumn<QStringList>("installs");
        QTest::newRow("already installed") << "installed" << true << QStringList{};
        QTest::newRow("downloads") << "supported" << true << QStringList{"speech:en-US"};
        // An exception from one candidate does not end the installation: speech fails, dictation
        // is tried next and is already there.
        QTest::newRow("request throws, second installed") << "requestThrows" << true << QStringList{};
        QTest::newRow("download throws, second fails too") << "downloadThrows" << false << QStringList{};
        // Getting no request does not count as success by itself. The status is read again, and as
        // it is still "supported" the answer is false.
        QTest::newRow("no request, status read again") << "noRequest" << false << QStringList{};
        // Here the install runs and is recorded, but the status afterwards decides, not the fact
        // that nothing was thrown.
        QTest::newRow("still supported after install") << "stillSupported" << false << QStringList{"speech:en-US"};
    }
    void installation()
    {
        QFETCH(QString, setup);
        QFETCH(bool, expected);
        QFETCH(QStringList, installs);
        TestHelpers::L10nScope english(AppLanguage::english);
        FakeSpeechRecognition fake;
        const QString speech = FakeSpeechRecognition::key(Kind::speech, kEn);
        const QString dictation = FakeSpeechRecognition::key(Kind::dictation, kEn);
        if (setup == "installed") {
            fake.support(Kind::speech, kEn, Status::installed);
        } else if (setup == "requestThrows") {
            fake.support(Kind::speech, kEn, Status::supported);
            fake.support(Kind::dictation, kEn, Status::installed);
            fake.requestThrows.insert(speech);
        } else if (setup == "downloadThrows") {
            fake.support(Kind::speech, kEn, Status::supported);
            fake.support(Kind::dictation, kEn, Status::supported);
            // Both candidates must fail here; if only speech did, dictation would be downloaded
            // and the answer would be true.
            fake.downloadThrows = {speech, dictation};
        } else if (setup == "noRequest") {
            fake.support(Kind::speech, kEn, Status::supported);
            fake.noRequest.insert(speech);
        } else if (setup == "stillSupported") {
            // The fourth argument is the status the fake reports after an install. It is left out
            // in the last branch, where the installation succeeds.
            fake.support(Kind::speech, kEn, Status::supported, Status::supported);
        } else {
            fake.support(Kind::speech, kEn, Status::supported);
        }
        // Without hints speech is the first candidate for en-US, as the expected installs show.
        QCOMPARE(VeskLiveCaptionSession::ensureAssetsInstalled(kEn, std::nullopt), expected);
        QCOMPARE(fake.installs, installs);
        // When the assets are already there no reserved language may be given up for them.
        if (setup == "installed")
            QVERIFY(fake.releases.isEmpty());
    }

    void installationPrefersDictationWithHints()
    {
        TestHelpers::L10nScope english(AppLanguage::english);
        FakeSpeechRecognition fake;
        fake.support(Kind::speech, kFr, Status::supported);
        fake.support(Kind::dictation, kFr, Status::supported);
        // Speech and dictation are equally available and fr-FR is not a dictation-first locale, so
        // it is the list of hints that puts dictation in front. One success is enough: speech is
        // not installed as well.
        QVERIFY(VeskLiveCaptionSession::ensureAssetsInstalled(kFr, QStringList{QStringLiteral("Velor")}));
        QCOMPARE(fake.installs, QStringList{"dictation:fr-FR"});
    }

    // Two locales reserved, room for two, fr-FR wanted; the interface language is English.
    void slotFreeing_data()
    {
        QTest::addColumn<QStringList>("reserved");
        QTest::addColumn<QStringList>("refused");
        // The releases that were asked for, in order, including those the recognition refused.
        QTest::addColumn<QStringList>("releases");
        // Both slots are taken and one is wanted, so releasing a single locale is enough and ja-JP
        // stays.
        QTest::newRow("first released") << QStringList{"de-DE", "ja-JP"} << QStringList{} << QStringList{"de-DE"};
        // A refusal frees nothing, so the next locale is tried; both attempts appear in the list.
        QTest::newRow("refused, next tried") << QStringList{"de-DE", "ja-JP"} << QStringList{"de-DE"}
                                             << QStringList{"de-DE", "ja-JP"};
        // en-US is first in line but belongs to the English interface, so it is skipped and ja-JP
        // goes instead.
        QTest::newRow("interface language kept") << QStringList{"en-US", "ja-JP"} << QStringList{} << QStringList{"ja-JP"};
        // The same locale twice fills both slots with the language to be kept. Nothing is
        // released, even though no room is made.
        QTest::newRow("only the interface language") << QStringList{"en-US", "en-US"} << QStringList{} << QStringList{};
        // fr-FR already holds a slot, so no room is needed although both are taken.
        QTest::newRow("wanted already reserved") << QStringList{"fr-FR", "ja-JP"} << QStringList{} << QStringList{};
    }
    void slotFreeing()
    {
        QFETCH(QStringList, reserved);
        QFETCH(QStringList, refused);
        QFETCH(QStringList, releases);
        // Fixes which locale counts as the interface language; otherwise the rows that keep en-US
        // would depend on the language the test runs in.
        TestHelpers::L10nScope english(AppLanguage::english);
        FakeSpeechRecognition fake;
        fake.reserved = reserved;
        fake.maximumReserved = 2;
        fake.refusedReleases = QSet<QString>(refused.cbegin(), refused.cend());
        VeskLiveCaptionSession::freeLanguageSlots({Kind::speech, kFr});
        QCOMPARE(fake.releases, releases);
    }

    // The Linux mapping: pocketsphinx's US English model is the only one.
    void pocketsphinxMapping_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("modules");
        QTest::addColumn<bool>("installed");
        QTest::newRow("en-US") << kEn << QStringList{"speech:en-US"} << true;
        QTest::newRow("zh-CN") << kZh << QStringList{} << false;
        QTest::newRow("ja-JP") << kJa << QStringList{} << false;
        // The bare tag is not enough: only the full locale matches, so mapping a tag to its locale
        // has to happen before this point.
        QTest::newRow("en") << QStringLiteral("en") << QStringList{} << false;
    }
    void pocketsphinxMapping()
    {
        QFETCH(QString, locale);
        QFETCH(QStringList, modules);
        QFETCH(bool, installed);
        TestHelpers::L10nScope english(AppLanguage::english);
        const auto platform = SpeechRecognition::makePlatformRecognition();
        SpeechRecognition &recognition = *platform;
        // Checked first, so that a machine where the model cannot be found fails here and not in a
        // confusing way further down.
        QVERIFY(recognition.supportedLocale(Kind::speech, kEn));
        SpeechRecognition::setShared(&recognition);
        // Declared after "platform", so it runs first on leaving the function, also after a failed
        // check, and the shared pointer never refers to a destroyed recognition.
        const auto reset = qScopeGuard([] { SpeechRecognition::setShared(nullptr); });
        // Dictation is preferred here, yet en-US still gives only the speech module, because
        // dictation is not supported for any of these locales.
        QCOMPARE(describe(VeskLiveCaptionSession::makeModules(locale, true)), modules);
        QCOMPARE(recognition.supportedLocale(Kind::dictation, locale), std::nullopt);
        QCOMPARE(recognition.status({{Kind::speech, locale}}) == Status::installed, installed);
        QCOMPARE(recognition.status({{Kind::dictation, locale}}), Status::unsupported);
        // Null for en-US as well: its model is either present or not, and there is nothing to
        // download.
        QCOMPARE(recognition.installationRequest({{Kind::speech, locale}}), nullptr);
        // An installed model gives false, nothing needed; a locale without one gives the absent
        // answer and not true.
        QCOMPARE(VeskLiveCaptionSession::assetInstallNeeded(locale), installed ? std::optional<bool>(false) : std::nullopt);
        QCOMPARE(VeskLiveCaptionSession::ensureAssetsInstalled(locale, std::nullopt), installed);
        QCOMPARE(recognition.bestFormat({{Kind::speech, locale}}).has_value(), installed);
    }

    void pocketsphinxWithoutModel()
    {
        QTemporaryDir empty;
        // An empty folder in place of the models. The object is asked directly and not made the
        // shared one, so nothing has to be reset afterwards.
        const auto recognition = SpeechRecognition::makePlatformRecognition(empty.path());
        QCOMPARE(recognition->supportedLocale(Kind::speech, kEn), std::nullopt);
        // Without its model even en-US is unsupported, not "supported", which would promise that
        // it could be installed.
        QCOMPARE(recognition->status({{Kind::speech, kEn}}), Status::unsupported);
        QVERIFY(recognition->reservedLocales().isEmpty());
    }
};

VELOR_TEST(SpeechLocalesTest)
#include "SpeechLocalesTest.moc"
