// The remote configuration and its capsule motion: decoding never fails but with
// Json::DecodingError, and what decodes is kept (encoded into the cache) and reads back equal.
#include "FuzzInput.h"

#include "remoteconfig/RemoteCapsuleMotion.h"
#include "remoteconfig/RemoteConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = Fuzz::bytes(data, size);
    if (const std::optional<RemoteConfig> config = RemoteConfig::fromData(bytes)) {
        const std::optional<RemoteConfig> again
            = RemoteConfig::fromData(QByteArray::fromStdString(config->encode().dump()));
        Fuzz::check(again.has_value(), "the cached copy decodes");
        RemoteConfig expected = *config;
        if (expected.capsuleMotion && !expected.capsuleMotion->scene)
            expected.capsuleMotion.reset();
        Fuzz::check(*again == expected, "the cached copy reads back equal");
    }
    Fuzz::decodeJson(bytes, [](const Json::Value &json) {
        const RemoteCapsuleMotion motion = RemoteCapsuleMotion::decode(json);
        if (motion.scene) {
            Fuzz::check(RemoteCapsuleMotion::isValid(*motion.scene), "a decoded scene is valid");
            const Json::Value encoded = Json::Value::parse(motion.encode().dump());
            Fuzz::check(RemoteCapsuleMotion::decode(encoded) == motion, "the scene reads back equal");
        }
    });
    return 0;
}
