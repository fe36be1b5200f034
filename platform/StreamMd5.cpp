#include "platform/StreamMd5.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cstring>

namespace platform
{
namespace
{
// 8 blocks of 256 KiB: the producer may run 2 MiB ahead of the hash before it waits.
constexpr int kBlockCount = 8;
constexpr qsizetype kBlockSize = qsizetype(1) << 18;
} // namespace

StreamMd5::StreamMd5()
{
    m_blocks.resize(kBlockCount);
    for (int i = 0; i < kBlockCount; ++i)
    {
        m_blocks[i].data.reset(new char[kBlockSize]);
        m_free.push_back(i);
    }
    m_thread = std::thread([this] { Run(); });
}

StreamMd5::~StreamMd5()
{
    {
        std::lock_guard lock(m_mutex);
        m_abandon = true;
        m_end = true;
    }
    m_filled.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void StreamMd5::Add(QByteArrayView bytes)
{
    m_bytes += bytes.size();
    while (!bytes.isEmpty())
    {
        if (m_current < 0)
        {
            std::unique_lock lock(m_mutex);
            m_freed.wait(lock, [this] { return !m_free.empty(); });
            m_current = m_free.front();
            m_free.pop_front();
        }
        Block& block = m_blocks[m_current];
        const qsizetype take = std::min(bytes.size(), kBlockSize - block.used);
        std::memcpy(block.data.get() + block.used, bytes.data(), static_cast<size_t>(take));
        block.used += take;
        bytes = bytes.sliced(take);
        if (block.used == kBlockSize)
            HandOver();
    }
}

void StreamMd5::HandOver()
{
    {
        std::lock_guard lock(m_mutex);
        m_full.push_back(m_current);
    }
    m_current = -1;
    m_filled.notify_one();
}

QString StreamMd5::Finish()
{
    if (m_current >= 0 && m_blocks[m_current].used > 0)
        HandOver();
    {
        std::lock_guard lock(m_mutex);
        m_end = true;
    }
    m_filled.notify_one();
    if (m_thread.joinable())
        m_thread.join();
    return QString::fromLatin1(m_digest.toHex());
}

void StreamMd5::Run()
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    std::unique_lock lock(m_mutex);
    for (;;)
    {
        m_filled.wait(lock, [this] { return !m_full.empty() || m_end; });
        if (m_abandon)
            return;
        if (m_full.empty())
            break; // the end, and everything hashed
        const int index = m_full.front();
        m_full.pop_front();
        lock.unlock();
        Block& block = m_blocks[index];
        hash.addData(QByteArrayView(block.data.get(), block.used));
        block.used = 0;
        lock.lock();
        m_free.push_back(index);
        m_freed.notify_one();
    }
    m_digest = hash.result();
}
} // namespace platform
