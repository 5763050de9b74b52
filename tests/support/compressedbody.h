#pragma once

// Compressed HTTP bodies for the update tests: what a server sends with "Content-Encoding: gzip"
// or "deflate", including small bodies that unpack to a great many bytes.

#include <QByteArray>
#include <QtGlobal>

#include <array>

namespace CompressedBody {

// The CRC-32 that a gzip trailer carries (polynomial 0xEDB88320) of `size` bytes, going on
// from `crc`, that of the bytes before them (0 at the start).
inline quint32 crc32(quint32 crc, const char *data, qint64 size)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (qint64 i = 0; i < size; ++i)
        crc = table[(crc ^ quint8(data[i])) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

inline QByteArray littleEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

// The "deflate" content coding: a zlib stream.
inline QByteArray deflated(const QByteArray &data)
{
    // qCompress puts the length in front, four bytes, of a zlib stream.
    return qCompress(data, 9).mid(4);
}

// The "gzip" content coding: a gzip member around the same compressed data.
inline QByteArray gzipped(const QByteArray &data)
{
    const QByteArray zlib = deflated(data);
    // The zlib stream is a two-byte head, the compressed data and a four-byte check sum.
    const QByteArray raw = zlib.mid(2, zlib.size() - 6);
    static const char head[] = {'\x1f', '\x8b', 8, 0, 0, 0, 0, 0, 2, 3};
    return QByteArray(head, sizeof head) + raw
           + littleEndian32(crc32(0, data.constData(), data.size()))
           + littleEndian32(quint32(data.size()));
}

// `size` bytes of 'a', gzipped: about a thousandth of the size.
inline QByteArray gzippedRun(int size)
{
    return gzipped(QByteArray(size, 'a'));
}

} // namespace CompressedBody
