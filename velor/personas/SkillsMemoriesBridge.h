#pragma once

#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class MemoriesStore;
class SkillsStore;

// The skills and profile pages' rules and texts for QML (SkillsMemoriesRules), whether a screen
// reader runs, and the application's two stores once it made them.
class SkillsMemoriesBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool screenReaderRunning READ screenReaderRunning NOTIFY screenReaderRunningChanged)
    Q_PROPERTY(QObject *skillsStore READ skillsStore CONSTANT)
    Q_PROPERTY(QObject *memoriesStore READ memoriesStore CONSTANT)
    // The system's fixed-width font family, for skill bodies.
    Q_PROPERTY(QString fixedFontFamily READ fixedFontFamily CONSTANT)

public:
    explicit SkillsMemoriesBridge(QObject *parent = nullptr);

    // The stores the main window's pages use; set once by the application before any page shows.
    static void install(SkillsStore *skills, MemoriesStore *memories);
    [[nodiscard]] QObject *skillsStore() const;
    [[nodiscard]] QObject *memoriesStore() const;

    [[nodiscard]] bool screenReaderRunning() const;
    [[nodiscard]] QString fixedFontFamily() const;

    Q_INVOKABLE int trimmedLength(const QString &text) const;
    Q_INVOKABLE QString trimmed(const QString &text) const;
    Q_INVOKABLE bool skillEditorCanSave(const QString &name, const QString &description, const QString &body, bool isSaving) const;
    // `initial`: a string for an edit, else undefined / null.
    Q_INVOKABLE bool memoryEditorCanSave(const QString &text, const QVariant &initial, int maxChars) const;
    Q_INVOKABLE QString skillsContent(bool signedIn, bool isLoading, bool hasError) const;
    Q_INVOKABLE QString memoriesBody(bool hasError, bool isLoading, int count) const;
    Q_INVOKABLE QStringList skillMenuEntries(bool isCustom, bool enabled, bool hasMoveUp, bool hasMoveDown, bool hasDelete) const;
    Q_INVOKABLE bool showsBodyPreview(const QVariantMap &skill) const;
    // A system skill's name or description through the string tables; the user's as written.
    Q_INVOKABLE QString skillText(const QVariantMap &skill, const QString &field) const;
    Q_INVOKABLE QString memoryDate(qint64 createdAt) const;
    // "12 / 20" and "12/30".
    Q_INVOKABLE QString spacedCounter(int count, int limit) const;
    Q_INVOKABLE QString nicknameCounter(int count, int limit) const;

Q_SIGNALS:
    void screenReaderRunningChanged();
};
