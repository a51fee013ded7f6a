#pragma once

#include <QString>
#include <QStringList>

// What a screen reader is told of the HUD's panels, which never take the focus: a capsule's
// notice with its text, and a card with its kind, its text and how to deal with it from the
// window the user works in. Localised.
namespace HUDAnnouncements {

// A failure's notice whose recording history kept: "{0}。已录的内容存在历史里。" (the notice's own
// closing full stop is not doubled).
[[nodiscard]] QString keptInHistory(const QString &notice);

// The name of a card of that title: "{0}卡片".
[[nodiscard]] QString cardName(const QString &title);

// A card as it appears: its name and text, that Escape closes it and, for a card whose round
// history keeps, that it is found there again.
[[nodiscard]] QString card(const QString &name, const QString &text, bool inHistory);

// The variants card: its heading and the variants' texts, one a line (the heading alone without any).
[[nodiscard]] QString variants(const QString &heading, const QStringList &texts);

} // namespace HUDAnnouncements
