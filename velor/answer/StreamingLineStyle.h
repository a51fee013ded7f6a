#pragma once

#include <QColor>
#include <QFont>

// How the owner wants its streaming line to look. The motion's measure must use the same font.
struct StreamingLineStyle {
    QFont font;            // of the line and of its ghosts
    QColor color;          // of the text and of its ghosts
    double brightness = 1; // 0...1: opacity of the solid middle of the edge mask
    qreal leftFade = 0;    // points faded at the left edge
    qreal rightFade = 0;   // points faded at the right edge
};
