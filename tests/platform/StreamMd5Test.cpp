// The MD5 computed beside a stream: the digest of exactly the bytes handed over, however they are cut.
#include "platform/StreamMd5.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

#include <vector>

namespace
{
QByteArray Varied(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 x = 12345;
    for (qsizetype i = 0; i < size; ++i)
    {
        x = x * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(x >> 24);
    }
    return bytes;
}
} // namespace

TEST(StreamMd5, DigestOfTheBytesHandedOverHoweverTheyAreCut)
{
    constexpr qsizetype kBlock = qsizetype(1) << 18; // the hasher's block: pieces that end on it and cross it
    struct Case
    {
        const char* name;
        qsizetype total;
        std::vector<qsizetype> pieces; // repeated until total is handed over
    };
    const Case cases[] = {
        {"nothing", 0, {1}},
        {"one byte", 1, {1}},
        {"one block exactly", kBlock, {kBlock}},
        {"a block and one byte", kBlock + 1, {kBlock + 1}},
        {"transfer chunks, more than the queue holds", 5 * (qsizetype(1) << 20) + 17, {65536}},
        {"odd pieces across blocks", 3 * kBlock + 5, {1, 100003, kBlock - 1, 7}},
        {"one large piece", 3 * (qsizetype(1) << 20), {3 * (qsizetype(1) << 20)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = Varied(c.total);
        platform::StreamMd5 md5;
        qsizetype at = 0;
        for (size_t i = 0; at < c.total; ++i)
        {
            const qsizetype take = std::min(c.pieces[i % c.pieces.size()], c.total - at);
            QByteArray piece = bytes.mid(at, take);
            md5.Add(piece);
            piece.fill('\0'); // the caller's buffer is its own again at once
            at += take;
        }
        md5.Add(QByteArrayView()); // an empty piece changes nothing
        EXPECT_EQ(md5.Bytes(), c.total);
        EXPECT_EQ(md5.Finish(),
                  QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()));
    }
}

TEST(StreamMd5, AbandonedWithoutFinishing)
{
    // a transfer that fails drops its hasher with blocks still queued: it ends without waiting for them
    const QByteArray bytes = Varied(4 << 20);
    for (int round = 0; round < 20; ++round)
    {
        platform::StreamMd5 md5;
        md5.Add(QByteArrayView(bytes).first(static_cast<qsizetype>(round) * 200000));
    }
    SUCCEED();
}
