#pragma once

#include "feedback/FeedbackDraft.h"
#include "feedback/FeedbackForms.h"
#include "feedback/FeedbackRecordingPlayer.h"

#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class DeviceInfo;

// The feedback form's state and actions: the draft, the screenshots' thumbnails, the submission
// and its outcome, the diagnostics shown and sent, the record picker, the correction editor and
// the user group. The main window's feedback page and the settings page show a form without a
// record and without a completion; the feedback sheet shows one for a history entry, which calls
// its completion after a successful submission instead of starting afresh. GUI thread.
class FeedbackFormModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by FeedbackForms or the feedback sheet")
    Q_PROPERTY(bool fromHistory READ fromHistory CONSTANT)
    Q_PROPERTY(QString kind READ kindName WRITE setKindName NOTIFY draftChanged)
    Q_PROPERTY(QVariantList kindOptions READ kindOptions CONSTANT)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY draftChanged)
    Q_PROPERTY(QString contact READ contact WRITE setContact NOTIFY draftChanged)
    Q_PROPERTY(bool includeAudio READ includeAudio WRITE setIncludeAudio NOTIFY draftChanged)
    Q_PROPERTY(bool includeDiagnostics READ includeDiagnostics WRITE setIncludeDiagnostics NOTIFY draftChanged)
    Q_PROPERTY(bool hasRecord READ hasRecord NOTIFY draftChanged)
    Q_PROPERTY(QVariantMap record READ recordForView NOTIFY draftChanged)
    Q_PROPERTY(QVariantList tagOptions READ tagOptionsForView NOTIFY draftChanged)
    Q_PROPERTY(bool hasCorrection READ hasCorrection NOTIFY draftChanged)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY draftChanged)
    Q_PROPERTY(QString privacyNote READ privacyNote NOTIFY draftChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY draftChanged)
    Q_PROPERTY(QStringList thumbnails READ thumbnailSources NOTIFY imagesChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY statusChanged)
    Q_PROPERTY(bool sentShown READ sentShown NOTIFY statusChanged)
    Q_PROPERTY(QString errorText READ errorTextForView NOTIFY statusChanged)
    Q_PROPERTY(bool showsDiagnostics READ showsDiagnostics WRITE setShowsDiagnostics NOTIFY viewStateChanged)
    Q_PROPERTY(bool dropTargeted READ dropTargeted WRITE setDropTargeted NOTIFY viewStateChanged)
    Q_PROPERTY(bool groupCopied READ groupCopied NOTIFY viewStateChanged)
    Q_PROPERTY(bool editingCorrection READ editingCorrection WRITE setEditingCorrection NOTIFY viewStateChanged)
    Q_PROPERTY(bool pickingRecord READ pickingRecord WRITE setPickingRecord NOTIFY viewStateChanged)
    Q_PROPERTY(QVariantList pickerRows READ pickerRows NOTIFY viewStateChanged)
    Q_PROPERTY(QVariantList diagnostics READ diagnosticsForView NOTIFY diagnosticsChanged)
    Q_PROPERTY(FeedbackRecordingPlayer *player READ player CONSTANT)

public:
    using Rows = QList<QPair<QString, QString>>;

    // `record`: the history entry the form is for (the sheet); `onSent`: called after a
    // successful submission, instead of the form starting afresh.
    FeedbackFormModel(FeedbackServices services, const std::optional<FeedbackDraft::Record> &record,
                         std::function<void()> onSent, QObject *parent = nullptr);
    ~FeedbackFormModel() override;

    // --- state ---
    [[nodiscard]] const FeedbackDraft &draft() const { return m_draft; }
    [[nodiscard]] bool fromHistory() const { return m_fromHistory; }
    [[nodiscard]] bool sending() const { return m_sending; }
    [[nodiscard]] const std::optional<QString> &errorText() const { return m_errorText; }
    [[nodiscard]] const std::optional<qint64> &sentAt() const { return m_sentAtMs; }
    [[nodiscard]] const QList<QImage> &thumbnailImages() const { return m_thumbnails; }
    [[nodiscard]] const Rows &diagnosticsRowsShown() const { return m_diagnostics; }
    [[nodiscard]] FeedbackRecordingPlayer *player() const { return m_player; }
    // The entries the picker lists while it is open.
    [[nodiscard]] const QList<InteractionLog> &pickerLogs() const { return m_pickerLogs; }

    // --- the draft's fields, as the controls edit them ---
    [[nodiscard]] QString kindName() const { return FeedbackDraft::rawValue(m_draft.kind); }
    void setKindName(const QString &name);
    void setKind(FeedbackDraft::Kind kind);
    [[nodiscard]] const QString &text() const { return m_draft.text; }
    void setText(const QString &text);
    [[nodiscard]] const QString &contact() const { return m_draft.contact; }
    void setContact(const QString &contact);
    [[nodiscard]] bool includeAudio() const { return m_draft.includeAudio; }
    void setIncludeAudio(bool on);
    [[nodiscard]] bool includeDiagnostics() const { return m_draft.includeDiagnostics; }
    void setIncludeDiagnostics(bool on);
    // The correction editor: none when the text equals the record's text exactly.
    Q_INVOKABLE void editCorrection(const QString &text);
    // What the editor starts with: the saved correction, else the record's text.
    Q_INVOKABLE QString correctionStart() const;

    // --- handlers ---
    // Clears the error, and the sent label once there is text.
    Q_INVOKABLE void clearStatus();
    void kindChanged(FeedbackDraft::Kind kind);
    void pickRecord(const FeedbackDraft::Record &record);
    // A row of the picker: attaches that entry (with its kept recording) and closes the picker.
    Q_INVOKABLE void pickLog(qint64 id);
    Q_INVOKABLE void detachRecord();
    void toggleTag(FeedbackDraft::RecordTag tag);
    Q_INVOKABLE void toggleTagNamed(const QString &raw);
    // The user-group button: joinUserGroup(), then the button's hint.
    Q_INVOKABLE void pressUserGroup();
    // The send button: one submission at a time, of the draft as it is now.
    Q_INVOKABLE void send();
    // The form left the screen.
    Q_INVOKABLE void formHidden();

    // --- screenshots ---
    // Prepares and appends the images one after another (off the GUI thread), at most three in all.
    QCoro::Task<> addImages(QList<QByteArray> images);
    // The add tile: the file chooser for several images.
    Q_INVOKABLE void pickImages();
    // A drop on the screenshot row: each local file and each dropped image is added on its own;
    // anything else is ignored. Always taken.
    Q_INVOKABLE bool handleDrop(const QList<QUrl> &urls, const QVariantList &imageData);
    Q_INVOKABLE void removeImage(int index);

    // --- diagnostics ---
    // The rows, in their order: platform, appVersion, build, osVersion, deviceModel, uiLanguage,
    // microphone, accessibility and (with a screen) screen.
    [[nodiscard]] static Rows diagnosticsRows(DeviceInfo &device);
    [[nodiscard]] static Rows diagnosticsRows();
    [[nodiscard]] static QString deviceModel();

    // Copies the version line (the clipboard observer's own copy) and opens the user group's link
    // from the cached server configuration, else the built-in one.
    static void joinUserGroup();

    // --- for QML ---
    [[nodiscard]] QVariantList kindOptions() const;
    [[nodiscard]] bool hasRecord() const { return m_draft.record.has_value(); }
    [[nodiscard]] QVariantMap recordForView() const;
    [[nodiscard]] QVariantList tagOptionsForView() const;
    [[nodiscard]] bool hasCorrection() const { return m_draft.effectiveCorrection().has_value(); }
    [[nodiscard]] QString placeholder() const;
    [[nodiscard]] QString privacyNote() const;
    [[nodiscard]] bool canSend() const { return m_draft.canSend(); }
    [[nodiscard]] const QStringList &thumbnailSources() const { return m_thumbnailSources; }
    [[nodiscard]] bool sentShown() const { return m_sentAtMs.has_value(); }
    [[nodiscard]] QString errorTextForView() const { return m_errorText.value_or(QString()); }
    [[nodiscard]] bool showsDiagnostics() const { return m_showsDiagnostics; }
    void setShowsDiagnostics(bool shows);
    [[nodiscard]] bool dropTargeted() const { return m_dropTargeted; }
    void setDropTargeted(bool targeted);
    [[nodiscard]] bool groupCopied() const { return m_groupCopied; }
    [[nodiscard]] bool editingCorrection() const { return m_editingCorrection; }
    void setEditingCorrection(bool editing);
    [[nodiscard]] bool pickingRecord() const { return m_pickingRecord; }
    void setPickingRecord(bool picking);
    [[nodiscard]] const QVariantList &pickerRows() const { return m_pickerRows; }
    [[nodiscard]] QVariantList diagnosticsForView() const;

Q_SIGNALS:
    void draftChanged();
    void imagesChanged();
    void statusChanged();
    void viewStateChanged();
    void diagnosticsChanged();
    // A submission finished, whatever its outcome (tests, diagnostics).
    void sendFinished();

private:
    struct Submission;
    static QCoro::Task<> submit(QPointer<FeedbackFormModel> form, Submission submission);
    // Step back from sending with the outcome: an error text, the completion, or a fresh draft.
    void finishSend(const std::optional<QString> &error);
    void refreshPickerRows();

    FeedbackServices m_services;
    FeedbackDraft m_draft;
    QList<QImage> m_thumbnails;
    QStringList m_thumbnailSources;
    bool m_sending = false;
    std::optional<qint64> m_sentAtMs;
    std::optional<QString> m_errorText;
    bool m_showsDiagnostics = false;
    bool m_dropTargeted = false;
    bool m_groupCopied = false;
    Rows m_diagnostics;
    FeedbackRecordingPlayer *m_player = nullptr;
    bool m_editingCorrection = false;
    bool m_pickingRecord = false;
    QList<InteractionLog> m_pickerLogs;
    QVariantList m_pickerRows;
    const bool m_fromHistory;
    const std::function<void()> m_onSent;
};
