#pragma once

#include "hud/ShortcutHUDView.h"

#include <QFont>
#include <QList>
#include <QString>

#include <optional>

// The capsule's measuring and choosing rules, kept out of QML so they can be tested as a table.
// Widths are the one-line width of the text in the application's UI font at a pixel size and
// weight, in logical pixels.
namespace CapsuleMetrics {

enum class Weight { medium, semibold };

[[nodiscard]] QFont font(double pixelSize, Weight weight);
[[nodiscard]] double textWidth(const QString &text, double pixelSize, Weight weight);
// a when below a, b when above b, else the value.
[[nodiscard]] double limited(double value, double a, double b);

// The chip under the waveform: ceil(title at 13 medium) + 11, within 116...194.
[[nodiscard]] double recordingChipWidth(const QString &title);
// The chip while processing: ceil(title at 18 semibold) + 13, within 94...262.
[[nodiscard]] double processingChipWidth(const QString &title);
// The shimmering text: ceil(text at 18 semibold) + 1, within 94...262.
[[nodiscard]] double shimmerWidth(const QString &text);
// The status line: one line → max(94, ceil(text at 15 semibold) + 1), at most maxWidth; two
// lines → maxWidth.
[[nodiscard]] double statusTextWidth(const QString &text, const HUDStatusLineFit &fit);

// The width class of a fit: the capsule's frame width, max(maxWidth + 72, 330).
[[nodiscard]] double capsuleFrameWidth(const HUDStatusLineFit &fit);
// The capsule panel's content size: frame width + 68, 166 high.
[[nodiscard]] double panelWidth(const HUDStatusLineFit &fit);
inline constexpr double panelHeight = 166;
// How far the capsule panel's bottom edge sits below the bottom of the screen's visible area.
inline constexpr int panelBelowVisibleBottom = 22;

// Which one of the six contents the capsule shows (first that applies, in this order).
enum class Content { notice, processingChip, shimmer, recordingWithChip, recording, status };
[[nodiscard]] Content content(bool hasNotice, bool isProcessing, bool hasChip, bool hasCancelOrConfirm);

// The text that names what the capsule shows; a change animates the capsule.
struct KeyInput {
    ShortcutHUDView::Mode mode = ShortcutHUDView::Mode::dictate;
    std::optional<QString> subtitle;
    bool isProcessing = false;
    bool hasCancelOrConfirm = false;
    std::optional<QString> chipTitle;
    std::optional<QString> noticeMessage; // set when a notice shows
    std::optional<QString> noticeActionTitle;
};
[[nodiscard]] QString contentKey(const KeyInput &input);

// The pill row above the capsule: recording with controls, not warming, no notice.
[[nodiscard]] bool showsPillRow(bool isProcessing, bool isMicWarming, bool hasNotice, bool hasCancelOrConfirm);
// The chip's title: the published subtitle when set, else the translation title.
[[nodiscard]] QString chipTitle(const std::optional<QString> &publishedSubtitle, const QString &translationTitle);

// WaveDots: 13 bars.
inline constexpr int waveBarCount = 13;
// bars[i] × 28, at least 3; 3 for a missing bar.
[[nodiscard]] double waveBarHeight(const QList<double> &bars, int index);
// (0.98 − 0.18 × |i − 6| / 6) × (0.45 while warming).
[[nodiscard]] double waveBarOpacity(int index, bool warming);
// Seconds before bar i follows a change of warming: |i − 6| × 0.025 when it became false, else 0.
[[nodiscard]] double waveBarDelay(int index, bool warming);

} // namespace CapsuleMetrics
