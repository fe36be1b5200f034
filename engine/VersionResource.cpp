/*
 * Reads a version block out of an ELF64 executable and looks values up in it. ReadFromFile checks
 * the ELF header, then reads the section header table and the section-name table through
 * InputFile, whose reads fail rather than run past the file's end. It returns the bytes of the
 * section named BRENVIK_VERSION_SECTION. Query then walks that block as a tree of nodes, and
 * ReadNode bounds each node inside its parent before any key is matched. Every size taken from the
 * file is capped by the constants below before a buffer is allocated.
 */
#include "engine/VersionResource.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <elf.h>
#include <filesystem>
#include <system_error>

namespace versionres
{
namespace
{
// Far above anything a real executable carries; larger sizes come from a broken or hostile file.
constexpr quint64 kMaxSectionTableSize = 4 << 20;
constexpr quint64 kMaxNamesSize = 1 << 20;
constexpr quint64 kMaxVersionSectionSize = 1 << 20;

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
// Headers are copied into host structs without byte swapping, so only files in the host's byte
// order are accepted.
constexpr unsigned char kHostByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char kHostByteOrder = ELFDATA2MSB;
#endif

// Open has to succeed first: before that the size is 0, and every read of one byte or more fails.
class InputFile
{
public:
    explicit InputFile(const QString& path) : m_file(path) {}

    bool Open()
    {
        if (!m_file.open(QIODevice::ReadOnly))
            return false;
        m_size = static_cast<quint64>(std::max<qint64>(m_file.size(), 0));
        return true;
    }

    // Exactly length bytes at offset; false when they do not all lie inside the file.
    bool ReadAt(quint64 offset, quint64 length, void* out)
    {
        // Written as a subtraction so that offset plus length cannot wrap. Example: size 100,
        // offset 90, length 20 fails because 20 > 10.
        if (offset > m_size || length > m_size - offset)
            return false;
        if (!m_file.seek(static_cast<qint64>(offset)))
            return false;
        return m_file.read(static_cast<char*>(out), static_cast<qint64>(length)) ==
               static_cast<qint64>(length);
    }

    std::optional<QByteArray> ReadBytes(quint64 offset, quint64 length)
    {
        // The buffer is allocated before the range check, so each caller here bounds length first:
        // the section table by kMaxSectionTableSize, section contents by maxSize.
        QByteArray bytes(static_cast<qsizetype>(length), Qt::Uninitialized);
        if (!ReadAt(offset, length, bytes.data()))
            return std::nullopt;
        return bytes;
    }

private:
    QFile m_file;
    quint64 m_size = 0;
};

// index < count and the table holds count entries of entrySize >= sizeof(Elf64_Shdr), so the copy
// stays inside one entry; memcpy also avoids unaligned access.
Elf64_Shdr SectionHeaderAt(const QByteArray& table, quint64 index, quint64 entrySize)
{
    Elf64_Shdr header;
    std::memcpy(&header, table.constData() + index * entrySize, sizeof header);
    return header;
}

std::optional<QByteArray> SectionContents(InputFile& file, const Elf64_Shdr& header, quint64 maxSize)
{
    // A NOBITS section takes no bytes in the file, so its offset and size name no file contents.
    if (header.sh_type == SHT_NOBITS || header.sh_size > maxSize)
        return std::nullopt;
    return file.ReadBytes(header.sh_offset, header.sh_size);
}

// Every offset is from the block's start; end excludes the trailing padding, and childrenOffset
// may lie beyond end when a node has no children.
struct Node
{
    qsizetype end = 0;
    qsizetype valueOffset = 0;
    qsizetype valueSize = 0;
    qsizetype childrenOffset = 0;
    QString key;
};

// Callers have checked that both bytes lie inside the block.
quint16 WordAt(const QByteArray& block, qsizetype at)
{
    const auto* bytes = reinterpret_cast<const uchar*>(block.constData());
    // The low byte comes first, whatever the host order.
    return static_cast<quint16>(bytes[at] | bytes[at + 1] << 8);
}

qsizetype Align4(qsizetype at)
{
    // Rounds up to a multiple of 4: 13 becomes 16, and 16 stays 16.
    return (at + 3) & ~qsizetype{3};
}

// The node at start, which has to end by limit (limit <= the block's size).
std::optional<Node> ReadNode(const QByteArray& block, qsizetype start, qsizetype limit)
{
    if (limit - start < kNodeHeaderSize)
        return std::nullopt;
    const qsizetype length = WordAt(block, start);
    const qsizetype valueLength = WordAt(block, start + 2);
    const quint16 type = WordAt(block, start + 4);
    // A length below the header size is rejected, so a sibling walk always moves forward.
    if (length < kNodeHeaderSize || length > limit - start)
        return std::nullopt;

    Node node;
    node.end = start + length;
    qsizetype at = start + kNodeHeaderSize;
    // Example: the root key "VS_VERSION_INFO" is 15 characters plus a NUL, 32 bytes, so at = 6 +
    // 32 = 38; the value starts at Align4(38) = 40, and a 52-byte fixed value puts the children at
    // 92.
    for (;;)
    {
        if (node.end - at < 2)
            return std::nullopt; // the key has no NUL inside the node
        const char16_t c = WordAt(block, at);
        at += 2;
        if (c == 0)
            break;
        node.key.append(QChar(c));
    }

    // Text nodes count 16-bit characters: a wValueLength of 5 is 10 bytes.
    node.valueSize = type == kTextNode ? valueLength * 2 : valueLength;
    node.valueOffset = Align4(at);
    if (node.valueSize == 0)
        node.valueOffset = std::min(node.valueOffset, node.end); // no value: the padding may be left out
    if (node.valueOffset > node.end || node.valueSize > node.end - node.valueOffset)
        return std::nullopt;
    // With no padding after the value this can exceed end; Query then finds no child, since end -
    // at is negative.
    node.childrenOffset = Align4(node.valueOffset + node.valueSize);
    return node;
}
} // namespace

std::optional<QByteArray> ReadFromFile(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    InputFile file(path);
    if (!file.Open())
        return std::nullopt;

    Elf64_Ehdr header;
    if (!file.ReadAt(0, sizeof header, &header))
        return std::nullopt;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] != kHostByteOrder || header.e_ident[EI_VERSION] != EV_CURRENT)
        return std::nullopt;
    const quint64 entrySize = header.e_shentsize;
    // An offset of 0 means there is no section table. An entry smaller than Elf64_Shdr would make
    // SectionHeaderAt read into the next entry.
    if (header.e_shoff == 0 || entrySize < sizeof(Elf64_Shdr))
        return std::nullopt;

    // Many sections, or a far section-name table, keep their real numbers in the first section header.
    quint64 count = header.e_shnum;
    quint64 namesIndex = header.e_shstrndx;
    if (count == 0 || namesIndex == SHN_XINDEX)
    {
        Elf64_Shdr first;
        if (!file.ReadAt(header.e_shoff, sizeof first, &first))
            return std::nullopt;
        if (count == 0)
            count = first.sh_size;
        if (namesIndex == SHN_XINDEX)
            namesIndex = first.sh_link;
    }
    // Dividing instead of multiplying keeps the check free of overflow. Example: with 64-byte
    // entries, at most 65536 sections (4 MiB) are accepted.
    if (count == 0 || namesIndex >= count || count > kMaxSectionTableSize / entrySize)
        return std::nullopt;
    const std::optional<QByteArray> table = file.ReadBytes(header.e_shoff, count * entrySize);
    if (!table)
        return std::nullopt;

    const std::optional<QByteArray> names =
        SectionContents(file, SectionHeaderAt(*table, namesIndex, entrySize), kMaxNamesSize);
    if (!names)
        return std::nullopt;

    static constexpr char kWanted[] = BRENVIK_VERSION_SECTION;
    // The first section with the wanted name decides: if its contents cannot be read, no later
    // section is tried.
    for (quint64 i = 0; i < count; ++i)
    {
        const Elf64_Shdr section = SectionHeaderAt(*table, i, entrySize);
        // The name has to end inside the name table; comparing the terminating NUL too rules out prefixes.
        if (section.sh_name >= static_cast<quint64>(names->size()) ||
            static_cast<quint64>(names->size()) - section.sh_name < sizeof kWanted)
            continue;
        if (std::memcmp(names->constData() + section.sh_name, kWanted, sizeof kWanted) == 0)
            return SectionContents(file, section, kMaxVersionSectionSize);
    }
    return std::nullopt;
}

// The walk starts at the root node spanning the whole block; each key moves to the first child
// that matches it. Empty parts are skipped, so "\" yields the root's own value.
std::optional<Value> Query(const QByteArray& block, QStringView subBlock)
{
    std::optional<Node> node = ReadNode(block, 0, block.size());
    if (!node)
        return std::nullopt;
    for (QStringView key : subBlock.split(u'\\', Qt::SkipEmptyParts))
    {
        std::optional<Node> found;
        qsizetype at = node->childrenOffset;
        // Fewer bytes than a node header before the parent's end are padding.
        while (node->end - at >= kNodeHeaderSize)
        {
            // A broken sibling before the match fails the whole lookup.
            std::optional<Node> child = ReadNode(block, at, node->end);
            if (!child)
                return std::nullopt;
            if (QStringView(child->key).compare(key, Qt::CaseInsensitive) == 0)
            {
                found = std::move(child);
                break;
            }
            // Siblings start on 4-byte boundaries after the previous node's unpadded end.
            at = Align4(child->end);
        }
        if (!found)
            return std::nullopt;
        node = std::move(found);
    }
    return Value{node->valueOffset, node->valueSize};
}

QString RunningModulePath()
{
    std::error_code error;
    // The kernel's link to the running executable; any error gives an empty path.
    const std::filesystem::path target = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return QString();
    // Converts the bytes of the path with Qt's file-name encoding.
    return QFile::decodeName(target.c_str());
}
} // namespace versionres
