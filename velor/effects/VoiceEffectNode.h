#pragma once

#include <QByteArray>
#include <QRectF>
#include <QSGGeometryNode>
#include <QSGMaterial>
#include <QString>

#include <array>

class QSGTexture;

// One quad of an effect drawn with a baked shader pair. The uniform block of both shaders is Qt's
// qt_Matrix (offset 0) and qt_Opacity (64), then the effect's record from offset 80, copied as it
// is; textures go to bindings 1 … 5. The output is premultiplied colour, blended "over".
class VoiceEffectMaterial : public QSGMaterial {
public:
    static constexpr int recordOffset = 80;
    static constexpr int textureSlots = 5;

    // `type` is one per shader pair: Qt Quick keeps one compiled shader per type.
    VoiceEffectMaterial(QSGMaterialType *type, QString vertexShader, QString fragmentShader);

    [[nodiscard]] QSGMaterialType *type() const override { return m_type; }
    [[nodiscard]] QSGMaterialShader *createShader(QSGRendererInterface::RenderMode mode) const override;
    [[nodiscard]] int compare(const QSGMaterial *other) const override;

    QByteArray record;
    std::array<QSGTexture *, textureSlots> textures{}; // not owned

private:
    QSGMaterialType *m_type;
    QString m_vertexShader;
    QString m_fragmentShader;
};

// The node that draws a VoiceEffectMaterial over a rectangle. Textures that render on demand (a
// ShaderEffectSource's) are brought up to date before each frame.
class VoiceEffectNode : public QSGGeometryNode {
public:
    VoiceEffectNode(QSGMaterialType *type, const QString &vertexShader, const QString &fragmentShader);

    [[nodiscard]] VoiceEffectMaterial *effectMaterial() { return &m_material; }
    // `uv` is the coordinate given to the corners: its left-top at the rectangle's top-left corner.
    void setRect(const QRectF &rect, const QRectF &uv);
    void preprocess() override;

private:
    VoiceEffectMaterial m_material;
    QSGGeometry m_geometry;
};
