#include "effects/VoiceEffectNode.h"

#include <QSGMaterialShader>
#include <QSGTexture>

#include <algorithm>
#include <cstring>

namespace {

class VoiceEffectShader final : public QSGMaterialShader {
public:
    VoiceEffectShader(const QString &vertexShader, const QString &fragmentShader)
    {
        setShaderFileName(VertexStage, vertexShader);
        setShaderFileName(FragmentStage, fragmentShader);
    }

    bool updateUniformData(RenderState &state, QSGMaterial *newMaterial, QSGMaterial *) override
    {
        QByteArray *buffer = state.uniformData();
        if (state.isMatrixDirty()) {
            const QMatrix4x4 matrix = state.combinedMatrix();
            std::memcpy(buffer->data(), matrix.constData(), 64);
        }
        if (state.isOpacityDirty()) {
            const float opacity = state.opacity();
            std::memcpy(buffer->data() + 64, &opacity, 4);
        }
        const QByteArray &record = static_cast<VoiceEffectMaterial *>(newMaterial)->record;
        const qsizetype room = buffer->size() - VoiceEffectMaterial::recordOffset;
        std::memcpy(buffer->data() + VoiceEffectMaterial::recordOffset, record.constData(),
                    size_t(std::clamp<qsizetype>(record.size(), 0, room)));
        return true;
    }

    void updateSampledImage(RenderState &state, int binding, QSGTexture **texture, QSGMaterial *newMaterial,
                            QSGMaterial *) override
    {
        const int slot = binding - 1;
        if (slot < 0 || slot >= VoiceEffectMaterial::textureSlots)
            return;
        QSGTexture *source = static_cast<VoiceEffectMaterial *>(newMaterial)->textures[size_t(slot)];
        if (!source)
            return;
        source->commitTextureOperations(state.rhi(), state.resourceUpdateBatch());
        *texture = source;
    }
};

} // namespace

VoiceEffectMaterial::VoiceEffectMaterial(QSGMaterialType *type, QString vertexShader, QString fragmentShader)
    : m_type(type), m_vertexShader(std::move(vertexShader)), m_fragmentShader(std::move(fragmentShader))
{
    setFlag(Blending);
    setFlag(NoBatching); // each canvas has its own uniforms
}

QSGMaterialShader *VoiceEffectMaterial::createShader(QSGRendererInterface::RenderMode) const
{
    return new VoiceEffectShader(m_vertexShader, m_fragmentShader);
}

int VoiceEffectMaterial::compare(const QSGMaterial *other) const
{
    return this == other ? 0 : (this < other ? -1 : 1);
}

VoiceEffectNode::VoiceEffectNode(QSGMaterialType *type, const QString &vertexShader, const QString &fragmentShader)
    : m_material(type, vertexShader, fragmentShader), m_geometry(QSGGeometry::defaultAttributes_TexturedPoint2D(), 4)
{
    m_geometry.setDrawingMode(QSGGeometry::DrawTriangleStrip);
    setGeometry(&m_geometry);
    setMaterial(&m_material);
    setFlag(UsePreprocess);
}

void VoiceEffectNode::setRect(const QRectF &rect, const QRectF &uv)
{
    QSGGeometry::updateTexturedRectGeometry(&m_geometry, rect, uv);
    markDirty(DirtyGeometry);
}

void VoiceEffectNode::preprocess()
{
    for (QSGTexture *texture : m_material.textures)
        if (auto *dynamic = qobject_cast<QSGDynamicTexture *>(texture))
            dynamic->updateTexture();
}
