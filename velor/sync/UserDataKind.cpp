/*
 * Converts kinds to and from their text names and holds the list that sets the order in which a
 * sync pass starts them. A name is looked up by walking that list, so a kind left out of it could
 * be written but not read back, and no pass would run it.
 */
#include "sync/UserDataKind.h"

namespace UserDataKinds {

const QList<UserDataKind> &allCases()
{
    static const QList<UserDataKind> cases{UserDataKind::settings,  UserDataKind::dictionary, UserDataKind::phrases,
                                           UserDataKind::knowledge, UserDataKind::memories,   UserDataKind::souls,
                                           UserDataKind::skills,    UserDataKind::history};
    return cases;
}

QString rawValue(UserDataKind kind)
{
    switch (kind) {
    case UserDataKind::settings:
        return QStringLiteral("settings");
    case UserDataKind::dictionary:
        return QStringLiteral("dictionary");
    case UserDataKind::phrases:
        return QStringLiteral("phrases");
    case UserDataKind::knowledge:
        return QStringLiteral("knowledge");
    case UserDataKind::memories:
        return QStringLiteral("memories");
    case UserDataKind::souls:
        return QStringLiteral("souls");
    case UserDataKind::skills:
        return QStringLiteral("skills");
    case UserDataKind::history:
        return QStringLiteral("history");
    }
    return {};
}

std::optional<UserDataKind> fromRawValue(const QString &text)
{
    for (UserDataKind kind : allCases()) {
        // QString equality is case-sensitive, so "Settings" matches no kind.
        if (rawValue(kind) == text)
            return kind;
    }
    return std::nullopt;
}

} // namespace UserDataKinds
