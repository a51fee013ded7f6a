#pragma once

#include <QByteArray>

#include <ogg/ogg.h>

#include <cstring>
#include <optional>
#include <vector>

// libogg's reading of an Ogg file: every page must pass its CRC check; returns the packets of
// the stream (none when a page fails) and counts the pages.
inline std::optional<std::vector<QByteArray>> packetsByLibogg(const QByteArray &file, int *pageCount)
{
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char *buffer = ogg_sync_buffer(&sync, long(file.size()));
    std::memcpy(buffer, file.constData(), std::size_t(file.size()));
    ogg_sync_wrote(&sync, long(file.size()));
    ogg_stream_state stream;
    bool streamReady = false;
    bool ok = true;
    std::vector<QByteArray> packets;
    *pageCount = 0;
    ogg_page page;
    for (;;) {
        const int result = ogg_sync_pageout(&sync, &page);
        if (result == 0)
            break;
        if (result < 0) { // bytes skipped: a bad CRC or garbage
            ok = false;
            break;
        }
        ++*pageCount;
        if (!streamReady) {
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            streamReady = true;
        }
        if (ogg_stream_pagein(&stream, &page) != 0) {
            ok = false;
            break;
        }
        ogg_packet packet;
        while (ogg_stream_packetout(&stream, &packet) == 1)
            packets.emplace_back(reinterpret_cast<const char *>(packet.packet), qsizetype(packet.bytes));
    }
    if (streamReady)
        ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    if (!ok)
        return std::nullopt;
    return packets;
}
