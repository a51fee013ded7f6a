#pragma once

#include "context/KnowledgeItemStatus.h"
#include "context/KnowledgeItem.h"

#include <QString>

#include <optional>

// How the library page shows one knowledge item: its kind's symbol, the row's subtitle and
// dimming, the switch's position, the detail view's fact line and status.
namespace KnowledgePresentation {

[[nodiscard]] QString symbol(KnowledgeItem::Kind kind);
// The processing state: "处理中", "{n} 字", "处理失败，可重试" (web pages) or "处理失败"; none
// otherwise.
[[nodiscard]] std::optional<QString> statusText(const KnowledgeItem &item, const KnowledgeItemStatus &status);
// The row's one-line subtitle: the state, "不参与检索" for an image, the source (a string-table
// key), the file name or else the link, and the file-style size unless the state already gives
// the character count; joined by " · ". "知识库资料" when none of them is there.
[[nodiscard]] QString subtitle(const KnowledgeItem &item, const KnowledgeItemStatus &status);
// The item's processing failed (the subtitle and the status are drawn in orange).
[[nodiscard]] bool failed(const KnowledgeItemStatus &status);
// Switched off and not an image: the row's text is drawn at half opacity.
[[nodiscard]] bool dimmed(const KnowledgeItem &item, const KnowledgeItemStatus &status);
// The retrieval switch's position: on unless the server said off.
[[nodiscard]] bool switchOn(const KnowledgeItemStatus &status);
// The detail view's fact line: the source, the file-style size, "{n} 页", and the date added
// (always there), joined by " · ".
[[nodiscard]] QString metaLine(const KnowledgeItem &item);

} // namespace KnowledgePresentation
