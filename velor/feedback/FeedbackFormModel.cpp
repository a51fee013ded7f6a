/*
 * Holds the feedback form's draft and view state and applies what the controls do to them. Setters
 * compare with the stored value first and signal only a real change, so a control that writes back
 * what it just read ends there. Picking or detaching a record, or leaving the bug kind, also stops
 * the player and closes the correction editor, since both belong to the record that goes. Lists
 * for the view are built from the draft on demand, while the picker works on a copy of the history
 * taken when it opens. Thumbnails, their sources and the draft's images are three lists matched by
 * index.
 */
#include "feedback/FeedbackFormModel.h"

#include "app/L10n.h"
#include "app/LinkOpener.h"
#include "core/BundleInfo.h"
#include "feedback/FeedbackRecordPicker.h"
#include "feedback/FeedbackRecordingPlayer.h"
#include "remoteconfig/AppVersionSummary.h"
#include "remoteconfig/RemoteConfig.h"
#include "remoteconfig/RemoteContacts.h"

#include "platform/system/DeviceInfo.h"

#include <QFileInfo>

using Record = FeedbackDraft::Record;
using RecordTag = FeedbackDraft::RecordTag;

FeedbackFormModel::FeedbackFormModel(FeedbackServices services, const std::optional<Record> &record,
                                           std::function<void()> onSent, QObject *parent)
    : QObject(parent), m_services(FeedbackForms::completed(std::move(services))), m_diagnostics(diagnosticsRows()),
      m_player(new FeedbackRecordingPlayer(this)), m_fromHistory(record.has_value()), m_onSent(std::move(onSent))
{
    // The draft is filled without a signal, as nothing can be connected yet. m_fromHistory was
    // fixed from the argument above and stays true even if the user detaches the record later.
    m_draft.attach(record);
}

FeedbackFormModel::~FeedbackFormModel() = default;

// --- the draft's fields --------------------------------------------------------------------------

void FeedbackFormModel::setKindName(const QString &name)
{
    // Only an exact wire value such as "idea" gets through; "Idea" or an unknown name leaves the
    // draft as it is.
    if (const auto kind = FeedbackDraft::kindFromRawValue(name))
        setKind(*kind);
}

void FeedbackFormModel::setKind(FeedbackDraft::Kind kind)
{
    if (m_draft.kind == kind)
        return;
    m_draft.kind = kind;
    // Going from bug to idea with a record attached signals twice: here with the record still in
    // the draft, then from kindChanged() once it is gone.
    Q_EMIT draftChanged();
    kindChanged(kind);
}

void FeedbackFormModel::setText(const QString &text)
{
    if (m_draft.text == text)
        return;
    m_draft.text = text;
    Q_EMIT draftChanged();
    // Must follow the assignment, since clearStatus() looks at the new text: after a submission
    // the field is empty, the first typed character fills it, and only then does the sent label
    // go.
    clearStatus();
}

void FeedbackFormModel::setContact(const QString &contact)
{
    if (m_draft.contact == contact)
        return;
    m_draft.contact = contact;
    Q_EMIT draftChanged();
}

void FeedbackFormModel::setIncludeAudio(bool on)
{
    if (m_draft.includeAudio == on)
        return;
    m_draft.includeAudio = on;
    Q_EMIT draftChanged();
}

void FeedbackFormModel::setIncludeDiagnostics(bool on)
{
    if (m_draft.includeDiagnostics == on)
        return;
    m_draft.includeDiagnostics = on;
    Q_EMIT draftChanged();
}

void FeedbackFormModel::editCorrection(const QString &text)
{
    if (!m_draft.record)
        return;
    // Exactly the record's text (untrimmed) is no correction at all.
    std::optional<QString> corrected;
    // With the record's text "abc", typing "abc" again stores none, while "abc " is stored with
    // its space; whether that counts as a correction is left to effectiveCorrection().
    if (text != m_draft.record->text)
        corrected = text;
    if (m_draft.corrected == corrected)
        return;
    m_draft.corrected = std::move(corrected);
    Q_EMIT draftChanged();
}

QString FeedbackFormModel::correctionStart() const
{
    // The stored text as typed, not the trimmed effectiveCorrection(), so reopening the editor
    // shows what the user left there.
    if (m_draft.corrected)
        return *m_draft.corrected;
    return m_draft.record ? m_draft.record->text : QString();
}

// --- handlers ------------------------------------------------------------------------------------

void FeedbackFormModel::clearStatus()
{
    // Worked out before the resets, which would erase the answer. With no error, a sent time and
    // an empty text it is false: the label stays and no signal goes out.
    const bool changes = m_errorText || (!m_draft.text.isEmpty() && m_sentAtMs);
    m_errorText.reset();
    // The sent label stays until the user writes something new.
    if (!m_draft.text.isEmpty())
        m_sentAtMs.reset();
    if (changes)
        Q_EMIT statusChanged();
}

void FeedbackFormModel::kindChanged(FeedbackDraft::Kind kind)
{
    clearStatus();
    if (kind == FeedbackDraft::Kind::bug || !m_draft.record)
        return;
    // Only a bug report carries a record.
    m_player->stop();
    m_draft.attach(std::nullopt);
    setEditingCorrection(false);
    Q_EMIT draftChanged();
}

void FeedbackFormModel::pickRecord(const Record &record)
{
    m_player->stop();
    setEditingCorrection(false);
    m_draft.attach(record);
    Q_EMIT draftChanged();
    clearStatus();
}

void FeedbackFormModel::pickLog(qint64 id)
{
    // Searches the list the open picker shows. The picker is closed only after the loop because
    // closing empties this very list; an id that is not in it just closes the picker.
    for (const InteractionLog &log : std::as_const(m_pickerLogs)) {
        if (log.id != id)
            continue;
        pickRecord(Record::fromLog(log, m_services.recordingPath(log.audioFilename)));
        break;
    }
    setPickingRecord(false);
}

void FeedbackFormModel::detachRecord()
{
    m_player->stop();
    setEditingCorrection(false);
    m_draft.attach(std::nullopt);
    Q_EMIT draftChanged();
}

void FeedbackFormModel::toggleTag(RecordTag tag)
{
    // The list keeps the order of selection, so a tag that is taken off and selected again moves
    // to the end: typo, missing becomes missing, then missing, typo.
    if (const qsizetype at = m_draft.tags.indexOf(tag); at >= 0)
        m_draft.tags.removeAt(at);
    else
        m_draft.tags.append(tag);
    Q_EMIT draftChanged();
}

void FeedbackFormModel::toggleTagNamed(const QString &raw)
{
    if (const auto tag = FeedbackDraft::tagFromRawValue(raw))
        toggleTag(*tag);
}

void FeedbackFormModel::pressUserGroup()
{
    joinUserGroup();
    // The link opens on each press, but the flag is set once and stays for the form's life, so the
    // signal goes out only the first time.
    if (m_groupCopied)
        return;
    m_groupCopied = true;
    Q_EMIT viewStateChanged();
}

void FeedbackFormModel::joinUserGroup()
{
    // A static method has no m_services, so the copy goes through the services of the shared
    // forms.
    FeedbackForms::shared().services().copyText(appVersionSummary());
    std::optional<std::vector<RemoteContactItem>> contacts;
    // The contacts stay none without a cached configuration or when it has none;
    // socialContactItem() then chooses the link without them.
    if (const auto config = RemoteConfig::cached(); config && config->contacts)
        contacts = config->contacts->items;
    LinkOpener::shared().open(RemoteContacts::socialContactItem(contacts), QStringLiteral("userGroup"));
}

void FeedbackFormModel::formHidden()
{
    m_player->stop();
}

void FeedbackFormModel::removeImage(int index)
{
    if (index < 0 || index >= m_thumbnails.size())
        return;
    // The same index leaves all three lists before any signal; removing it from one alone would
    // show one screenshot and send another.
    m_thumbnails.removeAt(index);
    m_thumbnailSources.removeAt(index);
    m_draft.images.removeAt(index);
    Q_EMIT imagesChanged();
    Q_EMIT draftChanged();
}

// --- diagnostics ---------------------------------------------------------------------------------

FeedbackFormModel::Rows FeedbackFormModel::diagnosticsRows(DeviceInfo &device)
{
    // Stands in for a version the bundle information does not give, so that the row is still
    // listed.
    const QString unknown = QStringLiteral("?");
    Rows rows;
    rows.append({QStringLiteral("platform"), QStringLiteral("Linux")});
    rows.append({QStringLiteral("appVersion"), BundleInfo::shortVersion().value_or(unknown)});
    rows.append({QStringLiteral("build"), BundleInfo::buildVersion().value_or(unknown)});
    rows.append({QStringLiteral("osVersion"), device.systemVersion()});
    rows.append({QStringLiteral("deviceModel"), device.model()});
    rows.append({QStringLiteral("uiLanguage"), L10n::currentLanguageCode().value_or(QStringLiteral("zh-Hans"))});
    // A Linux desktop asks no permission for the microphone.
    rows.append({QStringLiteral("microphone"), QStringLiteral("granted")});
    rows.append({QStringLiteral("accessibility"), device.accessibilityEnabled() ? QStringLiteral("granted") : QStringLiteral("denied")});
    // The ninth row, left out without a screen; 1920 by 1080 at scale 1 reads "1920x1080@1".
    if (const auto screen = device.primaryScreen())
        rows.append({QStringLiteral("screen"), QStringLiteral("%1x%2@%3").arg(screen->width).arg(screen->height).arg(screen->scale)});
    return rows;
}

FeedbackFormModel::Rows FeedbackFormModel::diagnosticsRows()
{
    return diagnosticsRows(DeviceInfo::shared());
}

QString FeedbackFormModel::deviceModel()
{
    return DeviceInfo::shared().model();
}

// --- view state ----------------------------------------------------------------------------------

void FeedbackFormModel::setShowsDiagnostics(bool shows)
{
    if (m_showsDiagnostics == shows)
        return;
    m_showsDiagnostics = shows;
    Q_EMIT viewStateChanged();
}

void FeedbackFormModel::setDropTargeted(bool targeted)
{
    if (m_dropTargeted == targeted)
        return;
    m_dropTargeted = targeted;
    Q_EMIT viewStateChanged();
}

void FeedbackFormModel::setEditingCorrection(bool editing)
{
    if (m_editingCorrection == editing)
        return;
    m_editingCorrection = editing;
    Q_EMIT viewStateChanged();
}

void FeedbackFormModel::setPickingRecord(bool picking)
{
    // Opening a picker that is already open ends here, so its list is not replaced under the user.
    if (m_pickingRecord == picking)
        return;
    m_pickingRecord = picking;
    // The list is taken when the picker opens; it does not follow the history meanwhile.
    if (picking)
        m_pickerLogs = FeedbackRecordPicker::entries(m_services.historyLogs());
    else
        m_pickerLogs.clear();
    // Belongs between the change of the list and the signal: the rows are derived from
    // m_pickerLogs, and the view reads them again on viewStateChanged.
    refreshPickerRows();
    Q_EMIT viewStateChanged();
}

void FeedbackFormModel::refreshPickerRows()
{
    m_pickerRows = FeedbackRecordPicker::rows(m_pickerLogs);
}

QVariantList FeedbackFormModel::kindOptions() const
{
    QVariantList options;
    for (const auto kind : {FeedbackDraft::Kind::bug, FeedbackDraft::Kind::idea, FeedbackDraft::Kind::other})
        options.append(QVariantMap{{QStringLiteral("value"), FeedbackDraft::rawValue(kind)},
                                   {QStringLiteral("label"), FeedbackDraft::label(kind)}});
    return options;
}

QVariantMap FeedbackFormModel::recordForView() const
{
    if (!m_draft.record)
        return {};
    const Record &record = *m_draft.record;
    const bool hasRecording = record.audioPath.has_value();
    // Absent optionals become empty strings in the map, so hasCorrected and hasRecording tell the
    // view whether there is a value at all.
    return {
        {QStringLiteral("caption"), record.caption()},
        {QStringLiteral("failed"), record.failed},
        // A failed round's text is the key of its message.
        {QStringLiteral("failedText"), record.failed ? L10n::format(record.text) : QString()},
        {QStringLiteral("text"), record.text},
        {QStringLiteral("input"), record.input.value_or(QString())},
        {QStringLiteral("correctable"), record.isCorrectable()},
        {QStringLiteral("corrected"), m_draft.effectiveCorrection().value_or(QString())},
        {QStringLiteral("hasCorrected"), m_draft.effectiveCorrection().has_value()},
        {QStringLiteral("hasRecording"), hasRecording},
        {QStringLiteral("audioPath"), record.audioPath.value_or(QString())},
    };
}

QVariantList FeedbackFormModel::tagOptionsForView() const
{
    QVariantList options;
    if (!m_draft.record)
        return options;
    // The wire value in "tag" is what toggleTagNamed() takes back when the chip is pressed.
    for (const RecordTag tag : m_draft.record->tagOptions())
        options.append(QVariantMap{{QStringLiteral("tag"), FeedbackDraft::rawValue(tag)},
                                   {QStringLiteral("label"), FeedbackDraft::label(tag)},
                                   {QStringLiteral("selected"), m_draft.tags.contains(tag)}});
    return options;
}

QString FeedbackFormModel::placeholder() const
{
    // An attached record decides the hint before the kind does, so the bug text below is for
    // reports without one.
    if (m_draft.record)
        return m_draft.record->failed ? L10n::format(QStringLiteral("比如：当时在哪里、连的什么网络"))
                                      : L10n::format(QStringLiteral("比如：这个名字每次都写错"));
    switch (m_draft.kind) {
    case FeedbackDraft::Kind::bug:
        return L10n::format(QStringLiteral("遇到了什么问题？在哪个 App 里、做了什么、看到了什么"));
    case FeedbackDraft::Kind::idea:
        return L10n::format(QStringLiteral("希望 Velor 加什么、改什么"));
    case FeedbackDraft::Kind::other:
        return L10n::format(QStringLiteral("想对我们说的话"));
    }
    return {};
}

QString FeedbackFormModel::privacyNote() const
{
    // The same three conditions decide in submit() whether the recording is read, so the note and
    // the request have to change together.
    if (m_draft.record && m_draft.record->audioPath && m_draft.includeAudio)
        return L10n::format(QStringLiteral("提交后，这条记录的文字和录音会发给 Velor 团队，只用来查这个问题；处理完后录音会删除。"));
    return L10n::format(QStringLiteral("提交后，这条记录的文字会发给 Velor 团队，只用来查这个问题。"));
}

QVariantList FeedbackFormModel::diagnosticsForView() const
{
    QVariantList rows;
    // Reads the stored rows, collected when the form is made and again by send(), not the device's
    // state at this moment.
    for (const auto &[key, value] : m_diagnostics)
        rows.append(QVariantMap{{QStringLiteral("key"), key}, {QStringLiteral("value"), value}});
    return rows;
}
