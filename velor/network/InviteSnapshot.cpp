/*
 * Decodes the invite record from JSON, the snapshot reading its list with InviteCode as the
 * element type.
 */
#include "network/InviteSnapshot.h"

#include "network/WireList.h"

InviteCode InviteCode::decode(const Json::Value &json)
{
    InviteCode code;
    code.code = Json::require<QString>(json, "code");
    // Kept as the text that was sent: no set of known values is checked, so a new status does not
    // fail the decoding.
    code.status = Json::require<QString>(json, "status");
    code.claimedAt = Json::optional<qint64>(json, "claimedAt");
    code.activatedAt = Json::optional<qint64>(json, "activatedAt");
    return code;
}

InviteSnapshot InviteSnapshot::decode(const Json::Value &json)
{
    InviteSnapshot snapshot;
    snapshot.shareTextTemplate = Json::optional<QString>(json, "shareTextTemplate");
    snapshot.codes = WireList::require<InviteCode>(json, "codes");
    return snapshot;
}
