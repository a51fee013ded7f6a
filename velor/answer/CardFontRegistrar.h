#pragma once

#include <QFont>
#include <QString>

#include <optional>

// Makes a font file usable by name inside this process, and withdraws it again. Used by the
// card-font store (GUI thread) and the runtime (any thread).
class CardFontRegistering {
public:
    virtual ~CardFontRegistering() = default;
    // The PostScript name under which the font can now be created, or none (see lastNote()).
    virtual std::optional<QString> registerFont(const QString &path) = 0;
    virtual void unregisterFont(const QString &path) = 0;
    // How the last registration went; none after a plain success.
    [[nodiscard]] virtual std::optional<QString> lastNote() const = 0;
    // A font of the registered face with that PostScript name at `pointSize`; none when the
    // name is not registered or the font system resolves it to another face.
    [[nodiscard]] virtual std::optional<QFont> font(const QString &postScriptName, double pointSize) const = 0;
};

// The application font database. Its table (file path → registered face) and its note are
// process-wide, shared by every instance, and guarded by one lock held only while they are read
// or changed, never around font-database calls; callers may hold their own lock while calling in.
class CardFontRegistrar final : public CardFontRegistering {
public:
    std::optional<QString> registerFont(const QString &path) override;
    void unregisterFont(const QString &path) override;
    [[nodiscard]] std::optional<QString> lastNote() const override;
    [[nodiscard]] std::optional<QFont> font(const QString &postScriptName, double pointSize) const override;

    // The PostScript name (name ID 6) in an OpenType "name" table; empty when there is none.
    [[nodiscard]] static QString postScriptName(const QByteArray &nameTable);
};
