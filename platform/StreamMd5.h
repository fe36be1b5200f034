#pragma once
// MD5 of a stream of bytes, computed on a thread of its own while the stream is still being produced: the
// producer hands over the bytes (copied into a few blocks of a fixed pool) and goes on at once; only when
// every block is waiting to be hashed does it wait for one. The digest is that of exactly the bytes handed
// over, in their order.
#include <QByteArrayView>
#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform
{
class StreamMd5
{
public:
    StreamMd5();
    // Stops the hashing thread (what is still queued is dropped when Finish was not called).
    ~StreamMd5();
    StreamMd5(const StreamMd5&) = delete;
    StreamMd5& operator=(const StreamMd5&) = delete;

    // Hands bytes over; they are copied, the caller may reuse its buffer at once. Not after Finish.
    void Add(QByteArrayView bytes);
    // Waits until everything handed over is hashed: the digest as 32 lower-case hexadecimal digits.
    QString Finish();
    // The number of bytes handed over so far.
    qint64 Bytes() const { return m_bytes; }

private:
    struct Block
    {
        std::unique_ptr<char[]> data;
        qsizetype used = 0;
    };
    void Run();
    void HandOver(); // the current block goes to the hashing thread (mutex not held)

    std::vector<Block> m_blocks;
    int m_current = -1; // the block the producer fills, -1 for none
    qint64 m_bytes = 0;

    std::mutex m_mutex;
    std::condition_variable m_filled; // a block is waiting, or the end
    std::condition_variable m_freed;  // a block came back
    std::deque<int> m_full;           // blocks waiting for the hash, in order
    std::deque<int> m_free;           // blocks the producer may fill
    bool m_end = false;               // nothing more comes (the queue is still hashed)
    bool m_abandon = false;           // nothing more is hashed
    QByteArray m_digest;

    std::thread m_thread; // last: started once everything above exists
};
} // namespace platform
