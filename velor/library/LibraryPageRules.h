#pragma once

#include "remoteconfig/Entitlements.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// The small rules of the context library page's lists, kept apart from the views so they can be
// checked without drawing anything.
namespace LibraryPageRules {

// The number of clipboard records the clipboard mode shows: the account's cap, 20 when there is
// none or it is below 1.
[[nodiscard]] int clipboardItemCap(const std::optional<Entitlements> &entitlements);
// The denominator of the knowledge count line: the account's limit, 20 when there is none, at
// least 1.
[[nodiscard]] int knowledgeLimit(const std::optional<Entitlements> &entitlements);
// "已用 {used} / {limit} 条" in plain digits, then " · " and the 1024-based size when `byteTotal`
// is at least 1.
[[nodiscard]] QString knowledgeCountText(qsizetype used, int limit, qint64 byteTotal);

// Which trailing controls of a row show (and take clicks, and reach assistive technology): the
// "more" menu only outside selection mode, the selection mark always in it; both otherwise only
// while the pointer is over the row, one of its controls has the keyboard focus or a screen reader
// runs (dictionary rows pass false for the last).
struct RevealedControls {
    bool menu = false;
    bool mark = false;
    friend bool operator==(const RevealedControls &, const RevealedControls &) = default;
};
[[nodiscard]] RevealedControls revealedControls(bool hovering, bool focused, bool screenReader, bool selecting);

// One entry of a phrase row's "more" menu and context menu, in order: "copy", "edit", "top", "up",
// "down", "select", "delete". "up" and "down" are left out while the search filters the list;
// "top" and "up" are disabled on the first phrase of the whole list, "down" on the last.
struct PhraseMenuEntry {
    QString action;
    bool enabled = true;
    friend bool operator==(const PhraseMenuEntry &, const PhraseMenuEntry &) = default;
};
[[nodiscard]] QList<PhraseMenuEntry> phraseMenu(bool isFirst, bool isLast, bool isFiltering);

// The type a dragged phrase travels under, its UUID text as the data.
inline const QString kPhraseOrderType = QStringLiteral("application/x-ai.velor.phrase-order");
// A drop at `y` in a row `height` tall goes below the row from its middle down (and always while
// the row has not been measured yet).
[[nodiscard]] bool dropsBelow(double y, double height);
// The phrase a drop carries: its data as UTF-8 (invalid sequences replaced), read as a UUID in
// its 36-character form, in either case; none for anything else (the nil UUID included).
[[nodiscard]] std::optional<QUuid> droppedPhraseId(const QByteArray &data);

} // namespace LibraryPageRules
